// The server side of the OPC DA wire (OpcDaServer.so): served to the stand-in's own client layer
// (OpcDa.so, as an OPC client driver uses it) and to a python3 client written from opcda.h.
#include "platform/opc/lightopc.h"

#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/win/time.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "tests/support/freeport.h"
#include "tests/support/linepeer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace {

// Runs a tag service inside the test process and talks to it from two sides: through COM calls
// such as CoCreateInstanceEx, and through a child script that sends JSON requests over its own
// connections. The fixture picks a port, creates the service, registers a class factory and adds
// two tags, and teardown revokes the factory before it destroys the service. The factory and the
// driver callbacks record what reaches the program in shared counters and lists. The tests compare
// those records with the answers the clients get, polling because many effects arrive after the
// call that caused them.
constexpr CLSID kClass = com::guid("43A83C49-8711-46DD-9965-7DE21C57B0F3");
// Must spell the same GUID as kClass, braces included: JSON requests send it as the class to
// activate, and the registration test compares a looked-up class id with it character by
// character.
const char* const kClassText = "{43A83C49-8711-46DD-9965-7DE21C57B0F3}";

// QCoreApplication keeps a reference to argc and the argv pointer, so both are statics that live
// as long as the application. The first call builds the one instance a process may have, and later
// fixtures get the same one.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "opcda_server_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using testsupport::waitUntil;

// The program side: a class factory that makes toolkit clients, and the driver's callbacks.
struct Program {
    // Raised in Factory::CreateInstance and lowered in Factory::released, so it is the number of
    // toolkit clients alive now. Zero at the end of a test means that no activation leaked.
    std::atomic<int> clients{0};
    // The balance of LockServer calls, not a total: a lock followed by an unlock brings it back to
    // 0.
    std::atomic<int> locks{0};
    std::atomic<int> writes{0};
    // Guards reports and handles; the counters are atomic and are used without it.
    std::mutex lock;
    std::vector<int> reports;  // +n / -n per subscription callback
    // One tpRt per reported tag, in callback order. takeReports() leaves this list alone, so
    // back() is the tag of the latest report even after the reports were taken.
    std::vector<void*> handles;
    std::atomic<loService*> service{nullptr}; // read by the factory on the service's thread
    // Publishes whatever loServiceCreate left in made, so a failed creation that writes nothing
    // leaves service null and teardown skips it. An earlier service is not destroyed here: callers
    // that restart one destroy it first, or its pointer is lost.
    int create(const loDriver& driver, unsigned capacity)
    {
        loService* made = nullptr;
        const int rc = loServiceCreate(&made, &driver, capacity);
        service = made;
        return rc;
    }

    // The sign of count tells whether tags gained or lost their subscription and its magnitude is
    // the length of tags: -2 records one report of -2 and two handles. It is static because the
    // driver structure takes a plain function, and it finds the Program through the driver
    // argument.
    static void subscribe(const loCaller* caller, int count, loTagPair* tags)
    {
        auto* self = static_cast<Program*>(caller->ca_drv_arg);
        std::lock_guard guard(self->lock);
        self->reports.push_back(count);
        for (int i = 0; i < std::abs(count); ++i)
            self->handles.push_back(tags[i].tpRt);
    }
    // Counts the calls that get through to the driver. Both fixture tags are OPC_READABLE, so the
    // tests expect this to stay at 0.
    static int write(const loCaller* caller, unsigned, loTagPair*, VARIANT*, HRESULT*)
    {
        ++static_cast<Program*>(caller->ca_drv_arg)->writes;
        return 1;
    }
    // Hands over the reports and empties the list under the lock, so each report is seen once. A
    // poll that compares the result with {2} therefore succeeds for a single callback of two tags,
    // not for two callbacks of one tag: those give {1, 1}, or are taken one at a time and never
    // match.
    std::vector<int> takeReports()
    {
        std::lock_guard guard(lock);
        return std::exchange(reports, {});
    }
};

// A member of the fixture, not a heap object, so AddRef and Release return a constant and nothing
// deletes it. It has to stay alive as long as its class registration, which teardown revokes
// before the fixture's members are destroyed.
class Factory final : public IClassFactory {
public:
    explicit Factory(Program* p) : m_p(p) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // A null result pointer is refused before it is written to. No reference is added on
        // success, since the count is constant.
        if (!object)
            return E_INVALIDARG;
        *object = (iid == IID_IUnknown || iid == IID_IClassFactory) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    // Makes one toolkit client per activation. The new client starts with a reference held here,
    // QueryInterface adds the caller's, and the local one is then dropped.
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Counted before the client exists, so that a release callback cannot take the counter
        // below zero. The failure branch takes it back.
        ++m_p->clients;
        loClient* client = nullptr;
        // The first three numbers come back to clients as major 0, minor 0 and build 1, which the
        // status checks of both client kinds look for.
        const loVendorInfo vendor{0, 0, 1, 0, "Tyvela OPC Server DA"};
        if (loClientCreate(m_p->service, &client, 0, &vendor, &released, m_p) != 0) {
            --m_p->clients;
            return E_OUTOFMEMORY;
        }
        const HRESULT hr = client->QueryInterface(iid, object);
        // After a successful query the caller's reference keeps the client alive. After a failed
        // one this is the last reference, so the client goes, released() runs and the count
        // returns to its earlier value.
        client->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        lock ? ++m_p->locks : --m_p->locks;
        return S_OK;
    }

private:
    // Gets the Program that CreateInstance passed as the last argument of loClientCreate, and
    // undoes the increment made there.
    static void released(void* arg, loService*, loClient*) { --static_cast<Program*>(arg)->clients; }
    Program* m_p;
};

// Each test gets a new Program, port and service. Tests may revoke the class or destroy the
// service themselves, provided they clear cookie or program.service, or create another service, so
// that teardown does not repeat the step.
class OpcServerSide : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        // The port is chosen before the service is created, because creation starts the listening.
        // The member is kept for the script, which is told the port in each connect command.
        port = quint16(testsupport::freePort());
        opcda::setPort(port);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        loDriver driver;
        driver.ldDriverArg = &program;
        // The usual rate is 100 and the floor is 20: a group that asks for 5 gets 20.
        driver.ldRefreshRate = 100;
        driver.ldRefreshRate_min = 20;
        driver.ldWriteTags = &Program::write;
        driver.ldSubscribe = &Program::subscribe;
        ASSERT_EQ(program.create(driver, 1000), 0);
        ASSERT_EQ(CoRegisterClassObject(kClass, &factory, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                        REGCLS_MULTIPLEUSE, &cookie),
                  S_OK);
        // The initial value also sets the tag's canonical type: this VT_R4 is what AddItems
        // reports for the pressure tag, and the VT_I4 below is what the property requests report
        // for the pump.
        const VARIANT r4 = real(0);
        // The 7 is an opaque driver handle, never dereferenced. It comes back as tpRt in
        // subscribe(), which lets a test tell which tag was reported; the pump has 8.
        ASSERT_EQ(loAddRealTagW(program.service, &pressure, reinterpret_cast<loRealTag>(7), u"[3.125] Давление", 0,
                                OPC_READABLE, &r4, 0, nullptr),
                  0);
        VARIANT i4;
        VariantInit(&i4);
        i4.vt = VT_I4;
        ASSERT_EQ(loAddRealTagW(program.service, &pump, reinterpret_cast<loRealTag>(8), u"[3.126] Насос", 0,
                                OPC_READABLE, &i4, 0, nullptr),
                  0);
    }
    // Runs after failed tests too, hence the checks for a cookie and a service that may not exist.
    // The client count is read after the service is destroyed: by then every client must have been
    // released, whether or not its connection was closed by the test.
    void TearDown() override
    {
        if (cookie)
            CoRevokeClassObject(cookie);
        if (program.service)
            loServiceDestroy(program.service);
        EXPECT_EQ(program.clients.load(), 0);
        CoUninitialize();
    }
    static VARIANT real(float f)
    {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R4;
        v.fltVal = f;
        return v;
    }
    // Puts one value into the service's cache, with the same time in the tag state and as the time
    // of the update. The 64-bit time is split into the low and high halves of a FILETIME. A failed
    // ASSERT here leaves this helper only; the calling test goes on.
    void update(loTagId id, float value, WORD quality, quint64 time)
    {
        loTagValue tv{};
        tv.tvValue = real(value);
        tv.tvTi = id;
        tv.tvState.tsQuality = quality;
        tv.tvState.tsTime = FILETIME{DWORD(time), DWORD(time >> 32)};
        tv.tvState.tsTi = id;
        ASSERT_EQ(loCacheUpdate(program.service, 1, &tv, &tv.tvState.tsTime), 0);
    }

    Program program;
    Factory factory{&program};
    DWORD cookie = 0;
    quint16 port = 0;
    loTagId pressure = 0, pump = 0;
};

// Turns the parallel arrays of a data change into one record per item, appended in arrival order,
// so seen.back() is the newest value. The other callbacks just succeed, as no test reads or writes
// asynchronously through this sink.
class Sink final : public com::ComObject<IOPCDataCallback> {
public:
    STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* clients, VARIANT* values,
                              WORD* qualities, FILETIME* times, HRESULT*) override
    {
        // Values that are not VT_R4 are read as a long and converted, which suits the VT_I4 tag.
        // The time is put back together as high half shifted by 32, or'ed with the low half, the
        // reverse of the split in update().
        for (DWORD i = 0; i < count; ++i)
            seen.push_back({clients[i], values[i].vt == VT_R4 ? values[i].fltVal : float(values[i].lVal), qualities[i],
                            quint64(times[i].dwHighDateTime) << 32 | times[i].dwLowDateTime});
        return S_OK;
    }
    STDMETHODIMP OnReadComplete(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD, OPCHANDLE*, VARIANT*, WORD*, FILETIME*,
                                HRESULT*) override
    {
        return S_OK;
    }
    STDMETHODIMP OnWriteComplete(DWORD, OPCHANDLE, HRESULT, DWORD, OPCHANDLE*, HRESULT*) override { return S_OK; }
    STDMETHODIMP OnCancelComplete(DWORD, OPCHANDLE) override { return S_OK; }

    struct Value {
        OPCHANDLE client;
        float value;
        WORD quality;
        quint64 time;
    };
    std::vector<Value> seen;
};

TEST_F(OpcServerSide, TheClientLayerReadsSubscribesAndIsRefusedWrites)
{
    MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    CComPtr<IOPCServer> server;
    // The pointer in qi.pItf already carries a reference, so Attach takes it over. An assignment
    // would add a second one and the client would never be released.
    server.Attach(static_cast<IOPCServer*>(qi.pItf));
    EXPECT_EQ(program.clients.load(), 1);

    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    EXPECT_EQ(std::u16string(status->szVendorInfo), u"Tyvela OPC Server DA");
    EXPECT_EQ(status->dwServerState, DWORD(OPC_STATUS_RUNNING));
    EXPECT_EQ(status->wMajorVersion, 0);
    EXPECT_EQ(status->wBuildNumber, 1);
    // The string is a separate allocation inside the status block, so it is freed first, while the
    // block that points to it is still valid.
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);

    OPCHANDLE group = 0;
    DWORD rate = 0;
    CComPtr<IUnknown> groupObject;
    ASSERT_EQ(server->AddGroup(u"g", TRUE, 5, 1, nullptr, nullptr, 0, &group, &rate, IID_IUnknown, &groupObject), S_OK);
    EXPECT_EQ(rate, 20u) << "never below the driver's minimal rate";
    CComPtr<IOPCItemMgt> items;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IOPCItemMgt>(), reinterpret_cast<void**>(&items)), S_OK);
    OPCITEMDEF defs[2] = {{nullptr, const_cast<LPWSTR>(u"[3.125] Давление"), TRUE, 11, 0, nullptr, VT_EMPTY, 0},
                          {nullptr, const_cast<LPWSTR>(u"[9.9] nothing"), TRUE, 12, 0, nullptr, VT_EMPTY, 0}};
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // S_FALSE means that some items failed: the outcome of each is in errors at the same index.
    // Both arrays are allocated for the caller even then and have to be freed.
    ASSERT_EQ(items->AddItems(2, defs, &results, &errors), S_FALSE);
    EXPECT_EQ(errors[0], S_OK);
    EXPECT_EQ(errors[1], OPC_E_UNKNOWNITEMID);
    EXPECT_EQ(results[0].vtCanonicalDataType, VT_R4);
    EXPECT_EQ(results[0].dwAccessRights, OPC_READABLE);
    const OPCHANDLE item = results[0].hServer;
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    // The one valid item in an active group gives a single report of +1. The unknown item adds
    // nothing to the count.
    EXPECT_TRUE(waitUntil([&] { return program.takeReports() == std::vector<int>{1}; }));
    {
        std::lock_guard guard(program.lock);
        EXPECT_EQ(program.handles.back(), reinterpret_cast<void*>(7));
    }

    const quint64 t = 133500000000000000ull;
    update(pressure, 2.5f, OPC_QUALITY_GOOD, t);
    CComPtr<IOPCSyncIO> sync;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IOPCSyncIO>(), reinterpret_cast<void**>(&sync)), S_OK);
    OPCHANDLE handles[1] = {item};
    OPCITEMSTATE* states = nullptr;
    // A device read is answered with the value just put into the cache, and with the client handle
    // 11 given in AddItems rather than the server handle used to ask.
    ASSERT_EQ(sync->Read(OPC_DS_DEVICE, 1, handles, &states, &errors), S_OK);
    EXPECT_EQ(states[0].hClient, 11u);
    EXPECT_EQ(states[0].vDataValue.fltVal, 2.5f);
    EXPECT_EQ(states[0].wQuality, OPC_QUALITY_GOOD);
    EXPECT_EQ(quint64(states[0].ftTimeStamp.dwHighDateTime) << 32 | states[0].ftTimeStamp.dwLowDateTime, t);
    CoTaskMemFree(states);
    CoTaskMemFree(errors);

    VARIANT v = real(9);
    // The refusal is in the error of the item, not in the result of the call, so errors[0] is what
    // tells a caller that nothing was written.
    ASSERT_EQ(sync->Write(1, handles, &v, &errors), S_OK);
    EXPECT_EQ(errors[0], OPC_E_BADRIGHTS);
    CoTaskMemFree(errors);
    EXPECT_EQ(program.writes.load(), 0) << "read-only items never reach the driver";

    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IConnectionPointContainer>(), reinterpret_cast<void**>(&container)), S_OK);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(com::uuidof<IOPCDataCallback>(), &point), S_OK);
    CComPtr<Sink> sink = com::makeObject<Sink>();
    DWORD adviseCookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.p), &adviseCookie), S_OK);
    // No update follows the Advise, so this first callback brings the value already in the cache,
    // 2.5.
    ASSERT_TRUE(waitUntil([&] { return !sink->seen.empty(); }));
    EXPECT_EQ(sink->seen[0].value, 2.5f);
    // The initial callback plus at most one for each of these two updates makes the bound of 3
    // below. If both fall between two ticks, 3.5 is never seen and the size is 2.
    update(pressure, 3.5f, OPC_QUALITY_BAD, t + 10);
    update(pressure, 4.5f, OPC_QUALITY_BAD, t + 20);
    ASSERT_TRUE(waitUntil([&] { return sink->seen.back().value == 4.5f; }));
    EXPECT_EQ(sink->seen.back().quality, OPC_QUALITY_BAD);
    EXPECT_EQ(sink->seen.back().time, t + 20);
    EXPECT_LE(sink->seen.size(), 3u) << "updates between two ticks are coalesced to the newest";

    ASSERT_EQ(items->RemoveItems(1, handles, &errors), S_OK);
    CoTaskMemFree(errors);
    EXPECT_TRUE(waitUntil([&] { return program.takeReports() == std::vector<int>{-1}; }));
    // The subscription ends and each interface pointer is dropped before the wait below, because
    // the service releases its client when the connection goes, and a pointer still held could
    // keep that open.
    point->Unadvise(adviseCookie);
    point.Release();
    container.Release();
    sync.Release();
    items.Release();
    groupObject.Release();
    server->RemoveGroup(group, TRUE);
    server.Release();
    EXPECT_TRUE(waitUntil([&] { return program.clients.load() == 0; })) << "the client goes with its connection";
}

TEST_F(OpcServerSide, AClassThatIsNotServedAndAPortNobodyListensOn)
{
    MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
    // The service is reachable here, so an unknown class is an answer from it. The last check of
    // this test has no listener at all and gets a different error.
    EXPECT_EQ(CoCreateInstanceEx(com::guid("11111111-2222-3333-4444-555555555555"), nullptr, CLSCTX_LOCAL_SERVER,
                                 nullptr, 1, &qi),
              REGDB_E_CLASSNOTREG);
    CoRevokeClassObject(cookie);
    // Keeps teardown from revoking the same registration again.
    cookie = 0;
    EXPECT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), REGDB_E_CLASSNOTREG)
        << "a revoked class object is not found";
    loServiceDestroy(program.service);
    program.service = nullptr;
    EXPECT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), RPC_S_SERVER_UNAVAILABLE);
}

TEST_F(OpcServerSide, RegistrationIsFoundByTheServerListAndGoneAfterUnregistering)
{
    // The command line is registered with its quotes and has to be read back with them, as the
    // comparison below shows.
    ASSERT_EQ(loServerRegister(&kClass, "Tyvela.OpcTagServer.1", "Tyvela OpcTagServer", "\"/opt/x/OpcTagServer\"", 0), 0);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, (std::string("CLSID\\") + kClassText + "\\LocalServer32").c_str(), 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    char path[256] = {};
    // One byte less than the buffer, which starts zeroed, so the text is terminated whatever
    // length the value has.
    DWORD size = sizeof path - 1;
    ASSERT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(path), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_STREQ(path, "\"/opt/x/OpcTagServer\"");

    CComPtr<IOPCServerList> list;
    MULTI_QI qi{&com::uuidof<IOPCServerList>(), nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(CLSID_OpcServerList, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    list.Attach(static_cast<IOPCServerList*>(qi.pItf));
    // The server has to be listed under both categories. One entry is fetched from each, so the
    // check relies on no other server coming first in the registry that the test uses.
    for (const CATID& category : {CATID_OPCDAServer10, CATID_OPCDAServer20}) {
        CComPtr<IEnumGUID> found;
        ASSERT_EQ(list->EnumClassesOfCategories(1, &category, 0, nullptr, &found), S_OK);
        GUID g{};
        ULONG n = 0;
        found->Next(1, &g, &n);
        ASSERT_EQ(n, 1u);
        EXPECT_EQ(g, kClass);
    }
    CLSID back{};
    EXPECT_EQ(list->CLSIDFromProgID(u"Tyvela.OpcTagServer.1", &back), S_OK);
    EXPECT_EQ(back, kClass);
    char text[64];
    // In: the room in text. A class id with braces takes 38 characters and a terminator, 39 of the
    // 64 bytes.
    DWORD textSize = sizeof text;
    EXPECT_EQ(opcRemoteRegistryClassId("localhost", "Tyvela.OpcTagServer.1", text, &textSize), 0);
    EXPECT_STREQ(text, kClassText);
    CLSID local{};
    EXPECT_EQ(CLSIDFromProgID(u"Tyvela.OpcTagServer.1", &local), S_OK);

    // Both ways of looking up the name, the local call and the server list, must fail afterwards.
    // The list object obtained earlier is asked again, so it may not answer from what it found
    // before.
    ASSERT_EQ(loServerUnregister(&kClass, "Tyvela.OpcTagServer.1"), 0);
    EXPECT_EQ(CLSIDFromProgID(u"Tyvela.OpcTagServer.1", &local), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(list->CLSIDFromProgID(u"Tyvela.OpcTagServer.1", &back), REGDB_E_CLASSNOTREG);
}

// ---- a python3 client of the wire ----

class WireClient : public testsupport::LinePeer {
public:
    explicit WireClient() { start(QString::fromUtf8(OPC_CLIENT_SCRIPT), {}); }
    // The answer to a request on connection `n`.
    QJsonObject call(const QString& n, const QJsonObject& request)
    {
        // The number of answers already printed for this connection, taken before the request goes
        // out. With 2 earlier answers, the loop below passes over the matches numbered 0 and 1 and
        // returns the one numbered 2.
        const int before = count(QStringLiteral("ans ") + n + QLatin1Char(' '));
        command(QStringLiteral("call ") + n + QLatin1Char(' ') +
                QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));
        // seen advances on matching lines only, as the prefix test comes first in the condition.
        // The answer has to be in all() by the time command() returns; otherwise the result is an
        // empty object. Everything from the third field on is parsed, so spaces inside the JSON do
        // no harm.
        int seen = 0;
        for (const QString& l : all())
            if (l.startsWith(QStringLiteral("ans ") + n + QLatin1Char(' ')) && seen++ == before)
                return QJsonDocument::fromJson(l.section(QLatin1Char(' '), 2).toUtf8()).object();
        return {};
    }
    // Failure codes travel as unsigned numbers beyond the range of int: 0x80070057 is 2147942487,
    // above 2147483647. toInt() would fall back to its default for them, so the value is read as a
    // double.
    quint32 hr(const QString& n, const QJsonObject& request) { return quint32(call(n, request).value("hr").toDouble(-1)); }
    bool closed(const QString& n)
    {
        return waitUntil([&] { return all().contains(QStringLiteral("closed ") + n); }, std::chrono::seconds(30));
    }
    // Counts by text, not by parsing, and so depends on the script printing its JSON without a
    // space after the colon.
    int callbacks(const QString& n, const QString& kind)
    {
        int k = 0;
        for (const QString& l : all())
            if (l.startsWith(QStringLiteral("cb ") + n + QLatin1Char(' ')) &&
                l.contains(QStringLiteral("\"cb\":\"") + kind + QLatin1Char('"')))
                ++k;
        return k;
    }
};

// The name is set last, so it wins over an "op" already in rest.
QJsonObject op(const char* name, QJsonObject rest = {})
{
    rest[QStringLiteral("op")] = QLatin1String(name);
    return rest;
}

TEST_F(OpcServerSide, APythonClientBrowsesReadsPropertiesAndIsRefusedWhatIsNotServed)
{
    WireClient py;
    ASSERT_TRUE(py.command(QStringLiteral("connect a %1").arg(port)));
    EXPECT_EQ(py.hr("a", op("hello", {{"clsid", kClassText}, {"outer", true}})), quint32(CLASS_E_NOAGGREGATION));
    // The factory makes a client before it finds that the interface is unknown, so the zero count
    // below shows that its closing Release cleaned up.
    EXPECT_EQ(py.hr("a", op("hello", {{"clsid", kClassText}, {"iid", "{00000003-0000-0000-C000-000000000046}"}})),
              quint32(E_NOINTERFACE));
    EXPECT_EQ(program.clients.load(), 0) << "a refused activation leaves no client";
    EXPECT_EQ(py.hr("a", op("status")), quint32(E_UNEXPECTED)) << "no server object before hello";
    const QJsonObject hello = py.call("a", op("hello", {{"clsid", kClassText}, {"iid", "{39C13A4D-011E-11D0-9675-0020AFD8ADB3}"}}));
    EXPECT_EQ(hello.value("hr").toInt(), 0);
    EXPECT_TRUE(hello.value("ifaces").toArray().contains("shutdown"));
    EXPECT_EQ(program.clients.load(), 1);

    const QJsonObject status = py.call("a", op("status"));
    EXPECT_EQ(status.value("vendor").toString(), "Tyvela OPC Server DA");
    EXPECT_EQ(status.value("major").toInt(), 0);
    EXPECT_EQ(status.value("minor").toInt(), 0);
    EXPECT_EQ(status.value("build").toInt(), 1);
    EXPECT_EQ(py.call("a", op("browse")).value("ids").toArray(), (QJsonArray{"[3.125] Давление", "[3.126] Насос"}));
    const QJsonArray props = py.call("a", op("props", {{"item", "[3.126] Насос"}})).value("props").toArray();
    ASSERT_EQ(props.size(), 5);
    EXPECT_EQ(props[1].toObject().value("vt").toInt(), int(VT_I4));
    // Properties 1 and 5 answer with the canonical type and the access rights. The unknown 77 gets
    // an error of its own and does not spoil the other two, so the array still has 3 entries.
    const QJsonArray values =
        py.call("a", op("prop_values", {{"item", "[3.126] Насос"}, {"props", QJsonArray{1, 5, 77}}})).value("values").toArray();
    ASSERT_EQ(values.size(), 3);
    EXPECT_EQ(values[0].toObject().value("v").toInt(), int(VT_I4));
    EXPECT_EQ(values[1].toObject().value("v").toInt(), int(OPC_READABLE));
    EXPECT_EQ(quint32(values[2].toObject().value("hr").toDouble()), 0xC0040203u);
    EXPECT_EQ(py.hr("a", op("props", {{"item", "nothing"}})), quint32(OPC_E_UNKNOWNITEMID));

    EXPECT_EQ(py.hr("a", op("lock", {{"lock", true}})), 0u);
    EXPECT_EQ(program.locks.load(), 1);
    EXPECT_EQ(py.hr("a", op("lock", {{"lock", false}})), 0u);
    EXPECT_EQ(program.locks.load(), 0);
    // Left locked on purpose: the connection is closed without an unlock, and the service has to
    // give the lock back itself.
    EXPECT_EQ(py.hr("a", op("lock", {{"lock", true}})), 0u);
    ASSERT_TRUE(py.command("close a"));
    EXPECT_TRUE(waitUntil([&] { return program.clients.load() == 0 && program.locks.load() == 0; }))
        << "a lost client's locks go with it";
}

TEST_F(OpcServerSide, SubscriptionsAreReportedPerTagAcrossClients)
{
    WireClient py;
    for (const char* n : {"a", "b"}) {
        ASSERT_TRUE(py.command(QStringLiteral("connect %1 %2").arg(n).arg(port)));
        ASSERT_EQ(py.hr(n, op("hello", {{"clsid", kClassText}})), 0u);
    }
    auto addGroup = [&](const char* n, bool active) {
        return py.call(n, op("add_group", {{"name", "g"}, {"active", active}, {"rate", 100}, {"deadband", 0}}))
            .value("group")
            .toInt();
    };
    const int ga = addGroup("a", true);
    const QJsonArray both{QJsonObject{{"id", "[3.125] Давление"}, {"active", true}, {"client", 1}},
                          QJsonObject{{"id", "[3.126] Насос"}, {"active", true}, {"client", 2}}};
    const QJsonObject added = py.call("a", op("add_items", {{"group", ga}, {"items", both}}));
    ASSERT_EQ(added.value("items").toArray().size(), 2);
    // Both tags arrive in one request and nobody subscribed them before, so the driver gets one
    // report of 2.
    EXPECT_TRUE(waitUntil([&] { return program.takeReports() == std::vector<int>{2}; }));
    // The second client's group starts inactive, so adding items subscribes nothing. Activating it
    // adds a second subscriber to tags already reported, and removing the first client's group
    // leaves one, so neither step is reported. The tags lose their last subscriber when this
    // client closes, which gives -2.
    const int gb = addGroup("b", false);
    py.call("b", op("add_items", {{"group", gb}, {"items", both}}));
    EXPECT_EQ(py.hr("b", op("set_state", {{"group", gb}, {"active", true}})), 0u);
    EXPECT_EQ(py.hr("a", op("remove_group", {{"group", ga}, {"force", true}})), 0u);
    EXPECT_TRUE(program.takeReports().empty()) << "the other client still subscribes both tags";
    ASSERT_TRUE(py.command("close b"));
    EXPECT_TRUE(waitUntil([&] { return program.takeReports() == std::vector<int>{-2}; }));
}

TEST_F(OpcServerSide, HostileClientsHarmOnlyThemselves)
{
    WireClient py;
    ASSERT_TRUE(py.command(QStringLiteral("connect good %1").arg(port)));
    ASSERT_EQ(py.hr("good", op("hello", {{"clsid", kClassText}})), 0u);
    const int g = py.call("good", op("add_group", {{"name", "g"}, {"active", true}, {"rate", 20}})).value("group").toInt();
    ASSERT_EQ(py.hr("good", op("advise", {{"group", g}})), 0u);
    py.call("good", op("add_items", {{"group", g}, {"items", QJsonArray{QJsonObject{{"id", "[3.125] Давление"}, {"client", 5}}}}}));

    struct Case {
        const char* why;
        QString commands;
    };
    // The first four bytes of a frame are its body length, lowest byte first: 05000000 announces 5
    // bytes and ffffff7f announces 2147483647. In each case the service must close the connection
    // that sent it.
    for (const Case& c : {Case{"garbage", "raw x 0500000068656c6c6f"}, Case{"a length beyond the bound", "raw x ffffff7f"},
                          Case{"no object", "raw x 020000005b5d"}}) {
        ASSERT_TRUE(py.command(QStringLiteral("connect x %1").arg(port)));
        ASSERT_TRUE(py.command(c.commands));
        EXPECT_TRUE(py.closed("x")) << c.why;
        // A leftover "closed x" line would satisfy the next case at once, so the script is
        // restarted. That also ends the connection named good, which is why the client count falls
        // to 0 and the activation is repeated.
        py.kill(); // fresh lines for the next case
        ASSERT_TRUE(waitUntil([&] { return program.clients.load() == 0; }));
        py.start(QString::fromUtf8(OPC_CLIENT_SCRIPT), {});
        ASSERT_TRUE(py.command(QStringLiteral("connect good %1").arg(port)));
        ASSERT_EQ(py.hr("good", op("hello", {{"clsid", kClassText}})), 0u);
    }
    // Unknown handles, fields of the wrong kind, huge counts: answered, the connection stays.
    const int g2 = py.call("good", op("add_group", {{"name", "g"}, {"active", true}, {"rate", 20}})).value("group").toInt();
    EXPECT_EQ(py.hr("good", op("remove_group", {{"group", 999}})), quint32(E_INVALIDARG));
    EXPECT_EQ(py.hr("good", op("read", {{"group", g2}, {"source", 1}, {"handles", "x"}})), quint32(E_INVALIDARG));
    // A well-formed request with an unknown item handle succeeds as a whole and carries the error
    // in the item, unlike the wrong-typed handles above, which fail the request.
    const QJsonObject unknown = py.call("good", op("read", {{"group", g2}, {"source", 1}, {"handles", QJsonArray{77}}}));
    EXPECT_EQ(quint32(unknown.value("items").toArray()[0].toObject().value("hr").toDouble()), quint32(OPC_E_INVALIDHANDLE));
    EXPECT_EQ(py.hr("good", op("hello", {{"clsid", "not a guid"}})), quint32(E_INVALIDARG));
    EXPECT_EQ(py.hr("good", op("frobnicate", {{"group", g2}})), 0x80004001u);
    QJsonArray many;
    // The <= makes the list one entry longer than the limit, the smallest size that has to be
    // refused.
    for (unsigned i = 0; i <= lightopc::kMaxItems; ++i)
        many.append(1);
    EXPECT_EQ(py.hr("good", op("read", {{"group", g2}, {"source", 1}, {"handles", many}})), quint32(E_INVALIDARG));
    // Sent without waiting for the answers. Together with the group made above this goes past the
    // limit whatever happens to the last few, so the next add_group has to be refused while the
    // connection stays usable.
    for (unsigned i = 0; i < lightopc::kMaxGroups + 5; ++i)
        py.command(QStringLiteral("send good {\"op\":\"add_group\",\"rate\":1000,\"id\":%1}").arg(500 + i));
    EXPECT_EQ(py.hr("good", op("add_group", {{"name", "over"}, {"rate", 1000}})), quint32(E_OUTOFMEMORY));

    // A client that stops reading does not hold the others up.
    ASSERT_TRUE(py.command(QStringLiteral("connect deaf %1").arg(port)));
    ASSERT_EQ(py.hr("deaf", op("hello", {{"clsid", kClassText}})), 0u);
    ASSERT_TRUE(py.command("deaf deaf 1"));
    for (int i = 0; i < 200; ++i)
        py.command(QStringLiteral("send deaf {\"op\":\"browse\",\"id\":%1}").arg(i + 1));
    EXPECT_EQ(py.hr("good", op("status")), 0u);
    EXPECT_EQ(program.clients.load(), 2);
    // Statistics are cumulative, so this is a lower bound: at least 3, one for each malformed
    // stream above.
    EXPECT_GT(lightopc::statistics().connectionsBroken, 2u);
}

TEST_F(OpcServerSide, AClientIgnoringTheShutdownRequestIsStoppedThenDisconnected)
{
    WireClient py;
    ASSERT_TRUE(py.command(QStringLiteral("connect a %1").arg(port)));
    ASSERT_EQ(py.hr("a", op("hello", {{"clsid", kClassText}})), 0u);
    // This stage only asks: the client gets a callback with the reason and stays connected. The
    // stop that follows suspends the service, where status is still answered but browsing fails,
    // and the disconnect at the end closes the connection.
    ASSERT_EQ(loSetState(program.service, nullptr, loOP_SHUTDOWN, 1, "bye"), 0);
    ASSERT_TRUE(waitUntil([&] { return py.callbacks("a", "shutdown") == 1; }));
    EXPECT_TRUE(py.all().filter("\"reason\":\"bye\"").size() == 1);
    ASSERT_EQ(loSetState(program.service, nullptr, loOP_STOP, 1, nullptr), 0);
    EXPECT_EQ(py.call("a", op("status")).value("state").toInt(), int(OPC_STATUS_SUSPENDED));
    EXPECT_EQ(py.hr("a", op("browse")), quint32(E_FAIL));
    ASSERT_EQ(loSetState(program.service, nullptr, loOP_DISCONNECT, 1, nullptr), 0);
    EXPECT_TRUE(py.closed("a"));
    EXPECT_TRUE(waitUntil([&] { return program.clients.load() == 0; }));
}

TEST_F(OpcServerSide, ClientsBeyondTheBoundAreRefused)
{
    WireClient py;
    // The bound applies to connections, not to activated clients: just c0 sends a hello, yet the
    // next connection is turned away.
    for (unsigned i = 0; i < lightopc::kMaxClients; ++i)
        ASSERT_TRUE(py.command(QStringLiteral("connect c%1 %2").arg(i).arg(port)));
    ASSERT_EQ(py.hr("c0", op("hello", {{"clsid", kClassText}})), 0u);
    // The counter is not reset between tests, so the check compares with its value before the
    // attempt.
    const auto refusedBefore = lightopc::statistics().connectionsRefused;
    ASSERT_TRUE(py.command(QStringLiteral("connect over %1").arg(port)));
    EXPECT_TRUE(py.closed("over"));
    EXPECT_EQ(lightopc::statistics().connectionsRefused, refusedBefore + 1);
    EXPECT_EQ(py.hr("c0", op("status")), 0u);
}


TEST_F(OpcServerSide, RemoteHostsAreServedOnlyOnTheAddressesASettingNames)
{
    qputenv("ULVO_OPCDA_HOSTS", "plant=127.0.0.2");
    COSERVERINFO plant{0, const_cast<LPWSTR>(u"plant"), nullptr, 0};
    MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
    EXPECT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_REMOTE_SERVER, &plant, 1, &qi), RPC_S_SERVER_UNAVAILABLE)
        << "loopback only by default";
    // The listening addresses are taken when a service is created, so the setting needs a new
    // service to have effect, and can be removed right after create(). The class registration is
    // untouched, and the factory picks up the new service through program.service.
    loServiceDestroy(program.service);
    qputenv("ULVO_OPCDA_LISTEN", "127.0.0.1,127.0.0.2");
    loDriver driver;
    driver.ldDriverArg = &program;
    driver.ldRefreshRate_min = 20;
    ASSERT_EQ(program.create(driver, 10), 0);
    qunsetenv("ULVO_OPCDA_LISTEN");
    ASSERT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_REMOTE_SERVER, &plant, 1, &qi), S_OK);
    CComPtr<IOPCServer> server;
    server.Attach(static_cast<IOPCServer*>(qi.pItf));
    OPCSERVERSTATUS* status = nullptr;
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
    qunsetenv("ULVO_OPCDA_HOSTS");
}

TEST_F(OpcServerSide, ALostServerFailsItsClientsAndARestartedOneServesThemAgain)
{
    MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    CComPtr<IOPCServer> server;
    server.Attach(static_cast<IOPCServer*>(qi.pItf));
    // Destroyed while a client still holds its interface, so the next call has to fail with an
    // error instead of waiting for an answer.
    loServiceDestroy(program.service);
    program.service = nullptr;
    OPCSERVERSTATUS* status = nullptr;
    EXPECT_EQ(server->GetStatus(&status), RPC_S_SERVER_UNAVAILABLE);
    server.Release();
    loDriver driver;
    driver.ldDriverArg = &program;
    // The new service listens on the same port, and the class is still registered, so a fresh
    // activation works. The old interface pointer is not revived; it was released and another one
    // is obtained.
    ASSERT_EQ(program.create(driver, 10), 0);
    ASSERT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    server.Attach(static_cast<IOPCServer*>(qi.pItf));
    ASSERT_EQ(server->GetStatus(&status), S_OK);
    CoTaskMemFree(status->szVendorInfo);
    CoTaskMemFree(status);
}

// The decoding of the fuzz target, on inputs that reach every handler and on random bytes.
TEST_F(OpcServerSide, AnyStreamThroughTheDecodingLeavesTheServiceServing)
{
    // Builds one frame: the body length in four bytes, lowest first, then compact JSON. A body of
    // 300 bytes (0x12C) starts with 2C 01 00 00.
    auto frame = [](const QJsonObject& o) {
        const QByteArray body = QJsonDocument(o).toJson(QJsonDocument::Compact);
        QByteArray f(4, 0);
        for (int i = 0; i < 4; ++i)
            f[i] = char(quint32(body.size()) >> (8 * i) & 0xFF);
        return f + body;
    };
    QByteArray valid;
    int id = 1;
    // The order matters: hello creates the client, and the group and item have to exist before the
    // requests that use them. The stream is built before any answer is known, so handle 1 is
    // written in advance for the first group and item. Handles 2 and 9 name items that were not
    // added, which takes the error paths too. The lock is never undone, so ending the stream has
    // to release it.
    for (QJsonObject o : {op("hello", {{"clsid", kClassText}}), op("add_group", {{"rate", 0}, {"active", true}}),
                          op("add_items", {{"group", 1}, {"items", QJsonArray{QJsonObject{{"id", "[3.125] Давление"}, {"client", 1}}}}}),
                          op("advise", {{"group", 1}}), op("read", {{"group", 1}, {"source", 2}, {"handles", QJsonArray{1, 2}}}),
                          op("write", {{"group", 1}, {"handles", QJsonArray{1}}, {"values", QJsonArray{QJsonObject{{"vt", 3}, {"v", 1}}}}}),
                          op("async_read", {{"group", 1}, {"handles", QJsonArray{1}}, {"tid", 5}}),
                          op("refresh", {{"group", 1}, {"tid", 6}}), op("set_state", {{"group", 1}, {"active", false}}),
                          op("props", {{"item", "[3.126] Насос"}}), op("lock", {{"lock", true}}), op("browse"),
                          op("remove_items", {{"group", 1}, {"handles", QJsonArray{1, 9}}}), op("remove_group", {{"group", 1}})}) {
        o["id"] = id++;
        valid += frame(o);
    }
    lightopc::feedRequests(program.service, reinterpret_cast<const std::uint8_t*>(valid.constData()), size_t(valid.size()));
    // A fixed seed gives the same damaged streams on every run, so a failure can be repeated.
    std::uint32_t seed = 12345;
    for (int round = 0; round < 300; ++round) {
        QByteArray bytes = valid;
        // Between 1 and 20 bytes are overwritten: 1 in round 0, 20 in round 19, 1 again in round
        // 20. The multiplication wraps in 32 bits by design, and the new byte comes from the upper
        // bits, since the low bits of such a generator repeat quickly.
        for (int k = 0; k < 1 + round % 20; ++k) {
            seed = seed * 1103515245u + 12345u;
            bytes[int(seed % quint32(bytes.size()))] = char(seed >> 16);
        }
        lightopc::feedRequests(program.service, reinterpret_cast<const std::uint8_t*>(bytes.constData()), size_t(bytes.size()));
    }
    EXPECT_TRUE(waitUntil([&] { return program.clients.load() == 0 && program.locks.load() == 0; }))
        << "every connection's client and lock went with it";
    MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
    ASSERT_EQ(CoCreateInstanceEx(kClass, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
    // No smart pointer took this reference, so it is released by hand; teardown expects no client
    // left.
    qi.pItf->Release();
}

TEST_F(OpcServerSide, AClientThatNeverReadsItsAnswersIsLetGo)
{
    loServiceDestroy(program.service);
    loDriver driver;
    driver.ldDriverArg = &program;
    // The fixture's service was created for 1000 tags; the 20000 added below need a larger one.
    // The factory stays registered and serves clients from this service.
    ASSERT_EQ(program.create(driver, 30000), 0);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    for (int i = 0; i < 20000; ++i) {
        // Each name has at least 58 characters, so a list of them all takes more than a million,
        // and a few dozen unread browse answers pile up far beyond what socket buffers hold.
        const QString name = QStringLiteral("[7.%1] a parameter with a long name to make the answers big").arg(i);
        loTagId id = 0;
        ASSERT_EQ(loAddRealTagW(program.service, &id, nullptr, reinterpret_cast<LPCWSTR>(name.utf16()), 0, OPC_READABLE,
                                &v, 0, nullptr),
                  0);
    }
    WireClient py;
    ASSERT_TRUE(py.command(QStringLiteral("connect deaf %1").arg(port)));
    ASSERT_TRUE(py.command(QStringLiteral("connect good %1").arg(port)));
    ASSERT_EQ(py.hr("deaf", op("hello", {{"clsid", kClassText}})), 0u);
    ASSERT_EQ(py.hr("good", op("hello", {{"clsid", kClassText}})), 0u);
    ASSERT_TRUE(py.command("deaf deaf 1"));
    // Stops early once the connection is reported closed; otherwise 120 requests are sent without
    // any answer being read.
    for (int i = 0; i < 120 && !py.all().contains(QStringLiteral("closed deaf")); ++i)
        py.command(QStringLiteral("send deaf {\"op\":\"browse\",\"id\":%1}").arg(i + 1));
    // The server may still be answering the requests (a slow build): the client stays deaf until
    // the server has let it go, else its reading would drain what the server holds for it.
    EXPECT_TRUE(waitUntil([&] { return program.clients.load() == 1; }, std::chrono::seconds(180)))
        << "the deaf client's toolkit client is released";
    // Reading again lets the script drain what is left and notice the end of the connection, which
    // it could not report while deaf.
    ASSERT_TRUE(py.command("deaf deaf 0"));
    EXPECT_TRUE(py.closed("deaf"));
    EXPECT_EQ(py.hr("good", op("status")), 0u) << "the other client is served all along";
}

} // namespace
