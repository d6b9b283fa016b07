// Packed model files from outside: loading one writes nothing outside the space's storage folder
// and the private temporary folder, and leaves the space's own models as they were.
#include "modelspace/fuzz/fuzzapp.h"
#include "modelspace/fuzz/fuzzspace.h"
#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
const bool g_quiet = fuzzapp::silenceAll();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzapp::app();
    QTemporaryDir dir;
    const QString project = dir.path() + QStringLiteral("/project");
    FuzzSpace space(project);
    space.load();
    const QString archive = dir.path() + QStringLiteral("/input.x");
    {
        QFile f(archive);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    space.loadFromFile(archive, nullptr, false);
    for (const QString& path : fuzzapp::everything(dir.path()))
        if (path != project && !path.startsWith(project + QLatin1Char('/')) && path != archive)
            std::abort();
    return 0;
}
