// The long-term storage's memory with many channels, one run: the resident memory of this
// process (VmRSS) over 10,000 channels (or the count given as the first argument) of a type that
// stores every point:
//   - opened on an empty storage root;
//   - after one train of 5 points per channel, staged and not yet flushed;
//   - after a flush of every storage;
//   - while trains follow, each flushed, up to 200 trains (1000 points, a whole block) per
//     channel (the third argument gives the number of trains): a channel's memory must not grow
//     with the records of its newest block;
//   - in a second process (this program run again on the same folder), reopened on the files
//     (each channel reads its last block back), then after one more train and a flush.
// Each line gives the process's resident memory and the growth over the start, in MB and in
// bytes per channel, the growth of the heap in use in bytes per channel (what the channels hold,
// without the pages the allocator keeps), and what the storages count as held for records (cached
// blocks and staging buffers). The temporary folder is removed at the end.
#include "bench/memory.h"
#include "bench/lgst/manager_double.h"
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/processing/operations/lgst_operation_write.h"
#include "lgst/storage/lgst_channel_storage.h"
#include "lgst/storage/lgst_storage_manager.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <string>
#include <vector>

using namespace norvane::lgst;

namespace {

constexpr std::int64_t kSecond = 10000000;
const std::int64_t kStart = 133500000000000000LL; // 2024
constexpr int kTrain = 5;

using benchmemory::heapInUse;
using benchmemory::residentKb;

using lgstbench::manager_double;

struct station {
    std::vector<channel_config> configs;
    std::vector<std::unique_ptr<channel::lgst_channel>> channels;
    manager_double manager;

    void open(int count)
    {
        configs.resize(static_cast<std::size_t>(count));
        for (int c = 0; c < count; ++c) {
            configs[c].gid = 1 + static_cast<std::uint32_t>(c);
            configs[c].type = QStringLiteral("S");
            channels.push_back(std::make_unique<channel::lgst_channel>(&configs[c], &manager));
        }
    }
    // Bytes the channels' storages hold for records: cached blocks, staging buffers.
    std::uint64_t held_bytes()
    {
        std::uint64_t total = 0;
        for (auto& c : channels) {
            if (storage::lgst_channel_storage* st = c->storage())
                total += st->cache().memory_bytes() + st->record_buffer_bytes();
        }
        return total;
    }
    void write_train(int round)
    {
        std::string bytes(kTrain * 14, '\0');
        for (std::size_t c = 0; c < channels.size(); ++c) {
            for (int i = 0; i < kTrain; ++i) {
                const std::int64_t t = kStart + (round * kTrain + i) * kSecond;
                const float v = static_cast<float>(c + i);
                char* q = bytes.data() + i * 14;
                std::memcpy(q, &t, 8);
                std::memcpy(q + 8, &v, 4);
                q[12] = 1;
            }
            const QByteArray head = QByteArrayLiteral("cmd=write&gid=") + QByteArray::number(configs[c].gid);
            channels[c]->put(std::make_unique<communication::lgst_task>(static_cast<std::size_t>(head.size()), head.constData(),
                                                                        bytes.size(), bytes.data(), std::size_t(0), nullptr));
            channels[c]->run();
        }
    }
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
    const bool reopen = argc > 2 && std::strcmp(argv[2], "-") != 0;
    const int trains = argc > 3 ? std::atoi(argv[3]) : 200;
    operation::global_data_filter() = 0;
    QTemporaryDir temporary;
    const QString root = reopen ? QString::fromLocal8Bit(argv[2]) : temporary.path();
    storage::set_storage_root(root);
    const long base = residentKb();
    const double heap_base = static_cast<double>(heapInUse());
    station* current = nullptr;
    auto report = [&](const char* what) {
        const long now = residentKb();
        std::printf("%-44s rss %7.1f MB  growth %7.1f MB  %7.0f bytes/channel  heap %7.0f bytes/channel", what, now / 1024.0,
                    (now - base) / 1024.0, (now - base) * 1024.0 / count, (static_cast<double>(heapInUse()) - heap_base) / count);
        if (current)
            std::printf("  held %7.1f MB", current->held_bytes() / 1048576.0);
        std::printf("\n");
        std::fflush(stdout);
    };
    if (!reopen) {
        std::printf("%d channels\n", count);
        report("start");
        {
            station s;
            current = &s;
            s.open(count);
            report("opened on an empty root");
            s.write_train(0);
            report("one train staged");
            storage::lgst_storage_manager::instance()->flush_all();
            report("flushed");
            for (int round = 1; round < trains; ++round) {
                s.write_train(round);
                storage::lgst_storage_manager::instance()->flush_all();
                if (round % 50 == 49 || round + 1 == trains) {
                    const std::string what = std::to_string((round + 1) * kTrain) + " points a channel, flushed";
                    report(what.c_str());
                }
            }
            current = nullptr;
        }
        storage::lgst_storage_manager::destroy();
        std::printf("second process\n");
        std::fflush(stdout);
        QProcess again;
        again.setProcessChannelMode(QProcess::ForwardedChannels);
        again.start(QCoreApplication::applicationFilePath(), {QString::number(count), root, QString::number(trains)});
        again.waitForFinished(-1);
        return again.exitCode();
    }
    report("start");
    {
        station s;
        current = &s;
        s.open(count);
        report("reopened on the files");
        s.write_train(std::max(trains, 1));
        storage::lgst_storage_manager::instance()->flush_all();
        report("one more train, flushed");
        current = nullptr;
    }
    storage::lgst_storage_manager::destroy();
    return 0;
}
