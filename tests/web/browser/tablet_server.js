// What the tablet page's tests share: a small server of their own that
// serves the page and a scripted /state, /cmd, /stream and /clips, and a
// test picture.
'use strict';

const fs = require('fs');
const http = require('http');

function stateOf(fields) {
  return Object.assign({
    mode: 'live', speed: 2, playing: true, t: 0, k: 0, n: 0, len: 1000, camera: true, trigger: 0,
    save: -1, in: 0, out: 999, dir: 1, bounce: 0, zoom: 1, auto: 0, autosave: 0, saved: 0,
  }, fields);
}

// The page as the program serves it to a visitor without the control key.
function viewerPage(page) {
  return Buffer.from(String(page).replace('<body data-page="control">', '<body data-page="view">'));
}

// server.state: the state document (null: "{}" as before the first
// publication); server.key: when set, "/" gives the full page only with
// "?k=KEY", as the program does; server.clips: the /clips list.
// server.commands holds every token with the time it came; server.onCommand,
// when set, sees each token as it comes; server.polls counts the /state
// requests; server.commandDelayMs holds each /cmd answer back (a slow link)
// and server.mostCommandsOpen is the most /cmd requests open at once.
function scriptedServer(pageFile, jpeg) {
  const page = fs.readFileSync(pageFile);
  const server = {
    state: null, key: null, clips: [], commands: [], streams: [], streamUrls: [], polls: 0,
    commandDelayMs: 0, commandsOpen: 0, mostCommandsOpen: 0,
    refuseStreams: false, silentStream: false,
  };
  server.tokens = () => server.commands.map((c) => c.token);
  server.http = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://tablet');
    const send = (status, type, body) => {
      response.writeHead(status, { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body),
        'Cache-Control': 'no-store', Connection: 'close' });
      response.end(body);
    };
    if (url.pathname === '/') {
      const full = server.key === null || url.searchParams.get('k') === server.key;
      send(200, 'text/html; charset=utf-8', full ? page : viewerPage(page));
    } else if (url.pathname === '/state') {
      server.polls += 1;
      send(200, 'application/json', server.state ? JSON.stringify(server.state) : '{}');
    } else if (url.pathname === '/cmd') {
      const token = request.url.slice(request.url.indexOf('c=') + 2);
      server.commands.push({ token, at: Date.now(), key: url.searchParams.get('k') });
      if (server.onCommand) server.onCommand(token);
      server.commandsOpen += 1;
      server.mostCommandsOpen = Math.max(server.mostCommandsOpen, server.commandsOpen);
      setTimeout(() => {
        server.commandsOpen -= 1;
        send(200, 'text/plain', 'ok');
      }, server.commandDelayMs);
    } else if (url.pathname === '/clips') {
      send(200, 'application/json', JSON.stringify(server.clips));
    } else if (url.pathname === '/stream') {
      server.streamUrls.push(request.url);
      if (server.refuseStreams) {
        send(503, 'text/plain', 'busy');
        return;
      }
      response.writeHead(200, { 'Content-Type': 'multipart/x-mixed-replace; boundary=frame',
        'Cache-Control': 'no-store', Connection: 'close' });
      server.streams.push(response);
      response.on('close', () => { server.streams = server.streams.filter((r) => r !== response); });
      if (server.silentStream) return;
      const part = () => {
        response.write('--frame\r\nContent-Type: image/jpeg\r\nContent-Length: ' + jpeg.length + '\r\n\r\n');
        response.write(jpeg);
        response.write('\r\n');
      };
      part();
      const timer = setInterval(part, 100);
      response.on('close', () => clearInterval(timer));
    } else {
      send(404, 'text/plain', 'not found');
    }
  });
  const sockets = new Set();
  server.http.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  server.listen = (port) => new Promise((resolve) => {
    server.port = port;
    server.http.listen(port, '127.0.0.1', resolve);
  });
  // The PC goes away: nothing listens and every open connection ends.
  server.goAway = () => {
    const closed = new Promise((resolve) => server.http.close(resolve));
    for (const socket of sockets) socket.destroy();
    server.streams = [];
    return closed;
  };
  return server;
}

// An 800 x 600 JPEG, the camera's size, drawn and encoded by the browser.
async function testJpeg(browser) {
  const page = await browser.newPage();
  const url = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 800;
    canvas.height = 600;
    const g = canvas.getContext('2d');
    g.fillStyle = '#555';
    g.fillRect(0, 0, 800, 600);
    g.fillStyle = '#fff';
    g.beginPath();
    g.arc(400, 300, 120, 0, 2 * Math.PI);
    g.fill();
    return canvas.toDataURL('image/jpeg', 0.85);
  });
  await page.close();
  return Buffer.from(url.slice(url.indexOf(',') + 1), 'base64');
}

// The page's own schedule of a held step: steps done after elapsed ms.
function heldSteps(elapsed) {
  return 1 + Math.floor(Math.min(elapsed, 1000) / 100) +
    Math.floor(Math.min(Math.max(elapsed - 1000, 0), 1000) / 20) +
    Math.floor(Math.max(elapsed - 2000, 0) / 5);
}

// What the program does with the tokens of the clock and the range, for a
// scripted server that should follow them.
function followClock(server) {
  return (token) => {
    const s = server.state;
    if (!s || s.mode !== 'playback') return;
    const at = (t) => { s.playing = false; s.t = Math.min(s.len - 1, Math.max(0, t)); s.k = s.t + 1; };
    if (token === 'right') at(s.t + 1);
    else if (token === 'left') at(s.t - 1);
    else if (/^seek[0-9]+$/.test(token)) at(Number(token.slice(4)));
    else if (token === 'in') { s.in = s.t; s.out = Math.max(s.out, s.t); }
    else if (token === 'out') { s.out = s.t; s.in = Math.min(s.in, s.t); }
  };
}

module.exports = { followClock, stateOf, viewerPage, scriptedServer, testJpeg, heldSteps };
