// The read request on arbitrary texts: over a small stored channel, every request ends with
// exactly one eof, and packets hold whole records.
#include "lgst/processing/operations/lgst_operation_read.h"
#include "lgst/storage/lgst_channel_storage.h"
#include "lgst/storage/lgst_storage_manager.h"

#include <QDir>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

using namespace norvane::lgst;

namespace {

// Stands in for the channel: it counts the closing answers and checks the size of the others. The
// storage is borrowed and shared by all inputs.
class channel_double : public channel::lgst_channel_iif {
public:
    explicit channel_double(storage::lgst_channel_storage* s) : m_storage(s) {}
    bool send_answer(std::unique_ptr<communication::lgst_task> task) override
    {
        // The closing answer is recognised by its data and its content is not measured. Any other
        // must be a multiple of the 14-byte record: 2,800 bytes are 200 records, 2,801 abort.
        if (task->value(1, QStringLiteral("eof")) == QLatin1String("1"))
            ++eofs;
        else if (task->content_size() % 14 != 0)
            std::abort();
        return true;
    }
    channel_config* channel_record() override { return &config; }
    void register_operation(operation::lgst_operation*) override {}
    int unregister_operation(operation::lgst_operation*) override { return 1; }
    std::uint32_t next_operation_number() override { return 0; }
    QString name_text() const override { return QString(); }
    const std::uint32_t* parameter_id() const override { return &config.gid; }
    std::uint8_t data_type() const override { return 6; }
    storage::lgst_channel_storage* storage() override { return m_storage; }
    ulvo::ITracePage* read_page() override { return nullptr; }
    ulvo::ITracePage* write_page() override { return nullptr; }
    channel_config config;
    int eofs = 0;

private:
    storage::lgst_channel_storage* m_storage;
};

storage::lgst_channel_storage* stored_channel()
{
    // Built on the first input and kept for the whole process, so later inputs read the same
    // records.
    static storage::lgst_channel_storage* s = [] {
        const QString root = QDir::tempPath() + QStringLiteral("/lgst-fuzz-read-%1").arg(::getpid());
        QDir(root).removeRecursively();
        storage::set_storage_root(root);
        // atexit takes a plain function, which cannot capture root, so the path is put together
        // again.
        std::atexit([] { QDir(QDir::tempPath() + QStringLiteral("/lgst-fuzz-read-%1").arg(::getpid())).removeRecursively(); });
        // Static because the storage is given its address and lives on after this function.
        static channel_config c;
        c.gid = 2;
        c.type = QStringLiteral("S");
        auto* storage = new storage::lgst_channel_storage(&c, nullptr);
        std::string bytes(3000 * 14, '\0');
        // Times rise by 10,000,000 per record. Byte 12 changes every 500 records: 1 for records 0
        // to 499, 2 from 500, and 6 up to 2,999.
        for (int i = 0; i < 3000; ++i) {
            const std::int64_t t = 132000000000000000LL + i * 10000000LL;
            std::memcpy(&bytes[i * 14], &t, 8);
            bytes[i * 14 + 12] = static_cast<char>(1 + i / 500);
        }
        storage->place_in_cache(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        storage->flush();
        return storage;
    }();
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    channel_double ch(stored_channel());
    ch.config.gid = 2;
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<int>(size));
    // The input is the request's data; the content is empty and the context is the six characters
    // "s_id=1".
    auto task = std::make_unique<communication::lgst_task>(static_cast<std::size_t>(text.size()), text.constData(),
                                                           std::size_t(0), nullptr, std::size_t(6), "s_id=1");
    operation::lgst_operation_read read(&ch, std::move(task));
    read.run();
    // Checked straight after run() returns, so the closing answer must have been sent by then, for
    // malformed requests too. None and two are both failures.
    if (ch.eofs != 1)
        std::abort();
    return 0;
}
