// The ring reader on arbitrary datastream files: the input is the data area (and, in its first
// 9 bytes, wc, rc and the round flag). The reader must end idle with every delivered task a
// well-formed write, reading nothing beyond the file.
#include "history/ring/ringformat.h"
#include "lgst/communication/mmf_datastream_reader.h"

#include <QDir>
#include <QFile>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace mmf = norvane::communication::mmf;
using norvane::communication::mmf::mmf_datastream_reader;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using norvane::lgst::communication::servicepoint::servicepoint_receiver_eif;

namespace {

class checking_receiver : public servicepoint_receiver_eif {
public:
    void receive(std::unique_ptr<lgst_task> task) override
    {
        const QString size = task->value(lgst_task::part_data, QStringLiteral("szstream"));
        if (task->value(lgst_task::part_data, QStringLiteral("cmd")) != QLatin1String("write")
            || size.toInt() != task->content_size() || task->content_size() % 14 != 0)
            std::abort();
    }
    void set_sender(servicepoint_client_iif*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The reader opens no file whose data area is not larger than the smallest message (it waits
    // for a good one, never idle): nine bytes of cursors and round flag, then the data area.
    if (size < 9 + mmf::kMinMessage + 1 || size > 1 << 16)
        return 0;
    static const QString root = [] {
        const QString dir = QDir::tempPath() + QStringLiteral("/lgst-ring-fuzz-%1").arg(::getpid());
        QDir().mkpath(dir + QStringLiteral("/proj/_buffer"));
        mmf_datastream_reader::set_retry_pause_ms(0);
        return dir;
    }();
    const std::uint32_t end = static_cast<std::uint32_t>(size - 9);
    std::uint32_t wc, rc;
    std::memcpy(&wc, data, 4);
    std::memcpy(&rc, data + 4, 4);
    mmf::datastream_header header = mmf::newHeader(end + mmf::kHeaderSize);
    header.wc = wc % end;
    header.rc = rc % end;
    header.round = data[8] & 1;
    QByteArray file(int(end + mmf::kHeaderSize), '\0');
    std::memcpy(file.data(), &header, sizeof header);
    std::memcpy(file.data() + mmf::kHeaderSize, data + 9, end);
    const QString path = root + QStringLiteral("/proj/_buffer/20260101000000.rbm");
    {
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(file);
    }
    checking_receiver receiver;
    {
        const QByteArray storage = root.toUtf8();
        mmf_datastream_reader reader(&receiver, storage.constData(), "proj");
        reader.start();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!reader.idle()) {
            if (std::chrono::steady_clock::now() > limit)
                std::abort(); // the loop stalled
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".rlog"));
    return 0;
}
