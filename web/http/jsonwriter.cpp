#include "web/http/jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <cmath>

namespace {

// What the list answers of a page of records usually need; the buffer grows by doubling past it.
constexpr int kFirstGuess = 16 * 1024;

// Qt's own text of one value, for the rare forms written here otherwise than by the fast path.
void appendByQt(QByteArray& out, const QJsonValue& value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    out.append(text.constData() + 1, text.size() - 2); // without the array's brackets
}

const char kHex[] = "0123456789abcdef";

// A string as QJsonDocument writes it: the usual escapes, everything else as UTF-8. Control
// characters without a short escape and surrogates (paired or not) are left to Qt.
void appendString(QByteArray& out, const QString& text)
{
    const int start = out.size();
    out.append('"');
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (u < 0x80) {
            switch (u) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case '\b': out.append("\\b", 2); break;
            case '\f': out.append("\\f", 2); break;
            case '\n': out.append("\\n", 2); break;
            case '\r': out.append("\\r", 2); break;
            case '\t': out.append("\\t", 2); break;
            default:
                if (u < 0x20) {
                    const char escape[] = {'\\', 'u', '0', '0', kHex[u >> 4], kHex[u & 15]};
                    out.append(escape, 6);
                } else {
                    out.append(char(u));
                }
            }
        } else if (u < 0x800) {
            const char bytes[] = {char(0xc0 | (u >> 6)), char(0x80 | (u & 0x3f))};
            out.append(bytes, 2);
        } else if (u >= 0xd800 && u <= 0xdfff) {
            out.truncate(start);
            appendByQt(out, QJsonValue(text));
            return;
        } else {
            const char bytes[] = {char(0xe0 | (u >> 12)), char(0x80 | ((u >> 6) & 0x3f)), char(0x80 | (u & 0x3f))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

// Whole numbers that fit a 64-bit integer come out as integers, others in the shortest form that
// reads back the same; infinities and NaN as null.
void appendNumber(QByteArray& out, const QJsonValue& value)
{
    const double d = value.toDouble();
    if (!std::isfinite(d)) {
        out.append("null", 4);
        return;
    }
    if (std::trunc(d) == d) {
        if (std::fabs(d) < 4.0e18) { // well inside the 64-bit range; beyond it Qt decides
            out.append(QByteArray::number(qint64(d)));
            return;
        }
        appendByQt(out, value);
        return;
    }
    out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
}

void appendArray(QByteArray& out, const QJsonArray& array);
void appendObject(QByteArray& out, const QJsonObject& object);

void appendAnyValue(QByteArray& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined: out.append("null", 4); break;
    case QJsonValue::Bool: value.toBool() ? out.append("true", 4) : out.append("false", 5); break;
    case QJsonValue::Double: appendNumber(out, value); break;
    case QJsonValue::String: appendString(out, value.toString()); break;
    case QJsonValue::Array: appendArray(out, value.toArray()); break;
    case QJsonValue::Object: appendObject(out, value.toObject()); break;
    }
}

void appendArray(QByteArray& out, const QJsonArray& array)
{
    out.append('[');
    bool first = true;
    for (const QJsonValue& value : array) {
        if (!first)
            out.append(',');
        first = false;
        appendAnyValue(out, value);
    }
    out.append(']');
}

void appendObject(QByteArray& out, const QJsonObject& object)
{
    out.append('{');
    bool first = true;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        if (!first)
            out.append(',');
        first = false;
        appendString(out, it.key());
        out.append(':');
        appendAnyValue(out, it.value());
    }
    out.append('}');
}

} // namespace

namespace webjson {

QByteArray compact(const QJsonArray& array)
{
    QByteArray out;
    out.reserve(kFirstGuess);
    appendArray(out, array);
    return out;
}

QByteArray compact(const QJsonObject& object)
{
    QByteArray out;
    out.reserve(kFirstGuess);
    appendObject(out, object);
    return out;
}

void appendValue(QByteArray& out, const QJsonValue& value) { appendAnyValue(out, value); }

} // namespace webjson
