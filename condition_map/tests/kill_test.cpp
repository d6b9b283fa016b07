// A process adding parameters to a map and saving it, killed 30 times at random moments, leaves
// the map old or new: python3-olefile reads the file and struct decodes a whole map holding the
// components of the last finished save or of the one under way.
#include "platform/storage/tests/olepeer.h"
#include "tests/support/killedprobe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <random>
#include <unistd.h>

namespace {

// Count and parameter numbers of the map, checked whole against the format.
const char* const kCount = R"(
import sys, struct, olefile
data = olefile.OleFileIO(sys.argv[1]).openstream(['1', 'ConditionModel']).read()
assert data[:6] == b'\xff\xff\x01\x00\x0f\x00' and data[6:21] == b'CConditionModel'
(n,) = struct.unpack_from('<I', data, 62)
pos = 66
for k in range(n):
    (w,) = struct.unpack_from('<H', data, pos)
    if k == 0:
        assert w == 0xFFFF and data[pos + 6:pos + 20] == b'CConditionComp'
        pos += 20
    else:
        assert w == 0x8003, hex(w)
        pos += 2
    (gid,) = struct.unpack_from('<I', data, pos)
    assert gid == (1 | ((k + 1) << 16)), (k, gid)
    pos += 34
assert pos == len(data), (pos, len(data))
print(n)
)";

} // namespace

TEST(ConditionMapKilled, WhileSavingLeavesTheOldOrTheNewMap)
{
    const std::string file = testenv::root() + "/maps.storage";
    std::mt19937 random(std::random_device{}());
    long saved = 0;
    for (int kill = 0; kill < 30; ++kill) {
        testsupport::KilledProbe probe;
        ASSERT_TRUE(probe.start(CONDITION_SAVEPROBE, {file}));
        const int steps = 1 + int(random() % 3);
        for (int i = 0; i < steps; ++i) {
            const long n = probe.next();
            ASSERT_GT(n, 0) << "the probe ended early";
            saved = n;
        }
        ::usleep(useconds_t(random() % 3000));
        saved = probe.kill(saved);
        oletest::Run r = oletest::python(kCount, {file});
        ASSERT_EQ(r.code, 0) << "kill " << kill << ": " << r.err;
        const long count = std::stol(r.out);
        EXPECT_TRUE(count == saved || count == saved + 1) << "kill " << kill << ": " << count << " after " << saved;
        saved = count;
    }
}
