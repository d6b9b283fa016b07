// The list handle and the typed lists over the real data server: creation and sharing, walking
// and paging, the words, appending, writing back and removing records, and the kind checks.
#include "core/lists/describelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/tests/listfixture.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/describestation.h"
#include "core/model/describedummy.h"
#include "core/types/tests/msgcapture.h"
#include "dataserver/store/ulvolistofitems.h"

using liststest::ListTest;

namespace {

// A null handle is written as "<null>" instead of being skipped, so the result keeps the length
// and positions of the list and a failed comparison shows where a record was missing.
QStringList namesOf(const QList<DescribeParameter>& list)
{
    QStringList out;
    for (const DescribeParameter& p : list)
        out << (p.isNull() ? QStringLiteral("<null>") : p.name());
    return out;
}

} // namespace

class DescribeListTest : public ListTest {
protected:
    // Position, name and number are tied together: the record at index i is called p<i> and has
    // number i + 1 on station 1. Index 2 is therefore p2 with number 3. The tests below count on
    // exactly five records in this order.
    void seedFive()
    {
        for (int i = 0; i < 5; ++i)
            parameter(1, static_cast<std::uint16_t>(i + 1), QStringLiteral("p%1").arg(i).toUtf8().constData());
    }
};

TEST_F(DescribeListTest, ListThatIsNotCreatedAnswersQuietly)
{
    // The capture starts before the list is constructed, so the check for critical messages below
    // covers construction as well as each query.
    MessageCapture capture;
    DescribeList list;
    EXPECT_FALSE(list.isCreated());
    EXPECT_TRUE(list.isEmpty());
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.typeDescribe(), Describe::TypeDescribe::UnknownType);
    EXPECT_EQ(list.status(), 0x6000u);
    EXPECT_EQ(list.ptr(), nullptr);
    EXPECT_TRUE(list.at(0).isNull());
    EXPECT_TRUE(list.first().isNull());
    EXPECT_TRUE(list.last().isNull());
    EXPECT_TRUE(list.toList().isEmpty());
    EXPECT_TRUE(list.mid(0, 3).isEmpty());
    // Equal iterators mean that a range-for over a list without a component runs zero times, so
    // callers need no isCreated() test before walking.
    EXPECT_TRUE(list.begin() == list.end());
    EXPECT_EQ(list.dataUINT(), 0u);
    EXPECT_TRUE(capture.critical().isEmpty()) << capture.critical().join('\n').toStdString();
    DescribeList other;
    EXPECT_TRUE(list == other);
}

TEST_F(DescribeListTest, CreateWalksTheDataServersList)
{
    seedFive();
    DescribeParameterList list;
    ASSERT_TRUE(list.isCreated());
    EXPECT_EQ(list.typeDescribe(), Describe::TypeDescribe::Parameter);
    EXPECT_EQ(list.count(), 5);
    EXPECT_EQ(list.first().name(), "p0");
    EXPECT_EQ(list.last().name(), "p4");
    EXPECT_EQ(list[2].name(), "p2");
    EXPECT_EQ(namesOf(list.toList()), QStringList({"p0", "p1", "p2", "p3", "p4"}));
    QStringList walked;
    for (const DescribeParameter p : list)
        walked << p.name();
    EXPECT_EQ(walked.size(), 5);
    // The handles point at the data server's own records.
    EXPECT_EQ(list.at(1).ptr(), records(CGID_List::GID_ListOfParameter)[1]);

    MessageCapture capture;
    // A second create() on an open list is refused with a message and leaves the list on its first
    // component, which the unchanged count of 5 shows.
    EXPECT_FALSE(list.create(GID_List::gidListParameter(), CFilterUINT{}));
    EXPECT_TRUE(capture.anyContains("has already been created"));
    EXPECT_EQ(list.count(), 5);
}

TEST_F(DescribeListTest, ListTheDataServerDoesNotHaveIsNotCreated)
{
    MessageCapture capture;
    // The constructor returns no result, so failure has to be read from isCreated(), and the
    // reason is found only in the log.
    DescribeList list(GID_List(CGID_List(CGID_Device(0x7777, 0x0100), 0x55)), CFilterUINT{});
    EXPECT_FALSE(list.isCreated());
    EXPECT_TRUE(capture.anyContains("is not created. Reason:"));
}

// Pages of five items: each page is the one asked for.
TEST_F(DescribeListTest, MidGivesThePageAskedFor)
{
    seedFive();
    DescribeParameterList list;
    struct Case {
        int pos, len;
        QStringList names;
    };
    // With five items, {3, 10} is cut to the two that remain, p3 and p4, and a start at 5 or
    // beyond gives an empty page. A negative start counts as 0 without shortening the page, so
    // {-3, 2} gives p0 and p1. A length of -1 gives nothing, unlike QList::mid, where it means the
    // rest of the list.
    const Case cases[] = {
        {0, 2, {"p0", "p1"}}, {1, 2, {"p1", "p2"}}, {2, 2, {"p2", "p3"}}, {3, 10, {"p3", "p4"}},
        {4, 2, {"p4"}},       {5, 1, {}},           {7, 1, {}},           {1, 0, {}},
        {-3, 2, {"p0", "p1"}}, {2, -1, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(namesOf(list.mid(c.pos, c.len)), c.names) << c.pos << "," << c.len;
        QStringList untyped;
        // The qualified call reaches the base class's mid(), which returns untyped handles. Both
        // versions must agree on each page in the table.
        for (const Describe& d : list.DescribeList::mid(c.pos, c.len))
            untyped << DescribeParameter(d).name();
        EXPECT_EQ(untyped, c.names) << c.pos << "," << c.len;
    }
}

TEST_F(DescribeListTest, NamesCollapseEqualNames)
{
    parameter(1, 1, "a");
    parameter(1, 2, "b");
    parameter(1, 3, "a");
    DescribeParameterList list;
    // Three records give two names. The result is a set, so neither the order nor the number of
    // records can be read from it.
    EXPECT_EQ(list.names(), QSet<QString>({"a", "b"}));
}

TEST_F(DescribeListTest, AttachSharesTheComponentAndChecksTheKind)
{
    seedFive();
    DescribeParameterList owner;
    DescribeParameterList borrower(CFilterUINT{});
    // This constructor opens a list at once, so it is released first and attach() starts from a
    // handle that holds nothing.
    borrower.release();
    ASSERT_TRUE(borrower.attach(owner));
    EXPECT_TRUE(borrower == owner);
    EXPECT_EQ(borrower.count(), 5);
    // Each holds its own reference: the owner goes, the borrower still works.
    owner.release();
    EXPECT_EQ(borrower.count(), 5);

    MessageCapture capture;
    DescribeList stations(GID_List::gidListStation(), CFilterUINT{});
    DescribeParameterList typed;
    // The pointer is kept to show that the kind is checked before the current component is given
    // up: after the refusal, typed still holds its own list.
    const IUlvoListOfItems* before = typed.ptr();
    EXPECT_FALSE(typed.attach(stations));
    EXPECT_TRUE(capture.anyContains("List can't attach to alien list"));
    EXPECT_EQ(typed.ptr(), before);
    EXPECT_FALSE(typed.attach(stations.ptr(), 0x6000));

    capture.clear();
    // A source that is not created is also refused, but without a message. The capture was cleared
    // just before, since it still held the one about the alien list.
    DescribeList empty;
    EXPECT_FALSE(typed.attach(empty)); // silently
    EXPECT_TRUE(capture.critical().isEmpty());

    DescribeList plain;
    EXPECT_FALSE(plain.attach(nullptr, 1));
    EXPECT_TRUE(capture.anyContains("Can't attach list"));
    // The second argument becomes the list's status: 7 goes in here and status() returns 7 below.
    ASSERT_TRUE(plain.attach(stations.ptr(), 7));
    EXPECT_EQ(plain.status(), 7u);
    EXPECT_FALSE(plain.attach(stations.ptr(), 7)); // already created
    // Attaching a list to itself leaves it detached.
    EXPECT_FALSE(plain.attach(plain));
    EXPECT_FALSE(plain.isCreated());
}

TEST_F(DescribeListTest, WordsOfTheListAndOfItems)
{
    seedFive();
    DescribeParameterList list;
    list.setData(11);
    list.setDataAux(12);
    EXPECT_EQ(list.dataUINT(), 11u);
    EXPECT_EQ(list.dataUINTAux(), 12u);
    // Each item carries two words of its own, apart from the two of the list. Writing item 3
    // leaves item 2 at 0.
    list.setItemData(3, 33);
    list.setItemDataAux(3, 34);
    EXPECT_EQ(list.itemDataUINT(3), 33u);
    EXPECT_EQ(list.itemDataUINTAux(3), 34u);
    EXPECT_EQ(list.itemDataUINT(2), 0u);

    MessageCapture capture;
    // Index 9 lies outside the five items. The write is dropped with a message, and reading the
    // same index gives 0.
    list.setItemData(9, 99);
    EXPECT_TRUE(capture.anyContains("Can't go to index"));
    EXPECT_EQ(list.itemDataUINT(9), 0u);
}

TEST_F(DescribeListTest, AppendUpdateAndRemove)
{
    DescribeParameterList list;
    DescribeParameterDummy copy;
    copy.initDescribeAnalog();
    copy.setGid(GID_Par(1, 40));
    copy.setName(QStringLiteral("насос"));
    const DescribeParameter added = list.append(copy);
    ASSERT_FALSE(added.isNull());
    // append() returns a handle to a different record from the one passed in, so later changes
    // must go through the returned handle and not through copy.
    EXPECT_NE(added.ptr(), copy.ptr());
    EXPECT_EQ(added.name(), QStringLiteral("насос"));
    EXPECT_EQ(list.count(), 1);

    DescribeParameter live = added;
    live.setName(QStringLiteral("клапан"));
    EXPECT_TRUE(list.update(live));
    // The name is read from the data server's records and not through the handle, which proves
    // that the change arrived there.
    EXPECT_EQ(DescribeParameter(records(CGID_List::GID_ListOfParameter)[0]).name(), QStringLiteral("клапан"));

    // A stand-alone copy naming the record is not written back, and says so.
    DescribeParameterDummy stale(live);
    stale.setName(QStringLiteral("другое"));
    QString why;
    EXPECT_FALSE(list.update(stale, &why));
    EXPECT_TRUE(why.contains("not saved"));
    // The refused name stayed in the stand-alone copy; the live record keeps the name from the
    // last accepted update.
    EXPECT_EQ(live.name(), QStringLiteral("клапан"));

    EXPECT_TRUE(list.remove(live));
    EXPECT_TRUE(records(CGID_List::GID_ListOfParameter).empty());
}

TEST_F(DescribeListTest, AlienRecordsAreRefused)
{
    parameter(1, 1, "p");
    DescribeParameterList list;
    DescribeStationDummy station;
    MessageCapture capture;
    // The cast selects the base class's update(), which takes a handle of any kind, so the kind
    // has to be checked at run time. The message names both kinds.
    EXPECT_TRUE(static_cast<DescribeList&>(list).update(station) == false);
    EXPECT_TRUE(capture.anyContains("Describe list of 'Parameter' can't update alien describe 'Station'"));

    // The capture is cleared before each case, otherwise anyContains() could match a message left
    // by the case before.
    capture.clear();
    DescribeParameter none;
    EXPECT_FALSE(list.update(none));
    EXPECT_TRUE(capture.anyContains("Can't update describe is null"));

    capture.clear();
    DescribeParameterList released;
    // After release() the list has no kind, so even a valid parameter is alien to it and the
    // message says UnknownType. Unlike the untyped list in the first test, the typed at() logs
    // when it returns a null handle.
    released.release();
    EXPECT_FALSE(released.update(list.at(0)));
    EXPECT_TRUE(capture.anyContains("List of UnknownType can't update alien describe of Parameter"));
    capture.clear();
    EXPECT_TRUE(released.at(0).isNull());
    EXPECT_TRUE(capture.anyContains("At 0 describe is null"));
}

TEST_F(DescribeListTest, ToListKeepsItsLengthWhenItemsGo)
{
    seedFive();
    DescribeParameterList list;
    // The list was opened before the removal and is not refreshed by hand, so item 4 stays in
    // place with no record behind it. Code that walks toList() must therefore expect null handles.
    remove(CGID_List::GID_ListOfParameter, list.at(4).idRecord());
    const QList<DescribeParameter> all = list.toList();
    ASSERT_EQ(all.size(), 5);
    EXPECT_TRUE(all[4].ptr() == nullptr);
}
