#pragma once
// The compact JSON text of an array or an object, byte for byte what QJsonDocument's compact form
// gives, written straight into one buffer that is sized once from a first guess. Answers of the
// record lists run to tens of kilobytes; building them through QJsonDocument grew the text a few
// bytes at a time, and every growth went to the allocator that all the server's threads share.
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QtGlobal>

class QJsonArray;
class QJsonObject;
class QJsonValue;

namespace webjson {

HTTPGATE_API QByteArray compact(const QJsonArray& array);
HTTPGATE_API QByteArray compact(const QJsonObject& object);
// One value's text appended to `out`, for answers written a value at a time without a QJsonArray of
// their own (the history of a parameter: thousands of events, each a small array).
HTTPGATE_API void appendValue(QByteArray& out, const QJsonValue& value);
// A number's text as appendValue writes it for a QJsonValue holding it, without making one.
HTTPGATE_API void appendNumber(QByteArray& out, double value);
HTTPGATE_API void appendInteger(QByteArray& out, qint64 value);

} // namespace webjson
