// The peer of the mimic-scheme benchmark: a socket.io server 2 (engine.io 3) holding the same
// tree (parameters.json) whose namespace /hmi answers "node_on" and "node_init" like the
// mimic-scheme controller, changes the parameters the tree shows `rate` times a second in all (in
// turn, `ticks` times a second the tick's share), and sends each watched element's changed
// parameters every 250 ms as the same frame: 42/hmi,["evt",{"1.n":[value,state]}], the value
// being the change's time in ms after `base`.
//   node hminodeserver.js <modules> <port> <rate> <ticks> <parameters.json> <base>
const fs = require('fs');
const http = require('http');
const path = require('path');
const listener = http.createServer();
const server = require(path.join(process.argv[2], 'socket.io'))(listener, {
  transports: ['websocket'], serveClient: false, perMessageDeflate: false,
});
const rate = Number(process.argv[4]);
const ticks = Number(process.argv[5]);
const base = Number(process.argv[7]);

// The tree: node id -> the parameters it shows.
const nodes = new Map();
const parameters = new Set();
(function read(list) {
  for (const node of list) {
    const shown = String(node.parameters || '').split(';').filter((p) => /^\d+\.\d+$/.test(p));
    nodes.set(String(node.id), shown);
    for (const p of shown) parameters.add(p);
    if (node.children) read(node.children);
  }
})(JSON.parse(fs.readFileSync(process.argv[6], 'utf8')));
const order = [...parameters].sort((a, b) => Number(a.split('.')[1]) - Number(b.split('.')[1]));

const last = new Map(); // parameter -> [value, state]
const changed = new Set();
const watchers = new Map(); // node id -> Set of sockets
server.of('/hmi').on('connection', (socket) => {
  socket.on('node_on', (value) => {
    const id = String(value && value.id);
    if (!nodes.has(id)) return;
    if (!watchers.has(id)) watchers.set(id, new Set());
    watchers.get(id).add(socket);
  });
  socket.on('node_init', (value) => {
    const shown = nodes.get(String(value));
    if (!shown) return;
    const evt = {};
    for (const p of shown) if (last.has(p)) evt[p] = last.get(p);
    socket.emit('evt', evt);
  });
  socket.on('disconnect', () => { for (const set of watchers.values()) set.delete(socket); });
});
let turn = 0;
const perTick = Math.max(1, Math.floor(rate / ticks));
setInterval(() => {
  const value = Date.now() - base;
  for (let i = 0; i < perTick; ++i, turn = (turn + 1) % order.length) {
    last.set(order[turn], [value, 1]);
    changed.add(order[turn]);
  }
}, 1000 / ticks);
setInterval(() => {
  for (const [id, sockets] of watchers) {
    if (sockets.size === 0) continue;
    const evt = {};
    let any = false;
    for (const p of nodes.get(id)) if (changed.has(p)) { evt[p] = last.get(p); any = true; }
    if (!any) continue;
    for (const socket of sockets) socket.emit('evt', evt);
  }
  changed.clear();
}, 250);
listener.listen(Number(process.argv[3]), '127.0.0.1', () => process.stdout.write('listening\n'));
