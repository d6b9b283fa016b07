// The demonstration page: every parameter of the station with its live value, state and units
// (socket.io channel, namespace /rt, one subscription a parameter), and the last hour of one chosen
// parameter from the REST API.
(function () {
  'use strict';
  var STATES = ['unknown', 'normal', 'reserve', 'blocked', 'pre-alarm', 'alarm', 'undefined', 'refusal'];
  var STATE_CLASS = ['fault', 'norm', 'norm', 'fault', 'warning', 'alarm', 'fault', 'fault'];
  var POSTS_VALUE_AND_STATE = 0x00080000 | 0x00100000;
  // The plant keeps what is written into its registers 20-29: the set-points are the writable
  // parameters of the demonstration.
  var WRITABLE = /^Set-point /;
  var rows = {};        // gid -> {row, parameter}
  var authorization = null;  // the logged-in account's credentials, kept only in this page
  var byHandle = {};    // rt handle -> gid
  var chosen = null;
  var tbody = document.querySelector('#parameters tbody');

  function text(value, parameter) {
    if (typeof value !== 'number' || !isFinite(value)) return String(value);
    var precision = isAnalog(parameter) ? (parameter.property || {}).precision : 0;
    return value.toFixed(Math.max(0, Math.min(6, precision | 0)));
  }

  // The station's parameter records name their type ("Analog", "Discrete", "String") and carry an
  // analog's precision and borders in "property".
  function isAnalog(parameter) { return String(parameter.type).toLowerCase() === 'analog'; }

  // A value record (13 bytes, little endian): time (float64, ms since the epoch), the value word,
  // the state byte.
  function decode(buffer, parameter) {
    var view = buffer instanceof ArrayBuffer ? new DataView(buffer)
                                             : new DataView(buffer.buffer, buffer.byteOffset, buffer.byteLength);
    if (view.byteLength < 13) return null;
    return {
      time: view.getFloat64(0, true),
      value: isAnalog(parameter) ? view.getFloat32(8, true) : view.getInt32(8, true),
      state: view.getUint8(12) & 0x1F
    };
  }

  function show(gid, event) {
    var entry = rows[gid];
    if (!entry || !event) return;
    entry.row.querySelector('.value').textContent = text(event.value, entry.parameter);
    var state = event.state < STATES.length ? event.state : 0;
    entry.row.querySelector('.state').textContent = STATES[state];
    entry.row.className = STATE_CLASS[state] + (gid === chosen ? ' chosen' : '');
    entry.row.setAttribute('data-time', String(event.time));
    entry.row.querySelector('.time').textContent = isFinite(event.time) && event.time > 0
      ? new Date(event.time).toLocaleTimeString() : '-';
  }

  // A parameter of another station is named there with its kind in front ("...[name]"); its own
  // short name is the one to show.
  function nameOf(parameter) { return parameter.shortName || parameter.name; }

  function addRow(parameter) {
    var row = document.createElement('tr');
    row.setAttribute('data-gid', parameter.gid);
    ['name', 'value', 'units', 'state', 'time'].forEach(function (cell) {
      var td = document.createElement('td');
      td.className = cell;
      td.textContent = cell === 'name' ? nameOf(parameter) : cell === 'units' ? (parameter.units || '') : '-';
      row.appendChild(td);
    });
    var write = document.createElement('td');
    write.className = 'write';
    if (WRITABLE.test(nameOf(parameter))) addWriteField(write, parameter);
    row.appendChild(write);
    row.addEventListener('click', function () { choose(parameter.gid); });
    tbody.appendChild(row);
    rows[parameter.gid] = {row: row, parameter: parameter};
  }

  // A value field and its button: the value goes to the station (POST /api/event), which writes it
  // to the plant; what the station answered is shown beside it.
  function addWriteField(cell, parameter) {
    var input = document.createElement('input');
    input.type = 'number';
    input.step = 'any';
    var button = document.createElement('button');
    button.textContent = 'Write';
    var said = document.createElement('span');
    said.className = 'said';
    [input, button].forEach(function (e) { e.addEventListener('click', function (ev) { ev.stopPropagation(); }); });
    button.addEventListener('click', function () {
      if (!authorization || input.value === '') return;
      said.textContent = '...';
      fetch('/api/event/' + encodeURIComponent(parameter.gid) + '?value=' + encodeURIComponent(input.value),
            {method: 'POST', headers: {Authorization: authorization}})
        .then(function (reply) {
          return reply.text().then(function (body) {
            said.textContent = reply.ok ? 'written' : 'refused (' + reply.status + ')' + (body ? ': ' + body.slice(0, 80) : '');
          });
        })
        .catch(function () { said.textContent = 'no answer'; });
    });
    cell.appendChild(input);
    cell.appendChild(button);
    cell.appendChild(said);
  }

  // The login: the account's credentials are tried on /login, which redirects when they are right.
  document.getElementById('login').addEventListener('submit', function (ev) {
    ev.preventDefault();
    var user = document.getElementById('login-user').value;
    var pass = document.getElementById('login-pass').value;
    var said = document.getElementById('login-said');
    var tried = 'Basic ' + btoa(unescape(encodeURIComponent(user + ':' + pass)));
    fetch('/login', {headers: {Authorization: tried}, redirect: 'manual'})
      .then(function (reply) {
        if (reply.type === 'opaqueredirect' || reply.ok) {
          authorization = tried;
          document.getElementById('login-pass').value = '';
          said.textContent = '';
          var shown = document.getElementById('user');
          shown.textContent = user;
          shown.hidden = false;
          document.body.classList.add('logged-in');
        } else {
          said.textContent = 'wrong account or password';
        }
      })
      .catch(function () { said.textContent = 'no answer'; });
  });

  function choose(gid) {
    if (chosen && rows[chosen]) rows[chosen].row.classList.remove('chosen');
    chosen = gid;
    if (!rows[gid]) return;
    rows[gid].row.classList.add('chosen');
    document.getElementById('trend-name').textContent = nameOf(rows[gid].parameter);
    drawHistory(gid);
  }

  function drawHistory(gid) {
    var to = Date.now();
    var from = to - 3600 * 1000;
    fetch('/api/history/' + encodeURIComponent(gid) + '?from=' + from + '&to=' + to)
      .then(function (reply) { return reply.ok ? reply.json() : []; })
      .then(function (points) { draw(points, from, to); })
      .catch(function () { draw([], from, to); });
  }

  // points: [time, value, state]...
  function draw(points, from, to) {
    var canvas = document.getElementById('trend');
    var g = canvas.getContext('2d');
    var w = canvas.width, h = canvas.height, pad = 30;
    g.clearRect(0, 0, w, h);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    g.strokeStyle = '#ccc';
    g.strokeRect(pad, 5, w - pad - 5, h - pad);
    var values = points.map(function (p) { return Number(p[1]); }).filter(isFinite);
    canvas.setAttribute('data-points', String(values.length));
    if (!values.length) {
      g.fillStyle = '#888';
      g.fillText('no history yet', w / 2 - 30, h / 2);
      return;
    }
    var lo = Math.min.apply(null, values), hi = Math.max.apply(null, values);
    if (hi === lo) { hi += 1; lo -= 1; }
    var x = function (t) { return pad + (w - pad - 5) * (t - from) / (to - from); };
    var y = function (v) { return 5 + (h - pad) * (1 - (v - lo) / (hi - lo)); };
    g.fillStyle = '#555';
    g.fillText(hi.toFixed(1), 2, 12);
    g.fillText(lo.toFixed(1), 2, h - pad);
    g.fillText(new Date(from).toLocaleTimeString(), pad, h - 10);
    g.fillText(new Date(to).toLocaleTimeString(), w - 70, h - 10);
    g.strokeStyle = '#1565c0';
    g.lineWidth = 2;
    g.beginPath();
    points.forEach(function (p, i) {
      var t = typeof p[0] === 'number' ? p[0] : Date.parse(p[0]);
      if (i === 0) g.moveTo(x(t), y(Number(p[1]))); else g.lineTo(x(t), y(Number(p[1])));
    });
    g.stroke();
  }

  function connect() {
    var link = document.getElementById('link');
    if (typeof io !== 'function') {
      // js/socket.io.js is the browser build of socket.io client 2, which the start of the
      // demonstration installs with npm.
      link.textContent = 'no live values: js/socket.io.js is missing (install npm, then run scripts/run-demo again)';
      link.className = 'link off';
      return;
    }
    var port = (Number(location.port) || 80) + 1;
    var socket = io(location.protocol + '//' + location.hostname + ':' + port + '/rt', {transports: ['websocket']});
    socket.on('connect', function () {
      link.textContent = 'live';
      link.className = 'link on';
      byHandle = {};
      Object.keys(rows).forEach(function (gid) { socket.emit('create', {gid: gid, posts: POSTS_VALUE_AND_STATE}); });
    });
    socket.on('disconnect', function () { link.textContent = 'disconnected'; link.className = 'link off'; });
    socket.on('connect_error', function () { link.textContent = 'no channel'; link.className = 'link off'; });
    socket.on('created', function (m) {
      var gid = m && m.data && m.data.gid;
      if (m && m.rt && gid) byHandle[m.rt] = gid;
    });
    function onValue(m) {
      var gid = m && byHandle[m.rt];
      if (gid && m.data) show(gid, decode(m.data, rows[gid].parameter));
    }
    socket.on('chgValue', onValue);
    socket.on('chgState', onValue);
  }

  fetch('/api/parameter?begin=0&len=1000')
    .then(function (reply) { return reply.json(); })
    .then(function (list) {
      (Array.isArray(list) ? list : []).forEach(addRow);
      if (list.length) choose(list[0].gid);
      connect();
      setInterval(function () { if (chosen) drawHistory(chosen); }, 30000);
    })
    .catch(function () { document.getElementById('link').textContent = 'no station'; });
})();
