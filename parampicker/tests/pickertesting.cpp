/*
 * Fills the test's store with records: an add function hands the store a callback that writes the
 * fields of one new record, and seedProject calls them in an order that puts folders and stations
 * before the parameters that refer to them. What the i-th parameter holds depends on i alone,
 * through the seeded functions, so a test can compute what it expects without reading the store.
 */
#include "parampicker/tests/pickertesting.h"

#include "core/types/stringconvert.h"

#include <cstring>

namespace pickertest {

namespace {

QByteArray cp1251(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

// The names must stay equal to those seedProject gives to addFolder. The empty string for -1 is
// what seededName takes as "no folder".
const char* folderName(std::int32_t folder)
{
    switch (folder) {
    case kWorkshop: return "Цех";
    case kLine: return "Линия";
    case kUnit: return "Узел";
    case kStore: return "Склад";
    default: return "";
    }
}

} // namespace

CDescribeOfParameter* PickerTest::addTyped(std::uint16_t station, std::uint16_t number, const QString& name,
                                           std::uint32_t type, std::int32_t folder, const QString& shortName,
                                           const QString& source)
{
    return modeltest::FixtureStore::add<CDescribeOfParameter>(
        CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(station, number);
            r.type = type;
            r.gidFolder = CGID_Folder(folder);
            r.SetName(cp1251(name).constData());
            r.SetShortName(cp1251(shortName).constData());
            // One byte short of the field, so its last byte is never overwritten; a longer text is
            // cut, never inside a character, since the code page has one byte for each.
            std::strncpy(r.sourceInfo, cp1251(source).constData(), sizeof r.sourceInfo - 1);
        });
}

CDescribeOfComputer* PickerTest::addConnection(std::uint32_t station, const char* address)
{
    return modeltest::FixtureStore::add<CDescribeOfComputer>(
        CGID_List::GID_ListOfRegistrator, IDI_EDescribeOfComputer, [&](CDescribeOfComputer& r) {
            r.type = CDescribeOfComputer::KindOutgoing;
            r.gid = station;
            r.ipPort = 5001;
            std::strncpy(r.ipAddress, address, sizeof r.ipAddress - 1);
            std::strncpy(r.name, "Link", sizeof r.name - 1);
        });
}

// The cycles of 4 types, 5 folders and 3 registrators share no divisor, so a combination returns
// only after 60 parameters. Parameter 7 is a string (7 % 4 = 3) in folder 3 (7 % 5 = 2) of station
// 2 (7 % 3 = 1). The index must not be negative.
std::uint32_t PickerTest::seededType(int i)
{
    static const std::uint32_t types[] = {CDescribeOfParameter::TypeAnalog, CDescribeOfParameter::TypeDiscrete,
                                          CDescribeOfParameter::TypeOutflow, CDescribeOfParameter::TypeString};
    return types[i % 4];
}

std::int32_t PickerTest::seededFolder(int i)
{
    static const std::int32_t folders[] = {kWorkshop, kLine, kUnit, kStore, -1};
    return folders[i % 5];
}

std::uint16_t PickerTest::seededRegistrator(int i)
{
    static const std::uint16_t registrators[] = {0, kNorth, kSouth};
    return registrators[i % 3];
}

QString PickerTest::seededName(int i)
{
    const QString folder = QString::fromUtf8(folderName(seededFolder(i)));
    const QString name = QStringLiteral("Параметр %1").arg(i);
    return folder.isEmpty() ? name : folder + QStringLiteral(". ") + name;
}

void PickerTest::seedProject(int parameters)
{
    addFolder(kWorkshop, -1, "Цех");
    addFolder(kLine, kWorkshop, "Линия");
    addFolder(kUnit, kLine, "Узел");
    addFolder(kStore, -1, "Склад");
    addStation(kNorth, "Север");
    addStation(kSouth, "Юг");
    addConnection(kNorth, "127.0.0.2");
    addConnection(kSouth, "127.0.0.3");
    for (int i = 0; i < parameters; ++i)
        addTyped(seededRegistrator(i), std::uint16_t(i + 1), seededName(i), seededType(i), seededFolder(i),
                 QStringLiteral("p%1").arg(i));
}

} // namespace pickertest
