// The scheme viewer: the schemes of /hmi/info, each coloured by its state, and the elements of
// the chosen one, kept current over the socket.io namespace /hmi (engine.io 3 frames spoken over
// a plain WebSocket). Texts from the server are put into the page as text only.
(function () {
    var schemes = document.getElementById('schemes');
    var elements = document.getElementById('elements');
    var picture = document.getElementById('picture');
    var boxes = {};       // id -> element of a scheme or of a node
    var socket = null;
    function cls(code) { return 's' + Math.min(7, code | 0); }
    function paint(id, code) {
        var box = boxes[id];
        if (box) { box.className = box.dataset.base + ' ' + cls(code); box.dataset.state = code; }
    }
    function emit(event, arg) { if (socket && socket.readyState === 1) socket.send('42/hmi,' + JSON.stringify([event, arg])); }
    function getJson(url, done) {
        var xhr = new XMLHttpRequest();
        xhr.open('GET', url);
        xhr.onload = function () { if (xhr.status === 200) done(JSON.parse(xhr.responseText)); };
        xhr.send();
    }
    function showTree(parent, name, node, path) {
        var box = document.createElement('div');
        box.className = 'element ' + cls(node.state);
        box.textContent = name;
        parent.appendChild(box);
        Object.keys(node.children || {}).forEach(function (child) {
            showTree(box, child, node.children[child], path + '/' + child);
        });
    }
    function open(scheme) {
        picture.src = '/hmi/' + encodeURIComponent(scheme.name) + '.png';
        elements.textContent = '';
        getJson('/hmi/state/' + encodeURIComponent(scheme.name), function (state) {
            if (state[scheme.name]) showTree(elements, scheme.name, state[scheme.name], scheme.name);
        });
    }
    function connect(list) {
        var core = (window.setting && window.setting.core) || {};
        socket = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.hostname + ':' +
                               (core.socketPort || (Number(location.port || 80) + 1)) + '/socket.io/?EIO=3&transport=websocket');
        var ping = null;
        socket.onmessage = function (message) {
            var text = String(message.data);
            if (text.charAt(0) === '0') {
                var open = JSON.parse(text.slice(1));
                ping = setInterval(function () { socket.send('2'); }, open.pingInterval || 25000);
                socket.send('40/hmi,');
            } else if (text.indexOf('40/hmi') === 0) {
                list.forEach(function (scheme) {
                    emit('root_on', { id: scheme.id });
                    emit('root_add', { id: scheme.id });
                });
            } else if (text.indexOf('42/hmi,') === 0) {
                var packet = JSON.parse(text.slice(7));
                if (packet[0] === 'root') paint(packet[1].id, packet[1].state);
                else if (packet[0] === 'command') location.reload();
            }
        };
        socket.onclose = function () { if (ping) clearInterval(ping); setTimeout(function () { connect(list); }, 3000); };
    }
    getJson('/hmi/info', function (list) {
        list.forEach(function (scheme) {
            var box = document.createElement('div');
            box.dataset.base = 'scheme';
            box.className = 'scheme s0';
            box.id = 'scheme-' + scheme.id;
            box.textContent = scheme.name;
            box.onclick = function () { open(scheme); };
            boxes[scheme.id] = box;
            schemes.appendChild(box);
        });
        getJson('/hmi/state', function (states) {
            list.forEach(function (scheme) { if (scheme.name in states) paint(scheme.id, states[scheme.name]); });
        });
        connect(list);
    });
})();
