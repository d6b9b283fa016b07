// CorePluginT and createPlugin through a component written on them ("TestQtTemplate"), loaded by
// name: the class id test ignores letter case only, refusals leave no object and say why, the
// device object of the component's class runs in its own thread.
#include "core/plugin/tests/devicetesting.h"
#include "dataserver/store/tests/realserver.h"
#include "core/types/tests/msgcapture.h"
#include "platform/win/library.h"
#include "tracing/tracer.h"

#include <QMutex>
#include <QMutexLocker>

#include <optional>

using namespace devicetesting;

// ---- What the component writes to the common trace page (the program stands in for these calls
// of the tracing library).
namespace {

// One call of the tracer page; `error` tells which of its two functions was called, so a test can
// tell a refusal from a plain log line.
struct CommonLine {
    bool error;
    QString text;
};

// Guards `g_common`: the component also runs a device thread, so a line may be written while the
// test thread reads.
QMutex g_commonLock;
QList<CommonLine> g_common;

void recordCommon(bool error, const QString& text)
{
    QMutexLocker lock(&g_commonLock);
    g_common.append({error, text});
}

// Hands out a copy taken under the lock, so the caller can walk it while further lines are being
// added.
QList<CommonLine> commonLines()
{
    QMutexLocker lock(&g_commonLock);
    return g_common;
}

void clearCommon()
{
    QMutexLocker lock(&g_commonLock);
    g_common.clear();
}

} // namespace

void ulvo::TracerCommonPage::error(const QString& text) { recordCommon(true, text); }
void ulvo::TracerCommonPage::log(const QString& text) { recordCommon(false, text); }

namespace {

constexpr const char* kName = "TestQtTemplate";

struct TemplateTest : ::testing::Test {
    // The order matters: the application object and the data server exist before the library is
    // loaded, and the page is cleared last so that each test starts with no lines from loading.
    void SetUp() override
    {
        application();
        m_server.emplace();
        ASSERT_TRUE(m_server->ok()) << m_server->reason();
        UlvoRegister(kName);
        m_module = LoadLibraryA(kName);
        ASSERT_NE(m_module, nullptr);
        m_create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(m_module, "CreateObject"));
        ASSERT_NE(m_create, nullptr);
        // `probe` only looks at libraries already in memory and answers null otherwise, so it has
        // to come after LoadLibraryA.
        p = probe(kName);
        ASSERT_NE(p, nullptr);
        p->reset();
        clearCommon();
    }
    void TearDown() override
    {
        // Google Test runs TearDown even when an ASSERT in SetUp has failed, so the module may
        // still be null here.
        if (m_module)
            FreeLibrary(m_module);
        // The session ends only after the library reference has been given back, the reverse of
        // SetUp.
        m_server.reset();
    }

    // Calls the library's exported CreateObject directly. The result is 0 for a refusal and
    // non-zero when an object was made, which the caller then has to release.
    int create(const char* clsid, DWORD iid, IUlvoUnknown** out, IUlvoUnknown* outer = nullptr)
    {
        return m_create(CString(clsid), ULVOIID{iid}, outer, out);
    }

    HMODULE m_module = nullptr;
    UlvoCreateObjectFunction m_create = nullptr;
    // Owned by the library, not by the fixture: the pointer must not be used once the library has
    // been unloaded.
    QtDeviceProbe* p = nullptr;
    // Optional, so that the session starts inside SetUp, after the application object, and not
    // when the fixture is constructed.
    std::optional<realserver::Session> m_server;
};

} // namespace

TEST_F(TemplateTest, ClassIdInOtherLetterCaseCreatesThePlugin)
{
    for (const char* clsid : {"TESTQTTEMPLATE", "testqttemplate", "TestQtTemplate"}) {
        clearCommon();
        IUlvoUnknown* out = nullptr;
        EXPECT_NE(create(clsid, IID_IIUDeviceNumber, &out), 0) << clsid;
        ASSERT_NE(out, nullptr);
        const QList<CommonLine> lines = commonLines();
        ASSERT_EQ(lines.size(), 1);
        EXPECT_FALSE(lines[0].error);
        // The line shows the component's own spelling of the name, whichever spelling was asked
        // for.
        EXPECT_EQ(lines[0].text, QStringLiteral("Создание устройства <TestQtTemplate>..."));
        out->Release(); // never opened: it ends at once
    }
    EXPECT_EQ(p->opened, 0);
}

TEST_F(TemplateTest, RefusalsLeaveNoObjectAndSayWhy)
{
    struct Case {
        const char* clsid;
        DWORD iid;
        const char* line;
    };
    // Three class ids that differ by more than letter case (one letter too many, a trailing space,
    // another component's name), then the right class id with an interface it does not offer. That
    // message prints the interface id in decimal: 0x2000099 is 33554432 + 153 = 33554585.
    const Case cases[] = {
        {"TestQtTemplatex", IID_IIUDeviceNumber, "Неудачная попытка создания <TestQtTemplatex>, должно быть <TestQtTemplate>"},
        {"TestQtTemplate ", IID_IIUDeviceNumber, "Неудачная попытка создания <TestQtTemplate >, должно быть <TestQtTemplate>"},
        {"TestQtDevice", IID_IIUDeviceNumber, "Неудачная попытка создания <TestQtDevice>, должно быть <TestQtTemplate>"},
        {"TestQtTemplate", 0x2000099, "Ошибка запроса интерфейса ULVOIID <33554585> для clsid <TestQtTemplate>"},
    };
    for (const Case& c : cases) {
        clearCommon();
        MessageCapture capture;
        // Starts as a non-null dummy, so the null check below proves that a refusal writes the
        // pointer and does not merely leave it alone.
        IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
        EXPECT_EQ(create(c.clsid, c.iid, &out), 0) << c.clsid;
        EXPECT_EQ(out, nullptr) << c.clsid;
        const QString line = QString::fromUtf8(c.line);
        bool onCommonPage = false;
        for (const CommonLine& l : commonLines())
            onCommonPage = onCommonPage || (l.error && l.text == line);
        EXPECT_TRUE(onCommonPage) << c.line;
        // The same text must also reach the message capture, together with the source file and
        // function that refused.
        EXPECT_TRUE(capture.anyContains(line)) << c.line;
        EXPECT_TRUE(capture.anyContains(QStringLiteral("(file: coreplugint.h line:")));
        EXPECT_TRUE(capture.anyContains(QStringLiteral("func: createPlugin )")));
    }
    EXPECT_EQ(p->plugins, 0) << "no device object was made";
}

TEST_F(TemplateTest, NullOutPointerTracesNothing)
{
    MessageCapture capture;
    // Without an out pointer there is nowhere to put an object: the call returns 0 and the reason
    // goes to the message capture only, not to the common page.
    EXPECT_EQ(create(kName, IID_IIUDeviceNumber, nullptr), 0);
    EXPECT_TRUE(capture.anyContains(QStringLiteral("ppI == null")));
    EXPECT_TRUE(commonLines().isEmpty());
}

TEST_F(TemplateTest, DeviceOfTheComponentsClassRunsInItsOwnThread)
{
    CountingOwner owner;
    ASSERT_EQ(owner.OpenInner(kName), 1);
    // Opening and the owner's notification are two separate events, so both are awaited while this
    // thread keeps serving its own events.
    ASSERT_TRUE(pumpUntil([&] { return p->opened > 0 && owner.initialized > 0; }));
    EXPECT_STREQ(p->openThreadName, "TestQtTemplate_Thread");
    EXPECT_TRUE(p->serverCreated);
    EXPECT_EQ(p->plugins, 1);
    EXPECT_EQ(owner.CloseInner(), 1);
    // CloseInner returns before the device has necessarily gone, so its destruction is awaited
    // before the plug-in is released.
    ASSERT_TRUE(pumpUntil([&] { return p->deviceDestroyed > 0; }));
    EXPECT_LT(p->closed, p->deviceDestroyed);
    owner.ReleaseInnerDevice();
    // The plug-in object outlives its device and goes with ReleaseInnerDevice; no events are
    // pumped between that call and this check.
    EXPECT_EQ(p->plugins, 0);
    EXPECT_EQ(realserver::Session::liveComponents(), 1) << "only the test's own server";
}
