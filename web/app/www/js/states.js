// The states of a value as the station's tools show them: one row per state code (the low five
// bits of a value's state byte) with its name, its short name and its two colours, the same table
// the desktop tools paint from. Pages that paint states load this script in their head (the web
// server serves it as /js/states.js, the applet host's local server as
// /$app/web/www/js/states.js) and take everything from it, so that a state looks the same on
// every page and in every tool.
//
// It puts a style sheet into the page: an element of the class "s<code>" ("sx" for a code the
// table does not describe) gets the custom properties --state-front (the state's bright colour:
// the fill of a box or a row), --state-back (its dark colour: borders and strips) and
// --state-text (black or white, whichever reads on the fill). A page's own styles say where
// each one goes.
var ulvoStates = (function () {
    // code, name, short name, back colour, front colour (red, green, blue)
    var rows = [
        [0, 'Неизвестное состояние', 'Er', [128, 128, 128], [192, 192, 192]],
        [1, 'Нормальное состояние', 'Н', [0, 128, 0], [0, 255, 0]],
        [2, 'Работа на резерве', 'Р', [0, 0, 128], [0, 0, 255]],
        [3, 'Сигнал заблокирован', 'Б', [192, 192, 192], [255, 255, 255]],
        [4, 'Предупредительное состояние', 'П', [128, 128, 0], [255, 255, 0]],
        [5, 'Аварийное состояние', 'А', [128, 0, 0], [255, 0, 0]],
        [6, 'Неопределенное состояние', '?', [0, 128, 128], [0, 255, 255]],
        [7, 'Отказ канала измерения', '#', [128, 0, 128], [255, 0, 255]]
    ];
    // Every other code (8 to 31) reads as this one.
    var invalid = ['x', 'Недопустимое состояние', 'Ошибка', [128, 128, 128], [0, 0, 0]];

    function rgb(c) { return 'rgb(' + c[0] + ', ' + c[1] + ', ' + c[2] + ')'; }
    // Black text on a light fill, white on a dark one (relative luminance of sRGB).
    function textOn(c) {
        var l = c.map(function (v) {
            v /= 255;
            return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
        });
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2] > 0.18 ? [0, 0, 0] : [255, 255, 255];
    }
    function entry(row) {
        return {key: row[0], name: row[1], shortName: row[2], back: row[3], front: row[4], text: textOn(row[4])};
    }
    var entries = rows.map(entry);
    var error = entry(invalid);

    // The state code of a state byte (its flags in the three high bits put aside).
    function code(state) { return (state | 0) & 31; }
    // The table's entry of a state byte: {key, name, shortName, back, front, text}.
    function of(state) { return entries[code(state)] || error; }
    // The class that paints a state byte.
    function className(state) { return 's' + of(state).key; }

    var css = entries.concat([error]).map(function (e) {
        return '.s' + e.key + ' { --state-front: ' + rgb(e.front) + '; --state-back: ' + rgb(e.back) +
               '; --state-text: ' + rgb(e.text) + '; }';
    }).join('\n');
    if (typeof document !== 'undefined' && document.head) {
        var style = document.createElement('style');
        style.id = 'ulvo-states';
        style.textContent = css;
        document.head.insertBefore(style, document.head.firstChild);
    }

    return {code: code, of: of, className: className, entries: entries, invalid: error, css: css};
})();
