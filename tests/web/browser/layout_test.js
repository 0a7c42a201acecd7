// The tablet page's layout and feedback in Debian's chromium at a landscape
// tablet, a portrait tablet and a phone size, against a small scripted
// server of its own (page, /state, /cmd, /stream).
//
//   node layout_test.js --page web/tablet.html --shots DIR
//
// Prints one line per check and "N passed, N failed"; exits 1 on any failure.
// The screenshots (one per panel and size) are left in DIR to be looked at.
'use strict';

const { chromium, option, chromiumOnPath, sleep, until, freePort } = require('./support');
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

let passed = 0;
let failed = 0;

async function check(name, body) {
  try {
    await body();
    passed += 1;
    console.log('ok    ' + name);
  } catch (e) {
    failed += 1;
    console.log('FAIL  ' + name + '\n      ' + String(e.stack || e).split('\n').join('\n      '));
  }
}

// The page, a scripted state, the commands it gets, and a stream that sends
// a picture every 100 ms, or, like a PC without a camera, never a picture.
function scriptedServer(pageFile, jpeg) {
  const page = fs.readFileSync(pageFile);
  const server = { state: {}, commands: [], streamRequests: 0, silentStream: false };
  const sockets = new Set();
  server.http = http.createServer((request, response) => {
    const p = request.url.split('?')[0];
    const send = (type, body) => {
      response.writeHead(200, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body),
        'Cache-Control': 'no-store', Connection: 'close' });
      response.end(body);
    };
    if (p === '/') send('text/html; charset=utf-8', page);
    else if (p === '/state') send('application/json', JSON.stringify(server.state));
    else if (p === '/cmd') {
      server.commands.push(request.url.slice('/cmd?c='.length));
      send('text/plain', 'ok');
    } else if (p === '/stream') {
      server.streamRequests += 1;
      response.writeHead(200, { 'Content-Type': 'multipart/x-mixed-replace; boundary=frame',
        'Cache-Control': 'no-store', Connection: 'close' });
      if (server.silentStream) return;
      const part = () => {
        response.write('--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ' + jpeg.length + '\r\n\r\n');
        response.write(jpeg);
        response.write('\r\n');
      };
      part();
      const timer = setInterval(part, 100);
      response.on('close', () => clearInterval(timer));
    } else {
      response.writeHead(404);
      response.end();
    }
  });
  server.http.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.listen = (port) => new Promise((resolve) => server.http.listen(port, '127.0.0.1', resolve));
  server.goAway = () => {
    const closed = new Promise((resolve) => server.http.close(resolve));
    for (const socket of sockets) socket.destroy();
    return closed;
  };
  return server;
}

function stateOf(fields) {
  return Object.assign({ mode: 'live', speed: 2, playing: true, t: 0, k: 0, n: 0, len: 1000, camera: true }, fields);
}

async function testJpeg(browser) {
  const page = await browser.newPage();
  const url = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 600;
    const g = canvas.getContext('2d');
    g.fillStyle = '#555';
    g.fillRect(0, 0, 800, 600);
    g.fillStyle = '#fff';
    g.beginPath();
    g.arc(400, 300, 120, 0, 2 * Math.PI);
    g.fill();
    return canvas.toDataURL('image/jpeg', 0.85);
  });
  await page.close();
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

// What the layout checks need, measured inside the page.
function measure(page) {
  return page.evaluate(() => {
    const visible = (e) => {
      const r = e.getBoundingClientRect();
      return r.width > 0 && r.height > 0 && getComputedStyle(e).visibility !== 'hidden';
    };
    const view = document.getElementById('view').getBoundingClientRect();
    // The picture as drawn: scaled to fit its box without cropping.
    const img = document.querySelector('#view img');
    const fit = img.naturalWidth > 0 ? Math.min(view.width / img.naturalWidth, view.height / img.naturalHeight) : 0;
    const pictureArea = fit * fit * img.naturalWidth * img.naturalHeight;
    const oneLine = (e) => new Set(Array.from(e.getClientRects ? (() => {
      const range = document.createRange();
      range.selectNodeContents(e);
      return range.getClientRects();
    })() : []).map((c) => Math.round(c.top))).size <= 1;
    const overlay = document.getElementById('overlay');
    const buttons = Array.from(document.querySelectorAll('button')).filter(visible).map((b) => {
      const r = b.getBoundingClientRect();
      const range = document.createRange();
      range.selectNodeContents(b);
      // One line of text gives rectangles on one row only.
      const tops = new Set(Array.from(range.getClientRects()).map((c) => Math.round(c.top)));
      return { text: b.textContent, w: r.width, h: r.height, left: r.left, right: r.right,
        lines: tops.size, clipped: b.scrollWidth > b.clientWidth + 1, disabled: b.disabled };
    });
    return {
      width: innerWidth,
      height: innerHeight,
      scrollWidth: document.documentElement.scrollWidth,
      pictureShare: pictureArea / (innerWidth * innerHeight),
      numbersOnOneLine: oneLine(document.getElementById('time')) && oneLine(document.getElementById('frame')),
      view: { left: view.left, top: view.top, width: view.width, height: view.height },
      overlay: visible(overlay) ? { text: overlay.textContent, rect: overlay.getBoundingClientRect().toJSON() } : null,
      buttons,
      // How far the page reaches below the screen (0: nothing to scroll to).
      below: Math.max(0, document.documentElement.scrollHeight - innerHeight),
      seekDisabled: document.getElementById('seek').disabled,
      status: document.getElementById('status').textContent,
      readyState: document.readyState,
      loadEnd: performance.getEntriesByType('navigation')[0].loadEventEnd,
    };
  });
}

function checkTargets(m) {
  assert.ok(m.scrollWidth <= m.width, 'no sideways scrolling: ' + m.scrollWidth + ' > ' + m.width);
  assert.ok(m.buttons.length > 0);
  for (const b of m.buttons) {
    assert.ok(b.w >= 44 && b.h >= 44, 'target at least 44 x 44: ' + JSON.stringify(b));
    assert.strictEqual(b.lines, 1, 'label on one line: ' + JSON.stringify(b));
    assert.ok(!b.clipped, 'label not cut off: ' + JSON.stringify(b));
    assert.ok(b.left >= 0 && b.right <= m.width, 'inside the screen: ' + JSON.stringify(b));
  }
}

const sizes = [
  // name, viewport, smallest share of the screen for the picture in playback
  ['1024x768', { width: 1024, height: 768 }, 1 / 3],
  ['768x1024', { width: 768, height: 1024 }, 1 / 3],
  // A 4:3 picture the phone's full width wide covers at most 35 % of a
  // 390 x 844 screen; it gets the full width.
  ['390x844', { width: 390, height: 844 }, 0.3],
];

const panels = [
  ['live', stateOf({ mode: 'live' }), 'ライブ'],
  ['recording', stateOf({ mode: 'recording' }), '録画中...'],
  ['playback', stateOf({ mode: 'playback', playing: false, speed: 4, t: 1234, k: 1235, n: 2000, len: 2000 }), '再生（一時停止）'],
  ['no-camera', stateOf({ mode: 'live', camera: false }), 'カメラがつながっていません'],
];

async function sizeChecks(browser, server, origin, shots, [name, viewport, leastShare]) {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  try {
    await check(name + ': the load event fires while the stream sends nothing', async () => {
      server.silentStream = true;
      server.state = stateOf({ mode: 'live', camera: false });
      const before = server.streamRequests;
      await page.goto(origin + '/', { waitUntil: 'load', timeout: 15000 });
      const m = await measure(page);
      assert.strictEqual(m.readyState, 'complete');
      assert.ok(m.loadEnd > 0, 'load event ended');
      await until('the stream requested after load', async () => server.streamRequests > before);
      server.silentStream = false;
      await page.evaluate(() => { document.querySelector('#view img').src = '/stream?' + Date.now(); });
    });

    for (const [panel, state, status] of panels) {
      await check(name + ' ' + panel + ': fits, targets, no broken labels', async () => {
        server.state = state;
        await until(status, async () => (await measure(page)).status === status);
        await until('the picture', () => page.evaluate(() => document.querySelector('#view img').naturalWidth > 0));
        const m = await measure(page);
        checkTargets(m);
        if (panel === 'playback') {
          assert.ok(m.pictureShare >= leastShare, 'picture share ' + m.pictureShare.toFixed(3));
          assert.ok(m.numbersOnOneLine, 'time and frame count each on one line');
          assert.strictEqual(m.below, 0, 'every control on the screen without scrolling: ' + m.below + ' px below');
          if (viewport.width > viewport.height) {
            const live = m.buttons.find((b) => b.text === 'ライブに戻る');
            assert.ok(live.left >= m.view.left + m.view.width, 'controls beside the picture');
          }
        }
        if (panel === 'no-camera') {
          assert.ok(m.buttons.find((b) => b.text.startsWith('●')).disabled, 'record disabled');
          assert.ok(m.overlay && m.overlay.text.includes('カメラがつながっていません'), 'said on the picture');
        } else {
          assert.strictEqual(m.overlay, null);
        }
        await page.screenshot({ path: path.join(shots, 'layout-' + name + '-' + panel + '.png') });
      });
    }

    await check(name + ' offline: overlay on the picture, everything disabled, then back', async () => {
      server.state = stateOf({ mode: 'playback', playing: false, t: 420, k: 421, n: 1000 });
      await until('playback', async () => (await measure(page)).status === '再生（一時停止）');
      await server.goAway();
      const m = await until('offline', async () => {
        const now = await measure(page);
        return now.overlay ? now : null;
      });
      assert.strictEqual(m.status, 'PC とつながっていません');
      assert.ok(m.overlay.text.startsWith('PC とつながっていません'));
      const r = m.overlay.rect;
      assert.deepStrictEqual([r.left, r.top, r.width, r.height], [m.view.left, m.view.top, m.view.width, m.view.height]);
      assert.ok(m.buttons.every((b) => b.disabled) && m.seekDisabled, 'every control disabled');
      checkTargets(m);
      await page.screenshot({ path: path.join(shots, 'layout-' + name + '-offline.png') });
      await server.listen(server.port);
      const back = await until('back', async () => {
        const now = await measure(page);
        return !now.overlay && now.status === '再生（一時停止）' ? now : null;
      });
      assert.ok(back.buttons.every((b) => !b.disabled) && !back.seekDisabled, 'controls usable again');
    });
  } finally {
    await context.close();
  }
}

async function feedbackChecks(browser, server, origin) {
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  try {
    await page.goto(origin + '/');

    await check('texts from the state: clip length and frame count', async () => {
      server.state = stateOf({ mode: 'live', len: 2500 });
      await until('2.5 s', async () => (await page.locator('button.rec').textContent()) === '● 2.5 秒録画する');
      assert.strictEqual(await page.locator('#liveUi .note').textContent(),
        'ボタンを押すと、2.5 秒間（2,500 コマ）を録画して、ゆっくり再生します');
    });

    await check('a tap shows its result before the next poll', async () => {
      server.state = stateOf({ mode: 'playback', speed: 2, playing: true });
      await until('playback', async () => (await measure(page)).status === '再生（再生中）');
      // Clicked and read in one turn of the page's event loop: no poll in between.
      const seen = await page.evaluate(() => {
        document.querySelector('button[data-c="s4"]').click();
        const on = Array.from(document.querySelectorAll('button.sp.on')).map((b) => b.textContent);
        document.getElementById('pp').click();
        return { on, pause: document.getElementById('pp').textContent, status: document.getElementById('status').textContent };
      });
      assert.deepStrictEqual(seen, { on: ['1/100'], pause: '再生', status: '再生（一時停止）' });
      // Even the speed already chosen shows that it was pressed.
      const b = await page.locator('button[data-c="s3"]').boundingBox();
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await page.mouse.down();
      const pressed = await page.evaluate(() => document.querySelector('button[data-c="s3"]').classList.contains('tapped'));
      await page.mouse.up();
      assert.ok(pressed, 'a tapped button is marked at once');
      // The PC never took them: the poll after the commands puts its state back.
      await until('the PC\'s state again', async () => (await measure(page)).status === '再生（再生中）');
    });

    await check('the slider shows the request\'s mark and its end labels', async () => {
      server.state = stateOf({ mode: 'playback', len: 2000, t: 0, trigger: 500 });
      await until('2000 ms', async () => (await page.locator('#seekEnd').textContent()) === '2000 ms');
      assert.strictEqual(await page.locator('#seekStart').textContent(), '0 ms');
      const box = await page.locator('#seek').boundingBox();
      const markBox = await page.locator('#mark').boundingBox();
      const share = (markBox.x + markBox.width / 2 - box.x - 8) / (box.width - 16);
      assert.ok(Math.abs(share - 0.25) < 0.02, 'mark at a quarter: ' + share);
    });

    await check('holding a step button repeats it; letting go stops', async () => {
      server.state = stateOf({ mode: 'playback', playing: false, t: 500 });
      await until('paused', async () => (await measure(page)).status === '再生（一時停止）');
      const before = server.commands.length;
      const b = await page.locator('button[data-c="right"]').boundingBox();
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await page.mouse.down();
      await sleep(1200);
      await page.mouse.up();
      const held = await until('the commands', async () => {
        const sent = server.commands.slice(before);
        return sent.length >= 4 ? sent : null;
      });
      assert.ok(held.every((t) => t === 'right'), held.join());
      await sleep(500);
      const after = server.commands.length;
      await sleep(500);
      assert.strictEqual(server.commands.length, after, 'nothing more after letting go');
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
  server.port = await freePort();
  await server.listen(server.port);
  const origin = 'http://127.0.0.1:' + server.port;
  try {
    for (const size of sizes) await sizeChecks(browser, server, origin, shots, size);
    await feedbackChecks(browser, server, origin);
  } finally {
    await server.goAway();
    await browser.close();
  }
  console.log('screenshots: ' + shots);
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
