// The local name of a download (HttpDownloader::downloadFileName): whatever the URL, the name is
// empty or a plain file name: no separator, not "." or "..", no control character, at most 255
// bytes, and a file made of it in a folder stays in that folder.
#include "widgets/transfer/httptransfer.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString url = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const QString name = HttpDownloader::downloadFileName(url);
    if (name.isEmpty())
        return 0;
    if (name == QLatin1String(".") || name == QLatin1String("..") || name.toUtf8().size() > 255)
        std::abort();
    for (QChar c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            std::abort();
    const QString folder = QStringLiteral("/downloads");
    if (QDir::cleanPath(folder + QLatin1Char('/') + name).section(QLatin1Char('/'), 0, -2) != folder)
        std::abort();
    return 0;
}
