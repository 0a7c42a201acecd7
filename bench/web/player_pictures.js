// The clip player page's pictures a second in Debian's chromium on a
// throttled link (CDP Network.emulateNetworkConditions), for a 1 s clip of
// 800 x 600 stamped frames made by ffmpeg: once from its MP4 in the video
// element, once from its AVI frames one by one (what the page does for a
// clip without an MP4). Also the time to the first picture and the files'
// sizes.
//
//   node bench/web/player_pictures.js BUILD [MBIT_S [LATENCY_MS [SECONDS]]]
//
// BUILD is a build folder with tests/web/web_serve_probe and
// tests/web/web_stamp_probe (a Release build is best); "npm ci" in
// tests/web/browser first. Defaults: 20 Mbit/s, 30 ms, 10 s.
'use strict';

const path = require('path');
const browserDir = path.join(__dirname, '..', '..', 'tests', 'web', 'browser');
const { chromium, chromiumOnPath, until } = require(path.join(browserDir, 'support'));
const { makeClip, serveClips } = require(path.join(browserDir, 'clip_fixture'));
const fs = require('fs');
const os = require('os');

async function measure(browser, server, target, mbit, latency, seconds) {
  const context = await browser.newContext({ viewport: { width: 390, height: 844 }, isMobile: true, hasTouch: true });
  const page = await context.newPage();
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.enable');
  await cdp.send('Network.emulateNetworkConditions', {
    offline: false, latency, downloadThroughput: mbit * 1e6 / 8, uploadThroughput: mbit * 1e6 / 8,
  });
  // Every change of the frame on screen, with its time.
  await page.addInitScript(() => {
    window.frameChanges = [];
    document.addEventListener('DOMContentLoaded', () => {
      const view = document.getElementById('view');
      new MutationObserver(() => window.frameChanges.push(performance.now()))
        .observe(view, { attributes: true, attributeFilter: ['data-frame'] });
    });
  });
  const opened = Date.now();
  await page.goto(server.url(target));
  await until('a first picture', () => page.evaluate(() => window.frameChanges.length > 0), 120000, 20);
  const first = Date.now() - opened;
  // Past the start, then a steady stretch.
  await page.waitForTimeout(2000);
  const a = await page.evaluate(() => window.frameChanges.length);
  await page.waitForTimeout(seconds * 1000);
  const b = await page.evaluate(() => window.frameChanges.length);
  await context.close();
  return { first, perSecond: (b - a) / seconds };
}

async function main() {
  const build = process.argv[2];
  if (!build) {
    console.error('usage: node bench/web/player_pictures.js BUILD [MBIT_S [LATENCY_MS [SECONDS]]]');
    process.exit(2);
  }
  const mbit = Number(process.argv[3] || 20);
  const latency = Number(process.argv[4] || 30);
  const seconds = Number(process.argv[5] || 10);
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'slateview-player-bench-'));
  const stampProbe = path.join(build, 'tests', 'web', 'web_stamp_probe');
  await makeClip(dir, 'clip_20260102_030405', { stampProbe, frames: 1000, width: 800, height: 600,
                                                firstStamp: 0, firstTime: 0 });
  await makeClip(dir, 'clip_20260102_030406', { stampProbe, frames: 1000, width: 800, height: 600,
                                                firstStamp: 0, firstTime: 0, mp4: false });
  const size = (name) => (fs.statSync(path.join(dir, name)).size / 1048576).toFixed(1) + ' MB';
  console.log('1 s clip, 1000 frames of 800 x 600: MP4 ' + size('clip_20260102_030405.mp4') + ', AVI ' +
              size('clip_20260102_030405.avi'));
  const server = await serveClips(path.join(build, 'tests', 'web', 'web_serve_probe'), dir);
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true,
                                          args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'] });
  try {
    for (const [what, target] of [['MP4 in the video element', '/clips/clip_20260102_030405'],
                                  ['AVI frames one by one', '/clips/clip_20260102_030406']]) {
      const r = await measure(browser, server, target, mbit, latency, seconds);
      console.log(what + ' at ' + mbit + ' Mbit/s, ' + latency + ' ms, 1/30: ' + r.perSecond.toFixed(1) +
                  ' pictures/s, first picture after ' + r.first + ' ms');
    }
  } finally {
    await browser.close();
    await server.stop();
    fs.rmSync(dir, { recursive: true, force: true });
  }
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
