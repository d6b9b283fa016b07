// The event ring's memory in a station that holds both sides: the history controller's writer and
// the long-term storage's reader in one process, each mapping the whole file. While several times
// the ring's size goes through it, the resident part of this process's mappings of the ring files
// (Rss in /proc/self/smaps) stays a few MiB, and every message arrives once, in order, intact.
#include "history/ring/ringformat.h"
#include "history/ring/tests/ringtesting.h"
#include "history/ring/ringwriter.h"
#include "lgst/communication/mmf_datastream_reader.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvane::communication::mmf;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using norvane::lgst::communication::servicepoint::servicepoint_receiver_eif;
using testsupport::eventually;

namespace {

constexpr char kProject[] = "residentproj";

// Message i: about 64 KiB of events (sizes vary so that records fall across every kind of page
// and file end), bytes of its own.
std::string events_of(unsigned i)
{
    std::string events(14 * (4000 + (i * 7919) % 681), '\0');
    for (std::size_t k = 0; k < events.size(); k += 14) {
        const std::uint32_t tag = i * 2654435761u + static_cast<std::uint32_t>(k);
        std::memcpy(&events[k], &tag, 4);
        std::memcpy(&events[k + 4], &i, 4);
    }
    return events;
}
std::string command_of(unsigned i, std::size_t events)
{
    return "cmd=write&gid=" + std::to_string(i + 1) + "&szstream=" + std::to_string(events);
}

// Checks each message as it comes (keeping them all would be several hundred MiB).
class checking_receiver : public servicepoint_receiver_eif, public ring_checkpoint_eif {
public:
    void receive(std::unique_ptr<lgst_task> task) override
    {
        const unsigned i = static_cast<unsigned>(got);
        const std::string events = events_of(i);
        const bool good = task->number(0) == i && task->data().toStdString() == command_of(i, events.size()) &&
                          task->content().size() == static_cast<int>(events.size()) &&
                          std::memcmp(task->content().constData(), events.data(), events.size()) == 0;
        std::lock_guard guard(lock);
        if (!good && wrong.empty())
            wrong = "message " + std::to_string(i) + " is not the one sent there";
        ++got;
    }
    void set_sender(servicepoint_client_iif*) override {}
    bool settle() override { return true; }
    std::uint64_t count()
    {
        std::lock_guard guard(lock);
        return got;
    }
    std::string first_wrong()
    {
        std::lock_guard guard(lock);
        return wrong;
    }

private:
    std::mutex lock;
    std::uint64_t got = 0;
    std::string wrong;
};

// Resident bytes of this process's mappings of ring files, and how many such mappings there are.
struct resident {
    std::uint64_t bytes = 0;
    int mappings = 0;
    std::string each; // the resident bytes of each mapping, for a failure's message
};
resident ring_resident()
{
    resident r;
    for (const ringtest::Mapping& m : ringtest::mappings())
        if (m.path.size() > 4 && m.path.compare(m.path.size() - 4, 4, kExtension) == 0) {
            ++r.mappings;
            r.bytes += m.rss;
            r.each += (r.each.empty() ? "" : " + ") + std::to_string(m.rss);
        }
    return r;
}

datastream_header header_of(const std::string& path) { return ringtest::readHeader(path); }

} // namespace

TEST(RingResident, BothSidesKeepOnlyWhatIsNearTheirPositions)
{
    constexpr std::uint64_t kMiB = 1 << 20;
    struct Case {
        std::uint32_t firstFileSize; // 0: the default file
        std::uint64_t fileBytes;
        int laps;
    };
    // The default file, and a small one whose end is not on a page boundary (more wraps).
    const Case cases[] = {{0, kDefaultFileSize, 4}, {5 * kMiB + 777, 5 * kMiB + 777, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE("file of " + std::to_string(c.fileBytes) + " bytes");
        const std::string storage = testenv::root() + "/resident" + std::to_string(c.fileBytes);
        mmf_datastream_writer::setFirstFileSize(c.firstFileSize);
        auto* writer = mmf_datastream_writer::instance(storage.c_str(), kProject);
        ASSERT_TRUE(writer->valid());
        writer->start();
        checking_receiver receiver;
        mmf_datastream_reader reader(&receiver, storage.c_str(), kProject);
        reader.start();

        // Batches of about 4 MiB, each read before the next is pushed: the ring never fills, so
        // the one file goes round again and again.
        unsigned sent = 0;
        std::uint64_t bytes = 0, most = 0;
        std::uint32_t last_wc = 0;
        int wraps = 0, mappings = 0;
        std::string file, worst;
        while (bytes < c.fileBytes * c.laps) {
            for (std::uint64_t batch = 0; batch < 4 * kMiB; ++sent) {
                const std::string events = events_of(sent);
                const std::string command = command_of(sent, events.size());
                ASSERT_TRUE(writer->push(std::uint32_t(command.size()), command.data(), std::uint32_t(events.size()),
                                         events.data(), 0, nullptr));
                batch += events.size() + command.size() + 20;
                bytes += events.size() + command.size() + 20;
            }
            // Idle: everything read is also acknowledged (rc published), so the writer has the
            // whole ring for the next batch.
            ASSERT_TRUE(eventually([&] { return receiver.count() == sent && writer->pending() == 0 && reader.idle(); }))
                << "read " << receiver.count() << " of " << sent;
            const resident r = ring_resident();
            if (r.bytes > most) {
                most = r.bytes;
                worst = r.each + " after " + std::to_string(sent) + " messages";
            }
            mappings = std::max(mappings, r.mappings);
            if (file.empty())
                file = writer->currentFile();
            ASSERT_EQ(writer->currentFile(), file) << "the ring stayed in its first file";
            const std::uint32_t wc = header_of(file).wc;
            wraps += wc < last_wc;
            last_wc = wc;
        }
        EXPECT_EQ(receiver.first_wrong(), "");
        EXPECT_EQ(receiver.count(), sent);
        EXPECT_EQ(reader.skipped(), 0u);
        EXPECT_GE(wraps, c.laps - 1) << "the ring went round";
        EXPECT_EQ(mappings, 2) << "the writer's and the reader's mapping of the file were measured";
        // Each side keeps the header's page, the step it is in and at most the step before.
        EXPECT_LE(most, 6 * kMiB) << "resident part of the ring mappings, most seen: " << most << " (" << worst << ")";
        std::cout << "ring of " << c.fileBytes << " bytes, " << bytes << " bytes through it: at most " << most
                  << " bytes resident in its mappings\n";
        reader.stop();
        mmf_datastream_writer::destroyInstance();
    }
    mmf_datastream_writer::setFirstFileSize(0);
}
