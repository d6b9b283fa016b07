#pragma once
// JSON of records, for the web server's record queries and the web configurator: one record handle
// becomes a QJsonObject, a list of records a QJsonArray of such objects. Only writing: nothing is
// read back.
//
// The conversion walks the Qt meta-properties of the handle class, so every property the class
// declares becomes a key named after it: the three of Describe first ("typeDescribe", "working",
// "enableWork"), then the class's own in declaration order. `fields` chooses a subset by name
// (exact, case-sensitive; base properties too); an empty list means all. Values go through
// QJsonValue::fromVariant: identifiers, access levels and type codes come out as their text (the
// conversions the library registers at load), a code without text as null.
//
// Parameters always get one more key, "property": the analog scale, precision and borders with the
// border algorithm; the discrete states with their captions and short state names; an empty object
// for string and outflow parameters.
//
// Failures are part of the answer, never thrown: a null handle gives {"error": "describe is
// invalid"}; an unknown field name puts "describe of <kind> does not contains field '<name>'" under
// "error" (the last one wins) and logs it; a property that cannot be read (the input's "typeRefusal"
// and "typeAction") is logged and written as null.
//
// All static; no state, no lock. Records are read in the calling thread under the handles' rules.
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "core/ulvocore_api.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QStringList>

class ULVOCORE_API JsonParcer {
public:
    JsonParcer() = default;
    JsonParcer(const JsonParcer&) = default;
    JsonParcer(JsonParcer&&) = default;
    // There is nothing to copy.
    JsonParcer& operator=(const JsonParcer&) { return *this; }
    JsonParcer& operator=(JsonParcer&&) { return *this; }
    ~JsonParcer() = default;

    static QJsonObject toJson(const DescribeStation& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeConnection& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeUserGroup& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeDevice& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeComplex& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeModule& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeInput& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeParameter& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeFolder& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeArchive& record, const QStringList& fields = {});
    static QJsonObject toJson(const DescribeAlgorithm& record, const QStringList& fields = {});

    // The objects of the records, in list order.
    static QJsonArray toJson(const QList<DescribeStation>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeConnection>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeUserGroup>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeDevice>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeComplex>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeModule>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeInput>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeParameter>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeFolder>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeArchive>& records, const QStringList& fields = {});
    static QJsonArray toJson(const QList<DescribeAlgorithm>& records, const QStringList& fields = {});
};
