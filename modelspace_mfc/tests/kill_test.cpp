// A space killed while it saves (saveAll) or closes (Destroy) leaves its space file old or new:
// a compound file that python3-olefile reads, holding a whole generation of root models.
#include "modelspace_mfc/space/space.h"
#include "platform/storage/tests/olepeer.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace phm;

namespace {

// The probe runs until killed; `lines` gets what it printed.
struct Probe {
    pid_t pid = -1;
    int out = -1;
    std::string pending;

    bool start(const std::string& folder, const char* mode)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        const std::string program = SPACE_SAVEPROBE;
        std::vector<char*> argv{const_cast<char*>(program.c_str()), const_cast<char*>(folder.c_str()), const_cast<char*>(mode), nullptr};
        const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out = fds[0];
        return rc == 0;
    }
    // The next printed number; -1 when the probe ended.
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
    // Kills the probe; answers the last step it printed before it died (`last` if none more):
    // steps it finished while the test slept may still wait in the pipe.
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

class SpaceKillTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SpaceKillTest, TheSpaceFileIsOldOrNew)
{
    const std::string folder = testenv::root() + "/project";
    std::filesystem::create_directories(folder);
    oletest::writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
    try {
        project::SetPath(folder.c_str());
    } catch (const std::exception&) {
    }
    CDescribeOfIUDevice device{};
    std::strcpy(device.nameDevice, "TestViewer");
    device.gid = CGID_IUDevice(0, 21);
    SpaceCreateContext context;
    context.device = &device;
    const std::string spaceFile = folder + "/0.21_TestViewer.storage";

    std::mt19937 random(std::random_device{}());
    long saved = 0;
    for (int kill = 0; kill < 15; ++kill) {
        Probe probe;
        ASSERT_TRUE(probe.start(folder, GetParam()));
        const int steps = 1 + int(random() % 3);
        for (int i = 0; i < steps; ++i) {
            const long n = probe.next();
            ASSERT_GT(n, 0) << "the probe ended early";
            saved = n;
        }
        // Somewhere in the next step.
        ::usleep(useconds_t(random() % 4000));
        saved = probe.kill(saved);

        const std::string listing = oletest::oleListing(spaceFile);
        ASSERT_EQ(listing.find("ERROR"), std::string::npos) << "kill " << kill << ": " << listing;
        Space space;
        space.Create(context);
        ASSERT_FALSE(space.IsStorageRefused()) << "kill " << kill;
        const long roots = long(space.Children().size());
        EXPECT_TRUE(roots == saved || roots == saved + 1) << "kill " << kill << ": " << roots << " roots after " << saved;
        for (long i = 0; i < roots; ++i) {
            Model* root = space.Children().Find(CString(("gen" + std::to_string(i)).c_str()));
            ASSERT_NE(root, nullptr) << "kill " << kill << ": gen" << i;
            ASSERT_EQ(root->Children().size(), 1u);
            EXPECT_EQ(root->Children().front()->Components().size(), 50u);
        }
        space.Destroy();
        saved = roots;
    }
}

INSTANTIATE_TEST_SUITE_P(SaveAndDestroy, SpaceKillTest, ::testing::Values("save", "destroy"));

} // namespace
