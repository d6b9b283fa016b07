#pragma once
// The compact JSON text of an array or an object, byte for byte what QJsonDocument's compact form
// gives, written straight into one buffer that is sized once from a first guess. Answers of the
// record lists run to tens of kilobytes; building them through QJsonDocument grew the text a few
// bytes at a time, and every growth went to the allocator that all the server's threads share.
#include "web/httpgate_api.h"

#include <QByteArray>

class QJsonArray;
class QJsonObject;

namespace webjson {

HTTPGATE_API QByteArray compact(const QJsonArray& array);
HTTPGATE_API QByteArray compact(const QJsonObject& object);

} // namespace webjson
