// OpcTagServer from end to end, as a user runs it: a project made by DemoStation --prepare (the
// demonstration's records: a Modbus driver polling a plant, analog and discrete parameters), the
// plant a small Modbus slave of the test whose registers the test sets, the program started on
// that project, and the OPC client layer of the client driver (OpcDa.so) in this process reading
// what the plant's values became in the program's data server. Then kill -9 of the program with
// the client subscribed: the client is told the server is gone, the dead class object is not
// found, and after a restart the client activates it again and the values flow.
#include "opcserver/opcnames.h"
#include "opcserver/tests/plantstation.h"

#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/runtime.h"
#include "platform/opc/opcda.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/linepeer.h"
#include "tests/support/testenv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTextCodec>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <mutex>
#include <vector>

namespace {

using testsupport::waitUntil;

void application()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "opcserver_endtoend_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
}

// The values that reach the client's data callback, by client handle.
class Sink final : public com::ComObject<IOPCDataCallback> {
public:
    STDMETHODIMP OnDataChange(DWORD, OPCHANDLE, HRESULT, HRESULT, DWORD count, OPCHANDLE* clients, VARIANT* values,
                              WORD* qualities, FILETIME*, HRESULT*) override
    {
        std::lock_guard guard(m_lock);
        for (DWORD i = 0; i < count; ++i)
            m_seen.push_back({clients[i], values[i].vt == VT_R4 ? double(values[i].fltVal) : double(values[i].lVal),
                              qualities[i]});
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
        double value;
        WORD quality;
    };
    // Whether a good value of the item came that `accept` takes.
    template <class F>
    bool any(OPCHANDLE client, F&& accept)
    {
        std::lock_guard guard(m_lock);
        for (const Value& v : m_seen)
            if (v.client == client && v.quality == OPC_QUALITY_GOOD && accept(v.value))
                return true;
        return false;
    }
    void forget()
    {
        std::lock_guard guard(m_lock);
        m_seen.clear();
    }

private:
    std::mutex m_lock;
    std::vector<Value> m_seen;
};

// One activation of the server: its object, a group of two active items with a callback.
struct Client {
    CComPtr<IOPCServer> server;
    CComPtr<IUnknown> group;
    CComPtr<IConnectionPoint> point;
    CComPtr<Sink> sink;
    DWORD cookie = 0;
    OPCHANDLE handles[2] = {0, 0};
    QStringList ids;

    HRESULT activate()
    {
        MULTI_QI qi{&com::uuidof<IOPCServer>(), nullptr, S_OK};
        const HRESULT hr = CoCreateInstanceEx(opcserver::kClsid, nullptr, CLSCTX_LOCAL_SERVER, nullptr, 1, &qi);
        if (FAILED(hr))
            return hr;
        server.Attach(static_cast<IOPCServer*>(qi.pItf));
        return S_OK;
    }
    QStringList browse()
    {
        QStringList out;
        CComPtr<IOPCBrowseServerAddressSpace> space;
        if (server->QueryInterface(com::uuidof<IOPCBrowseServerAddressSpace>(), reinterpret_cast<void**>(&space)) != S_OK)
            return out;
        CComPtr<IEnumString> names;
        if (space->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, &names) != S_OK)
            return out;
        LPOLESTR name = nullptr;
        ULONG got = 0;
        while (names->Next(1, &name, &got) == S_OK && got == 1) {
            out << QString::fromUtf16(name);
            CoTaskMemFree(name);
        }
        return out;
    }
    // Subscribes to the two items; false with the reason in the test's output.
    bool subscribe(const QString& analog, const QString& discrete)
    {
        OPCHANDLE serverGroup = 0;
        DWORD rate = 0;
        if (server->AddGroup(u"e2e", TRUE, 100, 1, nullptr, nullptr, 0, &serverGroup, &rate, IID_IUnknown, &group) != S_OK)
            return false;
        CComPtr<IOPCItemMgt> items;
        if (group->QueryInterface(com::uuidof<IOPCItemMgt>(), reinterpret_cast<void**>(&items)) != S_OK)
            return false;
        const std::u16string a = analog.toStdU16String(), d = discrete.toStdU16String();
        OPCITEMDEF defs[2] = {{nullptr, const_cast<LPWSTR>(a.c_str()), TRUE, 1, 0, nullptr, VT_EMPTY, 0},
                              {nullptr, const_cast<LPWSTR>(d.c_str()), TRUE, 2, 0, nullptr, VT_EMPTY, 0}};
        OPCITEMRESULT* results = nullptr;
        HRESULT* errors = nullptr;
        if (items->AddItems(2, defs, &results, &errors) != S_OK)
            return false;
        handles[0] = results[0].hServer;
        handles[1] = results[1].hServer;
        CoTaskMemFree(results);
        CoTaskMemFree(errors);
        CComPtr<IConnectionPointContainer> container;
        if (group->QueryInterface(com::uuidof<IConnectionPointContainer>(), reinterpret_cast<void**>(&container)) != S_OK ||
            container->FindConnectionPoint(com::uuidof<IOPCDataCallback>(), &point) != S_OK)
            return false;
        sink = com::makeObject<Sink>();
        return point->Advise(static_cast<IOPCDataCallback*>(sink.p), &cookie) == S_OK;
    }
    // A synchronous read of the analog item from the device: its result.
    HRESULT read()
    {
        CComPtr<IOPCSyncIO> sync;
        const HRESULT q = group->QueryInterface(com::uuidof<IOPCSyncIO>(), reinterpret_cast<void**>(&sync));
        if (FAILED(q))
            return q;
        OPCITEMSTATE* states = nullptr;
        HRESULT* errors = nullptr;
        const HRESULT hr = sync->Read(OPC_DS_CACHE, 1, handles, &states, &errors);
        if (SUCCEEDED(hr)) {
            VariantClear(&states[0].vDataValue);
            CoTaskMemFree(states);
            CoTaskMemFree(errors);
        }
        return hr;
    }
    void release()
    {
        point.Release();
        group.Release();
        server.Release();
    }
};

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        opcda::setPort(quint16(station.opcPort()));
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    }
    void TearDown() override
    {
        station.stop();
        CoUninitialize();
    }
    // Activates the server and subscribes to the plant's first analog and first discrete
    // parameter, once the program has published their tags. It publishes its tags as it reads the
    // parameters, so a browse while it starts can list some of them only (seen after a restart
    // under the address sanitizer).
    bool connectClient(Client& client)
    {
        QStringList ids;
        const bool published = waitUntil(
            [&] {
                client.release();
                // A poll paced so that the program is not flooded with connections meanwhile.
                QThread::msleep(100);
                if (FAILED(client.activate()))
                    return false;
                ids = client.browse();
                return !find(ids, QStringLiteral("Reactor temperature")).isEmpty()
                       && !find(ids, QStringLiteral("Pump 1 running")).isEmpty();
            },
            std::chrono::seconds(120));
        if (!published) {
            ADD_FAILURE() << "the two tags were not published (browsed: " << qPrintable(ids.join(QStringLiteral(", "))) << "); the program's log:\n" << qPrintable(e2e::PlantStation::log());
            return false;
        }
        const QString analog = find(ids, QStringLiteral("Reactor temperature"));
        const QString discrete = find(ids, QStringLiteral("Pump 1 running"));
        EXPECT_FALSE(analog.isEmpty()) << qPrintable(ids.join(QLatin1Char('\n')));
        EXPECT_FALSE(discrete.isEmpty()) << qPrintable(ids.join(QLatin1Char('\n')));
        client.ids = ids;
        return !analog.isEmpty() && !discrete.isEmpty() && client.subscribe(analog, discrete);
    }
    static QString find(const QStringList& ids, const QString& name)
    {
        for (const QString& id : ids)
            if (id.endsWith(QStringLiteral("] ") + name))
                return id;
        return {};
    }

    e2e::PlantStation station;
};

TEST_F(EndToEnd, PlantValuesReachTheClientAndSurviveAKilledServer)
{
    ASSERT_TRUE(station.prepare());
    ASSERT_TRUE(station.setRegister(0, 100));
    ASSERT_TRUE(station.start());
    Client client;
    ASSERT_TRUE(connectClient(client));
    double first = 0;
    ASSERT_TRUE(waitUntil([&] { return client.sink->any(1, [&](double v) { first = v; return true; }); },
                          std::chrono::seconds(60)))
        << "the plant's register reached no callback";
    ASSERT_TRUE(station.setRegister(0, 900));
    double high = 0;
    EXPECT_TRUE(waitUntil([&] { return client.sink->any(1, [&](double v) { high = v; return v > first; }); },
                          std::chrono::seconds(60)))
        << "a changed register reaches the client as a greater value";
    EXPECT_TRUE(waitUntil([&] { return client.sink->any(2, [](double) { return true; }); }, std::chrono::seconds(60)))
        << "the discrete parameter too";
    EXPECT_TRUE(find(client.ids, QStringLiteral("Operator note")).isEmpty()) << "no string items";

    // The program dies with the client subscribed: the client's next call reports the lost server,
    // and while nothing serves the class an activation fails as a server that cannot start.
    station.kill();
    EXPECT_EQ(client.read(), RPC_S_SERVER_UNAVAILABLE);
    Client dead;
    EXPECT_EQ(dead.activate(), RPC_S_SERVER_UNAVAILABLE) << "the dead class object is not found";
    client.release();

    // Started again on the same project (whose lock went with the killed process): the client
    // activates it again and the plant's values flow.
    ASSERT_TRUE(station.start());
    Client again;
    ASSERT_TRUE(connectClient(again)) << "the restarted program opens its project";
    ASSERT_TRUE(station.setRegister(0, 100));
    EXPECT_TRUE(waitUntil([&] { return again.sink->any(1, [&](double v) { return v < high; }); }, std::chrono::seconds(60)))
        << "after the restart a lowered register reaches the client as a lower value";
    again.release();
    const QString text = e2e::PlantStation::log();
    EXPECT_EQ(text.count(QStringLiteral("station id= 1")), 2) << qPrintable(text);
}

} // namespace
