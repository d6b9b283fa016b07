// The readers of data and index files on arbitrary bytes: a pair made of the input is opened as
// the file being written (checked, repaired or set aside), its blocks are read back, a block is
// written after them, and a second opening finds a sound pair: no crash, no read outside a
// buffer, no endless chain.
#include "lgst/storage/files/lgst_data_storage_file.h"
#include "lgst/storage/files/lgst_files.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace norvane::lgst;
using namespace norvane::lgst::storage;

namespace {
QString work_dir()
{
    static const QString dir = [] {
        QString d = QDir::tempPath() + QStringLiteral("/lgst-fuzz-files-%1").arg(::getpid());
        QDir().mkpath(d);
        std::atexit([] { QDir(QDir::tempPath() + QStringLiteral("/lgst-fuzz-files-%1").arg(::getpid())).removeRecursively(); });
        return d;
    }();
    return dir;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The entry parser on its own.
    files::index_entry e;
    if (files::deserialize_entry(reinterpret_cast<const char*>(data), size, e))
        files::entry_is_sound(e, 56, 1 << 20, nullptr);

    std::uint16_t split = 0;
    if (size >= 2)
        std::memcpy(&split, data, 2);
    const std::size_t body = size >= 2 ? size - 2 : 0;
    const std::size_t data_bytes = body ? split % (body + 1) : 0;
    const QString root = work_dir();
    QDir(root).removeRecursively();
    set_storage_root(root);
    channel_config c;
    c.gid = 1;
    c.type = QStringLiteral("S");
    const QString dir = root + QStringLiteral("/1.0");
    QDir().mkpath(dir);
    {
        QFile d(dir + QStringLiteral("/1_0_20200101000000_-.nrvdat"));
        d.open(QIODevice::WriteOnly);
        d.write(reinterpret_cast<const char*>(data) + 2, static_cast<qint64>(data_bytes));
        QFile i(dir + QStringLiteral("/1_0_20200101000000_-.nrvdix"));
        i.open(QIODevice::WriteOnly);
        i.write(reinterpret_cast<const char*>(data) + 2 + data_bytes, static_cast<qint64>(body - data_bytes));
    }
    std::int64_t last_time = 0;
    {
        files::lgst_data_storage_file storage(&c, nullptr);
        std::unique_ptr<lgst_data_block> block = storage.read_block(INT64_MIN, INT64_MAX);
        for (int n = 0; block && n < 10000; ++n) {
            if (block->size() > block_bytes)
                std::abort();
            last_time = std::max(last_time, block->end());
            block = storage.read_next_block(*block);
        }
        // A record after everything read is stored.
        lgst_data_block fresh;
        char record[14] = {};
        const std::int64_t t = std::max<std::int64_t>(last_time + 1, 132000000000000000LL);
        std::memcpy(record, &t, 8);
        record[12] = 1;
        fresh.append(record, 14);
        if (storage.write(&fresh).bytes != 14)
            std::abort();
    }
    {
        // A second opening finds the pair being written sound: no rebuild, nothing set aside.
        files::lgst_data_storage_file storage(&c, nullptr);
        if (storage.need_new_file())
            std::abort();
        std::unique_ptr<lgst_data_block> last = storage.read_last_block();
        if (!last || last->end() < 132000000000000000LL)
            std::abort();
    }
    return 0;
}
