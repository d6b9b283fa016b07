// The peer of the channel benchmark: a socket.io server 2 (engine.io 3) whose namespace /rt
// answers "create" like the real-time controller and sends, `rate` times a second, the same two
// frames per change to every subscriber: 451-/rt,["chgValue",{"data":<placeholder>,"rt":n}] and
// the 14-byte record (4, time, value, state).
//   node nodeserver.js <modules> <port> <rate>
const http = require('http');
const path = require('path');
// On loopback only, like the server it is compared with.
const listener = http.createServer();
const server = require(path.join(process.argv[2], 'socket.io'))(listener, {
  transports: ['websocket'], serveClient: false, perMessageDeflate: false,
});
const rate = Number(process.argv[4]);
const subscribers = new Map();
let next = 0;
server.of('/rt').on('connection', (socket) => {
  socket.on('create', (request) => {
    const rt = ++next;
    subscribers.set(rt, socket);
    socket.emit('created', Object.assign({}, request, { rt, data: {} }));
  });
  socket.on('disconnect', () => { for (const [rt, s] of subscribers) if (s === socket) subscribers.delete(rt); });
});
setInterval(() => {
  const record = Buffer.alloc(13);
  record.writeDoubleLE(Date.now(), 0);
  record.writeFloatLE(42.5, 8);
  record.writeUInt8(1, 12);
  for (const [rt, socket] of subscribers) socket.emit('chgValue', { data: record, rt });
}, 1000 / rate);
// Said once the port is bound: the benchmark starts measuring on this line.
listener.listen(Number(process.argv[3]), '127.0.0.1', () => process.stdout.write('listening\n'));
