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
  // How writes are authorised: the credentials of the page's own login form, kept only in this
  // page; or none, when the browser answered the server's challenge itself and sends its
  // credentials with every request of this page.
  var authorization = null;
  var byHandle = {};    // rt handle -> gid
  var chosen = null;
  var tbody = document.querySelector('#parameters tbody');

  // The station's parameter records name their type ("Analog", "Discrete", "String") and carry in
  // "property" an analog's precision, range ("minViewport", "maxViewport") and borders, and a
  // discrete's states ("states": the text of value 0, 1, ... in "value").
  function typeOf(parameter) { return String(parameter.type).toLowerCase(); }
  function isAnalog(parameter) { return typeOf(parameter) === 'analog'; }
  function isDiscrete(parameter) { return typeOf(parameter) === 'discrete'; }
  function isString(parameter) { return typeOf(parameter) === 'string'; }
  function analogOf(parameter) {
    var property = parameter.property || {};
    return {precision: property.precision, min: property.minViewport, max: property.maxViewport};
  }
  function statesOf(parameter) {
    var states = (parameter.property || {}).states;
    return Array.isArray(states) ? states : [];
  }

  // A discrete value by its state text ("stopped", "open"), as the station's other tools show it;
  // the number when the record has no text for it.
  function stateText(parameter, value) {
    var state = statesOf(parameter)[value];
    return state && state.value ? String(state.value) : String(value);
  }

  function text(value, parameter) {
    if (isString(parameter)) return value === null || value === undefined ? '-' : String(value);
    if (typeof value !== 'number' || !isFinite(value)) return '-';
    if (isDiscrete(parameter)) return stateText(parameter, value);
    var precision = isAnalog(parameter) ? analogOf(parameter).precision : 0;
    return value.toFixed(Math.max(0, Math.min(6, precision | 0)));
  }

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
    // A value without a state is none yet (a string parameter never written holds a placeholder).
    entry.row.querySelector('.value').textContent = event.state === 0 ? '-' : text(event.value, entry.parameter);
    var state = event.state < STATES.length ? event.state : 0;
    var cell = entry.row.querySelector('.state');
    cell.textContent = STATES[state];
    // The colours of the state byte's code, from the table every page shares (none without it).
    cell.className = 'state' + (window.ulvoStates ? ' ' + ulvoStates.className(event.state) : '');
    entry.row.className = STATE_CLASS[state] + (gid === chosen ? ' chosen' : '');
    entry.row.setAttribute('data-time', String(event.time));
    entry.row.querySelector('.time').textContent = isFinite(event.time) && event.time > 0
      ? new Date(event.time).toLocaleTimeString() : '-';
  }

  // A string value does not travel in the channel's records: its text is read over REST whenever
  // the channel says it changed.
  function fetchValue(gid) {
    fetch('/api/event/' + encodeURIComponent(gid))
      .then(function (reply) { return reply.ok ? reply.json() : null; })
      .then(function (event) { if (event) show(gid, event); })
      .catch(function () {});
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
    if (isString(parameter)) fetchValue(parameter.gid);
  }

  // A value field and its button: the value goes to the station (POST /api/event), which writes it
  // to the plant; what the station answered is shown beside it: "written" only for a value the
  // station took, else the reason it gave.
  function addWriteField(cell, parameter) {
    var input = document.createElement('input');
    input.type = 'number';
    input.step = 'any';
    var range = analogOf(parameter);
    if (typeof range.min === 'number' && typeof range.max === 'number' && range.max > range.min) {
      input.min = String(range.min);
      input.max = String(range.max);
    }
    var button = document.createElement('button');
    button.textContent = 'Write';
    var said = document.createElement('span');
    said.className = 'said';
    [input, button].forEach(function (e) { e.addEventListener('click', function (ev) { ev.stopPropagation(); }); });
    button.addEventListener('click', function () {
      if (!document.body.classList.contains('logged-in') || input.value === '') return;
      said.textContent = '...';
      said.className = 'said';
      var headers = authorization ? {Authorization: authorization} : {};
      fetch('/api/event/' + encodeURIComponent(parameter.gid) + '?value=' + encodeURIComponent(input.value),
            {method: 'POST', headers: headers})
        .then(function (reply) {
          return reply.text().then(function (body) {
            if (reply.ok) {
              said.textContent = 'written';
              return;
            }
            said.className = 'said refused';
            said.textContent = 'refused (' + reply.status + ')' + (body ? ': ' + plain(body).slice(0, 200) : '');
          });
        })
        .catch(function () { said.textContent = 'no answer'; });
    });
    cell.appendChild(input);
    cell.appendChild(button);
    cell.appendChild(said);
  }

  // The text of an answer's HTML body.
  function plain(body) {
    var box = document.createElement('div');
    box.innerHTML = body;
    return (box.textContent || '').replace(/\s+/g, ' ').trim();
  }

  function loggedIn(user) {
    var shown = document.getElementById('user');
    shown.textContent = user;
    shown.hidden = false;
    document.body.classList.add('logged-in');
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
          loggedIn(user);
        } else {
          said.textContent = 'wrong account or password';
        }
      })
      .catch(function () { said.textContent = 'no answer'; });
  });

  // A browser that answered the server's challenge (anonymous access off) sends that account with
  // every request of the page: the station names it, and the page is the logged-in one.
  function learnAccount() {
    return fetch('/setting/main')
      .then(function (reply) { return reply.ok ? reply.json() : {}; })
      .then(function (main) { if (main && main.user && !authorization) loggedIn(String(main.user)); })
      .catch(function () {});
  }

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
    var parameter = rows[gid].parameter;
    if (isString(parameter)) {
      // The history keeps numbers only: a text has no trend.
      draw([], from, to, parameter, 'the history keeps no texts: ' + nameOf(parameter) + ' has no trend');
      return;
    }
    fetch('/api/history/' + encodeURIComponent(gid) + '?from=' + from + '&to=' + to)
      .then(function (reply) { return reply.ok ? reply.json() : []; })
      .then(function (points) { if (gid === chosen) draw(points, from, to, parameter); })
      .catch(function () { if (gid === chosen) draw([], from, to, parameter); });
  }

  // The trend's axis: an analog parameter's range, a discrete one's states; else the points' own.
  function axisOf(parameter, values) {
    var range = analogOf(parameter);
    if (isAnalog(parameter) && typeof range.min === 'number' && typeof range.max === 'number' && range.max > range.min)
      return {lo: range.min, hi: range.max};
    if (isDiscrete(parameter))
      return {lo: 0, hi: Math.max(1, statesOf(parameter).length - 1), discrete: true};
    var lo = Math.min.apply(null, values), hi = Math.max.apply(null, values);
    return hi === lo ? {lo: lo - 1, hi: hi + 1} : {lo: lo, hi: hi};
  }

  // points: [time, value, state]...
  function draw(points, from, to, parameter, why) {
    var canvas = document.getElementById('trend');
    var g = canvas.getContext('2d');
    var w = canvas.width, h = canvas.height, pad = 60;
    g.clearRect(0, 0, w, h);
    g.fillStyle = '#fff';
    g.fillRect(0, 0, w, h);
    g.strokeStyle = '#ccc';
    g.strokeRect(pad, 5, w - pad - 5, h - 30);
    g.font = '12px sans-serif';
    var values = points.map(function (p) { return Number(p[1]); }).filter(isFinite);
    canvas.setAttribute('data-points', String(values.length));
    canvas.setAttribute('data-said', why || (values.length ? '' : 'no history yet'));
    if (!values.length) {
      canvas.removeAttribute('data-axis');
      g.fillStyle = '#888';
      var said = why || 'no history yet';
      g.fillText(said, (w - g.measureText(said).width) / 2, h / 2);
      return;
    }
    var axis = axisOf(parameter, values);
    canvas.setAttribute('data-axis', axis.lo + ',' + axis.hi);
    var x = function (t) { return pad + (w - pad - 5) * (t - from) / (to - from); };
    var y = function (v) {
      var clipped = Math.max(axis.lo, Math.min(axis.hi, v));
      return 5 + (h - 30) * (1 - (clipped - axis.lo) / (axis.hi - axis.lo));
    };
    var label = function (v) {
      return axis.discrete ? stateText(parameter, v) : v.toFixed(Math.max(0, Math.min(6, analogOf(parameter).precision | 0)));
    };
    var units = parameter.units ? ' ' + parameter.units : '';
    g.fillStyle = '#555';
    g.fillText(label(axis.hi) + (axis.discrete ? '' : units), 2, 14);
    g.fillText(label(axis.lo) + (axis.discrete ? '' : units), 2, h - 27);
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
      if (!gid || !m.data) return;
      if (isString(rows[gid].parameter)) fetchValue(gid);
      else show(gid, decode(m.data, rows[gid].parameter));
    }
    socket.on('chgValue', onValue);
    socket.on('chgState', onValue);
  }

  learnAccount();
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
