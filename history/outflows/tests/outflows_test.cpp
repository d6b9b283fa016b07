// The outflow manager and its controllers on the in-memory data server: the parameters file read
// (missing, unreadable, not an array, schemes with nested children, empty pieces, duplicates), the
// outflow parameter with its archive and folder made once, state changes fired in time order no
// earlier than 2 s after their time, everything pending fired on close, one reload after a burst
// of file changes.
#include "core/plugin/tests/valuetesting.h"
#include "core/lists/describearchivelist.h"
#include "core/model/describefolder.h"
#include "history/outflows/outflows.h"
#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "runtime/basetypes/timeulvo.h"

#include <QDir>
#include <QFile>
#include <QFileSystemWatcher>
#include <QMutex>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

using namespace valuetesting;
using outflows::OutflowManager;

namespace {

// ---- A trace page that records its lines and those of its child pages.
struct Line {
    QString page;
    QString text;
    ulvo::TraceColor color;
};

QList<Line>& lines()
{
    static QList<Line> all;
    return all;
}

class RecordingPage : public ulvo::ITracePage {
public:
    explicit RecordingPage(QString name) : m_name(std::move(name)) {}
    void trace(const char* t, const char* t2, ulvo::TraceColor c) override { trace(QString(t), QString(t2), c); }
    void trace(const wchar_t* t, const wchar_t* t2, ulvo::TraceColor c) override
    {
        trace(QString::fromWCharArray(t), QString::fromWCharArray(t2), c);
    }
    void trace(const QString& t, const QString& t2, ulvo::TraceColor c) override
    {
        lines().append({m_name, t2.isEmpty() ? t : t + QStringLiteral(", ") + t2, c});
    }
    void trace(const char* t, ulvo::TraceColor c) override { trace(QString(t), QString(), c); }
    void trace(const wchar_t* t, ulvo::TraceColor c) override { trace(QString::fromWCharArray(t), QString(), c); }
    void trace(const QString& t, ulvo::TraceColor c) override { trace(t, QString(), c); }
    void release() override { delete this; }
    ITracePage* createPage(int, const char* n, HICON) override { return new RecordingPage(QString(n)); }
    ITracePage* createPage(int, const wchar_t* n, HICON) override { return new RecordingPage(QString::fromWCharArray(n)); }
    ITracePage* createPage(int, const QString& n, HICON) override { return new RecordingPage(n); }
    ulvo::ITraceTable* createTable(int) override { return nullptr; }
    void setName(const char*) override {}
    void setName(const wchar_t*) override {}
    void setName(const QString&) override {}
    QString name() override { return m_name; }
    QString fullName(QChar) override { return m_name; }
    void setIcon(HICON) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

private:
    QString m_name;
};

int countLines(const QString& text)
{
    int n = 0;
    for (const Line& l : lines())
        n += l.text == text ? 1 : 0;
    return n;
}

bool hasLinePrefix(const QString& prefix)
{
    for (const Line& l : lines())
        if (l.text.startsWith(prefix))
            return true;
    return false;
}

// The project folder of this program, set before the parameters file's path is first made.
const QString& projectFolder()
{
    static QTemporaryDir root;
    static const QString folder = [] {
        const QString f = root.path() + QStringLiteral("/project");
        win::setCommandLine(("program /pathinstance=" + f.toStdString()).c_str());
        return f;
    }();
    return folder;
}

QString gidText(std::uint16_t n) { return GID_Par(kStation, n).toString(); }

std::vector<CDescribe*> records(CGID_List& list) { return inmemory::store().records(list); }

class OutflowsTest : public ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        projectFolder();
        QDir(projectFolder()).removeRecursively();
        lines().clear();
        for (std::uint16_t n = 1; n <= 3; ++n)
            addParameter(n, CDescribeOfParameter::TypeDiscrete);
    }
    void TearDown() override
    {
        manager.reset();
        observer.reset();
        QCoreApplication::sendPostedEvents();
        ValueTest::TearDown();
    }

    static void writeFile(const QByteArray& content)
    {
        const QString path = outflows::parametersFilePath();
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    void start() { manager = std::make_unique<OutflowManager>(nullptr, &page); }

    // The outflow parameters made so far (records of type outflow).
    static std::vector<CDescribeOfParameter*> outflowRecords()
    {
        std::vector<CDescribeOfParameter*> out;
        for (CDescribe* r : records(CGID_List::GID_ListOfParameter)) {
            auto* p = static_cast<CDescribeOfParameter*>(r);
            if (p->type == CDescribeOfParameter::TypeOutflow)
                out.push_back(p);
        }
        return out;
    }

    // The data server gives a new parameter its identifier; the in-memory one leaves it empty, so
    // the test gives each outflow parameter without one the next number from 100 on.
    static void assignIdentifiers()
    {
        std::uint16_t next = 100;
        for (CDescribeOfParameter* p : outflowRecords())
            if (p->gid.GetIdRegistrator() == 0xFFFF)
                ASSERT_TRUE(inmemory::store().change(CGID_List::GID_ListOfParameter, p->idRecord, [&](CDescribe& r) {
                    static_cast<CDescribeOfParameter&>(r).gid = CGID_Par(kStation, next++);
                }));
    }

    // Every vector fired into the outflow parameter `gid` from now on.
    void observe(const GID_Par& gid)
    {
        observer = std::make_unique<ValueSourceParameter>();
        QObject::connect(observer.get(), &AbstractValueSource::dataVectorChanged, observer.get(),
                         [this](VectorEventPtr v) {
                             std::vector<CValueEvent> events;
                             for (unsigned i = 0; i < v->Count(); ++i)
                                 events.push_back(v->Vector()[i]);
                             vectors.push_back(events);
                         });
        ASSERT_TRUE(observer->open(gid, AbstractValueSource::Vector));
    }

    // A state change of parameter n at `time`.
    static void change(std::uint16_t n, LONGLONG time, std::uint8_t state)
    {
        inmemory::store().fire(inmemory::ObjectKind::Parameter, parameterId(n),
                               CValueEvent(time, 7, std::uint8_t(state | 0x20)));
    }

    RecordingPage page{QStringLiteral("device")};
    std::unique_ptr<OutflowManager> manager;
    std::unique_ptr<ValueSourceParameter> observer;
    std::vector<std::vector<CValueEvent>> vectors;
};

TEST_F(OutflowsTest, MissingFileIsCreatedEmptyAndWatched)
{
    start();
    EXPECT_EQ(countLines(QStringLiteral("file not exist")), 1);
    EXPECT_EQ(countLines(QStringLiteral("empty file created")), 1);
    QFile f(outflows::parametersFilePath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[]"));
    EXPECT_TRUE(manager->controllers().isEmpty());
    EXPECT_TRUE(outflows::parametersFilePath().startsWith(projectFolder() + QStringLiteral("/web/www/hmi/content/")));
    EXPECT_TRUE(manager->findChild<QFileSystemWatcher*>()->files().contains(outflows::parametersFilePath()));
}

TEST_F(OutflowsTest, FilesWithoutSchemesGiveNoControllers)
{
    for (const QByteArray content : {QByteArray("{not json"), QByteArray("{\"name\":\"A\"}"), QByteArray("[]")}) {
        writeFile(content);
        lines().clear();
        start();
        EXPECT_TRUE(manager->controllers().isEmpty()) << content.constData();
        EXPECT_EQ(countLines(QStringLiteral("end read mnemoscheme")), 1);
        EXPECT_TRUE(outflowRecords().empty());
        manager.reset();
    }
}

TEST_F(OutflowsTest, SchemesMakeOneOutflowParameterEachWithArchiveAndFolderOnce)
{
    const QString a = QStringLiteral("[{\"name\":\"Котёл\",\"parameters\":\"%1;%1;%2\","
                                     "\"children\":[{\"name\":\"ignored\",\"parameters\":\"%3\",\"children\":[{\"parameters\":\"%2\"}]}]},"
                                     "{\"name\":\"Насос\",\"parameters\":\"%1;;\"},"
                                     "{\"name\":\"Котёл\",\"parameters\":\"%2\"},"
                                     "{\"name\":\"Пусто\"}, 5]")
                          .arg(gidText(1), gidText(2), gidText(3));
    writeFile(a.toUtf8());
    start();
    // Four outflow parameters made (Котёл, Насос, Пусто and the element without a name); Котёл
    // is made once although two schemes name it.
    const auto made = outflowRecords();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(countLines(QStringLiteral("create parameter:, Нештатные ситуации. Котёл")), 1);
    EXPECT_EQ(countLines(QStringLiteral("create parameter:, Нештатные ситуации. ")), 1);
    const auto& kettleRecord = *made[0];
    EXPECT_EQ(QString::fromStdString(cp1251::toUtf8(kettleRecord.name)), QStringLiteral("Нештатные ситуации. Котёл"));
    EXPECT_EQ(QString::fromStdString(cp1251::toUtf8(kettleRecord.shortName)), QStringLiteral("Котёл"));
    EXPECT_TRUE(kettleRecord.isEnableWork());

    // One archive and one folder, both of the fixed name, shared by every outflow parameter.
    EXPECT_EQ(records(CGID_List::GID_ListOfArchive).size(), 1u);
    EXPECT_EQ(DescribeArchiveList(new DescribeArchiveList::FilterByName(outflows::outflowName())).count(), 1);
    EXPECT_EQ(records(CGID_List::GID_ListOfFolder).size(), 1u);
    const DescribeFolder folder = DescribeFolder::findFromPath(QStringList{outflows::outflowName()}, false);
    ASSERT_TRUE(folder.isValid());
    for (CDescribeOfParameter* p : made) {
        EXPECT_EQ(p->gidArchive, made[0]->gidArchive);
        EXPECT_EQ(std::uint32_t(p->gidFolder.AsValue()), folder.gid().toUINT());
    }

    // Read again once the parameters have their identifiers: everything is found by name,
    // nothing is made twice, every scheme gets its controller.
    assignIdentifiers();
    lines().clear();
    manager->reload();
    EXPECT_EQ(outflowRecords().size(), 4u);
    EXPECT_FALSE(hasLinePrefix(QStringLiteral("create parameter:")));
    EXPECT_EQ(records(CGID_List::GID_ListOfArchive).size(), 1u);
    EXPECT_EQ(records(CGID_List::GID_ListOfFolder).size(), 1u);
    ASSERT_EQ(manager->controllers().size(), 5);
    EXPECT_EQ(manager->controllers()[0]->sourceCount(), 3); // 1, 2 and the nested 3
    EXPECT_EQ(countLines(QStringLiteral("Котёл [3]")), 1);
    EXPECT_EQ(countLines(QStringLiteral("Котёл [1]")), 1);
    EXPECT_EQ(countLines(QStringLiteral("Насос [2]")), 1); // 1 and the empty piece once
    EXPECT_EQ(manager->controllers()[2]->outflow(), manager->controllers()[0]->outflow());
    EXPECT_EQ(countLines(manager->controllers()[0]->outflow().toString() + QStringLiteral(" - duplicated outflow")), 1);
    EXPECT_EQ(manager->controllers()[4]->sourceCount(), 1); // an element that is no object reads as empty
    const DescribeParameter kettle = DescribeParameter::find(manager->controllers()[0]->outflow());
    EXPECT_EQ(kettle.name(), QStringLiteral("Нештатные ситуации. Котёл"));
}

TEST_F(OutflowsTest, StateChangesReachTheOutflowParameterInTimeOrderAfterTwoSeconds)
{
    writeFile(QStringLiteral("[{\"name\":\"A\",\"parameters\":\"%1;%2\"}]").arg(gidText(1), gidText(2)).toUtf8());
    start();
    assignIdentifiers();
    manager->reload();
    ASSERT_EQ(manager->controllers().size(), 1);
    outflows::OutflowController* controller = manager->controllers()[0];
    observe(controller->outflow());

    const LONGLONG now = CTimeUlvo::GetServerTime().m_Ticks;
    const LONGLONG second = CTimeUlvoBase::Second;
    change(2, now - 10 * second, CStateObject::StateAlarm);
    change(1, now - 20 * second, CStateObject::StateAlarm);
    change(1, now + 3600 * second, CStateObject::StateNormal); // young: waits
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingCount() == 3; }));

    ASSERT_TRUE(pumpUntil([&] { return !vectors.empty(); })); // the 2-s tick
    ASSERT_EQ(vectors.size(), 1u);
    ASSERT_EQ(vectors[0].size(), 2u);
    EXPECT_EQ(LONGLONG{vectors[0][0].m_Time.m_Ticks}, now - 20 * second);
    EXPECT_EQ(std::uint32_t{vectors[0][0].m_Value}, GID_Par(kStation, 1).toUINT());
    EXPECT_EQ(LONGLONG{vectors[0][1].m_Time.m_Ticks}, now - 10 * second);
    EXPECT_EQ(std::uint32_t{vectors[0][1].m_Value}, GID_Par(kStation, 2).toUINT());
    EXPECT_EQ(controller->pendingCount(), 1u);
    EXPECT_TRUE(hasLinePrefix(QStringLiteral("fireEvents[2], buff[1]")));
    // Each change is traced on the scheme's page: time, state, identifier, name.
    const QRegularExpression changeLine(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\] \\S+ \\[%1\\]")
                                            .arg(QRegularExpression::escape(gidText(2))));
    int changes = 0;
    for (const Line& l : lines())
        changes += l.page == QStringLiteral("A") && changeLine.match(l.text).hasMatch() ? 1 : 0;
    EXPECT_EQ(changes, 1);

    // Closing fires what is still pending, however young.
    manager->close();
    ASSERT_TRUE(pumpUntil([&] { return vectors.size() == 2; }));
    ASSERT_EQ(vectors[1].size(), 1u);
    EXPECT_EQ(LONGLONG{vectors[1][0].m_Time.m_Ticks}, now + 3600 * second);
}

TEST_F(OutflowsTest, ManyPendingEventsGoOutAThousandAtATimeAndNoneIsDropped)
{
    writeFile(QStringLiteral("[{\"name\":\"A\",\"parameters\":\"%1\"}]").arg(gidText(1)).toUtf8());
    start();
    assignIdentifiers();
    manager->reload();
    ASSERT_EQ(manager->controllers().size(), 1);
    outflows::OutflowController* controller = manager->controllers()[0];
    observe(controller->outflow());

    // 2100 changes too young to go at a tick: the thousandth pending one finds nothing old enough.
    const LONGLONG young = CTimeUlvo::GetServerTime().m_Ticks + 3600 * CTimeUlvoBase::Second;
    constexpr int kCount = 2100;
    for (int i = 0; i < kCount; ++i)
        change(1, young + i, (i % 2) ? CStateObject::StateNormal : CStateObject::StateAlarm);
    ASSERT_TRUE(pumpUntil([&] { return controller->pendingCount() == std::size_t(kCount); }));
    EXPECT_TRUE(vectors.empty());

    // Closing fires them all, in time order, a thousand at a time.
    manager->close();
    ASSERT_TRUE(pumpUntil([&] { return vectors.size() == 3; }));
    EXPECT_EQ(vectors[0].size(), 1000u);
    EXPECT_EQ(vectors[1].size(), 1000u);
    EXPECT_EQ(vectors[2].size(), 100u);
    LONGLONG expected = young;
    for (const auto& v : vectors)
        for (const CValueEvent& e : v)
            EXPECT_EQ(LONGLONG{e.m_Time.m_Ticks}, expected++);
}

TEST_F(OutflowsTest, ABurstOfFileChangesGivesOneReload)
{
    writeFile(QStringLiteral("[{\"name\":\"A\"},{\"name\":\"B\"}]").toUtf8());
    start();
    assignIdentifiers();
    writeFile("[]");
    manager->reload();
    EXPECT_TRUE(manager->controllers().isEmpty());
    lines().clear();
    writeFile(QStringLiteral("[{\"name\":\"A\",\"parameters\":\"%1\"}]").arg(gidText(1)).toUtf8());
    ASSERT_TRUE(pumpUntil([&] { return manager->reloadPending(); }));
    writeFile(QStringLiteral("[{\"name\":\"B\",\"parameters\":\"%1\"}]").arg(gidText(2)).toUtf8());
    ASSERT_TRUE(pumpUntil([&] { return manager->controllers().size() == 1; }));
    EXPECT_EQ(countLines(QStringLiteral("begin read mnemoscheme:, ") + outflows::parametersFilePath()), 1);
    EXPECT_EQ(countLines(QStringLiteral("B [1]")), 1);
    EXPECT_FALSE(manager->reloadPending());
}

} // namespace
