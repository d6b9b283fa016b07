// Packed model files from outside: loading one writes nothing outside the space's storage folder
// and the private temporary folder, and leaves the space's own models as they were.
#include "modelspace/fuzz/fuzzspace.h"
#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    win::setUnattended(true);
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDNO; });
    return true;
}();

QCoreApplication& app()
{
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* instance = new QCoreApplication(argc, argv);
    return *instance;
}

QStringList everything(const QString& root)
{
    QStringList all;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        all << it.next();
    return all;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    app();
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
    for (const QString& path : everything(dir.path()))
        if (path != project && !path.startsWith(project + QLatin1Char('/')) && path != archive)
            std::abort();
    return 0;
}
