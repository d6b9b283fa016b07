// The lists of stations, connections, devices, complexes, modules, inputs, folders, archives,
// algorithms and user groups over the in-memory data server: what each list holds and what each
// of its filters lets pass, filter equality, and the preconditions of the device filters.
#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describeconnectionlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/describeusergrouplist.h"
#include "core/lists/tests/kindsfixture.h"
#include "core/types/tests/msgcapture.h"
#include "runtime/records/describe.h"
#include "core/types/options.h"

#include <cstring>
#include <functional>
#include <memory>

namespace kindstest {
namespace {

using Factory = std::function<QStringList()>;

class KindLists : public KindsTest {
protected:
    // A small project: stations, devices, complexes with modules and inputs, folders, archives,
    // algorithms and user groups.
    void seed()
    {
        // Station 2 is added as a client, which the connection test uses to tell its listeners
        // from those of server 1. Stations 3 and 4 have names with a common beginning in different
        // case, so a name filter that matched a prefix instead of the whole name would be caught.
        addStation(1, "Server");
        addStation(2, "Client", false);
        addStation(3, "PUMP");
        addStation(4, "Pump 2");

        // Device 1.3 names complex 5 in its options text, a second way to tie a complex to a
        // driver besides the complex's own device field. The value is the text of an identifier
        // whose module part 0xFF and input part 0xFFFF stand for the complex as a whole.
        Options driverOptions;
        driverOptions.setOption(QStringLiteral("Комплекс"), GID_Input(5, 0xFF, 0xFFFF).toString());
        // addDevice takes a plain pointer to UTF-8 text, so this byte array has to live until the
        // call for device 1.3 below has copied it.
        const QByteArray options = driverOptions.toString().toUtf8();
        addDevice(0, 1, "Local", "Driver", ETypeIUDevice(4));
        addDevice(1, 2, "PUMP", "driver", ETypeIUDevice(1));
        addDevice(1, 3, "Pump 2", "Other", ETypeIUDevice(4), options.constData());
        addDevice(2, 4, "Remote", "Driver", ETypeIUDevice(2));

        // C1 is tied to 1.3 by its own field, C5 by that device's options. The driver filter has
        // to find both, while the filter for complexes without driver still lists C5, whose own
        // field is empty. C3 counts as having no driver because 9.9 has no device record.
        addComplex(1, "C1", CGID_IUDevice(1, 3));
        addComplex(2, "C2", CGID_IUDevice());
        addComplex(3, "C3", CGID_IUDevice(9, 9)); // bound to a device that does not exist
        addComplex(5, "C5", CGID_IUDevice());     // named by the options of device 1.3
        // Modules need their complex, and inputs their module, to be in the store already:
        // addModule and addInput look the owner up and fail the test when it is absent.
        addModule(1, 0, "M0");
        addModule(1, 1, "M1");
        addInput(1, 0, 0, "AI", EInterface(851));
        addInput(1, 0, 1, "DI", EInterface(852));
        addInput(1, 0, 2, "AO", EInterface(853));
        addInput(1, 0, 3, "DO", EInterface(854));
        addInput(1, 0, 4, "SI", EInterface(855));

        // Folder 10 lies at the top because its parent -1 is the empty identifier; 11 and 14 are
        // its children and 12 is a child of 11. The name repeats at three depths, so a name filter
        // has to be joined with a parent filter to single one out.
        addFolder(10, -1, "pumps");
        addFolder(11, 10, "PUMPS");
        addFolder(12, 11, "pumps");
        // Taken literally, a folder that names itself as parent could not be reached from the top.
        // The expected lists want it at the top level and absent from its own children.
        addFolder(13, 13, "self");
        addFolder(14, 10, "valves");
        addArchive(1, "Hour");
        addArchive(2, "Day");
        addAlgorithm("Sum");
        addAlgorithm("Mean");
        addUserGroup(1, "Operators");
    }
};

// One row of the table. The list is built inside the callable, so it is opened when the loop
// reaches the row and gone before the next row starts.
struct FilterCase {
    const char* what;
    Factory names;
    QStringList expected;
};

// A complex, a module and an input share one three-part identifier. The parts below the wanted
// level are filled, with 0xFF for the module and 0xFFFF for the input, so complex 1 is (1, 0xFF,
// 0xFFFF) and its module 0 is (1, 0, 0xFFFF).
DescribeComplex complexOf(std::uint8_t number)
{
    return DescribeComplex::find(GID_Complex(GID_Input(number, 0xFF, 0xFFFF)));
}
DescribeModule moduleOf(std::uint8_t complex, std::uint8_t module)
{
    return DescribeModule::find(GID_Module(GID_Input(complex, module, 0xFFFF)));
}

TEST_F(KindLists, EachFilterLetsItsRecordsPass)
{
    seed();
    // FilterBySelf is measured against this process-wide value. With station 1 set, the expected
    // devices are those of station 1 and also Local at station 0, so number 0 counts as this
    // station too. On the real server addStation compares against the same value, so moving the
    // assignment before seed() could change which station record it reuses.
    CGID_UserUlvo::CurUserUlvo = CGID_UserUlvo(1); // this station (each test runs in its own process)
    const GID_Device driver(1, 3);
    // Order matters in the expected lists, as QStringList compares item by item. The row for owner
    // 65536 + 1 guards against narrowing: cut to 16 bits that number is 1, and the filter would
    // pass PUMP and Pump 2. The row for folder 10 expects 11 and 14 but not 12, since a parent
    // filter takes direct children and does not descend.
    const std::vector<FilterCase> table = {
        {"all stations", [] { return namesOf(DescribeStationList()); },
         utf8List({"Server", "Client", "PUMP", "Pump 2"})},
        {"station 3", [] { return namesOf(DescribeStationList(new DescribeStationList::FilterById(3))); },
         utf8List({"PUMP"})},
        {"station name case-insensitive",
         [] {
             return namesOf(DescribeStationList(new DescribeStationList::FilterByName("Pump", Qt::CaseInsensitive)));
         },
         utf8List({"PUMP"})},
        {"station name exact",
         [] { return namesOf(DescribeStationList(new DescribeStationList::FilterByName("Pump"))); }, QStringList()},
        {"all devices", [] { return namesOf(DescribeDeviceList()); }, utf8List({"Local", "PUMP", "Pump 2", "Remote"})},
        {"device 1.3 by value",
         [] { return namesOf(DescribeDeviceList(DescribeDeviceList::FilterById(GID_Device(1, 3)))); },
         utf8List({"Pump 2"})},
        {"device 7.7 by value",
         [] { return namesOf(DescribeDeviceList(DescribeDeviceList::FilterById(GID_Device(7, 7)))); }, QStringList()},
        {"library ignoring case",
         [] { return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByLibrary("driver"))); },
         utf8List({"Local", "PUMP", "Remote"})},
        {"device owner 1", [] { return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByOwner(1))); },
         utf8List({"PUMP", "Pump 2"})},
        {"device owner above 65535",
         [] { return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByOwner(65536 + 1))); }, QStringList()},
        {"devices of this station", [] { return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterBySelf)); },
         utf8List({"Local", "PUMP", "Pump 2"})},
        {"I/O drivers",
         [] {
             return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver)));
         },
         utf8List({"Local", "Pump 2"})},
        {"device chain: drivers of station 1",
         [] {
             // The second argument chains another filter, and a record must pass both: owner 1
             // leaves PUMP (1.2) and Pump 2 (1.3), and the type filter then leaves 1.3.
             return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByOwner(
                 1, new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver))));
         },
         utf8List({"Pump 2"})},
        {"device name case-insensitive",
         [] { return namesOf(DescribeDeviceList(new DescribeDeviceList::FilterByName("pump", Qt::CaseInsensitive))); },
         utf8List({"PUMP"})},
        {"complexes of driver 1.3",
         [driver] { return namesOf(DescribeComplexList(new DescribeComplexList::FilterByIoDriver(driver))); },
         utf8List({"C1", "C5"})},
        {"complexes of driver 0.1 (no options)",
         [] { return namesOf(DescribeComplexList(new DescribeComplexList::FilterByIoDriver(GID_Device(0, 1)))); },
         QStringList()},
        {"complexes of a missing driver",
         [] { return namesOf(DescribeComplexList(new DescribeComplexList::FilterByIoDriver(GID_Device(8, 8)))); },
         QStringList()},
        {"complexes without driver",
         [] { return namesOf(DescribeComplexList(new DescribeComplexList::FilterWithoutIoDriver)); },
         utf8List({"C2", "C3", "C5"})},
        {"complex by name", [] { return namesOf(DescribeComplexList(new DescribeComplexList::FilterByName("C2"))); },
         utf8List({"C2"})},
        {"modules of C1", [] { return namesOf(DescribeModuleList(complexOf(1))); }, utf8List({"M0", "M1"})},
        {"module by name",
         [] { return namesOf(DescribeModuleList(complexOf(1), new DescribeModuleList::FilterByName("M1"))); },
         utf8List({"M1"})},
        {"modules of C2 (none made)", [] { return namesOf(DescribeModuleList(complexOf(2))); }, QStringList()},
        {"inputs of M0", [] { return namesOf(DescribeInputList(moduleOf(1, 0))); },
         utf8List({"AI", "DI", "AO", "DO", "SI"})},
        {"analog inputs",
         [] {
             return namesOf(DescribeInputList(moduleOf(1, 0),
                                              new DescribeInputList::FilterByType(DescribeInput::Type::AnalogInput)));
         },
         utf8List({"AI"})},
        {"analog outputs",
         [] {
             return namesOf(DescribeInputList(moduleOf(1, 0),
                                              new DescribeInputList::FilterByType(DescribeInput::Type::AnalogOutput)));
         },
         utf8List({"AO"})},
        {"discrete inputs",
         [] {
             return namesOf(DescribeInputList(moduleOf(1, 0),
                                              new DescribeInputList::FilterByType(DescribeInput::Type::DiscreteInput)));
         },
         utf8List({"DI"})},
        {"discrete outputs",
         [] {
             return namesOf(DescribeInputList(
                 moduleOf(1, 0), new DescribeInputList::FilterByType(DescribeInput::Type::DiscreteOutput)));
         },
         utf8List({"DO"})},
        {"string inputs let nothing pass",
         [] {
             // The empty result is the expected one although the module does hold SI with
             // interface 855; a change that makes this filter pass SI has to change this row as
             // well.
             return namesOf(DescribeInputList(moduleOf(1, 0),
                                              new DescribeInputList::FilterByType(DescribeInput::Type::StringInput)));
         },
         QStringList()},
        {"input by name",
         [] { return namesOf(DescribeInputList(moduleOf(1, 0), new DescribeInputList::FilterByName("SI"))); },
         utf8List({"SI"})},
        {"top-level folders",
         [] { return namesOf(DescribeFolderList(new DescribeFolderList::FilterByParent(GID_Folder()))); },
         utf8List({"pumps", "self"})},
        {"children of 10 only", [] { return namesOf(DescribeFolderList(new DescribeFolderList::FilterByParent(10))); },
         utf8List({"PUMPS", "valves"})},
        {"a folder that is its own parent is not its own child",
         [] { return namesOf(DescribeFolderList(new DescribeFolderList::FilterByParent(13))); }, QStringList()},
        {"folder name case-insensitive",
         [] { return namesOf(DescribeFolderList(new DescribeFolderList::FilterByName("pumps", Qt::CaseInsensitive))); },
         utf8List({"pumps", "PUMPS", "pumps"})},
        {"folder name with case",
         [] { return namesOf(DescribeFolderList(new DescribeFolderList::FilterByName("PUMPS"))); },
         utf8List({"PUMPS"})},
        {"folder name over parent",
         [] {
             return namesOf(DescribeFolderList(new DescribeFolderList::FilterByName(
                 "pumps", Qt::CaseInsensitive, new DescribeFolderList::FilterByParent(11))));
         },
         utf8List({"pumps"})},
        {"all archives", [] { return namesOf(DescribeArchiveList()); }, utf8List({"Hour", "Day"})},
        {"archive by name", [] { return namesOf(DescribeArchiveList(new DescribeArchiveList::FilterByName("Day"))); },
         utf8List({"Day"})},
        {"all algorithms", [] { return namesOf(DescribeAlgorithmList()); }, utf8List({"Sum", "Mean"})},
        {"algorithm by name",
         [] {
             return namesOf(
                 DescribeAlgorithmList(new DescribeAlgorithmList::FilterByName("mean", Qt::CaseInsensitive)));
         },
         utf8List({"Mean"})},
        {"user groups", [] { return namesOf(DescribeUserGroupList()); }, utf8List({"Operators"})},
    };
    for (const FilterCase& c : table)
        EXPECT_EQ(c.names(), c.expected) << c.what;
}

TEST_F(KindLists, ListsAreOfTheirKind)
{
    seed();
    EXPECT_EQ(DescribeStationList().typeDescribe(), Describe::TypeDescribe::Station);
    EXPECT_EQ(DescribeDeviceList().typeDescribe(), Describe::TypeDescribe::Device);
    EXPECT_EQ(DescribeComplexList().typeDescribe(), Describe::TypeDescribe::Complex);
    EXPECT_EQ(DescribeModuleList(complexOf(1)).typeDescribe(), Describe::TypeDescribe::Module);
    EXPECT_EQ(DescribeInputList(moduleOf(1, 0)).typeDescribe(), Describe::TypeDescribe::Input);
    EXPECT_EQ(DescribeFolderList().typeDescribe(), Describe::TypeDescribe::Folder);
    EXPECT_EQ(DescribeArchiveList().typeDescribe(), Describe::TypeDescribe::Archive);
    EXPECT_EQ(DescribeAlgorithmList().typeDescribe(), Describe::TypeDescribe::Algorithm);
    EXPECT_EQ(DescribeUserGroupList().typeDescribe(), Describe::TypeDescribe::UserGroup);
    DescribeConnectionList connections;
    EXPECT_TRUE(connections.isCreated());
    EXPECT_EQ(connections.typeDescribe(), Describe::TypeDescribe::Connection);
}

TEST_F(KindLists, OwnerListsOfNullOwnersAreNotCreated)
{
    seed();
    EXPECT_FALSE(DescribeModuleList(DescribeComplex()).isCreated());
    EXPECT_FALSE(DescribeInputList(DescribeModule()).isCreated());
    // A filter handed to a list that cannot be created goes with it.
    DescribeInputList inputs(DescribeModule(), new DescribeInputList::FilterByName("AI"));
    // Reading such a list gives no items rather than failing, so a caller can loop over it without
    // asking isCreated() first.
    EXPECT_TRUE(inputs.toList().isEmpty());
}

TEST_F(KindLists, AppendCreatesRecordsOfTheKind)
{
    seed();
    DescribeArchiveList archives;
    DescribeArchiveDummy archive;
    archive.setName(QStringLiteral("Month"));
    const DescribeArchive added = archives.append(archive);
    ASSERT_TRUE(added.isValid());
    EXPECT_EQ(added.name(), QStringLiteral("Month"));
    EXPECT_EQ(namesOf(archives), utf8List({"Hour", "Day", "Month"}));

    DescribeModuleList modules(complexOf(1));
    DescribeModuleDummy module;
    module.setName(QStringLiteral("M2"));
    EXPECT_TRUE(modules.append(module).isValid());
    // Reads through a second list object, which shows that the record went to the module list of
    // complex 1 in the data server and not just into the object that appended it.
    EXPECT_EQ(namesOf(DescribeModuleList(complexOf(1))), utf8List({"M0", "M1", "M2"}));
}

TEST_F(KindLists, ListsFollowTheDataServer)
{
    seed();
    DescribeStationList stations(new DescribeStationList::FilterByName("New"));
    DescribeStationList all;
    EXPECT_TRUE(stations.isEmpty());
    // The record pointer is kept for the removal below, which goes by the owner list and the
    // record's own id there, not by station number 9.
    CDescribeOfStation* added = addStation(9, "New");
    addStation(10, "Other");
    // The filter also judges records that arrive after the list was opened: New enters, Other
    // stays out. The unfiltered list takes both, so 4 seeded stations and 2 new ones make 6.
    EXPECT_EQ(namesOf(stations), utf8List({"New"}));
    EXPECT_EQ(all.count(), 6);
    // A plain list keeps the item of a deleted record (a null handle) until a list object takes
    // the deletion; a list opened afterwards no longer has it.
    ASSERT_TRUE(remove(added->gidListOwner, added->idRecord));
    // The filtered list had one item, so index 0 is the deleted station's place. Code that holds a
    // list across deletions has to expect null handles in it.
    EXPECT_TRUE(stations.at(0).isNull());
    EXPECT_TRUE(DescribeStationList(new DescribeStationList::FilterByName("New")).isEmpty());
    EXPECT_EQ(DescribeStationList().count(), 5);
}

// A connection record of `kind` to `station`, appended through the connection list.
DescribeConnection addConnection(std::int32_t kind, std::uint32_t station, const char* name)
{
    // The record starts zeroed and initNewRecord() runs before the fields are set, so nothing it
    // writes can replace the kind and station given by the caller.
    CDescribeOfComputer r{};
    model::initNewRecord(r);
    r.type = kind;
    // A connection carries the number of its station here, so several connections can have the
    // same value and FilterById may pass more than one: of the five added below, three pass for 2.
    r.gid = station;
    DescribeConnectionDummy record(r);
    record.setName(QString::fromUtf8(name));
    return DescribeConnectionList().append(record);
}

TEST_F(KindLists, ConnectionListHoldsItsRecordsAndFiltersThem)
{
    seed(); // station 1 a server, station 2 a client
    using NL = DescribeConnectionList;
    const DescribeConnection added = addConnection(CDescribeOfComputer::KindListener, 1, "server listener");
    ASSERT_TRUE(added.isValid());
    EXPECT_EQ(added.type(), DescribeConnection::Type::Listener);
    EXPECT_EQ(added.gidListOwner(), GID_List(CGID_List::GetGID_ListOfRegistrator()));
    // With the first listener these make up the cases of the client filter: a listener of a
    // client, a listener of a station without a record, and two other kinds at the same client 2.
    // The last two show that the kind matters, not the station alone.
    addConnection(CDescribeOfComputer::KindListener, 2, "client listener");
    addConnection(CDescribeOfComputer::KindListener, 99, "unknown station");
    addConnection(CDescribeOfComputer::KindIncoming, 2, "incoming");
    addConnection(CDescribeOfComputer::KindOutgoing, 2, "outgoing");

    EXPECT_EQ(namesOf(NL()),
              utf8List({"server listener", "client listener", "unknown station", "incoming", "outgoing"}));
    EXPECT_EQ(NL().typeDescribe(), Describe::TypeDescribe::Connection);
    // Listeners of client stations drop out; one whose station has no record stays.
    EXPECT_EQ(namesOf(NL(new NL::FilterWithoutClientIncomingServer)),
              utf8List({"server listener", "unknown station", "incoming", "outgoing"}));
    EXPECT_EQ(namesOf(NL(new NL::FilterById(2))), utf8List({"client listener", "incoming", "outgoing"}));
    EXPECT_TRUE(NL(new NL::FilterById(7)).isEmpty());

    // The typed access answers connection handles.
    NL list;
    EXPECT_EQ(list.first().name(), QStringLiteral("server listener"));
    EXPECT_EQ(list.last().type(), DescribeConnection::Type::Outgoing);
}

struct EqualCase {
    const char* what;
    std::function<AbstractFilterDescibeList*()> a;
    std::function<AbstractFilterDescibeList*()> b;
    bool equal;
};

TEST(KindFilters, Equality)
{
    using SL = DescribeStationList;
    using DL = DescribeDeviceList;
    // Two filters are equal when they are of the same class and were given the same arguments, not
    // when they would pass the same records: the library filter ignores case, yet driver and
    // Driver compare unequal. Name filters of two kinds differ even with the same text.
    const std::vector<EqualCase> table = {
        {"same name", [] { return new SL::FilterByName("Pump"); }, [] { return new SL::FilterByName("Pump"); }, true},
        {"names differing in case", [] { return new SL::FilterByName("Pump"); },
         [] { return new SL::FilterByName("PUMP"); }, false},
        {"different case sensitivity", [] { return new SL::FilterByName("Pump"); },
         [] { return new SL::FilterByName("Pump", Qt::CaseInsensitive); }, false},
        {"name filters of two kinds", [] { return new SL::FilterByName("Pump"); },
         [] { return new DL::FilterByName("Pump"); }, false},
        {"folder and archive names", [] { return new DescribeFolderList::FilterByName("a"); },
         [] { return new DescribeArchiveList::FilterByName("a"); }, false},
        {"library texts compared exactly", [] { return new DL::FilterByLibrary("driver"); },
         [] { return new DL::FilterByLibrary("Driver"); }, false},
        {"same library", [] { return new DL::FilterByLibrary("driver"); },
         [] { return new DL::FilterByLibrary("driver"); }, true},
        {"same owner", [] { return new DL::FilterByOwner(1); }, [] { return new DL::FilterByOwner(1); }, true},
        {"other owner", [] { return new DL::FilterByOwner(1); }, [] { return new DL::FilterByOwner(2); }, false},
        {"self", [] { return new DL::FilterBySelf; }, [] { return new DL::FilterBySelf; }, true},
        {"type", [] { return new DL::FilterByType(DescribeDevice::Type::IoDriver); },
         [] { return new DL::FilterByType(DescribeDevice::Type::UserTool); }, false},
        {"station ids", [] { return new SL::FilterById(3); }, [] { return new SL::FilterById(3); }, true},
        {"station and connection ids", [] { return new SL::FilterById(3); },
         [] { return new DescribeConnectionList::FilterById(3); }, false},
        {"io driver", [] { return new DescribeComplexList::FilterByIoDriver(GID_Device(1, 3)); },
         [] { return new DescribeComplexList::FilterByIoDriver(GID_Device(1, 3)); }, true},
        {"without io driver", [] { return new DescribeComplexList::FilterWithoutIoDriver; },
         [] { return new DescribeComplexList::FilterWithoutIoDriver; }, true},
        {"without client incoming", [] { return new DescribeConnectionList::FilterWithoutClientIncomingServer; },
         [] { return new DescribeConnectionList::FilterWithoutClientIncomingServer; }, true},
        {"input types", [] { return new DescribeInputList::FilterByType(DescribeInput::Type::AnalogInput); },
         [] { return new DescribeInputList::FilterByType(DescribeInput::Type::AnalogInput); }, true},
        {"parents", [] { return new DescribeFolderList::FilterByParent(10); },
         [] { return new DescribeFolderList::FilterByParent(11); }, false},
        {"parent and name", [] { return new DescribeFolderList::FilterByParent(10); },
         [] { return new DescribeFolderList::FilterByName("a"); }, false},
        // The next filters are not compared.
        {"same filter over other chains", [] { return new SL::FilterById(3, new SL::FilterByName("a")); },
         [] { return new SL::FilterById(3); }, true},
    };
    for (const EqualCase& c : table) {
        AbstractFilterDescibeList* a = c.a();
        AbstractFilterDescibeList* b = c.b();
        // The filters are reference counted and no list holds them here, so the loop takes a
        // reference on each before use and gives it back at the end.
        a->AddRef();
        b->AddRef();
        // Compared both ways, as an isEqual() that looked at the class of one side alone could
        // answer differently in the two directions.
        EXPECT_EQ(a->isEqual(b), c.equal) << c.what;
        EXPECT_EQ(b->isEqual(a), c.equal) << c.what;
        EXPECT_FALSE(a->isEqual(nullptr)) << c.what;
        a->Release();
        b->Release();
    }
}

TEST(KindFilters, SetCaseChangesTheRule)
{
    auto* filter = new DescribeFolderList::FilterByName("pumps");
    filter->AddRef();
    DescribeFolderDummy folder;
    folder.setName(QStringLiteral("PUMPS"));
    EXPECT_FALSE(filter->accepts(folder));
    // Changes the rule of a living filter: the same object that refused PUMPS a moment ago now
    // lets it pass, so the case rule has to be read at each accepts() call and not fixed by the
    // constructor.
    filter->setCase(Qt::CaseInsensitive);
    EXPECT_TRUE(filter->accepts(folder));
    filter->Release();
}

TEST(KindFilters, DeviceFiltersWithoutTheirArgumentAreLoggedAndPassNoNamedOrOwnedDevice)
{
    // Has to exist before the filters are made, because their constructors log the failed
    // preconditions.
    MessageCapture capture;
    auto* byName = new DescribeDeviceList::FilterByName(QString());
    auto* byOwner = new DescribeDeviceList::FilterByOwner(GID_Station());
    byName->AddRef();
    byOwner->AddRef();
    // The expected messages contain the checked conditions as text, the member name m_gidStation
    // included, so renaming that member or rewording a condition calls for the same change here.
    EXPECT_TRUE(capture.anyContains("!name.isEmpty()"));
    EXPECT_TRUE(capture.anyContains("!m_gidStation.isEmpty()"));
    DescribeDeviceDummy device;
    device.setName(QStringLiteral("pump"));
    // A missing argument must not turn a filter into one that lets everything through: the device
    // named pump is refused by the filter with an empty name.
    EXPECT_FALSE(byName->accepts(device));
    EXPECT_FALSE(byOwner->accepts(device));
    byName->Release();
    byOwner->Release();
}

} // namespace
} // namespace kindstest
