// A paused clip in Chromium: the program must stop re-sending the unchanged
// picture 20 times a second (at most about one part a second), the page
// must still show the paused frame, and a step must reach the page's picture
// at once: the stepped picture goes out twice, one slot apart, because
// Chromium shows a part only when the next one begins. Frames are told by
// the stamp that the camera emulator writes into every picture.
//
//   node paused_picture_test.js --program build/slateview --camera-lib build/libVXCLIB.so
//        [--taps N] [--sizes WxH,WxH,...]
//
// --taps measures tap-to-picture N times at each page size (default 3 taps
// at 1280x800) and prints the figures: bench/program/tap_to_picture.sh runs
// it so. The program runs from a temporary copy of both files under Xvfb.
'use strict';

const { chromium, option, sleep, until, freePort } = require('./support');
const { get, getState, untilState, programRunner } = require('./program_runner');
const assert = require('assert');
const http = require('http');

// A viewer of /stream that keeps every part (JPEG bytes and arrival time)
// until stopped.
function watchStream(port) {
  const watch = { parts: [], request: null, stop() { if (this.request) this.request.destroy(); } };
  let buffer = Buffer.alloc(0);
  watch.request = http.get({ host: '127.0.0.1', port, path: '/stream' }, (response) => {
    response.on('data', (d) => {
      buffer = Buffer.concat([buffer, d]);
      for (;;) {
        const end = buffer.indexOf('\r\n\r\n');
        if (end < 0) return;
        const head = buffer.subarray(0, end).toString();
        const length = Number((/Content-Length: (\d+)/.exec(head) || [])[1]);
        if (buffer.length < end + 4 + length + 2) return;
        watch.parts.push({ at: Date.now(), jpeg: buffer.subarray(end + 4, end + 4 + length) });
        buffer = buffer.subarray(end + 4 + length + 2);
      }
    });
  });
  watch.request.on('error', () => {});
  return watch;
}

// The emulator's frame stamp (7 x 6 cells at the top left: white, 32 bits of
// the frame number and a CRC-8 of them, black) of an image element, or -1.
// It runs in the page (installed there as window.readStamp).
function readStamp(img) {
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
}

// The stamp of an image element, or of a JPEG given as a data URL.
async function stampIn(page, selector, dataUrl) {
  return page.evaluate(async ({ selector, dataUrl, reader }) => {
    if (!window.readStamp) window.readStamp = (0, eval)('(' + reader + ')');
    const img = selector ? document.querySelector(selector) : new Image();
    if (dataUrl) {
      img.src = dataUrl;
      await img.decode();
    }
    return window.readStamp(img);
  }, { selector, dataUrl, reader: readStamp.toString() });
}

// Taps "1 ms >" and watches the page's picture, one look per animation
// frame, until its stamp differs from before: { k, ms } on the page's own
// clock from the tap, or null once window.tapCancelled is set.
async function tapAndWatch(page, before) {
  await stampIn(page, null, null).catch(() => {}); // installs the reader
  await page.evaluate((before) => {
    window.tapCancelled = false;
    window.tapResult = new Promise((resolve) => {
      document.querySelector('button[data-c="right"]').addEventListener('pointerdown', () => {
        const tapped = performance.now();
        const look = () => {
          if (window.tapCancelled) return resolve(null);
          const k = window.readStamp(document.querySelector('#view img'));
          if (k >= 0 && k !== before) return resolve({ k, ms: performance.now() - tapped });
          requestAnimationFrame(look);
        };
        look();
      }, { once: true });
    });
  }, before);
  await page.click('button[data-c="right"]');
}

async function main() {
  const program = option('--program');
  const cameraLib = option('--camera-lib');
  assert.ok(program && cameraLib, 'usage: --program SLATEVIEW --camera-lib LIBRARY');
  const runner = programRunner(program, cameraLib);
  const port = await freePort();
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true,
                                          args: ['--no-sandbox'] });
  let ok = false;
  try {
    await runner.start(port, ['--run-seconds', '240']);
    const page = await browser.newPage();
    await page.goto('http://127.0.0.1:' + port + '/');
    await until('a live picture', async () => (await stampIn(page, '#view img')) >= 0);

    await get(port, '/cmd?c=rec');
    await untilState(port, (s) => s.mode === 'playback', 'playback');
    await get(port, '/cmd?c=toggle');
    await untilState(port, (s) => s.playing === false, 'paused');

    // The stamp of a part, read once.
    const stampOf = async (part) => {
      if (part.k === undefined) {
        part.k = await stampIn(page, null, 'data:image/jpeg;base64,' + part.jpeg.toString('base64'));
      }
      return part.k;
    };
    const watch = watchStream(port);
    try {
      // At 1/30 every slot shows a new frame: two parts in a row with one
      // stamp are the paused frame and its repeat (a part in flight at the
      // pause may come first).
      const paused = await until('the paused picture and its repeat', async () => {
        const n = watch.parts.length;
        if (n < 2) return null;
        const k = await stampOf(watch.parts[n - 1]);
        return k >= 0 && k === await stampOf(watch.parts[n - 2]) ? k : null;
      });
      const from = watch.parts.length;
      await sleep(5000); // a rate: what an unchanged picture costs in 5 s
      const parts = watch.parts.slice(from);
      assert.ok(parts.length <= 7, parts.length + ' parts in 5 s of an unchanged picture');
      for (const part of parts) assert.strictEqual(await stampOf(part), paused, 'every part is the paused frame');
      // The page shows the paused frame, not the one before it.
      await until('the paused frame on the page', async () => (await stampIn(page, '#view img')) === paused);
      console.log('paused picture: ' + parts.length + ' parts in 5 s, frame ' + paused + ' shown');

      // A step: the new picture twice on the stream, the repeat well before
      // the once-a-second one (one slot, 0.05 s, on a quiet machine). A
      // frame the camera dropped leaves a millisecond without a frame of
      // its own: steps go on until the shown frame (the state's k) changes.
      const shownK = (await getState(port)).k;
      const before = watch.parts.length;
      for (let i = 0; i < 20; i += 1) {
        const t = (await getState(port)).t;
        await get(port, '/cmd?c=right');
        const now = await until('the step', async () => {
          const s = await getState(port);
          return s && s.t !== t ? s : null;
        });
        if (now.k !== shownK) break;
      }
      const stepped = await until('the stepped picture twice', async () => {
        const found = [];
        for (const part of watch.parts.slice(before)) {
          const k = await stampOf(part);
          if (k !== paused) found.push({ k, at: part.at });
        }
        return found.length >= 2 ? found : null;
      });
      assert.ok(stepped[0].k > paused, 'a step forward shows a later frame');
      assert.strictEqual(stepped[1].k, stepped[0].k, 'the stepped picture is sent again');
      const gap = stepped[1].at - stepped[0].at;
      assert.ok(gap < 900, 'the repeat came ' + gap + ' ms after the first sending');
      console.log('stepped picture: frame ' + stepped[0].k + ' sent again after ' + gap + ' ms');
    } finally {
      watch.stop();
    }

    // Tap to picture in the page: each step's frame on the screen.
    const taps = Number(option('--taps') || 3);
    const sizes = (option('--sizes') || '1280x800').split(',');
    for (const size of sizes) {
      const [width, height] = size.split('x').map(Number);
      await page.setViewportSize({ width, height });
      const delays = [];
      while (delays.length < taps) {
        const before = await getState(port);
        const shownBefore = await stampIn(page, '#view img');
        await tapAndWatch(page, shownBefore);
        const after = await until('the step', async () => {
          const s = await getState(port);
          return s && s.t !== before.t ? s : null;
        });
        if (after.k === before.k) {
          // No frame of its own at this millisecond: the picture stays.
          await page.evaluate(() => { window.tapCancelled = true; });
          continue;
        }
        const shown = await until('the stepped picture on the page',
          () => page.evaluate(() => Promise.race([window.tapResult, null])));
        delays.push(Math.round(shown.ms));
        assert.ok(shown.k > shownBefore, 'a step forward shows a later frame');
        await sleep(300); // apart from the next tap, as a presenter's taps are
      }
      delays.sort((a, b) => a - b);
      console.log('tap to picture at ' + size + ': median ' + delays[Math.floor((delays.length - 1) / 2)] +
                  ' ms, max ' + delays[delays.length - 1] + ' ms over ' + delays.length + ' taps');
    }
    ok = true;
  } finally {
    await browser.close();
    await runner.stop();
    runner.remove();
  }
  process.exit(ok ? 0 : 1);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
