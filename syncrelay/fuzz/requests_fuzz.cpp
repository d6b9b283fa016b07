// Request texts and contexts from peers: the keys are read without fault, numbers stay in their
// ranges, and an address built from the parsed keys reads back as the same address.
#include "syncrelay/requesttext.h"

#include <QRegularExpression>

#include <cstdint>
#include <cstdlib>

using namespace syncrelay;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<int>(size));
    const int command = commandOfData(bytes);
    if (command < 0 || command > CmdUnknown)
        std::abort();
    bool found = false;
    itemValue(bytes, "toWB", &found);
    if (found != hasItem(bytes, "toWB"))
        std::abort();
    RequestKeys keys;
    parseRequestKeys(fromCp1251(bytes), keys, [](const QString&) {});
    if (keys.id < -2 || keys.newId < -1)
        std::abort();
    // An address of plain names reads back as itself.
    if (!keys.multitude.contains(QLatin1Char('/')) && !keys.multitude.contains(QLatin1Char('&')) &&
        !keys.multitude.contains(QLatin1Char('=')) && keys.multitude == keys.multitude.trimmed() && keys.id >= 0 &&
        !keys.section.isEmpty() && !keys.section.contains(QRegularExpression(QStringLiteral("[/,&=]"))) &&
        keys.section == keys.section.trimmed()) {
        RequestKeys again;
        parseRequestKeys(fromCp1251(buildCommandText(CmdGetData, keys.multitude, keys.section, keys.id, 0, nullptr, 0)),
                         again);
        if (again.multitude != keys.multitude || again.section != keys.section || again.id != keys.id)
            std::abort();
    }
    return 0;
}
