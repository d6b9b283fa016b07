// N socket.io client 2 connections to the mimic-scheme namespace, each watching one element of a
// scheme of its own ("node_on", then "node_init", whose answer says it is watched); counts the
// "evt" frames that carry the element's parameter for `seconds` once all watch, and measures each
// one's latency: the value is the change's time in ms after `base` (ms since 1970).
// Prints "watching" once all watch, counts from a line on standard input ("go"), then prints one
// JSON line: {"events": n, "latencies": [ms, ...]}.
//   node hmiclients.js <modules> <url> <first client> <clients> <seconds> <base>
const path = require('path');
const io = require(path.join(process.argv[2], 'socket.io-client'));
const url = process.argv[3];
const first = Number(process.argv[4]);
const count = Number(process.argv[5]);
const seconds = Number(process.argv[6]);
const base = Number(process.argv[7]);

// Client i watches element i of scheme 10 * i, which shows parameter 1.(i + 1) (see the bench).
const elementId = (i) => String((10 * i) * 101 + 1 + 1 + i);
const latencies = [];
let events = 0;
let measuring = false;
let ready = 0;
const sockets = [];
for (let k = 0; k < count; ++k) {
  const i = first + k;
  const id = elementId(i);
  const gid = '1.' + (i + 1);
  let watched = false;
  const s = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
  s.on('connect', () => { s.emit('node_on', { id }); s.emit('node_init', id); });
  s.on('evt', (m) => {
    if (!watched) {
      watched = true;
      if (++ready === count) process.stdout.write('watching\n');
      return;
    }
    if (!measuring || !m || !m[gid]) return;
    latencies.push(Date.now() - base - Number(m[gid][0]));
    ++events;
  });
  sockets.push(s);
}
// The count starts on the bench's "go" (a line on standard input), once the changes run: a
// window that opened before the first change would count frames no server could send.
process.stdin.once('data', () => start());
function start() {
  measuring = true;
  setTimeout(() => {
    measuring = false;
    for (const s of sockets) s.close();
    process.stdout.write(JSON.stringify({ events, latencies }) + '\n', () => process.exit(0));
  }, seconds * 1000);
}
setTimeout(() => { process.stdout.write(JSON.stringify({ error: 'not all watching', ready }) + '\n'); process.exit(1); }, 120000);
