// The tablet page's layout in Debian's chromium at two landscape tablets, a
// portrait tablet and a phone, in every state, against the scripted server:
// every control fits and can be hit, nothing scrolls, the picture is large,
// and nothing moves while the time runs.
//
//   node layout_test.js --page web/tablet.html --shots DIR
//
// Prints one line per check and "N passed, N failed"; exits 1 on any failure.
// The screenshots (one per state and size) are left in DIR to be looked at.
'use strict';

const { chromium, option, chromiumOnPath, until, freePort, checker } = require('./support');
const { stateOf, scriptedServer, testJpeg } = require('./tablet_server');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { check, finish } = checker();

// What the layout checks need, measured inside the page.
function measure(page) {
  return page.evaluate(() => {
    const shown = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
    };
    const linesOf = (e) => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return new Set(Array.from(range.getClientRects()).map((c) => Math.round(c.top))).size;
    };
    const box = (e) => {
      const r = e.getBoundingClientRect();
      return { left: r.left, top: r.top, width: r.width, height: r.height };
    };
    const img = document.querySelector('#pic img');
    const frame = document.getElementById('pic').getBoundingClientRect();
    // The picture as drawn: scaled to fit its frame without cropping.
    const fit = img.naturalWidth > 0 ? Math.min(frame.width / img.naturalWidth, frame.height / img.naturalHeight) : 0;
    const targets = Array.from(document.querySelectorAll('button, a, .handle')).filter(shown).map((b) => {
      const r = b.getBoundingClientRect();
      return { text: b.textContent, id: b.id, kind: b.tagName, w: r.width, h: r.height, left: r.left,
        right: r.right, top: r.top, bottom: r.bottom, lines: linesOf(b),
        clipped: b.scrollWidth > b.clientWidth, disabled: !!b.disabled, rec: b.classList.contains('rec') };
    });
    // Every element's box, by its place in the document.
    const boxes = {};
    document.querySelectorAll('#wrap *').forEach((e, i) => {
      const key = i + ':' + e.tagName + (e.id ? '#' + e.id : '');
      if (e.closest('#seekEnds, #handles') || e.matches('.onTrack')) return; // placed by the clip, not the time
      boxes[key] = shown(e) ? box(e) : null;
    });
    const overlay = document.getElementById('overlay');
    const number = (id) => {
      const e = document.getElementById(id);
      return { text: e.textContent, lines: linesOf(e), fits: e.scrollWidth <= e.clientWidth, shown: shown(e) };
    };
    return {
      // Numbers with their counters, as shown.
      counted: Array.from(document.querySelectorAll('.nb')).filter(shown).map((e) => ({ text: e.textContent, lines: linesOf(e) })),
      width: innerWidth,
      height: innerHeight,
      scrollWidth: document.documentElement.scrollWidth,
      pictureShare: (fit * fit * img.naturalWidth * img.naturalHeight) / (innerWidth * innerHeight),
      time: number('time'),
      frame: number('frame'),
      view: box(document.getElementById('pic')),
      overlay: shown(overlay) ? { text: overlay.textContent, rect: box(overlay) } : null,
      targets,
      boxes,
      below: Math.max(0, document.documentElement.scrollHeight - innerHeight),
      sideBelow: (() => {
        const side = document.getElementById('side');
        return Math.max(0, side.scrollHeight - side.clientHeight);
      })(),
      seekShown: shown(document.getElementById('seek')),
      seekDisabled: document.getElementById('seek').disabled,
      status: document.getElementById('status').textContent,
      outcome: document.getElementById('outcome').textContent,
      visibleText: document.body.innerText,
      readyState: document.readyState,
      loadEnd: performance.getEntriesByType('navigation')[0].loadEventEnd,
    };
  });
}

// Every control fits on the screen, its label on one line and uncut, a
// finger's size, and the buttons of every row one height.
function checkTargets(m) {
  assert.ok(m.scrollWidth <= m.width, 'no sideways scrolling: ' + m.scrollWidth + ' > ' + m.width);
  assert.strictEqual(m.below, 0, 'nothing below the screen: ' + m.below + ' px');
  assert.strictEqual(m.sideBelow, 0, 'the side column needs no scrolling: ' + m.sideBelow + ' px');
  for (const b of m.targets) {
    const shown = JSON.stringify(b);
    assert.ok(b.w >= 44 && b.h >= 44 - 0.5 || b.kind === 'DIV', 'target at least 44 x 44: ' + shown);
    assert.strictEqual(b.lines, 1, 'label on one line: ' + shown);
    assert.ok(!b.clipped || b.kind === 'DIV', 'label not cut off: ' + shown); // a handle's target reaches beyond it
    assert.ok(b.left >= 0 && b.right <= m.width && b.top >= 0 && b.bottom <= m.height, 'on the screen: ' + shown);
  }
  for (const n of m.counted) assert.strictEqual(n.lines, 1, 'a number stays with its counter: ' + JSON.stringify(n));
  const heights = new Set(m.targets.filter((b) => b.kind === 'BUTTON' && !b.rec && b.id !== 'zoom')
    .map((b) => Math.round(b.h * 2) / 2));
  assert.ok(heights.size <= 1, 'one height for every row of buttons: ' + [...heights].join(', '));
}

function checkNumbers(m) {
  for (const n of [m.time, m.frame]) {
    assert.ok(n.shown && n.lines === 1 && n.fits, 'one line, within its width: ' + JSON.stringify(n));
  }
}

const sizes = [
  // name, viewport, the least share of the screen for the drawn picture in
  // live and in playback: half at the landscape sizes; a 4:3 picture the
  // phone's full width wide covers 35 % of a 390 x 844 screen.
  ['1024x768', { width: 1024, height: 768 }, 0.5, 0.5],
  ['1280x800', { width: 1280, height: 800 }, 0.5, 0.5],
  ['768x1024', { width: 768, height: 1024 }, 0.5, 1 / 3],
  ['390x844', { width: 390, height: 844 }, 0.3, 0.3],
];

const clip = { len: 2000, n: 2000, in: 0, out: 1999 };
const playback = (fields) => stateOf(Object.assign({ mode: 'playback', playing: false, t: 1234, k: 1235 }, clip, fields));
const paused = '再生（一時停止）';
// Each state with what shows that the page has taken it.
const states = [
  ['live', stateOf({ mode: 'live' }), '#status', 'ライブ'],
  ['live-auto', stateOf({ mode: 'live', auto: 1, autosave: 1, saved: 1 }), '#outcome', '保存しました再生ページ一覧'],
  ['recording', stateOf({ mode: 'recording' }), '#status', '録画中...'],
  ['playback', playback({ speed: 4, t: 1 }), '#time', '+1 ms'],
  ['playing', playback({ playing: true, speed: 0, t: 2 }), '#time', '+2 ms'],
  ['saving', playback({ save: 100 }), '#save', '保存中 100 %'],
  ['saved', playback({ saved: 1, t: 3 }), '#outcome', '保存しました再生ページ一覧'],
  ['save-failed', playback({ saved: 2 }), '#outcome', '保存に失敗しました（PC のログを見てください）'],
  ['save-refused', playback({ saved: 3 }), '#outcome', '保存できませんでした（PC のディスクの空きが足りません）'],
  ['range', playback({ in: 400, out: 1600, dir: -1, bounce: 1, zoom: 4, trigger: 500 }), '#zoom', '×4'],
  ['auto-replay', playback({ playing: true, auto: 2, autosave: 1, trigger: 200 }), '#auto', '自動 再生中'],
  ['no-camera', stateOf({ mode: 'live', camera: false }), '#overlay', 'カメラがつながっていませんカメラを PC につないでから、PC のプログラムを起動し直してください'],
];

async function sizeChecks(browser, server, origin, shots, [name, viewport, liveShare, playShare]) {
  const context = await browser.newContext({ viewport, hasTouch: true });
  const page = await context.newPage();
  const shot = (what) => page.screenshot({ path: path.join(shots, 'layout-' + name + '-' + what + '.png') });
  try {
    await check(name + ': the load event fires while the stream sends nothing', async () => {
      server.silentStream = true;
      server.state = stateOf({ mode: 'live', camera: false });
      const before = server.streamUrls.length;
      await page.goto(origin + '/', { waitUntil: 'load', timeout: 15000 });
      const m = await measure(page);
      assert.strictEqual(m.readyState, 'complete');
      assert.ok(m.loadEnd > 0, 'load event ended');
      await until('the stream requested after load', async () => server.streamUrls.length > before);
      server.silentStream = false;
      await page.evaluate(() => { document.querySelector('#pic img').src = '/stream?' + Date.now(); });
      await until('the picture', () => page.evaluate(() => document.querySelector('#pic img').naturalWidth > 0));
    });

    for (const [state, fields, selector, text] of states) {
      await check(name + ' ' + state + ': fits, targets, one height per row, picture share', async () => {
        server.state = fields;
        // A loaded machine may have the page reconnect its stream meanwhile:
        // the picture is measured once it shows again.
        await until(state, async () => (await page.locator(selector).textContent()) === text &&
          await page.locator(selector).isVisible() &&
          page.evaluate(() => document.querySelector('#pic img').naturalWidth > 0));
        const m = await measure(page);
        checkTargets(m);
        const share = fields.mode === 'playback' ? playShare : liveShare;
        assert.ok(m.pictureShare >= share, 'picture share ' + m.pictureShare.toFixed(3) + ' < ' + share.toFixed(3));
        if (fields.mode === 'playback') {
          checkNumbers(m);
          assert.ok(m.seekShown, 'the slider');
          if (viewport.width > viewport.height) {
            const live = m.targets.find((b) => b.text === 'ライブに戻る');
            assert.ok(live.left >= m.view.left + m.view.width, 'controls beside the picture');
          }
        }
        if (state === 'no-camera') {
          // Said once, on the picture.
          assert.ok(m.overlay && m.overlay.text.startsWith('カメラがつながっていません'), 'said on the picture');
          assert.strictEqual(m.visibleText.split('カメラ').length - 1, 2, 'the message and its hint only: ' + m.visibleText);
          assert.ok(m.targets.find((b) => b.rec).disabled, 'record disabled');
        } else {
          assert.strictEqual(m.overlay, null);
        }
        await shot(state);
      });
    }

    await check(name + ': nothing moves between times, playing or paused; the widest numbers fit', async () => {
      // The clip at its longest, the request 3 s in; times from the request.
      const base = { len: 5000, n: 5000, in: 0, out: 4999, trigger: 3000 };
      let first = null;
      for (const playing of [false, true]) {
        for (const time of [0, 99, 100, 999, 1000, -500]) {
          const t = 3000 + time;
          server.state = playback(Object.assign({ t, k: t + 1, playing }, base));
          const text = (time > 0 ? '+' : '') + time + ' ms';
          const m = await until(text, async () => {
            const now = await measure(page);
            return now.time.text === text && now.status === (playing ? '再生（再生中）' : paused) ? now : null;
          });
          checkNumbers(m);
          checkTargets(m);
          if (first === null) first = m;
          for (const key of Object.keys(first.boxes)) {
            assert.deepStrictEqual(m.boxes[key], first.boxes[key], key + ' moved at ' + text + (playing ? ', playing' : ''));
          }
        }
      }
      server.state = playback({ len: 5000, n: 5000, in: 0, out: 4999, trigger: 5000, t: 0, k: 5000 });
      const widest = await until('-5000 ms', async () => {
        const now = await measure(page);
        return now.time.text === '-5000 ms' ? now : null;
      });
      assert.strictEqual(widest.frame.text, '5000 / 5000 コマ');
      checkNumbers(widest);
      for (const id of ['info', 'time', 'frame', 'seek', 'pp']) {
        const key = Object.keys(first.boxes).find((k) => k.endsWith('#' + id));
        assert.deepStrictEqual(widest.boxes[key], first.boxes[key], id + ' moved at the widest numbers');
      }
      await shot('widest');
    });

    await check(name + ' offline: overlay on the picture, everything disabled, then back', async () => {
      server.state = playback({ t: 420, k: 421 });
      await until('playback', async () => (await measure(page)).time.text === '+420 ms');
      await server.goAway();
      let m;
      try {
        m = await until('offline', async () => {
          const now = await measure(page);
          return now.overlay ? now : null;
        });
        await shot('offline');
      } finally {
        await server.listen(server.port);
      }
      assert.strictEqual(m.status, 'PC とつながっていません');
      assert.ok(m.overlay.text.startsWith('PC とつながっていません'));
      const r = m.overlay.rect;
      assert.deepStrictEqual([r.left, r.top, r.width, r.height], [m.view.left, m.view.top, m.view.width, m.view.height]);
      assert.ok(m.targets.filter((b) => b.kind === 'BUTTON').every((b) => b.disabled) && m.seekDisabled,
        'every control disabled');
      checkTargets(m);
      const back = await until('back', async () => {
        const now = await measure(page);
        return !now.overlay && now.status === paused ? now : null;
      });
      assert.ok(back.targets.filter((b) => b.kind === 'BUTTON').every((b) => !b.disabled) && !back.seekDisabled,
        'controls usable again');
    });

    await check(name + ' visitors\' page: the picture, the time and the mode, no controls', async () => {
      server.key = 'k' + name.replace('x', '');
      try {
        server.state = playback({ t: 700, k: 701, trigger: 500 });
        await page.goto(origin + '/');
        const m = await until('the visitors\' playback', async () => {
          const now = await measure(page);
          return now.time.text === '+200 ms' && now.pictureShare > 0 ? now : null;
        });
        assert.strictEqual(m.status, paused);
        assert.deepStrictEqual(m.targets, [], 'nothing to press');
        assert.ok(!m.seekShown, 'no slider');
        checkNumbers(m);
        assert.ok(m.pictureShare >= playShare, 'picture share ' + m.pictureShare.toFixed(3));
        await shot('visitors');
      } finally {
        server.key = null;
      }
    });
  } finally {
    await context.close();
  }
}

async function main() {
  const pageFile = option('--page');
  const shots = option('--shots') || path.join(os.tmpdir(), 'tablet-layout-shots');
  assert.ok(pageFile, '--page is needed');
  fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true, args: ['--no-sandbox'] });
  const server = scriptedServer(pageFile, await testJpeg(browser));
  server.clips = [{ name: 'clip_20260101_120000.avi', frames: 2000, bytes: 1 }];
  await server.listen(await freePort());
  const origin = 'http://127.0.0.1:' + server.port;
  try {
    for (const size of sizes) await sizeChecks(browser, server, origin, shots, size);
  } finally {
    await server.goAway();
    await browser.close();
  }
  console.log('screenshots: ' + shots);
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
