// The changes of the data server's road: one socket.io client 2 connection to the station's
// real-time namespace, logged in with an account allowed to write, that opens a write-only
// subscription ("create" with the posts word OnlyForFireEvent) on every parameter named in a file
// of gids and prints "subscribed N refused M"; then, once a second, takes the next sequence
// number s, notes the line "s <wall-clock seconds>" in the timeline file, fires the value s % 30000
// into every parameter ("fireEvent") and publishes the same value to the topics
// bench/0..bench/N-1 of an MQTT broker (QoS 0), as the benchmark's plant does for the whole road.
// Which of the two bursts goes out first alternates from one change to the next, so that neither
// side waits for the other's sending more than half of the time. It prints "fired F refused R" on
// SIGTERM and exits.
//   BENCH_FIRE_AUTH=user:password node fireclient.js <node_modules> <url> <gids.json> <timeline> <mqtt url>
const path = require('path');
const fs = require('fs');
const io = require(path.join(process.argv[2], 'socket.io-client'));
const mqtt = require(path.join(process.argv[2], 'mqtt'));
const [url, gidsFile, timeline, brokerUrl] = process.argv.slice(3, 7);
const gids = JSON.parse(fs.readFileSync(gidsFile, 'utf8'));
const ONLY_FOR_FIRE_EVENT = 0x80000000;
const WRAP = 30000;

const handles = [];
let created = 0;
let refused = 0;
let fired = 0;
let notFired = 0;
const out = fs.openSync(timeline, 'a');
const broker = mqtt.connect(brokerUrl, { protocolVersion: 4, clean: true, reconnectPeriod: 0, keepalive: 60 });
broker.on('error', (e) => console.log(`broker error ${e && e.message}`));
const socket = io(url, {
  transports: ['websocket'], forceNew: true, reconnection: false, timeout: 120000,
  extraHeaders: { Authorization: `Basic ${Buffer.from(process.env.BENCH_FIRE_AUTH || '').toString('base64')}` },
});

function fireAll(value) {
  for (const rt of handles) socket.emit('fireEvent', { rt, value });
}

function publishAll(value) {
  const text = String(value);
  for (let i = 0; i < gids.length; ++i) broker.publish(`bench/${i}`, text, { qos: 0 });
}

function start() {
  const begin = Date.now();
  let sequence = 0;
  const next = () => {
    sequence += 1;
    const value = sequence % WRAP;
    // The change is noted before it is sent: no reader can see the value before its time.
    fs.writeSync(out, `${sequence} ${(Date.now() / 1000).toFixed(6)}\n`);
    if (sequence % 2) { fireAll(value); publishAll(value); } else { publishAll(value); fireAll(value); }
    setTimeout(next, 1000 - ((Date.now() - begin) % 1000));
  };
  setTimeout(next, 1000 - ((Date.now() - begin) % 1000));
}

socket.on('connect', () => {
  for (const gid of gids) socket.emit('create', { gid, posts: ONLY_FOR_FIRE_EVENT });
});
socket.on('created', (m) => {
  if (m && m.rt) handles.push(m.rt); else ++refused;
  if (++created === gids.length) {
    console.log(`subscribed ${created - refused} refused ${refused}`);
    if (broker.connected) start(); else broker.once('connect', start);
  }
});
socket.on('fired', (m) => { if (m && m.ok) ++fired; else if (++notFired === 1) console.log(`not fired: ${m && m.error}`); });
socket.on('disconnect', (why) => { if (why !== 'io client disconnect') console.log(`disconnected ${why}`); });
socket.on('connect_error', (e) => console.log(`connect_error ${e && e.message}`));
process.on('SIGTERM', () => {
  console.log(`fired ${fired} refused ${notFired}`);
  socket.close();
  broker.end(true);
  process.exit(0);
});
