// The tablet page's loop range, direction and zoom against the real program
// (Chromium with touch emulation, the camera emulator, a temporary copy
// under Xvfb): set a range by dragging the handles, reverse, bounce, pinch
// and double-tap zoom, and the program's state follows each.
//
//   node program_features_test.js --program build/slateview --camera-lib build/libVXCLIB.so
'use strict';

const { chromium, option, chromiumOnPath, until, freePort, checker } = require('./support');
const { getState, untilState, programRunner } = require('./program_runner');
const { touchScreen, doubleTap, screenPoint, trackPoint } = require('./gestures');
const assert = require('assert');

const { check, finish } = checker();

async function main() {
  const program = option('--program');
  const cameraLib = option('--camera-lib');
  assert.ok(program && cameraLib, '--program and --camera-lib are both needed');
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true, args: ['--no-sandbox'] });
  const runner = programRunner(program, cameraLib);
  const port = await freePort();
  const context = await browser.newContext({ viewport: { width: 1024, height: 768 }, hasTouch: true });
  const page = await context.newPage();
  const touch = touchScreen(await context.newCDPSession(page));
  const state = (wanted, what) => untilState(port, wanted, what);
  try {
    await runner.start(port, ['--record-seconds', '1']);
    await page.goto('http://127.0.0.1:' + port + '/');
    await until('live', async () => (await page.locator('#status').textContent()) === 'ライブ');
    await page.locator('button.rec').tap();
    await state((s) => s.mode === 'playback', 'playback');
    await page.locator('#pp').tap();
    await state((s) => !s.playing, 'paused');

    await check('dragging the handles sets the range', async () => {
      for (const [handle, to, key] of [['#inMark', 200, 'in'], ['#outMark', 600, 'out']]) {
        const b = await page.locator(handle).boundingBox();
        const y = b.y + b.height / 2;
        const max = Number(await page.locator('#seek').getAttribute('max'));
        await touch.drag([b.x + b.width / 2, y], [(await trackPoint(page, to, max))[0], y]);
        // The end is the frame shown there: the ms itself (give or take the
        // finger's pixel), or on a busy machine that lost frames of the clip
        // the one before the gap, which lies no further back than the frames
        // lost. So many may be lost that the whole clip's own in (0) lies
        // as near: the drag shows by its seek to the end it sets.
        const near = (now) => Math.abs(now[key] - to) <= 2 + now.len - now.n;
        await state((now) => near(now) && now.t === now[key], key + ' near ' + to + ', shown there');
      }
      const s = await getState(port);
      assert.ok(s.in < s.out, JSON.stringify(s));
      await until('the band', () => page.locator('#band').isVisible());
    });

    await check('reverse and bounce', async () => {
      await page.locator('#reverse').tap();
      await state((s) => s.dir === -1, 'backward');
      await until('lit', () => page.locator('#reverse').evaluate((b) => b.classList.contains('on')));
      await page.locator('#bounce').tap();
      await state((s) => s.bounce === 1, 'back and forth');
      await page.locator('#bounce').tap();
      await page.locator('#reverse').tap();
      await state((s) => s.dir === 1 && s.bounce === 0, 'forward again');
    });

    await check('a pinch and double taps zoom the picture; the level is shown', async () => {
      await until('the picture', () => page.evaluate(() => document.querySelector('#pic img').naturalWidth > 0));
      await touch.pinch(await screenPoint(page, 400, 300), 80, 200);
      await state((s) => s.zoom === 2, 'zoom 2');
      await until('×2', async () => (await page.locator('#zoom').textContent()) === '×2');
      await doubleTap(page, ...(await screenPoint(page, 400, 300)));
      await state((s) => s.zoom === 4, 'zoom 4');
      await doubleTap(page, ...(await screenPoint(page, 400, 300)));
      await state((s) => s.zoom === 1, 'zoom 1');
      await until('no badge', async () => !(await page.locator('#zoom').isVisible()));
    });

    await check('全体 clears the range', async () => {
      await page.locator('button[data-c="whole"]').tap();
      await state((s) => s.in === 0 && s.out === s.len - 1, 'the whole clip');
    });
  } finally {
    await runner.stop();
    await context.close();
    runner.remove();
    await browser.close();
  }
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
