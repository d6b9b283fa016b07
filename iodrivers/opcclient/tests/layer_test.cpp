// The OPC client layer against the simulated OPC host (opc_sim.py) through the OPC DA stand-in.
#include "iodrivers/opcclient/opclayer.h"
#include "platform/opc/tests/simpeer.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

// Qt keeps references to argc and argv for the life of the application, so they are static too.
// The object is made on first use and shared by all tests of the process.
QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "opclayer_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

using opcsim::waitUntil;

constexpr const char* kClsid = "{4F1C0D2E-1111-4A5B-9C8D-0123456789AB}";
constexpr const char* kOtherClsid = "{4F1C0D2E-2222-4A5B-9C8D-0123456789AB}";
constexpr const char* kOldClsid = "{4F1C0D2E-3333-4A5B-9C8D-0123456789AB}";
const CLSID kServerClass = com::guid("4F1C0D2E-1111-4A5B-9C8D-0123456789AB");

// Runs f and returns the text of the OPCException it throws. The marker returned otherwise matches
// no real message, so a missing throw fails the comparison. The HRESULT of a refusal is only in
// the text; the exception's own code is E_FAIL throughout.
QString message(const std::function<void()>& f)
{
    try {
        f();
    } catch (const OPCException& e) {
        EXPECT_EQ(e.reasonCode(), E_FAIL);
        return e.reasonString();
    }
    return QStringLiteral("<no exception>");
}

// Records what the callbacks deliver. The transactions are kept as plain pointers and stay owned
// by the test; changes are copied out, so they remain readable after the callback returns.
class Sink final : public IOpcTransactionSink, public IOpcDataSink {
public:
    void onTransactionComplete(OpcTransaction* t) override { completed << t; }
    void onGroupDataChange(COPCGroup*, const QHash<OPCHANDLE, OpcItemValue*>& results) override
    {
        for (auto it = results.begin(); it != results.end(); ++it)
            changes.append({it.key(), it.value()->error, it.value()->quality, it.value()->value.vt,
                            it.value()->value.vt == VT_R8 ? it.value()->value.dblVal : double(it.value()->value.lVal)});
    }
    struct Change {
        OPCHANDLE client;
        HRESULT error;
        WORD quality;
        VARTYPE vt;
        double value;
    };
    QList<OpcTransaction*> completed;
    QList<Change> changes;
};

// Gives each test a fresh simulated host with three servers and three tags. Connecting and adding
// a group is left to the test.
class OpcLayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        // COM returns S_FALSE when the thread is already initialised, so asking for S_OK also
        // shows that the previous test balanced its own call.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        startSim();
    }
    void TearDown() override
    {
        // Children go before parents and the simulator last, so the release requests still find a
        // peer to answer them.
        m_group.reset();
        m_server.reset();
        m_host.reset();
        m_sim.reset();
        // The time-out is not part of the fixture's objects; without this the 300 ms set by the
        // silent-server test would carry over to later tests.
        opcda::setCallTimeout(5000);
        ::unsetenv("ULVO_OPCDA_HOSTS"); // also when a test that set it failed half-way
        CoUninitialize();
    }
    // Port 0 leaves the choice to the simulator, and the client is then told the port it got. A
    // test that restarts the host passes the old port instead.
    void startSim(quint16 port = 0, const QString& address = QStringLiteral("127.0.0.1"))
    {
        m_sim = std::make_unique<opcsim::Server>(port, address);
        ASSERT_NE(m_sim->port, 0);
        opcda::setPort(m_sim->port);
        m_sim->command(QStringLiteral("server %1 Sim.Server.1").arg(QLatin1String(kClsid)));
        m_sim->command(QStringLiteral("server %1 Other.Server.1").arg(QLatin1String(kOtherClsid)));
        // Registered with an explicit category, which is why this server does not show up in the
        // CATID_OPCDAServer20 listings.
        m_sim->command(QStringLiteral("server %1 Old.Server.1 {63D5F430-CFE4-11D1-B2C8-0060083BA1FB}").arg(QLatin1String(kOldClsid)));
        // The fields are name, VARTYPE number and value: 4 is VT_R4, 3 is VT_I4.
        m_sim->command(QStringLiteral("tag a.f 4 2.5"));
        m_sim->command(QStringLiteral("tag a.i 3 42"));
        // Quality 192 is 0xC0, plain good. The server refuses writes to this tag.
        m_sim->command(QStringLiteral("tag a.ro 3 7 192 133000000000000000 1"));
    }
    // If the connection throws, m_server keeps its former server, since reset() runs only after
    // connectByClassId() has returned.
    COPCServer* connect(const QByteArray& host = "localhost")
    {
        m_host.reset(createOpcHost(host));
        m_server.reset(m_host->connectByClassId(kServerClass));
        return m_server.get();
    }
    // Connects first if the test has not. The returned pointer stays owned by the fixture and dies
    // with the next call or in TearDown().
    COPCGroup* group()
    {
        if (!m_server)
            connect();
        DWORD revised = 0;
        m_group.reset(m_server->addGroup(QStringLiteral("g1"), true, 100, &revised, 0.0f));
        // The simulator grants the requested rate unchanged.
        EXPECT_EQ(revised, 100u);
        return m_group.get();
    }
    // Counts the simulator's logged requests of one kind. The anchor and the trailing space make
    // the whole name match, so counting "read" leaves out "async_read".
    int requests(const QString& op)
    {
        return int(m_sim->all().filter(QRegularExpression(QStringLiteral("^req %1 ").arg(op))).size());
    }

    std::unique_ptr<opcsim::Server> m_sim;
    std::unique_ptr<COPCHost> m_host;
    std::unique_ptr<COPCServer> m_server;
    std::unique_ptr<COPCGroup> m_group;
};

TEST_F(OpcLayerTest, HostNamesChooseTheLocalOrTheRemoteHost)
{
    // An empty name and any spelling of localhost mean the local host.
    for (const char* local : {"", "localhost", "LocalHost"}) {
        std::unique_ptr<COPCHost> h(createOpcHost(local));
        EXPECT_NE(dynamic_cast<CLocalHost*>(h.get()), nullptr) << local;
    }
    // The loopback address counts as remote, which lets the other tests drive the remote path
    // against the same simulator.
    for (const char* remote : {"127.0.0.1", "plant-7"}) {
        std::unique_ptr<COPCHost> h(createOpcHost(remote));
        auto* r = dynamic_cast<CRemoteHost*>(h.get());
        ASSERT_NE(r, nullptr) << remote;
        EXPECT_EQ(r->hostName(), QByteArray(remote));
    }
}

TEST_F(OpcLayerTest, ListingsAppendTheCategorysServersInTheHostsOrder)
{
    for (const char* host : {"localhost", "127.0.0.1"}) {
        std::unique_ptr<COPCHost> h(createOpcHost(host));
        QList<QByteArray> progIds;
        QList<CLSID> ids;
        h->listServers(CATID_OPCDAServer20, progIds, ids);
        // The second call must add to the lists rather than replace them, hence four entries
        // below.
        h->listServers(CATID_OPCDAServer20, progIds, ids);
        EXPECT_EQ(progIds, (QList<QByteArray>{"Sim.Server.1", "Other.Server.1", "Sim.Server.1", "Other.Server.1"})) << host;
        ASSERT_EQ(ids.size(), 4);
        EXPECT_EQ(ids[0], kServerClass);
        QList<QByteArray> none;
        QList<CLSID> noIds;
        // A category without servers is an empty result, not an error.
        h->listServers(CATID_OPCDAServer30, none, noIds);
        EXPECT_TRUE(none.isEmpty() && noIds.isEmpty());
    }
}

TEST_F(OpcLayerTest, AnUnreadableProgIdEndsTheListingKeepingWhatCameBefore)
{
    // Breaks the second of the two listed servers, so there is one good entry before the failure.
    m_sim->command(QStringLiteral("noprogid %1").arg(QLatin1String(kOtherClsid)));
    struct Case {
        const char* host;
        const char* message;
    };
    // The remote host adds the HRESULT to its message, the local one does not.
    for (const Case& c : {Case{"localhost", "Failed to get ProgId from ClassId"},
                          Case{"127.0.0.1", "Failed to get ProgId from ClassId. result: 80040154"}}) {
        std::unique_ptr<COPCHost> h(createOpcHost(c.host));
        QList<QByteArray> progIds;
        QList<CLSID> ids;
        EXPECT_EQ(message([&] { h->listServers(CATID_OPCDAServer20, progIds, ids); }), QLatin1String(c.message));
        // Both lists keep the same length after the throw, so they can still be walked in pairs.
        EXPECT_EQ(progIds, QList<QByteArray>{"Sim.Server.1"});
        EXPECT_EQ(ids.size(), 1);
    }
}

TEST_F(OpcLayerTest, ServersConnectLocallyAndRemotelyAndReportTheirStatus)
{
    ::setenv("ULVO_OPCDA_HOSTS", "plant-7=127.0.0.1", 1);
    // plant-7 resolves only through the variable set above.
    for (const char* host : {"localhost", "127.0.0.1", "plant-7"}) {
        std::unique_ptr<COPCHost> h(createOpcHost(host));
        std::unique_ptr<COPCServer> s(h->connectByClassId(kServerClass));
        h.reset(); // the server outlives its host
        OpcServerStatus status;
        s->getStatus(status);
        EXPECT_EQ(status.serverState, 1u) << host;
        EXPECT_EQ(status.buildNumber, 77);
        EXPECT_EQ(status.majorVersion, 2);
        EXPECT_EQ(status.minorVersion, 5);
        EXPECT_EQ(status.vendorInfo, QByteArray("Simulated OPC host"));
        EXPECT_EQ(status.startTime.dwHighDateTime, DWORD(133000000000000000ULL >> 32));
        // The browse order is the order in which the tags were defined.
        EXPECT_EQ(s->browseItemIds(), (QStringList{"a.f", "a.i", "a.ro"}));
    }
    ::unsetenv("ULVO_OPCDA_HOSTS");
    // A remote ProgID is looked up on the remote host; an unknown one ends with the null class.
    std::unique_ptr<COPCHost> remote(createOpcHost("127.0.0.1"));
    // Lower case on purpose: the lookup of a ProgID ignores case.
    std::unique_ptr<COPCServer> byProgId(remote->connectByProgId("sim.server.1"));
    EXPECT_NE(byProgId, nullptr);
    // The delete matters only if the call wrongly succeeds; it then frees the server instead of
    // leaking it.
    EXPECT_EQ(message([&] { delete remote->connectByProgId("No.Such.1"); }),
              QStringLiteral("Failed to get remote interface. result: 80040154"));
    // Unknown host names and servers that are not registered.
    std::unique_ptr<COPCHost> nowhere(createOpcHost("nowhere"));
    // 800706ba is the RPC code for an unavailable server, in contrast to 80040154 for a class that
    // is not registered.
    EXPECT_EQ(message([&] { delete nowhere->connectByClassId(kServerClass); }),
              QStringLiteral("Failed to get remote interface. result: 800706ba"));
    std::unique_ptr<COPCHost> local(createOpcHost("localhost"));
    EXPECT_EQ(message([&] { delete local->connectByClassId(com::guid("4F1C0D2E-9999-4A5B-9C8D-0123456789AB")); }),
              QStringLiteral("Failed get Class factory. result: 80040154"));
}

TEST_F(OpcLayerTest, StatusStatesAreReturnedAndMissingInterfacesRefuseTheServer)
{
    connect();
    m_sim->command(QStringLiteral("state 4"));
    OpcServerStatus status;
    m_server->getStatus(status);
    EXPECT_EQ(status.serverState, 4u);
    // A failed status call throws without the code in its text.
    m_sim->command(QStringLiteral("fail status 0x80004005"));
    EXPECT_EQ(message([&] { m_server->getStatus(status); }), QStringLiteral("Failed to get status"));
    m_sim->command(QStringLiteral("fail browse 0x80004005"));
    // A failed browse is quieter: it gives an empty list and no exception.
    EXPECT_TRUE(m_server->browseItemIds().isEmpty());

    // Sets which interfaces the class offers. Browsing and item properties are demanded while
    // connecting, browsing first; async2 is missed only when a group is added.
    m_sim->command(QStringLiteral("ifaces %1 props,async2").arg(QLatin1String(kClsid)));
    EXPECT_EQ(message([&] { connect(); }), QStringLiteral("Failed to obtain IID_IOPCBrowseServerAddressSpace interface"));
    m_sim->command(QStringLiteral("ifaces %1 browse").arg(QLatin1String(kClsid)));
    EXPECT_EQ(message([&] { connect(); }), QStringLiteral("Failed to obtain IID_IOPCItemProperties interface"));
    m_sim->command(QStringLiteral("ifaces %1 browse,props").arg(QLatin1String(kClsid)));
    // Connecting succeeds without async2, so the refusal below comes from addGroup() alone.
    connect();
    DWORD revised = 0;
    EXPECT_EQ(message([&] { delete m_server->addGroup(QStringLiteral("g"), true, 100, &revised, 0); }),
              QStringLiteral("Failed to get IID_IOPCAsyncIO2. result: 80004002"));
}

TEST_F(OpcLayerTest, AddItemsRefusesUnknownIdsOneByOne)
{
    COPCGroup* g = group();
    QList<COPCItem*> items;
    QList<HRESULT> errors;
    // The return value is the number of refused ids. The output lists stay parallel to the
    // request, with a null item at the refused position.
    EXPECT_EQ(g->addItems({"a.f", "nope", "a.i"}, items, errors, true), 1);
    ASSERT_EQ(items.size(), 3);
    EXPECT_NE(items[0], nullptr);
    EXPECT_EQ(items[1], nullptr);
    EXPECT_NE(items[2], nullptr);
    EXPECT_EQ(errors, (QList<HRESULT>{0, OPC_E_UNKNOWNITEMID, 0}));
    EXPECT_EQ(items[0]->canonicalType(), VT_R4);
    // Client handles are never 0 here and differ within the group, as the answers are matched by
    // them.
    EXPECT_NE(items[0]->clientHandle(), 0u);
    EXPECT_NE(items[0]->clientHandle(), items[2]->clientHandle());
    EXPECT_EQ(g->itemCount(), 2);
    // The single-item call has no error list to fill, so it throws and leaves the group's count as
    // it was.
    EXPECT_TRUE(message([&] { g->addItem(QStringLiteral("nope"), true); }).startsWith(QStringLiteral("Failed to add item <nope>. result: ")));
    EXPECT_EQ(g->itemCount(), 2);
    // Deleting an item takes it out of its group and sends one request. The null entry is harmless
    // to delete, so three entries make two requests.
    qDeleteAll(items);
    EXPECT_EQ(g->itemCount(), 0);
    EXPECT_EQ(requests(QStringLiteral("remove_items")), 2);
}

TEST_F(OpcLayerTest, SynchronousReadsKeepTheFirstAnswerAndSkipFailedOrUnknownItems)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> f(g->addItem(QStringLiteral("a.f"), true));
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    OpcReadResults results;
    // An empty list returns before anything is sent.
    g->read({}, OPC_DS_CACHE, results);
    EXPECT_EQ(requests(QStringLiteral("read")), 0);
    g->read({f.get(), i.get()}, OPC_DS_CACHE, results);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[f->clientHandle()]->value.vt, VT_R4);
    EXPECT_FLOAT_EQ(results[f->clientHandle()]->value.fltVal, 2.5f);
    EXPECT_EQ(results[i->clientHandle()]->value.lVal, 42);
    EXPECT_EQ(results[i->clientHandle()]->quality, OPC_QUALITY_GOOD);
    // The map holds allocated records that the caller must give back; releasing also empties it,
    // which makes it ready for the next read.
    releaseReadResults(results);
    EXPECT_TRUE(results.empty());

    // The server fails one item while the call as a whole succeeds. The item is then missing from
    // the map, without an exception.
    m_sim->command(QStringLiteral("itemfail read a.f 0xC0040007"));
    g->read({f.get(), i.get()}, OPC_DS_CACHE, results);
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(results.count(i->clientHandle()), 1u);
    releaseReadResults(results);
    m_sim->command(QStringLiteral("itemfail read a.f 0"));

    // Makes two answers carry one client handle. The VT_R4 of a.f came first and must survive.
    m_sim->command(QStringLiteral("dupclient"));
    g->read({f.get(), i.get()}, OPC_DS_CACHE, results);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results.begin()->second->value.vt, VT_R4);
    releaseReadResults(results);

    // One of the two answers now names a handle the group does not know, so one result remains.
    m_sim->command(QStringLiteral("unknownclient"));
    g->read({f.get(), i.get()}, OPC_DS_CACHE, results);
    EXPECT_EQ(results.size(), 1u);
    releaseReadResults(results);

    // A null item is a caller's mistake and throws instead of being skipped.
    EXPECT_EQ(message([&] { g->read({f.get(), nullptr}, OPC_DS_CACHE, results); }), QStringLiteral("Item is nullptr"));
    OpcItemValue record;
    i->read(record, OPC_DS_DEVICE);
    EXPECT_EQ(record.value.lVal, 42);
    // A fresh record starts with S_FALSE and the single read does not touch it, so this field
    // tells nothing about the outcome.
    EXPECT_EQ(record.error, S_FALSE); // the caller's error is left
}

TEST_F(OpcLayerTest, ReadingEachAnswerGivesWhatTheMapWouldInItsOrder)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> f(g->addItem(QStringLiteral("a.f"), true));
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    // Handles grow in the order the items were added. The ordering check below rests on this, so
    // it is asserted first.
    ASSERT_LT(f->clientHandle(), i->clientHandle());
    struct Seen {
        COPCItem* item;
        VARTYPE vt;
        WORD quality;
        HRESULT error;
    };
    std::vector<Seen> seen;
    const auto take = [&](COPCItem* item, const OpcItemValue& v) { seen.push_back({item, v.value.vt, v.quality, v.error}); };
    g->readEach({}, OPC_DS_CACHE, take);
    EXPECT_EQ(requests(QStringLiteral("read")), 0);
    EXPECT_TRUE(seen.empty());

    // Asked in the other order, the answers still come in the order of the client handles.
    g->readEach({i.get(), f.get()}, OPC_DS_CACHE, take);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].item, f.get());
    EXPECT_EQ(seen[0].vt, VT_R4);
    EXPECT_EQ(seen[1].item, i.get());
    EXPECT_EQ(seen[1].vt, VT_I4);
    EXPECT_EQ(seen[1].quality, OPC_QUALITY_GOOD);
    EXPECT_EQ(seen[1].error, S_OK);

    seen.clear();
    m_sim->command(QStringLiteral("itemfail read a.f 0xC0040007"));
    g->readEach({f.get(), i.get()}, OPC_DS_CACHE, take);
    ASSERT_EQ(seen.size(), 1u) << "an item the server failed is left out";
    EXPECT_EQ(seen[0].item, i.get());
    m_sim->command(QStringLiteral("itemfail read a.f 0"));

    seen.clear();
    m_sim->command(QStringLiteral("dupclient"));
    g->readEach({f.get(), i.get()}, OPC_DS_CACHE, take);
    ASSERT_EQ(seen.size(), 1u) << "a handle answered twice is handed on once";
    EXPECT_EQ(seen[0].vt, VT_R4) << "the first answer wins";

    seen.clear();
    m_sim->command(QStringLiteral("unknownclient"));
    g->readEach({f.get(), i.get()}, OPC_DS_CACHE, take);
    EXPECT_EQ(seen.size(), 1u) << "an answer for a handle of no item is ignored";

    seen.clear();
    EXPECT_EQ(message([&] { g->readEach({f.get(), nullptr}, OPC_DS_CACHE, take); }), QStringLiteral("Item is nullptr"));
    // The list is checked before anything is handed on: even the valid item ahead of the null gets
    // no callback.
    EXPECT_TRUE(seen.empty());
}

TEST_F(OpcLayerTest, EveryValueTypeAndQualityComesBackAsTheServerGaveIt)
{
    struct Case {
        const char* command;
        VARTYPE vt;
        std::function<bool(const VARIANT&)> check;
    };
    // The values sit where a wrong type would show: 200 is negative as a signed byte, 4000000000
    // overflows a signed 32-bit integer, and the two 64-bit values cannot be held exactly by a
    // double.
    const std::vector<Case> cases = {
        {"tag t 16 -5", VT_I1, [](const VARIANT& v) { return v.cVal == -5; }},
        {"tag t 17 200", VT_UI1, [](const VARIANT& v) { return v.bVal == 200; }},
        {"tag t 2 -300", VT_I2, [](const VARIANT& v) { return v.iVal == -300; }},
        {"tag t 18 65000", VT_UI2, [](const VARIANT& v) { return v.uiVal == 65000; }},
        {"tag t 11 1", VT_BOOL, [](const VARIANT& v) { return v.boolVal == VARIANT_TRUE; }},
        {"tag t 3 -70000", VT_I4, [](const VARIANT& v) { return v.lVal == -70000; }},
        {"tag t 19 4000000000", VT_UI4, [](const VARIANT& v) { return v.ulVal == 4000000000u; }},
        {"tag t 22 -9", VT_INT, [](const VARIANT& v) { return v.intVal == -9; }},
        {"tag t 23 9", VT_UINT, [](const VARIANT& v) { return v.uintVal == 9u; }},
        {"tag t 4 1.25", VT_R4, [](const VARIANT& v) { return v.fltVal == 1.25f; }},
        {"tag t 5 -2.125", VT_R8, [](const VARIANT& v) { return v.dblVal == -2.125; }},
        {"tag t 20 -9000000000000000001", VT_I8, [](const VARIANT& v) { return v.llVal == -9000000000000000001LL; }},
        {"tag t 21 18000000000000000001", VT_UI8, [](const VARIANT& v) { return v.ullVal == 18000000000000000001ULL; }},
        {"tag t 8 текст", VT_BSTR, [](const VARIANT& v) { return QString::fromUtf16(v.bstrVal) == QStringLiteral("текст"); }},
    };
    COPCGroup* g = group();
    m_sim->command(QStringLiteral("tag t 3 0"));
    // The item is added once while the tag changes its type under it, so each read has to take the
    // type from the answer and not from the item.
    std::unique_ptr<COPCItem> item(g->addItem(QStringLiteral("t"), true));
    for (const Case& c : cases) {
        m_sim->command(QString::fromUtf8(c.command));
        OpcReadResults results;
        g->read({item.get()}, OPC_DS_CACHE, results);
        ASSERT_EQ(results.size(), 1u) << c.command;
        EXPECT_EQ(results.begin()->second->value.vt, c.vt) << c.command;
        EXPECT_TRUE(c.check(results.begin()->second->value)) << c.command;
        releaseReadResults(results);
    }
    // 0xD8 is good with a substatus. The layer returns the quality unmasked; reducing it to its
    // main bits is left to the caller, as IoInput does.
    for (WORD q : {WORD(0xC0), WORD(0x40), WORD(0x00), WORD(0xD8)}) {
        m_sim->command(QStringLiteral("quality t %1").arg(q));
        OpcReadResults results;
        g->read({item.get()}, OPC_DS_CACHE, results);
        EXPECT_EQ(results.begin()->second->quality, q);
        releaseReadResults(results);
    }
}

TEST_F(OpcLayerTest, WritesReachTheServerAndRefusalsThrowWithTheItemsCode)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    std::unique_ptr<COPCItem> ro(g->addItem(QStringLiteral("a.ro"), true));
    _variant_t v;
    v.vt = VT_I4;
    v.lVal = 1234;
    i->write(&v);
    // Checked in the simulator's log, as the write itself returns nothing to compare.
    EXPECT_TRUE(m_sim->has(QStringLiteral("wrote a.i 3 1234")));
    // The call went through and the item was refused, so the item's own code is reported.
    EXPECT_EQ(message([&] { ro->write(&v); }), QStringLiteral("write failed. result: c0040006"));
    m_sim->command(QStringLiteral("fail write 0x80004005"));
    // Here the whole call fails. The text has the same form, with the code of the call.
    EXPECT_EQ(message([&] { i->write(&v); }), QStringLiteral("write failed. result: 80004005"));
}

TEST_F(OpcLayerTest, PropertiesAreListedAndRead)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> f(g->addItem(QStringLiteral("a.f"), true));
    QList<OpcItemProperty> props;
    f->queryProperties(props);
    ASSERT_EQ(props.size(), 3);
    EXPECT_EQ(props[1].description, QByteArray("Item Value"));
    // A property the server does not have.
    props.append(OpcItemProperty{99, "none", VT_I4});
    QList<OpcItemPropertyValue*> values;
    EXPECT_EQ(message([&] { f->readPropertyValues(props, values); }), QStringLiteral("<no exception>"));
    ASSERT_EQ(values.size(), 4);
    // The first property is the item's canonical type, so its value is itself a VARTYPE number.
    EXPECT_EQ(values[0]->value.iVal, VT_R4);
    EXPECT_FLOAT_EQ(values[1]->value.fltVal, 2.5f);
    // An unknown property leaves a null at its position and does not throw; callers must test each
    // entry. The values belong to the caller.
    EXPECT_EQ(values[3], nullptr);
    qDeleteAll(values);
}

TEST_F(OpcLayerTest, AsynchronousRequestsCompleteThroughTheCallback)
{
    COPCGroup* g = group();
    Sink sink;
    // Enabling and disabling must alternate; doing either twice in a row throws.
    EXPECT_EQ(message([&] { g->disableAsync(); }), QStringLiteral("Asynch is not enabled"));
    g->enableAsync(&sink);
    EXPECT_EQ(message([&] { g->enableAsync(&sink); }), QStringLiteral("Asynch already enabled"));
    std::unique_ptr<COPCItem> f(g->addItem(QStringLiteral("a.f"), true));
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    std::unique_ptr<COPCItem> ro(g->addItem(QStringLiteral("a.ro"), true));

    // The transaction belongs to the caller and must outlive its completion, hence the unique_ptr
    // held to the end of the test.
    std::unique_ptr<OpcTransaction> read(g->asyncRead({f.get(), i.get()}, &sink));
    // The answer arrives through the event loop, so the test has to keep it running while it
    // waits.
    ASSERT_TRUE(waitUntil([&] { return read->isCompleted(); }));
    EXPECT_FLOAT_EQ(read->find(f->clientHandle())->value.fltVal, 2.5f);
    EXPECT_EQ(read->find(i->clientHandle())->value.lVal, 42);
    EXPECT_EQ(g->pendingTransactions(), 0);

    m_sim->command(QStringLiteral("itemfail async_read a.f 0xC0040007"));
    m_sim->command(QStringLiteral("itemfail async_read a.i 0xC0040007"));
    // With every item refused no callback will come, so the transaction is complete on return and
    // holds the error of each item.
    std::unique_ptr<OpcTransaction> refused(g->asyncRead({f.get(), i.get()}, &sink));
    EXPECT_TRUE(refused->isCompleted());
    EXPECT_EQ(refused->find(f->clientHandle())->error, OPC_E_UNKNOWNITEMID);
    EXPECT_EQ(refused->find(i->clientHandle())->error, OPC_E_UNKNOWNITEMID);

    _variant_t v;
    v.vt = VT_I4;
    v.lVal = 5;
    std::unique_ptr<OpcTransaction> write(i->asyncWrite(&v, &sink));
    ASSERT_TRUE(waitUntil([&] { return write->isCompleted(); }));
    EXPECT_EQ(write->find(i->clientHandle())->error, 0);
    // A finished write reports only an error code; its value stays empty.
    EXPECT_EQ(write->find(i->clientHandle())->value.vt, VT_EMPTY);
    // Refused at once like the read above: the tag is read-only.
    std::unique_ptr<OpcTransaction> writeRefused(ro->asyncWrite(&v, &sink));
    EXPECT_TRUE(writeRefused->isCompleted());
    EXPECT_EQ(writeRefused->find(ro->clientHandle())->error, OPC_E_BADRIGHTS);

    std::unique_ptr<OpcTransaction> refresh(g->refresh(OPC_DS_CACHE, &sink));
    ASSERT_TRUE(waitUntil([&] { return refresh->isCompleted(); }));
    // A refresh covers all items of the group, here three, without naming them.
    EXPECT_EQ(refresh->results().size(), 3);
    EXPECT_EQ(refresh->cancelId(), 0xFFFFFFFFu);
    // Read, refused read, write, refused write and refresh: the two that ended at once were
    // reported to the sink as well.
    EXPECT_EQ(sink.completed.size(), 5);

    // Subscription updates reach the sink while the thread only runs its event loop.
    sink.changes.clear();
    m_sim->command(QStringLiteral("tag a.i 3 77"));
    ASSERT_TRUE(waitUntil([&] { return !sink.changes.isEmpty(); }));
    EXPECT_EQ(sink.changes[0].client, i->clientHandle());
    EXPECT_EQ(sink.changes[0].value, 77.0);

    g->disableAsync();
    sink.changes.clear();
    m_sim->command(QStringLiteral("tag a.i 3 78"));
    OpcReadResults results; // a call after the change: anything sent meanwhile has arrived
    // The read forces a round trip, which replaces waiting for something that must not happen.
    g->read({i.get()}, OPC_DS_CACHE, results);
    releaseReadResults(results);
    EXPECT_TRUE(sink.changes.isEmpty());
}

TEST_F(OpcLayerTest, CallbacksWithUnknownGroupsOrTransactionsAreIgnored)
{
    COPCGroup* g = group();
    Sink sink;
    g->enableAsync(&sink);
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    // Only the difference counts, as the counters are not reset between tests.
    const auto before = opcda::statistics();
    // No group has this handle.
    m_sim->command(QStringLiteral(R"(callback {"cb":"read","group":999,"tid":1,"items":[]})"));
    // The group exists, but no transaction with this number was started.
    m_sim->command(QStringLiteral(R"(callback {"cb":"read","group":%1,"tid":4242,"items":[{"client":%2,"hr":0,"vt":3,"v":1,"q":192,"t":"0"}]})")
                       .arg(g->serverHandle())
                       .arg(i->clientHandle()));
    // The item lacks its value, quality and time, so the message is malformed.
    m_sim->command(QStringLiteral(R"(callback {"cb":"data","group":%1,"tid":0,"items":[{"client":1,"hr":0,"vt":3}]})").arg(g->serverHandle()));
    // Well formed, but for a client handle the group never gave out.
    m_sim->command(QStringLiteral(R"(callback {"cb":"data","group":%1,"tid":0,"items":[{"client":30000,"hr":0,"vt":3,"v":1,"q":192,"t":"0"}]})")
                       .arg(g->serverHandle()));
    OpcReadResults results;
    g->read({i.get()}, OPC_DS_CACHE, results);
    releaseReadResults(results);
    ASSERT_TRUE(waitUntil([&] { return opcda::statistics().callbacksIgnored >= before.callbacksIgnored + 2; }));
    EXPECT_TRUE(sink.completed.isEmpty());
    EXPECT_TRUE(sink.changes.isEmpty());

    CAsynchDataCallback* cb = new CAsynchDataCallback(g);
    // Takes the reference that the Release() at the end gives back.
    cb->AddRef();
    // Preset to a non-null value to prove that a refused query clears the pointer, as COM
    // requires.
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(cb->QueryInterface(com::uuidof<IConnectionPointContainer>(), &out), E_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(cb->QueryInterface(IID_IUnknown, nullptr), E_INVALIDARG);
    cb->Release();
}

TEST_F(OpcLayerTest, ALostServerMakesEveryCallThrowAndTeardownComplete)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    m_sim->kill();
    OpcServerStatus status;
    EXPECT_EQ(message([&] { m_server->getStatus(status); }), QStringLiteral("Failed to get status"));
    OpcReadResults results;
    // The dead connection shows up as an unavailable server, without waiting for the host to
    // return.
    EXPECT_EQ(message([&] { g->read({i.get()}, OPC_DS_CACHE, results); }), QStringLiteral("Read failed. result: 800706ba"));
    // Item, group and server are released with nobody to answer; none of these steps may throw or
    // hang.
    i.reset();
    m_group.reset();
    m_server.reset();
    // A new server object reaches the restarted host.
    startSim(m_sim->port);
    connect();
    m_server->getStatus(status);
    EXPECT_EQ(status.serverState, 1u);
}

TEST_F(OpcLayerTest, ASilentServerIsGivenUpAfterTheCallTimeOut)
{
    connect();
    opcda::setCallTimeout(300);
    m_sim->command(QStringLiteral("silent 1"));
    OpcServerStatus status;
    EXPECT_EQ(message([&] { m_server->getStatus(status); }), QStringLiteral("Failed to get status"));
    m_sim->command(QStringLiteral("silent 0"));
    // The simulator answers again, yet the call still fails: after a time-out this server object
    // stays unusable, and a new connection is needed.
    EXPECT_EQ(message([&] { m_server->getStatus(status); }), QStringLiteral("Failed to get status"));
}

TEST_F(OpcLayerTest, HostileAnswersAreRefusedNotTrusted)
{
    COPCGroup* g = group();
    std::unique_ptr<COPCItem> f(g->addItem(QStringLiteral("a.f"), true));
    std::unique_ptr<COPCItem> i(g->addItem(QStringLiteral("a.i"), true));
    OpcReadResults results;
    // The answer holds a different number of items than was asked for. It is refused as a whole
    // with 8001000f, with no attempt to match the rest.
    m_sim->command(QStringLiteral("badcount read"));
    EXPECT_EQ(message([&] { g->read({f.get(), i.get()}, OPC_DS_CACHE, results); }), QStringLiteral("Read failed. result: 8001000f"));
    m_sim->command(QStringLiteral("badcount add_items"));
    QList<COPCItem*> items;
    QList<HRESULT> errors;
    EXPECT_EQ(message([&] { g->addItems({"a.f", "a.i"}, items, errors, true); }), QStringLiteral("Failed to add items. result: 8001000f"));
    // Frees whatever the failed call may have left in the list.
    qDeleteAll(items);
    // The connection still works after wrong counts; garbage ends it.
    g->read({f.get()}, OPC_DS_CACHE, results);
    EXPECT_EQ(results.size(), 1u);
    releaseReadResults(results);
    m_sim->command(QStringLiteral("garbage read"));
    // Only the start of the code is compared, since its last digit may vary for the call that
    // meets the garbage.
    EXPECT_TRUE(message([&] { g->read({f.get()}, OPC_DS_CACHE, results); }).startsWith(QStringLiteral("Read failed. result: 800706b")));
    // From then on the connection is closed, and each call reports the unavailable server.
    EXPECT_EQ(message([&] { g->read({f.get()}, OPC_DS_CACHE, results); }), QStringLiteral("Read failed. result: 800706ba"));
}

TEST_F(OpcLayerTest, AnItemDeletedAfterItsGroupDoesNotReachTheGoneGroup)
{
    COPCGroup* g = group();
    // A plain pointer, so that the test decides the order: group first, item second.
    COPCItem* item = g->addItem(QStringLiteral("a.i"), true);
    m_group.reset();
    // The dying group clears the link in its items, so the item's destructor has no group left to
    // call.
    EXPECT_EQ(item->group(), nullptr);
    delete item;
    // Removing the group was the only request; the item sent none of its own.
    EXPECT_EQ(requests(QStringLiteral("remove_items")), 0);
    EXPECT_EQ(requests(QStringLiteral("remove_group")), 1);
}

} // namespace
