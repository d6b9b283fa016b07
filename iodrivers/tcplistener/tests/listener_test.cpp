// IoTcpListener's complex, modules and inputs against python3 clients on loopback, made on the
// test's thread as the device thread would make them. The one-second ticks run under
// ULVO_TIME_SCALE.
#include "iodrivers/tcplistener/tcplistener.h"
#include "iodrivers/core/iodriverentry.h"

#include "core/lists/tests/kindsfixture.h"
#include "iodrivers/core/tests/driverrecords.h"
#include "core/plugin/tests/pagerecorder.h"
#include "tests/support/freeport.h"
#include "tracing/tracer.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>

using namespace tcplistener;

const char* iodrivers::driverName() { return "IoTcpListener"; }

namespace {

using testsupport::pumpUntil;

using testsupport::freePort;

using drivertest::traced;

using drivertest::edit;
using drivertest::find;

class ListenerTest : public drivertest::DriverFixture<IoComplex> {
protected:
    ListenerTest() : DriverFixture("tcplistener_tests") {}
    void SetUp() override
    {
        DriverFixture::SetUp();
        m_port = freePort();
    }
    void TearDown() override
    {
        m_complex.reset();
        pumpUntil([] { return true; });
        for (auto& p : m_clients)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(10000);
            }
        m_clients.clear();
        DriverFixture::TearDown();
    }

    void seed(const std::string& complexOptions, const std::string& moduleOptions)
    {
        seedComplex("Listener", complexOptions.c_str());
        seedModule(1, "Client", moduleOptions.c_str());
        seedInput(1, 1, "word", EInterface(852), [](CDescribeOfInput& r) {
            r.SetExtAddress("2");
            std::strcpy(r.extType, "WORD");
        });
        seedInput(1, 2, "flag", EInterface(852), [](CDescribeOfInput& r) {
            r.SetExtAddress("4.1");
            std::strcpy(r.extType, "BOOL");
        });
    }
    std::string listen() const { return "/listenport=" + std::to_string(m_port); }
    IoModule* module() const { return static_cast<IoModule*>(m_complex->modules().objects().value(0)); }
    IoInputBase* input(int i) const
    {
        IoModule* m = module();
        return m ? m->inputList()->objects().value(i) : nullptr;
    }
    QProcess* client(double hold, const QStringList& chunks, int fromPort = 0)
    {
        QStringList arguments{(QString::fromUtf8(LISTENER_TEST_DIR) + QStringLiteral("/client.py")), QString::number(m_port), QString::number(hold)};
        if (fromPort)
            arguments << QStringLiteral("--from-port") << QString::number(fromPort);
        arguments << chunks;
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedChannels);
        p->start(QStringLiteral("/usr/bin/python3"), arguments);
        EXPECT_TRUE(p->waitForStarted(30000));
        m_clients.push_back(std::move(p));
        return m_clients.back().get();
    }

    int m_port = 0;
    std::vector<std::unique_ptr<QProcess>> m_clients;
};

const char kModule[] = "/source_ip=127.0.0.1 /source_port=any /msg_len=from_msg /len_type=S7:WORD /timeout_silent=4 "
                       "/timeout_silent_break=8";

} // namespace

TEST_F(ListenerTest, SplitAndJoinedMessagesFeedTheInputsUntilTheClientLeaves)
{
    seed(listen(), "/source_ip=127.0.0.1 /source_port=any /msg_len=from_msg /len_type=S7:WORD /timeout_silent=100 "
                   "/timeout_silent_break=200");
    IoComplex* complex = makeComplex();
    ASSERT_TRUE(complex->server().isListening());
    EXPECT_EQ(module()->moduleStatus(), 6);
    // One message in fragments, then two in one write.
    client(0.5, {QStringLiteral("00"), QStringLiteral("07"), QStringLiteral("3412"), QStringLiteral("0002"), QStringLiteral("00"),
                 QStringLiteral("0007cdab02000000071111000000")});
    ASSERT_TRUE(pumpUntil([&] { return module()->messageCount() == 3; }));
    EXPECT_EQ(input(0)->lastEvent().dataDiscrete(), 0x1111u);
    EXPECT_EQ(input(1)->lastEvent().dataDiscrete(), 0u);
    EXPECT_TRUE(traced("Хост 127.0.0.1:"));
    // The client leaves: status 4 with the inputs Unknown, then the inputs go.
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 4; }));
    EXPECT_EQ(input(0)->lastEvent().state().code(), 0);
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 3 && module()->inputList()->count() == 0; }));
    EXPECT_TRUE(traced("Удаляю входы."));
}

TEST_F(ListenerTest, ASilentClientIsMarkedThenBroken)
{
    seed(listen(), kModule);
    makeComplex();
    client(30, {QStringLiteral("00073412000200")});
    ASSERT_TRUE(pumpUntil([&] { return module()->messageCount() == 1; }));
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 5; }));
    EXPECT_EQ(input(0)->lastEvent().state().code(), 0);
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 3 && !module()->isClientConnected(); }));
    EXPECT_TRUE(traced("Отключение выполнено..."));
    EXPECT_EQ(module()->inputList()->count(), 0) << "the module closed it: the inputs go at once";
}

TEST_F(ListenerTest, ANewerClientReplacesTheOlder)
{
    seed(listen(), kModule);
    makeComplex();
    client(30, {QStringLiteral("00073412000000")});
    ASSERT_TRUE(pumpUntil([&] { return module()->messageCount() == 1; }));
    client(30, {QStringLiteral("00077856000000")});
    ASSERT_TRUE(pumpUntil([&] { return traced("уже установлено. Перехожу на новый сокет!") && module()->messageCount() == 1
                                       && input(0)->lastEvent().dataDiscrete() == 0x5678u; }));
}

TEST_F(ListenerTest, ClientsFromOtherHostsOrPortsAreRefused)
{
    seed(listen(), "/source_ip=10.1.2.3 /source_port=any /msg_len=4");
    makeComplex();
    client(0.5, {QStringLiteral("01020304")});
    ASSERT_TRUE(pumpUntil([] { return traced("Не найден модуль-обработчик запроса соединения"); }));
    EXPECT_EQ(module()->messageCount(), 0);
}

TEST_F(ListenerTest, AnOversizedLengthClosesTheConnection)
{
    seed(listen(), kModule);
    makeComplex();
    client(30, {QStringLiteral("4e20aabb")});
    ASSERT_TRUE(pumpUntil([] { return traced("Прочитанная длина соообщения 20000 байт превышает порог 16384 байт"); }));
    ASSERT_TRUE(pumpUntil([&] { return module()->moduleStatus() == 3 && !module()->isClientConnected(); }));
}

TEST_F(ListenerTest, RefusedOptionsListenNowhere)
{
    for (const char* options : {"/listenport=0", "/listenport=x", ""}) {
        pagerecorder::clear();
        seed(options, kModule);
        IoComplex* complex = makeComplex();
        EXPECT_FALSE(complex->server().isListening()) << options;
        EXPECT_EQ(complex->status(), 1) << options;
        EXPECT_TRUE(traced("Порт прослушивания не определён (ключ /listenport)")) << options;
        m_complex.reset();
        for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
            inmemory::store().remove(CGID_List(CGID_List::GID_ListOfComplex), r->idRecord);
    }
}

TEST_F(ListenerTest, ModuleOptionsAreChecked)
{
    struct Case {
        const char* options;
        const char* message;
    };
    const Case cases[] = {
        {"/source_port=any /msg_len=4", "Хост не определён (ключ /source_ip)"},
        {"/source_ip=any /msg_len=4", "Порт не определён (ключ /source_port)"},
        {"/source_ip=any /source_port=any", "Длина сообщения не задана (ключ /msg_len)"},
        {"/source_ip=any /source_port=any /msg_len=20000", "должно быть от 1 до 16384"},
        {"/source_ip=any /source_port=any /msg_len=from_msg", "нужен ключ /len_type"},
    };
    for (const Case& c : cases) {
        pagerecorder::clear();
        seed(listen(), c.options);
        makeComplex();
        EXPECT_EQ(module()->moduleStatus(), 3) << c.options;
        EXPECT_TRUE(traced(c.message)) << c.options;
        m_complex.reset();
        for (CDescribe* r : inmemory::store().records(CGID_List(CGID_List::GID_ListOfComplex)))
            inmemory::store().remove(CGID_List(CGID_List::GID_ListOfComplex), r->idRecord);
    }
    pagerecorder::clear();
    seed(listen(), "/source_ip=any /source_port=any /msg_len=BYTE");
    makeComplex();
    EXPECT_EQ(module()->moduleStatus(), 6);
    EXPECT_TRUE(traced("source_ip=any")) << "accepting any host is said at each start";
}
