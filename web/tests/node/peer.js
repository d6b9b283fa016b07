// A socket.io client 2 driven line by line: each input line is a JSON command, each event the
// client receives is printed as one JSON line (binary attachments as {"$hex": "..."}).
//   {"op":"connect","url":"http://127.0.0.1:8081/rt","headers":{...}}
//   {"op":"emit","event":"create","arg":{...}}
//   {"op":"close"}
//   {"op":"load","url":...,"gids":[...],"posts":N,"pingMs":N}  a client that subscribes every gid
//       and only counts: prints "subscribed" (with "n" and "refused") once every subscription is
//       answered, then a "tally" a second ({"values": chgValue events, "pongs": pongs since the
//       subscriptions}); pings every pingMs instead of the server's advice.
const path = require('path');
const io = require(path.join(process.env.PEER_MODULES, 'socket.io-client'));
const readline = require('readline');

let socket = null;
const print = (o) => process.stdout.write(JSON.stringify(o) + '\n');
const plain = (v) => {
  if (Buffer.isBuffer(v)) return { $hex: v.toString('hex') };
  if (v instanceof ArrayBuffer) return { $hex: Buffer.from(v).toString('hex') };
  if (Array.isArray(v)) return v.map(plain);
  if (v && typeof v === 'object') {
    const out = {};
    for (const k of Object.keys(v)) out[k] = plain(v[k]);
    return out;
  }
  return v;
};
const events = ['created', 'opened', 'closed', 'chgProperty', 'chgState', 'chgValue', 'chgVector',
                'replyHistory', 'eofHistory', 'time', 'fired',
                // the mimic-scheme namespace
                'evt', 'tree', 'root', 'desc', 'command',
                // the parameter manager's namespace (plug-in WebConfig)
                'describeAppended', 'describeChanged'];

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const cmd = JSON.parse(line);
  if (cmd.op === 'connect') {
    socket = io(cmd.url, Object.assign({ transports: ['websocket'], forceNew: true, reconnection: false,
                                         extraHeaders: cmd.headers || {} }, cmd.options || {}));
    socket.on('connect', () => print({ ev: 'connect' }));
    socket.on('disconnect', (reason) => print({ ev: 'disconnect', reason }));
    socket.on('connect_error', (e) => print({ ev: 'connect_error', error: String(e) }));
    socket.on('error', (e) => print({ ev: 'error', error: String(e) }));
    for (const name of events) socket.on(name, (data) => print({ ev: name, data: plain(data) }));
  } else if (cmd.op === 'load') {
    load(cmd);
  } else if (cmd.op === 'emit') {
    socket.emit(cmd.event, cmd.arg);
  } else if (cmd.op === 'close') {
    socket.close();
  } else if (cmd.op === 'exit') {
    process.exit(0);
  }
});

function load(cmd) {
  socket = io(cmd.url, { transports: ['websocket'], forceNew: true, reconnection: false });
  let answered = 0;
  let refused = 0;
  let values = 0;
  let pongs = 0;
  let subscribed = false;
  socket.on('connect', () => {
    const engine = socket.io.engine;
    if (cmd.pingMs) {
      engine.pingInterval = cmd.pingMs;
      engine.setPing();
    }
    engine.on('pong', () => { if (subscribed) ++pongs; });
    print({ ev: 'connect' });
    for (const gid of cmd.gids) socket.emit('create', { gid, posts: cmd.posts });
  });
  socket.on('created', (m) => {
    if (!m || !m.rt) ++refused;
    if (++answered === cmd.gids.length) {
      subscribed = true;
      print({ ev: 'subscribed', n: answered - refused, refused });
    }
  });
  socket.on('chgValue', () => { ++values; });
  socket.on('disconnect', (reason) => print({ ev: 'disconnect', reason }));
  socket.on('connect_error', (e) => print({ ev: 'connect_error', error: String(e) }));
  setInterval(() => { if (subscribed) print({ ev: 'tally', values, pongs }); }, 1000);
}
