// A space killed while it saves (saveAll) or closes (Destroy) leaves its space file old or new:
// a compound file that python3-olefile reads, holding a whole generation of root models.
#include "modelspace_mfc/space/space.h"
#include "platform/storage/tests/olepeer.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/killedprobe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <unistd.h>

using namespace phm;

namespace {

// The parameter is the mode handed to the probe process: whether it is killed while saving or
// while closing.
class SpaceKillTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SpaceKillTest, TheSpaceFileIsOldOrNew)
{
    const std::string folder = testenv::root() + "/project";
    std::filesystem::create_directories(folder);
    oletest::writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
    // A failure to set the path is tolerated here; the checks on the space file decide the test.
    try {
        project::SetPath(folder.c_str());
    } catch (const std::exception&) {
    }
    CDescribeOfIUDevice device{};
    std::strcpy(device.nameDevice, "TestViewer");
    device.gid = CGID_IUDevice(0, 21);
    SpaceCreateContext context;
    context.device = &device;
    // The name is made of the device's gid, 0.21, and its name, so it has to change together with
    // the two assignments above.
    const std::string spaceFile = folder + "/0.21_TestViewer.storage";

    // Seeded afresh so that every run kills at other moments; the messages carry the round's
    // number because a run cannot be repeated exactly.
    std::mt19937 random(std::random_device{}());
    long saved = 0;
    // All rounds work on the same file, so each probe starts from what the previous kill left
    // behind.
    for (int kill = 0; kill < 15; ++kill) {
        testsupport::KilledProbe probe;
        ASSERT_TRUE(probe.start(SPACE_SAVEPROBE, {folder, GetParam()}));
        const int steps = 1 + int(random() % 3);
        for (int i = 0; i < steps; ++i) {
            const long n = probe.next();
            ASSERT_GT(n, 0) << "the probe ended early";
            saved = n;
        }
        // Somewhere in the next step.
        ::usleep(useconds_t(random() % 4000));
        // Further steps may have finished during the sleep, so the count is taken again from the
        // kill.
        saved = probe.kill(saved);

        const std::string listing = oletest::oleListing(spaceFile);
        // The outside reader looks first, before Space opens the file, so the verdict is on
        // exactly what the kill left.
        ASSERT_EQ(listing.find("ERROR"), std::string::npos) << "kill " << kill << ": " << listing;
        Space space;
        space.Create(context);
        ASSERT_FALSE(space.IsStorageRefused()) << "kill " << kill;
        const long roots = long(space.Children().size());
        // A generation may have reached the disk without being reported: after 7 saved, both 7 and
        // 8 roots are right, but 6 means a loss.
        EXPECT_TRUE(roots == saved || roots == saved + 1) << "kill " << kill << ": " << roots << " roots after " << saved;
        for (long i = 0; i < roots; ++i) {
            Model* root = space.Children().Find(CString(("gen" + std::to_string(i)).c_str()));
            ASSERT_NE(root, nullptr) << "kill " << kill << ": gen" << i;
            // A generation counts only when whole: its root, one child and all 50 components.
            ASSERT_EQ(root->Children().size(), 1u);
            EXPECT_EQ(root->Children().front()->Components().size(), 50u);
        }
        space.Destroy();
        saved = roots;
    }
}

INSTANTIATE_TEST_SUITE_P(SaveAndDestroy, SpaceKillTest, ::testing::Values("save", "destroy"));

} // namespace
