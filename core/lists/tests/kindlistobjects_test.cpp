// The list objects of the other kinds: each change in the data server reaches its typed signal
// once, on the thread that made the list object.
#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/describeusergrouplist.h"
#include "core/lists/tests/kindsfixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstring>
#include <functional>

namespace kindstest {
namespace {

// Qt allows one application object per process, so an existing one is reused. The new one is never
// deleted and serves all later tests.
void needApplication()
{
    if (QCoreApplication::instance())
        return;
    // QCoreApplication keeps referring to argc and argv for as long as it lives, so they are
    // static and not locals of this call.
    static int argc = 1;
    static char name[] = "kindlists";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

// Serves this thread's events until `done` holds (generous for a loaded machine), then a little
// longer so that a second, unwanted signal would show.
bool serveUntil(const std::function<bool()>& done)
{
    // The deadline only bounds a failing test. A passing one leaves the loop as soon as the
    // condition holds.
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is asked again after the extra rounds. With a test such as appended == 1, a
    // second signal raises the count to 2 and turns the answer to false.
    return done();
}

// Counts the signals of one list object and the threads they came on.
struct Counts {
    int appended = 0;
    int changed = 0;
    int aboutToBeRemoved = 0;
    int removed = 0;
    // Counts the appended and changed signals that ran on a thread other than the one that
    // connected them; it must stay 0.
    int foreignThread = 0;
    QString lastName;
};

template <class Object, class Handle>
void count(Object& object, Counts& counts)
{
    // The lambdas are connected without a context object, so they run directly on the thread that
    // emits the signal. Comparing that thread with the one noted here shows whether the list
    // object moved the change to its own thread.
    QThread* owner = QThread::currentThread();
    QObject::connect(&object, &Object::describeAppended, [&counts, owner](UINT, const Handle& d) {
        ++counts.appended;
        counts.lastName = d.name();
        // The comparison adds 1 for a foreign thread and 0 otherwise.
        counts.foreignThread += QThread::currentThread() != owner;
    });
    QObject::connect(&object, &Object::describeChanged, [&counts, owner](UINT, const Handle& d) {
        ++counts.changed;
        counts.lastName = d.name();
        counts.foreignThread += QThread::currentThread() != owner;
    });
    // The two removal signals are taken from the common base class and pass only a number, so
    // there is no handle to read a name from.
    QObject::connect(&object, &DescribeListObject::describeAboutToBeRemoved,
                     [&counts](UINT) { ++counts.aboutToBeRemoved; });
    QObject::connect(&object, &DescribeListObject::describeRemoved, [&counts](UINT) { ++counts.removed; });
}

class KindListObjects : public KindsTest {
protected:
    void SetUp() override
    {
        // The application object is made before the fixture and the list objects, whose signals
        // are served through its event loop.
        needApplication();
        KindsTest::SetUp();
    }

    // Adds, renames and deletes one record through the store and checks one signal for each.
    template <class Object, class Handle, class Record>
    void follow(Object& object, const std::function<Record*()>& addOne)
    {
        Counts counts;
        // The template arguments are written out because the handle type appears in no parameter
        // and cannot be deduced.
        count<Object, Handle>(object, counts);
        // The list may already hold records, as the station list does, so growth is measured from
        // here and not from zero.
        const int before = object.count();
        // The function must add a record called "Added" that belongs to the open list, otherwise
        // the wait below runs to its deadline.
        Record* record = addOne();
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(serveUntil([&] { return counts.appended == 1; }));
        EXPECT_EQ(counts.appended, 1);
        EXPECT_EQ(counts.lastName, QStringLiteral("Added"));
        EXPECT_EQ(object.count(), before + 1);

        // The list and the identifier are copied while the record exists. The removal below needs
        // both, and the pointer should not be used after it.
        const CGID_List list = record->gidListOwner;
        const DWORD id = record->idRecord;
        // A typed handle is laid over the raw record to set the name, since the store passes each
        // kind as a plain CDescribe.
        change(list, id, [](CDescribe& r) { Handle(&r).setName(QStringLiteral("Changed")); });
        EXPECT_TRUE(serveUntil([&] { return counts.changed == 1; }));
        EXPECT_EQ(counts.changed, 1);
        EXPECT_EQ(counts.lastName, QStringLiteral("Changed"));

        remove(list, id);
        EXPECT_TRUE(serveUntil([&] { return counts.removed == 1; }));
        EXPECT_EQ(counts.aboutToBeRemoved, 1);
        EXPECT_EQ(counts.removed, 1);
        // The earlier counts are checked again, so a removal that also raised an appended or
        // changed signal would fail here.
        EXPECT_EQ(counts.appended, 1);
        EXPECT_EQ(counts.changed, 1);
        EXPECT_EQ(counts.foreignThread, 0);
    }
};

TEST_F(KindListObjects, FixedListsFollowTheDataServer)
{
    // This station exists before the list object is created. It is counted but raises no appended
    // signal, because follow() connects later and expects exactly one for station 7.
    addStation(1, "Server");
    {
        DescribeStationListObject stations;
        ASSERT_TRUE(stations.create());
        EXPECT_EQ(stations.count(), 1);
        follow<DescribeStationListObject, DescribeStation, CDescribeOfStation>(stations,
                                                                               [] { return addStation(7, "Added"); });
    }
    {
        DescribeDeviceListObject devices;
        ASSERT_TRUE(devices.create());
        follow<DescribeDeviceListObject, DescribeDevice, CDescribeOfIUDevice>(devices,
                                                                              [] { return addDevice(1, 1, "Added"); });
    }
    {
        DescribeComplexListObject complexes;
        ASSERT_TRUE(complexes.create());
        follow<DescribeComplexListObject, DescribeComplex, CDescribeOfComplex>(
            complexes, [] { return addComplex(1, "Added", CGID_IUDevice()); });
    }
    {
        DescribeFolderListObject folders;
        ASSERT_TRUE(folders.create());
        follow<DescribeFolderListObject, DescribeFolder, CDescribeOfFolder>(folders,
                                                                            [] { return addFolder(1, -1, "Added"); });
    }
    {
        DescribeArchiveListObject archives;
        ASSERT_TRUE(archives.create());
        follow<DescribeArchiveListObject, DescribeArchive, CDescribeOfArchive>(archives,
                                                                               [] { return addArchive(1, "Added"); });
    }
    {
        DescribeAlgorithmListObject algorithms;
        ASSERT_TRUE(algorithms.create());
        follow<DescribeAlgorithmListObject, DescribeAlgorithm, CDescribeOfAlgorithm>(
            algorithms, [] { return addAlgorithm("Added"); });
    }
    {
        DescribeUserGroupListObject groups;
        ASSERT_TRUE(groups.create());
        follow<DescribeUserGroupListObject, DescribeUserGroup, CDescribeOfGroupUser>(
            groups, [] { return addUserGroup(3, "Added"); });
    }
}

TEST_F(KindListObjects, OwnerListsFollowTheDataServer)
{
    // The owners come first: the module and input lists are reached through a complex and a module
    // that must already be found.
    addComplex(1, "C1", CGID_IUDevice());
    addModule(1, 0, "M0");
    addInput(1, 0, 0, "I0", EInterface(851));
    // The complex is looked up by an input address whose module and input parts are 0xFF and
    // 0xFFFF. For the module below, only the input part is filled that way.
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(1, 0xFF, 0xFFFF)));
    const DescribeModule module = DescribeModule::find(GID_Module(GID_Input(1, 0, 0xFFFF)));
    {
        DescribeModuleListObject modules;
        // The list comes from the complex, so the object follows the modules of complex 1. The
        // typed null pointer means no filter.
        ASSERT_TRUE(modules.create(complex.gidListModule(), static_cast<AbstractFilterDescibeList*>(nullptr)));
        follow<DescribeModuleListObject, DescribeModule, CDescribeOfModul>(modules,
                                                                           [] { return addModule(1, 1, "Added"); });
    }
    {
        DescribeInputListObject inputs;
        ASSERT_TRUE(inputs.create(module.gidListInput(), static_cast<AbstractFilterDescibeList*>(nullptr)));
        // The new input goes to complex 1, module 0, the module whose list is open here. Added
        // under another module, it would not belong to this list.
        follow<DescribeInputListObject, DescribeInput, CDescribeOfInput>(
            inputs, [] { return addInput(1, 0, 1, "Added", EInterface(852)); });
    }
}

TEST_F(KindListObjects, FilteredListObjectsSignalOnlyTheirRecords)
{
    DescribeStationListObject stations;
    ASSERT_TRUE(stations.create(new DescribeStationList::FilterByName("Added")));
    Counts counts;
    count<DescribeStationListObject, DescribeStation>(stations, counts);
    // The record that does not match is added first. If the filter let it through, the appended
    // count would reach 2 during the wait and the test would fail.
    addStation(1, "Other");
    addStation(2, "Added");
    EXPECT_TRUE(serveUntil([&] { return counts.appended == 1; }));
    EXPECT_EQ(counts.appended, 1);
    EXPECT_EQ(stations.count(), 1);
}

} // namespace
} // namespace kindstest
