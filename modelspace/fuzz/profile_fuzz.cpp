// Space profiles from outside: a profile the space cannot read whole loads no model and is kept
// byte for byte through a later save.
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
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    win::setUnattended(true);
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzapp::app();
    QTemporaryDir dir;
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    FuzzSpace space(dir.path());
    QDir().mkpath(space.getPathStorage());
    {
        QFile f(space.profilePath());
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(input);
    }
    space.load();
    if (!space.isValid()) {
        if (!space.children().isEmpty())
            std::abort();
        space.save();
        QFile f(space.profilePath());
        if (!f.open(QIODevice::ReadOnly) || f.readAll() != input)
            std::abort();
    }
    return 0;
}
