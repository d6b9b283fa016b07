// One MQTT client (npm mqtt) over websockets, subscribed to bench/# at QoS 0; prints "subscribed"
// once the broker acknowledged. From SIGUSR2 on it records, for each message, its value (the
// payload's number) and the wall-clock time of arrival; on SIGTERM it writes the records to OUT
// and exits.
//   node mqttclient.js <node_modules> <ws url> <out> <capacity>
// OUT: the same layout as rtclient.js writes (the key: the topic's number).
const path = require('path');
const fs = require('fs');
const { performance } = require('perf_hooks');
const mqtt = require(path.join(process.argv[2], 'mqtt'));
const [url, out] = process.argv.slice(3, 5);
const capacity = Number(process.argv[5]);

const times = new Float64Array(capacity);
const values = new Float32Array(capacity);
const keys = new Uint32Array(capacity); // the topic's number
let count = 0;
let recording = false; // from SIGUSR2 on
process.on('SIGUSR2', () => { recording = true; });
let dropped = 0;
const now = () => performance.timeOrigin + performance.now();

const client = mqtt.connect(url, { protocolVersion: 4, clean: true, reconnectPeriod: 0, keepalive: 60 });
client.on('connect', () => {
  client.subscribe('bench/#', { qos: 0 }, (error) => console.log(error ? `subscribe failed ${error.message}` : 'subscribed'));
});
client.on('message', (topic, payload) => {
  const t = now();
  if (!recording) return;
  if (count === capacity) { ++dropped; return; }
  times[count] = t;
  values[count] = Number(payload.toString());
  keys[count] = Number(topic.slice(6)) >>> 0;
  ++count;
});
client.on('error', (e) => console.log(`error ${e && e.message}`));
client.on('close', () => console.log('closed'));

// A client the server dropped stays until SIGTERM: what it got so far still counts.
setInterval(() => {}, 1000);

process.on('SIGTERM', () => {
  client.end(true);
  const header = Buffer.alloc(4);
  header.writeUInt32LE(count, 0);
  fs.writeFileSync(out, Buffer.concat([header, Buffer.from(times.buffer, 0, count * 8),
                                       Buffer.from(values.buffer, 0, count * 4), Buffer.from(keys.buffer, 0, count * 4)]));
  console.log(`written ${count} dropped ${dropped}`);
  process.exit(0);
});
