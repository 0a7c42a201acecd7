// The real program for the tablet page's tests and benchmark: run from a
// temporary copy of itself and its camera library under Xvfb, on a port of
// the caller's, with its state, its log and plain requests to it.
'use strict';

const { until, xvfbRunArgs } = require('./support');
const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (response) => {
      const parts = [];
      response.on('data', (d) => parts.push(d));
      response.on('end', () => resolve({ status: response.statusCode, body: Buffer.concat(parts).toString('utf8') }));
    }).on('error', reject);
  });
}

// The state document, or null while the program does not answer one.
async function getState(port) {
  try {
    const s = JSON.parse((await get(port, '/state')).body);
    return s.mode ? s : null;
  } catch (e) {
    return null;
  }
}

// The first state document that wanted() accepts (it may be async, to look
// at a page beside it); a time-out says the last state seen.
async function untilState(port, wanted, what) {
  let seen = null;
  try {
    return await until(what, async () => {
      seen = await getState(port);
      return seen && (await wanted(seen)) ? seen : null;
    });
  } catch (e) {
    throw new Error(e.message + '; the last state: ' + JSON.stringify(seen));
  }
}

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
      // Its own name for the handlers: output may still come after stop().
      const started = child_process.spawn('xvfb-run',
        xvfbRunArgs().concat([copy, '--port', String(port)]).concat(args || []),
        { cwd: dir, detached: true, stdio: ['ignore', 'pipe', 'pipe'],
          // Without a session bus address the toolkit's D-Bus library forks
          // to start one, and in a sanitizer build that child can hang.
          env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0',
            DBUS_SESSION_BUS_ADDRESS: 'unix:path=/nonexistent/slateview-test-bus' }, env || {}) });
      child = started;
      started.output = '';
      started.stdout.on('data', (d) => { started.output += d; });
      started.stderr.on('data', (d) => { started.output += d; });
      started.exited = new Promise((resolve) => started.on('exit', resolve));
      return until('the program to answer /state', () => getState(port), 60000).catch((e) => {
        e.message += '\nprogram output:\n' + started.output;
        throw e;
      });
    },
    // Ends the whole process group (xvfb-run, Xvfb and the program) and waits
    // until none of it is left, so that its port is free again.
    async stop() {
      if (!child) return;
      const c = child;
      child = null;
      const signal = (name) => {
        try {
          process.kill(-c.pid, name);
          return true;
        } catch (e) {
          return false; // the group is gone
        }
      };
      signal('SIGTERM');
      const timer = setTimeout(() => signal('SIGKILL'), 5000);
      await c.exited;
      await until('the program\'s processes to end', () => !signal(0), 60000);
      clearTimeout(timer);
    },
    // The newest run log of the program's copy.
    log() {
      const logs = path.join(dir, 'logs');
      if (!fs.existsSync(logs)) return '';
      const files = fs.readdirSync(logs).filter((f) => f.endsWith('.log')).sort();
      return files.length ? fs.readFileSync(path.join(logs, files[files.length - 1]), 'utf8') : '';
    },
    remove() { fs.rmSync(dir, { recursive: true, force: true }); },
  };
  return runner;
}

module.exports = { get, getState, untilState, programRunner };
