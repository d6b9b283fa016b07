#include "core/types/options.h"

#include "core/types/corelog.h"

#include <QRegularExpression>

namespace {

struct Patterns {
    // From a "/" up to the next line break, the next blanks followed by "/", or the end.
    QRegularExpression segment{QStringLiteral("\\/.*?((?=(\\n|\\s+\\/)|$))")};
    QRegularExpression name{QString::fromUtf8("(^|\\s+)\\/([_0-9a-zA-Zа-яА-ЯёЁ]+)($|(?=(=|\\s|\\n)))")};
    // A leading "=" with one quotation mark after it, a trailing quotation mark with blanks after it.
    QRegularExpression quotes{QStringLiteral("^\\=\\\"?|\\\"\\s*$")};
};

const Patterns& patterns()
{
    static const Patterns p;
    return p;
}

// The written form of one option.
QString optionText(const QString& name, const QString& value)
{
    QString text = QLatin1Char('/') + name;
    if (value.isEmpty())
        return text;
    text += QLatin1Char('=');
    // Blanks would be folded and quotation marks at the ends taken for quoting: quote the value.
    bool quote = value.startsWith(QLatin1Char('"')) || value.endsWith(QLatin1Char('"'));
    for (QChar c : value)
        quote = quote || c.isSpace();
    if (quote)
        text += QLatin1Char('"') + value + QLatin1Char('"');
    else
        text += value;
    return text;
}

// What reading gives back for a value: every run of blanks (spaces, tabs) becomes one space.
QString folded(const QString& value)
{
    QString out;
    out.reserve(value.size());
    bool inBlanks = false;
    for (QChar c : value) {
        if (c.isSpace()) {
            if (!inBlanks)
                out += QLatin1Char(' ');
            inBlanks = true;
        } else {
            out += c;
            inBlanks = false;
        }
    }
    return out;
}

// Whether the written form reads back as this one option, with its value whole (blanks folded),
// and as nothing else.
bool readsBackAsItself(const QString& name, const QString& value, const QString& text)
{
    const Options back = Options::fromString(text);
    return back.size() == 1 && back.constBegin().key() == name && back.constBegin().value() == folded(value);
}

} // namespace

Options::Options(const QString& text) : QMap<QString, QString>(fromString(text)) {}

Options& Options::operator=(const QString& text)
{
    *this = fromString(text);
    return *this;
}

Options Options::fromString(const QString& text)
{
    const Patterns& p = patterns();
    Options set;
    auto segments = p.segment.globalMatch(text);
    while (segments.hasNext()) {
        const QString segment = segments.next().captured(0).simplified();
        // The name stands at the start of the piece. (Simplifying turns a blank outside ASCII
        // into a space, which did not end the piece: a " /word" further on is part of the text,
        // never a name of its own nor a name with a blank.)
        const QRegularExpressionMatch nameMatch = p.name.match(segment);
        if (!nameMatch.hasMatch() || nameMatch.capturedStart(0) != 0)
            continue;
        QString name = nameMatch.captured(0);
        name.remove(QLatin1Char('/'));
        QString value = segment.mid(nameMatch.capturedEnd(0));
        value.remove(p.quotes);
        set.insert(name, value);
    }
    return set;
}

QString Options::toString() const
{
    QString text;
    for (auto it = constBegin(); it != constEnd(); ++it) {
        const QString option = optionText(it.key(), it.value());
        if (!readsBackAsItself(it.key(), it.value(), option)) {
            ulvoCritical("Options::toString") << "Option left out, it cannot be written:" << it.key() << it.value();
            continue;
        }
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += option;
    }
    return text;
}

bool Options::setOption(const QString& name, const QString& value)
{
    if (!readsBackAsItself(name, value, optionText(name, value))) {
        ulvoCritical("Options::setOption") << "Option refused, it cannot be written:" << name << value;
        return false;
    }
    insert(name, value);
    return true;
}
