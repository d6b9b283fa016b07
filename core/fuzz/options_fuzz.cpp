// Option strings from outside (records, command lines): reading never fails, every name read is a
// name, what is read is written back and reads again as the same set (an option that cannot be
// written is left out and said so), and an option that setOption accepts reads back as itself.
#include "core/types/options.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {

std::atomic<int> g_refusals{0};

void countRefusals(QtMsgType type, const QMessageLogContext&, const QString&)
{
    if (type == QtCriticalMsg)
        ++g_refusals;
}

const bool g_quiet = [] {
    qInstallMessageHandler(&countRefusals);
    return true;
}();

bool isNameCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'_' || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') ||
           (u >= 0x0430 && u <= 0x044F) || (u >= 0x0410 && u <= 0x042F) || u == 0x0451 || u == 0x0401;
}

// What reading makes of a value: blanks folded into one space.
QString folded(const QString& value)
{
    QString out;
    bool blanks = false;
    for (QChar c : value) {
        if (c.isSpace()) {
            if (!blanks)
                out += QLatin1Char(' ');
            blanks = true;
        } else {
            out += c;
            blanks = false;
        }
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<int>(size));

    const Options read = Options::fromString(text);
    for (auto it = read.constBegin(); it != read.constEnd(); ++it) {
        if (it.key().isEmpty())
            std::abort();
        for (QChar c : it.key())
            if (!isNameCharacter(c))
                std::abort();
    }

    g_refusals = 0;
    const QString written = read.toString();
    const int leftOut = g_refusals.load();
    const Options again = Options::fromString(written);
    if (again.size() + leftOut != read.size())
        std::abort();
    for (auto it = again.constBegin(); it != again.constEnd(); ++it)
        if (!read.contains(it.key()) || read.value(it.key()) != it.value())
            std::abort();
    if (Options::fromString(again.toString()) != again)
        std::abort();

    // The text cut in two at its first line break: a name and a value for setOption.
    const int cut = text.indexOf(QLatin1Char('\n'));
    const QString name = cut < 0 ? text : text.left(cut);
    const QString value = cut < 0 ? QString() : text.mid(cut + 1);
    Options set = read;
    if (set.setOption(name, value)) {
        const Options back = Options::fromString(set.toString());
        if (!back.contains(name) || back.value(name) != folded(value))
            std::abort();
    } else if (set != read) {
        std::abort();
    }
    return 0;
}
