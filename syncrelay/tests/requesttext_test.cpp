#include "syncrelay/recordchunk.h"
#include "syncrelay/requesttext.h"

#include <gtest/gtest.h>

using namespace syncrelay;

namespace {

struct AddressCase {
    const char* text;
    const char* multitude;
    const char* section;
    int sections;
    int id;
};

} // namespace

TEST(RequestText, AddressesSplitIntoMultitudeSectionAndId)
{
    const AddressCase cases[] = {
        {"adr=tanks", "tanks", "", 0, -1},
        {"adr=tanks/s1", "tanks", "s1", 1, -1},
        {"adr=tanks/s1/4", "tanks", "s1", 1, 4},
        {"adr=tanks/s1/3-7", "tanks", "s1/3-7", 1, -2},
        {"adr=tanks/s1,s2/3", "tanks", "s1,s2/3", 2, -1},
        {"adr=tanks/s1/x", "tanks", "s1/x", 1, -2},
        {"adr=tanks/s1/", "tanks", "s1", 1, -1},
        {"adr= tanks / s1 / 4 ", "tanks", "s1", 1, 4},
        {"adr=tanks/s1/-3", "tanks", "s1/-3", 1, -2},
        {"adr=tanks/", "tanks", "", 0, -1},
    };
    for (const AddressCase& c : cases) {
        RequestKeys keys;
        parseRequestKeys(QString::fromUtf8(c.text), keys);
        EXPECT_EQ(keys.multitude, QString::fromUtf8(c.multitude)) << c.text;
        EXPECT_EQ(keys.section, QString::fromUtf8(c.section)) << c.text;
        EXPECT_EQ(keys.sections.size(), c.sections) << c.text;
        EXPECT_EQ(keys.id, c.id) << c.text;
    }
}

TEST(RequestText, EmptyTextResetsEveryFieldAndReportsNothing)
{
    RequestKeys keys;
    keys.multitude = QStringLiteral("old");
    keys.id = 7;
    keys.block = 3;
    keys.newId = 9;
    keys.level = 2;
    int reports = 0;
    parseRequestKeys(QString(), keys, [&](const QString&) { ++reports; });
    EXPECT_TRUE(keys.multitude.isEmpty());
    EXPECT_EQ(keys.id, -1);
    EXPECT_EQ(keys.block, 0);
    EXPECT_EQ(keys.newId, -1);
    EXPECT_EQ(keys.level, 0);
    EXPECT_EQ(reports, 0);
}

TEST(RequestText, KeysNumbersAndTheirDefaults)
{
    RequestKeys keys;
    QStringList reports;
    parseRequestKeys(QStringLiteral("cmd=getData&name=  my name  &block=51200&lvl=3&newId=12&time=t1&master=m&alias=a"
                                    "&junk&other=1&name=second name"),
                     keys, [&](const QString& r) { reports << r; });
    EXPECT_EQ(keys.name, QStringLiteral("second name")) << "a key given twice keeps its last value";
    EXPECT_EQ(keys.block, 51200);
    EXPECT_EQ(keys.level, 3);
    EXPECT_EQ(keys.newId, 12);
    EXPECT_EQ(keys.time, QStringLiteral("t1"));
    EXPECT_EQ(keys.master, QStringLiteral("m"));
    EXPECT_EQ(keys.alias, QStringLiteral("a"));
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports[0], QStringLiteral("Ключ не распознан в строке: junk"));

    parseRequestKeys(QStringLiteral("block=x&lvl=y&newId=z&block2=4"), keys);
    EXPECT_EQ(keys.block, 0);
    EXPECT_EQ(keys.level, 0);
    EXPECT_EQ(keys.newId, -1);
    parseRequestKeys(QStringLiteral("block=70000&name= blanks inside  "), keys);
    EXPECT_EQ(keys.block, 0) << "a block beyond 16 bits is not a number";
    EXPECT_EQ(keys.name, QStringLiteral("blanks inside"));
}

TEST(RequestText, CommandTextsFollowTheirForm)
{
    const QString name = QStringLiteral("sub");
    struct Case {
        QByteArray got;
        const char* want;
    } cases[] = {
        {buildCommandText(CmdGetData, "tanks", "s1", 4, 0, nullptr, 0), "cmd=getData&adr=tanks/s1/4"},
        {buildCommandText(CmdGetData, "tanks", "", 4, 0, nullptr, 0), "cmd=getData&adr=tanks"},
        {buildCommandText(CmdAddData, "tanks", "s1", -1, 5, nullptr, 0), "cmd=addData&block=5&adr=tanks/s1"},
        {buildCommandText(CmdAddData, "tanks", "s1", 0, 51200, nullptr, 3), "cmd=addData&lvl=3&adr=tanks/s1/0"},
        {buildCommandText(CmdOpenSubsData, "tanks", "s1", -1, 0, &name, 0), "cmd=openSubsData&name=sub&adr=tanks/s1"},
        {buildCommandText(CmdEnumMult, "", "", -1, 0, nullptr, 0), "cmd=enumMult&adr="},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, QByteArray(c.want));
}

TEST(RequestText, TextsAreWindows1251OnTheWire)
{
    const QByteArray text = buildCommandText(CmdGetData, QStringLiteral("Задвижки"), QString(), -1, 0, nullptr, 0);
    EXPECT_EQ(text, QByteArray("cmd=getData&adr=\xc7\xe0\xe4\xe2\xe8\xe6\xea\xe8"));
    EXPECT_EQ(fromCp1251(text.mid(16)), QStringLiteral("Задвижки"));
}

TEST(RequestText, ErrorTextsFillTheirPlaceholders)
{
    const QString first = QStringLiteral("other");
    const QString address = QStringLiteral("m/h::m");
    struct Case {
        QByteArray got;
        const char* want;
    } cases[] = {
        {buildErrorText(14, CmdDeleteData, "tanks", "s1", -1),
         "ERROR=14&cmd=deleteData&adr=tanks/s1&msg=ID <tanks/ s1/ %3> not exist"},
        {buildErrorText(14, CmdDeleteData, "tanks", "s1", 2),
         "ERROR=14&cmd=deleteData&adr=tanks/s1/2&msg=ID <tanks/ s1/ 2> not exist"},
        {buildErrorText(7, CmdGetData, "tanks", "", -1), "ERROR=7&cmd=getData&adr=tanks&msg=MULTITUDE <tanks> not exist"},
        {buildErrorText(17, CmdAddData, "tanks", "s1", 1, &first),
         "ERROR=17&cmd=addData&adr=tanks/s1/1&msg=Offline Master=other"},
        {buildErrorText(22, CmdUseMult, "m", "h::m", -1, &first, &address),
         "ERROR=22&cmd=useMult&adr=m/h::m&msg=Alias=other&Multitude=h::m"},
        {buildErrorText(1, CmdGetData, "tanks", "", -1), "ERROR=1&cmd=getData&adr=tanks&msg="},
        {buildErrorText(4, CmdGetData, "%2", "x", -1), "ERROR=4&cmd=getData&adr=%2/x&msg=MULTITUDE is empty string"},
        {buildErrorText(10, CmdGetData, "%2", "x", -1), "ERROR=10&cmd=getData&adr=%2/x&msg=SECTION <%2/ x> not exist"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, QByteArray(c.want));
}

TEST(RequestText, CommandIsReadOnlyFromAFirstCmdItem)
{
    struct Case {
        const char* data;
        int command;
    } cases[] = {
        {"cmd=getData&adr=x", CmdGetData},
        {"cmd=terminate", CmdTerminate},
        {"CMD=getData&adr=x", CmdUnknown},
        {"cmd=GetData&adr=x", CmdUnknown},
        {"adr=x", CmdUnknown},
        {"adr=cmd=getData", CmdUnknown},
        {"name=xcmd&cmd=getData", CmdUnknown},
        {"cmd=getDataX&adr=x", CmdUnknown},
        {"", CmdUnknown},
    };
    for (const Case& c : cases)
        EXPECT_EQ(commandOfData(c.data), c.command) << c.data;
    for (int i = 0; i < CmdUnknown; ++i)
        EXPECT_EQ(commandIndex(commandName(i)), i);
}

TEST(RequestText, MarkersCountOnlyAsWholeKeys)
{
    struct Case {
        const char* text;
        const char* key;
        bool found;
    } cases[] = {
        {"asSlv&toWB=3", "asSlv", true},
        {"toWB=3&asSlv=1", "asSlv", true},
        {"name=asSlv", "asSlv", false},
        {"xasSlv=1", "asSlv", false},
        {"cmd=getData&adr=ERROR/s", "ERROR", false},
        {"ERROR=7&cmd=getData", "ERROR", true},
        {"cmd=addData&adr=myERRORs", "ERROR", false},
        {"", "asSlv", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hasItem(c.text, c.key), c.found) << c.text << " / " << c.key;
    bool found = false;
    EXPECT_EQ(itemValue("host=a&service=b&toWB=123", "toWB", &found), QByteArray("123"));
    EXPECT_TRUE(found);
    EXPECT_EQ(itemValue("host=a&service=b", "toWB", &found), QByteArray());
    EXPECT_FALSE(found);
}

TEST(RequestText, MessageTextsAndArgumentCounts)
{
    EXPECT_STREQ(resultMessage(0), "");
    EXPECT_STREQ(resultMessage(5), "");
    EXPECT_STREQ(resultMessage(25), "ID <%1/ %2/ %3> Busy BlockCat");
    EXPECT_EQ(resultArgumentCount(9), 1);
    EXPECT_EQ(resultArgumentCount(22), 2);
    EXPECT_EQ(resultArgumentCount(16), 3);
    EXPECT_EQ(resultArgumentCount(20), 0);
}

namespace {

QByteArray chunkRecord(const QByteArray& key, const QByteArray& data)
{
    QByteArray out;
    out += char(key.size() >> 8);
    out += char(key.size() & 0xFF);
    out += key;
    out += char(data.size() >> 8);
    out += char(data.size() & 0xFF);
    return out + data;
}

} // namespace

TEST(RecordChunk, RecordsTheTerminatorAndDamagedChunks)
{
    struct Case {
        const char* what;
        QByteArray content;
        int code;
        int records;
        bool last;
    } cases[] = {
        {"two records and the end", kRecordChunkHeader + chunkRecord("s/0", "abc") + chunkRecord("t/12", QByteArray(300, 'x')) +
                                        QByteArray(2, '\0'),
         0, 2, true},
        {"a part without the end", kRecordChunkHeader + chunkRecord("s/0", "abc"), 0, 1, false},
        {"an empty record is skipped", kRecordChunkHeader + chunkRecord("s/1", "") + QByteArray(2, '\0'), 0, 0, true},
        {"data shorter than announced", kRecordChunkHeader + chunkRecord("s/0", "abc").left(8), 19, 0, false},
        {"a key shorter than announced", kRecordChunkHeader + QByteArray("\x00\x09s/", 5), 19, 0, false},
        {"a key without section", kRecordChunkHeader + chunkRecord("/5", "a"), 13, 0, false},
        {"a key without id", kRecordChunkHeader + chunkRecord("s/x", "a"), 13, 0, false},
        {"a negative id", kRecordChunkHeader + chunkRecord("s/-1", "a"), 13, 0, false},
    };
    for (const Case& c : cases) {
        int records = 0;
        bool last = false;
        QString badKey;
        const int code = readRecordChunk(
            c.content, [&](const QString& section, int, const QByteArray&) { records += section.isEmpty() ? 100 : 1; },
            last, badKey);
        EXPECT_EQ(code, c.code) << c.what;
        EXPECT_EQ(records, c.records) << c.what;
        EXPECT_EQ(last, c.last) << c.what;
    }
}

TEST(RecordChunk, WhatIsWrittenIsReadBackRecordForRecord)
{
    // Sections that alternate, a Windows-1251 name, bytes of every value and the longest record.
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += char(i);
    struct Record {
        QString section;
        int id;
        QByteArray data;
    };
    const std::vector<Record> written = {{QStringLiteral("s"), 0, "abc"},
                                         {QStringLiteral("Насосы"), 7, binary},
                                         {QStringLiteral("s"), 12, QByteArray(65535, 'x')},
                                         {QStringLiteral("s"), 13, QByteArray(1, '\0')},
                                         {QStringLiteral("t"), 16777215, "the highest id"}};
    QByteArray chunk = kRecordChunkHeader;
    for (const Record& r : written)
        appendChunkRecord(chunk, toCp1251(r.section) + '/', r.id, r.data);
    EXPECT_EQ(chunk.mid(16, 10), chunkRecord("s/0", "abc")) << "the lengths are big-endian";
    EXPECT_EQ(chunkRecordSize("s/", 0, "abc"), 10);
    EXPECT_EQ(chunkRecordSize("t/", 16777215, "the highest id"), 4 + 10 + 14);
    chunk.append(QByteArray(2, '\0'));

    std::vector<Record> read;
    bool last = false;
    QString badKey;
    EXPECT_EQ(readRecordChunk(
                  chunk, [&](const QString& section, int id, const QByteArray& data) { read.push_back({section, id, data}); },
                  last, badKey),
              0);
    EXPECT_TRUE(last);
    ASSERT_EQ(read.size(), written.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].section, written[i].section) << i;
        EXPECT_EQ(read[i].id, written[i].id) << i;
        EXPECT_EQ(read[i].data, written[i].data) << i;
    }
}
