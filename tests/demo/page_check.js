// Opens the demonstration page in headless Chromium, waits until the table is filled, a value
// changed after the page loaded and the trend is drawn, then writes a screenshot and prints the
// page's state as JSON.
//
// Without STATION_PORT the page is served by a stand-in of the station's web server that speaks the
// same forms: the parameter list and history of the REST API, and the socket.io 2 channel
// (namespace /rt, one port above the HTTP port, as the page expects) with 13-byte value records.
// With STATION_PORT the page is the one a running station serves on that loopback port (its channel
// one port above); NEEDS_TREND_POINTS 0 accepts a trend drawn without points (no history yet).
//
// The browser runs in a network namespace of its own (ISOLATED_CHROMIUM, tests/support/isolated-
// chromium): it reaches the two ports of the page and nothing else, and its debugging port is
// carried out to this machine's loopback.
//
// OPTIONS (JSON, with a station) tries the page as a user does, before the state is read:
//   "login": {"how": "form" | "basic", "user", "pass"}: through the page's own form, or by
//            answering the server's Basic challenge as the browser's own box does;
//   "writes": [[parameter name, value text], ...]: typed into the row's write field and sent with
//            its button, each answer ("written" or the refusal) waited for;
//   "choose": a parameter name whose row is clicked last (its trend drawn).
// With "open": {"path", "until"} another page of the station is opened instead: the state is the
// value of the expression "until" evaluated in the page (as JSON) whose member "ready" is true.
// The state then holds, per row, whether its write field shows and what the field last said, the
// account shown, and the trend's axis and message.
//
// usage: node page_check.js WWW_FOLDER NODE_MODULES SCREENSHOT ISOLATED_CHROMIUM PROFILE_FOLDER
//                           [STATION_PORT [NEEDS_TREND_POINTS [OPTIONS]]]
// (the caller removes the profile folder: the browser's helpers may still write into it)
'use strict';
const [www, modules, screenshot, isolatedChromium, profile, stationPort, needsPoints, optionsText] = process.argv.slice(2);
const options = optionsText ? JSON.parse(optionsText) : {};
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const {spawn} = require('child_process');
const io = require(path.join(modules, 'socket.io'));
const WebSocket = require(path.join(modules, 'ws'));

const parameters = [
  {gid: '1.1', name: 'Reactor temperature', units: 'degC', type: 'Analog', property: {precision: 1}},
  {gid: '1.2', name: 'Feed pressure', units: 'kPa', type: 'Analog', property: {precision: 0}},
  {gid: '1.3', name: 'Pump 1 running', units: '', type: 'Discrete'},
];
const types = {'.html': 'text/html', '.js': 'application/javascript', '.css': 'text/css'};

function record(time, value, state, analog) {
  const bytes = Buffer.alloc(13);
  bytes.writeDoubleLE(time, 0);
  if (analog) bytes.writeFloatLE(value, 8); else bytes.writeInt32LE(value, 8);
  bytes.writeUInt8(state, 12);
  return bytes;
}

const shipped = path.join(__dirname, '..', '..', 'web', 'app', 'www');
const server = http.createServer((req, res) => {
  const url = new URL(req.url, 'http://x');
  if (url.pathname === '/api/parameter') {
    res.writeHead(200, {'Content-Type': 'application/json'});
    return res.end(JSON.stringify(parameters));
  }
  if (url.pathname.startsWith('/api/history/')) {
    const from = Number(url.searchParams.get('from')), to = Number(url.searchParams.get('to'));
    const points = [];
    for (let t = from; t <= to; t += 60000) points.push([t, 500 + 400 * Math.sin(t / 600000), 1]);
    res.writeHead(200, {'Content-Type': 'application/json'});
    return res.end(JSON.stringify(points));
  }
  // The project's web folder first, then the one the web server ships (as the station looks up).
  const wanted = path.normalize(url.pathname === '/' ? '/index.html' : url.pathname);
  const file = [www, shipped].map(base => [base, path.join(base, wanted)])
    .filter(([base, f]) => f.startsWith(base) && fs.existsSync(f)).map(([, f]) => f)[0];
  if (!file) { res.writeHead(404); return res.end(); }
  res.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
  fs.createReadStream(file).pipe(res);
});

// The page's last state seen, said with a failure: where the page got stuck.
let lastState = null;
function fail(text) {
  console.error('page_check: ' + text + (lastState ? '\nthe page last showed: ' + JSON.stringify(lastState) : ''));
  finish(1);
}
let browser = null;
let finishing = false;
// Stops the browser (by its process id) and exits once it has ended.
function finish(code) {
  finishing = true;
  const done = () => process.exit(code);
  if (browser && browser.exitCode === null && browser.signalCode === null) {
    browser.on('exit', done);
    browser.kill('SIGTERM');
  } else {
    done();
  }
}
// Generous: a loaded machine starts Chromium slowly. The caller waits longer still.
setTimeout(() => fail('no result within 240 s'), 240000).unref();

// The HTTP port is one the system picks; the channel needs the port above it, which another
// program may hold: then both are given up and another pair is tried.
function listenPair(attempt) {
  const retry = why => {
    if (attempt >= 50) return fail('no free pair of ports: ' + why);
    server.close(() => listenPair(attempt + 1));
  };
  server.once('error', e => fail('HTTP port: ' + e.message));
  server.listen(0, '127.0.0.1', () => {
    server.removeAllListeners('error');
    const port = server.address().port;
    if (port >= 65535) return retry('port ' + port + ' is the last one');
    const channelServer = http.createServer();
    channelServer.once('error', e =>
      (e.code === 'EADDRINUSE' ? retry(e.message) : fail('channel port: ' + e.message)));
    channelServer.listen(port + 1, '127.0.0.1', () => {
      channelServer.removeAllListeners('error');
      serve(port, channelServer);
    });
  });
}
if (stationPort) openPage(Number(stationPort)).catch(e => fail(e.stack || String(e)));
else listenPair(1);

function serve(port, channelServer) {
  const channel = io(channelServer, {serveClient: false});
  let handle = 0;
  channel.of('/rt').on('connection', socket => {
    const subscribed = [];
    socket.on('create', m => {
      const parameter = parameters.find(p => p.gid === m.gid);
      socket.emit('created', {rt: ++handle, data: parameter});
      subscribed.push({rt: handle, parameter});
    });
    let k = 0;
    const timer = setInterval(() => {
      k += 1;
      for (const {rt, parameter} of subscribed) {
        const analog = parameter.type === 'Analog';
        const value = parameter.gid === '1.1' ? 100 + k : analog ? 900 : k % 2;
        const state = parameter.gid === '1.2' ? 5 : 1;
        socket.emit('chgValue', {rt, data: record(Date.now(), value, state, analog)});
      }
    }, 200);
    socket.on('disconnect', () => clearInterval(timer));
  });
  openPage(port).catch(e => fail(e.stack || String(e)));
}

// A loopback port free at the moment: the browser's debugging port, inside its namespace and out.
function freePort() {
  return new Promise((resolve, reject) => {
    const probe = net.createServer().once('error', reject);
    probe.listen(0, '127.0.0.1', () => {
      const {port} = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

async function openPage(port, attempt = 1) {
  const debugging = await freePort();
  browser = spawn(isolatedChromium, ['--reach', String(port), '--reach', String(port + 1),
    '--expose', String(debugging), '--',
    '--headless', '--no-sandbox', '--disable-gpu', '--no-first-run',
    '--disable-background-networking', '--disable-component-update', '--disable-sync',
    '--window-size=420,900', '--remote-debugging-port=' + debugging, '--user-data-dir=' + profile, 'about:blank'],
    {stdio: ['ignore', 'ignore', 'pipe']});
  // What the wrapper says when it cannot run the browser is the reason of the failure.
  let said = '';
  browser.stderr.on('data', c => (said = (said + c).slice(-4000)));
  const started = browser;
  browser.on('exit', code => {
    if (finishing || started !== browser) return;
    // The debugging port was free when chosen, but the system may have given it to another
    // program's connection before the way out took it: another port, a few times.
    if (code === 4 && attempt < 5) {
      openPage(port, attempt + 1).catch(e => fail(e.stack || String(e)));
      return;
    }
    fail('the browser ended with ' + code + ': ' + said);
  });
  // Until the browser listens, the way out closes each connection at once: no list yet. An attempt
  // given up for another port asks no more (its port may be some other program's by now).
  const list = () => started !== browser ? new Promise(() => {}) : new Promise(resolve => http.get(`http://127.0.0.1:${debugging}/json/list`, res => {
    let text = '';
    res.on('data', c => (text += c)).on('end', () => {
      try { resolve(JSON.parse(text)); } catch (e) { resolve([]); }
    });
  }).on('error', () => resolve([])));
  // The first tab may be listed a moment after the browser answers.
  const page = await until(async () => (await list()).find(t => t.type === 'page'));
  const ws = new WebSocket(page.webSocketDebuggerUrl);
  await new Promise(resolve => ws.on('open', resolve));
  let id = 0;
  const pending = new Map();
  const login = options.login || null;
  ws.on('message', text => {
    const m = JSON.parse(text);
    if (m.id && pending.has(m.id)) { pending.get(m.id)(m); pending.delete(m.id); }
    // The browser's own box: every request goes on, a challenge is answered with the account.
    if (m.method === 'Fetch.requestPaused')
      ws.send(JSON.stringify({id: ++id, method: 'Fetch.continueRequest', params: {requestId: m.params.requestId}}));
    if (m.method === 'Fetch.authRequired')
      ws.send(JSON.stringify({id: ++id, method: 'Fetch.continueWithAuth', params: {requestId: m.params.requestId,
        authChallengeResponse: {response: 'ProvideCredentials', username: login.user, password: login.pass}}}));
  });
  const call = (method, params = {}) => new Promise(resolve => {
    pending.set(++id, resolve);
    ws.send(JSON.stringify({id, method, params}));
  });
  // While the page navigates, an evaluation may find no context: that counts as no answer yet.
  const evaluate = async expression => {
    const m = await call('Runtime.evaluate', {expression, returnByValue: true});
    return m.result && m.result.result && !m.result.exceptionDetails ? m.result.result.value : undefined;
  };

  await call('Page.enable');
  if (login && login.how === 'basic')
    await call('Fetch.enable', {handleAuthRequests: true, patterns: [{urlPattern: '*'}]});
  if (options.open) {
    await call('Page.navigate', {url: `http://127.0.0.1:${port}${options.open.path}`});
    const seen = await until(async () => {
      const s = await evaluate(options.open.until);
      if (s) lastState = s;
      return s && s.ready ? s : null;
    });
    const picture = await call('Page.captureScreenshot', {format: 'png'});
    fs.writeFileSync(screenshot, Buffer.from(picture.result.data, 'base64'));
    console.log(JSON.stringify(seen));
    ws.close();
    return finish(0);
  }
  await call('Page.navigate', {url: `http://127.0.0.1:${port}/index.html`});
  await until(async () => (await evaluate('location.pathname + document.readyState')) === '/index.htmlcomplete');
  // Rows are found by the parameter's name: the station gives its own identifiers.
  const rowOf = name => `[...document.querySelectorAll('#parameters tbody tr')].find(r => ` +
    `(r.querySelector('.name') || {}).textContent === ${JSON.stringify(name)})`;
  const watched = 'Reactor temperature';
  const valueNow = () => evaluate(`((${rowOf(watched)} || {querySelector: () => null}).querySelector('.value') || ` +
    `{}).textContent || '-'`);
  // The first value shown after the page loaded, then one that replaced it.
  const atLoad = await until(async () => { const v = await valueNow(); return v !== '-' && v; });
  const state = await until(async () => {
    const s = await evaluate(`(() => {
      const rows = [...document.querySelectorAll('#parameters tbody tr')].map(r => {
        const cell = c => (r.querySelector('.' + c) || {}).textContent;
        return {name: cell('name'), value: cell('value'), units: cell('units'), state: cell('state'),
                className: r.className,
                stateColour: getComputedStyle(r.querySelector('.state')).backgroundColor};
      });
      const trend = document.getElementById('trend');
      return {rows, link: document.getElementById('link').textContent,
              trendDrawn: trend.hasAttribute('data-points'),
              trendPoints: Number(trend.getAttribute('data-points') || 0),
              trendName: document.getElementById('trend-name').textContent};
    })()`);
    if (!s) return null;
    lastState = s;
    const row = s.rows.find(r => r.name === watched);
    const enoughPoints = needsPoints === '0' ? s.trendDrawn : s.trendPoints > 0;
    // On the real station every parameter the plant feeds shows its first value once the driver's
    // first cycle over all of them is through (a slow machine may change the watched one first);
    // the operator's note has no source.
    const allFed = !stationPort || s.rows.every(r => r.name === 'Operator note' || r.value !== '-');
    return row && row.value !== atLoad && row.value !== '-' && s.rows.length > 0 && enoughPoints && allFed ? s : null;
  });
  if (login && login.how === 'form') {
    await evaluate(`(() => {
      document.getElementById('login-user').value = ${JSON.stringify(login.user)};
      document.getElementById('login-pass').value = ${JSON.stringify(login.pass)};
      document.querySelector('#login button').click();
    })()`);
  }
  if (login) {
    const shown = await until(async () => (await evaluate(
      `document.body.classList.contains('logged-in') && document.getElementById('user').textContent`)));
    if (shown !== login.user) return fail('the page shows the account ' + shown);
  }
  for (const [name, value] of options.writes || []) {
    const cell = `(${rowOf(name)}).querySelector('.write')`;
    await evaluate(`(() => { const c = ${cell}; c.querySelector('.said').textContent = '';
      c.querySelector('input').value = ${JSON.stringify(value)}; c.querySelector('button').click(); })()`);
    await until(async () => {
      const said = await evaluate(`${cell}.querySelector('.said').textContent`);
      return said && said !== '...' && said;
    });
    const said = await evaluate(`${cell}.querySelector('.said').textContent`);
    (state.writes = state.writes || []).push({name, value, said});
  }
  // The picture shows the last row written, with its field and what it said.
  const writes = options.writes || [];
  if (writes.length)
    await evaluate(`(${rowOf(writes[writes.length - 1][0])}).scrollIntoView({block: 'center'})`);
  if (options.choose) {
    await evaluate(`(${rowOf(options.choose)}).click()`);
    await until(async () => (await evaluate(`document.getElementById('trend-name').textContent`)) === options.choose &&
      (await evaluate(`document.getElementById('trend').hasAttribute('data-said')`)));
  }
  Object.assign(state, await evaluate(`(() => {
    const trend = document.getElementById('trend');
    const rows = {};
    for (const r of document.querySelectorAll('#parameters tbody tr')) {
      const write = r.querySelector('.write');
      rows[r.querySelector('.name').textContent] = {
        writeShown: !!write.querySelector('input') && getComputedStyle(write).display !== 'none',
        said: (write.querySelector('.said') || {}).textContent || '', value: r.querySelector('.value').textContent,
        state: r.querySelector('.state').textContent};
    }
    return {shown: rows, user: document.getElementById('user').hidden ? '' : document.getElementById('user').textContent,
            trendName: trend && document.getElementById('trend-name').textContent,
            trendAxis: trend.getAttribute('data-axis') || '', trendSaid: trend.getAttribute('data-said') || '',
            trendPoints: Number(trend.getAttribute('data-points') || 0)};
  })()`));
  const shot = await call('Page.captureScreenshot', {format: 'png'});
  fs.writeFileSync(screenshot, Buffer.from(shot.result.data, 'base64'));
  state.valueAtLoad = atLoad;
  console.log(JSON.stringify(state));
  ws.close();
  finish(0);
}

async function until(check) {
  for (;;) {
    const value = await check();
    if (value) return value;
    await new Promise(r => setTimeout(r, 100));
  }
}
