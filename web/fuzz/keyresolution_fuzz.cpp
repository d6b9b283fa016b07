// Key and path resolution on any text: whatever webpaths::confine answers lies inside its root,
// and a text with a ".." segment is never answered.
#include "web/controllers/pathguard.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir base;
    static const QString root = [] {
        QDir().mkpath(base.path() + QStringLiteral("/root/sub"));
        QFile::link(base.path(), base.path() + QStringLiteral("/root/up"));
        return webpaths::canonicalFolder(base.path() + QStringLiteral("/root"));
    }();
    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(data), int(size));
    const QString joined = root + QLatin1Char('/') + webpaths::slashed(key);
    const QString resolved = webpaths::confine(joined, {root});
    if (!resolved.isEmpty()) {
        if (!webpaths::isInside(resolved, root) || webpaths::hasParentSegment(key))
            std::abort();
        // Through the link that leads out ("up", a folder of that name or below it; "upper" is
        // another name).
        const QString up = base.path() + QStringLiteral("/root/up");
        if (resolved == up || resolved.startsWith(up + QLatin1Char('/')))
            std::abort();
    }
    return 0;
}
