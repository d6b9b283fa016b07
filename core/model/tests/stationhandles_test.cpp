// Station, connection and user-group handles: fields through the handles, the defaults of new
// records, the null handle, the type texts, lookups in the in-memory data server and ports above
// 32767.
#include "runtime/records/describe.h"
#include "core/model/describeconnection.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/permission.h"
#include "core/types/tests/msgcapture.h"
#include "runtime/cp1251literal.h"

#include <QMetaProperty>
#include <QVariant>

#include <cstring>

using handlestest::Fresh;
using handlestest::HandlesTest;
using handlestest::u;

namespace {


// A connection record as the data server makes it: the kind set, texts empty.
CDescribeOfComputer connectionRecord(std::int32_t kind)
{
    // Value-initialisation clears the members, so a test fills in just the fields it checks and
    // compares against known zeros for the rest.
    CDescribeOfComputer r{};
    r.typeDescribe = IDI_EDescribeOfComputer;
    r.idRecord = 0xFFFFFFFF;
    r.type = kind;
    return r;
}

// Reads a gadget property through the meta-object, the way generic views do, instead of through
// the C++ getter. A name that is not declared gives index -1 and then an invalid QVariant, so a
// lost property shows up as a failed comparison. The gadget must really be of the type that meta
// describes, because the void pointer carries no type to check.
QVariant property(const QMetaObject& meta, const void* gadget, const char* name)
{
    return meta.property(meta.indexOfProperty(name)).readOnGadget(gadget);
}

} // namespace

// ---- station

TEST(DescribeStation, FieldsReadAndWrittenThroughTheHandle)
{
    // The handle works on the record behind the pointer, so the checks on fresh.record below see
    // the stored form of what the setters were given.
    Fresh<CDescribeOfStation> fresh(IDI_EDescribeOfStation);
    DescribeStation station(fresh.record);
    EXPECT_EQ(station.typeDescribe(), Describe::TypeDescribe::Station);
    EXPECT_TRUE(station.isDescribeStation());

    station.setGid(GID_Station(7));
    station.setType(DescribeStation::Type::Server);
    station.setName(u(u8"Диспетчерская"));
    station.setNote(u(u8"Щит управления"));
    station.setIpAddress(QStringLiteral("10.1.2.3"));
    station.setIpPort(1001);
    station.setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    station.setGidUserGroup(GID_UserGroup(4));
    station.setOptions(QStringLiteral("/location=north"));

    EXPECT_EQ(station.gid(), GID_Station(7));
    // The raw field is checked beside the getter because a setter and a getter that both used a
    // wrong field would still agree with each other.
    EXPECT_EQ(fresh.record->gid, 7u);
    EXPECT_EQ(station.type(), DescribeStation::Type::Server);
    EXPECT_TRUE(station.isServer());
    EXPECT_FALSE(station.isClient());
    // Server is stored as 1 and Client as 0, the numbers that the record carries.
    EXPECT_EQ(fresh.record->type, 1u);
    EXPECT_EQ(station.name(), u(u8"Диспетчерская"));
    // The raw getter returns the stored Windows-1251 bytes, so the expected text is converted to
    // that code page first; name() decodes the same bytes to Unicode.
    EXPECT_STREQ(station.rawName(), runtime::detail::cp1251(u8"Диспетчерская").data());
    EXPECT_EQ(station.note(), u(u8"Щит управления"));
    EXPECT_EQ(station.ipAddress(), "10.1.2.3");
    EXPECT_STREQ(station.rawIpAddress(), "10.1.2.3");
    EXPECT_EQ(station.ipPort(), 1001);
    EXPECT_EQ(fresh.record->ipPort, 1001);
    EXPECT_EQ(station.levelAccess(), LevelAccess(ERTLevelAccess(3)));
    EXPECT_EQ(station.gidUserGroup(), GID_UserGroup(4));
    EXPECT_EQ(station.options(), "/location=north");
    EXPECT_STREQ(station.rawOptions(), "/location=north");
    EXPECT_STREQ(station.rawNote(), runtime::detail::cp1251(u8"Щит управления").data());

    // Any type but Server makes a client.
    station.setType(DescribeStation::Type::UnknownType);
    // UnknownType is -1 in the enum but is stored as 0, so the record reads back as a client and
    // the -1 does not survive.
    EXPECT_EQ(station.type(), DescribeStation::Type::Client);
    EXPECT_TRUE(station.isClient());
    EXPECT_EQ(fresh.record->type, 0u);
}

// The getter says "shown" while the record's field says "hidden": a field of 1 reads as false and
// a field of 0 as true. A new record holds 1, so refusals start out hidden.
TEST(DescribeStation, RefusalsAreHiddenInANewRecordAndKeptInverted)
{
    Fresh<CDescribeOfStation> fresh(IDI_EDescribeOfStation);
    DescribeStation station(fresh.record);
    EXPECT_FALSE(station.isShowRefusal());
    EXPECT_EQ(fresh.record->isShowRefusal, 1u);
    station.setShowRefusal(true);
    EXPECT_EQ(fresh.record->isShowRefusal, 0u);
    EXPECT_TRUE(station.isShowRefusal());
    station.setShowRefusal(false);
    EXPECT_EQ(fresh.record->isShowRefusal, 1u);
}

// Ports are 0 to 65535: one above 32767 reads back as it was written, and the record keeps the
// word that the data server and older tools write for it.
TEST(DescribeStation, PortsAboveSignedRangeReadBackAsWritten)
{
    // The word is the port taken as a signed 16-bit number and widened. Up to 32767 both are
    // equal; above that the word is the port minus 65536, for example 40000 - 65536 = -25536 and
    // 65535 - 65536 = -1.
    const struct {
        quint16 port;
        std::int32_t word;
    } cases[] = {{0, 0}, {1001, 1001}, {32767, 32767}, {32768, -32768}, {40000, -25536}, {65535, -1}};
    Fresh<CDescribeOfStation> station(IDI_EDescribeOfStation);
    CDescribeOfComputer connection = connectionRecord(CDescribeOfComputer::KindOutgoing);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.port);
        // A new handle is built for the write and another for the read, so the value has to travel
        // through the record and cannot come from state kept in a handle.
        DescribeStation(station.record).setIpPort(c.port);
        EXPECT_EQ(DescribeStation(station.record).ipPort(), c.port);
        EXPECT_EQ(station.record->ipPort, c.word);
        DescribeConnection(&connection).setIpPort(c.port);
        EXPECT_EQ(DescribeConnection(&connection).ipPort(), c.port);
        // The connection record must hold the same word as the station record for the same port.
        EXPECT_EQ(connection.ipPort, c.word);
    }
    // A word with other bits above the port (a record written elsewhere) reads as its low half.
    station.record->ipPort = 0x00019C40;
    // 0x00019C40 is 105536 as a whole; its low half 0x9C40 is 40000. The getter has to mask the
    // word, not convert it with a range check.
    EXPECT_EQ(DescribeStation(station.record).ipPort(), 40000);

    // The gadget property and its text are the port too.
    DescribeStation(station.record).setIpPort(50000);
    // The property is read from the handle object itself, so a named handle is needed whose
    // address can be passed.
    const DescribeStation handle(station.record);
    const QVariant read = property(DescribeStation::staticMetaObject, &handle, "ipPort");
    // Read as a signed 16-bit value the property would give -15536 here, which is 50000 - 65536.
    // The text is checked too, because it depends on the type the property is declared with.
    EXPECT_EQ(read.toUInt(), 50000u);
    EXPECT_EQ(read.toString(), "50000");
}

TEST(DescribeStation, TextsLongerThanTheirFieldAreCut)
{
    Fresh<CDescribeOfStation> fresh(IDI_EDescribeOfStation);
    DescribeStation station(fresh.record);
    // Forty characters are more than the address field of 30 bytes can take.
    const QString forty = QString(40, QLatin1Char('9'));
    station.setIpAddress(forty);
    // One byte of the field is the terminating zero, so 29 of the 40 characters remain.
    EXPECT_EQ(station.ipAddress(), forty.left(29));
    station.setName(QString(100, QChar(0x0416))); // Ж
    // Windows-1251 uses one byte for this letter, so 79 letters and the zero fill the 80 bytes.
    // Counting in UTF-8, with two bytes a letter, would cut the text at about half.
    EXPECT_EQ(station.name(), QString(79, QChar(0x0416)));
    // A length of 79 shows that the terminating zero was written in the last byte of the field and
    // did not spill into the next member.
    EXPECT_EQ(std::strlen(fresh.record->name), 79u);
    station.setNote(QString(300, QLatin1Char('n')));
    EXPECT_EQ(station.note().size(), 255);
    station.setOptions(QString(300, QLatin1Char('o')));
    EXPECT_EQ(station.options().size(), 255);
    // A character Windows-1251 cannot hold becomes '?'.
    station.setName(QStringLiteral("A") + QChar(0x4E2D));
    // The replacement takes the place of one character, and the text before it stays as it was.
    EXPECT_EQ(station.name(), "A?");
    // These lengths are the sizes of the fields with the terminating zero, one more than the
    // longest text that fits: 30 for 29 characters, 80 for 79, 256 for 255.
    EXPECT_EQ(DescribeStation::lenIpAddress(), 30);
    EXPECT_EQ(DescribeStation::lenName(), 80);
    EXPECT_EQ(DescribeStation::lenNote(), 256);
    EXPECT_EQ(DescribeStation::lenOptions(), 256);
}

TEST(DescribeStation, NullHandleAnswersDefaultsAndLogs)
{
    // The capture has to exist before the first call on the null handle, or that call's message
    // would be missed by the checks on the log.
    MessageCapture log;
    DescribeStation station;
    // Text getters of a null handle answer with this message and not with an empty text, so a
    // missing station can be told from a station without a name.
    const QString null = "Describe station is null";
    EXPECT_EQ(station.name(), null);
    EXPECT_EQ(station.note(), null);
    EXPECT_EQ(station.options(), null);
    EXPECT_EQ(station.ipAddress(), null);
    EXPECT_EQ(station.realIpAddress(), null);
    EXPECT_STREQ(station.rawName(), "Describe station is null");
    EXPECT_EQ(station.ipPort(), 0);
    // A null handle gives UnknownType rather than Client, although Client is the value 0, so
    // neither isServer() nor isClient() may hold.
    EXPECT_EQ(station.type(), DescribeStation::Type::UnknownType);
    EXPECT_EQ(static_cast<int>(station.type()), -1);
    EXPECT_TRUE(station.gid().isEmpty());
    EXPECT_TRUE(station.gidUserGroup().isEmpty());
    EXPECT_EQ(station.levelAccess(), LevelAccess());
    EXPECT_FALSE(station.isShowRefusal());
    EXPECT_FALSE(station.isServer() || station.isClient());
    // Setters on a null handle have to return without touching a record; the log check for
    // setIpPort at the end shows that they report it as well.
    station.setName("x");
    station.setIpPort(5);
    ASSERT_FALSE(log.critical().isEmpty());
    // The first message belongs to station.name(), the first call made above; putting another
    // getter before it would change the function named here. The line number is left out of the
    // comparison, so edits to describestation.cpp do not disturb it.
    EXPECT_TRUE(log.critical()[0].startsWith("Describe station is null (file: describestation.cpp line: "));
    EXPECT_TRUE(log.critical()[0].endsWith("func: DescribeStation::name )"));
    EXPECT_TRUE(log.anyContains("func: DescribeStation::setIpPort )"));
}

TEST(DescribeStation, TypeTextsAndFields)
{
    handlestest::needPictures();
    using T = DescribeStation::Type;
    // The list holds the types a station can be given, without UnknownType, and its order is part
    // of the check.
    EXPECT_EQ(DescribeStation::types(), (QList<T>{T::Client, T::Server}));
    EXPECT_EQ(DescribeStation::typesString(), (QStringList{"Client", "Server"}));
    EXPECT_EQ(DescribeStation::typeString(T::UnknownType), "UnknownType");
    // A number outside the enum gives an empty text and is not reported as UnknownType.
    EXPECT_EQ(DescribeStation::typeString(T(5)), QString());
    // The translated texts are for display and differ from the keys: "Unknown type" against
    // "UnknownType". These comparisons hold while no translator supplies other texts.
    EXPECT_EQ(DescribeStation::typeStringTr(T::Client), "Client");
    EXPECT_EQ(DescribeStation::typeStringTr(T::Server), "Server");
    EXPECT_EQ(DescribeStation::typeStringTr(T::UnknownType), "Unknown type");
    EXPECT_TRUE(handlestest::shows(DescribeStation::typeIcon(T::Client), "computer.png"));
    EXPECT_TRUE(handlestest::shows(DescribeStation::typeIcon(T::Server), "server.png"));
    EXPECT_TRUE(DescribeStation::typeIcon(T::UnknownType).isNull());
    EXPECT_TRUE(DescribeStation().typeIcon().isNull());
    EXPECT_EQ(DescribeStation::fields(), (QStringList{"gid", "type", "name", "note", "ipAddress", "ipPort",
                                                      "isShowRefusal", "levelAccess", "gidUserGroup", "options"}));
    // The conversion to text works because the enum is known to the meta-object system; without
    // that the variant would not give the key.
    EXPECT_EQ(QVariant::fromValue(T::Server).toString(), "Server");
    // The class must be registered under its plain name, so that a lookup by string and one by C++
    // type reach the same identifier.
    EXPECT_EQ(QMetaType::type("DescribeStation"), qMetaTypeId<DescribeStation>());
}

TEST_F(HandlesTest, StationsAreFoundByIdentifier)
{
    CDescribeOfStation* a = addStation(2, "A");
    CDescribeOfStation* b = addStation(5, "B");
    // Pointers are compared, not fields: the handle has to refer to the data server's own record.
    // Describe::update depends on this, as it refuses a copy.
    EXPECT_EQ(DescribeStation::find(GID_Station(2)).ptr(), a);
    EXPECT_EQ(DescribeStation(5u).ptr(), b);
    // An identifier without a record and an empty identifier both lead to a null handle.
    EXPECT_TRUE(DescribeStation::find(GID_Station(9)).isNull());
    EXPECT_TRUE(DescribeStation::find(GID_Station()).isNull());
}

TEST_F(HandlesTest, ThisStationIsTheProcessStation)
{
    MessageCapture log;
    // The current station number is shared by the whole process, so it is saved here and put back
    // at the end; otherwise later tests would run as station 4. The checks between are EXPECT, so
    // a failing one still reaches the last line.
    const CGID_UserUlvo previous = CGID_UserUlvo::CurUserUlvo;
    CDescribeOfStation* own = addStation(3, "Own");
    CGID_UserUlvo::CurUserUlvo = 3;
    EXPECT_EQ(DescribeStation::thisDescribeStation().ptr(), own);
    // A successful lookup must not log anything; the message is expected just for the missing
    // station below.
    EXPECT_TRUE(log.critical().isEmpty());
    CGID_UserUlvo::CurUserUlvo = 4;
    EXPECT_TRUE(DescribeStation::thisDescribeStation().isNull());
    EXPECT_TRUE(log.anyContains("This describe station is null (file: describestation.cpp"));
    EXPECT_TRUE(log.anyContains("func: DescribeStation::thisDescribeStation )"));
    CGID_UserUlvo::CurUserUlvo = previous;
}

TEST_F(HandlesTest, LocationIsTheOptionOfStationOne)
{
    EXPECT_EQ(DescribeStation::location(), QString());
    // Station 2 carries the option with a value, so a search through all stations would return
    // "south" here.
    addStation(2, "Two", 0, "/location=south");
    EXPECT_EQ(DescribeStation::location(), QString()) << "only station 1 counts";
    // Station 1 is there from the start: the configuration server of this station's registration.
    DescribeStation one(1u);
    ASSERT_FALSE(one.isNull());
    // The value holds a space and is therefore quoted; the quotes are not part of the result, and
    // the option before it must not get in the way.
    one.setOptions("/trace /location=\"main hall\"");
    EXPECT_EQ(DescribeStation::location(), "main hall");
    one.setOptions("/trace");
    // With the option gone the location is empty again, which shows that the earlier "main hall"
    // was not remembered.
    EXPECT_EQ(DescribeStation::location(), QString());
}

TEST(DescribeStation, RealAddressGoesThroughTheAliases)
{
    Fresh<CDescribeOfStation> fresh(IDI_EDescribeOfStation);
    DescribeStation station(fresh.record);
    station.setIpAddress("plc-host");
    // While no alias lookup is set, the address comes back as it was written.
    EXPECT_EQ(station.realIpAddress(), "plc-host");
    // The lookup answers with an empty string for a key it does not know, and the getter then
    // falls back to the address itself, as "other" shows below. The lambda captures nothing, so it
    // can be passed as a plain function pointer.
    runtime::setStationAliasLookup([](const char* key) {
        return std::strcmp(key, "plc-host") == 0 ? CString("10.0.0.5") : CString();
    });
    EXPECT_EQ(station.realIpAddress(), "10.0.0.5");
    station.setIpAddress("other");
    EXPECT_EQ(station.realIpAddress(), "other");
    // The lookup is global, so it is removed for the tests that follow.
    runtime::setStationAliasLookup(nullptr);
}

// ---- connection

TEST(DescribeConnection, TheRecordLayoutOfTheDataServer)
{
    // The data server and this program must agree on every offset checked here, so a member added,
    // resized or packed differently has to fail this test. Offsets are taken as address
    // differences on a live record, which does not require a standard-layout type as offsetof
    // does.
    CDescribeOfComputer r = connectionRecord(6);
    const auto* base = reinterpret_cast<const char*>(&r);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.type) - base, 32);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.gidListClients) - base, 68);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.ipPort) - base, 76);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.gid) - base, 80);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.ipAddress) - base, 84);
    // The 30 bytes of the address end exactly here, 84 + 30 = 114, with no padding before the
    // name.
    EXPECT_EQ(reinterpret_cast<const char*>(&r.name) - base, 114);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.receivedBytes) - base, 280);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.sentBytes) - base, 284);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.testMessages) - base, 288);
    EXPECT_EQ(reinterpret_cast<const char*>(&r.durationSilent) - base, 292);
    // The silent duration at 292 takes four bytes, so four more lie between it and the error text
    // at 300.
    EXPECT_EQ(reinterpret_cast<const char*>(&r.lastError) - base, 300);
}

TEST(DescribeConnection, FieldsAndCountersThroughTheHandle)
{
    CDescribeOfComputer r = connectionRecord(CDescribeOfComputer::KindListener);
    r.gidListClients = CGID_List(0x30002, 4);
    // The value is above 2147483647, so it comes back unchanged only if the counter stays unsigned
    // all the way through the handle.
    r.receivedBytes = 4000000000u;
    r.sentBytes = 12;
    r.testMessages = 3;
    r.durationSilent = 60;
    // The counters and the error text are put straight into the record, in the code page it
    // stores, as the data server would leave them; the handle is then asked to read them.
    std::strcpy(r.lastError, runtime::detail::cp1251(u8"Нет связи").data());
    DescribeConnection c(&r);
    EXPECT_EQ(c.typeDescribe(), Describe::TypeDescribe::Connection);
    c.setGid(GID_Station(12));
    c.setName(u(u8"Сервер цеха"));
    c.setIpAddress(QString(40, QLatin1Char('1')));
    c.setIpPort(2001);
    EXPECT_EQ(c.gid(), GID_Station(12));
    EXPECT_EQ(r.gid, 12u);
    EXPECT_EQ(c.name(), u(u8"Сервер цеха"));
    EXPECT_EQ(c.ipAddress(), QString(29, QLatin1Char('1')));
    EXPECT_EQ(c.ipPort(), 2001);
    EXPECT_EQ(c.receivedBytes(), 4000000000u);
    EXPECT_EQ(c.sentBytes(), 12u);
    EXPECT_EQ(c.testMessages(), 3u);
    EXPECT_EQ(c.durationSilent(), 60u);
    EXPECT_EQ(c.lastError(), u(u8"Нет связи"));
    EXPECT_STREQ(c.rawLastError(), r.lastError);
    EXPECT_EQ(c.gidListClients(), GID_List(CGID_List(0x30002, 4)));
    EXPECT_EQ(DescribeConnection::fields(),
              (QStringList{"gid", "type", "name", "ipAddress", "ipPort", "receivedBytes", "sentBytes", "testMessages",
                           "durationSilent", "lastError", "gidListClients"}));
    EXPECT_EQ(DescribeConnection::lenIpAddress(), 30);
    EXPECT_EQ(DescribeConnection::lenLastError(), 80);
    EXPECT_EQ(DescribeConnection::lenName(), 80);
}

TEST(DescribeConnection, TypeComesFromTheConnectionKind)
{
    handlestest::needPictures();
    using T = DescribeConnection::Type;
    // The type is worked out from the record's kind: 2, 6 and 8 have a type of their own, while
    // the rows with 4 and 0xFFF3 check that other kinds become UnknownType and not the nearest
    // match.
    const struct {
        std::int32_t kind;
        T type;
        const char* key;
        const char* text;
        const char* picture;
    } cases[] = {
        {2, T::Incoming, "Incoming", "Incoming", "connect.png"},
        {6, T::Listener, "Listener", "Listener", "database_connect.png"},
        {8, T::Outgoing, "Outgoing", "Outgoing", "plug.png"},
        {4, T::UnknownType, "UnknownType", "Unknown type", nullptr},
        {0xFFF3, T::UnknownType, "UnknownType", "Unknown type", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        CDescribeOfComputer r = connectionRecord(c.kind);
        const DescribeConnection connection(&r);
        EXPECT_EQ(connection.type(), c.type);
        EXPECT_EQ(connection.typeString(), c.key);
        EXPECT_EQ(connection.typeStringTr(), c.text);
        EXPECT_TRUE(handlestest::shows(connection.typeIcon(), c.picture));
        // The three predicates are compared with the expected type in each row, so one holds for a
        // known kind and none for an unknown one.
        EXPECT_EQ(connection.isListener(), c.type == T::Listener);
        EXPECT_EQ(connection.isOutgoing(), c.type == T::Outgoing);
        EXPECT_EQ(connection.isIncoming(), c.type == T::Incoming);
    }
    // The order is that of the list, not of the kind numbers, which would put Incoming first.
    EXPECT_EQ(DescribeConnection::types(), (QList<T>{T::Listener, T::Outgoing, T::Incoming}));
    EXPECT_EQ(DescribeConnection::typesString(), (QStringList{"Listener", "Outgoing", "Incoming"}));
    EXPECT_EQ(QVariant::fromValue(T::Listener).toString(), "Listener");
}

TEST(DescribeConnection, NullHandle)
{
    // Each getter must give a harmless default and name itself in the log; the capture therefore
    // starts before the handle is used.
    MessageCapture log;
    DescribeConnection c;
    EXPECT_EQ(c.name(), "Describe connection is null");
    EXPECT_EQ(c.ipAddress(), "Describe connection is null");
    EXPECT_EQ(c.lastError(), "Describe connection is null");
    EXPECT_EQ(c.ipPort(), 0);
    EXPECT_EQ(c.receivedBytes(), 0u);
    EXPECT_EQ(c.type(), DescribeConnection::Type::UnknownType);
    EXPECT_FALSE(c.isListener() || c.isOutgoing() || c.isIncoming());
    EXPECT_TRUE(c.gidListClients().isEmpty());
    EXPECT_TRUE(c.gid().isEmpty());
    EXPECT_TRUE(log.anyContains("Describe connection is null (file: describeconnection.cpp"));
    EXPECT_TRUE(log.anyContains("func: DescribeConnection::ipPort )"));
}

// ---- user group

TEST_F(HandlesTest, UserGroupsAreFoundByIdentifierAndByExactName)
{
    // (groups 0 to 7 are the data server's own)
    CDescribeOfGroupUser* operators = addUserGroup(11, runtime::detail::cp1251(u8"Операторы").data());
    CDescribeOfGroupUser* engineers = addUserGroup(12, "Engineers");
    addUserGroup(13, "Engineers"); // a second one of the name: the first in list order wins

    EXPECT_EQ(DescribeUserGroup::find(GID_UserGroup(12)).ptr(), engineers);
    EXPECT_EQ(DescribeUserGroup(GID_UserGroup(11)).ptr(), operators);
    EXPECT_TRUE(DescribeUserGroup::find(GID_UserGroup(19)).isNull());

    // The count of live components is taken just before the lookups by name, because those are the
    // ones that walk a list.
    const int components = liveComponents();
    EXPECT_EQ(DescribeUserGroup::find(u(u8"Операторы")).ptr(), operators);
    EXPECT_EQ(DescribeUserGroup::find(QStringLiteral("Engineers")).ptr(), engineers);
    EXPECT_TRUE(DescribeUserGroup::find(QStringLiteral("engineers")).isNull()) << "letter case counts";
    EXPECT_TRUE(DescribeUserGroup::find(QStringLiteral("Nobody")).isNull());
    // Two of the lookups above stop at a match and two run to the end without one, so both ways
    // out of the walk must release the list.
    EXPECT_EQ(liveComponents(), components) << "the walk releases its list";
}

TEST(DescribeUserGroup, FieldsAndNullHandle)
{
    Fresh<CDescribeOfGroupUser> fresh(IDI_EDescribeOfGroupUser);
    DescribeUserGroup group(fresh.record);
    EXPECT_EQ(group.typeDescribe(), Describe::TypeDescribe::UserGroup);
    group.setGid(GID_UserGroup(6));
    // Ninety letters are cut to 79, as for station names.
    group.setName(QString(90, QLatin1Char('g')));
    EXPECT_EQ(group.gid(), GID_UserGroup(6));
    EXPECT_EQ(group.name(), QString(79, QLatin1Char('g')));
    EXPECT_EQ(DescribeUserGroup::fields(), (QStringList{"gid", "name"}));
    EXPECT_EQ(DescribeUserGroup::lenName(), 80);

    MessageCapture log;
    DescribeUserGroup null;
    EXPECT_EQ(null.name(), "Describe user group is null");
    EXPECT_TRUE(null.gid().isEmpty());
    EXPECT_TRUE(log.anyContains("func: DescribeUserGroup::name )"));
}

// The permission texts name the station or group of their place.
TEST_F(HandlesTest, PermissionTextsNameTheRecordsOfTheirPlace)
{
    // The names contain characters with a meaning in HTML, so the checks below fail if a name is
    // inserted without being escaped.
    addStation(4, "Boiler <room>");
    addUserGroup(12, "Shift & co");
    Permission atStation;
    atStation.setStation(GID_Station(4));
    atStation.setNegative(false);
    // The generated text is printed on failure, since a failed endsWith alone would show just
    // "false".
    EXPECT_TRUE(atStation.toStringHTML().endsWith("at station <b>Boiler &lt;room&gt;</b>"))
        << atStation.toStringHTML().toStdString();
    Permission forGroup;
    forGroup.setUserGroup(GID_UserGroup(12));
    EXPECT_TRUE(forGroup.toStringHTML().endsWith("for user group <b>Shift &amp; co</b>"));
    Permission unknown;
    // Station 9 has no record, so the text must stop after the link and name no station, neither
    // an empty one nor the null handle's message.
    unknown.setStation(GID_Station(9));
    EXPECT_TRUE(unknown.toStringHTML().endsWith("</a> "));
}
