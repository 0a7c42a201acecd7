// The tablet page in Debian's chromium, driven by playwright-core.
//
//   node page_test.js --page web/tablet.html --shots DIR
//       against a small server of this script that serves the page and a
//       scripted /state, so every mode's texts can be set exactly;
//   node page_test.js --program build/slateview --camera-lib build/libVXCLIB.so --shots DIR
//       against the real program with the camera emulator, run from a
//       temporary copy of those two files under Xvfb.
//
// Prints one line per check and "N passed, N failed" at the end; exits 1 on
// any failure.
'use strict';

const { chromium, option, chromiumOnPath, sleep, until, freePort, xvfbRunArgs } = require('./support');
const assert = require('assert');
const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// ---------------------------------------------------------------- checks ---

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

// Records, inside the page, every fetch it makes and every slider input
// event, with the page's own clock.
const pageProbe = () => {
  window.__fetches = [];
  window.__inputs = 0;
  const original = window.fetch.bind(window);
  window.fetch = (url, init) => {
    window.__fetches.push({ url: String(url), at: Date.now() });
    return original(url, init);
  };
  document.addEventListener('input', () => { window.__inputs += 1; }, true);
  document.addEventListener('change', (e) => { window.__released = e.target.value; }, true);
};

async function commandsSent(page) {
  return (await page.evaluate(() => window.__fetches))
    .filter((f) => f.url.startsWith('/cmd?c='))
    .map((f) => ({ token: f.url.slice('/cmd?c='.length), at: f.at }));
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
    on: Array.from(document.querySelectorAll('button.sp.on')).map((b) => b.textContent),
  }));
}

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

// ------------------------------------------------------- scripted server ---

function scriptedServer(pageFile, jpeg) {
  const page = fs.readFileSync(pageFile);
  const server = {
    state: null, // null: "{}" as before the first publication
    refuseStreams: false, // answer /stream with an error
    streams: [],
    streamUrls: [],
    commands: [],
  };
  server.http = http.createServer((request, response) => {
    const url = request.url;
    const p = url.split('?')[0];
    const send = (status, type, body) => {
      response.writeHead(status, {
        'Content-Type': type,
        'Content-Length': Buffer.byteLength(body),
        'Cache-Control': 'no-store',
        Connection: 'close',
      });
      response.end(body);
    };
    if (p === '/') send(200, 'text/html; charset=utf-8', page);
    else if (p === '/state') send(200, 'application/json', server.state ? JSON.stringify(server.state) : '{}');
    else if (p === '/cmd') {
      server.commands.push(url.slice('/cmd?c='.length));
      send(200, 'text/plain', 'ok');
    } else if (p === '/stream') {
      server.streamUrls.push(url);
      if (server.refuseStreams) {
        send(503, 'text/plain', 'busy');
        return;
      }
      response.writeHead(200, {
        'Content-Type': 'multipart/x-mixed-replace; boundary=frame',
        'Cache-Control': 'no-store',
        Connection: 'close',
      });
      const part = () => {
        response.write('--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ' + jpeg.length + '\r\n\r\n');
        response.write(jpeg);
        response.write('\r\n');
      };
      part();
      const timer = setInterval(part, 100);
      server.streams.push(response);
      response.on('close', () => clearInterval(timer));
    } else send(404, 'text/plain', 'not found');
  });
  const sockets = new Set();
  server.http.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.listen = (port) => new Promise((resolve) => server.http.listen(port, '127.0.0.1', resolve));
  // The PC goes away: nothing listens and every open connection ends.
  server.goAway = () => {
    const closed = new Promise((resolve) => server.http.close(resolve));
    for (const socket of sockets) socket.destroy();
    server.streams = [];
    return closed;
  };
  return server;
}

function stateOf(fields) {
  return Object.assign({ mode: 'live', speed: 2, playing: true, t: 0, k: 0, n: 0, len: 1000, camera: true }, fields);
}

async function scriptedChecks(browser, pageFile, shots) {
  const server = scriptedServer(pageFile, await testJpeg(browser));
  const port = await freePort();
  await server.listen(port);
  const origin = 'http://127.0.0.1:' + port;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.addInitScript(pageProbe);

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

  // Status line, panels and record button for each mode, with and without camera.
  const modes = [
    [{ mode: 'live' }, 'ライブ', true, false, false],
    [{ mode: 'live', camera: false }, 'カメラがつながっていません', true, false, true],
    [{ mode: 'recording' }, '録画中...', true, false, true],
    [{ mode: 'recording', camera: false }, '録画中... ／ カメラがつながっていません', true, false, true],
    [{ mode: 'playback', playing: true }, '再生（再生中）', false, true, true],
    [{ mode: 'playback', playing: false }, '再生（一時停止）', false, true, true],
    [{ mode: 'playback', playing: false, camera: false }, '再生（一時停止） ／ カメラがつながっていません', false, true, true],
  ];
  for (const [fields, status, liveShown, playShown, recDisabled] of modes) {
    await check('page: ' + JSON.stringify(fields) + ' -> ' + status, async () => {
      server.state = stateOf(fields);
      const t = await until('status ' + status, async () => {
        const now = await texts(page);
        return now.status === status ? now : null;
      });
      assert.strictEqual(t.liveShown, liveShown, 'live panel');
      assert.strictEqual(t.playShown, playShown, 'playback panel');
      assert.strictEqual(t.recDisabled, recDisabled, 'record button disabled');
      assert.strictEqual(t.pause, fields.playing === false ? '再生' : '一時停止');
    });
  }

  await check('page: playback values, speed highlight, slider from len and t', async () => {
    for (const [speed, label] of [[0, '等速'], [2, '1/30'], [4, '1/1000']]) {
      server.state = stateOf({ mode: 'playback', speed, t: 1234, k: 1235, n: 2100, len: 2000 });
      const t = await until('speed ' + label, async () => {
        const now = await texts(page);
        return now.on.length === 1 && now.on[0] === label ? now : null;
      });
      assert.strictEqual(t.time, '1234 ms');
      assert.strictEqual(t.frame, '1235 / 2100 コマ');
      assert.strictEqual(t.seekMax, '2000');
      assert.strictEqual(t.seekValue, '1234');
    }
    assert.strictEqual(await page.locator('button.rec').textContent(), '● 2 秒録画する');
  });

  await check('page: the request is marked on the slider at trigger / len', async () => {
    const box = await page.locator('#seek').boundingBox();
    for (const [trigger, fraction] of [[0, 0], [500, 0.5], [1000, 1]]) {
      server.state = stateOf({ mode: 'playback', t: 10, k: 11, n: 1000, len: 1000, trigger });
      await until('mark at ' + trigger, async () => {
        const m = await page.locator('#mark').boundingBox();
        const centre = m.x + m.width / 2;
        const wanted = box.x + 8 + (box.width - 16) * fraction;
        return Math.abs(centre - wanted) < 2 ? m : null;
      });
    }
  });

  await check('page: screenshots of each panel', async () => {
    const shotsOf = [
      ['scripted-live', stateOf({ mode: 'live' }), 'ライブ'],
      ['scripted-recording', stateOf({ mode: 'recording' }), '録画中...'],
      ['scripted-playback', stateOf({ mode: 'playback', speed: 2, playing: false, t: 420, k: 421, n: 1101 }), '再生（一時停止）'],
      ['scripted-no-camera', stateOf({ mode: 'live', camera: false }), 'カメラがつながっていません'],
    ];
    for (const [name, state, status] of shotsOf) {
      server.state = state;
      await until(name, async () => (await texts(page)).status === status);
      await page.screenshot({ path: path.join(shots, name + '.png') });
    }
  });

  await check('page: every button sends its command', async () => {
    server.state = stateOf({ mode: 'playback' });
    await until('playback panel', async () => (await texts(page)).playShown);
    const before = (await commandsSent(page)).length;
    const order = ['left', 'toggle', 'right', 's1', 's2', 's3', 's4', 's5', 'live'];
    for (const token of order) await page.locator('button[data-c="' + token + '"]').click();
    server.state = stateOf({ mode: 'live' });
    await until('live panel', async () => (await texts(page)).liveShown);
    await page.locator('button.rec').click();
    const sent = (await commandsSent(page)).slice(before).map((c) => c.token);
    assert.deepStrictEqual(sent, order.concat(['rec']));
    await until('server got them', async () => server.commands.slice(-10).join() === sent.join());
  });

  await check('page: drag seeks at most every 50 ms plus one on release', async () => {
    server.state = stateOf({ mode: 'playback', len: 1000, t: 0 });
    await until('playback panel', async () => (await texts(page)).playShown);
    await page.evaluate(() => { window.__fetches = []; window.__inputs = 0; });
    await dragSlider(page, 0.05, 0.95, 60);
    const seeks = seeksOf(await commandsSent(page));
    const inputs = await page.evaluate(() => window.__inputs);
    checkDragSeeks(seeks, await page.evaluate(() => window.__released));
    assert.ok(seeks.length - 1 <= inputs, 'no more seeks than input events');
  });

  await check('page: a poll while dragging moves the maximum, not the value', async () => {
    server.state = stateOf({ mode: 'playback', len: 1000, t: 100 });
    await until('t 100', async () => (await texts(page)).seekValue === '100');
    const box = await page.locator('#seek').boundingBox();
    const y = box.y + box.height / 2;
    await page.mouse.move(box.x + box.width * 0.1, y);
    await page.mouse.down();
    await page.mouse.move(box.x + box.width * 0.7, y, { steps: 5 });
    const dragged = (await texts(page)).seekValue;
    server.state = stateOf({ mode: 'playback', len: 3000, t: 5 });
    await until('max 3000', async () => (await texts(page)).seekMax === '3000');
    await sleep(400); // several polls while the finger is down
    const during = await texts(page);
    await page.mouse.up();
    assert.notStrictEqual(dragged, '100');
    assert.strictEqual(during.seekValue, dragged, 'value kept while dragging');
    await until('value from t after release', async () => (await texts(page)).seekValue === '5');
  });

  await check('page: program gone -> "PC とつながっていません", back -> recovers', async () => {
    server.state = stateOf({ mode: 'playback', playing: false, t: 77 });
    await until('playback', async () => (await texts(page)).status === '再生（一時停止）');
    await server.goAway();
    const gone = await until('disconnected text', async () => {
      const now = await texts(page);
      return now.status === 'PC とつながっていません' ? now : null;
    });
    assert.ok(gone.playShown, 'the rest of the page stays as it was');
    assert.strictEqual(gone.time, '77 ms');
    await page.screenshot({ path: path.join(shots, 'scripted-disconnected.png') });
    server.state = stateOf({ mode: 'live' });
    await server.listen(port);
    await until('recovered', async () => (await texts(page)).status === 'ライブ');
  });

  await check('page: stream reopened with "/stream?" and a time stamp when the PC is back', async () => {
    const before = server.streamUrls.length;
    await server.goAway(); // a stream that just ends raises no error event
    await until('disconnected', async () => (await texts(page)).status === 'PC とつながっていません');
    const backAt = Date.now();
    await server.listen(port);
    const url = await until('a new stream request', async () =>
      server.streamUrls.slice(before).find((u) => /^\/stream\?[0-9]+$/.test(u)));
    const stamp = Number(url.slice('/stream?'.length));
    assert.ok(stamp >= backAt && stamp <= Date.now(), 'a fresh time stamp: ' + url);
  });

  await check('page: a failed stream request is retried 1 s later with a new stamp', async () => {
    const before = server.streamUrls.length;
    server.refuseStreams = true;
    await server.goAway();
    await until('disconnected', async () => (await texts(page)).status === 'PC とつながっていません');
    await server.listen(port);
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

// A small JPEG for the scripted stream, drawn and encoded by the browser.
async function testJpeg(browser) {
  const page = await browser.newPage();
  const url = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 320;
    canvas.height = 240;
    const g = canvas.getContext('2d');
    g.fillStyle = '#666';
    g.fillRect(0, 0, 320, 240);
    g.fillStyle = '#fff';
    g.fillRect(120, 80, 80, 80);
    return canvas.toDataURL('image/jpeg', 0.85);
  });
  await page.close();
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

// ---------------------------------------------------------- real program ---

// Runs the program from a temporary copy of itself and its camera library,
// under Xvfb, on the given port.
function programRunner(program, cameraLib) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'slateview-page-'));
  const copy = path.join(dir, path.basename(program));
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  fs.copyFileSync(cameraLib, path.join(dir, path.basename(cameraLib)));
  let child = null;
  const runner = {
    dir,
    start(port, args, env) {
      child = child_process.spawn('xvfb-run',
        xvfbRunArgs().concat([copy, '--port', String(port)]).concat(args || []),
        { cwd: dir, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
          env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }, env || {}) });
      child.output = '';
      child.stdout.on('data', (d) => { child.output += d; });
      child.stderr.on('data', (d) => { child.output += d; });
      child.exited = new Promise((resolve) => child.on('exit', resolve));
      const started = child;
      return until('the program to answer /state', () => getState(port), 60000).catch((e) => {
        e.message += '\nprogram output:\n' + started.output;
        throw e;
      });
    },
    async stop() {
      if (!child) return;
      const c = child;
      child = null;
      try { process.kill(-c.pid, 'SIGTERM'); } catch (e) { /* gone */ }
      const timer = setTimeout(() => { try { process.kill(-c.pid, 'SIGKILL'); } catch (e) { /* gone */ } }, 5000);
      await c.exited;
      clearTimeout(timer);
      runner.lastOutput = c.output;
    },
    remove() { fs.rmSync(dir, { recursive: true, force: true }); },
  };
  return runner;
}

function getState(port) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: '/state' }, (response) => {
      let body = '';
      response.on('data', (d) => { body += d; });
      response.on('end', () => {
        try {
          const s = JSON.parse(body);
          resolve(s.mode ? s : null);
        } catch (e) {
          resolve(null);
        }
      });
    });
    request.on('error', () => resolve(null));
  });
}

async function pictureShown(page) {
  return page.evaluate(() => {
    const img = document.querySelector('#view img');
    return img.complete && img.naturalWidth > 0 ? img.naturalWidth + 'x' + img.naturalHeight : null;
  });
}

async function programChecks(browser, program, cameraLib, shots) {
  assert.ok(program && cameraLib, '--program and --camera-lib are both needed');
  const runner = programRunner(program, cameraLib);
  const port = await freePort();
  const origin = 'http://127.0.0.1:' + port;
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 } });
  const page = await context.newPage();
  await page.addInitScript(pageProbe);
  const streamRequests = [];
  page.on('request', (r) => {
    const u = new URL(r.url());
    if (u.pathname === '/stream') streamRequests.push({ url: u.pathname + u.search, at: Date.now() });
  });
  try {
    await runner.start(port, ['--record-seconds', '2']);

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
      await page.locator('button.rec').click();
      const recording = await until('録画中...', async () => {
        const now = await texts(page);
        return now.status === '録画中...' ? now : null;
      });
      assert.ok(recording.recDisabled && recording.liveShown && !recording.playShown);
      await page.screenshot({ path: path.join(shots, 'program-recording.png') });
      const playback = await until('playback', async () => {
        const now = await texts(page);
        return now.playShown ? now : null;
      });
      assert.strictEqual(playback.status, '再生（再生中）');
      assert.ok(!playback.liveShown);
      assert.strictEqual(playback.seekMax, '2000', 'slider maximum from len');
      assert.match(playback.frame, /^[0-9]+ \/ [1-9][0-9]* コマ$/);
      assert.deepStrictEqual(playback.on, ['1/30'], 'speed 2 at start');
    });

    await check('program: speed buttons highlight the chosen speed', async () => {
      for (const [label, index] of [['1/100', 3], ['等速', 0], ['1/30', 2]]) {
        await page.locator('button.sp', { hasText: new RegExp('^' + label.replace('/', '\\/') + '$') }).click();
        await until(label, async () => {
          const now = await texts(page);
          return now.on.length === 1 && now.on[0] === label;
        });
        // The page shows a tap at once, before the program has taken it.
        await until('the program at speed ' + index, async () => (await getState(port)).speed === index);
      }
    });

    await check('program: pause shows "再生" and the paused status; slider follows t', async () => {
      await page.locator('#pp').click();
      const paused = await until('paused', async () => {
        const now = await texts(page);
        return now.status === '再生（一時停止）' ? now : null;
      });
      assert.strictEqual(paused.pause, '再生');
      await sleep(400); // a few polls of the paused clock
      const t = await texts(page);
      const state = await getState(port);
      assert.strictEqual(t.time, state.t + ' ms');
      assert.strictEqual(t.seekValue, String(state.t), 'slider value from t');
      await page.screenshot({ path: path.join(shots, 'program-playback.png') });
    });

    await check('program: dragging seeks at most every 50 ms, the release lands', async () => {
      await page.evaluate(() => { window.__fetches = []; });
      await dragSlider(page, 0.1, 0.6, 40);
      const released = await page.evaluate(() => window.__released);
      checkDragSeeks(seeksOf(await commandsSent(page)), released);
      await until('t at the released value', async () => (await getState(port)).t === Number(released));
      await until('time text', async () => (await texts(page)).time === released + ' ms');
      assert.strictEqual((await texts(page)).status, '再生（一時停止）', 'a seek pauses');
    });

    await check('program: back to live', async () => {
      await page.locator('button.live').click();
      await until('ライブ', async () => {
        const now = await texts(page);
        return now.status === 'ライブ' && now.liveShown && !now.playShown && !now.recDisabled;
      });
    });

    await check('program gone -> "PC とつながっていません"; back -> page and picture recover', async () => {
      await runner.stop();
      await until('disconnected', async () => (await texts(page)).status === 'PC とつながっていません');
      await page.screenshot({ path: path.join(shots, 'program-disconnected.png') });
      const before = streamRequests.length;
      const backAt = Date.now();
      await runner.start(port, ['--record-seconds', '2']);
      await until('ライブ again', async () => (await texts(page)).status === 'ライブ');
      const again = await until('a new stream request', async () =>
        streamRequests.slice(before).find((r) => /^\/stream\?[0-9]+$/.test(r.url)));
      const stamp = Number(again.url.slice('/stream?'.length));
      assert.ok(stamp >= backAt - 5000, 'a fresh stamp: ' + again.url);
      await until('the program counts the viewer', async () =>
        /web: viewer connected/.test(await logText(runner)));
    });

    await runner.stop();
    await check('program without camera: texts, and "rec" changes nothing', async () => {
      await runner.start(port, [], { VXCEMU_CAMERAS: '0' });
      const status = 'カメラがつながっていません';
      await until('no camera', async () => (await texts(page)).status === status);
      const t = await texts(page);
      assert.ok(t.recDisabled, 'the record button is disabled without a camera');
      await page.screenshot({ path: path.join(shots, 'program-no-camera.png') });
      await page.evaluate(() => fetch('/cmd?c=rec'));
      await sleep(600);
      assert.strictEqual((await getState(port)).mode, 'live');
      assert.strictEqual((await texts(page)).status, status);
    });
  } finally {
    await runner.stop();
    await context.close();
    runner.remove();
  }
}

// The newest run log of the program's copy.
async function logText(runner) {
  const logs = path.join(runner.dir, 'logs');
  const files = fs.readdirSync(logs).filter((f) => f.endsWith('.log')).sort();
  return files.length ? fs.readFileSync(path.join(logs, files[files.length - 1]), 'utf8') : '';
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
  console.log(passed + ' passed, ' + failed + ' failed');
  process.exit(failed === 0 && passed > 0 ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
