// The player page and the gallery in Debian's chromium, on saved clips made
// for the test (frames with the emulator's stamp, as AVI and MP4) and served
// by the web server alone:
//   - the player plays the MP4 in its video element on a 390 x 844 phone;
//     paused, stepped, held and sought, the frame drawn from the video
//     carries the stamp of the frame the page names, and the time it shows
//     is that frame's time from the request;
//   - its heading, the request's mark, the save button and the share sheet;
//   - every control on screen without scrolling, upright and sideways, on a
//     phone and a tablet;
//   - a clip without an MP4 plays its AVI frames one by one;
//   - the gallery lists both clips newest first with their thumbnails.
//
//   node clip_pages_test.js --serve-probe build/tests/web/web_serve_probe
//        --stamp-probe build/tests/web/web_stamp_probe --shots DIR
'use strict';

const { chromium, option, chromiumOnPath, until, checker } = require('./support');
const { makeClip, serveClips, get, playerShows, playerStamp, stampOf } = require('./clip_fixture');
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const signedMs = (t) => (t > 0 ? '+' : '') + t + ' ms';

async function main() {
  const stampProbe = option('--stamp-probe');
  const shots = option('--shots') || path.join(os.tmpdir(), 'clip-shots');
  fs.mkdirSync(shots, { recursive: true });
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'slateview-clip-pages-'));
  const { check, finish } = checker();

  // The newer clip with its MP4; an older one saved before MP4s were.
  const clip = await makeClip(dir, 'clip_20260102_030405', { stampProbe, frames: 120, firstStamp: 5000, firstTime: -40 });
  const old = await makeClip(dir, 'clip_20260101_235959', { stampProbe, frames: 30, firstStamp: 700, firstTime: 0,
                                                             mp4: false });
  const server = await serveClips(option('--serve-probe'), dir);
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true,
                                          args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
  let shotCount = 0;

  const stampShown = (page) => playerStamp(page, stampProbe, path.join(shots, 'clip_pages_frame_' + (shotCount++) + '.png'));
  const shown = playerShows;
  // The frame the page names is the frame on screen, with its time, once no
  // other frame is on its way (one asked for before may still arrive first).
  const matches = async (page, c, k, what) => {
    await until(what + ': frame ' + k, async () => (s => s.frame === k && !s.busy)(await shown(page)));
    const s = await shown(page);
    assert.strictEqual(s.slider, k, what + ': slider');
    assert.strictEqual(s.time, signedMs(c.times[k - 1]), what + ': time text');
    assert.strictEqual(await stampShown(page), c.firstStamp + k - 1, what + ': stamp');
  };
  const setSlider = (page, k) => page.evaluate((v) => {
    const seek = document.getElementById('seek');
    seek.value = String(v);
    seek.dispatchEvent(new Event('input', { bubbles: true }));
    seek.dispatchEvent(new Event('change', { bubbles: true }));
  }, k);

  try {
    const phone = await browser.newContext({ viewport: { width: 390, height: 844 }, deviceScaleFactor: 3,
                                             isMobile: true, hasTouch: true, acceptDownloads: true });
    // A share sheet that keeps what it was handed.
    await phone.addInitScript(() => {
      window.sharedFiles = [];
      navigator.canShare = (data) => !!(data && data.files && data.files.length);
      navigator.share = (data) => {
        window.sharedFiles.push(...data.files.map((f) => ({ name: f.name, type: f.type, size: f.size })));
        return Promise.resolve();
      };
    });
    const player = await phone.newPage();
    const commands = [];
    player.on('request', (r) => { if (r.url().includes('/cmd')) commands.push(r.url()); });

    await check('the player plays the MP4 in its video element on a 390 x 844 phone', async () => {
      await player.goto(server.url('/clips/' + clip.stem));
      await until('playing', async () => (await shown(player)).playing && (await shown(player)).frame >= 1);
      const a = await shown(player);
      await until('the video time to advance', async () => (await shown(player)).videoTime > a.videoTime + 0.2);
      await until('the frames to advance', async () => (await shown(player)).frame > a.frame + 3);
      assert.ok(await player.evaluate(() => !document.getElementById('video').paused));
      await player.screenshot({ path: path.join(shots, 'clip_player_phone.png') });
    });

    await check('paused, stepped and sought: the frame drawn from the video is the one named', async () => {
      await player.locator('#pp').tap();
      await until('paused', async () => !(await shown(player)).playing);
      const paused = (await shown(player)).frame;
      await matches(player, clip, paused, 'paused');
      const k = 60;
      await setSlider(player, k);
      await matches(player, clip, k, 'slider');
      await player.locator('#fwd').tap();
      await matches(player, clip, k + 1, 'after ▶');
      await player.locator('#back').tap();
      await player.locator('#back').tap();
      await matches(player, clip, k - 1, 'after ◀ ◀');
      await setSlider(player, 41);
      await matches(player, clip, 41, 'at the request');
      assert.strictEqual((await shown(player)).time, '0 ms');
      await setSlider(player, 1);
      await matches(player, clip, 1, 'first');
      assert.strictEqual((await shown(player)).time, '-40 ms');
    });

    await check('◀ ▶ repeat while held and stop when let go', async () => {
      await setSlider(player, 50);
      await matches(player, clip, 50, 'start');
      await player.locator('#fwd').dispatchEvent('pointerdown');
      await until('several steps while held', async () => (await shown(player)).frame >= 55, 30000);
      await player.locator('#fwd').dispatchEvent('pointerup');
      // Let go: it settles on one frame and stays there.
      let last = -1;
      const settled = await until('the steps to stop', async () => {
        const s = await shown(player);
        const same = s.frame === last && s.frame === s.slider;
        last = s.frame;
        return same ? s.frame : 0;
      }, 30000, 500);
      await player.waitForTimeout(600);
      assert.strictEqual((await shown(player)).frame, settled);
      await matches(player, clip, settled, 'after holding ▶');
      await player.locator('#back').dispatchEvent('pointerdown');
      await until('steps back while held', async () => (await shown(player)).frame <= settled - 3, 30000);
      await player.locator('#back').dispatchEvent('pointerup');
    });

    await check('a slider tap while playing pauses on the tapped frame', async () => {
      await player.locator('#pp').tap();
      await until('playing', async () => (await shown(player)).playing);
      await setSlider(player, 30);
      await until('paused', async () => !(await shown(player)).playing);
      await matches(player, clip, 30, 'tapped while playing');
    });

    await check('speeds: 1/1000 and real time by the page clock, 1/10 by the video', async () => {
      for (const f of ['0.001', '1', '0.1']) {
        await player.locator('.sp[data-f="' + f + '"]').tap();
        if (!(await shown(player)).playing) await player.locator('#pp').tap();
        const a = (await shown(player)).frame;
        await until('frames to move at ' + f, async () => (await shown(player)).frame !== a, 30000);
      }
      await player.locator('#pp').tap();
      await until('paused', async () => !(await shown(player)).playing);
      assert.deepStrictEqual(commands, [], 'the player sent commands');
    });

    await check('heading, the request\'s mark, the save button and the share sheet', async () => {
      assert.strictEqual(await player.locator('#title').textContent(), '2026年1月2日 03:04:05');
      assert.strictEqual(await player.locator('#gallery').getAttribute('href'), '/gallery');
      // Frame 41 of 120 is at the request.
      const at = await player.evaluate(() => {
        const seek = document.getElementById('seek').getBoundingClientRect();
        const mark = document.getElementById('mark').getBoundingClientRect();
        return (mark.left + mark.width / 2 - seek.left - 8) / (seek.width - 16);
      });
      assert.ok(Math.abs(at - 40 / 119) < 0.02, 'mark at ' + at);
      const save = await player.locator('#save').boundingBox();
      assert.ok(save.height >= 44 && save.width >= 44, 'save button ' + JSON.stringify(save));
      assert.strictEqual(await player.locator('#save').textContent(), '動画を保存');
      const [download] = await Promise.all([player.waitForEvent('download'), player.locator('#save').tap()]);
      assert.strictEqual(download.suggestedFilename(), clip.stem + '.mp4');
      const saved = await download.path();
      assert.ok(fs.readFileSync(saved).equals(fs.readFileSync(path.join(dir, clip.stem + '.mp4'))), 'the MP4');
      assert.strictEqual(await player.locator('#avi').getAttribute('href'), '/clips/' + clip.stem + '.avi');
      await player.locator('#share').tap();
      const shared = await until('the share sheet', () => player.evaluate(() => window.sharedFiles[0]));
      assert.deepStrictEqual(shared, { name: clip.stem + '.mp4', type: 'video/mp4',
                                       size: fs.statSync(path.join(dir, clip.stem + '.mp4')).size });
    });

    await check('every control on screen without scrolling, upright and sideways', async () => {
      const sizes = [[390, 844, true], [844, 390, true], [768, 1024, false], [1024, 768, false], [360, 640, true]];
      for (const [width, height, mobile] of sizes) {
        const context = await browser.newContext({ viewport: { width, height }, isMobile: mobile, hasTouch: mobile });
        const page = await context.newPage();
        await page.goto(server.url('/clips/' + clip.stem));
        await until('the clip', async () => (await shown(page)).frame >= 1);
        const outside = await page.evaluate(() => {
          const w = window.innerWidth;
          const h = window.innerHeight;
          const bad = [];
          document.querySelectorAll('#title, #gallery, #view, #time, #frame, #seek, #mark, button:not(.hide), #save, #avi')
            .forEach((el) => {
              const r = el.getBoundingClientRect();
              if (r.width === 0 || r.height === 0 || r.left < 0 || r.top < 0 || r.right > w + 0.5 || r.bottom > h + 0.5) {
                bad.push((el.id || el.textContent) + ' ' + JSON.stringify([r.left, r.top, r.right, r.bottom]));
              }
            });
          const view = document.getElementById('view').getBoundingClientRect();
          if (view.height < h * 0.25) bad.push('a small picture: ' + view.height);
          if (document.documentElement.scrollHeight > h || document.documentElement.scrollWidth > w) bad.push('scrolls');
          return bad;
        });
        await page.screenshot({ path: path.join(shots, 'clip_player_' + width + 'x' + height + '.png') });
        await context.close();
        assert.deepStrictEqual(outside, [], width + 'x' + height);
      }
    });

    await check('a clip without an MP4 plays its AVI frames one by one', async () => {
      await player.goto(server.url('/clips/' + old.stem));
      await until('frames', async () => (await shown(player)).frame >= 2);
      assert.ok(await player.locator('#video').isHidden());
      assert.ok(await player.locator('#save').isHidden());
      assert.match(await player.locator('#status').textContent(), /MP4/);
      await player.locator('#pp').tap();
      await setSlider(player, 20);
      await matches(player, old, 20, 'AVI slider');
      await player.locator('#fwd').tap();
      await matches(player, old, 21, 'AVI ▶');
    });

    await check('the gallery lists the clips newest first with their thumbnails', async () => {
      await player.goto(server.url('/gallery'));
      const entries = await player.evaluate(() => Array.from(document.querySelectorAll('#clips a')).map((a) => ({
        href: a.getAttribute('href'),
        when: a.querySelector('.when').textContent,
        day: a.querySelector('.day').textContent,
        len: a.querySelector('.len').textContent,
        size: a.querySelector('.size').textContent,
      })));
      assert.deepStrictEqual(entries.map((e) => [e.href, e.when, e.day, e.len]), [
        ['/clips/' + clip.stem, '03:04:05', '2026年1月2日', '120 ms'],
        ['/clips/' + old.stem, '23:59:59', '2026年1月1日', '30 ms'],
      ]);
      assert.match(entries[0].size, /^\d+\.\d MB$/);
      await until('the thumbnails', () => player.evaluate(() =>
        Array.from(document.querySelectorAll('#clips img')).every((img) => img.complete && img.naturalWidth > 0)));
      await player.screenshot({ path: path.join(shots, 'clip_gallery_phone.png') });
      // The thumbnail is the frame at the request.
      const thumb = path.join(shots, 'clip_gallery_thumb.jpg');
      fs.writeFileSync(thumb, (await get(server.port, '/clips/' + clip.stem + '/mark.jpg')).body);
      assert.strictEqual(stampOf(stampProbe, thumb), clip.firstStamp + 40);
      await player.locator('#clips a').first().tap();
      await until('the player page', async () => player.url().endsWith('/clips/' + clip.stem));
    });
    await phone.close();
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
  console.log('screenshots: ' + shots);
  finish();
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
