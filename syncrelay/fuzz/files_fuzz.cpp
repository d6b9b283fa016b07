// Multitude files from outside (a damaged disk, a hand-edited file): any bytes either load or are
// set aside as "~"; what loads is written again and reads back as the same multitude.
#include "syncrelay/relaystore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace syncrelay;

namespace {

// Sections and items of a multitude as one comparable text.
QByteArray modelOf(Multitude& m)
{
    QByteArray out;
    for (const auto& [name, section] : m.sections) {
        out += name.toUtf8() + ':';
        for (std::size_t id = 0; id < section->items.size(); ++id)
            if (const MultitudeItem* item = section->items[id].get())
                out += QByteArray::number(static_cast<qulonglong>(id)) + (item->blockMarker ? "*" : "=") +
                       item->data.toHex() + ';';
        out += '\n';
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    const QString folder = dir.path();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    {
        QFile f(folder + QStringLiteral("/0__x.multitude"));
        if (!f.open(QIODevice::WriteOnly))
            std::abort();
        f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    }
    RelayStore store(folder, nullptr);
    store.scanFolder();
    Multitude* m = nullptr;
    if (!store.loadFile(QStringLiteral("0__x.multitude"), &m, true, false)) {
        if (!QFile::exists(folder + QStringLiteral("/0__x.multitude~")))
            std::abort(); // an unreadable file is set aside
        return 0;
    }
    const QByteArray before = modelOf(*m);
    m->changed = true;
    if (!store.writeFile(*m, false))
        std::abort();
    RelayStore again(folder, nullptr);
    Multitude* n = nullptr;
    if (!again.loadFile(m->fileName, &n, true, false))
        std::abort(); // what this station writes it reads
    if (modelOf(*n) != before)
        std::abort();
    return 0;
}
