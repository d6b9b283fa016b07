// The OPC DA server's tag table and OPC driver on the real data server, served to the OPC client
// layer that the OPC client driver uses (OpcDa.so): items, types, qualities, time stamps,
// subscriptions, refused writes, and the driver's end with clients that stay.
// The value-source headers come before the data server's, whose fixture opens its namespace.
#include "opcserver/opcnames.h"
#include "opcserver/parameterlist.h"
#include "core/plugin/values/valuesourceparameter.h"

#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "platform/com/comobject.h"
#include "platform/com/runtime.h"
#include "platform/mfc/qcodepage.h"
#include "platform/opc/lightopc.h"
#include "platform/win/time.h"
#include "tests/support/freeport.h"
#include "tests/support/linepeer.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using testsupport::waitUntil;

void application()
{
    if (QCoreApplication::instance())
        return;
    // QApplication keeps a reference to argc and the argv pointers for its whole life, so they are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "opcserver_tagserver_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: the tracing's exit routines run in its destructor, after their own statics.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

// Parameter names are handed to the records as Windows-1251 bytes. Characters outside that code
// page would be reported in lost, which is not looked at, so pass names made of Latin and Russian
// letters.
std::string cp(const QString& text)
{
    bool lost = false;
    return cp1251::fromQString(text, lost);
}

// The client's end of a subscription. It stores each data change in seen, and the tests poll has()
// and last() until the expected value is there. Reads and writes in these tests are synchronous,
// so the other callbacks just return S_OK.
class Sink final : public com::ComObject<IOPCDataCallback> {
public:
    // A copy of one item's change. The arrays passed to OnDataChange belong to the caller and may
    // not be used after the call.
    struct Value {
        OPCHANDLE client;
        float value;
        WORD quality;
        quint64 time;
    };
    STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* clients, VARIANT* values,
                              WORD* qualities, FILETIME* times, HRESULT*) override
    {
        // An analog item comes as VT_R4; other types are read through lVal, which fits the VT_I4
        // of a discrete item. The two halves of the time are joined into one number: high 1 and
        // low 5 give 4294967301.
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
    // The exact comparison of floats works because the tests use values such as 42.5 and 95, which
    // a float holds without rounding.
    bool has(OPCHANDLE client, float value) const
    {
        for (const Value& v : seen)
            if (v.client == client && v.value == value)
                return true;
        return false;
    }
    // Searches from the newest change back. The pointer goes into seen, so the next change that
    // arrives may invalidate it; use it before waiting again.
    const Value* last(OPCHANDLE client) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->client == client)
                return &*it;
        return nullptr;
    }
    std::vector<Value> seen;
};

// Runs the tag table and the driver inside the test process, on the data server of RuntimeTest,
// while the test reaches them as a COM client. Four parameters cover the kinds that matter:
// analog, discrete, string and a disabled analog one. serve() has to run before connect().
class TagServer : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        application();
        RuntimeTest::SetUp();
        // With a scale of 20 the 2 s become 100 ms and a phase of 5 s becomes 250 ms.
        win::setTimeScale(20); // the publication 2 s after the driver and the 5 s phases of its end
        port = quint16(testsupport::freePort());
        // Set before serve() starts the driver and before connect() looks for the class, so that
        // both sides use the test's port.
        opcda::setPort(port);
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
        // Both numbers and the name come back in the OPC item id: 1, 125 and this name give
        // "[1.125] Давление".
        CDescribeOfParameter* a = paramtest::NewAnalog(1, 125);
        a->SetName(cp(QStringLiteral(u"Давление")).c_str());
        analog = GID_Par(AddParameter(a)->gid);
        CDescribeOfParameter* d = paramtest::NewDiscrete(1, 126);
        d->SetName(cp(QStringLiteral(u"Насос")).c_str());
        discrete = GID_Par(AddParameter(d)->gid);
        // A string parameter gets no tag, so it is missing from the tag count and its item id is
        // unknown to clients.
        CDescribeOfParameter* s = paramtest::NewParameter(1, 127, CDescribeOfParameter::TypeString);
        s->SetName("text");
        AddParameter(s);
        CDescribeOfParameter* off = paramtest::NewAnalog(1, 128);
        off->SetName("spare");
        // Cleared before the record is added, so the parameter is disabled from the start: it has
        // a tag, but is not among the enabled ones and is not published.
        off->status &= ~CDescribe::StatusEnableWork;
        Add(CGID_List::GetGID_ListOfParameter(), off);
        CDescribe* made = off;
        CDescribe::ReleaseDescribe(made);
        records->Flush();
    }
    void TearDown() override
    {
        // Takes things down against the order of their making: the driver that serves the tags,
        // the table, COM, and last the data server under them. The test with the staying client
        // has already called stop(), so here it runs a second time.
        thread.stop();
        list.close();
        CoUninitialize();
        win::setTimeScale(1);
        RuntimeTest::TearDown();
    }
    // The table opened and published, as the window does it.
    void serve()
    {
        list.open();
        // Connected before the thread starts, so the signal can't be missed. The queued connection
        // with the list as context runs the lambda in the list's thread instead of the driver's.
        QObject::connect(thread.driver(), &OpcDriver::opcDriverCreated, &list,
                         [this] { list.setOpcDriver(thread.driver()); }, Qt::QueuedConnection);
        thread.start();
        // A toolkit id other than 0 shows that the analog tag is published. A failure here leaves
        // serve() only, so the calling test still runs on.
        ASSERT_TRUE(waitUntil([&] {
            Tag* t = list.tag(analog.toUINT());
            return t && t->toolkitId() != 0;
        }));
    }
    CComPtr<IOPCServer> connect()
    {
        // One MULTI_QI asks for one interface; its pItf stays null when the creation fails.
        MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
        // EXPECT and not ASSERT, because this function returns a value. The callers check the
        // pointer instead.
        EXPECT_EQ(CoCreateInstanceEx(opcserver::kClsid, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi), S_OK);
        CComPtr<IOPCServer> server;
        // Attach() takes over the reference that came with pItf; an ordinary assignment would add
        // another and keep the server object alive.
        server.Attach(static_cast<IOPCServer*>(qi.pItf));
        return server;
    }

    quint16 port = 0;
    GID_Par analog, discrete;
    ParameterList list;
    // Declared after list and so destroyed before it, as the driver works with the list's tags.
    OpcDriverThread thread;
};

TEST_F(TagServer, AnalogAndDiscreteParametersAreReadOnlyItemsWithTheirQualitiesAndTimes)
{
    serve();
    EXPECT_EQ(list.countTags(), 3) << "analog, discrete and the disabled one; no string";
    EXPECT_EQ(list.countEnabledTags(), 2);
    CComPtr<IOPCServer> server = connect();
    ASSERT_TRUE(server);

    CComPtr<IOPCBrowseServerAddressSpace> browse;
    ASSERT_EQ(server->QueryInterface(com::uuidof<IOPCBrowseServerAddressSpace>(), reinterpret_cast<void**>(&browse)), S_OK);
    CComPtr<IEnumString> names;
    ASSERT_EQ(browse->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, &names), S_OK);
    QStringList ids;
    LPOLESTR name = nullptr;
    ULONG got = 0;
    // Asks for one name at a time; at the end Next() returns S_FALSE. The strings belong to the
    // client, which frees them.
    while (names->Next(1, &name, &got) == S_OK && got == 1) {
        ids << QString::fromUtf16(name);
        CoTaskMemFree(name);
    }
    // Sorted because the order in which the server lists its items is not what is tested.
    ids.sort();
    EXPECT_EQ(ids, (QStringList{QStringLiteral(u"[1.125] Давление"), QStringLiteral(u"[1.126] Насос")}));

    OPCHANDLE group = 0;
    DWORD rate = 0;
    CComPtr<IUnknown> groupObject;
    // An active group with a requested update rate of 100 ms.
    ASSERT_EQ(server->AddGroup(u"g", TRUE, 100, 1, nullptr, nullptr, 0, &group, &rate, IID_IUnknown, &groupObject), S_OK);
    CComPtr<IOPCItemMgt> items;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IOPCItemMgt>(), reinterpret_cast<void**>(&items)), S_OK);
    const std::u16string analogId = u"[1.125] Давление", discreteId = u"[1.126] Насос";
    // The numbers 1, 2 and 3 are the client's own handles, by which the sink tells the items
    // apart. VT_EMPTY asks for the server's own type of the item.
    OPCITEMDEF defs[3] = {{nullptr, const_cast<LPWSTR>(analogId.c_str()), TRUE, 1, 0, nullptr, VT_EMPTY, 0},
                          {nullptr, const_cast<LPWSTR>(discreteId.c_str()), TRUE, 2, 0, nullptr, VT_EMPTY, 0},
                          {nullptr, const_cast<LPWSTR>(u"[1.127] text"), TRUE, 3, 0, nullptr, VT_EMPTY, 0}};
    OPCITEMRESULT* results = nullptr;
    HRESULT* errors = nullptr;
    // S_FALSE means that part of the items failed: here the string one, with its reason in
    // errors[2].
    ASSERT_EQ(items->AddItems(3, defs, &results, &errors), S_FALSE);
    EXPECT_EQ(results[0].vtCanonicalDataType, VT_R4);
    EXPECT_EQ(results[1].vtCanonicalDataType, VT_I4);
    EXPECT_EQ(results[0].dwAccessRights, OPC_READABLE);
    EXPECT_EQ(errors[2], OPC_E_UNKNOWNITEMID) << "no string items";
    // The refused third item has no valid server handle, so two are kept. They are copied before
    // the result array is freed.
    OPCHANDLE handles[2] = {results[0].hServer, results[1].hServer};
    CoTaskMemFree(results);
    CoTaskMemFree(errors);
    ASSERT_TRUE(waitUntil([&] { return list.countActivedTags() == 2; })) << "subscriptions open the sources";

    CComPtr<IConnectionPointContainer> container;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IConnectionPointContainer>(), reinterpret_cast<void**>(&container)), S_OK);
    CComPtr<IConnectionPoint> point;
    ASSERT_EQ(container->FindConnectionPoint(com::uuidof<IOPCDataCallback>(), &point), S_OK);
    // Subscribed before the first value is fired, so that no change passes unseen.
    CComPtr<Sink> sink = com::makeObject<Sink>();
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(static_cast<IOPCDataCallback*>(sink.p), &cookie), S_OK);

    // The values fired into the data server, as they come back with the runtime's state and time.
    ValueSourceParameter source;
    std::vector<CValueEvent> fired;
    QObject::connect(&source, &AbstractValueSource::dataValueChanged, [&](CValueEvent e) { fired.push_back(e); });
    // ReflectFireEvent sends the source its own events back, which gives the test the time stamp
    // to compare with.
    ASSERT_TRUE(source.open(analog, AbstractValueSource::Value | AbstractValueSource::ReflectFireEvent));
    ASSERT_TRUE(source.fireEvent(42.5f));
    // The value reaches fired and the sink by separate ways, so both are waited for.
    ASSERT_TRUE(waitUntil([&] { return !fired.empty() && sink->has(1, 42.5f); }));
    const Sink::Value* v = sink->last(1);
    EXPECT_EQ(v->quality, OPC_QUALITY_GOOD);
    EXPECT_EQ(v->time, quint64(LONGLONG(fired.back().m_Time))) << "the event's own time stamp";
    ASSERT_TRUE(source.fireEvent(95.0f));
    ASSERT_TRUE(waitUntil([&] { return sink->has(1, 95.0f); }));
    EXPECT_EQ(sink->last(1)->quality, OPC_QUALITY_GOOD) << "an emergency state is still a good value";

    // Sync reads from the cache; writes refused per item and never reaching the parameter.
    CComPtr<IOPCSyncIO> sync;
    ASSERT_EQ(groupObject->QueryInterface(com::uuidof<IOPCSyncIO>(), reinterpret_cast<void**>(&sync)), S_OK);
    OPCITEMSTATE* states = nullptr;
    ASSERT_EQ(sync->Read(OPC_DS_CACHE, 2, handles, &states, &errors), S_OK);
    EXPECT_EQ(states[0].vDataValue.fltVal, 95.0f);
    EXPECT_EQ(states[1].vDataValue.vt, VT_I4);
    EXPECT_EQ(states[1].wQuality, OPC_QUALITY_BAD) << "nothing came for the discrete parameter yet";
    // The variants are cleared one by one first, since freeing the array would not release what a
    // variant may own.
    for (int i = 0; i < 2; ++i)
        VariantClear(&states[i].vDataValue);
    CoTaskMemFree(states);
    CoTaskMemFree(errors);
    VARIANT values[2];
    VariantInit(&values[0]);
    values[0].vt = VT_R4;
    values[0].fltVal = 1;
    VariantInit(&values[1]);
    values[1].vt = VT_I4;
    values[1].lVal = 1;
    // The call itself succeeds; the refusal stands in the per-item errors, so a client has to look
    // there.
    ASSERT_EQ(sync->Write(2, handles, values, &errors), S_OK);
    EXPECT_EQ(errors[0], OPC_E_BADRIGHTS);
    EXPECT_EQ(errors[1], OPC_E_BADRIGHTS);
    CoTaskMemFree(errors);

    ASSERT_EQ(items->RemoveItems(2, handles, &errors), S_OK);
    CoTaskMemFree(errors);
    // Removing the items ends the subscriptions, and the count of active tags falls from 2 back to
    // 0.
    ASSERT_TRUE(waitUntil([&] { return list.countActivedTags() == 0; }));
    // The lambda writes into fired, which is declared after source and so destroyed before it;
    // closing the source first keeps a late event from reaching it.
    source.close();
    // The interfaces are released by hand because the smart pointers would do it at the end of the
    // function, after the wait below that needs the client gone.
    point->Unadvise(cookie);
    point.Release();
    container.Release();
    sync.Release();
    items.Release();
    groupObject.Release();
    browse.Release();
    server.Release();
    EXPECT_TRUE(waitUntil([&] { return thread.driver()->countClients() == 0; }));
}

TEST_F(TagServer, QualityIsBadOnlyForUnknownBlockedAndRefusal)
{
    // Tries the 32 values of the low five bits with a higher bit set as well: code 3 goes in as
    // 0x43 and must still be bad. A comparison with the whole byte would fail here.
    for (int code = 0; code < 32; ++code)
        EXPECT_EQ(ParameterList::qualityOf(std::uint8_t(code | 0x40)),
                  (code == 0 || code == 3 || code == 7) ? OPC_QUALITY_BAD : OPC_QUALITY_GOOD)
            << code;
}

TEST_F(TagServer, ReportsNamingUnknownOrDeletedTagsChangeNothing)
{
    serve();
    // Neither number is the id of a tag, so the report must be dropped without changing the count.
    list.onTagsActivated(RtOpcTagList{quintptr(999999), quintptr(0)});
    EXPECT_EQ(list.countActivedTags(), 0);
    Tag* tag = list.tag(analog.toUINT());
    ASSERT_TRUE(tag);
    // Kept apart from the pointer, which is no longer valid once the parameter is deleted.
    const quintptr id = tag->id();
    list.onTagsActivated(RtOpcTagList{id});
    EXPECT_EQ(list.countActivedTags(), 1);
    // The parameter goes: its tag with it, and the count.
    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfParameter());
    CDescribe* rec = nullptr;
    // MoveTo() returns 0 as long as there is a record at the index, and Delete() acts on the
    // record it stopped at.
    for (int i = 0; editor->MoveTo(i, &rec) == 0; ++i)
        if (GID_Par(static_cast<CDescribeOfParameter*>(rec)->gid) == analog) {
            ASSERT_EQ(editor->Delete(), 0);
            break;
        }
    editor->Release();
    // The table hears of the deletion from the data server, so the tag goes some time after the
    // call.
    ASSERT_TRUE(waitUntil([&] { return list.tag(analog.toUINT()) == nullptr; }));
    // The tag was active when it went, so the count has to drop from 1 to 0 with it.
    EXPECT_EQ(list.countActivedTags(), 0);
    // Counted blindly, this late report would bring the number to -1.
    list.onTagsDeactivated(RtOpcTagList{id});
    EXPECT_EQ(list.countActivedTags(), 0) << "a deleted tag's report is ignored";
}

// A python3 client of the wire that ignores the request to shut down: the driver's end asks,
// stops and then disconnects it, each phase bounded.
TEST_F(TagServer, AClientThatStaysIsAskedStoppedAndDisconnected)
{
    serve();
    testsupport::LinePeer py;
    ASSERT_TRUE(py.start(QString::fromUtf8(OPC_CLIENT_SCRIPT), {}));
    ASSERT_TRUE(py.command(QStringLiteral("connect a %1").arg(port)));
    // The class id chooses the server object; together with the lock below it makes the two
    // clients expected.
    ASSERT_TRUE(py.command(QStringLiteral("call a {\"op\":\"hello\",\"clsid\":\"{43A83C49-8711-46DD-9965-7DE21C57B0F3}\"}")));
    ASSERT_TRUE(py.command(QStringLiteral("call a {\"op\":\"lock\",\"lock\":true}")));
    ASSERT_TRUE(waitUntil([&] { return thread.driver()->countClients() == 2; })) << "a lock counts as a client";
    ASSERT_TRUE(py.command(QStringLiteral("call a {\"op\":\"status\"}")));
    const QString line = py.line(QStringLiteral("ans a {\"build\""));
    EXPECT_TRUE(line.contains(QStringLiteral("\"vendor\":\"Tyvela OPC Server DA\""))) << qPrintable(line);
    // Since the client doesn't leave on request, stop() has to go through all its phases. The
    // driver object is still there afterwards, as the count below is read from it.
    thread.stop();
    const QStringList lines = py.all();
    EXPECT_TRUE(lines.filter(QStringLiteral("\"cb\":\"shutdown\"")).size() == 1) << qPrintable(lines.join('\n'));
    // The end of the connection reaches the script on its own time, so it is waited for and not
    // read once.
    EXPECT_TRUE(waitUntil([&] { return py.all().contains(QStringLiteral("closed a")); }));
    EXPECT_EQ(thread.driver()->countClients(), 0);
}

// Browsed item ids of the server, sorted.
QStringList browseAll(IOPCServer* server)
{
    CComPtr<IOPCBrowseServerAddressSpace> browse;
    server->QueryInterface(com::uuidof<IOPCBrowseServerAddressSpace>(), reinterpret_cast<void**>(&browse));
    CComPtr<IEnumString> names;
    QStringList ids;
    // A failed browse gives an empty list, which then fails the caller's comparison.
    if (!browse || browse->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, &names) != S_OK)
        return ids;
    LPOLESTR name = nullptr;
    ULONG got = 0;
    while (names->Next(1, &name, &got) == S_OK && got == 1) {
        ids << QString::fromUtf16(name);
        CoTaskMemFree(name);
    }
    ids.sort();
    return ids;
}

TEST_F(TagServer, AParameterEnabledLaterIsCountedNotPublishedAndOneAppendedLaterIsPublished)
{
    serve();
    EXPECT_EQ(list.countEnabledTags(), 2);
    IUlvoListOfItems* editor = OpenList(CGID_List::GetGID_ListOfParameter());
    CDescribe* rec = nullptr;
    for (int i = 0; editor->MoveTo(i, &rec) == 0; ++i)
        if (GID_Par(static_cast<CDescribeOfParameter*>(rec)->gid) == GID_Par(CGID_Par(1, 128))) {
            // Changes the record in memory; the call below sends it to the data server, from where
            // the table learns of it.
            rec->status |= CDescribe::StatusEnableWork;
            ASSERT_EQ(editor->Uodate(), 0);
            break;
        }
    ASSERT_TRUE(waitUntil([&] { return list.countEnabledTags() == 3; }));
    // The new parameter is enabled, unlike 1.128 when it was added, and this decides whether its
    // item is published.
    CDescribeOfParameter* later = paramtest::NewAnalog(1, 129);
    later->SetName("later");
    ASSERT_EQ(editor->AddNewObject(later), 0);
    {
        CDescribe* made = later;
        CDescribe::ReleaseDescribe(made);
    }
    editor->Release();
    // The three tags of SetUp() and the new one make 4.
    ASSERT_TRUE(waitUntil([&] { return list.countTags() == 4; }));
    // The client comes after both changes have arrived, so that one browse shows the final state
    // of the published items.
    CComPtr<IOPCServer> server = connect();
    ASSERT_TRUE(server);
    EXPECT_EQ(browseAll(server), (QStringList{QStringLiteral(u"[1.125] Давление"), QStringLiteral(u"[1.126] Насос"),
                                              QStringLiteral("[1.129] later")}))
        << "the one enabled later stays unpublished; the one appended is published at once";
    // Released before the wait, because the server counts this client as long as the pointer holds
    // it.
    server.Release();
    EXPECT_TRUE(waitUntil([&] { return thread.driver()->countClients() == 0; }));
}

} // namespace
