// A process adding parameters to a map and saving it, killed 30 times at random moments, leaves
// the map old or new: python3-olefile reads the file and struct decodes a whole map holding the
// components of the last finished save or of the one under way.
#include "platform/storage/tests/olepeer.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

struct Probe {
    pid_t pid = -1;
    int out = -1;
    std::string pending;
    bool start(const std::string& file)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string program = CONDITION_SAVEPROBE;
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(file.c_str()), nullptr};
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        return rc == 0;
    }
    long next()
    {
        for (;;) {
            const std::size_t nl = pending.find('\n');
            if (nl != std::string::npos) {
                const long n = std::stol(pending.substr(0, nl));
                pending.erase(0, nl + 1);
                return n;
            }
            char buffer[256];
            const ssize_t got = ::read(out, buffer, sizeof buffer);
            if (got <= 0)
                return -1;
            pending.append(buffer, std::size_t(got));
        }
    }
    long kill(long last)
    {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (long n = next(); n > 0; n = next())
            last = n;
        ::close(out);
        return last;
    }
};

} // namespace

TEST(ConditionMapKilled, WhileSavingLeavesTheOldOrTheNewMap)
{
    const std::string file = testenv::root() + "/maps.storage";
    std::mt19937 random(std::random_device{}());
    long saved = 0;
    for (int kill = 0; kill < 30; ++kill) {
        Probe probe;
        ASSERT_TRUE(probe.start(file));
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
