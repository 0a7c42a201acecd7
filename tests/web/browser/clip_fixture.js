// Saved clips made for the browser tests and benchmarks, and the web server
// alone serving them:
//   makeClip(folder, stem, options): clip_STAMP.avi (Motion-JPEG) with its
//     .times and, unless options.mp4 is false, clip_STAMP.mp4 (H.264,
//     yuv420p, 30 fps, index first), made by ffmpeg from frames that
//     stamp_probe writes with the emulator's frame stamp (frame i carries
//     options.firstStamp + i);
//   serveClips(serveProbe, folder): the server on a free port, answering
//     from that folder; stop() ends it;
//   playerShows(page), playerStamp(page, stampProbe, file): what the player
//     page says it shows, and the stamp of the picture it shows, drawn at
//     its own size from the video (or, for an AVI-only clip, from the
//     picture element) into file.
'use strict';

const child_process = require('child_process');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { freePort, until } = require('./support');

function run(command, args, input) {
  return new Promise((resolve, reject) => {
    const child = child_process.spawn(command, args, { stdio: [input ? 'pipe' : 'ignore', 'pipe', 'pipe'] });
    let errors = '';
    child.stderr.on('data', (d) => { errors += d; });
    child.on('error', reject);
    child.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(command + ' ended with ' + code + ': ' + errors))));
    if (input) input(child.stdin);
  });
}

async function makeClip(folder, stem, options) {
  const o = Object.assign({ frames: 120, width: 640, height: 480, firstStamp: 5000, firstTime: -40,
                            mp4: true, quality: 3 }, options);
  const frames = child_process.spawn(o.stampProbe, ['--frames', String(o.frames), String(o.width),
                                                    String(o.height), String(o.firstStamp)],
                                     { stdio: ['ignore', 'pipe', 'inherit'],
                                       env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }) });
  const outputs = ['-map', '0', '-c:v', 'mjpeg', '-q:v', String(o.quality), '-pix_fmt', 'yuvj420p',
                   path.join(folder, stem + '.avi')];
  if (o.mp4) {
    outputs.push('-map', '0', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-profile:v', 'main', '-g', '30',
                 '-movflags', '+faststart', path.join(folder, stem + '.mp4'));
  }
  await run('ffmpeg', ['-v', 'error', '-y', '-f', 'rawvideo', '-pix_fmt', 'gray',
                       '-s', o.width + 'x' + o.height, '-r', '30', '-i', '-'].concat(outputs),
            (stdin) => frames.stdout.pipe(stdin));
  const times = [];
  for (let i = 0; i < o.frames; ++i) times.push(o.firstTime + i);
  fs.writeFileSync(path.join(folder, stem + '.times'), times.map((t) => t + '\n').join(''));
  return { stem, times, firstStamp: o.firstStamp };
}

function get(port, target) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target }, (response) => {
      const parts = [];
      response.on('data', (d) => parts.push(d));
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                         body: Buffer.concat(parts) }));
    }).on('error', reject);
  });
}

async function serveClips(serveProbe, folder) {
  const port = await freePort();
  const child = child_process.spawn(serveProbe, [String(port), folder],
                                    { stdio: ['pipe', 'ignore', 'inherit'],
                                      env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }) });
  const exited = new Promise((resolve) => child.on('exit', resolve));
  await until('the server to answer', async () => (await get(port, '/clips')).status === 200, 60000, 100);
  return {
    port,
    url: (target) => 'http://127.0.0.1:' + port + target,
    async stop() {
      child.stdin.end();
      const timer = setTimeout(() => child.kill('SIGKILL'), 10000);
      await exited;
      clearTimeout(timer);
    },
  };
}

function playerShows(page) {
  return page.evaluate(() => ({
    frame: parseInt(document.getElementById('view').getAttribute('data-frame'), 10),
    busy: document.getElementById('view').getAttribute('aria-busy') === 'true',
    slider: parseInt(document.getElementById('seek').value, 10),
    time: document.getElementById('time').textContent,
    playing: document.getElementById('pp').textContent === '一時停止',
    videoTime: document.getElementById('video').currentTime,
  }));
}

function stampOf(stampProbe, file) {
  return parseInt(child_process.execFileSync(stampProbe, [file],
    { env: Object.assign({}, process.env, { ASAN_OPTIONS: 'detect_leaks=0' }) }).toString().trim(), 10);
}

async function playerStamp(page, stampProbe, file) {
  const png = await page.evaluate(() => {
    const video = document.getElementById('video');
    const el = video.classList.contains('hide') ? document.getElementById('picture') : video;
    const w = el.videoWidth || el.naturalWidth;
    const h = el.videoHeight || el.naturalHeight;
    const canvas = document.createElement('canvas');
    canvas.width = w;
    canvas.height = h;
    canvas.getContext('2d').drawImage(el, 0, 0, w, h);
    return canvas.toDataURL('image/png');
  });
  fs.writeFileSync(file, Buffer.from(png.split(',')[1], 'base64'));
  return stampOf(stampProbe, file);
}

module.exports = { makeClip, serveClips, get, playerShows, playerStamp, stampOf };
