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
// A sound pair of three blocks (2,500 records with state changes), made once by the storage.
const std::pair<QByteArray, QByteArray>& sound_pair()
{
    static const std::pair<QByteArray, QByteArray> pair = [] {
        const QString root = work_dir() + QStringLiteral("-sound");
        QDir(root).removeRecursively();
        set_storage_root(root);
        channel_config c;
        c.gid = 1;
        c.type = QStringLiteral("S");
        {
            files::lgst_data_storage_file storage(&c, nullptr);
            std::unique_ptr<lgst_data_block> previous;
            for (int b = 0; b < 3; ++b) {
                auto block = std::make_unique<lgst_data_block>(previous ? previous->last_record() : nullptr);
                std::string bytes(14 * (b < 2 ? 1000 : 500), '\0');
                for (std::size_t i = 0; i < bytes.size() / 14; ++i) {
                    const std::int64_t t = 132000000000000000LL + (b * 1000 + static_cast<std::int64_t>(i) + 1) * 10000000LL;
                    std::memcpy(&bytes[i * 14], &t, 8);
                    const float v = static_cast<float>(i % 17);
                    std::memcpy(&bytes[i * 14 + 8], &v, 4);
                    bytes[i * 14 + 12] = static_cast<char>(1 + (i / 100) % 3);
                }
                block->append(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
                storage.write(block.get());
                previous = std::move(block);
            }
        }
        const QStringList names = QDir(root + QStringLiteral("/1.0")).entryList(QDir::Files, QDir::Name);
        QByteArray data_bytes, index_bytes;
        for (const QString& n : names) {
            QFile f(root + QStringLiteral("/1.0/") + n);
            f.open(QIODevice::ReadOnly);
            (n.endsWith(QStringLiteral(".nrvdat")) ? data_bytes : index_bytes) = f.readAll();
        }
        QDir(root).removeRecursively();
        return std::make_pair(data_bytes, index_bytes);
    }();
    return pair;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The entry parser on its own.
    files::index_entry e;
    if (files::deserialize_entry(reinterpret_cast<const char*>(data), size, e))
        files::entry_is_sound(e, 56, 1 << 20, nullptr);

    QByteArray data_file, index_file;
    if (size > 0 && (data[0] & 1)) {
        // Patches over a sound pair: (u16 position, u8 value, u8 which file) each.
        const auto& [sound_data, sound_index] = sound_pair();
        data_file = sound_data;
        index_file = sound_index;
        for (std::size_t i = 1; i + 4 <= size; i += 4) {
            std::uint16_t at;
            std::memcpy(&at, data + i, 2);
            QByteArray& target = (data[i + 3] & 1) ? index_file : data_file;
            if (target.size() > 0)
                target[at % target.size()] = static_cast<char>(data[i + 2]);
            if (data[i + 3] & 2)
                target.truncate(at % (target.size() + 1));
        }
    } else {
        // Raw bytes: the first two choose where the data file ends and the index begins.
        std::uint16_t split = 0;
        if (size >= 3)
            std::memcpy(&split, data + 1, 2);
        const std::size_t body = size >= 3 ? size - 3 : 0;
        const std::size_t data_bytes = body ? split % (body + 1) : 0;
        data_file = QByteArray(reinterpret_cast<const char*>(data) + 3, static_cast<int>(data_bytes));
        index_file = QByteArray(reinterpret_cast<const char*>(data) + 3 + data_bytes, static_cast<int>(body - data_bytes));
    }
    // The storage root is set after the sound pair was made (it makes its own).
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
        d.write(data_file);
        QFile i(dir + QStringLiteral("/1_0_20200101000000_-.nrvdix"));
        i.open(QIODevice::WriteOnly);
        i.write(index_file);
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
