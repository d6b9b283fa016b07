// The test driver "IoTestDriver" loaded by name as the device runtime loads a driver: its two
// exports, its configuration text, and its device building and following the object tree on the
// device thread.
#include "iodrivers/core/tests/testdriver.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/plugin/tests/devicetesting.h"
#include "core/plugin/tests/pagerecorder.h"
#include "dataserver/store/eventqueue.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"

#include <QProcess>

#include <libconfig.h++>

#include <cstring>
#include <dlfcn.h>

namespace {

// The same string is the name registered with the runtime, the library name given to LoadLibraryA
// and the class name given to CreateObject and OpenInner, so the three must change together.
constexpr const char* kName = "IoTestDriver";
constexpr std::uint32_t kWork = CDescribe::StatusWork;
constexpr std::uint32_t kEnable = CDescribe::StatusEnableWork;

using GetConfigFunction = const char* (*)();
using ProbeFunction = testdriver::Counters* (*)();

// Each test runs with the driver library freshly looked up, its counters at zero and the in-memory
// data server behind the runtime. TearDown then checks that the test left as many value events and
// notification queues as it found.
class DriverTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        devicetesting::application();
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        UlvoRegister(kName);
        m_module = LoadLibraryA(kName);
        ASSERT_NE(m_module, nullptr) << "IoTestDriver.so not found";
        m_create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(m_module, "CreateObject"));
        m_getConfig = reinterpret_cast<GetConfigFunction>(GetProcAddress(m_module, "getConfig"));
        auto probe = reinterpret_cast<ProbeFunction>(GetProcAddress(m_module, "ioTestDriverProbe"));
        // A fatal check, because probe is called on the next line. An assertion that fails in
        // SetUp skips the test body but still runs TearDown, which is why TearDown tests m_module
        // before freeing it.
        ASSERT_TRUE(m_create && m_getConfig && probe);
        c = probe();
        // The tests compare these counters with absolute numbers, such as 2 complexes and 3
        // inputs, so each must start from zero.
        c->reset();
        pagerecorder::clear();
        // The block counts are process-wide, so TearDown compares against these starting values
        // and not against zero.
        m_events = CValueEvent::sm_CountBlock.load();
        m_queues = deque_univerevent::sm_CountBlock.load();
    }
    void TearDown() override
    {
        if (m_module)
            FreeLibrary(m_module);
        // Read after the library is let go and before the base fixture takes the data server down,
        // so blocks freed by either side of the test body are already accounted for.
        EXPECT_EQ(CValueEvent::sm_CountBlock.load(), m_events);
        EXPECT_EQ(deque_univerevent::sm_CountBlock.load(), m_queues);
        KindsTest::TearDown();
    }

    // Complexes, modules and inputs share one object kind and differ by the filler in their
    // identifier: (1, 0xFF, 0xFFFF) is complex 1, (1, 1, 0xFFFF) its module 1, and (1, 1, 3) that
    // module's input 3. The result is null when there is no such record.
    static CDescribe* find(const CGID_Input& id) { return inmemory::store().find(inmemory::ObjectKind::Input, id.AsValue()); }
    // Adds bits and cannot clear them. The write goes through the store's change call, not
    // straight into the record, so that a running device hears of it. A missing record fails the
    // test, but the assertion returns from this helper and not from the caller.
    static void setStatus(const CGID_Input& id, std::uint32_t bits)
    {
        CDescribe* r = find(id);
        ASSERT_NE(r, nullptr);
        inmemory::store().change(r->gidListOwner, r->idRecord, [bits](CDescribe& d) { d.status |= bits; });
    }
    // A complex with one module of three inputs, appended as the data server appends them: each
    // record arrives whole, with its child list already made and named in it (the server makes a
    // complex's module list and a module's input list while adding the record). A record whose
    // child list were named only by a later change would reach a running device without it.
    void seedComplex(std::uint8_t number, const CGID_IUDevice& device, bool enabled)
    {
        const CGID_List modules = inmemory::store().createList(IDI_EDescribeOfModul);
        add<CDescribeOfComplex>(CGID_List::GID_ListOfComplex, IDI_EDescribeOfComplex, [&](CDescribeOfComplex& r) {
            r.gid = CGID_Input(number, 0xFF, 0xFFFF);
            r.gidDevice = device;
            r.gidListModule = modules;
            setText(r.name, "Комплекс");
        });
        // Enabling is a separate change after the record is added. With enabled false just the
        // complex stays off, while its module and inputs are still enabled below, so enabling the
        // complex later is enough to start the whole tree.
        if (enabled)
            setStatus(CGID_Input(number, 0xFF, 0xFFFF), kEnable);
        const CGID_List inputs = inmemory::store().createList(IDI_EDescribeOfInput);
        add<CDescribeOfModul>(modules, IDI_EDescribeOfModul, [&](CDescribeOfModul& r) {
            r.gid = CGID_Input(number, 1, 0xFFFF);
            r.gidListInput = inputs;
            setText(r.name, "Модуль");
        });
        setStatus(CGID_Input(number, 1, 0xFFFF), kEnable);
        // Three inputs per complex give the totals the tests wait for: 3, 6 and 9 for one, two and
        // three running complexes.
        for (std::uint16_t i = 1; i <= 3; ++i) {
            addInput(number, 1, i, "Вход", EInterface(851));
            setStatus(CGID_Input(number, 1, i), kEnable);
        }
    }
    template <std::size_t N>
    static void setText(char (&field)[N], const char* utf8)
    {
        // Record texts are held in Windows-1251 while the source literals are UTF-8. "Комплекс"
        // shrinks from 16 bytes to 8, so N counts characters here.
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(utf8));
        std::strncpy(field, text.constData(), N - 1);
        // strncpy writes no terminator when the text has N - 1 bytes or more, so the last byte is
        // set by hand and a long text is cut.
        field[N - 1] = 0;
    }

    HMODULE m_module = nullptr;
    UlvoCreateObjectFunction m_create = nullptr;
    GetConfigFunction m_getConfig = nullptr;
    // Handed out by the library itself, so it must not be read after TearDown has freed the
    // library.
    testdriver::Counters* c = nullptr;
    long m_events = 0;
    long m_queues = 0;
};

} // namespace

TEST_F(DriverTest, CreateObjectAcceptsOnlyTheDriversName)
{
    // The class name is matched without regard to case. CreateObject answers nonzero for success,
    // unlike the usual HRESULT, and the object comes with a reference that the caller must
    // release.
    for (const char* clsid : {"IoTestDriver", "IOTESTDRIVER", "iotestdriver"}) {
        IUlvoUnknown* out = nullptr;
        EXPECT_NE(m_create(CString(clsid), ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 0) << clsid;
        ASSERT_NE(out, nullptr);
        out->Release();
    }
    for (const char* clsid : {"IoTestDriverX", "IoModbusPoll", ""}) {
        // The pointer starts as a non-null dummy, so the null check proves that a refusal writes
        // null and does not merely leave the argument alone.
        IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
        EXPECT_EQ(m_create(CString(clsid), ULVOIID{IID_IIUDeviceNumber}, nullptr, &out), 0) << clsid;
        EXPECT_EQ(out, nullptr);
    }
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    // The right name with an interface the driver does not offer is refused in the same way as a
    // wrong name.
    EXPECT_EQ(m_create(CString(kName), ULVOIID{0x2000099}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(m_create(CString(kName), ULVOIID{IID_IIUDeviceNumber}, nullptr, nullptr), 0);
    // Creating and releasing the device object builds no complexes; that happens once a device is
    // opened.
    EXPECT_EQ(c->complexes, 0);
}

TEST_F(DriverTest, TheConfigurationTextReadsWithLibconfigAndPythonLibconf)
{
    const char* text = m_getConfig();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(m_getConfig(), text) << "the same text for the life of the library";
    // The text must start with this word at its first byte, with no byte order mark or blank
    // before it.
    EXPECT_EQ(std::strncmp(text, "complex", 7), 0);
    EXPECT_NE(std::strstr(text, "\r\n"), nullptr);

    libconfig::Config cfg;
    // Fatal, since the lookups below would throw on a configuration that was not read.
    ASSERT_NO_THROW(cfg.readString(text));
    EXPECT_EQ(std::string(cfg.lookup("complex.alias").c_str()), "Сервер");
    EXPECT_EQ(cfg.lookup("module.options").getLength(), 1);
    EXPECT_EQ(std::string(cfg.lookup("input.options.timeout.specialvaluetext").c_str()), "откл.");
    EXPECT_EQ(cfg.lookup("input.types_available").getLength(), 4);
    EXPECT_TRUE(static_cast<bool>(cfg.lookup("input.write_available")));
    EXPECT_EQ(std::string(cfg.lookup("complex.options.gidMeterPeriodRead.settings.units").c_str()), "мс");

    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, libconf\n"
                                 "d = libconf.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                 "print(d['complex']['alias'], d['input']['options']['mode']['items'][0],"
                                 " len(d['module']['options']), d['input']['write_available'])\n")});
    ASSERT_TRUE(python.waitForStarted(30000));
    python.write(text);
    // The script reads standard input to its end, so without closing the channel it would wait for
    // more and never finish.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("Сервер read 1 True"));
}

TEST_F(DriverTest, TheDeviceBuildsItsComplexesAndFollowsTheConfigurationWhileRunning)
{
    seedComplex(1, CGID_IUDevice(3, 7), true);
    seedComplex(2, CGID_IUDevice(3, 7), false);
    seedComplex(3, CGID_IUDevice(3, 8), true);
    {
        // The inner block destroys the owner before the live components are counted at the end of
        // the test.
        devicetesting::CountingOwner owner;
        // Set before OpenInner, because the device picks its complexes by this identifier: 1 and 2
        // match, 3 does not.
        owner.Describe().gid = CGID_IUDevice(3, 7);
        ASSERT_EQ(owner.OpenInner(kName), 1);
        // Complex 3 belongs to another device; complex 2 is disabled: bound, not started.
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return c->complexes == 2 && c->inputs == 3; }));
        EXPECT_TRUE(find(CGID_Input(1, 0xFF, 0xFFFF))->status & kWork);
        EXPECT_TRUE(find(CGID_Input(1, 1, 3))->status & kWork);
        EXPECT_FALSE(find(CGID_Input(2, 0xFF, 0xFFFF))->status & kWork);
        EXPECT_TRUE(pagerecorder::anyLineContains(QStringLiteral("Комплекс <Комплекс> выключен.")));

        // Enabled while running: started with its tree.
        setStatus(CGID_Input(2, 0xFF, 0xFFFF), kEnable);
        // Just the inputs grow, from 3 to 6: complex 2 was already bound and counted while it was
        // disabled.
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return c->inputs == 6; }));
        // Appended while running.
        seedComplex(4, CGID_IUDevice(3, 7), true);
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return c->complexes == 3 && c->inputs == 9; }));
        // Removed while running: its tree goes, the others keep running.
        CDescribe* gone = find(CGID_Input(1, 0xFF, 0xFFFF));
        // The list and record numbers are read from the record as arguments, before it is removed;
        // the pointer is not to be used afterwards.
        ASSERT_TRUE(inmemory::store().remove(gone->gidListOwner, gone->idRecord));
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return c->complexes == 2 && c->inputs == 6; }));
        EXPECT_TRUE(find(CGID_Input(4, 1, 2))->status & kWork);

        EXPECT_EQ(owner.CloseInner(), 1);
        // Closing finishes on the device thread after CloseInner has returned, so the empty tree
        // and the closed state are waited for and not checked at once.
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return c->complexes == 0 && c->modules == 0 && c->inputs == 0; }));
        ASSERT_TRUE(devicetesting::pumpUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
        EXPECT_FALSE(find(CGID_Input(4, 1, 2))->status & kWork) << "working marks are cleared at close";
        // Released after the device reports itself closed and before TearDown frees the library
        // that holds its code.
        owner.ReleaseInnerDevice();
    }
    EXPECT_TRUE(devicetesting::pumpUntil([] { return inmemory::store().liveComponents() == 1; }))
        << "only the test's own server component is left";
}

TEST_F(DriverTest, ADeviceOnTheRetiredComplexLinkDrivesNothing)
{
    // This complex is enabled and bound to the device's own identifier, so it would be driven if
    // the option below did not stop it.
    seedComplex(1, CGID_IUDevice(3, 7), true);
    devicetesting::CountingOwner owner;
    owner.Describe().gid = CGID_IUDevice(3, 7);
    const QByteArray options = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("/Комплекс=1"));
    std::strncpy(owner.Describe().localOptions, options.constData(), sizeof owner.Describe().localOptions - 1);
    ASSERT_EQ(owner.OpenInner(kName), 1);
    // The trace line shows that the device has handled the option. Without this wait the zero
    // count below would also hold for a device that had not yet got that far.
    ASSERT_TRUE(devicetesting::pumpUntil(
        [] { return pagerecorder::anyLineContains(QStringLiteral("Устаревшая схема связи с комплексом")); }));
    EXPECT_EQ(c->complexes, 0);
    EXPECT_EQ(owner.CloseInner(), 1);
    ASSERT_TRUE(devicetesting::pumpUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
    owner.ReleaseInnerDevice();
}

TEST_F(DriverTest, EveryDriversConfigurationTextReads)
{
    // A driver's library name with two facts expected of its text: the complex's alias and the
    // number of entries directly under module.options.
    struct Driver {
        const char* name;
        const char* complexAlias;
        int moduleOptions;
    };
    for (const Driver& d : {Driver{"IoModbusPoll", "MODBUS адаптер", 1}, Driver{"IoTcpListener", "Сервер", 7},
                           Driver{"IoPrastel", "Сервер", 4}, Driver{"IoDomvar", "Сервер", 3},
                           Driver{"IoCanBusNode", "CAN адаптер", 2}, Driver{"IoLtrCrate", "LTR крейт", 2},
                           Driver{"IoMelsecSerial", "COM порт", 1}, Driver{"IoS7Redundant", "S7H контроллер", 2},
                           Driver{"IoOpcClient", "OPC cервер", 1}}) {
        // Registered before loading, in the same order as SetUp does for the test driver.
        UlvoRegister(d.name);
        HMODULE library = LoadLibraryA(d.name);
        ASSERT_NE(library, nullptr) << d.name;
        auto config = reinterpret_cast<GetConfigFunction>(GetProcAddress(library, "getConfig"));
        ASSERT_NE(config, nullptr) << d.name;
        const char* text = config();
        ASSERT_NE(text, nullptr) << d.name;
        EXPECT_EQ(std::strncmp(text, "complex", 7), 0) << d.name;
        libconfig::Config cfg;
        ASSERT_NO_THROW(cfg.readString(text)) << d.name;
        EXPECT_EQ(std::string(cfg.lookup("complex.alias").c_str()), d.complexAlias);
        EXPECT_EQ(cfg.lookup("module.options").getLength(), d.moduleOptions) << d.name;
        EXPECT_TRUE(cfg.exists("input.types_available")) << d.name;
        QProcess python;
        python.start(QStringLiteral("/usr/bin/python3"),
                     {QStringLiteral("-c"), QStringLiteral("import sys, libconf\n"
                                                           "d = libconf.loads(sys.stdin.buffer.read().decode('utf-8'))\n"
                                                           "print(d['complex']['alias'])\n")});
        ASSERT_TRUE(python.waitForStarted(30000));
        python.write(text);
        python.closeWriteChannel();
        ASSERT_TRUE(python.waitForFinished(30000));
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QString::fromUtf8(d.complexAlias)) << d.name;
        // The text belongs to the library, so the library is let go after both parsers have read
        // it.
        FreeLibrary(library);
    }
    // The Modbus node's editor offers the nodes the driver accepts.
    HMODULE modbus = LoadLibraryA("IoModbusPoll");
    libconfig::Config cfg;
    // The loop has already registered this name, so loading it again needs no second UlvoRegister.
    cfg.readString(reinterpret_cast<GetConfigFunction>(GetProcAddress(modbus, "getConfig"))());
    // 247 is the highest individual slave address in Modbus.
    EXPECT_EQ(static_cast<int>(cfg.lookup("module.options.node.maximum")), 247);
    // No host is proposed for the listener's clients: "any" is not a default.
    HMODULE listener = LoadLibraryA("IoTcpListener");
    libconfig::Config listenerCfg;
    listenerCfg.readString(reinterpret_cast<GetConfigFunction>(GetProcAddress(listener, "getConfig"))());
    // exists answers false for an absent setting, where lookup would throw.
    EXPECT_FALSE(listenerCfg.exists("module.options.source_ip.value"));
    FreeLibrary(listener);
    FreeLibrary(modbus);
}
