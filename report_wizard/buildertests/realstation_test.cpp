// The builders inside a real station: the demonstration's project (DemoStation --prepare) with
// its plant, its broker, the history controller and the long-term storage, and the test device
// ReportProbe in the service host (StationService /debug=ReportProbe), which runs the builders
// over the history the station has kept.
// - The plant's parameter: the reports are read by Python's csv and compared with the storage's
//   channel files.
// - Parameters of the test's own in the project's store (made by the real data server) and in an
//   archive, so that the history controller announces them to the long-term storage: the probe
//   hands the golden cases' events to the storage as writes of their channels (through the
//   station's service point router: a device's values would pass the station's state
//   evaluation, which keeps no state as written), and the text reports of both kinds over the
//   history the station answers from the storage equal the golden files (read by Python's csv),
//   as the reports over the in-memory double do.
#include "tests/support/demoproject.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"
#include "dataserver/store/tests/realserver.h"
#include "core/types/stringconvert.h"
#include "runtime/devruntime.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/describe.h"
#include "report_wizard/builders/parserxls.h"
#include "report_wizard/buildertests/parameterimage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <memory>
#include <utility>
#include <vector>

namespace {

// A helper process of the test (the broker, the plant), ended by its own process id.
struct Helper {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Helper()
    {
        if (process->state() != QProcess::NotRunning) {
            process->terminate();
            if (!process->waitForFinished(30000)) {
                process->kill();
                process->waitForFinished(30000);
            }
        }
    }
};

QString readText(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// The broker of the service point router on a loopback port and the plant, and the project
// prepared for them; empty when something failed (said in `why`).
QString startStation(Helper& broker, Helper& plant, std::string* why)
{
    const QString root = QString::fromStdString(testenv::root());
    if (!demoproject::traceHostToFile()) {
        *why = "no trace file";
        return {};
    }
    const int brokerPort = testsupport::freePort();
    const QString conf = root + QStringLiteral("/mosquitto.conf");
    {
        QFile f(conf);
        if (!f.open(QIODevice::WriteOnly)) {
            *why = "no broker configuration";
            return {};
        }
        f.write("listener " + QByteArray::number(brokerPort) + " 127.0.0.1\nallow_anonymous true\npersistence false\n");
    }
    broker.process->setProcessChannelMode(QProcess::MergedChannels);
    broker.process->start(QStringLiteral("mosquitto"), {QStringLiteral("-c"), conf});
    if (!broker.process->waitForStarted(30000)) {
        *why = "mosquitto did not start";
        return {};
    }
    const QString portFile = root + QStringLiteral("/plant.port");
    QFile::remove(portFile);
    plant.process->setProcessChannelMode(QProcess::MergedChannels);
    plant.process->start(QStringLiteral("/usr/bin/python3"),
                         {(QString::fromUtf8(ULVO_SOURCE_DIR) + QStringLiteral("/demo/plant.py")), QStringLiteral("--port-file"), portFile});
    if (!testsupport::eventually([&] { return !readText(portFile).isEmpty(); }, std::chrono::seconds(60))) {
        *why = "the plant said no port: " + plant.process->readAll().toStdString();
        return {};
    }
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said,
                                                 {QString::number(brokerPort), readText(portFile)});
    if (project.isEmpty())
        *why = "DemoStation --prepare: " + said.toStdString();
    return project;
}

// The service host with the probe on the project (offscreen, under TZ=UTC), with these variables.
bool startProbe(QProcess& host, const QString& project, const QList<std::pair<QString, QString>>& variables)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    for (const auto& [name, value] : variables)
        env.insert(name, value);
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(project);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"), {QStringLiteral("/debug=ReportProbe")});
    return host.waitForStarted(30000);
}

TEST(BuildersInAStation, ReportsOfTheLongTermStorageAsItKeepsThem)
{
    const QString root = QString::fromStdString(testenv::root());
    Helper broker;
    Helper plant;
    std::string why;
    const QString project = startStation(broker, plant, &why);
    ASSERT_FALSE(project.isEmpty()) << why;

    const QString reports = root + QStringLiteral("/reports");
    QDir().mkpath(reports);
    QProcess host;
    ASSERT_TRUE(startProbe(host, project, {{QStringLiteral("REPORT_PROBE_PARAMETERS"), QStringLiteral("Reactor temperature")},
                                           {QStringLiteral("REPORT_PROBE_FOLDER"), reports},
                                           {QStringLiteral("REPORT_PROBE_WAIT_S"), QStringLiteral("25")}}));
    const std::shared_ptr<void> stop(nullptr, [&host](void*) { demoproject::killHost(host); });

    QByteArray lines;
    QStringList gids;
    QString range;
    for (;;) {
        const QString line = demoproject::nextLine(host, "ReportProbe: ", &lines);
        ASSERT_FALSE(line.isNull()) << "the probe stopped saying anything:\n" << lines.constData() << demoproject::traceLogs();
        lines += line.toUtf8() + '\n';
        if (line.startsWith(QStringLiteral("parameter ")))
            gids << line.section(QLatin1Char(' '), -1);
        if (line.startsWith(QStringLiteral("range ")))
            range = line.mid(6);
        if (line == QStringLiteral("done"))
            break;
    }
    ASSERT_EQ(gids.size(), 1) << lines.constData();
    host.terminate();
    host.waitForFinished(60000);

    QProcess check;
    check.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment checkEnv = QProcessEnvironment::systemEnvironment();
    checkEnv.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    check.setProcessEnvironment(checkEnv);
    check.start(QStringLiteral("/usr/bin/python3"),
                QStringList{(QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/check_real.py")), reports, range.section(QLatin1Char(' '), 0, 0),
                            range.section(QLatin1Char(' '), 1, 1), project + QStringLiteral("/Storage/demo/lgst")} + gids);
    ASSERT_TRUE(check.waitForFinished(300000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAll().constData() << "\n" << lines.constData();
}


// ---------------------------------------------------------------------------------------------
// The golden cases on the station's own history.

constexpr qint64 kSecond = 10'000'000;
// 2024-03-01 00:00:00 UTC in ticks since 1601, as in the golden files.
constexpr qint64 t0 = 1709251200LL * kSecond + 116444736000000000LL;
constexpr std::uint16_t kStation = 1;

struct Event {
    std::uint16_t number;
    qint64 ticks;
    std::uint32_t word;
    int state;
};

Event analog(std::uint16_t number, qint64 ticks, float value, int state = 1)
{
    CValueEvent e(ticks, 0, std::uint8_t(state));
    e.SetFloat(value);
    return {number, ticks, e.m_Value, state};
}

// An archive that keeps every event as it comes (no duplicate period) for ten years.
std::uint32_t addArchive(realserver::Session& session)
{
    auto* r = static_cast<CDescribeOfArchive*>(CDescribe::CreateDescribe(IDI_EDescribeOfArchive));
    std::snprintf(r->name, sizeof r->name, "%s", "Golden");
    r->signal = 0xFFFF;
    r->periodSaveDuplicateEvent = 0;
    r->eventPerRecord = 100;
    r->durationStore = 3650;
    r->daysForCopy = 7;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    CDescribe* live = session.add(CGID_List::GetGID_ListOfArchive(), r);
    CDescribe* image = r;
    CDescribe::ReleaseDescribe(image);
    return live ? static_cast<CDescribeOfArchive*>(live)->gid : 0;
}

bool addParameter(realserver::Session& session, std::uint32_t archive, std::uint16_t number, std::uint32_t type, const char* name,
                  const char* shortName, int precision = 0, const char* units = "")
{
    CDescribe* image = buildertesting::parameterImage(kStation, number, type, name, shortName, precision, units, archive);
    const bool added = session.add(CGID_List::GID_ListOfParameter, image) != nullptr;
    CDescribe::ReleaseDescribe(image);
    return added;
}

// Writes `text` beside `path` and renames it in: the probe never reads half a file.
bool writeWhole(const QString& path, const QByteArray& text)
{
    const QString part = path + QStringLiteral(".part");
    QFile f(part);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        return false;
    f.close();
    return QFile::rename(part, path);
}

// Events of a channel of the long-term storage as its independent reader reads them: "ticks word
// state" lines; empty while the channel has no folder.
QStringList storedEvents(const QString& storage, std::uint16_t number)
{
    QProcess read;
    read.setProcessChannelMode(QProcess::SeparateChannels);
    read.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import base64, json, pathlib, struct, subprocess, sys\n"
                               "channel = pathlib.Path(sys.argv[2])\n"
                               "if not channel.is_dir(): sys.exit(0)\n"
                               "run = subprocess.run(['/usr/bin/python3', sys.argv[1], str(channel)], capture_output=True, text=True)\n"
                               "raw = base64.b64decode(json.loads(run.stdout)['records'])\n"
                               "for o in range(0, len(raw) - 13, 14):\n"
                               "    print('%d %d %d' % struct.unpack_from('<qIH', raw, o))\n"),
                (QString::fromUtf8(ULVO_SOURCE_DIR) + QStringLiteral("/lgst/tests/tools/nrvread.py")), storage + QStringLiteral("/%1.%2").arg(kStation).arg(number)});
    if (!read.waitForFinished(120000))
        return {};
    return QString::fromUtf8(read.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(BuildersInAStation, ReportsOfTheStationsOwnHistoryEqualTheGoldenFiles)
{
    const QString root = QString::fromStdString(testenv::root());
    Helper broker;
    Helper plant;
    std::string why;
    const QString project = startStation(broker, plant, &why);
    ASSERT_FALSE(project.isEmpty()) << why;

    // The golden cases' parameters, one set for each case (a parameter has one history): the
    // equipment-work case's 5001 and 5002, the table's 5011 to 5013; 5009 does not exist.
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        realserver::Session session(project.toStdString());
        ASSERT_TRUE(session.ok()) << session.reason();
        const std::uint32_t archive = addArchive(session);
        ASSERT_NE(archive, 0u);
        ASSERT_TRUE(addParameter(session, archive, 5001, CDescribeOfParameter::TypeAnalog, "Давление", "P1", 2, "МПа"));
        ASSERT_TRUE(addParameter(session, archive, 5002, CDescribeOfParameter::TypeDiscrete, "Насос", "N1"));
        ASSERT_TRUE(addParameter(session, archive, 5011, CDescribeOfParameter::TypeAnalog, "Давление", "P1", 2, "МПа"));
        ASSERT_TRUE(addParameter(session, archive, 5012, CDescribeOfParameter::TypeDiscrete, "Насос", "N1"));
        ASSERT_TRUE(addParameter(session, archive, 5013, CDescribeOfParameter::TypeAnalog, "Уровень", "L1", 0, "м"));
        // The table-of-values workbook's 25 columns up to AA: 5110 to 5134.
        for (std::uint16_t i = 10; i < 35; ++i)
            ASSERT_TRUE(addParameter(session, archive, std::uint16_t(5100 + i), CDescribeOfParameter::TypeAnalog,
                                     ("Параметр " + std::to_string(i)).c_str(), ("S" + std::to_string(i)).c_str(), 1, "кПа"));
        // The storage keeps analog values uncompressed (its station setting "datafilter"): the
        // cases' values are the builders' to filter.
        bool found = false;
        for (CDescribe* r : session.records(CGID_List::GetGID_ListOfIUDevice())) {
            auto* device = static_cast<CDescribeOfIUDevice*>(r);
            if (std::strncmp(device->nameDevice, "lgst", sizeof device->nameDevice) != 0)
                continue;
            found = session.change(CGID_List::GetGID_ListOfIUDevice(), r->idRecord, [](CDescribe& d) {
                auto& options = static_cast<CDescribeOfIUDevice&>(d).localOptions;
                const std::string now = std::string(options, strnlen(options, sizeof options)) + " /datafilter=0 ";
                std::snprintf(options, sizeof options, "%s", now.c_str());
            });
        }
        ASSERT_TRUE(found) << "no long-term storage among the station's devices";
    }
    // The events in the order a device writes them; each parameter's in time order.
    std::vector<Event> events = {
        // The equipment-work case: the station's history of the interval comes with the last
        // event before the start and the first after the stop (the storage's read answers both).
        analog(5001, t0 - 10 * kSecond, 1.5f),          // before the start: written with its time
        analog(5001, t0 + kSecond, 1.5f),               // normal and unchanged: dropped
        analog(5001, t0 + kSecond, 2.0f, 2),            // the same time as the pump's event, first
        analog(5001, t0 + kSecond + 1, 2.001f, 2),      // the same after rounding: dropped
        analog(5001, t0 + 2 * kSecond, 0.0f, 0),        // no data
        analog(5001, t0 + 5 * kSecond, 3.25f, 2),       //
        analog(5001, t0 + 20 * kSecond, 4.0f),          // the first one after the stop
        analog(5001, t0 + 30 * kSecond, 9.0f),          // not answered
        {5002, t0 + kSecond, 1, 1},
        {5002, t0 + 3 * kSecond, 0, 2},
        // The table case.
        analog(5011, t0, 5.0f),                         // no event before the start: the initial 0
        analog(5011, t0 + 25 * kSecond / 10, 7.125f),
        {5012, t0 + 10 * kSecond, 1, 1},                // only after the stop: empty texts
        analog(5013, t0 - kSecond, 8.0f, 0),            // no data before the start: shown as 0
        analog(5013, t0 + 15 * kSecond / 10, 12.6f),
    };
    // The 25 columns: a value before the start and one inside; the first parameter has none
    // before the start (its first ticks show the initial 0), the last one only after the stop
    // (an empty column).
    events.push_back(analog(5110, t0 + 15 * kSecond / 10, 7.0f));
    for (std::uint16_t i = 11; i < 34; ++i) {
        events.push_back(analog(std::uint16_t(5100 + i), t0 - kSecond, float(i)));
        events.push_back(analog(std::uint16_t(5100 + i), t0 + 15 * kSecond / 10, float(i) + 0.5f));
    }
    events.push_back(analog(5134, t0 + 60 * kSecond, 1.0f));
    const QString script = root + QStringLiteral("/probe-script");
    QDir(script).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(script));
    const QString reports = root + QStringLiteral("/golden-reports");
    QDir(reports).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(reports));

    QProcess host;
    ASSERT_TRUE(startProbe(host, project, {{QStringLiteral("REPORT_PROBE_SCRIPT"), script}}));
    const std::shared_ptr<void> stop(nullptr, [&host](void*) { demoproject::killHost(host); });
    QByteArray lines;
    ASSERT_EQ(demoproject::nextLine(host, "ReportProbe: ", &lines), QStringLiteral("ready")) << lines.constData();

    // The history controller follows the new parameters once the storage has their channels.
    std::vector<std::string> created = {"channel 1.5001 ", "channel 1.5002 ", "channel 1.5011 ", "channel 1.5012 ", "channel 1.5013 "};
    for (int i = 10; i < 35; ++i)
        created.push_back("channel 1." + std::to_string(5100 + i) + " ");
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            const std::string logs = demoproject::traceLogs();
            for (const std::string& c : created)
                if (logs.find(c + "created") == std::string::npos && logs.find(c + "already exist") == std::string::npos)
                    return false;
            return true;
        },
        std::chrono::minutes(3)))
        << "the storage never made the channels:\n" << demoproject::traceLogs();

    // The events go in two writes: each parameter's first event alone, then the others. (The
    // storage takes a discrete channel's first record as the one to compare the next with, so the
    // first of several in a channel's first write would be dropped.) The storage keeps every
    // event as it was handed over, and has them all before the reports ask for them.
    const QString storage = project + QStringLiteral("/Storage/demo/lgst");
    std::map<std::uint16_t, QStringList> expected;
    std::map<std::uint16_t, QStringList> got;
    QByteArray kept;
    std::vector<std::vector<Event>> writes(2); // the first events, the others
    std::set<std::uint16_t> begun;
    for (const Event& e : events)
        writes[begun.insert(e.number).second ? 0 : 1].push_back(e);
    for (const std::vector<Event>& write : writes) {
        QByteArray text;
        for (const Event& e : write) {
            text += QByteArray::number(kStation) + ' ' + QByteArray::number(e.number) + ' ' + QByteArray::number(e.ticks) + ' ' +
                    QByteArray::number(e.word) + ' ' + QByteArray::number(e.state) + '\n';
            expected[e.number] << QStringLiteral("%1 %2 %3").arg(e.ticks).arg(e.word).arg(e.state);
        }
        ASSERT_TRUE(writeWhole(script + QStringLiteral("/events.txt"), text));
        ASSERT_EQ(demoproject::nextLine(host, "ReportProbe: ", &lines), QStringLiteral("sent %1").arg(write.size())) << lines.constData();
        const bool stored = testsupport::eventually(
            [&] {
                bool all = true;
                for (const auto& [number, want] : expected) {
                    got[number] = storedEvents(storage, number);
                    all = all && got[number].size() >= want.size();
                }
                return all;
            },
            std::chrono::minutes(3));
        kept.clear();
        for (const auto& [number, list] : got)
            kept += "channel 1." + QByteArray::number(number) + ": " + list.join(QStringLiteral(", ")).toUtf8() + "\n";
        for (const auto& [number, want] : expected)
            EXPECT_EQ(got[number].join(QStringLiteral(", ")).toStdString(), want.join(QStringLiteral(", ")).toStdString())
                << "channel 1." << number;
        ASSERT_TRUE(stored) << kept.constData() << demoproject::traceLogs();
    }

    const auto file = [&](const char* name) { return reports + QLatin1Char('/') + QLatin1String(name); };
    // The 25 parameters, with one that does not exist (and takes no column) after the second.
    QStringList columns;
    for (int i = 10; i < 35; ++i) {
        columns << QStringLiteral("1.%1").arg(5100 + i);
        if (i == 11)
            columns << QStringLiteral("1.5009");
    }
    const QByteArray jobs = QStringLiteral("statistic txt %1 %2 %3 %4 1.5001 1.5009 1.5002\n"
                                           "tablevalue txt %1 %5 %3 %6 1.5011 1.5012 1.5009 1.5013\n"
                                           "statistic txt %1 %7 %3 %8\n"
                                           "tablevalue txt %1 %7 %3 %9\n"
                                           "statistic xlsx %1 %2 %3 %10 1.5001 1.5009 1.5002\n"
                                           "tablevalue xlsx %1 %5 %3 %11 %12\n")
                                .arg(t0)
                                .arg(t0 + 10 * kSecond)
                                .arg(kSecond)
                                .arg(file("statistic.txt"))
                                .arg(t0 + 3 * kSecond)
                                .arg(file("tablevalue.txt"))
                                .arg(t0 + 2 * kSecond)
                                .arg(file("statistic_empty.txt"))
                                .arg(file("tablevalue_empty.txt"))
                                .arg(file("statistic.xlsx"))
                                .arg(file("tablevalue.xlsx"))
                                .arg(columns.join(QLatin1Char(' ')))
                                .toUtf8();
    ASSERT_TRUE(writeWhole(script + QStringLiteral("/jobs.txt"), jobs));
    for (;;) {
        const QString line = demoproject::nextLine(host, "ReportProbe: ", &lines);
        ASSERT_FALSE(line.isNull()) << "the probe stopped saying anything:\n" << lines.constData() << demoproject::traceLogs();
        lines += line.toUtf8() + '\n';
        if (line == QStringLiteral("done"))
            break;
    }
    host.terminate();
    host.waitForFinished(60000);

    for (const char* name : {"statistic.txt", "tablevalue.txt", "statistic_empty.txt", "tablevalue_empty.txt"}) {
        const QStringList arguments{(QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/check_report.py")), file(name),
                                    (QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/golden/")) + QLatin1String(name)};
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral("/usr/bin/python3"), arguments);
        ASSERT_TRUE(check.waitForFinished(120000));
        const QByteArray said = check.readAll();
        EXPECT_EQ(check.exitCode(), 0) << name << ":\n" << said.constData() << "\n" << lines.constData() << kept.constData();
    }

    // The equipment-work case as a workbook, read by openpyxl: the same seven events (the one
    // before the start and the one after the stop with their own times), sorted by time text,
    // state name and parameter text (at one time the pump's "normal" comes before the
    // pressure's "reserve", whatever the list's order), the font colour by state, bold headers
    // on fill 34, frozen below the headers, numbers with the precision's format.
    QProcess dump;
    dump.start(QStringLiteral("/usr/bin/python3"),
               {(QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/dump_workbook.py")), file("statistic.xlsx")});
    ASSERT_TRUE(dump.waitForFinished(120000));
    ASSERT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().constData();
    const QJsonObject book = QJsonDocument::fromJson(dump.readAllStandardOutput()).object();
    const QJsonObject cells = book.value(QStringLiteral("cells")).toObject();
    const auto cell = [&](const char* address) { return cells.value(QLatin1String(address)).toObject(); };
    const char* heads[] = {"Время", "Состояние", "Параметр", "Значение", "СИ"};
    const char* headCells[] = {"A1", "B1", "C1", "D1", "E1"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(cell(headCells[i]).value("value").toString(), QString::fromUtf8(heads[i]));
        EXPECT_TRUE(cell(headCells[i]).value("bold").toBool()) << headCells[i];
        EXPECT_EQ(cell(headCells[i]).value("fill").toInt(), 34) << headCells[i];
    }
    struct Row {
        const char* time;
        const char* parameter;
        int state;
    };
    const Row rows[] = {{"2024/02/29 23:59:50.000", "Давление (P1)", 1}, {"2024/03/01 00:00:01.000", "Насос (N1)", 1},
                        {"2024/03/01 00:00:01.000", "Давление (P1)", 2}, {"2024/03/01 00:00:02.000", "Давление (P1)", 0},
                        {"2024/03/01 00:00:03.000", "Насос (N1)", 2},    {"2024/03/01 00:00:05.000", "Давление (P1)", 2},
                        {"2024/03/01 00:00:20.000", "Давление (P1)", 1}};
    for (int r = 0; r < 7; ++r) {
        const QByteArray a = "A" + QByteArray::number(r + 2);
        const QByteArray c = "C" + QByteArray::number(r + 2);
        EXPECT_EQ(cell(a.constData()).value("value").toString(), QLatin1String(rows[r].time)) << a.constData();
        EXPECT_EQ(cell(c.constData()).value("value").toString(), QString::fromUtf8(rows[r].parameter)) << c.constData();
        EXPECT_EQ(cell(a.constData()).value("font").toInt(), ParserXls::stateColour(rows[r].state)) << a.constData();
    }
    // Numbers, not texts (openpyxl reads a whole one as an int).
    EXPECT_EQ(cell("D2").value("type").toString(), QStringLiteral("float"));
    EXPECT_DOUBLE_EQ(cell("D2").value("value").toDouble(), 1.5);
    EXPECT_NE(cell("D4").value("type").toString(), QStringLiteral("str"));
    EXPECT_DOUBLE_EQ(cell("D4").value("value").toDouble(), 2.0);
    EXPECT_EQ(cell("D7").value("type").toString(), QStringLiteral("float"));
    EXPECT_DOUBLE_EQ(cell("D7").value("value").toDouble(), 3.25);
    EXPECT_DOUBLE_EQ(cell("D8").value("value").toDouble(), 4.0);
    EXPECT_EQ(cell("D4").value("format").toString(), QStringLiteral("#0.00"));
    EXPECT_EQ(cell("E4").value("value").toString(), QStringLiteral("МПа"));
    EXPECT_EQ(book.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
    EXPECT_EQ(book.value(QStringLiteral("max_row")).toInt(), 8);

    // The table of values as a workbook, read by openpyxl: a column per parameter found, C to
    // AA, headers bold on fill 34 with the name as comment, a row per tick with its number and
    // time text, values as numbers in the precision's format, frozen below the headers.
    QProcess table;
    table.start(QStringLiteral("/usr/bin/python3"),
                {(QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/dump_workbook.py")), file("tablevalue.xlsx")});
    ASSERT_TRUE(table.waitForFinished(120000));
    ASSERT_EQ(table.exitCode(), 0) << table.readAllStandardError().constData();
    const QJsonObject sheet = QJsonDocument::fromJson(table.readAllStandardOutput()).object();
    const QJsonObject tableCells = sheet.value(QStringLiteral("cells")).toObject();
    const auto at = [&](const QString& address) { return tableCells.value(address).toObject(); };
    EXPECT_EQ(at(QStringLiteral("A1")).value("value").toString(), QStringLiteral("№"));
    EXPECT_EQ(at(QStringLiteral("B1")).value("value").toString(), QStringLiteral("Время"));
    for (int i = 10; i < 35; ++i) {
        const QString head = ParserXls::columnName(i - 10 + 2) + QStringLiteral("1");
        EXPECT_EQ(at(head).value("value").toString(), QStringLiteral("S%1 (кПа)").arg(i)) << head.toStdString();
        EXPECT_TRUE(at(head).value("bold").toBool()) << head.toStdString();
        EXPECT_EQ(at(head).value("fill").toInt(), 34) << head.toStdString();
        EXPECT_EQ(sheet.value(QStringLiteral("comments")).toObject().value(head).toString(), QStringLiteral("Параметр %1").arg(i))
            << head.toStdString();
    }
    const QJsonValue beyond = at(QStringLiteral("AB1")).value("value");
    EXPECT_TRUE(beyond.isNull() || beyond.isUndefined()) << "AA is the last column";
    const char* tickTimes[] = {"2024/03/01 00:00:00", "2024/03/01 00:00:01", "2024/03/01 00:00:02", "2024/03/01 00:00:03"};
    for (int r = 0; r < 4; ++r) {
        const QString row = QString::number(r + 2);
        EXPECT_EQ(at(QStringLiteral("A") + row).value("value").toInt(), r + 1);
        EXPECT_EQ(at(QStringLiteral("B") + row).value("value").toString(), QLatin1String(tickTimes[r]));
        // S10: no value before the start, 7 from the third tick on.
        EXPECT_DOUBLE_EQ(at(QStringLiteral("C") + row).value("value").toDouble(), r < 2 ? 0.0 : 7.0) << r;
        // S11 to S33: the value before the start, then the one of 00:00:01.5.
        for (int i = 11; i < 34; ++i) {
            const QString address = ParserXls::columnName(i - 10 + 2) + row;
            EXPECT_NE(at(address).value("type").toString(), QStringLiteral("str")) << address.toStdString();
            EXPECT_DOUBLE_EQ(at(address).value("value").toDouble(), r < 2 ? double(i) : i + 0.5) << address.toStdString();
            EXPECT_EQ(at(address).value("format").toString(), QStringLiteral("#0.0")) << address.toStdString();
        }
        // S34: every event after the stop, an empty column.
        const QJsonValue empty = at(QStringLiteral("AA") + row).value("value");
        EXPECT_TRUE(empty.isNull() || empty.isUndefined()) << r;
    }
    EXPECT_EQ(sheet.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
}

} // namespace
