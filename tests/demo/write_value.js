// Writes one value to a parameter over a station's socket.io channel (namespace /rt), as a page of
// an account that may write does, and prints the channel's answer ("fired") as one JSON line.
//   node write_value.js NODE_MODULES CHANNEL_PORT GID VALUE USER:PASSWORD SECONDS [live]
// With "live" the value is written only once the subscription has shown a value with a state, as
// a user writes a value the page shows (a parameter of another station has one once its station
// answered over the link).
'use strict';
const [modules, port, gid, value, credentials, seconds, when] = process.argv.slice(2);
const io = require(require('path').join(modules, 'socket.io-client'));
const authorization = 'Basic ' + Buffer.from(credentials).toString('base64');
const socket = io(`http://127.0.0.1:${port}/rt`, {
  transports: ['websocket'],
  reconnectionDelay: 200,
  extraHeaders: {Authorization: authorization},
  transportOptions: {websocket: {extraHeaders: {Authorization: authorization}}},
});
let rt = 0;
let opened = new Set();
let written = false;
let live = when !== 'live';
// The value is written once the subscription's parameter is open (its record known), as a page's
// write field does for a parameter it shows.
const write = () => {
  if (written || !rt || !opened.has(rt) || !live)
    return;
  written = true;
  socket.emit('fireEvent', {rt, value});
};
socket.on('connect', () => socket.emit('create', {gid, posts: 0x00080000 | 0x00100000}));
socket.on('opened', (m) => { opened.add(m && m.rt); write(); });
socket.on('created', (m) => { rt = m && m.rt; write(); });
const onValue = (m) => {
  const bytes = Buffer.from(m && m.data && m.data.data ? m.data.data : m.data || []);
  if (bytes.length >= 13 && (bytes[12] & 0x1f) !== 0) {
    live = true;
    write();
  }
};
socket.on('chgValue', onValue);
socket.on('chgState', onValue);
socket.on('fired', (m) => {
  console.log(JSON.stringify(m));
  process.exit(0);
});
setTimeout(() => process.exit(1), Number(seconds) * 1000);
