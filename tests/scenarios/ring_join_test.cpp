// The event ring end to end: the history controller's writer writes, the long-term storage's
// reader reads in the same process (the named mutex and event shared by name). Every message comes
// back once, in order, with its bytes, across wraps, split records and moves to new files; the
// reader acknowledges through rc and deletes the files the writer gave up.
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
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace norvane::communication::mmf;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using norvane::lgst::communication::servicepoint::servicepoint_receiver_eif;
using testsupport::eventually;

namespace {

constexpr char kProject[] = "joinproj";

struct message {
    std::string command;
    std::string events;
};

// Message i: a gid from the whole unsigned range and 1 to 9 events of bytes of its own.
message make_message(unsigned i)
{
    message m;
    m.events.resize(14 * (1 + i % 9));
    for (std::size_t k = 0; k < m.events.size(); ++k)
        m.events[k] = static_cast<char>(i * 31 + k);
    const std::uint32_t gid = i % 4 == 3 ? 0x80000000u + i : (i + 1) << 16 | 5;
    m.command = "cmd=write&gid=" + std::to_string(gid) + "&szstream=" + std::to_string(m.events.size());
    return m;
}

class collecting_receiver : public servicepoint_receiver_eif, public ring_checkpoint_eif {
public:
    void receive(std::unique_ptr<lgst_task> task) override
    {
        std::lock_guard guard(lock);
        got.push_back({task->data().toStdString(), task->content().toStdString()});
        numbers.push_back(task->number(0));
    }
    void set_sender(servicepoint_client_iif*) override {}
    bool settle() override { return true; }
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return got.size();
    }
    std::mutex lock;
    std::vector<message> got;
    std::vector<std::uint32_t> numbers;
};

std::vector<std::string> ring_files(const std::string& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().extension() == kExtension)
            out.push_back(e.path().string());
    return out;
}

datastream_header header_of(const std::string& path) { return ringtest::readHeader(path); }

} // namespace

TEST(RingJoin, WhatTheWriterWritesTheReaderReadsBackExactly)
{
    const std::string storage = testenv::root() + "/storage";
    // A small first file: the ring wraps, splits records and moves on to new files.
    mmf_datastream_writer::setFirstFileSize(kHeaderSize + 700);
    auto* writer = mmf_datastream_writer::instance(storage.c_str(), kProject);
    ASSERT_TRUE(writer->valid());
    writer->start();
    collecting_receiver receiver;
    {
        mmf_datastream_reader reader(&receiver, storage.c_str(), kProject);
        EXPECT_EQ(reader.buffer_folder(), writer->folder()) << "both sides name the same folder";
        std::string windows_form = storage;
        std::replace(windows_form.begin(), windows_form.end(), '/', '\\');
        EXPECT_EQ(mmf_datastream_reader(nullptr, windows_form.c_str(), kProject).buffer_folder(), writer->folder())
            << "also from a storage path in its Windows form";
        reader.start();

        std::vector<message> sent;
        // Batches while the reader runs (wraps within a file), then one burst that the small
        // ring cannot hold (moves to new files).
        for (unsigned batch = 0; batch < 10; ++batch) {
            for (unsigned k = 0; k < 6; ++k) {
                sent.push_back(make_message(unsigned(sent.size())));
                const message& m = sent.back();
                ASSERT_TRUE(writer->push(std::uint32_t(m.command.size()), m.command.data(), std::uint32_t(m.events.size()),
                                         m.events.data(), 0, nullptr));
            }
            ASSERT_TRUE(eventually([&] { return receiver.count() == sent.size(); })) << "batch " << batch;
        }
        for (unsigned k = 0; k < 120; ++k) {
            sent.push_back(make_message(unsigned(sent.size())));
            const message& m = sent.back();
            ASSERT_TRUE(writer->push(std::uint32_t(m.command.size()), m.command.data(), std::uint32_t(m.events.size()),
                                     m.events.data(), 0, nullptr));
        }
        ASSERT_TRUE(eventually([&] { return receiver.count() >= sent.size() && writer->pending() == 0; }));

        std::lock_guard guard(receiver.lock);
        ASSERT_EQ(receiver.got.size(), sent.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(receiver.got[i].command, sent[i].command) << i;
            EXPECT_EQ(receiver.got[i].events, sent[i].events) << i;
            EXPECT_EQ(receiver.numbers[i], i);
        }
        EXPECT_EQ(reader.skipped(), 0u);

        // Everything is acknowledged: the given-up files are deleted, the current one has rc = wc.
        const std::string folder = writer->folder();
        ASSERT_TRUE(eventually([&] {
            const auto files = ring_files(folder);
            if (files.size() != 1 || files.front() != writer->currentFile())
                return false;
            const datastream_header h = header_of(files.front());
            return h.rc == h.wc && h.round == 0 && h.next == 0;
        })) << "files left: " << ring_files(folder).size();
        const datastream_header h = header_of(writer->currentFile());
        EXPECT_GT(h.file_size, kHeaderSize + 700) << "the writer moved to larger files";
        EXPECT_EQ(std::memcmp(h.magic, kMagic, sizeof kMagic), 0);
        EXPECT_EQ(h.end_offset, h.file_size - kHeaderSize);
        reader.stop();
    }
    mmf_datastream_writer::destroyInstance();
    mmf_datastream_writer::setFirstFileSize(0);
}
