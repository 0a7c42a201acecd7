// What the browser tests share: the page driver and chromium, options,
// waiting, free ports and the arguments for xvfb-run.
'use strict';

const fs = require('fs');
const net = require('net');
const path = require('path');

let chromium;
try {
  ({ chromium } = require('playwright-core'));
} catch (e) {
  console.error('playwright-core is missing: run "npm ci" in ' + __dirname);
  process.exit(1);
}

function option(name) {
  const at = process.argv.indexOf(name);
  return at > 0 ? process.argv[at + 1] : undefined;
}

function chromiumOnPath() {
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch (e) { /* next */ }
  }
  console.error('chromium is not on PATH: apt-get install chromium');
  process.exit(1);
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Polls check until it gives something true, or throws after timeoutMs with
// the last result (or error) in the message. A limit only ends a wait that
// would never succeed: on a loaded machine anything may take long, so no
// wait gives up in less than two minutes.
async function until(what, check, timeoutMs = 120000, pollMs = 25) {
  const deadline = Date.now() + Math.max(timeoutMs, 120000);
  let last;
  while (Date.now() < deadline) {
    try {
      last = await check();
      if (last) return last;
    } catch (e) {
      last = e;
    }
    await sleep(pollMs);
  }
  const shown = last !== null && typeof last === 'object' && !(last instanceof Error) ? JSON.stringify(last) : last;
  throw new Error('timed out waiting for ' + what + ' (last: ' + shown + ')');
}

function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer();
    probe.once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const port = probe.address().port;
      probe.close(() => resolve(port));
    });
  });
}

// With -a alone, tests that start displays at the same moment pick the same
// free number and one Xvfb fails to start; a random first number to search
// from keeps them apart.
function xvfbRunArgs() {
  return ['-a', '-n', String(100 + Math.floor(Math.random() * 30000)), '-s', '-screen 0 1920x1080x24'];
}

// Named checks that go on after a failure: check(name, body) runs one,
// finish() prints the count and ends the process, 1 on any failure or none run.
function checker() {
  let passed = 0;
  let failed = 0;
  return {
    async check(name, body) {
      try {
        await body();
        passed += 1;
        console.log('ok    ' + name);
      } catch (e) {
        failed += 1;
        console.log('FAIL  ' + name + '\n      ' + String(e.stack || e).split('\n').join('\n      '));
      }
    },
    finish() {
      console.log(passed + ' passed, ' + failed + ' failed');
      process.exit(failed === 0 && passed > 0 ? 0 : 1);
    },
  };
}

module.exports = { chromium, option, chromiumOnPath, sleep, until, freePort, xvfbRunArgs, checker };
