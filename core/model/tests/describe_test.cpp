// The record handle base: kinds, identity, status, field names, the null handle, and writing a
// record back to the real data server.
#include "core/model/describe.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"

#include <QMetaProperty>

#include <algorithm>
#include <cstring>
#include <random>

using modeltest::ModelTest;
using T = Describe::TypeDescribe;

namespace {

// A bare record head of a kind: all that the base reads.
CDescribe head(std::int32_t kind, std::uint32_t status = 0)
{
    CDescribe r{};
    // IdentityIsThePointer expects this identifier, so the two must change together.
    r.idRecord = 5;
    // The cast takes any code, so a test can also build a record of a kind that the handle's table
    // does not know, such as 111.
    r.typeDescribe = static_cast<EInterface>(kind);
    r.status = status;
    return r;
}

// The member pointer lets a loop put every kind question to every record.
struct KindCase {
    T type;
    const char* key;
    bool (Describe::*test)() const;
};

// The order of the rows matters: they are compared by position with Describe::types() and, through
// their keys, with Describe::stringTypes().
const KindCase kKinds[] = {
    {T::Algorithm, "Algorithm", &Describe::isDescribeAlgorithm},
    {T::Archive, "Archive", &Describe::isDescribeArchive},
    {T::Complex, "Complex", &Describe::isDescribeComplex},
    {T::Connection, "Connection", &Describe::isDescribeConnection},
    {T::Device, "Device", &Describe::isDescribeDevice},
    {T::Folder, "Folder", &Describe::isDescribeFolder},
    {T::Input, "Input", &Describe::isDescribeInput},
    {T::Module, "Module", &Describe::isDescribeModule},
    {T::Parameter, "Parameter", &Describe::isDescribeParameter},
    {T::Station, "Station", &Describe::isDescribeStation},
    {T::UserGroup, "UserGroup", &Describe::isDescribeUserGroup},
};

} // namespace

TEST(DescribeHandle, KindsKeysAndTests)
{
    // The size is asserted before the loop indexes types() by row. A new kind needs a row in
    // kKinds and a new number here.
    ASSERT_EQ(Describe::types().size(), 11);
    QStringList keys;
    for (std::size_t i = 0; i < std::size(kKinds); ++i) {
        const KindCase& c = kKinds[i];
        SCOPED_TRACE(c.key);
        EXPECT_EQ(Describe::types()[int(i)], c.type);
        keys << QString::fromLatin1(c.key);
        CDescribe r = head(static_cast<int>(c.type));
        const Describe d(&r);
        EXPECT_EQ(d.typeDescribe(), c.type);
        EXPECT_EQ(d.typeDescribeString(), QString::fromLatin1(c.key));
        // Each record is asked all 11 questions, and only the one from its own row may say yes.
        // Both references point into kKinds, so comparing addresses tells whether it is the same
        // row.
        for (const KindCase& other : kKinds)
            EXPECT_EQ((d.*other.test)(), &other == &c) << other.key;
    }
    EXPECT_EQ(Describe::stringTypes(), keys);
    EXPECT_EQ(Describe::typeDescribeString(T::Folder), "Folder");
    EXPECT_EQ(Describe::typeDescribeString(T(0)), QString());
    // Records hold the kind as a number, so these values must stay fixed even if the enum is
    // reordered.
    EXPECT_EQ(static_cast<int>(T::Folder), 862);
    EXPECT_EQ(static_cast<int>(T::UnknownType), 100);

    // A code outside the table is answered as it is.
    CDescribe odd = head(111);
    EXPECT_EQ(static_cast<int>(Describe(&odd).typeDescribe()), 111);
    EXPECT_EQ(Describe(&odd).typeDescribeString(), QString());
}

TEST(DescribeHandle, NullHandleAnswersDefaultsAndLogsWhereItWasUsed)
{
    // The capture is created before the handle is used, so that it sees each line the calls below
    // log.
    MessageCapture log;
    Describe d;
    EXPECT_TRUE(d.isNull());
    EXPECT_FALSE(d.isValid());
    EXPECT_FALSE(bool(d));
    EXPECT_EQ(d.typeDescribe(), T::UnknownType);
    EXPECT_EQ(d.typeDescribeString(), "UnknownType");
    for (const KindCase& c : kKinds)
        EXPECT_FALSE((d.*c.test)());
    // This check has to stay ahead of idRecord(), the first call here that is expected to log.
    EXPECT_TRUE(log.critical().isEmpty()) << "kind questions write no line";

    EXPECT_EQ(d.idRecord(), 0xFFFFFFFFu);
    // One call, one line; the assertion also guards the [0] accesses below.
    ASSERT_EQ(log.critical().size(), 1);
    // Only the start and the end of the line are compared, because the source line number between
    // them shifts with edits to describe.cpp.
    EXPECT_TRUE(log.critical()[0].startsWith("Describe is null (file: describe.cpp line: "));
    EXPECT_TRUE(log.critical()[0].endsWith("func: Describe::idRecord )"));

    EXPECT_EQ(d.status(), 0u);
    EXPECT_TRUE(d.gidListOwner().isEmpty());
    // The chain is false only if all four flags are false, and then none of the calls is skipped
    // by short-circuiting.
    EXPECT_FALSE(d.isWorking() || d.isEnableWork() || d.isError() || d.isSpare());
    // Writes through a null handle must return without touching memory.
    d.setWorking(true);
    d.clearIdRecord();
    d.setGidListOwner(GID_List(CGID_List::GID_ListOfParameter));
    QString reason;
    EXPECT_FALSE(d.update(&reason));
    EXPECT_EQ(reason, "Describe is null");
    EXPECT_EQ(d.reasonNotWorking(), "Describe is null");
    EXPECT_TRUE(log.anyContains("func: Describe::clearIdRecord )"));
    EXPECT_TRUE(log.anyContains("func: Describe::update )"));
    EXPECT_TRUE(log.anyContains("func: Describe::reasonNotWorking )"));
}

TEST(DescribeHandle, StatusFlagsChangeOnlyTheirBit)
{
    struct Case {
        void (Describe::*set)(bool);
        bool (Describe::*get)() const;
        std::uint32_t mask;
    };
    const Case cases[] = {
        {&Describe::setError, &Describe::isError, 0x100},
        {&Describe::setSpare, &Describe::isSpare, 0x200},
        {&Describe::setWorking, &Describe::isWorking, 0x10000000},
        {&Describe::setEnableWork, &Describe::isEnableWork, 0x20000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mask);
        // Bit 0x400 belongs to none of the four flags and is set beforehand to show that it
        // survives: setting the error flag gives 0x500, and clearing it gives 0x400 again.
        CDescribe r = head(117, 0x00000400);
        Describe d(&r);
        EXPECT_FALSE((d.*c.get)());
        (d.*c.set)(true);
        EXPECT_EQ(d.status(), 0x00000400u | c.mask);
        EXPECT_TRUE((d.*c.get)());
        (d.*c.set)(false);
        EXPECT_EQ(d.status(), 0x00000400u);
    }
    CDescribe r = head(117, 0xFFFFFFFF);
    Describe d(&r);
    d.resetError();
    d.resetSpare();
    d.resetWorking();
    d.resetEnableWork();
    // 0x30000300 joins the four masks of the table above, so from a status with all bits set
    // exactly 0xCFFFFCFF must remain.
    EXPECT_EQ(d.status(), 0xFFFFFFFFu & ~0x30000300u);
}

TEST(DescribeHandle, IdentityIsThePointer)
{
    CDescribe a = head(117);
    // The copy has the same content at another address, so handles on the two records must differ:
    // equality looks at the pointer, not at the fields.
    CDescribe copy = a;
    const Describe one(&a), two(&a), other(&copy);
    EXPECT_EQ(one, two);
    EXPECT_NE(one, other);
    EXPECT_EQ(one.ptr(), &a);
    Describe assigned;
    // Assigning a raw pointer rebinds the handle to that record; no record content is copied.
    assigned = &copy;
    EXPECT_EQ(assigned, other);

    Describe d(&a);
    EXPECT_EQ(d.idRecord(), 5u);
    d.clearIdRecord();
    // The cleared identifier is the same value that a null handle answers, and the one for which
    // update() refuses a record.
    EXPECT_EQ(d.idRecord(), 0xFFFFFFFFu);
    d.setGidListOwner(GID_List(CGID_List::GID_ListOfFolder));
    EXPECT_EQ(d.gidListOwner(), GID_List(CGID_List::GID_ListOfFolder));
}

TEST(DescribeHandle, FieldsAreTheOwnPropertyNames)
{
    EXPECT_EQ(Describe::fields(), (QStringList{"typeDescribe", "working", "enableWork"}));
    // This status has only the working bit set, so mixing up the getters of working and enableWork
    // would show in the reads below.
    CDescribe r = head(117, 0x10000000);
    const Describe d(&r);
    const QMetaObject& meta = Describe::staticMetaObject;
    EXPECT_EQ(meta.property(meta.indexOfProperty("working")).readOnGadget(&d).toBool(), true);
    EXPECT_EQ(meta.property(meta.indexOfProperty("enableWork")).readOnGadget(&d).toBool(), false);
    EXPECT_EQ(meta.property(meta.indexOfProperty("typeDescribe")).readOnGadget(&d).value<T>(), T::Parameter);
}

// ---- writing back

TEST_F(ModelTest, UpdateWritesTheRecordBack)
{
    CDescribeOfParameter* r = addParameter(0, 1, "A");
    Describe d(r);
    // The edit goes straight into the live record; the handle stores only its address and needs no
    // refresh before update().
    r->SetName("B");
    QString reason = "untouched";
    EXPECT_TRUE(d.update(&reason));
    // A successful update must leave the caller's text alone, so the reason means something only
    // after a failure.
    EXPECT_EQ(reason, "untouched");
}

TEST_F(ModelTest, UpdateRefusesRecordsItCannotWriteBack)
{
    MessageCapture log;
    CDescribeOfParameter* live = addParameter(0, 1, "A");
    // The count is taken before the first refusal and compared right after it, to show that no
    // list component was created for that record.
    const int components = liveComponents();

    // A record without identifier (a stand-alone copy): the data server is not asked.
    CDescribeOfParameter fresh = *live;
    fresh.idRecord = 0xFFFFFFFF;
    QString reason;
    EXPECT_FALSE(Describe(&fresh).update(&reason));
    EXPECT_EQ(reason, "Describe Parameter id record is empty");
    EXPECT_TRUE(log.anyContains("Describe Parameter id record is empty (file:"));
    EXPECT_EQ(liveComponents(), components);

    // A record without owner list.
    CDescribeOfParameter orphan = *live;
    orphan.gidListOwner = CGID_List();
    EXPECT_FALSE(Describe(&orphan).update(&reason));
    EXPECT_EQ(reason, "Describe Parameter gid list owner is empty");

    // An identifier that the owner list does not hold.
    CDescribeOfParameter missing = *live;
    missing.idRecord = 999;
    EXPECT_FALSE(Describe(&missing).update(&reason));
    EXPECT_TRUE(reason.startsWith("Update describe Parameter. DescribeListCore is empty, list gid: "));

    // A list the data server does not have.
    CDescribeOfParameter elsewhere = *live;
    elsewhere.gidListOwner = CGID_List(0x12345, 77);
    EXPECT_FALSE(Describe(&elsewhere).update(&reason));
    EXPECT_TRUE(reason.startsWith("List ")) << reason.toStdString();
}

// A copy of an existing record still names it; writing the data server's record back instead
// would report the copy's edits as written.
TEST_F(ModelTest, UpdateOfACopyFailsAndLeavesTheRecordAlone)
{
    CDescribeOfParameter* live = addParameter(0, 1, "A");
    // The copy keeps the identifier and the owner list, so a lookup by these finds the live
    // record, which is not the one the handle points to.
    CDescribeOfParameter copy = *live;
    copy.SetName("edited");
    QString reason;
    EXPECT_FALSE(Describe(&copy).update(&reason));
    EXPECT_TRUE(reason.contains("its changes were not saved")) << reason.toStdString();
    // The failed update must not carry the copy's name over to the live record either.
    EXPECT_STREQ(live->GetName(), "A");
}

// Many records of one list written back in any order: one list component serves them all.
TEST_F(ModelTest, UpdatesOfManyRecordsShareOneListComponent)
{
    std::vector<CDescribeOfParameter*> records;
    for (std::uint16_t i = 0; i < 200; ++i)
        records.push_back(addParameter(0, i, "x"));
    // The fixed seed keeps the shuffled order the same from run to run, so a failure can be
    // repeated.
    std::shuffle(records.begin(), records.end(), std::mt19937(7));
    // The baseline is taken after the records are added and before the first update, so the one
    // extra component below comes from writing back.
    const int before = liveComponents();
    for (CDescribeOfParameter* r : records) {
        r->SetName("y");
        ASSERT_TRUE(Describe(r).update());
    }
    EXPECT_EQ(liveComponents(), before + 1);

    // Records added later are found too.
    CDescribeOfParameter* late = addParameter(0, 500, "late");
    late->SetShortName("s");
    EXPECT_TRUE(Describe(late).update());
    // These pointers were taken before the late record was added, so the fixture must not move its
    // records when it grows.
    for (CDescribeOfParameter* r : records)
        EXPECT_STREQ(r->GetName(), "y");

    // The shared component stays alive between updates until this call lets it go; the count then
    // returns to the baseline.
    model::releaseWriteBackLists();
    EXPECT_EQ(liveComponents(), before);
}

TEST_F(ModelTest, ReasonNotWorkingOfKindsWithoutReasons)
{
    CDescribeOfParameter* p = addParameter(0, 1, "A");
    CDescribeOfFolder* f = addFolder(1, -1, "F");
    // A bare head is enough here, because for this kind reasonNotWorking() goes to its default
    // branch, which reads nothing more of the record.
    CDescribe station = head(105);
    EXPECT_EQ(Describe(p).reasonNotWorking(), "Reason unknown");
    EXPECT_EQ(Describe(f).reasonNotWorking(), "Reason unknown");
    EXPECT_EQ(Describe(&station).reasonNotWorking(), "Reason unknown");
}
