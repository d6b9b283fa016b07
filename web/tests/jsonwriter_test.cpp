// The answers' JSON writer against QJsonDocument's compact text: the same bytes for every kind of
// value, for the forms it leaves to Qt, for nested trees and for random ones.
#include "web/http/jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

// Serialises the same Qt JSON value twice, with webjson::compact and through QJsonDocument, and
// demands identical bytes, so Qt's own output is the expected text nearly everywhere. The cases
// grow from single numbers and strings, wrapped in a container because a document holds an array
// or an object, to a hand-written tree and then to generated ones. The tests share no state; the
// generated trees come from a seeded engine handed down the recursion by reference.
QByteArray qtText(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }
QByteArray qtText(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

TEST(JsonWriterTest, NumbersAsQtWritesThem)
{
    // The values sit around the places where number formatting changes. 9007199254740993.0 is 2^53
    // + 1, which a double cannot hold, so it becomes 9007199254740992. 9.2e18 still fits a qint64,
    // while 1e19 does not. Infinity and NaN have no JSON number form.
    const double numbers[] = {0.0, -0.0, 1.0, -1.0, 750.0, 0.1, 1.0 / 3.0, -2.5e-7, 1.5e300, 99999.0, 100000.0,
                              1e15, 1e16, 1e17, 9007199254740993.0, 4.1e18, 9.2e18, 1e19, 1e20, -1e20,
                              std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max()};
    for (const double d : numbers) {
        const QJsonArray array{d};
        EXPECT_EQ(webjson::compact(array), qtText(array)) << d;
    }
    // As an integer, 9007199254740993 is exact, but a detour through double would end in 2. The
    // two limits check the longest digits and the one value whose negation overflows.
    const qint64 integers[] = {0, 42, -42, 2147483648LL, 9007199254740993LL, std::numeric_limits<qint64>::max(),
                               std::numeric_limits<qint64>::min()};
    for (const qint64 i : integers) {
        const QJsonArray array{i};
        EXPECT_EQ(webjson::compact(array), qtText(array)) << i;
    }
}

TEST(JsonWriterTest, StringsAsQtWritesThem)
{
    // Besides the escapes, the units cover the edges of UTF-8 lengths: 0x7f takes one byte, 0x7ff
    // two and 0x800 three. A surrogate pair makes one four-byte character, while 0xd800 and 0xdc00
    // alone have no valid encoding, so Qt's replacement decides.
    const QString texts[] = {QString(), QStringLiteral("plain"), QStringLiteral("quote \" and \\ back"),
                             QStringLiteral("\b\f\n\r\t/"), QString(QChar(1)) + QChar(0x1f) + QChar(0x7f),
                             QString::fromUtf8("Вход 0.0.0 °C €"), QString::fromUtf8("😀 pair"),
                             QString(QChar(0xd800)) + QStringLiteral("lone"), QString(QChar(0xdc00)),
                             QString(QChar(0xfffd)) + QChar(0xffff) + QChar(0x800) + QChar(0x7ff)};
    for (const QString& text : texts) {
        const QJsonArray array{text};
        EXPECT_EQ(webjson::compact(array), qtText(array)) << text.toStdString();
        // Using the text as key and value shows that keys are escaped by the same rules, the empty
        // key included.
        const QJsonObject object{{text, text}};
        EXPECT_EQ(webjson::compact(object), qtText(object)) << text.toStdString();
    }
}

TEST(JsonWriterTest, TreesAsQtWritesThem)
{
    const QJsonArray empty;
    EXPECT_EQ(webjson::compact(empty), "[]");
    EXPECT_EQ(webjson::compact(QJsonObject()), "{}");
    QJsonArray undefined;
    undefined.append(QJsonValue(QJsonValue::Undefined));
    EXPECT_EQ(webjson::compact(undefined), qtText(undefined));
    // QJsonObject keeps its keys sorted, so the text runs gid, gidFolder, name, property, working,
    // not in the order written here.
    const QJsonObject record{{QStringLiteral("gid"), QStringLiteral("1.0")},
                             {QStringLiteral("working"), true},
                             {QStringLiteral("gidFolder"), QJsonValue()},
                             {QStringLiteral("property"),
                              QJsonObject{{QStringLiteral("precision"), 1},
                                          {QStringLiteral("borders"), QJsonArray{QJsonObject{}, QJsonArray{}, false}}}},
                             {QStringLiteral("name"), QString::fromUtf8("Reactor temperature")}};
    EXPECT_EQ(webjson::compact(record), qtText(record));
    EXPECT_EQ(webjson::compact(QJsonArray{record, record}), qtText(QJsonArray{record, record}));
}

// Random trees of every kind of value, strings of random UTF-16 units included.
QJsonValue randomValue(std::mt19937& random, int depth)
{
    // Kinds 5 and 6 are the containers. Beyond depth 3 only 0 to 4 can be drawn, so values at
    // depth 4 are leaves and the recursion ends.
    const int kind = std::uniform_int_distribution<int>(0, depth > 3 ? 4 : 6)(random);
    switch (kind) {
    case 0: return QJsonValue();
    case 1: return random() % 2 == 0;
    case 2: return double(std::int64_t(random()) - std::int64_t(random())) / double(1 + random() % 1000);
    case 3: return double(std::int64_t(random() % 100000) - 50000);
    case 4: {
        QString text;
        const int length = int(random() % 12);
        for (int i = 0; i < length; ++i) {
            const int range = int(random() % 3);
            // Each range is equally likely, which keeps ASCII and two-byte characters frequent;
            // drawn over all 65536 units they would be rare. The widest range can also give
            // unpaired surrogates.
            text.append(QChar(char16_t(range == 0 ? random() % 0x80 : range == 1 ? random() % 0x800 : random() % 0x10000)));
        }
        return text;
    }
    case 5: {
        QJsonArray array;
        const int count = int(random() % 5);
        for (int i = 0; i < count; ++i)
            array.append(randomValue(random, depth + 1));
        return array;
    }
    default: {
        // Keys come from k0 to k99 and may repeat. A repeated insert replaces the earlier value,
        // so the object can hold fewer than count members.
        QJsonObject object;
        const int count = int(random() % 5);
        for (int i = 0; i < count; ++i)
            object.insert(QStringLiteral("k%1").arg(random() % 100), randomValue(random, depth + 1));
        return object;
    }
    }
}

TEST(JsonWriterTest, RandomTreesAsQtWritesThem)
{
    // The fixed seed makes a failing round come back on the next run with the same standard
    // library.
    std::mt19937 random(65);
    for (int round = 0; round < 2000; ++round) {
        QJsonArray array;
        QJsonObject object;
        for (int i = 0; i < 6; ++i) {
            array.append(randomValue(random, 0));
            object.insert(QString::number(i), randomValue(random, 0));
        }
        ASSERT_EQ(webjson::compact(array), qtText(array)) << round;
        ASSERT_EQ(webjson::compact(object), qtText(object)) << round;
    }
}

} // namespace
