// Stand-alone copies: the defaults of a new record of every kind, copying and assigning, and that
// a copy never reaches the data server by itself.
#include "core/model/describeconnection.h"
#include "core/model/describedummy.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"

#include <cstring>
#include <utility>

using modeltest::ModelTest;
using T = Describe::TypeDescribe;

namespace {

// The copy of every kind over the base handle: all that the kind's defaults need.
template <class Record>
using Copy = DescribeDummyT<Describe, Record>;

// Reads the four bytes at a byte offset of a record, for words that are checked by place and not
// by member name. Going through memcpy keeps the read defined even where the offset is not
// aligned. Nothing checks the offset, so it must leave four bytes inside the record.
std::uint32_t wordAt(const void* record, std::size_t offset)
{
    std::uint32_t word;
    std::memcpy(&word, static_cast<const char*>(record) + offset, sizeof word);
    return word;
}

// The caller gives the kind, the record class and the owner list separately, and the three must
// belong together. The trace names the kind, because the same checks run for eleven kinds and a
// failure would not tell them apart.
template <class Record>
void expectNewRecord(T kind, const CGID_List& owner)
{
    const Copy<Record> copy;
    SCOPED_TRACE(Describe::typeDescribeString(kind).toStdString());
    EXPECT_FALSE(copy.isNull());
    EXPECT_EQ(copy.typeDescribe(), kind);
    EXPECT_EQ(copy.idRecord(), 0xFFFFFFFFu);
    EXPECT_EQ(copy.gidListOwner(), GID_List(owner));
    // The handle must point at the record held inside this very copy. Both sides are compared as
    // pointers to the base class.
    EXPECT_EQ(copy.ptr(), static_cast<const CDescribe*>(&std::as_const(copy).obj()));
    EXPECT_EQ(copy.status(), 0u);
}

} // namespace

TEST(DescribeCopy, NewRecordsOfEveryKind)
{
    expectNewRecord<CDescribeOfStation>(T::Station, CGID_List::GetGID_ListOfStation());
    expectNewRecord<CDescribeOfIUDevice>(T::Device, CGID_List::GetGID_ListOfIUDevice());
    expectNewRecord<CDescribeOfComplex>(T::Complex, CGID_List::GetGID_ListOfComplex());
    // Modules and inputs expect a default-made list id as owner, where the other kinds name a list
    // of their own.
    expectNewRecord<CDescribeOfModul>(T::Module, CGID_List());
    expectNewRecord<CDescribeOfInput>(T::Input, CGID_List());
    expectNewRecord<CDescribeOfParameter>(T::Parameter, CGID_List::GetGID_ListOfParameter());
    expectNewRecord<CDescribeOfFolder>(T::Folder, CGID_List::GetGID_ListOfFolder());
    expectNewRecord<CDescribeOfArchive>(T::Archive, CGID_List::GetGID_ListOfArchive());
    expectNewRecord<CDescribeOfAlgorithm>(T::Algorithm, CGID_List::GetGID_ListOfAlgorithm());
    expectNewRecord<CDescribeOfGroupUser>(T::UserGroup, CGID_List::GetGID_ListOfGroupUser());
    // The three names differ here: the kind is Connection, its record class is CDescribeOfComputer
    // and its owner is the registrator list.
    expectNewRecord<CDescribeOfComputer>(T::Connection, CGID_List::GetGID_ListOfRegistrator());
}

TEST(DescribeCopy, FurtherDefaultsOfSomeKinds)
{
    const Copy<CDescribeOfIUDevice> device;
    EXPECT_EQ(device.obj().borderSleepingForExit, 6000u);
    // Covers bytes 132 to 135. The offset is tied to the record's layout, so a field added or
    // widened before it moves the word and this number has to follow.
    EXPECT_EQ(wordAt(&device.obj(), 132), 5u) << "the word after the permission";

    const Copy<CDescribeOfModul> module;
    EXPECT_EQ(module.obj().address, 0u);
    EXPECT_EQ(module.obj().countInput, 0u);
    EXPECT_EQ(module.obj().pooling, 1000u);

    const Copy<CDescribeOfAlgorithm> algorithm;
    EXPECT_TRUE(algorithm.obj().gidDiagParameter.IsEmpty());
    EXPECT_STREQ(algorithm.obj().name, "");
    EXPECT_STREQ(algorithm.obj().options, "");

    const DescribeParameterDummy parameter;
    EXPECT_TRUE(parameter.isDescribeParameter());
    // 65522 is none of the named types, so it is compared as a plain number. It also explains the
    // scope of 0 further down, where the four named types answer 1, 2, 4 or 8.
    EXPECT_EQ(static_cast<int>(parameter.type()), 65522);
    EXPECT_EQ(wordAt(&parameter.obj(), 68), 0xFFFFFFFFu) << "no category";
    EXPECT_TRUE(parameter.obj().gidDonor.IsEmpty());
    EXPECT_TRUE(parameter.gid().isEmpty());
    EXPECT_TRUE(parameter.gidFolder().isEmpty());
    EXPECT_TRUE(parameter.gidArchive().isEmpty());
    EXPECT_EQ(parameter.scopeFromType(), 0);
    EXPECT_FALSE(parameter.isNull()) << "a copy is no placeholder";
}

TEST(DescribeCopy, ANewConnectionIsAnOutgoingOneWithEmptyTexts)
{
    DescribeConnectionDummy connection;
    EXPECT_EQ(connection.type(), DescribeConnection::Type::Outgoing);
    EXPECT_EQ(std::as_const(connection).obj().type, CDescribeOfComputer::KindOutgoing);
    EXPECT_TRUE(connection.name().isEmpty());
    EXPECT_TRUE(connection.ipAddress().isEmpty());
    EXPECT_TRUE(connection.lastError().isEmpty());
    EXPECT_EQ(connection.ptr(), static_cast<const CDescribe*>(&std::as_const(connection).obj()));

    connection.setName(QStringLiteral("link"));
    connection.setIpPort(1001);
    const CDescribeOfComputer& record = connection;
    EXPECT_STREQ(record.name, "link");
    // Copying duplicates the record: renaming the copy leaves "link" in the source, while the port
    // 1001 set before the copy comes along.
    DescribeConnectionDummy copy(connection);
    copy.setName(QStringLiteral("other"));
    EXPECT_EQ(connection.name(), QStringLiteral("link"));
    EXPECT_EQ(copy.ipPort(), 1001);
    EXPECT_EQ(copy.ptr(), static_cast<const CDescribe*>(&std::as_const(copy).obj()));
    connection = copy;
    EXPECT_EQ(connection.name(), QStringLiteral("other"));
    // Assignment takes over the contents but not the pointer. Had the pointer been copied too,
    // this handle would refer to the other object's record and would dangle once that object is
    // gone.
    EXPECT_EQ(connection.ptr(), static_cast<const CDescribe*>(&std::as_const(connection).obj()));
}

TEST(DescribeCopy, ParameterTypesComeWithTheirDefaults)
{
    DescribeParameterDummy d;
    d.setType(DescribeParameter::Type::Discrete);
    EXPECT_EQ(d.type(), DescribeParameter::Type::Discrete);
    // Setting the type on a stand-alone copy also fills the property block. A discrete parameter
    // gets two normal states, captioned by their index.
    const auto items = d.propertyDiscrete().items();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].caption, "#0");
    EXPECT_EQ(items[1].caption, "#1");
    EXPECT_EQ(items[0].state, StateObject(StateObject::Normal));
    EXPECT_EQ(items[1].state, StateObject(StateObject::Normal));

    // An unknown type changes nothing.
    const CDescribeOfParameter before = std::as_const(d).obj();
    d.setType(DescribeParameter::Type::UnknownType);
    // The whole record is compared byte for byte, so a change to the property block would show as
    // well as one to the type.
    EXPECT_EQ(std::memcmp(&before, &std::as_const(d).obj(), sizeof before), 0);

    d.initDescribeAnalog();
    // The record was discrete until now, so the analog defaults have to replace that block. The
    // borders lie in ascending order inside the viewport: -1000, -800, -600, 600, 800, 1000. None
    // of them is active yet.
    const PropertyAnalogParameter analog = d.propertyAnalog();
    EXPECT_TRUE(d.isAnalog());
    EXPECT_EQ(analog.precision(), 1);
    EXPECT_EQ(analog.minViewport(), -1000.0);
    EXPECT_EQ(analog.maxViewport(), 1000.0);
    EXPECT_EQ(analog.borderLL(), -800.0);
    EXPECT_EQ(analog.borderL(), -600.0);
    EXPECT_EQ(analog.borderH(), 600.0);
    EXPECT_EQ(analog.borderHH(), 800.0);
    EXPECT_FALSE(analog.hasActivedBorders());
    EXPECT_EQ(analog.bordersAlgorithm().type(), BorderAlgorithm::Type::Nothing);
    EXPECT_EQ(std::as_const(d).obj().propertyAnalog._min, 0.0f);
    EXPECT_EQ(std::as_const(d).obj().propertyAnalog._max, 0.0f);
    EXPECT_EQ(std::as_const(d).obj().propertyAnalog._offset, 0.0f);
    EXPECT_EQ(std::as_const(d).obj().propertyAnalog._base, 0u);

    d.initDescribeString();
    EXPECT_TRUE(d.isString());
    EXPECT_EQ(d.scopeFromType(), 8);
    d.initDescribeOutflow();
    EXPECT_TRUE(d.isOutflow());
}

TEST(DescribeCopy, AssignmentCopiesTheRecordAndKeepsItsOwn)
{
    DescribeParameterDummy a, b;
    b.setName("second");
    b.setType(DescribeParameter::Type::String);
    a = b;
    EXPECT_EQ(a.name(), "second");
    EXPECT_TRUE(a.isString());
    EXPECT_EQ(a.ptr(), &std::as_const(a).obj());
    // Handles compare by the record they point at, not by contents: a and b now hold the same name
    // and type, yet they are unequal.
    EXPECT_NE(a, b);

    const DescribeParameterDummy c(a);
    EXPECT_EQ(c.ptr(), &c.obj());
    EXPECT_EQ(c.name(), "second");
    a.setName("changed");
    EXPECT_EQ(c.name(), "second");
}

TEST(DescribeCopy, ACopyOfANullHandleOrOfAnotherKindHoldsANewRecord)
{
    MessageCapture log;
    // The outer braces matter: with parentheses the line would declare a function and not an
    // object.
    const DescribeParameterDummy fromNull{DescribeParameter()};
    EXPECT_EQ(fromNull.typeDescribe(), T::Parameter);
    EXPECT_EQ(fromNull.idRecord(), 0xFFFFFFFFu);
    Copy<CDescribeOfParameter> parameter;
    // A parameter's record offered to a station copy does not fit. The copy keeps its own kind and
    // starts as a new station.
    const Copy<CDescribeOfStation> station{Describe(parameter.ptr())};
    EXPECT_EQ(station.typeDescribe(), T::Station);
    // Two unfit sources, two critical messages. The count covers the whole test, so another
    // logging call above would change it.
    EXPECT_EQ(log.critical().size(), 2);
}

TEST_F(ModelTest, ACopyOfARecordKeepsItsNameButNotItsPlace)
{
    CDescribeOfParameter* live = addParameter(0, 7, "live");
    const DescribeParameter handle(live);
    DescribeParameterDummy copy(handle);
    // Unequal although the id, the owner and the identifier all match, since the copy has a record
    // of its own.
    EXPECT_NE(copy, handle);
    EXPECT_EQ(copy.idRecord(), handle.idRecord());
    EXPECT_EQ(copy.gidListOwner(), handle.gidListOwner());
    EXPECT_EQ(copy.gid(), GID_Par(0, 7));

    copy.setName("edited");
    EXPECT_EQ(handle.name(), "live");

    // Writing the copy back would report its edits as saved: it fails and the record stays.
    QString reason;
    EXPECT_FALSE(copy.update(&reason));
    EXPECT_TRUE(reason.contains("its changes were not saved")) << reason.toStdString();
    EXPECT_EQ(handle.name(), "live");

    copy.clearIdRecord();
    // Without a record id the refusal has another reason. The exact comparison also shows that the
    // text of the earlier failure was replaced, not added to.
    EXPECT_FALSE(copy.update(&reason));
    EXPECT_EQ(reason, "Describe Parameter id record is empty");

    const DescribeParameterDummy fromRecord(*live);
    EXPECT_EQ(fromRecord.name(), "live");
    // Built from the record itself, not from a handle, the copy matches it in each byte, the
    // fields of the base included.
    EXPECT_EQ(std::memcmp(&fromRecord.obj(), live, sizeof *live), 0);
}
