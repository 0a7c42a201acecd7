// The tablet page in Debian's chromium, driven by playwright-core.
//
//   node page_test.js --page web/tablet.html --shots DIR
//       against a small server of the test's own that serves the page and a
//       scripted /state, so every state's texts and every gesture's tokens
//       can be checked exactly;
//   node page_test.js --program build/slateview --camera-lib build/libVXCLIB.so --shots DIR
//       against the real program with the camera emulator, run from a
//       temporary copy of those two files under Xvfb.
//
// Prints one line per check and "N passed, N failed" at the end; exits 1 on
// any failure.
'use strict';

const { chromium, option, chromiumOnPath, sleep, until, freePort, checker } = require('./support');
const { followClock, stateOf, scriptedServer, testJpeg, heldSteps } = require('./tablet_server');
const { get, getState, untilState, programRunner } = require('./program_runner');
const { touchScreen, doubleTap, screenPoint, trackPoint } = require('./gestures');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const { check, finish } = checker();

// Records, inside the page, every fetch it makes, every slider input event
// and every press and release of a step button, with the page's own clock.
const pageProbe = () => {
  window.__fetches = [];
  window.__inputs = 0;
  window.__presses = [];
  const original = window.fetch.bind(window);
  window.fetch = (url, init) => {
    window.__fetches.push({ url: String(url), at: Date.now() });
    return original(url, init);
  };
  // Each status the page shows, with the panels at that moment: a state as
  // short as a recording is kept even when the test looks only later.
  window.__statuses = [];
  document.addEventListener('DOMContentLoaded', () => {
    const status = document.getElementById('status');
    new MutationObserver(() => window.__statuses.push({
      status: status.textContent,
      liveShown: getComputedStyle(document.getElementById('liveUi')).display !== 'none',
      playShown: getComputedStyle(document.getElementById('playUi')).display !== 'none',
      recDisabled: document.querySelector('button.rec').disabled,
    })).observe(status, { childList: true, characterData: true, subtree: true });
  });
  document.addEventListener('input', () => { window.__inputs += 1; }, true);
  document.addEventListener('change', (e) => { window.__released = e.target.value; }, true);
  for (const name of ['pointerdown', 'pointerup']) {
    document.addEventListener(name, (e) => {
      if (e.target.closest && e.target.closest('.step')) window.__presses.push({ type: name, at: Date.now() });
    }, true);
  }
};

async function commandsSent(page) {
  return (await page.evaluate(() => window.__fetches))
    .filter((f) => f.url.startsWith('/cmd?'))
    .map((f) => ({ token: f.url.slice(f.url.indexOf('c=') + 2), at: f.at, url: f.url }));
}

async function texts(page) {
  return page.evaluate(() => ({
    status: document.getElementById('status').textContent,
    liveShown: getComputedStyle(document.getElementById('liveUi')).display !== 'none',
    playShown: getComputedStyle(document.getElementById('playUi')).display !== 'none',
    recDisabled: document.querySelector('button.rec').disabled,
    pause: document.getElementById('pp').textContent,
    time: document.getElementById('time').textContent,
    frame: document.getElementById('frame').textContent,
    seekMax: document.getElementById('seek').max,
    seekValue: document.getElementById('seek').value,
    on: Array.from(document.querySelectorAll('button.on')).map((b) => b.textContent),
    outcome: document.getElementById('outcome').textContent,
    outcomeShown: getComputedStyle(document.getElementById('outcome')).visibility !== 'hidden',
    links: Array.from(document.querySelectorAll('#outcome a')).map((a) => a.getAttribute('href')),
    overlay: document.getElementById('overlay').classList.contains('hide') ? '' : document.getElementById('overlay').textContent,
    buttonsShown: Array.from(document.querySelectorAll('button')).filter((b) => b.getClientRects().length > 0).length,
  }));
}

const fromRequest = (ms) => (ms > 0 ? '+' : '') + ms + ' ms';

// Drags the slider thumb from one fraction of its width to another in many
// small moves, as a finger would.
async function dragSlider(page, from, to, steps) {
  const box = await page.locator('#seek').boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * from, y);
  await page.mouse.down();
  for (let i = 1; i <= steps; i += 1) {
    await page.mouse.move(box.x + box.width * (from + ((to - from) * i) / steps), y);
  }
  await page.mouse.up();
}

function seeksOf(commands) {
  return commands.filter((c) => c.token.startsWith('seek'));
}

function checkDragSeeks(seeks, finalValue) {
  assert.ok(seeks.length >= 2, 'a drag sends seeks: ' + JSON.stringify(seeks));
  const last = seeks[seeks.length - 1];
  assert.strictEqual(last.token, 'seek' + finalValue, 'the release sends the final value');
  const during = seeks.slice(0, -1);
  // The page sends when more than 50 ms have passed since its last send;
  // the probe stamps each fetch a moment after the page read its clock, so
  // two stamps may come out 1 ms closer than the page's own.
  for (let i = 1; i < during.length; i += 1) {
    assert.ok(during[i].at - during[i - 1].at >= 50,
      'seeks while dragging are more than 50 ms apart: ' + JSON.stringify(during));
  }
  for (const s of seeks) assert.match(s.token, /^seek[0-9]+$/);
}

// Lets go of a held step button, and waits until the page has taken it (a
// busy renderer may take the release well after the browser sent it).
async function releaseHeld(page) {
  const ups = () => page.evaluate(() => window.__presses.filter((p) => p.type === 'pointerup').length);
  const before = await ups();
  await page.mouse.up();
  await until('the page to take the release', async () => (await ups()) > before);
}

// A held step: after the press's first token, seeks one ms apart or more
// (the newest when the link lags), each further along, ending at the step
// count that the hold's length gives; returns that end.
async function checkHeldSteps(page, since, token, from, lastMs) {
  const dir = token === 'right' ? 1 : -1;
  const presses = await page.evaluate(() => window.__presses);
  const down = presses.filter((p) => p.type === 'pointerdown').pop();
  const up = presses.filter((p) => p.type === 'pointerup').pop();
  const sent = (await commandsSent(page)).filter((c) => c.at >= since);
  assert.strictEqual(sent[0].token, token, 'the first step is the button\'s own token');
  const targets = sent.slice(1).map((c) => {
    assert.match(c.token, /^seek[0-9]+$/, 'then seeks: ' + c.token);
    return Number(c.token.slice(4));
  });
  for (let i = 1; i < targets.length; i += 1) {
    assert.ok((targets[i] - targets[i - 1]) * dir >= 1, 'each seek further along: ' + targets.join());
  }
  const steps = heldSteps(up.at - down.at);
  const end = targets.length ? targets[targets.length - 1] : from + dir;
  // The probe reads the clock a moment before or after the page does.
  const clamp = (t) => Math.min(lastMs, Math.max(0, t));
  const near = [-1, 0, 1].map((d) => clamp(from + dir * (steps + d)));
  assert.ok(near.includes(end), 'held ' + (up.at - down.at) + ' ms: ' + steps + ' steps from ' + from + ', ended at ' + end);
  return end;
}

// ------------------------------------------------------- scripted server ---

async function scriptedChecks(browser, pageFile, shots) {
  const server = scriptedServer(pageFile, await testJpeg(browser));
  // Steps, seeks and the range's ends move the scripted state as the program would.
  server.onCommand = followClock(server);
  const port = await freePort();
  await server.listen(port);
  const origin = 'http://127.0.0.1:' + port;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
  const page = await context.newPage();
  const touch = touchScreen(await context.newCDPSession(page));
  await page.addInitScript(pageProbe);
  // The page has asked for the state since it last changed, and shown it.
  const settled = async (state) => {
    server.state = state;
    const polls = server.polls;
    await until('two polls of the new state', async () => server.polls >= polls + 2);
  };
  const waitFor = (what, wanted) => until(what, async () => {
    const now = await texts(page);
    return wanted(now) ? now : null;
  });

  await check('page: texts at load before any state', async () => {
    server.state = null; // "{}" parses but has no mode
    await page.goto(origin + '/');
    const t = await texts(page);
    assert.strictEqual(await page.title(), 'VIRELUX TQ-3');
    assert.strictEqual(t.time, '0 ms');
    assert.strictEqual(t.frame, '0 / 0 コマ');
    assert.ok(t.liveShown && !t.playShown && !t.recDisabled);
    assert.strictEqual(t.seekMax, '1000');
    assert.strictEqual(await page.locator('button.rec').textContent(), '● 1 秒録画する');
    assert.strictEqual(await page.locator('p.note').textContent(),
      'ボタンを押すと、1 秒間（1,000 コマ）を録画して、ゆっくり再生します');
  });

  await check('page: loads nothing but its own addresses', async () => {
    const urls = await page.evaluate(() => performance.getEntriesByType('resource').map((e) => e.name));
    for (const u of urls) assert.ok(u.startsWith(origin + '/'), u);
    const html = fs.readFileSync(pageFile, 'utf8');
    assert.ok(!/https?:\/\//.test(html), 'no absolute address in the page');
  });

  // Status line, panels and record button for each mode, with and without
  // camera: without one the picture says so, once.
  const modes = [
    [{ mode: 'live' }, 'ライブ', true, false, false, ''],
    [{ mode: 'live', camera: false }, '', true, false, true, 'カメラがつながっていません'],
    [{ mode: 'recording' }, '録画中...', true, false, true, ''],
    [{ mode: 'playback', playing: true }, '再生（再生中）', false, true, true, ''],
    [{ mode: 'playback', playing: false }, '再生（一時停止）', false, true, true, ''],
  ];
  for (const [fields, status, liveShown, playShown, recDisabled, overlay] of modes) {
    await check('page: ' + JSON.stringify(fields) + ' -> "' + status + '"', async () => {
      server.state = stateOf(fields);
      const t = await waitFor(JSON.stringify(fields), (now) => now.status === status && now.overlay.startsWith(overlay) &&
        now.playShown === playShown);
      assert.strictEqual(t.liveShown, liveShown, 'live panel');
      assert.strictEqual(t.recDisabled, recDisabled, 'record button disabled');
      assert.strictEqual(t.pause, fields.playing === false ? '再生' : '一時停止');
      if (fields.camera === false) {
        const said = await page.evaluate(() => document.body.innerText.split('カメラ').length - 1);
        assert.strictEqual(said, 2, 'the message and its hint, nothing else');
      }
    });
  }

  await check('page: the time from the request, the frame count, the speed and the slider', async () => {
    // t, trigger, the text; the speed highlighted.
    const cases = [[37, 0, '+37 ms', 0, '等速'], [300, 500, '-200 ms', 2, '1/30'], [500, 500, '0 ms', 4, '1/1000'],
      [0, 0, '0 ms', 1, '1/10'], [1999, 0, '+1999 ms', 3, '1/100']];
    for (const [t, trigger, text, speed, label] of cases) {
      server.state = stateOf({ mode: 'playback', speed, t, k: t + 1, n: 2000, len: 2000, trigger, out: 1999 });
      const now = await waitFor(text, (x) => x.time === text && x.on.includes(label));
      assert.strictEqual(now.frame, (t + 1) + ' / 2000 コマ');
      assert.strictEqual(now.seekMax, '2000');
      assert.strictEqual(now.seekValue, String(t));
      assert.deepStrictEqual(now.on, [label]);
    }
    assert.strictEqual(await page.locator('#seekStart').textContent(), '0 ms');
    assert.strictEqual(await page.locator('#seekEnd').textContent(), '+2000 ms');
    assert.strictEqual(await page.locator('button.rec').textContent(), '● 2 秒録画する');
  });

  await check('page: the request\'s mark and the range\'s handles sit at their ms on the slider', async () => {
    const box = await page.locator('#seek').boundingBox();
    const centre = async (selector) => {
      const b = await page.locator(selector).boundingBox();
      return (b.x + b.width / 2 - box.x - 8) / (box.width - 16);
    };
    for (const [trigger, from, to] of [[0, 0, 999], [500, 250, 750], [1000, 100, 100]]) {
      server.state = stateOf({ mode: 'playback', t: 10, k: 11, n: 1000, len: 1000, trigger, in: from, out: to });
      await until('the marks at ' + [trigger, from, to], async () =>
        Math.abs(await centre('#mark') - trigger / 1000) < 0.005 &&
        Math.abs(await centre('#inMark') - from / 1000) < 0.005 &&
        Math.abs(await centre('#outMark') - to / 1000) < 0.005);
      assert.strictEqual(await page.locator('#band').isVisible(), from > 0 || to < 999, 'the band shows a range');
    }
  });

  await check('page: every button sends its command; the toggles send what their state asks', async () => {
    server.state = stateOf({ mode: 'playback', zoom: 2, out: 999 });
    await waitFor('playback, zoomed', (now) => now.playShown && now.status === '再生（再生中）');
    await until('the zoom badge', () => page.locator('#zoom').isVisible());
    const before = (await commandsSent(page)).length;
    const order = ['left', 'toggle', 'right', 's1', 's2', 's3', 's4', 's5', 'in', 'out', 'whole', 'reverse', 'bounce',
      'autoon', 'autosaveon', 'zoom1', 'save', 'live'];
    for (const token of order) {
      server.state = stateOf({ mode: 'playback', zoom: 2, out: 999 }); // each press starts from the PC's state
      await until('the page on the PC\'s state', async () => (await page.locator('#zoom').isVisible()) &&
        (await page.locator('button[data-c="' + token + '"]').count()) === 1);
      await page.locator('button[data-c="' + token + '"]').click();
    }
    server.state = stateOf({ mode: 'live', auto: 1, autosave: 1 });
    await waitFor('live, armed', (now) => now.liveShown && now.on.includes('自動 待機中'));
    await page.locator('button.rec').click();
    await page.locator('#auto').click();
    server.state = stateOf({ mode: 'live', auto: 1, autosave: 1 });
    await until('auto-save on', async () => (await page.locator('#autoSave').getAttribute('data-c')) === 'autosaveoff');
    await page.locator('#autoSave').click();
    // A press of a step held a little long on a busy machine adds a seek.
    const sent = (await commandsSent(page)).slice(before).map((c) => c.token).filter((t) => !t.startsWith('seek'));
    assert.deepStrictEqual(sent, order.concat(['rec', 'autooff', 'autosaveoff']));
    await until('the server got them', async () =>
      server.tokens().filter((t) => !t.startsWith('seek')).slice(-sent.length).join() === sent.join());
  });

  await check('page: 自動 shows off, armed and replaying', async () => {
    for (const [auto, label, on] of [[0, '自動', false], [1, '自動 待機中', true], [2, '自動 再生中', true]]) {
      server.state = stateOf({ mode: auto === 2 ? 'playback' : 'live', auto });
      await until(label, async () => (await page.locator('#auto').textContent()) === label);
      assert.strictEqual(await page.locator('#auto').evaluate((b) => b.classList.contains('on')), on);
    }
  });

  await check('page: drag seeks at most every 50 ms plus one on release, showing each position\'s time and frame', async () => {
    server.state = stateOf({ mode: 'playback', len: 1000, n: 1000, t: 0, trigger: 200 });
    await waitFor('playback', (now) => now.playShown && now.time === '-200 ms');
    await page.evaluate(() => { window.__fetches = []; window.__inputs = 0; });
    const box = await page.locator('#seek').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.05, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.6, y, { steps: 30 });
    const during = await texts(page);
    const value = Number(during.seekValue);
    assert.strictEqual(during.time, fromRequest(value - 200), 'the dragged position\'s time');
    assert.strictEqual(during.frame, (value + 1) + ' / 1000 コマ', 'the dragged position\'s frame');
    await page.mouse.move(box.x + box.width * 0.95, y, { steps: 30 });
    await page.mouse.up();
    const seeks = seeksOf(await commandsSent(page));
    const inputs = await page.evaluate(() => window.__inputs);
    checkDragSeeks(seeks, await page.evaluate(() => window.__released));
    assert.ok(seeks.length - 1 <= inputs, 'no more seeks than input events');
  });

  await check('page: on a slow link commands go one at a time, in order, and the release\'s seek comes last', async () => {
    server.state = stateOf({ mode: 'playback', len: 1000, n: 1000, t: 0 });
    await waitFor('playback', (now) => now.playShown && now.time === '0 ms');
    server.commandDelayMs = 120;
    server.mostCommandsOpen = 0;
    try {
      const before = server.commands.length;
      await page.evaluate(() => { window.__fetches = []; });
      await dragSlider(page, 0.05, 0.9, 40);
      await page.locator('button[data-c="s1"]').click();
      const released = 'seek' + await page.evaluate(() => window.__released);
      await until('the commands', async () => server.tokens().slice(before).pop() === 's1');
      const got = server.tokens().slice(before);
      assert.strictEqual(server.mostCommandsOpen, 1, 'one command at a time');
      assert.deepStrictEqual(got, (await commandsSent(page)).map((c) => c.token), 'in the order sent');
      assert.deepStrictEqual(got.slice(-2), [released, 's1'], 'the release\'s seek, then the tap: ' + got.join());
    } finally {
      server.commandDelayMs = 0;
    }
  });

  await check('page: a poll while dragging moves the maximum, not the value', async () => {
    server.state = stateOf({ mode: 'playback', len: 1000, t: 100 });
    await waitFor('t 100', (now) => now.seekValue === '100');
    const box = await page.locator('#seek').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.1, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.7, y, { steps: 5 });
    const dragged = (await texts(page)).seekValue;
    server.onCommand = null; // the PC ignores the seeks here
    server.state = stateOf({ mode: 'playback', len: 3000, t: 5 });
    await waitFor('max 3000', (now) => now.seekMax === '3000');
    const during = await texts(page);
    await page.mouse.up();
    assert.notStrictEqual(dragged, '100');
    assert.strictEqual(during.seekValue, dragged, 'value kept while dragging');
    await waitFor('value from t after release', (now) => now.seekValue === '5');
    server.onCommand = followClock(server);
  });

  await check('page: dragging a handle with a finger seeks, then sets that end of the range', async () => {
    server.state = stateOf({ mode: 'playback', playing: false, len: 1000, n: 1000, t: 500, k: 501, in: 0, out: 999 });
    await waitFor('playback', (now) => now.time === '+500 ms');
    for (const [handle, to, token] of [['#inMark', 250, 'in'], ['#outMark', 700, 'out']]) {
      const since = Date.now();
      const b = await page.locator(handle).boundingBox();
      const y = b.y + b.height / 2;
      await touch.drag([b.x + b.width / 2, y], [(await trackPoint(page, to, 1000))[0], y]);
      // The end's token once the page has polled the seek's result.
      const sent = await until('the end set', async () => {
        const tokens = (await commandsSent(page)).filter((c) => c.at >= since).map((c) => c.token);
        return tokens[tokens.length - 1] === token ? tokens : null;
      });
      assert.ok(sent.length >= 3, 'seeks while dragging, then the end: ' + sent.join());
      assert.deepStrictEqual(sent.slice(-2), ['seek' + to, token], 'the release lands and sets the end: ' + sent.join());
      for (const t of sent.slice(0, -1)) assert.match(t, /^seek[0-9]+$/);
      await until('the page shows the new end', async () => {
        const b = await page.locator(handle).boundingBox();
        const [x] = await trackPoint(page, to, 1000);
        return Math.abs(b.x + b.width / 2 - x) < 2;
      });
    }
  });

  await check('page: pinch and double tap zoom the picture at the finger, in camera pixels', async () => {
    const at = (zoom) => stateOf({ mode: 'playback', playing: false, zoom });
    await settled(at(1));
    await until('the picture', () => page.evaluate(() => document.querySelector('#pic img').naturalWidth === 800));
    const tokensAfter = async (since) => (await commandsSent(page)).filter((c) => c.at >= since).map((c) => c.token);
    // Spread two fingers around camera pixel (200, 300): zoom 2 there.
    let since = Date.now();
    await touch.pinch(await screenPoint(page, 200, 300), 80, 200);
    assert.deepStrictEqual(await tokensAfter(since), ['zoom2at200x300']);
    assert.strictEqual(await page.locator('#zoom').textContent(), '×2', 'the level shown at once');
    // At zoom 2 around (200, 300) the picture shows camera x 0..400, y
    // 150..450: its point (600, 150) is camera pixel (300, 225).
    await settled(at(2));
    since = Date.now();
    await doubleTap(page, ...(await screenPoint(page, 600, 150)));
    assert.deepStrictEqual(await tokensAfter(since), ['zoom4at300x225']);
    await settled(at(4));
    since = Date.now();
    await doubleTap(page, ...(await screenPoint(page, 100, 100)));
    assert.deepStrictEqual(await tokensAfter(since), ['zoom1'], 'a double tap at zoom 4 shows the whole picture');
    // Zoomed from the window, where the page cannot know the centre: around it.
    await settled(at(1));
    await settled(at(2));
    since = Date.now();
    await doubleTap(page, ...(await screenPoint(page, 400, 300)));
    assert.deepStrictEqual(await tokensAfter(since), ['zoom4']);
    await settled(at(2));
    since = Date.now();
    await touch.pinch(await screenPoint(page, 400, 300), 240, 80);
    assert.deepStrictEqual(await tokensAfter(since), ['zoom1'], 'pinched in');
    // The edge: a pinch at the corner keeps the view inside the picture.
    await settled(at(1));
    since = Date.now();
    await touch.pinch(await screenPoint(page, 740, 540), 40, 140);
    assert.deepStrictEqual(await tokensAfter(since), ['zoom4at700x525']);
  });

  await check('page: a held step speeds up, 10 then 50 then 200 a second, every step exact', async () => {
    server.state = stateOf({ mode: 'playback', playing: false, len: 2000, n: 2000, t: 500, k: 501, out: 1999 });
    await waitFor('paused at 500', (now) => now.time === '+500 ms');
    await until('nothing in flight', async () => {
      const sent = await commandsSent(page);
      return sent.length === 0 || Date.now() - sent[sent.length - 1].at > 300;
    });
    const since = Date.now();
    const b = await page.locator('button[data-c="right"]').boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await waitFor('200 steps', (now) => parseInt(now.time.replace('+', ''), 10) >= 700);
    await releaseHeld(page);
    const shown = await waitFor('the hold ends', (now) => now.time === fromRequest(server.state.t));
    const end = await checkHeldSteps(page, since, 'right', 500, 1999);
    assert.strictEqual(server.state.t, end, 'the last seek landed');
    assert.strictEqual(shown.time, fromRequest(end));
    await sleep(300);
    assert.strictEqual(seeksOf(await commandsSent(page)).filter((c) => c.at >= since).pop().token, 'seek' + end,
      'nothing after the hold');
  });

  await check('page: a held step while playing continues from where the first step landed', async () => {
    server.state = stateOf({ mode: 'playback', playing: true, len: 2000, n: 2000, t: 800, k: 801, out: 1999 });
    await waitFor('playing at 800', (now) => now.time === '+800 ms' && now.status === '再生（再生中）');
    const since = Date.now();
    const b = await page.locator('button[data-c="left"]').boundingBox();
    await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
    await page.mouse.down();
    await until('a few seeks', async () => seeksOf((await commandsSent(page)).filter((c) => c.at >= since)).length >= 3);
    await releaseHeld(page);
    await until('the hold ends', async () => (await texts(page)).time === fromRequest(server.state.t) && server.state.t < 799);
    const end = await checkHeldSteps(page, since, 'left', 800, 1999);
    assert.strictEqual(server.state.t, end);
  });

  await check('page: "保存しました" with the clip\'s page and the gallery, or why not, until the next recording', async () => {
    server.clips = [{ name: 'clip_20260101_100000.avi', frames: 1000, bytes: 1 }];
    server.state = stateOf({ mode: 'playback', playing: false, saved: 0 });
    await waitFor('nothing said', (now) => now.playShown && !now.outcomeShown);
    server.state = stateOf({ mode: 'playback', playing: false, save: 40, saved: 0 });
    await until('saving', async () => (await page.locator('#save').textContent()) === '保存中 40 %');
    server.clips.unshift({ name: 'clip_20260101_100500.avi', frames: 1000, bytes: 1 });
    server.state = stateOf({ mode: 'playback', playing: false, save: -1, saved: 1 });
    const ok = await waitFor('saved', (now) => now.links.length === 2);
    assert.strictEqual(ok.outcome, '保存しました再生ページ一覧');
    assert.deepStrictEqual(ok.links, ['/clips/clip_20260101_100500', '/gallery']);
    await page.screenshot({ path: path.join(shots, 'scripted-saved.png') });
    server.state = stateOf({ mode: 'recording', saved: 1 });
    await waitFor('gone with the next recording', (now) => now.status === '録画中...' && !now.outcomeShown);
    server.state = stateOf({ mode: 'playback', playing: false, saved: 1 });
    await waitFor('playback', (now) => now.playShown);
    await sleep(400);
    assert.ok(!(await texts(page)).outcomeShown, 'the old save is not news');
    server.state = stateOf({ mode: 'playback', playing: false, save: 10, saved: 1 });
    await until('saving again', async () => (await page.locator('#save').textContent()) === '保存中 10 %');
    server.clips.unshift({ name: 'clip_20260101_101000.avi', frames: 1000, bytes: 1 });
    server.state = stateOf({ mode: 'playback', playing: false, save: -1, saved: 1 });
    await waitFor('the new clip', (now) => now.links[0] === '/clips/clip_20260101_101000');
    for (const [saved, text] of [[3, '保存できませんでした（PC のディスクの空きが足りません）'], [2, '保存に失敗しました（PC のログを見てください）']]) {
      server.state = stateOf({ mode: 'playback', playing: false, saved });
      const bad = await waitFor(text, (now) => now.outcome === text && now.outcomeShown);
      assert.deepStrictEqual(bad.links, []);
    }
  });

  await check('page: with a control key, visitors get the page without controls', async () => {
    server.key = 'k3y';
    try {
      server.state = stateOf({ mode: 'playback', playing: false, t: 250, k: 251, trigger: 200 });
      for (const address of ['/', '/?k=wrong']) {
        await page.goto(origin + address);
        const v = await waitFor('the visitors\' page', (now) => now.time === '+50 ms' && now.status === '再生（一時停止）');
        await until('the picture', () => pictureShown(page));
        assert.strictEqual(v.buttonsShown, 0, 'nothing to press at ' + address);
        const since = Date.now();
        await doubleTap(page, ...(await screenPoint(page, 400, 300)));
        await sleep(300);
        assert.deepStrictEqual((await commandsSent(page)).filter((c) => c.at >= since), [], 'a visitor sends nothing');
      }
      await page.goto(origin + '/?k=k3y');
      const full = await waitFor('the full page', (now) => now.playShown && now.buttonsShown > 10);
      assert.strictEqual(full.time, '+50 ms');
      const since = Date.now();
      await page.locator('button[data-c="whole"]').click();
      const sent = (await commandsSent(page)).filter((c) => c.at >= since);
      assert.deepStrictEqual(sent.map((c) => c.url), ['/cmd?k=k3y&c=whole'], 'commands carry the key');
    } finally {
      server.key = null;
    }
  });

  await check('page: program gone -> "PC とつながっていません", back -> recovers', async () => {
    server.state = stateOf({ mode: 'playback', playing: false, t: 77 });
    await waitFor('playback', (now) => now.status === '再生（一時停止）' && now.time === '+77 ms');
    await server.goAway();
    let gone;
    try {
      gone = await waitFor('disconnected text', (now) => now.status === 'PC とつながっていません');
      await page.screenshot({ path: path.join(shots, 'scripted-disconnected.png') });
    } finally {
      server.state = stateOf({ mode: 'live' });
      await server.listen(port);
    }
    assert.ok(gone.playShown, 'the rest of the page stays as it was');
    assert.strictEqual(gone.time, '+77 ms');
    await waitFor('recovered', (now) => now.status === 'ライブ');
  });

  await check('page: stream reopened with "/stream?" and a time stamp when the PC is back', async () => {
    const before = server.streamUrls.length;
    await server.goAway(); // a stream that just ends raises no error event
    let backAt;
    try {
      await waitFor('disconnected', (now) => now.status === 'PC とつながっていません');
    } finally {
      backAt = Date.now();
      await server.listen(port);
    }
    const url = await until('a new stream request', async () =>
      server.streamUrls.slice(before).find((u) => /^\/stream\?[0-9]+$/.test(u)));
    const stamp = Number(url.slice('/stream?'.length));
    assert.ok(stamp >= backAt && stamp <= Date.now(), 'a fresh time stamp: ' + url);
  });

  await check('page: a failed stream request is retried 1 s later with a new stamp', async () => {
    const before = server.streamUrls.length;
    server.refuseStreams = true;
    await server.goAway();
    try {
      await waitFor('disconnected', (now) => now.status === 'PC とつながっていません');
    } finally {
      await server.listen(port);
    }
    const urls = await until('three refused stream requests', async () => {
      const tried = server.streamUrls.slice(before);
      return tried.length >= 3 ? tried : null;
    });
    server.refuseStreams = false;
    const stamps = urls.map((u) => Number(u.slice('/stream?'.length)));
    for (let i = 1; i < stamps.length; i += 1) {
      assert.ok(stamps[i] - stamps[i - 1] >= 1000, 'retries wait a second: ' + urls.join(' '));
    }
    await until('the picture streams again', async () => server.streams.length > 0);
  });

  await context.close();
  await server.goAway();
}

// ---------------------------------------------------------- real program ---

async function pictureShown(page) {
  return page.evaluate(() => {
    const img = document.querySelector('#pic img');
    return img.complete && img.naturalWidth > 0 ? img.naturalWidth + 'x' + img.naturalHeight : null;
  });
}

// A token sent as the page sends it, with its key if it has one.
function sendFromPage(page, token) {
  return page.evaluate((t) => {
    const key = new URLSearchParams(location.search).get('k');
    return fetch((key ? '/cmd?k=' + key + '&c=' : '/cmd?c=') + t);
  }, token);
}

// The saved clips' times from the request, newest clip first; waits for a
// save started from the page to end with one more clip.
async function saveFromPage(page, port) {
  const before = JSON.parse((await get(port, '/clips')).body).length;
  await page.locator('#save').click();
  const clips = await until('the clip saved', async () => {
    const list = JSON.parse((await get(port, '/clips')).body);
    const s = await getState(port);
    return list.length > before && s.save === -1 ? list : null;
  }, 300000);
  const name = clips[0].name.replace(/\.avi$/, '');
  const times = JSON.parse((await get(port, '/clips/' + name + '/times')).body);
  return { name, times };
}

// Paused at ms on the clip: the tablet shows its time from the request, the
// same as the frame's time in the saved clip.
// A seek, seen by the pause it brings (playing first): the shown frame is the
// one at ms or, when a busy machine lost that frame, the nearest.
async function pausedBySeek(page, port, ms) {
  if (!(await getState(port)).playing) {
    await sendFromPage(page, 'toggle');
    await untilState(port, (s) => s.playing, 'playing');
  }
  await sendFromPage(page, 'seek' + ms);
  return untilState(port, (s) => !s.playing, 'paused by the seek to ' + ms);
}

async function checkSameTimeAsSaved(page, port, ms) {
  const s = await pausedBySeek(page, port, ms);
  const shown = await until('the tablet at ' + s.t, async () => {
    const t = await texts(page);
    return t.time === fromRequest(s.t - s.trigger) ? t : null;
  });
  assert.strictEqual(shown.frame, s.k + ' / ' + s.n + ' コマ');
  const saved = await saveFromPage(page, port);
  // The page says so and links the clip's player page and the gallery.
  const said = await until('保存しました', async () => {
    const t = await texts(page);
    return t.outcomeShown && t.links[0] === '/clips/' + saved.name ? t : null;
  });
  assert.strictEqual(said.outcome, '保存しました再生ページ一覧');
  for (const link of said.links) assert.strictEqual((await get(port, link)).status, 200, link);
  assert.strictEqual(saved.times.length, s.n, 'the saved clip has the clip\'s frames');
  assert.strictEqual(fromRequest(saved.times[s.k - 1]), shown.time, 'frame ' + s.k + ' of ' + saved.name);
  // The clip's player page at that frame.
  const player = await page.context().newPage();
  try {
    await player.goto('http://127.0.0.1:' + port + '/clips/' + saved.name);
    await until('the player page\'s frames', async () => Number(await player.locator('#seek').getAttribute('max')) === s.n);
    // Paused first: while playing, the player takes a slider input from where it plays.
    if ((await player.locator('#pp').textContent()) === '一時停止') await player.locator('#pp').click();
    await player.locator('#seek').evaluate((e, k) => {
      e.value = String(k);
      e.dispatchEvent(new Event('input', { bubbles: true }));
    }, s.k);
    await until('the player page at frame ' + s.k, async () => (await player.locator('#time').textContent()) === shown.time);
  } finally {
    await player.close();
  }
}

async function programChecks(browser, program, cameraLib, shots) {
  assert.ok(program && cameraLib, '--program and --camera-lib are both needed');
  const runner = programRunner(program, cameraLib);
  // A port of its own for each run: the run before may still hold its port a moment.
  let port = await freePort();
  let origin = 'http://127.0.0.1:' + port;
  const fresh = async () => {
    port = await freePort();
    origin = 'http://127.0.0.1:' + port;
  };
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.addInitScript(pageProbe);
  const streamRequests = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/stream') streamRequests.push({ url: u.pathname + u.search, at: Date.now() });
  });
  const args = ['--record-seconds', '0.5'];
  try {
    await runner.start(port, args);

    await check('program: page loads, live with camera, picture streams', async () => {
      await page.goto(origin + '/');
      await until('ライブ', async () => (await texts(page)).status === 'ライブ');
      const size = await until('a picture', () => pictureShown(page));
      assert.match(size, /^[0-9]+x[0-9]+$/);
      const t = await texts(page);
      assert.ok(t.liveShown && !t.playShown && !t.recDisabled);
      await page.screenshot({ path: path.join(shots, 'program-live.png') });
    });

    await check('program: record -> recording -> playback panel', async () => {
      await page.evaluate(() => { window.__statuses = []; });
      await page.locator('button.rec').click();
      const recording = await until('録画中...', async () =>
        (await page.evaluate(() => window.__statuses)).find((now) => now.status === '録画中...'));
      assert.ok(recording.recDisabled && recording.liveShown && !recording.playShown);
      await page.screenshot({ path: path.join(shots, 'program-recording.png') });
      const playback = await until('playback', async () => {
        const now = await texts(page);
        return now.playShown ? now : null;
      });
      assert.strictEqual(playback.status, '再生（再生中）');
      assert.ok(!playback.liveShown);
      assert.strictEqual(playback.seekMax, '500', 'slider maximum from len');
      assert.match(playback.frame, /^[0-9]+ \/ [1-9][0-9]* コマ$/);
      assert.ok(playback.on.includes('1/30'), 'speed 2 at start');
    });

    await check('program: speed buttons highlight the chosen speed', async () => {
      for (const [label, index] of [['1/100', 3], ['等速', 0], ['1/30', 2]]) {
        await page.locator('button.sp', { hasText: new RegExp('^' + label.replace('/', '\\/') + '$') }).click();
        await until(label, async () => (await texts(page)).on.includes(label));
        // The page shows a tap at once, before the program has taken it.
        await untilState(port, (s) => s.speed === index, 'the program at speed ' + index);
      }
    });

    await check('program: pause shows "再生" and the paused status; the time and slider follow t', async () => {
      await page.locator('#pp').click();
      const paused = await until('paused', async () => {
        const now = await texts(page);
        return now.status === '再生（一時停止）' ? now : null;
      });
      assert.strictEqual(paused.pause, '再生');
      // The page shows the tap at once; the program's t stands still only
      // once it has taken it.
      const state = await untilState(port, (s) => !s.playing, 'the program paused');
      const t = await until('the paused time', async () => {
        const now = await texts(page);
        return now.time === fromRequest(state.t) ? now : null;
      });
      assert.strictEqual(t.seekValue, String(state.t), 'slider value from t');
      await page.screenshot({ path: path.join(shots, 'program-playback.png') });
    });

    await check('program: dragging seeks at most every 50 ms, the release lands', async () => {
      await page.evaluate(() => { window.__fetches = []; });
      await dragSlider(page, 0.1, 0.6, 40);
      const released = await page.evaluate(() => window.__released);
      checkDragSeeks(seeksOf(await commandsSent(page)), released);
      // Exactly there, unless a busy machine lost frames of the clip (then
      // the frame before the gap, no further back than the frames lost).
      // The page's time read with the state: an earlier seek of the drag may
      // land near it too.
      await untilState(port, async (now) => !now.playing && Math.abs(now.t - Number(released)) <= now.len - now.n &&
        (await texts(page)).time === fromRequest(now.t), 't at the released value, on the page too');
      assert.strictEqual((await texts(page)).status, '再生（一時停止）', 'a seek pauses');
    });

    await check('program: a held step lands where the page counted', async () => {
      const from = await pausedBySeek(page, port, 100);
      await until('the tablet paused', async () => (await texts(page)).time === fromRequest(from.t));
      const since = Date.now();
      const b = await page.locator('button[data-c="right"]').boundingBox();
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await page.mouse.down();
      await until('200 steps on the page', async () => parseInt((await texts(page)).time, 10) >= from.t + 200);
      await releaseHeld(page);
      // Released, the page shows its last step, and sends it last: once the
      // seek before it has been answered, which a busy machine may delay.
      const end = parseInt((await texts(page)).time, 10);
      await until('the last seek out', async () => seeksOf(await commandsSent(page)).pop().token === 'seek' + end);
      assert.strictEqual(await checkHeldSteps(page, since, 'right', from.t, 499), end);
      // Exactly there, unless a busy machine lost frames of the clip (then
      // the frame before the gap, no further back than the frames lost).
      const s = await untilState(port, (now) => Math.abs(now.t - end) <= now.len - now.n,
        'the program at the last step');
      await sleep(300);
      assert.strictEqual((await getState(port)).t, s.t, 'nothing after');
    });

    await check('program: without a pre-trigger, the tablet\'s time is the saved frame\'s time', async () => {
      await checkSameTimeAsSaved(page, port, 123);
    });

    await check('program: back to live, the save still said until the next recording', async () => {
      await page.locator('button.live').click();
      const live = await until('ライブ', async () => {
        const now = await texts(page);
        return now.status === 'ライブ' && now.liveShown && !now.playShown && !now.recDisabled ? now : null;
      });
      assert.ok(live.outcomeShown, 'said in live');
      await page.locator('button.rec').click();
      await until('recording, nothing said', async () => {
        const now = await texts(page);
        return (now.status === '録画中...' || now.playShown) && !now.outcomeShown;
      });
      await until('playback', async () => (await texts(page)).playShown);
      await page.locator('button.live').click();
      await until('ライブ', async () => (await texts(page)).status === 'ライブ');
    });

    await check('program gone -> "PC とつながっていません"; back -> page and picture recover', async () => {
      await runner.stop();
      await until('disconnected', async () => (await texts(page)).status === 'PC とつながっていません');
      await page.screenshot({ path: path.join(shots, 'program-disconnected.png') });
      const before = streamRequests.length;
      const backAt = Date.now();
      await runner.start(port, args);
      await until('ライブ again', async () => (await texts(page)).status === 'ライブ');
      const again = await until('a new stream request', async () =>
        streamRequests.slice(before).find((r) => /^\/stream\?[0-9]+$/.test(r.url)));
      const stamp = Number(again.url.slice('/stream?'.length));
      assert.ok(stamp >= backAt - 5000, 'a fresh stamp: ' + again.url);
      await until('the program counts the viewer', async () => /web: viewer connected/.test(runner.log()));
    });

    await runner.stop();
    await check('program with --control-key and a pre-trigger: visitors watch, the keyed page drives', async () => {
      await fresh();
      await runner.start(port, ['--control-key', '--record-seconds', '0.4', '--pre-seconds', '0.2']);
      const key = await until('the keyed address', () => {
        const m = /address: http:\/\/[0-9.]+:\d+\/\?k=([0-9a-f]{24})/.exec(runner.log());
        return m ? m[1] : null;
      });
      const visitor = await context.newPage();
      try {
        for (const address of ['/', '/?k=' + key.slice(0, 23) + (key[23] === '0' ? '1' : '0')]) {
          await visitor.goto(origin + address);
          await until('the visitors\' page', async () => (await texts(visitor)).status === 'ライブ');
          assert.strictEqual((await texts(visitor)).buttonsShown, 0, 'nothing to press at ' + address);
        }
        await page.goto(origin + '/?k=' + key);
        await until('the keyed page', async () => !(await texts(page)).recDisabled);
        await page.locator('button.rec').click();
        await until('playback', async () => (await texts(page)).playShown);
        const s = await pausedBySeek(page, port, 100);
        const time = fromRequest(s.t - s.trigger);
        assert.strictEqual(s.trigger, 200);
        await until(time + ' on both pages', async () => (await texts(page)).time === time &&
          (await texts(visitor)).time === time);
        assert.strictEqual((await texts(visitor)).buttonsShown, 0);
        await visitor.screenshot({ path: path.join(shots, 'program-visitors.png') });
      } finally {
        await visitor.close();
      }
    });

    await check('program with a pre-trigger: the tablet\'s time is the saved frame\'s time', async () => {
      await checkSameTimeAsSaved(page, port, 130);
    });

    await runner.stop();
    await check('program in hands-free mode: 自動 shows armed, the automatic replay and armed again', async () => {
      // The still scene with an event every 20 s of the camera's clock from
      // 8 s on: where a busy machine drops the frames of one, the next one
      // is caught, and a replay (12 s) leaves the page seconds to see the
      // program armed again before the next.
      await fresh();
      const events = Array.from({ length: 12 }, (_, i) => (8 + 20 * i) + '.0').join(',');
      await runner.start(port, ['--auto', '--record-seconds', '0.5', '--replays', '1', '--replay-speed', '2',
        '--rearm-seconds', '0'], { VXCEMU_SCENE: 'still', VXCEMU_EVENTS: events });
      await page.goto(origin + '/');
      await until('armed', async () => (await page.locator('#auto').textContent()) === '自動 待機中', 60000);
      const replay = await until('the automatic replay', async () => {
        const t = await texts(page);
        return (await page.locator('#auto').textContent()) === '自動 再生中' && t.playShown ? t : null;
      }, 60000);
      // The replay runs from 100 ms before the request to 300 ms after it.
      const ms = parseInt(replay.time, 10);
      assert.ok(ms >= -100 && ms <= 300, 'the replay\'s time from the request: ' + replay.time);
      await until('live and armed again', async () => (await texts(page)).status === 'ライブ' &&
        (await page.locator('#auto').textContent()) === '自動 待機中', 60000);
      await page.locator('#autoSave').click();
      await untilState(port, (s) => s.autosave === 1, 'auto-save on');
      await page.locator('#autoSave').click();
      await untilState(port, (s) => s.autosave === 0, 'auto-save off');
      await page.locator('#auto').click();
      await until('off', async () => (await getState(port)).auto === 0 && (await page.locator('#auto').textContent()) === '自動');
    });

    await runner.stop();
    await check('program without camera: one message, and "rec" changes nothing', async () => {
      await fresh();
      await runner.start(port, [], { VXCEMU_CAMERAS: '0' });
      await page.goto(origin + '/');
      await until('no camera', async () => (await texts(page)).overlay.startsWith('カメラがつながっていません'));
      const t = await texts(page);
      assert.ok(t.recDisabled, 'the record button is disabled without a camera');
      assert.strictEqual(t.status, '');
      await page.screenshot({ path: path.join(shots, 'program-no-camera.png') });
      await page.evaluate(() => fetch('/cmd?c=rec'));
      await sleep(600);
      assert.strictEqual((await getState(port)).mode, 'live');
    });
  } finally {
    await runner.stop();
    await context.close();
    runner.remove();
  }
}

async function main() {
  const pageFile = option('--page');
  const program = option('--program');
  const shots = option('--shots') || path.join(os.tmpdir(), 'tablet-shots');
  fs.mkdirSync(shots, { recursive: true });
  const browser = await chromium.launch({
    executablePath: chromiumOnPath(),
    headless: true,
    args: ['--no-sandbox'],
  });
  try {
    if (pageFile) await scriptedChecks(browser, pageFile, shots);
    if (program) await programChecks(browser, program, option('--camera-lib'), shots);
  } finally {
    await browser.close();
  }
  console.log('screenshots: ' + shots);
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
