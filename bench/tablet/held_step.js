// How long a held 1 ms ▶ on the tablet takes to reach its 200th step:
// Chromium drives the tablet page of the real program (the camera emulator,
// a temporary copy under Xvfb); from the press, the time until the page shows
// the 200th step and until the program's state reaches it, over several
// holds. Needs "npm ci" in tests/web/browser.
//
//   node bench/tablet/held_step.js BUILD_DIR [HOLDS]
'use strict';

const path = require('path');
const browserTests = path.join(__dirname, '..', '..', 'tests', 'web', 'browser');
const { chromium, chromiumOnPath, until, freePort } = require(path.join(browserTests, 'support'));
const { getState, programRunner } = require(path.join(browserTests, 'program_runner'));

function summary(name, values) {
  const sorted = values.slice().sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(name + ': median ' + median + ' ms, min ' + sorted[0] + ' ms, max ' + sorted[sorted.length - 1] +
    ' ms (' + values.join(', ') + ')');
}

async function main() {
  const build = process.argv[2];
  const holds = Number(process.argv[3] || 5);
  if (!build) {
    console.error('usage: node bench/tablet/held_step.js BUILD_DIR [HOLDS]');
    process.exit(2);
  }
  const runner = programRunner(path.join(build, 'slateview'), path.join(build, 'libVXCLIB.so'));
  const port = await freePort();
  const browser = await chromium.launch({ executablePath: chromiumOnPath(), headless: true, args: ['--no-sandbox'] });
  const page = await browser.newPage({ viewport: { width: 1024, height: 768 } });
  const onPage = [];
  const onProgram = [];
  try {
    await runner.start(port, ['--record-seconds', '1']);
    await page.goto('http://127.0.0.1:' + port + '/');
    await until('live', async () => (await page.locator('#status').textContent()) === 'ライブ', 60000);
    await page.locator('button.rec').click();
    await until('playback', async () => (await getState(port)).mode === 'playback', 60000);
    for (let i = 0; i < holds; i += 1) {
      await page.evaluate(() => fetch('/cmd?c=seek100'));
      await until('at 100', async () => {
        const s = await getState(port);
        return s.t === 100 && !s.playing && (await page.locator('#time').textContent()) === '+100 ms';
      });
      // The page's clock at the press and at the text of the 200th step.
      await page.evaluate(() => {
        window.__bench = {};
        const time = document.getElementById('time');
        new MutationObserver(() => {
          if (parseInt(time.textContent, 10) >= 300 && !window.__bench.shown) window.__bench.shown = Date.now();
        }).observe(time, { childList: true, characterData: true, subtree: true });
        const button = document.querySelector('button[data-c="right"]');
        button.addEventListener('pointerdown', () => { window.__bench.down = Date.now(); }, { once: true });
        button.addEventListener('pointerup', () => { window.__bench.up = Date.now(); }, { once: true });
      });
      const b = await page.locator('button[data-c="right"]').boundingBox();
      await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
      await page.mouse.down();
      let reached = null;
      await until('the program at the 200th step', async () => {
        const s = await getState(port);
        if (s.t >= 300) reached = Date.now();
        return reached;
      }, 30000, 2);
      await page.mouse.up();
      // The hold's last step is fixed once the page has taken the release.
      const marks = await until('the release taken', () => page.evaluate(() => window.__bench.up && window.__bench));
      onPage.push(marks.shown - marks.down);
      onProgram.push(reached - marks.down);
      await until('the hold ends', async () => (await page.locator('#time').textContent()) ===
        '+' + (await getState(port)).t + ' ms');
    }
  } finally {
    await runner.stop();
    runner.remove();
    await browser.close();
  }
  console.log('held step, press to the 200th step (the page\'s schedule gives 2695 ms):');
  summary('  shown on the page', onPage);
  summary('  reached by the program (/state)', onProgram);
}

main().catch((e) => {
  console.error(e);
  process.exit(1);
});
