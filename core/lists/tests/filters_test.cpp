// The filter chain and the parameter list's filters, from a table of records and expected
// results; reference counting of chains; the spare list.
#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/tests/listfixture.h"
#include "core/types/tests/msgcapture.h"

#include <memory>

using liststest::ListTest;
using PL = DescribeParameterList;

namespace {

// A filter that counts its evaluations and its deletion.
class Probe : public AbstractFilterDescibeList {
public:
    // Either counter may be null when a test does not need it. The counters belong to the test and
    // must outlive the probe, because the destructor still writes to one of them.
    Probe(bool answer, int* asked, int* deleted, AbstractFilterDescibeList* next = nullptr)
        : AbstractFilterDescibeList(next), answer_(answer), asked_(asked), deleted_(deleted)
    {
    }
    // Filters are deleted by their reference count and not by the test, so this counter is how a
    // test sees when a filter goes, and that it goes once.
    ~Probe() override
    {
        if (deleted_)
            ++*deleted_;
    }
    // The method is const, but the count lies outside the object behind a pointer and can still be
    // raised.
    bool accepts(const Describe&) const override
    {
        if (asked_)
            ++*asked_;
        return answer_;
    }

private:
    bool answer_;
    int* asked_;
    int* deleted_;
};

QStringList namesOf(const DescribeParameterList& list)
{
    QStringList out;
    for (const DescribeParameter& p : list.toList())
        out << p.name();
    // Sorting frees the comparisons from the order of the list. It goes by character code, so
    // capitals come before small letters: "Я_резерв 3" stands before "насос 2". Expected names in
    // the table must be written in that order.
    out.sort();
    return out;
}

} // namespace

class FilterTest : public ListTest {
protected:
    // Folders: 1 at the root, 2 below 1, 3 below 2, 4 at the root.
    void SetUp() override
    {
        ListTest::SetUp();
        addFolder(1, -1, "top");
        addFolder(2, 1, "mid");
        addFolder(3, 2, "low");
        addFolder(4, -1, "other");
        // After the name come the type, the folder and the archive. The first number is the
        // station, and 0 stands for a local parameter, which the owner filter accepts for any
        // station tested here.
        parameter(1, 1, "Насос 1", CDescribeOfParameter::TypeAnalog, 1, 10);
        parameter(1, 2, "насос 2", CDescribeOfParameter::TypeDiscrete, 2, 10);
        parameter(2, 3, "Клапан", CDescribeOfParameter::TypeOutflow, 3, 11);
        parameter(0, 4, "я_резерв 1", CDescribeOfParameter::TypeString, 4);
        parameter(2, 5, "я_резерв 2", CDescribeOfParameter::TypeAnalog);
        parameter(1, 6, "Я_резерв 3", CDescribeOfParameter::TypeAnalog, 77); // folder that does not exist
        DescribeParameter source = parameter(1, 7, "Датчик", CDescribeOfParameter::TypeAnalog, 4);
        // This is the one record with a source, so it is the one that FilterWithoutSource leaves
        // out.
        source.setGidSource(GID_Par(1, 1));
    }
};

TEST_F(FilterTest, EachFilterKeepsTheRecordsOfItsRule)
{
    struct Case {
        const char* what;
        // Each case holds a function and not a filter, because a filter is deleted when its last
        // holder lets go. It is therefore made only when a list is there to take it.
        std::function<AbstractFilterDescibeList*()> make;
        QStringList names;
    };
    const QStringList all = {"Датчик", "Клапан", "Насос 1", "Я_резерв 3", "насос 2", "я_резерв 1", "я_резерв 2"};
    // Folder contents include the folders below: folder 1 brings in 2 and 3, hence "Насос 1",
    // "насос 2" and "Клапан", while "Датчик" in folder 4 stays out. The root accepts everything,
    // even records with no folder or with the missing folder 77. Owner 2 also accepts the local
    // "я_резерв 1"; registrator 2 does not.
    const Case cases[] = {
        {"archive", [] { return new PL::FilterByArchive(GID_Archive(10)); }, {"Насос 1", "насос 2"}},
        {"folder", [] { return new PL::FilterByFolder(GID_Folder(2)); }, {"насос 2"}},
        {"folder contents of 1", [] { return new PL::FilterByFolderContents(GID_Folder(1)); },
         {"Клапан", "Насос 1", "насос 2"}},
        {"folder contents of 2", [] { return new PL::FilterByFolderContents(GID_Folder(2)); }, {"Клапан", "насос 2"}},
        {"folder contents of the root", [] { return new PL::FilterByFolderContents(GID_Folder()); }, all},
        {"folder unknown", [] { return new PL::FilterByFolderUnknown(); }, {"Я_резерв 3", "я_резерв 2"}},
        {"name", [] { return new PL::FilterByName(QStringLiteral("насос 2")); }, {"насос 2"}},
        {"name ignoring case", [] { return new PL::FilterByName(QStringLiteral("НАСОС 1"), Qt::CaseInsensitive); },
         {"Насос 1"}},
        {"name with case", [] { return new PL::FilterByName(QStringLiteral("НАСОС 1")); }, {}},
        {"prefix", [] { return new PL::FilterByPrefixName(QStringLiteral("я_резерв")); },
         {"я_резерв 1", "я_резерв 2"}},
        {"prefix ignoring case",
         [] { return new PL::FilterByPrefixName(QStringLiteral("я_резерв"), Qt::CaseInsensitive); },
         {"Я_резерв 3", "я_резерв 1", "я_резерв 2"}},
        {"owner 2 (and local)", [] { return new PL::FilterByOwner(GID_Station(2)); },
         {"Клапан", "я_резерв 1", "я_резерв 2"}},
        {"registrator 2", [] { return new PL::FilterByRegistrator(2); }, {"Клапан", "я_резерв 2"}},
        {"registrator any", [] { return new PL::FilterByRegistrator(0xFFFF); }, all},
        {"type analog", [] { return new PL::FilterByType(DescribeParameter::ShowFlagParameterAnalog); },
         {"Датчик", "Насос 1", "Я_резерв 3", "я_резерв 2"}},
        {"type discrete and string",
         [] {
             // The flags are combined as a mask, and a record passes if its type is among them. An
             // empty mask, as in the case "type none", lets nothing through.
             return new PL::FilterByType(DescribeParameter::ShowFlagParameterDiscrete |
                                         DescribeParameter::ShowFlagParameterString);
         },
         {"насос 2", "я_резерв 1"}},
        {"type outflow", [] { return new PL::FilterByType(DescribeParameter::ShowFlagParameterOutflow); }, {"Клапан"}},
        {"type none", [] { return new PL::FilterByType(0); }, {}},
        {"without source", [] { return new PL::FilterWithoutSource(); },
         {"Клапан", "Насос 1", "Я_резерв 3", "насос 2", "я_резерв 1", "я_резерв 2"}},
        {"chain: prefix after owner 2",
         [] { return new PL::FilterByPrefixName(QStringLiteral("я_резерв"), new PL::FilterByOwner(GID_Station(2))); },
         {"я_резерв 1", "я_резерв 2"}},
        {"chain: analog in folder 1 and below",
         [] {
             // Folder 1 and below holds three records: "Насос 1", "насос 2" and "Клапан". Only the
             // first is analog, so the chain keeps the records that satisfy both filters.
             return new PL::FilterByType(DescribeParameter::ShowFlagParameterAnalog,
                                         new PL::FilterByFolderContents(GID_Folder(1)));
         },
         {"Насос 1"}},
    };
    for (const Case& c : cases) {
        // The list takes the filter over and releases it at the end of each pass, so the table
        // never deletes one itself.
        DescribeParameterList list(c.make());
        EXPECT_EQ(namesOf(list), c.names) << c.what;
    }
    // Refiltering an open list with another filter: the records that left keep their items,
    // without record, until a list object drops them.
    DescribeParameterList list;
    list.setFilter(new PL::FilterByRegistrator(2));
    QStringList kept;
    // The untyped toList() is used together with isValid() because the five records that the new
    // filter refuses still have items here, with null handles. Taking names without the test would
    // add empty entries.
    for (const Describe& d : list.DescribeList::toList())
        if (d.isValid())
            kept << DescribeParameter(d).name();
    kept.sort();
    EXPECT_EQ(kept, QStringList({"Клапан", "я_резерв 2"}));
}

TEST_F(FilterTest, ShortNamesCompareAsTheNames)
{
    // The temporary list is gone after this statement, but the handle stays usable, and the short
    // name set through it is seen by the lists opened next.
    DescribeParameter p = DescribeParameterList(new PL::FilterByName(QStringLiteral("Клапан"))).first();
    p.setShortName(QStringLiteral("KL"));
    EXPECT_EQ(DescribeParameterList(new PL::FilterByShortName(QStringLiteral("kl"), Qt::CaseInsensitive)).count(), 1);
    EXPECT_EQ(DescribeParameterList(new PL::FilterByShortName(QStringLiteral("kl"))).count(), 0);
}

TEST_F(FilterTest, InnerFilterDecidesFirstAndRefusalEndsTheChain)
{
    int outerAsked = 0, innerAsked = 0;
    {
        // The second probe is the next filter of the first and is asked before it. It refuses all
        // seven records, so the outer probe is never reached. An expensive filter is therefore
        // best placed outside a cheap one.
        DescribeParameterList list(new Probe(true, &outerAsked, nullptr, new Probe(false, &innerAsked, nullptr)));
        EXPECT_EQ(list.count(), 0);
    }
    EXPECT_EQ(innerAsked, 7);
    EXPECT_EQ(outerAsked, 0);
}

TEST_F(FilterTest, ChainsAreReleasedByTheirLastHolder)
{
    int deleted = 0;
    auto* inner = new Probe(true, nullptr, &deleted);
    auto* outer = new Probe(true, nullptr, &deleted, inner);
    // A new filter starts at 0 references. The outer filter takes one on its inner filter at
    // construction, while nobody holds the outer one yet.
    EXPECT_EQ(inner->refCount(), 1);
    EXPECT_EQ(outer->refCount(), 0);
    {
        DescribeParameterList list(outer);
        EXPECT_EQ(outer->refCount(), 1);
        // A chain shared by a second list.
        DescribeParameterList second(outer);
        EXPECT_EQ(outer->refCount(), 2);
        // Dropping the chain from the first list lowers the outer count from 2 to 1. The second
        // list still holds it, so nothing is deleted until the block ends. Then the outer filter
        // goes and releases the inner one, which makes two deletions.
        list.setFilter(static_cast<AbstractFilterDescibeList*>(nullptr));
        EXPECT_EQ(deleted, 0);
    }
    EXPECT_EQ(deleted, 2);

    // A filter handed to a list that cannot be created is not lost either.
    deleted = 0;
    {
        MessageCapture capture;
        // The filter arrives with no references, and the list fails to open. It must still be
        // deleted, since the caller passed it with new and keeps no pointer to it.
        DescribeList list(GID_List(CGID_List(CGID_Device(0x7777, 0x0100), 0x55)), new Probe(true, nullptr, &deleted));
    }
    EXPECT_EQ(deleted, 1);

    // find() takes the filter over and leaves no component behind.
    deleted = 0;
    // The probe refuses every record, so the result is a null handle, and the filter is already
    // deleted when find() returns.
    EXPECT_TRUE(PL::find(new Probe(false, nullptr, &deleted)).isNull());
    EXPECT_EQ(deleted, 1);
    // The one component left is the fixture's server; the list that find() opened for the search
    // is closed again.
    EXPECT_EQ(liveComponents(), 1);
    EXPECT_EQ(PL::find(new PL::FilterByName(QStringLiteral("Клапан"))).gid(), GID_Par(2, 3));
}

namespace {
// Whether two new filters compare equal (both released after).
bool equal(AbstractFilterDescibeList* a, AbstractFilterDescibeList* b)
{
    // Both filters come in with no references. Taking one on each gives the later Release()
    // something to drop, and that call then deletes the filter.
    a->AddRef();
    b->AddRef();
    // The answer is stored before the releases because they delete both objects.
    const bool result = a->isEqual(b);
    a->Release();
    b->Release();
    return result;
}
} // namespace

TEST_F(FilterTest, EqualFiltersCompareTheirFieldsNotTheirChains)
{
    EXPECT_TRUE(equal(new PL::FilterByName(QStringLiteral("a")), new PL::FilterByName(QStringLiteral("a"))));
    EXPECT_FALSE(equal(new PL::FilterByName(QStringLiteral("a")),
                       new PL::FilterByName(QStringLiteral("a"), Qt::CaseInsensitive)));
    // Text and case are the same here, but the classes differ, and that alone makes the filters
    // unequal.
    EXPECT_FALSE(equal(new PL::FilterByName(QStringLiteral("a")), new PL::FilterByPrefixName(QStringLiteral("a"))));
    // Only the filter's own fields count. The second one has a registrator filter behind it and
    // still compares equal, so equality does not mean that two chains keep the same records.
    EXPECT_TRUE(equal(new PL::FilterWithoutSource(), new PL::FilterWithoutSource(new PL::FilterByRegistrator(3))));
    EXPECT_FALSE(equal(new PL::FilterByRegistrator(3), new PL::FilterByRegistrator(4)));
    EXPECT_TRUE(equal(new PL::FilterByFolder(GID_Folder(3)), new PL::FilterByFolder(GID_Folder(3))));
    EXPECT_FALSE(equal(new PL::FilterByType(1), new PL::FilterByType(2)));
    auto* one = new PL::FilterByArchive(GID_Archive(1));
    // No list holds this filter, so the test takes the reference itself; the Release() below then
    // deletes it. Comparing with null must answer false and not read through the pointer.
    one->AddRef();
    EXPECT_FALSE(one->isEqual(nullptr));
    one->Release();
}

// The filters by name of the kinds' lists are classes of their own: the same text and case
// compare equal within a kind and never across two kinds.
TEST_F(FilterTest, NameFiltersOfTwoKindsNeverCompareEqual)
{
    const QString name = QStringLiteral("Насос");
    EXPECT_TRUE(equal(new DescribeFolderList::FilterByName(name), new DescribeFolderList::FilterByName(name)));
    EXPECT_TRUE(equal(new DescribeInputList::FilterByName(name, Qt::CaseInsensitive),
                      new DescribeInputList::FilterByName(name, Qt::CaseInsensitive)));
    // Only the class tells these two apart. A comparison of text and case alone would call them
    // equal.
    EXPECT_FALSE(equal(new DescribeFolderList::FilterByName(name), new DescribeArchiveList::FilterByName(name)));
    EXPECT_FALSE(equal(new DescribeComplexList::FilterByName(name), new DescribeModuleList::FilterByName(name)));
    EXPECT_FALSE(equal(new DescribeStationList::FilterByName(name), new DescribeDeviceList::FilterByName(name)));
    EXPECT_FALSE(equal(new DescribeAlgorithmList::FilterByName(name), new PL::FilterByName(name)));
}

// A parent chain that runs in a circle ends the walk: the folders in it count as below nothing.
TEST_F(FilterTest, FolderWalkEndsOnACycle)
{
    // Folders 20 and 21 are each other's parent and 22 is its own, so a walk upwards from them
    // never reaches the root. Without a stop it would not end.
    addFolder(20, 21, "a");
    addFolder(21, 20, "b");
    addFolder(22, 22, "self");
    parameter(1, 30, "в кольце", CDescribeOfParameter::TypeAnalog, 20);
    parameter(1, 31, "в себе", CDescribeOfParameter::TypeAnalog, 22);
    MessageCapture capture;
    // The three are the same records that folder 1 gave in the table above. The two added here
    // hang on the circles and are left out.
    EXPECT_EQ(DescribeParameterList(new PL::FilterByFolderContents(GID_Folder(1))).count(), 3);
    EXPECT_TRUE(capture.anyContains("Folder list corrupted"));
    // This filter lives on the stack and is asked directly. It must not be given to a list, whose
    // release would try to delete it.
    PL::FilterByFolderContents probe(GID_Folder(1));
    EXPECT_FALSE(probe.isChildNodeOf(GID_Folder(20), GID_Folder(4)));
    EXPECT_FALSE(probe.isChildNodeOf(GID_Folder(22), GID_Folder(4)));
    // The first argument is the folder the walk starts from, the second the one it looks for: 3
    // leads to 2 and then to 1. An unknown folder such as 99 is below nothing.
    EXPECT_TRUE(probe.isChildNodeOf(GID_Folder(3), GID_Folder(1)));
    EXPECT_FALSE(probe.isChildNodeOf(GID_Folder(3), GID_Folder(4)));
    EXPECT_FALSE(probe.isChildNodeOf(GID_Folder(99), GID_Folder(1)));
}

TEST_F(FilterTest, SpareListHoldsTheStationsSpareParameters)
{
    EXPECT_EQ(SpareDescribeParameterList::signSpareParameter(), QStringLiteral("я_резерв"));
    // The prefix is compared with regard to case, and local parameters belong to each station
    // asked for. Station 2 gets the local "я_резерв 1" and its own "я_резерв 2". Station 1 gets
    // only the local one, because its "Я_резерв 3" begins with a capital.
    EXPECT_EQ(namesOf(SpareDescribeParameterList(GID_Station(2))), QStringList({"я_резерв 1", "я_резерв 2"}));
    EXPECT_EQ(namesOf(SpareDescribeParameterList(GID_Station(1))), QStringList({"я_резерв 1"}));
}
