// Shared by the pages of the web server: the main data (title, theme, links, user) from
// /setting/main, with every text put into the page as text, never as markup.
var webCommon = (function () {
    function getJson(url, done, failed) {
        var request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = function () {
            if (request.status === 200) {
                try { done(JSON.parse(request.responseText)); } catch (e) { if (failed) failed(e); }
            } else if (failed) {
                failed(request.status);
            }
        };
        request.onerror = function () { if (failed) failed('network'); };
        request.send();
    }
    function setText(id, text) {
        var element = document.getElementById(id);
        if (element) element.textContent = text || '';
    }
    function loadMain(done) {
        getJson('/setting/main', function (main) {
            if (main.title) {
                document.title = main.title;
                setText('title', main.title);
            }
            setText('description', main.description);
            if (main.user) setText('user', main.user);
            if (main.theme) {
                var link = document.createElement('link');
                link.rel = 'stylesheet';
                link.href = '/setting/theme/' + encodeURIComponent('theme.css');
                document.head.appendChild(link);
            }
            if (done) done(main);
        });
    }
    return { getJson: getJson, setText: setText, loadMain: loadMain };
})();
