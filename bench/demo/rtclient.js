// One socket.io client 2 connection to the station's real-time namespace, subscribed to the value
// of every parameter named in a file of gids; prints "subscribed N refused M" once every
// subscription is answered. From SIGUSR2 on it records, for each chgValue that arrives, the value
// and the wall-clock time of arrival (ms since 1970, sub-millisecond); on SIGTERM it writes the
// records to OUT and exits.
//   node rtclient.js <node_modules> <url> <gids.json> <out> <capacity>
// OUT: u32 count, then count float64 arrival times, count float32 values and count u32 keys (the
// subscription's handle), little endian.
const path = require('path');
const fs = require('fs');
const { performance } = require('perf_hooks');
const io = require(path.join(process.argv[2], 'socket.io-client'));
const [url, gidsFile, out] = process.argv.slice(3, 6);
const capacity = Number(process.argv[6]);
const gids = JSON.parse(fs.readFileSync(gidsFile, 'utf8'));
const POSTS_VALUE = 0x00080000;

const times = new Float64Array(capacity);
const values = new Float32Array(capacity);
const keys = new Uint32Array(capacity); // the subscription's handle
let count = 0;
let recording = false; // from SIGUSR2 on
process.on('SIGUSR2', () => { recording = true; });
let dropped = 0;
let created = 0;
let refused = 0;
const now = () => performance.timeOrigin + performance.now();

const socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false, timeout: 120000 });
socket.on('connect', () => {
  // Why a connection ends, as the transport saw it (socket.io itself says only "transport close").
  const engine = socket.io.engine;
  engine.on('error', (e) => console.log(`engine error ${(e && e.description && e.description.message) || (e && e.message) || e}`));
  engine.on('close', (reason, d) => console.log(`engine close ${reason} ${(d && (d.message || d.code || d.reason)) || ''}`));
  for (const gid of gids) socket.emit('create', { gid, posts: POSTS_VALUE });
});
socket.on('created', (m) => {
  if (!m || !m.rt) ++refused;
  if (++created === gids.length) console.log(`subscribed ${created - refused} refused ${refused}`);
});
socket.on('chgValue', (m) => {
  const t = now();
  const b = Buffer.isBuffer(m.data) ? m.data : Buffer.from(m.data);
  if (b.length < 12) return;
  if (!recording) return;
  if (count === capacity) { ++dropped; return; }
  times[count] = t;
  values[count] = b.readFloatLE(8);
  keys[count] = Number(m.rt) >>> 0;
  ++count;
});
socket.on('disconnect', (why) => { if (why !== 'io client disconnect') console.log(`disconnected ${why}`); });
socket.on('connect_error', (e) => console.log(`connect_error ${e && e.message}`));

// A client the server dropped stays until SIGTERM: what it got so far still counts.
setInterval(() => {}, 1000);

process.on('SIGTERM', () => {
  socket.close();
  const header = Buffer.alloc(4);
  header.writeUInt32LE(count, 0);
  fs.writeFileSync(out, Buffer.concat([header, Buffer.from(times.buffer, 0, count * 8),
                                       Buffer.from(values.buffer, 0, count * 4), Buffer.from(keys.buffer, 0, count * 4)]));
  console.log(`written ${count} dropped ${dropped}`);
  process.exit(0);
});
