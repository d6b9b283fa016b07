#pragma once
// The peers' scripts of the compound-file benchmarks: a node script on npm's cfb that writes a
// tree (its writing part given by each benchmark) or reads one whole, and a python3-olefile
// script that reads every stream. Each prints the seconds it spent as its last line.
//
//   const std::string kCfb = benchole::cfbScript(R"JS(  const big = ...;
//     CFB.utils.cfb_add(cfb, ...);
//   )JS");
#include <string>

namespace benchole {

// Runs as: node <script> write <path> <count> | read <path> 0. The writing part finds `cfb` made
// (empty) and `count` as given; the tree is tidied and written after it.
inline std::string cfbScript(const char* writing)
{
    return std::string(R"JS(
const CFB = require('cfb');
const [, , what, path, count] = process.argv;
const t0 = process.hrtime.bigint();
if (what === 'write') {
  const cfb = CFB.utils.cfb_new();
)JS") + writing +
           R"JS(  CFB.utils.cfb_gc(cfb);
  CFB.writeFile(cfb, path);
} else {
  const cfb = CFB.read(path, {type: 'file'});
  let total = 0;
  for (const e of cfb.FileIndex) if (e.type === 2) total += e.content.length;
}
console.log(Number(process.hrtime.bigint() - t0) / 1e9);
)JS";
}

// Runs as: python3 <script> <path>.
inline const char* const kOlefile = R"PY(
import sys, time, olefile
t0 = time.perf_counter()
ole = olefile.OleFileIO(sys.argv[1])
total = 0
for entry in ole.listdir():
    total += len(ole.openstream(entry).read())
print(time.perf_counter() - t0)
)PY";

} // namespace benchole
