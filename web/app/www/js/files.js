// The pages of the file manager and the virtual folder: a listing of one folder with its
// sub-folders, downloads, uploads, new folders and deletes, through the actions of the route the
// page was served from. Names from the server are put into the page as text, never as markup.
var webFiles = (function () {
    function route() { return location.pathname.split('/')[1]; }
    function request(method, action, params, body, done) {
        var query = Object.keys(params).map(function (k) {
            return encodeURIComponent(k) + '=' + encodeURIComponent(params[k]);
        }).join('&');
        var xhr = new XMLHttpRequest();
        xhr.open(method, '/' + route() + '/' + action + (query ? '?' + query : ''));
        xhr.onload = function () { done(xhr.status, xhr.responseText); };
        xhr.onerror = function () { done(0, ''); };
        xhr.send(body || null);
    }
    function start(options) {
        var current = options.start || '';
        var list = document.getElementById('entries');
        var status = document.getElementById('status');
        var where = document.getElementById('where');
        function say(text) { status.textContent = text; }
        function join(name) { return current + (current && current.slice(-1) !== '/' ? '/' : '') + name; }
        var shown = 0;
        function show() {
            where.textContent = current || '/';
            var mine = ++shown;
            request('GET', 'Dir', { path: current }, null, function (code, text) {
                if (mine !== shown) return; // a later listing was asked for
                list.textContent = '';
                if (code !== 200) { say(code + ' ' + text); return; }
                var entries = JSON.parse(text);
                if (current) entries.unshift({ name: '..', type: 'up', size: '', date: '' });
                entries.forEach(function (entry) {
                    var row = document.createElement('tr');
                    var name = document.createElement('td');
                    var link = document.createElement('a');
                    link.textContent = entry.name;
                    link.href = '#';
                    link.onclick = function () {
                        if (entry.type === 'up') current = current.replace(/[^/]+\/?$/, '');
                        else if (entry.type === 'dir') current = join(entry.name) + '/';
                        else location.href = '/' + route() + '/Download?file=' + encodeURIComponent(join(entry.name));
                        if (entry.type !== 'file') show();
                        return false;
                    };
                    name.appendChild(link);
                    row.appendChild(name);
                    [entry.size, entry.date].forEach(function (value) {
                        var cell = document.createElement('td');
                        cell.textContent = value;
                        row.appendChild(cell);
                    });
                    var cell = document.createElement('td');
                    if (entry.type === 'file') {
                        var remove = document.createElement('button');
                        remove.textContent = 'Удалить';
                        remove.onclick = function () {
                            request('POST', 'Delete', { path: current, files: entry.name, backup: 'true' }, null,
                                    function (c, t) { say(t); show(); });
                        };
                        cell.appendChild(remove);
                    }
                    row.appendChild(cell);
                    list.appendChild(row);
                });
            });
        }
        document.getElementById('upload').onsubmit = function () {
            var form = new FormData();
            var input = document.getElementById('file');
            for (var i = 0; i < input.files.length; ++i) form.append('file', input.files[i], input.files[i].name);
            request('POST', 'Upload', { path: current, backup: 'true' }, form, function (c, t) {
                var box = document.createElement('div');
                box.textContent = t.replace(/<[^>]*>/g, ' ');
                status.textContent = '';
                status.appendChild(box);
                show();
            });
            return false;
        };
        document.getElementById('mkdir').onclick = function () {
            var name = prompt('Имя папки');
            if (name && name.indexOf('/') < 0 && name !== '..')
                request('POST', 'AddFolder', { path: join(name) }, null, function (c, t) { say(t); show(); });
        };
        if (options.drives) {
            request('GET', 'Drive', {}, null, function (code, text) {
                if (code !== 200) { say(code + ' ' + text); return; }
                var drives = document.getElementById('drives');
                var list = JSON.parse(text);
                // Without a folder of its own the page opens the first root it may reach.
                if (!current && list.length) { current = list[0].root + '/'; show(); }
                list.forEach(function (drive) {
                    var button = document.createElement('button');
                    button.textContent = drive.root;
                    button.onclick = function () { current = drive.root + '/'; show(); };
                    drives.appendChild(button);
                });
            });
        }
        if (!options.drives) show();
    }
    return { start: start };
})();
