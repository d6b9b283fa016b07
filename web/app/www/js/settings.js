// The settings page: the configuration file for editing, the controllers and the state report.
(function () {
    webCommon.loadMain(function (main) {
        document.title = (main.title || '') + ' — настройки';
    });
    var config = document.getElementById('config');
    var status = document.getElementById('status');
    var request = new XMLHttpRequest();
    request.open('GET', '/setting/config');
    request.onload = function () { if (request.status === 200) config.value = request.responseText; };
    request.send();
    document.getElementById('save').addEventListener('click', function () {
        try {
            JSON.parse(config.value);
        } catch (e) {
            status.textContent = 'Ошибка в тексте: ' + e.message;
            return;
        }
        var save = new XMLHttpRequest();
        save.open('POST', '/setting/config');
        save.setRequestHeader('Content-Type', 'application/json');
        save.onload = function () {
            status.textContent = save.status === 200 ? 'Сохранено, сервер перезапускается'
                                                     : 'Не сохранено (' + save.status + ')';
        };
        save.send(config.value);
    });
    webCommon.getJson('/setting/help', function (controllers) {
        var body = document.querySelector('#controllers tbody');
        controllers.forEach(function (c) {
            var row = document.createElement('tr');
            [c.controller, c.route, c.info, (c.http || []).join('\n')].forEach(function (text) {
                var cell = document.createElement('td');
                cell.textContent = text || '';
                row.appendChild(cell);
            });
            body.appendChild(row);
        });
    });
    webCommon.getJson('/setting/states', function (states) {
        document.getElementById('states').textContent = JSON.stringify(states.info, null, 2) + '\n' +
            JSON.stringify(states.project, null, 2);
    });
})();
