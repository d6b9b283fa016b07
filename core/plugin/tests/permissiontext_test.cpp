// The text forms of a permission, with the names of station and user-group records found in the
// real data server.
#include "core/types/permission.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/records/describe.h"
#include "runtime/records/enumnames.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The expected start of the HTML text: red "Disable" for a refused permission, green "Enable" for
// a granted one. The blank at the end belongs to it and stays even when no place follows.
QString link(bool refused)
{
    return QStringLiteral("<a href='dummy'><span style='text-decoration: underline; color:%1;'>%2</span></a> ")
        .arg(refused ? QStringLiteral("#ff0000") : QStringLiteral("#007f00"),
             refused ? QStringLiteral("Disable") : QStringLiteral("Enable"));
}

Permission permission(std::uint32_t word)
{
    CGID_Location location;
    location.AsRef() = word;
    return Permission(location);
}

// The list and the kind have to match, and a kind other than the station is taken as a user group.
// A failed ASSERT here leaves only this helper, not the test that called it.
void addRecord(realserver::Session& server, const CGID_List& list, EInterface kind, std::uint32_t gid,
               const QString& name)
{
    CDescribe* record = CDescribe::CreateDescribe(kind);
    ASSERT_NE(record, nullptr);
    // The record holds its name as single bytes in Windows-1251, so a Cyrillic letter takes one
    // byte; the copies below leave the last byte of the field alone.
    const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(name);
    if (kind == IDI_EDescribeOfStation) {
        auto* station = static_cast<CDescribeOfStation*>(record);
        station->gid = gid;
        std::strncpy(station->name, text.constData(), sizeof station->name - 1);
    } else {
        auto* group = static_cast<CDescribeOfGroupUser*>(record);
        group->gid = CGID_GroupUser(gid);
        std::strncpy(group->name, text.constData(), sizeof group->name - 1);
    }
    // An EXPECT, not an ASSERT, so that the release below is reached even when the record could
    // not be added.
    EXPECT_NE(server.add(list, record), nullptr);
    CDescribe::ReleaseDescribe(record);
}

} // namespace

TEST(PermissionText, NamesTheRecordsOfItsPlace)
{
    // The plain form is the whole word in lower-case hexadecimal without a prefix, and needs no
    // data server.
    EXPECT_EQ(permission(0x4000000C).toString(), QStringLiteral("4000000c"));
    EXPECT_EQ(permission(0x20000000).toString(), QStringLiteral("20000000"));

    // Without a data server no record is found.
    EXPECT_EQ(permission(0x80000005).toStringHTML(), link(true));

    // The session starts only after the check above, which needs the time when there is none.
    realserver::Session server;
    ASSERT_TRUE(server.ok()) << server.reason();
    EXPECT_EQ(permission(0x80000005).toStringHTML(), link(true)) << "nor before the station is there";
    addRecord(server, CGID_List::GetGID_ListOfStation(), IDI_EDescribeOfStation, 5, QStringLiteral("Узел <5>"));
    addRecord(server, CGID_List::GetGID_ListOfGroupUser(), IDI_EDescribeOfGroupUser, 12, QStringLiteral("Операторы"));

    struct Case {
        std::uint32_t word;
        QString text;
    };
    // In these words the top bit turns "Enable" into "Disable", and the next two pick the place:
    // 0x40000000 a user group, 0x20000000 any place, neither a station. The low part is the number
    // of the record, so 0x4000000C is group 12 (0x0C) and 0x80000006 is station 6, which was not
    // added. The brackets in the station's name check that names are escaped.
    const Case cases[] = {
        {0x20000000, link(false) + QStringLiteral("<b>at any place</b>")},
        {0xA0000000, link(true) + QStringLiteral("<b>at any place</b>")},
        {0x00000005, link(false) + QStringLiteral("at station <b>Узел &lt;5&gt;</b>")},
        {0x80000005, link(true) + QStringLiteral("at station <b>Узел &lt;5&gt;</b>")},
        {0x80000006, link(true)}, // no such station: a blank and nothing else
        {0x4000000C, link(false) + QStringLiteral("for user group <b>Операторы</b>")},
        {0xC000000D, link(true)},
        {0x60000005, link(false)}, // no place of that kind
    };
    for (const Case& c : cases)
        EXPECT_EQ(permission(c.word).toStringHTML(), c.text) << std::hex << c.word;
}
