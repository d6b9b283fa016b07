// The explorer's main window over the in-memory data server (which can refuse changes): the
// command rules per tree node and clipboard kind, commands with scripted answers to their
// questions, refusals shown, and tables in the MDI area found by their node.
#include "explorer/shell/explorerconstants.h"
#include "explorer/tables/basedescribemodel.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/shell/tests/shelltesting.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describefolderlist.h"
#include "core/plugin/applicationconfig.h"
#include "core/lists/tests/kindsfixture.h"
#include "platform/clipboard/clipboard.h"
#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPrinter>
#include <QProcess>
#include <QSet>
#include <QDir>
#include <QFile>
#include <QDialog>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <cstring>

using namespace explorer;

namespace {

class WindowTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        m_previousStation = CGID_UserUlvo::CurUserUlvo.get();
        CGID_UserUlvo::CurUserUlvo = 1;
        win::setMessageBoxSink([this](const win::MessageBoxRequest& request) {
            boxes << request.text;
            return answer;
        });
    }
    void TearDown() override
    {
        delete window.data();
        testsupport::pumpFor(std::chrono::milliseconds(20));
        win::setMessageBoxSink({});
        CGID_UserUlvo::CurUserUlvo = m_previousStation;
        KindsTest::TearDown();
    }
    void makeWindow()
    {
        window = new MainWindow(nullptr);
        window->show();
        QSignalSpy finished(window->treeModel(), &AbstractDescribeModel::initializeFinished);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() > 0; }));
        testsupport::pumpFor(std::chrono::milliseconds(20));
    }
    // Makes the node at the path (names from the top) current; fetches on the way.
    NodeModelDescribe* select(const QStringList& path)
    {
        TreeObjectModel* model = window->treeModel();
        NodeModelDescribe* node = model->rootItem();
        for (const QString& name : path) {
            model->fetchNode(model->indexFromNode(node));
            NodeModelDescribe* next = nullptr;
            testsupport::pumpUntil([&] { return (next = node->findChildrenByName(name)) != nullptr; },
                                   std::chrono::seconds(10));
            if (!next)
                return nullptr;
            node = next;
        }
        const QModelIndex index = window->treeProxy()->mapFromSource(model->indexFromNode(node));
        window->treeView()->setCurrentIndex(index);
        window->updateUI();
        return node;
    }
    bool enabled(MainWindowActionName action) const { return window->action(action)->isEnabled(); }
    bool visible(MainWindowActionName action) const { return window->action(action)->isVisible(); }

    QPointer<MainWindow> window;
    QStringList boxes;
    int answer = IDYES;
    CGID_UserUlvo m_previousStation{};
};

TEST_F(WindowTest, CommandRulesFollowTheCurrentNode)
{
    addFolder(5, 5, "Станции"); // a folder named like a category is still a folder
    addArchive(30, "Архив");
    makeWindow();
    struct Case {
        QStringList path;
        std::vector<MainWindowActionName> on;
        std::vector<MainWindowActionName> off;
    };
    const Case cases[] = {
        {{kGroupDevices}, {"actionCreateNewDevice"}, {"actionCreateNewIoDriver", "actionCreateArchive", "actionPaste"}},
        {{kGroupDevices, kGroupIoDrivers}, {"actionCreateNewIoDriver"}, {"actionCreateNewDevice"}},
        {{kGroupHardware}, {"actionCreateNewIoDriver", "actionLoadFromFile"}, {"actionCreateComplex"}},
        {{kGroupArchives}, {"actionCreateArchive", "actionLoadFromFile"}, {"actionCreateStation", "actionProperty"}},
        {{kGroupStations}, {"actionCreateStation", "actionLoadFromFile"}, {"actionCreateArchive"}},
        {{kGroupParameters}, {"actionCreateFolder", "actionCreateParameter"}, {"actionDelete"}},
        {{kGroupParameters, QStringLiteral("Станции")},
         {"actionCreateFolder", "actionCreateParameter", "actionProperty", "actionLoadFromFile"},
         {"actionCreateStation"}},
        {{kGroupArchives, QStringLiteral("Архив")},
         {"actionAttachParametersToArchive", "actionCopy", "actionProperty"},
         {"actionCreateArchive"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.join('/').toStdString());
        ASSERT_NE(select(c.path), nullptr);
        for (const MainWindowActionName a : c.on)
            EXPECT_TRUE(enabled(a)) << a.c_str();
        for (const MainWindowActionName a : c.off)
            EXPECT_FALSE(enabled(a)) << a.c_str();
    }
    // Another station than the configuration server offers no station creation.
    CGID_UserUlvo::CurUserUlvo = 2;
    select({kGroupStations});
    EXPECT_FALSE(visible("actionCreateStation"));
    EXPECT_FALSE(enabled("actionLoadFromFile"));
}

TEST_F(WindowTest, EveryActionAndMenuOfTheFormIsFoundByItsOwnObjectName)
{
    makeWindow();
    QSet<QString> names;
    int actions = 0;
    for (QAction* action : window->findChildren<QAction*>()) {
        const QString name = action->objectName();
        if (!name.startsWith(QLatin1String("action")))
            continue; // Qt's own (menu actions, the dock's toggle)
        ++actions;
        EXPECT_FALSE(names.contains(name)) << name.toStdString() << " is given twice";
        names << name;
        EXPECT_EQ(window->findAction(name.toLatin1().constData()), action) << name.toStdString();
    }
    EXPECT_EQ(actions, 52) << "the menus' commands and the tool bar's twins";
    for (const char* name : {"menuFile", "menuCreate", "menuEdit", "menuView", "menuTools", "menuHelp",
                             "menuCreateDevice_2", "menuCreateIoDriver_2", "menuCreateUserTool_2",
                             "menuCreateUserService_2", "menuCreateSystemService_2"}) {
        ASSERT_NE(window->menu(name), nullptr) << name;
        EXPECT_EQ(window->menu(name)->objectName(), QLatin1String(name));
    }
    EXPECT_EQ(window->findAction("actionNoSuchCommand"), nullptr);
    EXPECT_EQ(window->menu("menuNoSuchMenu"), nullptr);
    // A tool-bar twin runs its command: the twin of the archive creation opens the same dialog.
    select({kGroupArchives});
    QStringList shown;
    win::setDialogSink([&](const win::DialogRequest& request) {
        if (request.dialog)
            shown << QString::fromLatin1(request.dialog->metaObject()->className());
        return win::DialogAnswer{};
    });
    window->action("actionCreateArchive")->trigger();
    window->action("actionToolbarCreateArchive")->trigger();
    win::setDialogSink({});
    EXPECT_EQ(shown, (QStringList{QStringLiteral("CreateArchiveDialog"), QStringLiteral("CreateArchiveDialog")}));
}

TEST_F(WindowTest, PasteFollowsTheClipboardKindAndTheAnswer)
{
    CDescribeOfArchive* archive = addArchive(31, "Копия");
    ASSERT_NE(archive, nullptr);
    // The clipboard outlives a test (a repeated run finds this test's own copy on it).
    QGuiApplication::clipboard()->clear();
    makeWindow();
    select({kGroupArchives});
    EXPECT_FALSE(enabled("actionPaste"));
    Clipboard::copyToClipboard(DescribeArchive(archive));
    window->updateUI();
    EXPECT_TRUE(enabled("actionPaste"));
    select({kGroupAlgorithms});
    EXPECT_FALSE(enabled("actionPaste")) << "archives go only to the archives";

    select({kGroupArchives});
    answer = IDNO;
    window->action("actionPaste")->trigger();
    DescribeArchiveList archives;
    EXPECT_EQ(archives.count(), 1) << "No inserts nothing";
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("<b>Архивы</b>")));
    answer = IDYES;
    window->action("actionPaste")->trigger();
    EXPECT_EQ(archives.count(), 2);
    EXPECT_EQ(boxes.size(), 2) << "no warning after a paste that worked";
}

TEST_F(WindowTest, RefusalsOfTheDataServerAreShownWithTheirReason)
{
    CDescribeOfArchive* archive = addArchive(32, "Закрытый");
    ASSERT_NE(archive, nullptr);
    makeWindow();
    ASSERT_NE(select({kGroupArchives, QStringLiteral("Закрытый")}), nullptr);
    const QByteArray reason = TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("нет прав <i>"));
    inmemory::store().refuseChanges(reason.constData());
    window->action("actionEnableWork")->trigger();
    ASSERT_FALSE(boxes.isEmpty());
    EXPECT_TRUE(boxes.last().contains(QStringLiteral("нет прав <i>"))) << boxes.last().toStdString();

    // A refused deletion: the question, then one box that names the record and the reason, as
    // a table says it.
    answer = IDYES;
    boxes.clear();
    window->action("actionDelete")->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return boxes.size() >= 2; }, std::chrono::seconds(10)));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    ASSERT_EQ(boxes.size(), 2) << qPrintable(boxes.join(QStringLiteral(" / ")));
    EXPECT_EQ(boxes[1], BaseDescribeModel::notRemovedText(QStringLiteral("Закрытый"), QStringLiteral("нет прав <i>")));
    EXPECT_EQ(boxes[1], QStringLiteral(u"Запись «Закрытый» не удалена.\nПричина: нет прав <i>"));
    inmemory::store().refuseChanges(nullptr);
    EXPECT_TRUE(DescribeArchive::find(GID_Archive(32)).isValid()) << "the record stays";
}

TEST_F(WindowTest, TablesAreFoundByTheirNodeNotByTheirTitle)
{
    addFolder(6, -1, "Одинаковая");
    addFolder(7, -1, "Одинаковая");
    makeWindow();
    NodeModelDescribe* parameters = select({kGroupParameters});
    ASSERT_NE(parameters, nullptr);
    window->treeModel()->fetchNode(window->treeModel()->indexFromNode(parameters));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return parameters->childCount() >= 2; }));
    QList<NodeModelDescribe*> twins;
    for (NodeModelDescribe* child : parameters->children())
        if (child->name() == QStringLiteral("Одинаковая"))
            twins << child;
    ASSERT_EQ(twins.size(), 2);
    for (NodeModelDescribe* twin : twins) {
        const QModelIndex index = window->treeProxy()->mapFromSource(window->treeModel()->indexFromNode(twin));
        QMetaObject::invokeMethod(window, "viewExplorerItemDoubleClicked", Q_ARG(QModelIndex, index));
    }
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 2) << "two folders of one name, two tables";
    // A second double click activates the table already open.
    const QModelIndex first = window->treeProxy()->mapFromSource(window->treeModel()->indexFromNode(twins.first()));
    QMetaObject::invokeMethod(window, "viewExplorerItemDoubleClicked", Q_ARG(QModelIndex, first));
    EXPECT_EQ(window->mdiArea()->subWindowList().size(), 2);
    EXPECT_EQ(window->mdiArea()->subWindowList().first()->windowTitle(), kGroupParameters + QStringLiteral("\\Одинаковая"));
    window->updateUI();
    EXPECT_TRUE(enabled("actionOnlineMode")) << "the active table is a parameter table";
    EXPECT_TRUE(enabled("actionExportToFile"));
}

TEST_F(WindowTest, RemoteDesktopStartsTheClientWithOneArgumentAndShowsAFailedStart)
{
    CDescribeOfStation* other = addStation(2, "Вторая", false);
    ASSERT_NE(other, nullptr);
    ASSERT_TRUE(change(other->gidListOwner, other->idRecord, [](CDescribe& r) {
        std::strcpy(static_cast<CDescribeOfStation&>(r).ipAddress, "127.0.0.7");
    }));
    // A stand-in client on PATH that records its arguments.
    QTemporaryDir bin;
    const QString record = bin.filePath(QStringLiteral("argv.txt"));
    QFile stub(bin.filePath(QStringLiteral("xfreerdp")));
    ASSERT_TRUE(stub.open(QIODevice::WriteOnly));
    stub.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '%1'; done\n").arg(record).toUtf8());
    stub.close();
    stub.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + path);
    makeWindow();
    NodeModelDescribe* node = select({kGroupStations, QStringLiteral("Вторая")});
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(enabled("actionConnectToRemoteDesktop"));
    window->action("actionConnectToRemoteDesktop")->trigger();
    // The stub makes the file before it writes the line: read until the line is whole.
    QString written;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            QFile out(record);
            written = out.open(QIODevice::ReadOnly) ? QString::fromUtf8(out.readAll()) : QString();
            return written.endsWith(QLatin1Char('\n'));
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(written, QStringLiteral("/v:127.0.0.7\n"));
    EXPECT_TRUE(boxes.isEmpty());

    // Without the client the failed start is shown.
    qputenv("PATH", QByteArray("/nonexistent"));
    window->action("actionConnectToRemoteDesktop")->trigger();
    qputenv("PATH", path);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes.last(), QStringLiteral(u"Не удалось запустить клиент удалённого рабочего стола «xfreerdp»."));
}

TEST_F(WindowTest, TheToolsMenuOpensTheHardwareSupervisionDialog)
{
    makeWindow();
    QStringList shown;
    win::setDialogSink([&](const win::DialogRequest& request) {
        if (request.dialog)
            shown << QString::fromLatin1(request.dialog->metaObject()->className());
        return win::DialogAnswer{};
    });
    window->action("actionCustomizeHardwareTyvela")->trigger();
    win::setDialogSink({});
    EXPECT_EQ(shown, QStringList{QStringLiteral("DialogCustomizeHardwareTyvela")});
}

TEST_F(WindowTest, TemplatesOfAToolFillItsMenuAndCreateTheDevice)
{
    CDescribeOfIUDevice* tool = addDevice(1, 41, "Инструмент-шаблон", "SignalMock", ETypeIUDevice(1));
    CDescribeOfIUDevice* service = addDevice(1, 42, "Служба-шаблон", "SignalMock", ETypeIUDevice(0));
    ASSERT_TRUE(tool && service);
    // Two templates in the tools' folder: one of a tool, one of another type (skipped).
    const QString folder = ApplicationConfig::pathAssets() + QStringLiteral("/templates/plugins/UserTools/");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString unique = QString::number(QCoreApplication::applicationPid());
    const QString good = folder + QStringLiteral("a") + unique + QStringLiteral(".DescribeDevice");
    const QString wrong = folder + QStringLiteral("b") + unique + QStringLiteral(".DescribeDevice");
    const std::shared_ptr<void> cleanUp(nullptr, [&](void*) {
        QFile::remove(good);
        QFile::remove(wrong);
    });
    for (const auto& [record, path] : {std::pair{tool, good}, std::pair{service, wrong}}) {
        win::setDialogSink([path = path](const win::DialogRequest&) {
            win::DialogAnswer a;
            a.result = 1;
            a.paths = QStringList{path};
            return a;
        });
        Clipboard::storeToFile(DescribeDevice(record));
    }
    win::setDialogSink({});
    ASSERT_TRUE(QFile::exists(good) && QFile::exists(wrong));

    makeWindow();
    ASSERT_NE(select({kGroupDevices, kGroupTools}), nullptr);
    QMenu* menu = window->menu("menuCreateUserTool_2");
    emit menu->aboutToShow();
    QAction* entry = nullptr;
    int templates = 0;
    // The assets folder is shared with other runs of this program: only this run's files count.
    for (QAction* a : menu->actions())
        if (a->data().toString().endsWith(unique + QStringLiteral(".DescribeDevice"))) {
            ++templates;
            entry = a;
        }
    ASSERT_EQ(templates, 1) << "only the template of a tool";
    EXPECT_EQ(entry->text(), QStringLiteral("Инструмент-шаблон"));
    entry->trigger();
    DescribeDeviceList devices;
    int named = 0;
    for (const DescribeDevice& d : devices.toList())
        named += d.name() == QStringLiteral("Инструмент-шаблон");
    EXPECT_EQ(named, 2) << "the template made a new device";
}

TEST_F(WindowTest, ThePrintedPageShowsTheTablesReadBackByPdftoppm)
{
    addFolder(8, -1, "Печать");
    makeWindow();
    NodeModelDescribe* parameters = select({kGroupParameters});
    ASSERT_NE(parameters, nullptr);
    QMetaObject::invokeMethod(window, "viewExplorerItemDoubleClicked",
                              Q_ARG(QModelIndex, window->treeView()->currentIndex()));
    testsupport::pumpFor(std::chrono::milliseconds(100));
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("page.pdf"));
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdf);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        QMetaObject::invokeMethod(window, "printPreview", Q_ARG(QPrinter*, &printer));
    }
    ASSERT_TRUE(QFile::exists(pdf));
    QProcess pdftoppm;
    pdftoppm.start(QStringLiteral("pdftoppm"),
                   {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("30"), pdf, dir.filePath(QStringLiteral("page"))});
    ASSERT_TRUE(pdftoppm.waitForFinished(60000)) << "pdftoppm of poppler-utils";
    ASSERT_EQ(pdftoppm.exitCode(), 0) << pdftoppm.readAllStandardError().toStdString();
    const QStringList pages = QDir(dir.path()).entryList({QStringLiteral("page*.png")});
    ASSERT_EQ(pages.size(), 1);
    const QImage image(dir.filePath(pages.first()));
    ASSERT_FALSE(image.isNull());
    EXPECT_GT(image.width(), image.height()) << "landscape";
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            seen.insert(image.pixel(x, y));
    EXPECT_GT(seen.size(), 2) << "the page shows the window's tables, not a blank sheet";
}

// A table that refuses to close.
class StubbornTable : public QWidget {
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

TEST_F(WindowTest, ClosingWhileATableRefusesKeepsTheWindowAndFullScreenReturnsToNormal)
{
    makeWindow();
    auto* sub = window->mdiArea()->addSubWindow(new StubbornTable);
    sub->setWindowTitle(QStringLiteral("Упрямая"));
    sub->show();
    window->mdiArea()->setActiveSubWindow(sub);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(window->windowTitle().contains(QStringLiteral(" - Упрямая"))) << window->windowTitle().toStdString();
    EXPECT_FALSE(window->close()) << "a table refused to close";
    testsupport::pumpFor(std::chrono::milliseconds(20));
    ASSERT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());

    QAction* full = window->action("actionToggleFullscreen");
    EXPECT_EQ(full->text(), QStringLiteral("Return to fullscreen mode"));
    full->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->isFullScreen(); }, std::chrono::seconds(10)));
    EXPECT_EQ(full->text(), QStringLiteral("Return to window mode"));
    full->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->isFullScreen(); }, std::chrono::seconds(10)));
    EXPECT_FALSE(window->isMaximized()) << "back to the normal window it was";
}

TEST_F(WindowTest, RestartFindsItsRecordAgainAfterTheWait)
{
    win::setTimeScale(50);
    CDescribeOfArchive* archive = addArchive(33, "Рабочий");
    ASSERT_NE(archive, nullptr);
    ASSERT_TRUE(change(archive->gidListOwner, archive->idRecord,
                       [](CDescribe& r) { r.status |= CDescribe::StatusWork | CDescribe::StatusEnableWork; }));
    makeWindow();
    ASSERT_NE(select({kGroupArchives, QStringLiteral("Рабочий")}), nullptr);
    ASSERT_TRUE(enabled("actionRestart"));
    const DWORD id = archive->idRecord;
    const CGID_List list = archive->gidListOwner;
    window->action("actionRestart")->trigger();
    EXPECT_TRUE(archive->status & CDescribe::StatusEnableWork) << "work enabled again after the wait";
    EXPECT_TRUE(window->isEnabled());

    // Removed by another client during the wait: nothing is written, the user is told.
    ASSERT_NE(select({kGroupArchives, QStringLiteral("Рабочий")}), nullptr);
    QTimer::singleShot(10, [&] { remove(list, id); });
    window->action("actionRestart")->trigger();
    EXPECT_TRUE(window->isEnabled());
    EXPECT_FALSE(boxes.isEmpty());
    win::setTimeScale(1);
}

} // namespace
