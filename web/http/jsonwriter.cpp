#include "web/http/jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QLocale>
#include <QString>

#include <charconv>
#include <cmath>
#include <cstring>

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

void appendNumber(QByteArray& out, const QJsonValue& value) { webjson::appendNumber(out, value.toDouble()); }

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

void appendInteger(QByteArray& out, qint64 value)
{
    // Into the answer itself: QByteArray::number made a new array for every number.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, int(end - digits));
}

// Whole numbers that a double holds exactly (up to 2^53) come out as integers, others in the
// shortest form that reads back the same, as Qt writes them (101756141838532608 is
// "101756141838532600"); infinities and NaN as null.
void appendNumber(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null", 4);
        return;
    }
    if (std::trunc(value) == value) {
        if (std::fabs(value) <= 9007199254740992.0) {
            appendInteger(out, qint64(value));
            return;
        }
        appendByQt(out, QJsonValue(value));
        return;
    }
    // The shortest digits that read back the same are the same digits Qt writes; where the two
    // would choose between plain and exponent form differently (the exponent forms, as 1e-04 for
    // Qt's 0.0001), Qt writes it.
    char text[32];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    if (std::memchr(text, 'e', size_t(end - text)) == nullptr) {
        out.append(text, int(end - text));
        return;
    }
    out.append(QByteArray::number(value, 'g', QLocale::FloatingPointShortest));
}

} // namespace webjson
