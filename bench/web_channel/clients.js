// N socket.io client 2 connections to one namespace URL, each subscribed to one parameter; counts
// the chgValue events that arrive for `seconds` after all are subscribed and measures each
// event's latency from the time in its record (ms since 1970, little-endian double) to arrival.
// Prints one JSON line: {"events": n, "latencies": [ms, ...]}; several of these processes share
// the clients of one measurement so that no client process is the bottleneck.
//   node clients.js <modules> <url> <clients> <seconds>
const path = require('path');
const io = require(path.join(process.argv[2], 'socket.io-client'));
const url = process.argv[3];
const count = Number(process.argv[4]);
const seconds = Number(process.argv[5]);

const latencies = [];
let events = 0;
let measuring = false;
let ready = 0;
const sockets = [];
for (let i = 0; i < count; ++i) {
  const s = io(url, { transports: ['websocket'], forceNew: true, reconnection: false });
  s.on('connect', () => s.emit('create', { gid: '1.1', posts: 524288 }));
  s.on('created', () => { if (++ready === count) start(); });
  s.on('chgValue', (m) => {
    if (!measuring) return;
    const b = Buffer.isBuffer(m.data) ? m.data : Buffer.from(m.data);
    latencies.push(Date.now() - b.readDoubleLE(0));
    ++events;
  });
  sockets.push(s);
}
function start() {
  // Subscribed in time: the watch on subscribing must not end the measurement (it fired inside the
  // window when subscribing took most of its minute, and cut the line the window writes).
  clearTimeout(subscribing);
  measuring = true;
  setTimeout(() => {
    measuring = false;
    for (const s of sockets) s.close();
    // Exit only once the (large) line is written: a pipe is written asynchronously.
    process.stdout.write(JSON.stringify({ events, latencies }) + '\n', () => process.exit(0));
  }, seconds * 1000);
}
const subscribing = setTimeout(() => {
  process.stdout.write(JSON.stringify({ error: 'not all subscribed', ready }) + '\n', () => process.exit(1));
}, 60000);
