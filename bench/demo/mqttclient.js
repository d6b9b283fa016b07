// One MQTT client (npm mqtt) over websockets, subscribed to bench/# at QoS 0; prints "subscribed"
// once the broker acknowledged. From SIGUSR2 on it records, for each message, its value (the
// payload's number) and the wall-clock time of arrival; on SIGTERM it writes the records to OUT
// and exits.
//   node mqttclient.js <node_modules> <ws url> <out> <capacity>
// OUT: as arrivals.js writes it (the key: the topic's number).
const path = require('path');
const mqtt = require(path.join(process.argv[2], 'mqtt'));
const [url, out] = process.argv.slice(3, 5);
const capacity = Number(process.argv[5]);

let client = null;
const record = require('./arrivals')(out, capacity, () => client.end(true));

client = mqtt.connect(url, { protocolVersion: 4, clean: true, reconnectPeriod: 0, keepalive: 60 });
client.on('connect', () => {
  client.subscribe('bench/#', { qos: 0 }, (error) => console.log(error ? `subscribe failed ${error.message}` : 'subscribed'));
});
client.on('message', (topic, payload) => {
  const t = record.now();
  if (record.recording())
    record.add(t, Number(payload.toString()), Number(topic.slice(6)));
});
client.on('error', (e) => console.log(`error ${e && e.message}`));
client.on('close', () => console.log('closed'));
