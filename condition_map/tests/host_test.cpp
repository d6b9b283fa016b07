// The condition map opened as a user opens it: StationService /debug=IncidentChart (offscreen) on
// the demonstration's project prepared by DemoStation loads the device by name; its frame builds
// the map space (its working copy appears beside the project), and the host's stop closes the
// device, whose space is written back to its file, which python3-olefile reads. On a project
// whose store the real data server was given outflow parameters and whose default space holds
// a map of them, the device shows that map. One host runs with its window on an X server of the
// test's own, where xdotool presses its keys and xwd takes its picture.
#include "tests/support/demoproject.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include "condition_map/model/conditionarchive.h"
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/conditionmodel.h"
#include "dataserver/store/tests/realserver.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/tests/olepeer.h"
#include "runtime/devruntime.h"
#include "runtime/events/stateobject.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>

using demoproject::pathsEnding;

namespace {
// The condition map's space files of the project folder (tests of one process share it).
void removeSpaceFiles(const QString& project)
{
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        QFile::remove(f);
}
} // namespace

TEST(IncidentChartInTheServiceHost, OpensByNameBuildsItsSpaceAndWritesItBackWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << said.size() << " " << qPrintable(said);
    removeSpaceFiles(project);

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart")));
    QByteArray output;
    // "Создание устройства <IncidentChart>..." on the common page, then the space's working copy.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("<IncidentChart>") != std::string::npos &&
               !pathsEnding(project, QStringLiteral("_IncidentChart.storage")).isEmpty();
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the map keeps the host running";

    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_EQ(demoproject::traceLogs().find("Critical error"), std::string::npos);

    // The space file (not the working copy) is a compound file olefile reads whole.
    QStringList files;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        if (!f.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("~tmp_")))
            files << f;
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const std::string listing = oletest::oleListing(files.front().toStdString());
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
}

namespace {

// What the map set "*" of a project holds when a user made the map "Map1" with these outflow
// parameters and closed the tool: the device's default space, which every condition-map device
// of the project starts from.
void seedDefaultSpace(const QString& project, std::initializer_list<std::uint16_t> numbers)
{
    CDescribeOfIUDevice record{};
    std::strncpy(record.name, "IncidentChart", sizeof record.name - 1);
    std::strncpy(record.nameDevice, "IncidentChart", sizeof record.nameDevice - 1);
    record.gid = CGID_IUDevice(1, 4999);
    phm::SpaceCreateContext context;
    context.device = &record;
    {
        phm::Space space;
        space.Create(context);
        phm::Model* model = space.CreateModelFromPath(CString("Map1"));
        ASSERT_NE(model, nullptr);
        cmap::ConditionModelPtr map(new cmap::CConditionModel);
        for (std::uint16_t n : numbers)
            map->Components().push_back(SmartPtr<cmap::CConditionComp>(new cmap::CConditionComp(GID_Par(1, n))));
        ASSERT_TRUE(cmap::SaveConditionModel(model->Storage().GetStorage(), cmap::kStreamName, map.get()));
        space.Activate(model, true);
        space.Destroy();
    }
    QStringList written;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        if (!f.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("~tmp_")))
            written << f;
    ASSERT_EQ(written.size(), 1) << qPrintable(written.join(QLatin1Char(' ')));
    ASSERT_TRUE(QFile::rename(written.front(), project + QStringLiteral("/Default_IncidentChart.storage")));
}

void addOutflow(realserver::Session& session, std::uint16_t number, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* r = static_cast<CDescribeOfParameter*>(image);
    r->gid = CGID_Par(1, number);
    r->type = CDescribeOfParameter::TypeOutflow;
    r->status |= CDescribe::StatusEnableWork;
    r->gidOutflow = CGID_Par(0xFFFF, 0xFFFF);
    r->SetName(name);
    EXPECT_NE(session.add(CGID_List::GID_ListOfParameter, image), nullptr);
    CDescribe::ReleaseDescribe(image);
}

} // namespace

TEST(IncidentChartInTheServiceHost, ShowsTheProjectsMapOfOutflowParametersAndKeepsItsViewSettings)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << said.size() << " " << qPrintable(said);
    // What an earlier host of this process left: the device starts from the default space only
    // without a space of its own. What this test leaves goes when it ends.
    removeSpaceFiles(project);
    const std::shared_ptr<void> cleanup(nullptr, [&project](void*) { removeSpaceFiles(project); });
    // Two outflow parameters in the project's store, made by the real data server, and a map of
    // them in the project's default space.
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        realserver::Session session(project.toStdString());
        ASSERT_TRUE(session.ok()) << session.reason();
        addOutflow(session, 4001, "Outflow of shop 1");
        addOutflow(session, 4002, "Outflow of shop 2");
        seedDefaultSpace(project, {4001, 4002});
    }
    const int viewsBefore = demoproject::registryValuesNamed(QStringLiteral("CustomView"));

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart")));
    QByteArray output;
    // The device opens its space from the project's default one and shows its active map.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("Presented with 2 components") != std::string::npos;
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the map keeps the host running";
    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_EQ(demoproject::traceLogs().find("Critical error"), std::string::npos);
    // The map was presented and left: its view settings went to the registry.
    EXPECT_GT(demoproject::registryValuesNamed(QStringLiteral("CustomView")), viewsBefore) << output.constData();
    // The device's own space file holds the map's stream, which olefile reads.
    QStringList files;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage"))) {
        const QString name = f.section(QLatin1Char('/'), -1);
        if (!name.startsWith(QStringLiteral("~tmp_")) && !name.startsWith(QStringLiteral("Default_")))
            files << f;
    }
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const std::string listing = oletest::oleListing(files.front().toStdString());
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ConditionModel"), std::string::npos) << listing;
}

namespace {

// A helper process of the test (the broker, the plant), ended by its own process id when the test
// leaves.
struct Helper {
    QProcess process;
    ~Helper()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(30000);
            }
        }
    }
};

QString fileText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// How many times the map's page traced a history of the parameter that brought events and left
// cells marked ("History of 1.<n>: <events> events; <cells> cells with states"), over every run
// so far; the largest event count in `events`.
int historiesWithCells(std::uint16_t number, int* events = nullptr)
{
    const QRegularExpression line(QStringLiteral("History of 1\\.%1: (\\d+) events; (\\d+) cells with states").arg(number));
    int count = 0;
    auto it = line.globalMatch(QString::fromUtf8(demoproject::traceLogs().c_str()));
    while (it.hasNext()) {
        const auto m = it.next();
        if (m.captured(1).toInt() > 0 && m.captured(2).toInt() > 0) {
            ++count;
            if (events)
                *events = std::max(*events, m.captured(1).toInt());
        }
    }
    return count;
}

// A program of the X server's tools run to its end; true when it succeeded, what it printed in
// `printed`.
bool runTool(const QString& program, const QStringList& arguments, QByteArray* printed = nullptr)
{
    QProcess tool;
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    const bool ran = tool.waitForFinished(60000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    if (printed)
        *printed = tool.readAllStandardOutput();
    return ran;
}

// The visible window of that title on the test's X server (xdotool), 0 when there is none.
qulonglong windowNamed(const QString& title)
{
    QByteArray found;
    if (!runTool(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), title}, &found))
        return 0;
    const QList<QByteArray> ids = found.trimmed().split('\n');
    return ids.isEmpty() ? 0 : ids.first().trimmed().toULongLong();
}

// The windows of the test's X server, for a failure's message.
QByteArray windowTree()
{
    QByteArray tree;
    runTool(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}, &tree);
    return tree;
}

// The window's picture as the X server shows it (xwd's dump of a 24-bit screen at 32 bits a
// pixel, the only form our Xvfb gives), null when it cannot be read.
QImage windowPicture(qulonglong window)
{
    QByteArray dump;
    if (!runTool(QStringLiteral("xwd"), {QStringLiteral("-silent"), QStringLiteral("-id"), QString::number(window)}, &dump))
        return {};
    auto field = [&](int i) -> quint32 {
        if (dump.size() < (i + 1) * 4)
            return 0;
        const auto* b = reinterpret_cast<const unsigned char*>(dump.constData()) + i * 4;
        return quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
    };
    const quint32 headerSize = field(0), width = field(4), height = field(5), byteOrder = field(7),
                  bitsPerPixel = field(11), bytesPerLine = field(12), colours = field(19);
    if (field(1) != 7 || bitsPerPixel != 32 || width == 0 || height == 0 || bytesPerLine < width * 4)
        return {};
    const qint64 start = qint64(headerSize) + qint64(colours) * 12;
    if (dump.size() < start + qint64(bytesPerLine) * height)
        return {};
    QImage image(int(width), int(height), QImage::Format_RGB32);
    const auto* pixels = reinterpret_cast<const unsigned char*>(dump.constData()) + start;
    for (quint32 y = 0; y < height; ++y)
        for (quint32 x = 0; x < width; ++x) {
            const unsigned char* p = pixels + y * bytesPerLine + x * 4;
            // Least significant byte first: blue, green, red, pad; the other order the reverse.
            image.setPixel(int(x), int(y), byteOrder == 0 ? qRgb(p[2], p[1], p[0]) : qRgb(p[1], p[2], p[3]));
        }
    return image;
}

// Pixels of the state stripes' colours (codes 1 to 8) above the status bar (whose "Загружено"
// is painted in the alarm's red).
int stateColourPixels(const QImage& whole)
{
    const QImage image = whole.copy(0, 0, whole.width(), std::max(0, whole.height() - 40));
    std::set<QRgb> states;
    for (int code = 1; code <= 8; ++code) {
        const COLORREF c = CStateObject(static_cast<std::uint8_t>(code)).Property().m_FrontColor;
        states.insert(qRgb(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)));
    }
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += states.count(image.pixel(x, y)) ? 1 : 0;
    return n;
}

void savePicture(const QImage& image, const char* name)
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

} // namespace

// The demonstration's station with its plant, its broker, the history controller and the long-term
// storage, and the outflow event controller: the plant's "Ambient temperature" crosses its borders
// every few seconds, each change of its state is an event of the outflow parameter 1.4001, which the
// history keeps. A second start of the map finds the day's events in the station's history and marks
// their cells. That host's window is on an X server of the test's own: the user's F5 ("Обновить")
// there asks the station's history again, and the cells are drawn from its answer.
TEST(IncidentChartInTheServiceHost, TheDaysCellsComeFromTheStationsLongTermStorageAndF5AsksAgain)
{
    // The X server lives as long as the test process; its display is kept here because each test
    // gets the environment back as it was.
    static const QString display = testsupport::startXvfb() ? qEnvironmentVariable("DISPLAY") : QString();
    ASSERT_FALSE(display.isEmpty()) << "no X server of the test's own";
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("version")})) << "xdotool (scripts/install-deps)";
    ASSERT_TRUE(runTool(QStringLiteral("xwd"), {QStringLiteral("-help")}) || QFile::exists(QStringLiteral("/usr/bin/xwd")))
        << "xwd (x11-apps, scripts/install-deps)";
    const QString root = QString::fromStdString(testenv::root());
    ASSERT_TRUE(demoproject::traceHostToFile());
    Helper broker;
    const int brokerPort = testsupport::freePort();
    const QString conf = root + QStringLiteral("/mosquitto-map.conf");
    {
        QFile f(conf);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("listener " + QByteArray::number(brokerPort) + " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    }
    broker.process.setProcessChannelMode(QProcess::MergedChannels);
    broker.process.start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
    ASSERT_TRUE(broker.process.waitForStarted(30000)) << "mosquitto";
    Helper plant;
    const QString portFile = root + QStringLiteral("/plant-map.port");
    QFile::remove(portFile);
    plant.process.setProcessChannelMode(QProcess::MergedChannels);
    plant.process.start(QStringLiteral("/usr/bin/python3"),
                        {(QString::fromUtf8(ULVO_SOURCE_DIR) + QStringLiteral("/demo/plant.py")), QStringLiteral("--port-file"), portFile});
    ASSERT_TRUE(testsupport::eventually([&] { return !fileText(portFile).isEmpty(); }, std::chrono::seconds(60)))
        << plant.process.readAll().constData();

    QString said;
    const QString project =
        demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said, {QString::number(brokerPort), fileText(portFile)});
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    removeSpaceFiles(project);
    const std::shared_ptr<void> cleanup(nullptr, [&project](void*) { removeSpaceFiles(project); });
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        realserver::Session session(project.toStdString());
        ASSERT_TRUE(session.ok()) << session.reason();
        std::uint32_t archive = 0;
        for (CDescribe* d : session.records(CGID_List::GetGID_ListOfArchive()))
            if (std::strcmp(static_cast<CDescribeOfArchive*>(d)->name, "Demonstration") == 0)
                archive = static_cast<CDescribeOfArchive*>(d)->gid;
        ASSERT_NE(archive, 0u) << "the demonstration's archive";
        // The outflow parameter, kept by the archive as the station's other parameters are.
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* outflow = static_cast<CDescribeOfParameter*>(image);
        outflow->gid = CGID_Par(1, 4001);
        outflow->type = CDescribeOfParameter::TypeOutflow;
        outflow->status |= CDescribe::StatusEnableWork;
        outflow->gidOutflow = CGID_Par(0xFFFF, 0xFFFF);
        outflow->gidArchive = archive;
        outflow->SetName("Outflow of the reactor hall");
        ASSERT_NE(session.add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
        // The plant's parameter whose state changes go to it.
        bool named = false;
        for (CDescribe* d : session.records(CGID_List::GID_ListOfParameter)) {
            auto* p = static_cast<CDescribeOfParameter*>(d);
            if (std::strcmp(p->GetName(), "Ambient temperature") != 0)
                continue;
            named = session.change(CGID_List::GID_ListOfParameter, p->idRecord, [](CDescribe& r) {
                static_cast<CDescribeOfParameter&>(r).gidOutflow = CGID_Par(1, 4001);
            });
        }
        ASSERT_TRUE(named) << "Ambient temperature";
        // The outflow event controller, started with the station.
        CDescribe* device = CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice);
        auto* r = static_cast<CDescribeOfIUDevice*>(device);
        r->permission.SetAll();
        r->permission.SetNegative(false);
        std::snprintf(r->name, sizeof r->name, "Outflow events");
        std::snprintf(r->nameDevice, sizeof r->nameDevice, "OutflowEventFeeder");
        r->type = static_cast<ETypeIUDevice>(0);
        r->isEnableExecute = 1;
        r->dequeExecute = 10;
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        r->startedMark = 1;
        r->isAutoRun = 1;
        r->restartLimit = 5;
        ASSERT_NE(session.add(CGID_List::GetGID_ListOfIUDevice(), device), nullptr);
        CDescribe::ReleaseDescribe(device);
        seedDefaultSpace(project, {4001});
    }

    // The first run: the station keeps the outflow events while the map shows them live.
    {
        QProcess host;
        ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart")));
        QByteArray output;
        ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
            return demoproject::traceLogs().find("Presented with 1 components") != std::string::npos;
        })) << output.constData() << demoproject::traceLogs();
        // Half a minute of the plant: several crossings of the borders, written to the storage.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        demoproject::waitReading(host, output, [&] { return std::chrono::steady_clock::now() > until; });
        ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    }
    // The second run, with its window on the test's X server: the day's history, asked when the map
    // is presented, holds the events, and their cells are marked.
    const int before = historiesWithCells(4001);
    bool blocked = false;
    {
        QProcess host;
        ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart"),
                                           {{QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb")},
                                            {QStringLiteral("DISPLAY"), display},
                                            {QStringLiteral("QT_XCB_GL_INTEGRATION"), QStringLiteral("none")}}));
        QByteArray output;
        const std::shared_ptr<void> stop(nullptr, [&](void*) { demoproject::stopHost(host, output); });
        ASSERT_TRUE(demoproject::waitReading(host, output, [&] { return historiesWithCells(4001) > before; }))
            << output.constData() << demoproject::traceLogs();
        qulonglong window = 0;
        ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
            // "<project>. <instance>. IncidentChart - <map> [<day>] [<level>]"
            return (window = windowNamed(QStringLiteral("IncidentChart - .*\\["))) != 0;
        })) << windowTree().constData();
        // The cells of the first load on screen.
        QImage loaded;
        ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
            loaded = windowPicture(window);
            return !loaded.isNull() && stateColourPixels(loaded) > 0;
        })) << output.constData();
        savePicture(loaded, "condition_map_host_loaded");

        // The host's debug box, shown for the whole run, is application-modal: while it is, Qt takes
        // no input for any other window of the host, the map's included, so no user can press
        // anything there (the test then ends skipped, with what it showed up to here).
        const qulonglong box = windowNamed(QStringLiteral("^Отладка устройства$"));
        QByteArray boxState;
        if (box)
            runTool(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(box), QStringLiteral("_NET_WM_STATE")}, &boxState);
        blocked = boxState.contains("_NET_WM_STATE_MODAL");
        if (!blocked) {
            // The user presses F5 in the map's window: a new history request, whose answer is
            // traced when it ends, and the cells drawn from it.
            const int loads = historiesWithCells(4001);
            ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
            ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("F5")}));
            ASSERT_TRUE(demoproject::waitReading(host, output, [&] { return historiesWithCells(4001) > loads; }))
                << output.constData() << demoproject::traceLogs();
            QImage reloaded;
            ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
                reloaded = windowPicture(window);
                return !reloaded.isNull() && stateColourPixels(reloaded) >= stateColourPixels(loaded);
            })) << output.constData();
            savePicture(reloaded, "condition_map_host_reloaded");
        }
    }
    // (How often the plant crossed its borders in half a minute depends on the machine's load: one
    // crossing is enough for the map.)
    int events = 0;
    historiesWithCells(4001, &events);
    ASSERT_GE(events, 1);
    // The status bar's end of the load, with the size the station's history sent: at least one
    // vector's header and the events it carried (12 bytes and 14 an event), in tenths of a Kb.
    const QString logs = QString::fromUtf8(demoproject::traceLogs().c_str());
    const QRegularExpression loaded(QStringLiteral("Загружено: (\\d+) of (\\d+), (\\d+\\.\\d) Kb"));
    double most = 0;
    for (auto it = loaded.globalMatch(logs); it.hasNext();) {
        const auto m = it.next();
        EXPECT_EQ(m.captured(1), m.captured(2));
        most = std::max(most, m.captured(3).toDouble());
    }
    EXPECT_GE(most, QString::number((12.0 + 14.0 * events) / 1024.0, 'f', 1).toDouble()) << events << " events";
    EXPECT_EQ(demoproject::traceLogs().find("Critical error"), std::string::npos);
    if (blocked)
        GTEST_SKIP() << "F5 not pressed: the host's box \"Отладка устройства\" is application-modal and takes every "
                        "input of the map's window (the reload is shown in-process by LoadingMap)";
}
