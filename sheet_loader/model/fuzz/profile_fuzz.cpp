// Profiles from outside: whatever the bytes, reading answers a model or nothing, and a model's
// workbook name is empty or a plain file name (never a path into another folder).
#include "sheet_loader/model/downloadmodel.h"

#include <QBuffer>
#include <QByteArray>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

const bool g_quiet = [] {
    qInstallMessageHandler(&quiet);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    std::unique_ptr<DownloadModel> model(DownloadModel::readProfile(buffer));
    if (model && !model->fileName().isEmpty() && !DownloadModel::isPlainFileName(model->fileName()))
        std::abort();
    return 0;
}
