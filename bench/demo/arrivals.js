// The arrival record both benchmark clients keep: from SIGUSR2 on, each arrival's wall-clock time
// (ms since 1970, sub-millisecond), value, key and the time the event itself carries (ms since
// 1970; NaN where it carries none), up to `capacity`; on SIGTERM `close()` runs, the records go to
// `out` and the process exits.
// OUT: u32 count, then count float64 arrival times, count float32 values, count u32 keys and count
// float64 event times, little endian.
const fs = require('fs');
const { performance } = require('perf_hooks');

module.exports = function arrivals(out, capacity, close) {
  const times = new Float64Array(capacity);
  const values = new Float32Array(capacity);
  const keys = new Uint32Array(capacity);
  const stamps = new Float64Array(capacity);
  let count = 0;
  let dropped = 0;
  let recording = false;
  process.on('SIGUSR2', () => { recording = true; });
  // A client the server dropped stays until SIGTERM: what it got so far still counts.
  setInterval(() => {}, 1000);
  process.on('SIGTERM', () => {
    close();
    const header = Buffer.alloc(4);
    header.writeUInt32LE(count, 0);
    fs.writeFileSync(out, Buffer.concat([header, Buffer.from(times.buffer, 0, count * 8),
                                         Buffer.from(values.buffer, 0, count * 4), Buffer.from(keys.buffer, 0, count * 4),
                                         Buffer.from(stamps.buffer, 0, count * 8)]));
    console.log(`written ${count} dropped ${dropped}`);
    process.exit(0);
  });
  return {
    now: () => performance.timeOrigin + performance.now(),
    recording: () => recording,
    // One arrival at time `t` of an event of time `stamp` (NaN: none).
    add(t, value, key, stamp = NaN) {
      if (!recording) return;
      if (count === capacity) { ++dropped; return; }
      times[count] = t;
      values[count] = value;
      keys[count] = key >>> 0;
      stamps[count] = stamp;
      ++count;
    },
  };
};
