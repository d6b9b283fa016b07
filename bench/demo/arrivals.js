// The arrival record both benchmark clients keep: from SIGUSR2 on, each arrival's wall-clock time
// (ms since 1970, sub-millisecond), value and key, up to `capacity`; on SIGTERM `close()` runs,
// the records go to `out` and the process exits.
// OUT: u32 count, then count float64 arrival times, count float32 values and count u32 keys,
// little endian.
const fs = require('fs');
const { performance } = require('perf_hooks');

module.exports = function arrivals(out, capacity, close) {
  const times = new Float64Array(capacity);
  const values = new Float32Array(capacity);
  const keys = new Uint32Array(capacity);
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
                                         Buffer.from(values.buffer, 0, count * 4), Buffer.from(keys.buffer, 0, count * 4)]));
    console.log(`written ${count} dropped ${dropped}`);
    process.exit(0);
  });
  return {
    now: () => performance.timeOrigin + performance.now(),
    recording: () => recording,
    // One arrival at time `t`.
    add(t, value, key) {
      if (!recording) return;
      if (count === capacity) { ++dropped; return; }
      times[count] = t;
      values[count] = value;
      keys[count] = key >>> 0;
      ++count;
    },
  };
};
