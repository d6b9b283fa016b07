// The object dialogs as a user meets them in the explorer the service host made by name
// (StationService /debug=TreeStudio, offscreen) on a project prepared by DemoStation, whose
// station's real data server keeps what the dialogs make. The host runs from a program folder of
// the test's own, the programs' folder with the test I/O driver and its manifest beside them (the
// only folder where the explorer looks for drivers); a probe the host's QApplication loads walks
// the dialogs with QTest from the main window's commands and the tree's context menu: an I/O
// driver of the test driver, a complex, a module and an input on it (their forms from the
// driver's own configuration), a user tool, a parameter, and the property dialog of each.
#include "explorer/shell/tests/hosttesting.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The manifest the explorer lists the test driver by.
constexpr char kManifest[] = R"(doctype = "IoDriver.Manifest";
group = "Тестовые драйверы";
title = "Тестовый драйвер";
library = "IoTestDriver";
)";

struct Seen {
    QString verdict;
    QString said;
};

// The probe's report: one line per step, "verdict<TAB>step<TAB>what it saw".
QMap<QString, Seen> readReport(const QString& path, bool* ended)
{
    QMap<QString, Seen> steps;
    QFile file(path);
    *ended = false;
    if (!file.open(QIODevice::ReadOnly))
        return steps;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        if (parts[0] == QLatin1String("end"))
            *ended = true;
        else
            steps.insert(parts[1], {parts[0], parts[2]});
        if (parts[0] == QLatin1String("fail"))
            *ended = true;
    }
    return steps;
}

TEST(DialogsInTheServiceHost, AUserMakesADriversObjectsAToolAndAParameterAndOpensTheirProperties)
{
    hosttest::traceToFile();
    QString said;
    const QString project = hosttest::prepareProject(&said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    const fs::path programs = fs::path(testenv::root()) / "programs";
    ASSERT_TRUE(hosttest::mirrorPrograms(testenv::binDir(), programs));
    std::error_code error;
    fs::copy_file(fs::path(ULVO_TEST_PLUGINS) / "IoTestDriver.so", programs / "IoTestDriver.so",
                  fs::copy_options::overwrite_existing, error);
    ASSERT_FALSE(error) << "the test driver is built into tests/plugins: " << error.message();
    {
        QFile manifest(QString::fromStdString((programs / "IoTestDriver.manifest").string()));
        ASSERT_TRUE(manifest.open(QIODevice::WriteOnly));
        ASSERT_EQ(manifest.write(kManifest), qint64(sizeof kManifest - 1));
    }

    const QString report = QString::fromStdString(testenv::root()) + QStringLiteral("/probe.txt");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), QString::fromUtf8(ULVO_TEST_PLUGINS));
    env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ulvohostprobe"));
    env.insert(QStringLiteral("ULVO_HOST_PROBE_REPORT"), report);
    // Where the probe saves the tool's template: the user tools' template folder of the
    // programs' assets, where the device dialog looks for templates.
    const QString templates = QString::fromStdString((programs / "assets/templates/plugins/UserTools").string());
    ASSERT_TRUE(QDir().mkpath(templates));
    env.insert(QStringLiteral("ULVO_HOST_PROBE_TEMPLATE"), templates + QStringLiteral("/journal.DescribeDevice"));
    // The explorer sees only the programs' folder, never a test folder given from outside.
    env.remove(QStringLiteral("ULVO_BIN_DIR"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(project);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString((programs / "StationService").string()), {QStringLiteral("/debug=TreeStudio")});
    ASSERT_TRUE(host.waitForStarted(30000));
    QByteArray output;
    bool ended = false;
    QMap<QString, Seen> steps;
    const bool finished = testsupport::eventually(
        [&] {
            host.waitForReadyRead(10);
            output += host.readAll();
            steps = readReport(report, &ended);
            return ended || host.state() != QProcess::Running;
        },
        std::chrono::seconds(280));
    const bool running = host.state() == QProcess::Running;
    if (running) {
        host.terminate();
        ASSERT_TRUE(host.waitForFinished(60000));
    }
    output += host.readAll();
    ASSERT_TRUE(finished && running) << "the walk did not end in a running host:\n" << output.constData();

    // What each step must have seen: the forms of the driver's objects are those of the test
    // driver's configuration, read from its library in the programs' folder.
    const std::pair<const char*, QStringList> expected[] = {
        {"window", {}},
        {"create-iodriver", {QStringLiteral("IoTestDriver")}},
        {"create-complex", {QStringLiteral("title=Create 'Сервер'"), QStringLiteral("name=Сервер"),
                            QStringLiteral("current=Котельная")}},
        {"create-module", {QStringLiteral("title=Create 'Область данных'"), QStringLiteral("current=Область данных")}},
        {"create-input", {QStringLiteral("title=Create 'Сигнал'"), QStringLiteral("types=bool,ushort,short,float"),
                          QStringLiteral("current=Сигнал")}},
        {"property-input", {QStringLiteral("name=Сигнал")}},
        {"property-module", {QStringLiteral("name=Область данных")}},
        {"property-complex", {QStringLiteral("name=Котельная")}},
        {"property-iodriver", {QStringLiteral("name=Опрос")}},
        {"create-device", {QStringLiteral("current=Журнал")}},
        {"property-device", {QStringLiteral("name=Журнал")}},
        {"save-template", {}},
        {"create-from-template", {QStringLiteral("filled=Журнал/JournalTool"), QStringLiteral("current=Журнал 2")}},
        {"create-parameter", {QStringLiteral("current=Давление котла")}},
        {"property-parameter", {QStringLiteral("name=Давление котла")}},
    };
    for (const auto& [step, texts] : expected) {
        SCOPED_TRACE(step);
        ASSERT_TRUE(steps.contains(QLatin1String(step))) << "not reached\n" << output.constData();
        const Seen& seen = steps[QLatin1String(step)];
        EXPECT_EQ(seen.verdict, QStringLiteral("ok")) << qPrintable(seen.said);
        for (const QString& text : texts)
            EXPECT_TRUE(seen.said.contains(text)) << qPrintable(seen.said) << "\nlacks " << qPrintable(text);
    }
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
}

} // namespace
