// Keeping and sharing a clip, in Debian's chromium against the real program
// with the camera emulator (a temporary copy of both, under Xvfb):
//   - the program runs with --control-key; the tablet page opened from the
//     keyed address of the log records, plays and saves the clip, while a
//     command without the key is refused;
//   - the saved clip's player page on a 390 x 844 screen plays, steps, and
//     the frame stamp read from the picture it shows matches its slider
//     (the player page's own cases are in clip_pages_test.js).
//
//   node clip_player_test.js --program build/slateview --camera-lib build/libVXCLIB.so
//        --stamp-probe build/tests/web/web_stamp_probe --shots DIR
'use strict';

const { chromium, option, chromiumOnPath, sleep, until: untilWithin, freePort, checker } = require('./support');
const { playerShows, playerStamp, stampOf } = require('./clip_fixture');
const { programRunner } = require('./program_runner');
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

// Saving a clip and starting the program take longer than a page check.
const until = (what, check, timeoutMs = 30000) => untilWithin(what, check, timeoutMs, 50);

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (response) => {
      const parts = [];
      response.on('data', (d) => parts.push(d));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

async function getJson(port, target) {
  const answer = await get(port, target);
  return JSON.parse(answer.body.toString('utf8'));
}

// The run log of the program's copy (its console output is not flushed line
// by line into a pipe).
function logText(dir) {
  const logs = path.join(dir, 'logs');
  return fs.readdirSync(logs).filter((f) => f.endsWith('.log'))
    .map((f) => fs.readFileSync(path.join(logs, f), 'utf8')).join('');
}

async function main() {
  const program = option('--program');
  const cameraLib = option('--camera-lib');
  const probe = option('--stamp-probe');
  const shots = option('--shots') || path.join(os.tmpdir(), 'clip-shots');
  fs.mkdirSync(shots, { recursive: true });
  const { check, finish } = checker();

  const runner = programRunner(program, cameraLib);
  const dir = runner.dir;
  const port = await freePort();
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true,
                                          args: ['--no-sandbox'] });
  let clip = null;
  try {
    await runner.start(port, ['--control-key', '--record-seconds', '0.3']);
    // The keyed address the operator would hand on, from the log line.
    const address = await until('the keyed address line', () => {
      const m = /address: (http:\/\/[0-9.]+:\d+\/\?k=([0-9a-f]{24}))/.exec(logText(dir));
      return m ? { url: m[1].replace(/\/\/[0-9.]+:/, '//127.0.0.1:'), key: m[2] } : null;
    }, 60000);
    await until('the program to answer /state', async () => (await getJson(port, '/state')).mode, 60000);

    await check('/cmd without the key is forbidden, /state stays open', async () => {
      const answer = await get(port, '/cmd?c=rec');
      assert.strictEqual(answer.status, 403);
      assert.strictEqual(answer.body.toString(), 'forbidden');
      await sleep(300);
      assert.strictEqual((await getJson(port, '/state')).mode, 'live');
    });

    const tablet = await browser.newContext({ viewport: { width: 1024, height: 768 } });
    const page = await tablet.newPage();
    await check('the keyed tablet page records, plays and saves', async () => {
      await page.goto(address.url);
      await until('the live page', async () => !(await page.locator('button.rec').isDisabled()));
      await page.locator('button.rec').click();
      await until('playback', async () => (await getJson(port, '/state')).mode === 'playback');
      const { t: t0, n } = await getJson(port, '/state');
      await until('the clock to move', async () => (await getJson(port, '/state')).t !== t0);
      await until('the save button', async () => page.locator('#save').isVisible());
      await page.locator('#save').click();
      await until('saving on the page', async () =>
        (await page.locator('#save').textContent()).startsWith('保存中'), 20000);
      await page.screenshot({ path: path.join(shots, 'clip_tablet_saving.png') });
      await until('the save to end', async () => (await getJson(port, '/state')).save === -1, 400000);
      const clips = await getJson(port, '/clips');
      assert.strictEqual(clips.length, 1);
      clip = clips[0];
      assert.match(clip.name, /^clip_\d{8}_\d{6}\.avi$/);
      // Every frame of the clip (a busy machine may have lost some of the camera's).
      assert.strictEqual(clip.frames, n, 'the saved clip\'s frames');
      assert.match(logText(dir), /clip saved: .*clip_\d{8}_\d{6}\.avi/);
    });
    await tablet.close();
    if (!clip) throw new Error('no clip was saved');

    const stem = clip.name.slice(0, -4);
    const times = await getJson(port, '/clips/' + stem + '/times');
    const first = path.join(dir, 'first.jpg');
    fs.writeFileSync(first, (await get(port, '/clips/' + stem + '/1.jpg')).body);
    const firstStamp = stampOf(probe, first);
    assert.ok(firstStamp >= 0, 'stamp of frame 1');

    const phone = await browser.newContext({ viewport: { width: 390, height: 844 },
                                             deviceScaleFactor: 3, isMobile: true, hasTouch: true });
    const player = await phone.newPage();
    const commands = [];
    player.on('request', (r) => { if (r.url().includes('/cmd')) commands.push(r.url()); });
    const shown = () => playerShows(player);
    // The picture as the phone shows it, its stamp read back.
    let shotCount = 0;
    const shownStamp = () => playerStamp(player, probe, path.join(shots, 'clip_player_' + (shotCount++) + '.png'));
    const matchesSlider = async (what) => {
      const s = await shown();
      assert.strictEqual(s.frame, s.slider, what + ': frame and slider');
      const t = times[s.slider - 1];
      assert.strictEqual(s.time, (t > 0 ? '+' : '') + t + ' ms', what + ': time text');
      assert.strictEqual(await shownStamp() - firstStamp, t - times[0], what + ': stamp');
      return s;
    };

    await check('the player page plays on a 390 x 844 phone', async () => {
      await player.goto('http://127.0.0.1:' + port + '/clips/' + stem);
      await until('a first frame', async () => (await shown()).frame >= 1);
      const a = (await shown()).frame;
      await until('frames to advance', async () => (await shown()).frame > a + 2);
      await player.screenshot({ path: path.join(shots, 'clip_player_phone.png') });
      const box = await player.locator('#wrap').boundingBox();
      assert.strictEqual(await player.locator('#gallery').getAttribute('href'), '/gallery');
      assert.ok(box.width <= 390, 'fits the width');
    });

    await check('pause, steps and slider: the shown stamp matches the slider', async () => {
      await player.locator('#pp').tap();
      await sleep(300);
      const paused = await shown();
      await until('the pause to settle', async () => (await shown()).frame === (await shown()).slider);
      await matchesSlider('paused');
      const before = (await shown()).frame;
      await player.locator('#fwd').tap();
      await until('one step forward', async () => (await shown()).frame === before + 1);
      await matchesSlider('after ▶');
      await player.locator('#back').tap();
      await player.locator('#back').tap();
      await until('two steps back', async () => (await shown()).frame === before - 1);
      await matchesSlider('after ◀ ◀');
      const target = Math.floor(times.length / 2);
      await player.evaluate((v) => {
        const seek = document.getElementById('seek');
        seek.value = String(v);
        seek.dispatchEvent(new Event('input', { bubbles: true }));
      }, target);
      await until('the slider frame', async () => (await shown()).frame === target);
      await matchesSlider('slider');
      assert.ok(paused.frame >= 1);
      await player.locator('.sp[data-f="0.01"]').tap();
      assert.strictEqual(commands.length, 0, 'the player sent commands: ' + commands.join(' '));
    });
    await phone.close();
  } finally {
    await browser.close();
    await runner.stop();
    runner.remove();
  }
  console.log('screenshots: ' + shots);
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
