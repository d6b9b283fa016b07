// The scheme viewer: the schemes of /hmi/info, each coloured by its state, and the elements of
// the chosen one with their state and the values of their parameters, kept current over the
// socket.io namespace /hmi (engine.io 3 frames spoken over a plain WebSocket). Texts from the
// server are put into the page as text only.
//
// The elements and their parameters come from the scheme parameter list the publishing writes
// (content/parameters.json, asked for with the scheme's version so that a new publication is not
// taken from the cache). States arrive as "root" (a scheme) and "tree" ({node id: code}) events;
// values as "evt" ({parameter id: [value, code]}, every 250 ms while the element is watched with
// node_on) and descriptions (name, units, precision, captions) as "desc".
(function () {
    var schemes = document.getElementById('schemes');
    var elements = document.getElementById('elements');
    var picture = document.getElementById('picture');
    var schemeBoxes = {}; // scheme id -> its box in the list
    var nodeBoxes = {};   // node id -> its row in the open scheme
    var cells = {};       // parameter id -> the value cells that show it in the open scheme
    var descriptions = {}; // parameter id -> its description
    var lastEvents = {};  // parameter id -> [value, code]
    var current = null;   // the open scheme: {scheme, watched: [node ids]}
    var socket = null;
    var list = [];
    // States are named and coloured by the state table every page shares (/js/states.js); without
    // it the boxes still show their elements and values, uncoloured.
    var stateTable = window.ulvoStates;
    function code(state) { return stateTable ? stateTable.code(state) : (state | 0) & 31; }
    function cls(state) { return stateTable ? stateTable.className(state) : ''; }
    function stateName(state) { return stateTable ? stateTable.of(state).name : String(code(state)); }
    function paintBox(box, state) {
        if (!box) return;
        box.className = box.dataset.base + ' ' + cls(state);
        box.dataset.state = code(state);
        var label = box.querySelector(':scope > .head > .state');
        if (label) label.textContent = stateName(state);
    }
    function emit(event, arg) { if (socket && socket.readyState === 1) socket.send('42/hmi,' + JSON.stringify([event, arg])); }
    function getJson(url, done, failed) {
        var xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.onload = function () {
            var value;
            try { value = xhr.status === 200 ? JSON.parse(xhr.responseText) : undefined; } catch (e) { value = undefined; }
            if (value !== undefined) done(value); else if (failed) failed();
        };
        xhr.onerror = function () { if (failed) failed(); };
        xhr.send();
    }
    function text(value) {
        if (value === null || value === undefined) return '—';
        return String(value);
    }
    // A value as its description says it is read: an analog one with its precision, a discrete one
    // with the caption of its state when it has one.
    function shown(gid, value) {
        var d = descriptions[gid];
        if (typeof value === 'number' && d && d.analog && d.analog.precision >= 0 && d.analog.precision <= 10)
            return value.toFixed(d.analog.precision);
        if (typeof value === 'number' && d && d.logic && d.logic[value] && d.logic[value][0])
            return value + ' (' + d.logic[value][0] + ')';
        return text(value);
    }
    function showValue(gid) {
        var event = lastEvents[gid];
        var d = descriptions[gid];
        (cells[gid] || []).forEach(function (cell) {
            cell.querySelector('.pname').textContent = (d && d.name) || gid;
            cell.querySelector('.units').textContent = (d && d.units) || '';
            if (!event) return;
            cell.querySelector('.value').textContent = shown(gid, event[0]);
            cell.className = 'parameter ' + cls(event[1]);
            cell.dataset.state = code(event[1]);
            cell.dataset.value = text(event[0]);
        });
    }
    function idText(value) { return typeof value === 'string' ? value : ''; }
    // One row per node of the parameter list: its name and state, then one cell per parameter.
    function showNode(parent, node, watched) {
        var id = idText(node.id);
        if (!id || id === '0') return;
        var box = document.createElement('div');
        box.dataset.base = 'element';
        box.className = 'element s0';
        box.id = 'node-' + id;
        var head = document.createElement('div');
        head.className = 'head';
        var name = document.createElement('span');
        name.className = 'name';
        name.textContent = typeof node.name === 'string' ? node.name : '???';
        var state = document.createElement('span');
        state.className = 'state';
        head.appendChild(name);
        head.appendChild(state);
        box.appendChild(head);
        var gids = (typeof node.parameters === 'string' ? node.parameters : '').split(';').filter(Boolean);
        gids.forEach(function (gid) {
            var cell = document.createElement('div');
            cell.className = 'parameter s0';
            cell.dataset.gid = gid;
            ['pname', 'value', 'units'].forEach(function (part) {
                var span = document.createElement('span');
                span.className = part;
                cell.appendChild(span);
            });
            box.appendChild(cell);
            (cells[gid] = cells[gid] || []).push(cell);
            showValue(gid);
        });
        if (gids.length) watched.push(id);
        nodeBoxes[id] = box;
        paintBox(box, 0);
        parent.appendChild(box);
        (Array.isArray(node.children) ? node.children : []).forEach(function (child) {
            if (child && typeof child === 'object') showNode(box, child, watched);
        });
    }
    // Without the parameter list (an older publication): the names and states of /hmi/state.
    function showStateTree(parent, name, node) {
        var box = document.createElement('div');
        box.className = 'element ' + cls(node.state);
        box.textContent = name;
        parent.appendChild(box);
        Object.keys(node.children || {}).forEach(function (child) { showStateTree(box, child, node.children[child]); });
    }
    function subscribe() {
        if (!current) return;
        emit('root_init', current.scheme.id);
        current.watched.forEach(function (id) {
            emit('node_on', { id: id });
            emit('node_init', id);
        });
    }
    function close() {
        if (current) current.watched.forEach(function (id) { emit('node_off', id); });
        current = null;
        nodeBoxes = {};
        cells = {};
        elements.textContent = '';
    }
    function open(scheme) {
        close();
        picture.src = '/hmi/' + encodeURIComponent(scheme.name) + '.png';
        var opened = { scheme: scheme, watched: [] };
        current = opened;
        getJson('/hmi/content/parameters.json?v=' + encodeURIComponent(scheme.ver || ''), function (all) {
            if (current !== opened) return;
            var node = (Array.isArray(all) ? all : []).filter(function (n) { return n && n.id === scheme.id; })[0];
            if (!node) return fallback();
            showNode(elements, node, opened.watched);
            if (schemeBoxes[scheme.id]) paintBox(nodeBoxes[scheme.id], schemeBoxes[scheme.id].dataset.state);
            subscribe();
        }, fallback);
        function fallback() {
            if (current !== opened) return;
            getJson('/hmi/state/' + encodeURIComponent(scheme.name), function (state) {
                if (current === opened && state[scheme.name]) showStateTree(elements, scheme.name, state[scheme.name]);
            });
        }
        if (location.hash !== '#' + encodeURIComponent(scheme.name)) history.replaceState(null, '', '#' + encodeURIComponent(scheme.name));
    }
    function onEvent(name, data) {
        if (name === 'root' && data) {
            paintBox(schemeBoxes[data.id], data.state);
            paintBox(nodeBoxes[data.id], data.state);
        } else if (name === 'tree' && data) {
            Object.keys(data).forEach(function (id) { paintBox(nodeBoxes[id], data[id]); });
        } else if (name === 'evt' && data) {
            Object.keys(data).forEach(function (gid) {
                if (!Array.isArray(data[gid])) return;
                lastEvents[gid] = data[gid];
                showValue(gid);
            });
        } else if (name === 'desc') {
            (Array.isArray(data) ? data : [data]).forEach(function (d) {
                if (!d || typeof d.gid !== 'string') return;
                descriptions[d.gid] = d;
                showValue(d.gid);
            });
        } else if (name === 'command') {
            location.reload();
        }
    }
    function connect() {
        var core = (window.setting && window.setting.core) || {};
        socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.hostname + ':' +
                               (core.socketPort || (Number(location.port || 80) + 1)) + '/socket.io/?EIO=3&transport=websocket');
        var ping = null;
        socket.onmessage = function (message) {
            var frame = String(message.data);
            if (frame.charAt(0) === '0') {
                var hello = JSON.parse(frame.slice(1));
                ping = setInterval(function () { socket.send('2'); }, hello.pingInterval || 25000);
                socket.send('40/hmi,');
            } else if (frame.indexOf('40/hmi') === 0) {
                list.forEach(function (scheme) {
                    emit('root_on', { id: scheme.id });
                    emit('root_add', { id: scheme.id });
                });
                subscribe(); // again after a reconnection
            } else if (frame.indexOf('42/hmi,') === 0) {
                var packet = JSON.parse(frame.slice(7));
                onEvent(packet[0], packet[1]);
            }
        };
        socket.onclose = function () { if (ping) clearInterval(ping); setTimeout(connect, 3000); };
    }
    getJson('/hmi/info', function (schemesList) {
        list = schemesList;
        list.forEach(function (scheme) {
            var box = document.createElement('div');
            box.dataset.base = 'scheme';
            box.className = 'scheme s0';
            box.id = 'scheme-' + scheme.id;
            box.textContent = scheme.name;
            box.onclick = function () { open(scheme); };
            schemeBoxes[scheme.id] = box;
            schemes.appendChild(box);
        });
        getJson('/hmi/state', function (states) {
            list.forEach(function (scheme) { if (scheme.name in states) paintBox(schemeBoxes[scheme.id], states[scheme.name]); });
        });
        connect();
        // An address that names a scheme ("/hmi/#plan") opens it.
        var named = decodeURIComponent(location.hash.slice(1));
        list.forEach(function (scheme) { if (named && scheme.name === named) open(scheme); });
    });
})();
