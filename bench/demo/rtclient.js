// One socket.io client 2 connection to the station's real-time namespace, subscribed to the value
// of every parameter named in a file of gids; prints "subscribed N refused M" once every
// subscription is answered. From SIGUSR2 on it records, for each chgValue that arrives, the value
// and the wall-clock time of arrival (ms since 1970, sub-millisecond); on SIGTERM it writes the
// records to OUT and exits.
//   node rtclient.js <node_modules> <url> <gids.json> <out> <capacity>
// OUT: as arrivals.js writes it (the key: the subscription's handle; the event time: the value's
// own, ms since 1970).
const path = require('path');
const fs = require('fs');
const io = require(path.join(process.argv[2], 'socket.io-client'));
const [url, gidsFile, out] = process.argv.slice(3, 6);
const capacity = Number(process.argv[6]);
const gids = JSON.parse(fs.readFileSync(gidsFile, 'utf8'));
const POSTS_VALUE = 0x00080000;

let created = 0;
let refused = 0;
let socket = null;
const record = require('./arrivals')(out, capacity, () => socket.close());

socket = io(url, { transports: ['websocket'], forceNew: true, reconnection: false, timeout: 120000 });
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
  const t = record.now();
  const b = Buffer.isBuffer(m.data) ? m.data : Buffer.from(m.data);
  if (b.length < 12 || !record.recording()) return;
  record.add(t, b.readFloatLE(8), Number(m.rt), b.readDoubleLE(0));
});
socket.on('disconnect', (why) => { if (why !== 'io client disconnect') console.log(`disconnected ${why}`); });
socket.on('connect_error', (e) => console.log(`connect_error ${e && e.message}`));
