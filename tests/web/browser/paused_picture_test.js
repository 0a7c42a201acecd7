// A paused clip in Chromium: the program must stop re-sending the unchanged
// picture 20 times a second (at most about one part a second), and the page
// must still show the paused frame, told by the frame stamp that the camera
// emulator writes into every picture.
//
//   node paused_picture_test.js --program build/slateview --camera-lib build/libVXCLIB.so
//
// The program runs from a temporary copy of both files under Xvfb.
'use strict';

const { chromium, option, sleep, until, freePort, xvfbRunArgs } = require('./support');
const assert = require('assert');
const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

function get(port, target) {
  return new Promise((resolve) => {
    const request = http.get({ host: '127.0.0.1', port, path: target }, (response) => {
      let body = '';
      response.on('data', (d) => { body += d; });
      response.on('end', () => resolve(body));
    });
    request.on('error', () => resolve(null));
  });
}

async function state(port) {
  try {
    return JSON.parse(await get(port, '/state'));
  } catch (e) {
    return null;
  }
}

// The stream's parts (JPEG bytes and arrival times) for ms milliseconds.
function streamParts(port, ms) {
  return new Promise((resolve, reject) => {
    const parts = [];
    let buffer = Buffer.alloc(0);
    let headerDone = false;
    const request = http.get({ host: '127.0.0.1', port, path: '/stream' }, (response) => {
      response.on('data', (d) => {
        buffer = Buffer.concat([buffer, d]);
        for (;;) {
          const end = buffer.indexOf('\r\n\r\n');
          if (end < 0) return;
          const head = buffer.subarray(0, end).toString();
          const length = Number((/Content-Length: (\d+)/.exec(head) || [])[1]);
          if (buffer.length < end + 4 + length + 2) return;
          parts.push({ at: Date.now(), jpeg: buffer.subarray(end + 4, end + 4 + length) });
          buffer = buffer.subarray(end + 4 + length + 2);
        }
      });
      headerDone = true;
    });
    request.on('error', reject);
    setTimeout(() => { request.destroy(); resolve(headerDone ? parts : []); }, ms);
  });
}

// The emulator's frame stamp (7 x 6 cells at the top left: white, 32 bits of
// the frame number and a CRC-8 of them, black), read in the page from an
// image element or a JPEG given as a data URL.
async function stampIn(page, selector, dataUrl) {
  return page.evaluate(async ({ selector, dataUrl }) => {
    let img = selector ? document.querySelector(selector) : new Image();
    if (dataUrl) {
      img.src = dataUrl;
      await img.decode();
    }
    const width = img.naturalWidth;
    const height = img.naturalHeight;
    if (!width || !height) return -1;
    const canvas = document.createElement('canvas');
    canvas.width = width;
    canvas.height = height;
    const context = canvas.getContext('2d');
    context.drawImage(img, 0, 0);
    const pixels = context.getImageData(0, 0, width, height).data;
    const ex = (c) => Math.round((16 + 16 * c) * width / 800);
    const ey = (r) => Math.round((16 + 16 * r) * height / 600);
    const level = [];
    for (let cell = 0; cell < 42; cell += 1) {
      const c = cell % 7;
      const r = Math.floor(cell / 7);
      const x0 = ex(c), x1 = ex(c + 1), y0 = ey(r), y1 = ey(r + 1);
      const mx0 = x0 + Math.floor((x1 - x0) / 4), mx1 = x1 - Math.floor((x1 - x0) / 4);
      const my0 = y0 + Math.floor((y1 - y0) / 4), my1 = y1 - Math.floor((y1 - y0) / 4);
      let sum = 0;
      for (let y = my0; y < my1; y += 1) {
        for (let x = mx0; x < mx1; x += 1) sum += pixels[4 * (y * width + x)];
      }
      level.push(sum / ((mx1 - mx0) * (my1 - my0)));
    }
    const white = level[0];
    const black = level[6];
    if (white - black < 40) return -1;
    const threshold = (white + black) / 2;
    const bits = [];
    for (let cell = 0; cell < 42; cell += 1) {
      if (cell === 0 || cell === 6) continue;
      if (Math.abs(level[cell] - threshold) < (white - black) * 0.25) return -1;
      bits.push(level[cell] > threshold ? 1 : 0);
    }
    let k = 0;
    for (let i = 0; i < 32; i += 1) k = k * 2 + bits[i];
    let crc = 0;
    for (let byte = 3; byte >= 0; byte -= 1) {
      crc ^= Math.floor(k / 2 ** (8 * byte)) & 0xff;
      for (let bit = 0; bit < 8; bit += 1) crc = (crc & 0x80) ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    let got = 0;
    for (let i = 32; i < 40; i += 1) got = got * 2 + bits[i];
    return got === crc ? k : -1;
  }, { selector, dataUrl });
}

async function main() {
  const program = option('--program');
  const cameraLib = option('--camera-lib');
  assert.ok(program && cameraLib, 'usage: --program SLATEVIEW --camera-lib LIBRARY');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'slateview-paused-'));
  const copy = path.join(dir, path.basename(program));
  fs.copyFileSync(program, copy);
  fs.chmodSync(copy, 0o755);
  fs.copyFileSync(cameraLib, path.join(dir, path.basename(cameraLib)));
  const port = await freePort();
  const child = child_process.spawn('xvfb-run',
    xvfbRunArgs().concat([copy, '--port', String(port), '--run-seconds', '240']),
    { cwd: dir, detached: true, stdio: 'ignore',
      env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }) });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                          args: ['--no-sandbox'] });
  let ok = false;
  try {
    await until('the program to answer /state', () => state(port), 60000);
    const page = await browser.newPage();
    await page.goto('http://127.0.0.1:' + port + '/');
    await until('a live picture', async () => (await stampIn(page, '#view img')) >= 0);

    await get(port, '/cmd?c=rec');
    await until('playback', async () => ((await state(port)) || {}).mode === 'playback', 30000);
    await get(port, '/cmd?c=toggle');
    await until('paused', async () => ((await state(port)) || {}).playing === false);
    await sleep(500); // the last moving picture goes out

    const parts = await streamParts(port, 5000);
    assert.ok(parts.length >= 1, 'the paused picture is sent');
    assert.ok(parts.length <= 7, parts.length + ' parts in 5 s of an unchanged picture');
    const paused = await stampIn(page, null,
      'data:image/jpeg;base64,' + parts[parts.length - 1].jpeg.toString('base64'));
    assert.ok(paused >= 0, 'the paused picture carries a stamp');
    for (const part of parts) {
      const k = await stampIn(page, null, 'data:image/jpeg;base64,' + part.jpeg.toString('base64'));
      assert.strictEqual(k, paused, 'every part is the paused frame');
    }
    // The page shows the paused frame, not the one before it.
    await until('the paused frame on the page',
      async () => (await stampIn(page, '#view img')) === paused, 5000);
    console.log('paused picture: ' + parts.length + ' parts in 5 s, frame ' + paused + ' shown');
    ok = true;
  } finally {
    await browser.close();
    try { process.kill(-child.pid, 'SIGTERM'); } catch (e) { /* gone */ }
    const timer = setTimeout(() => { try { process.kill(-child.pid, 'SIGKILL'); } catch (e) { /* gone */ } }, 5000);
    await exited;
    clearTimeout(timer);
    fs.rmSync(dir, { recursive: true, force: true });
  }
  process.exit(ok ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
