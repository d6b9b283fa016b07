// Subscribes one parameter over a station's socket.io channel (namespace /rt), as the page does, and
// prints every value event that arrives as a JSON line [time ms, value word, state].
//   node live_values.js NODE_MODULES CHANNEL_PORT GID SECONDS
'use strict';
const [modules, port, gid, seconds] = process.argv.slice(2);
const io = require(require('path').join(modules, 'socket.io-client'));
const socket = io(`http://127.0.0.1:${port}/rt`, {transports: ['websocket'], reconnectionDelay: 200});
// Value and state changes (AbstractValueSource::Post Value | State).
socket.on('connect', () => socket.emit('create', {gid, posts: 0x00080000 | 0x00100000}));
const onValue = (m) => {
  const bytes = Buffer.from(m && m.data && m.data.data ? m.data.data : m.data || []);
  if (bytes.length >= 13)
    console.log(JSON.stringify([bytes.readDoubleLE(0), bytes.readUInt32LE(8), bytes[12]]));
};
socket.on('chgValue', onValue);
socket.on('chgState', onValue);
setTimeout(() => process.exit(0), Number(seconds) * 1000);
