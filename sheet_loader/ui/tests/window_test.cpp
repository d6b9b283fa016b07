// The loader's main window on a device made in this process (an owner, a project of the real
// data server): sets made from workbook files chosen in the dialog or dropped on the window
// (names refused, a workbook of the tables folder never replaced), the current set's form, a
// check of a workbook made by openpyxl run to its end, a batch over the marked sets, and the
// host's close while a check runs (aborted and waited for before the space goes); the log
// console's lines and scrolling.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/comdevice.h"
#include "core/plugin/projectconfig.h"
#include "runtime/environment/projectfile.h"
#include "core/types/levelaccess.h"
#include "core/model/describedevice.h"
#include "core/model/describeparameterdummy.h"
#include "widgets/devices/devicespanel.h"
#include "core/types/stringconvert.h"
#include "widgets/small/aboutbox.h"
#include "widgets/small/customstatusbar.h"
#include "dataserver/store/tests/realserver.h"
#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "sheet_loader/model/downloadmodel.h"
#include "sheet_loader/model/tests/tagbook.h"
#include "sheet_loader/ui/console.h"
#include "sheet_loader/ui/deviceui.h"
#include "sheet_loader/ui/formview.h"
#include "sheet_loader/ui/mainwindow.h"
#include "sheet_loader/ui/messageview.h"
#include "sheet_loader/ui/phspace.h"
#include "sheet_loader/ui/phspacemodel.h"
#include "sheet_loader/ui/phspacepanel.h"
#include "tests/support/pump.h"
#include "tests/support/scriptedwizard.h"
#include "tests/support/testenv.h"
#include "sheet_loader/ui/tests/uitesting.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QProgressBar>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMap>
#include <QTextBlock>
#include <QUrl>
#include <QClipboard>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <memory>

using sheetloader::MainWindow;

namespace {

using loadertest::app;

// The fixture's device owner. Its empty NtfOwner_WantClose means that a wish to close has no
// effect by itself; the device closes when a test or TearDown calls CloseDevice.
class Owner : public CoreComDevice {
public:
    Owner() { Describe().gid = CGID_IUDevice(1, 78); }
    void NtfOwner_WantClose() override {}
};

QString consoleText(MainWindow* window) { return window->console()->toPlainText(); }

// The file is closed by the destructor, so its bytes are complete on return. A few plain letters
// do for the tests that only copy a file; a test that runs a check uses makeTagWorkbook.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file and an empty one both give an empty array, so a test compares with content that
// is not empty: a copy that was not made then fails the comparison.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A tag workbook of `rows` analog tags (made by openpyxl).
void makeTagWorkbook(const QString& path, int rows)
{
    // A REAL takes four bytes, so tag i starts at byte i * 4, bit 0, and no two tags overlap: tag
    // 2 is TT2 at "8.0". The numbering starts at 0, so five rows end with TT4 at "16.0".
    QJsonArray list;
    for (int i = 0; i < rows; ++i)
        list.append(sheettest::row({{"PlcDB", QStringLiteral("DB12")},
                                    {"PlcAddressDB", QString::number(i * 4) + QStringLiteral(".0")},
                                    {"PlcType", QStringLiteral("REAL")},
                                    {"ShortName", QStringLiteral("TT%1").arg(i)},
                                    {"Name1", QStringLiteral("Цех")},
                                    {"Name2", QStringLiteral("Температура %1").arg(i)},
                                    {"ValueMin", QStringLiteral("0")},
                                    {"ValueMax", QStringLiteral("100")},
                                    {"ValueUnits", QStringLiteral("°C")},
                                    {"ValuePresition", QStringLiteral("1")}}));
    QJsonObject spec;
    spec.insert(QStringLiteral("user"), list);
    sheettest::makeWorkbook(path, spec);
}

// Each test gets its own server session, plugin and window. SetUp brings them up in that order and
// waits for the window; TearDown takes them down in reverse. The helpers go through m_window, so
// they may be called only while the window exists.
class LoaderWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // The session comes first because the plugin opens on its data server; without a server
        // the ASSERT ends SetUp here, with m_plugin still null.
        m_session = std::make_unique<realserver::Session>();
        ASSERT_TRUE(m_session->ok()) << m_session->reason();
        m_files = QString::fromStdString(testenv::root()) + QStringLiteral("/chosen");
        QDir().mkpath(m_files);
        // Installed before the plugin exists, so boxes raised while the device opens are answered
        // too. The texts pile up in m_boxes in the order shown; a test clears the list just before
        // the step it looks at.
        win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            m_boxes << r.text;
            return (r.type & 0xF) == MB_YESNO ? IDYES : IDOK;
        });
        // A raw pointer with a reference taken by hand: the plugin lives until DeleteObject is
        // called on it, in TearDown or in a test that closes the device itself.
        m_plugin = new sheetloader::DevicePlugin(static_cast<IOwnerIUDevice*>(&m_owner), "qSheetLoader", nullptr);
        m_plugin->IIUDeviceImp::AddRef();
        ASSERT_EQ(m_plugin->ContinueOpenDevice(), 1);
        // The window appears only while events are handled, some time after ContinueOpenDevice has
        // returned, so m_window cannot be read straight away.
        ASSERT_TRUE(testsupport::pumpUntil([] { return MainWindow::instance() != nullptr; }));
        m_window = MainWindow::instance();
        m_window->show();
        // The level and the status message are noted before the level is raised below; the test of
        // the grey actions needs them as they were at opening.
        m_levelAtOpen = m_window->phSpace()->levelAccess();
        m_statusAtOpen = m_window->statusBar()->currentMessage();
        // Sets are made at the advanced editor's level and above.
        m_window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    }
    void TearDown() override
    {
        // Null when SetUp failed before the plugin was made, as TearDown runs even then, or when a
        // test has already destroyed the device and cleared the pointer.
        if (m_plugin) {
            m_plugin->CloseDevice();
            // Ninety seconds leave room for a check that is still running, which the window ends
            // before it goes. OnDestroyObject must not be reached while the window still works on
            // the space.
            testsupport::pumpUntil([] { return MainWindow::instance() == nullptr; }, std::chrono::seconds(90));
            m_plugin->OnDestroyObject();
            m_plugin->DeleteObject();
        }
        // The message box sink holds a pointer to this fixture, so it must be gone before the
        // fixture is. It stays until the device is destroyed, so that boxes raised while closing
        // are still answered.
        win::setMessageBoxSink({});
        win::setDialogSink({});
        // The session goes last, after everything that talks to its server.
        m_session.reset();
    }
    sheetloader::PhSpace* space() const { return m_window->phSpace(); }
    QString tables() const { return space()->pathXlsFiles(); }
    // Answers each dialog from now on with the same paths, until another sink replaces this one.
    // The paths are captured by value, since the caller's list is usually a temporary.
    void chooseInDialog(const QStringList& paths)
    {
        win::setDialogSink([paths](const win::DialogRequest&) {
            win::DialogAnswer answer;
            answer.result = 1;
            answer.paths = paths;
            return answer;
        });
    }
    // The backslash separates the levels of a path, so a set at the top level is found by its bare
    // name. Null means that there is no such set, and several tests expect exactly that.
    phm::Model* set(const QString& name) const { return space()->findModelByPath(name, nullptr, QLatin1Char('\\')); }
    // Idle takes a model that is not busy and a form that is not operating; a missing model or
    // form does not count as idle. The result is false when that is not reached in time, so
    // callers assert on it before reading the console.
    bool waitIdle()
    {
        return testsupport::pumpUntil([this] {
            return m_window->downloadModel() && !m_window->downloadModel()->isBusy() && m_window->formView()
                   && !m_window->formView()->isOperating();
        });
    }

    std::unique_ptr<realserver::Session> m_session;
    // Held by value and handed to the plugin by address; TearDown deletes the plugin before the
    // members of the fixture are destroyed.
    Owner m_owner;
    sheetloader::DevicePlugin* m_plugin = nullptr;
    MainWindow* m_window = nullptr;
    QString m_files;
    QStringList m_boxes;
    LevelAccess m_levelAtOpen;
    QString m_statusAtOpen;
};

} // namespace

TEST_F(LoaderWindow, SetsFromChosenFilesAreCopiedIntoTheTablesFolderAndNamedAfterTheirWorkbooks)
{
    writeFile(m_files + QStringLiteral("/Plant1.xlsx"), "one");
    writeFile(m_files + QStringLiteral("/Plant2.xls"), "two");
    // The order matters: Plant2 is chosen last, so it is the set that is current afterwards.
    chooseInDialog({m_files + QStringLiteral("/Plant1.xlsx"), m_files + QStringLiteral("/Plant2.xls")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    ASSERT_NE(set(QStringLiteral("Plant1")), nullptr);
    ASSERT_NE(set(QStringLiteral("Plant2")), nullptr);
    // The bytes in the tables folder show that the chosen file itself was copied under its own
    // name, extension included.
    EXPECT_EQ(readFile(tables() + QStringLiteral("/Plant1.xlsx")), QByteArray("one"));
    EXPECT_EQ(readFile(tables() + QStringLiteral("/Plant2.xls")), QByteArray("two"));
    // The last one made is current, its form shows its workbook.
    ASSERT_NE(m_window->downloadModel(), nullptr);
    EXPECT_EQ(m_window->downloadModel()->fileName(), QStringLiteral("Plant2.xls"));
    EXPECT_NE(m_window->formView(), nullptr);

    // The same name again, in another case and from another folder: nothing is copied.
    QDir().mkpath(m_files + QStringLiteral("/other"));
    writeFile(m_files + QStringLiteral("/other/Plant1.XLSX"), "again");
    // The comparison of names ignores case, so "Plant1.XLSX" meets the existing Plant1.xlsx. The
    // message repeats the name as it was chosen, in capitals.
    chooseInDialog({m_files + QStringLiteral("/other/Plant1.XLSX")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    EXPECT_TRUE(consoleText(m_window).contains(QStringLiteral("File Plant1.XLSX has already been added")))
        << qPrintable(consoleText(m_window));
    // The content tells the two files apart: "again" here would mean that the second file had gone
    // over the first.
    EXPECT_EQ(readFile(tables() + QStringLiteral("/Plant1.xlsx")), QByteArray("one"));
}

TEST_F(LoaderWindow, AWorkbookOfTheTablesFolderIsNeverReplacedAndNamesThatAreNoNamesAreRefused)
{
    // A workbook already in the tables folder under the chosen name (another set's, say).
    writeFile(tables() + QStringLiteral("/Kept.xlsx"), "kept");
    writeFile(m_files + QStringLiteral("/Kept.xlsx"), "newer");
    // With the extension cut off these leave an empty name, "." and "..", none of which can name a
    // set or a file.
    for (const char* name : {".xlsx", "..xlsx", "...xlsx"})
        writeFile(m_files + QLatin1Char('/') + QLatin1String(name), "x");
    chooseInDialog({m_files + QStringLiteral("/Kept.xlsx"), m_files + QStringLiteral("/.xlsx"),
                    m_files + QStringLiteral("/..xlsx"), m_files + QStringLiteral("/...xlsx")});
    // Cleared so that the places in m_boxes follow the order of the chosen files: 0 for Kept.xlsx,
    // 1 to 3 for the three names.
    m_boxes.clear();
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    EXPECT_EQ(readFile(tables() + QStringLiteral("/Kept.xlsx")), QByteArray("kept"));
    // The file in the folder belongs to no set of this space, and the refused choice does not make
    // one for it either.
    EXPECT_EQ(set(QStringLiteral("Kept")), nullptr);
    EXPECT_TRUE(space()->children().empty()) << "no set is made of a refused file";
    // One box each: the existing workbook and the three names.
    ASSERT_EQ(m_boxes.size(), 4) << qPrintable(m_boxes.join(QLatin1Char('\n')));
    EXPECT_TRUE(m_boxes[0].contains(QStringLiteral("already exists"))) << qPrintable(m_boxes[0]);
    for (int i = 1; i < 4; ++i)
        EXPECT_TRUE(m_boxes[i].contains(QStringLiteral("cannot name a set"))) << qPrintable(m_boxes[i]);
    // Names that begin with a dot count as hidden on Unix, so without the Hidden flag a copied
    // ".xlsx" would not be listed and the comparison would miss it.
    const QStringList inTables = QDir(tables()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(inTables, QStringList{QStringLiteral("Kept.xlsx")});
}

TEST_F(LoaderWindow, DroppedWorkbooksMakeSetsAndOtherFilesArePassedOver)
{
    writeFile(m_files + QStringLiteral("/Dropped.xls"), "xls");
    writeFile(m_files + QStringLiteral("/notes.txt"), "text");
    QMimeData data;
    // The text file is put first on purpose: the drag is judged by its first file, while the drop
    // goes through the whole list.
    data.setUrls({QUrl::fromLocalFile(m_files + QStringLiteral("/notes.txt")),
                  QUrl::fromLocalFile(m_files + QStringLiteral("/Dropped.xls"))});
    // A drag whose first file is no workbook is refused as a whole.
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent handles the event before it returns, so the accepted flag can be read on the next
    // line.
    QApplication::sendEvent(m_window, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The drop straight to the window (outside a real drag the application delivers drops to
    // nobody): one with a workbook among other files.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    // event() is public in QObject but protected in QWidget, hence the cast; the call is virtual
    // and still reaches the window's own handler.
    static_cast<QObject*>(m_window)->event(&drop);
    EXPECT_NE(set(QStringLiteral("Dropped")), nullptr) << qPrintable(consoleText(m_window));
    EXPECT_EQ(set(QStringLiteral("notes")), nullptr);
    EXPECT_TRUE(QFileInfo::exists(tables() + QStringLiteral("/Dropped.xls")));

    // Both events below keep only a pointer to the mime data, so it has to outlive them.
    QMimeData workbookFirst;
    workbookFirst.setUrls({QUrl::fromLocalFile(m_files + QStringLiteral("/Dropped.xls"))});
    QDragEnterEvent accepted(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &workbookFirst, Qt::LeftButton,
                             Qt::NoModifier);
    QApplication::sendEvent(m_window, &accepted);
    EXPECT_TRUE(accepted.isAccepted());
    // Copy and link are both offered and the window settles on link. The workbook is copied into
    // the tables folder all the same, but by the loader itself, as the check of Dropped.xls shows.
    EXPECT_EQ(accepted.dropAction(), Qt::LinkAction);
}

TEST_F(LoaderWindow, ACheckOfTheCurrentSetRunsToItsEndAndReportsInTheConsole)
{
    makeTagWorkbook(m_files + QStringLiteral("/Line1.xlsx"), 5);
    chooseInDialog({m_files + QStringLiteral("/Line1.xlsx")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    ASSERT_NE(m_window->formView(), nullptr);
    // Drops the boxes of making the set, so that the list holds only what the check asks.
    m_boxes.clear();
    m_window->formView()->clickButtonCheck();
    // The sink has answered Yes by now, so the check has been started when clickButtonCheck
    // returns; a No would leave nothing to wait for.
    EXPECT_TRUE(m_boxes.contains(QStringLiteral("Do you want to start checking?")));
    // The closing lines of the console and the label are read only after the model and the form
    // have come to rest.
    ASSERT_TRUE(waitIdle());
    const QString console = consoleText(m_window);
    EXPECT_TRUE(console.contains(QStringLiteral("Operation completed at"))) << qPrintable(console);
    EXPECT_EQ(m_window->formView()->currentOperationLabel()->text(), QStringLiteral("Operation is finished."));
    EXPECT_FALSE(m_window->formView()->progressBar()->isVisible());
}

TEST_F(LoaderWindow, ASetWithoutItsWorkbookIsRefusedWithOneErrorAndNothingStarts)
{
    // Made directly in the space and not from a chosen file, so the set has a name and a form but
    // no workbook.
    space()->createModel(phm::ModelPtr(), QStringLiteral("Empty"), false, QStringLiteral("Create object"));
    ASSERT_NE(m_window->formView(), nullptr);
    m_boxes.clear();
    m_window->formView()->clickButtonCheck();
    // The workbook is looked for before the question is asked, so the refusal leaves the list of
    // boxes empty.
    EXPECT_TRUE(m_boxes.isEmpty()) << "no question, no box";
    EXPECT_FALSE(m_window->downloadModel()->isBusy());
    // Nothing was started, so there is nothing to wait for and the console can be read at once.
    EXPECT_TRUE(consoleText(m_window).contains(QStringLiteral("For node Empty file is not assigned.")))
        << qPrintable(consoleText(m_window));
    EXPECT_EQ(m_window->findChild<QPushButton*>(QStringLiteral("buttonCountErrors"))->text(), QStringLiteral("1 error(s)"));
    // The same error is a row of the list.
    QAbstractItemModel* list = m_window->messageView()->model();
    ASSERT_EQ(list->rowCount(), 1);
    // Column 4 holds the text of the message, the same words as in the console.
    EXPECT_EQ(list->index(0, 4).data().toString(), QStringLiteral("For node Empty file is not assigned."));
}

TEST_F(LoaderWindow, ABatchCheckGoesOverTheMarkedSetsOnly)
{
    for (const char* name : {"A1", "B2", "C3"})
        makeTagWorkbook(m_files + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".xlsx"), 3);
    chooseInDialog({m_files + QStringLiteral("/A1.xlsx"), m_files + QStringLiteral("/B2.xlsx"),
                    m_files + QStringLiteral("/C3.xlsx")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    // The unmarked B2 lies between the two marked sets, so a batch that ran from the first mark to
    // the last would take it as well and be caught by the count below.
    MainWindow::setMarked(set(QStringLiteral("A1")), true);
    MainWindow::setMarked(set(QStringLiteral("C3")), true);
    ASSERT_EQ(m_window->markedSets().size(), 2);
    // setMarked is static and works on the set alone, so the window is told to bring its buttons
    // in line before the batch starts.
    m_window->updateUI();
    m_boxes.clear();
    // Returns only when the batch is over, with events handled meanwhile; that is why
    // isBatchRunning is already false below and no wait is needed.
    m_window->actionCheck();
    EXPECT_TRUE(m_boxes.contains(QStringLiteral("Do you want to start check?")));
    EXPECT_FALSE(m_window->isBatchRunning());
    const QString console = consoleText(m_window);
    // One such line per checked set: A1 and C3 give two, and a check of B2 would make it three.
    EXPECT_EQ(console.count(QStringLiteral("Operation completed at")), 2) << qPrintable(console);
    EXPECT_TRUE(console.contains(QStringLiteral("Check completed"))) << qPrintable(console);
    // The label keeps the text of the last set taken, which is C3.
    EXPECT_EQ(m_window->findChild<QLabel*>(QStringLiteral("labelBatchOperation"))->text(), QStringLiteral("Check file C3..."));
}

TEST_F(LoaderWindow, AbortDuringTheSecondSetEndsTheBatchThereAndTheThirdIsNeverMadeCurrent)
{
    // With 4000 rows a check lasts long enough for the timer below to find the second one running;
    // a check of a few rows could end unseen.
    for (const char* name : {"P1", "P2", "P3"})
        makeTagWorkbook(m_files + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".xlsx"), 4000);
    chooseInDialog({m_files + QStringLiteral("/P1.xlsx"), m_files + QStringLiteral("/P2.xlsx"),
                    m_files + QStringLiteral("/P3.xlsx")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    for (const char* name : {"P1", "P2", "P3"})
        MainWindow::setMarked(set(QLatin1String(name)), true);
    m_window->updateUI();
    // Collects the names of the sets that become current, so that the test can tell that P3 was
    // not even opened. The signal also comes with a null model when no set is current, which is
    // passed over.
    QStringList current;
    const QMetaObject::Connection follow = QObject::connect(space(), &phm::Space::currentModelChanged, m_window, [&](phm::Model* now, phm::Model*) {
        if (now)
            current << now->name();
    });
    auto* abort = m_window->findChild<QPushButton*>(QStringLiteral("buttonAbort"));
    ASSERT_NE(abort, nullptr);
    // The user presses "Прервать" once the second set's check runs.
    bool pressed = false;
    QTimer watch;
    // An interval of 0 fires whenever the event loop has nothing else to do. The timer works
    // during actionCheck because the batch handles events while it waits for each set.
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // The press is made once, and only when a model exists, is busy and belongs to P2. A click
        // between two sets, or during P1, would test another moment of the batch.
        DownloadModel* model = m_window->downloadModel();
        if (pressed || !model || !model->isBusy() || !model->phModel() || model->phModel()->name() != QLatin1String("P2"))
            return;
        pressed = true;
        QTest::mouseClick(abort, Qt::LeftButton);
    });
    watch.start();
    // Making the three sets and marking them has nothing to do with the batch; the list starts
    // empty right before it.
    current.clear();
    m_window->actionCheck();
    watch.stop();
    // The slot writes into a local list, so the connection has to be cut before the test ends: the
    // closing in TearDown can change the current set again.
    QObject::disconnect(follow);
    // Without this a batch that ran too fast would fail the later expectations for the wrong
    // reason.
    ASSERT_TRUE(pressed) << "the second set's check was never seen running";
    EXPECT_FALSE(m_window->isBatchRunning());
    const QString console = consoleText(m_window);
    EXPECT_TRUE(console.contains(QStringLiteral("Check canceled"))) << qPrintable(console.right(2000));
    EXPECT_FALSE(console.contains(QStringLiteral("Check completed")));
    EXPECT_FALSE(current.contains(QStringLiteral("P3"))) << qPrintable(current.join(QLatin1Char(' ')));
    // The bar counts sets, not rows: it stands at 2 of 3, the place of the set that was aborted.
    EXPECT_EQ(m_window->findChild<QProgressBar*>(QStringLiteral("batchProgressBar"))->value(), 2);
}

TEST_F(LoaderWindow, TheHostsCloseAbortsARunningCheckAndWaitsForItBeforeTheSpaceGoes)
{
    // Enough rows that the check is still running when the next few lines look at it.
    makeTagWorkbook(m_files + QStringLiteral("/Big.xlsx"), 3000);
    chooseInDialog({m_files + QStringLiteral("/Big.xlsx")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    ASSERT_NE(m_window->formView(), nullptr);
    DownloadModel* model = m_window->downloadModel();
    m_window->formView()->clickButtonCheck();
    // The two closes below mean something only while the check runs, so the test stops here if it
    // has already ended.
    ASSERT_TRUE(model->isBusy());
    // The user's close is refused while the check runs.
    m_boxes.clear();
    // QWidget::close returns false when the close event was not accepted, so the window is still
    // there for the second close.
    EXPECT_FALSE(m_window->close());
    EXPECT_TRUE(m_boxes.contains(QStringLiteral("Wait until the operation is completed.")));
    // The host's close: the window ends what runs and goes; the space is saved and deleted after.
    QPointer<MainWindow> window(m_window);
    // Unlike the user's close this one is not refused. The QPointer turns null when the window
    // object is deleted, not when it is merely hidden, so the wait below covers the end of the
    // running check as well.
    m_plugin->CloseDevice();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.isNull(); }));
    // Reached only after the window is gone; the space belongs to the device, and destroying it
    // earlier would take it from under the running check.
    m_plugin->OnDestroyObject();
    m_plugin->DeleteObject();
    // Tells TearDown that the device is already gone, so that it is not closed and deleted a
    // second time.
    m_plugin = nullptr;
}

TEST_F(LoaderWindow, MarksOfTheSetsAreTheirCheckedPropertyInTheMarkColumn)
{
    for (const char* name : {"First", "Second"})
        space()->createModel(phm::ModelPtr(), QLatin1String(name), false, QStringLiteral("Create object"));
    // A second model over the same space, beside the one the panel uses. It lives on the stack and
    // is destroyed at the end of the body, before TearDown closes the space.
    sheetloader::PhSpaceModel model(space(), nullptr);
    ASSERT_EQ(model.rowCount(), 2);
    ASSERT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("*"));
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
    // Rows are labelled from 1, so section 1 reads 2.
    EXPECT_EQ(model.headerData(1, Qt::Vertical).toInt(), 2);
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("First"));
    // The mark column answers the check state role only; a display value would put text beside the
    // box.
    EXPECT_FALSE(model.index(0, 0).data(Qt::DisplayRole).isValid());
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_TRUE(model.flags(model.index(1, 0)) & Qt::ItemIsUserCheckable);
    EXPECT_FALSE(model.flags(model.index(1, 1)) & Qt::ItemIsEditable);
    // The mark is written once through the model and then read back three ways: by the model's
    // role, as the set's own "checked" property, and through the window's list of marked sets.
    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.index(1, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_TRUE(set(QStringLiteral("Second"))->property("checked").toBool());
    ASSERT_EQ(m_window->markedSets().size(), 1);
    EXPECT_EQ(m_window->markedSets().front()->name(), QStringLiteral("Second"));
}

TEST_F(LoaderWindow, ThePanelsCommonBoxMarksTheListedSetsAndABusyPanelOffersNothing)
{
    for (const char* name : {"Alpha", "Beta", "Gamma"})
        space()->createModel(phm::ModelPtr(), QLatin1String(name), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->view()->model()->rowCount(), 3);
    // The filter matches inside the name and ignores case: "ET" is found in Beta and in neither
    // Alpha nor Gamma.
    panel->editFilter()->setText(QStringLiteral("ET"));
    EXPECT_EQ(panel->view()->model()->rowCount(), 1);
    // The box acts on the listed rows, so Beta alone is marked although the space has three sets.
    panel->checkBoxCommon()->setCheckState(Qt::Checked);
    ASSERT_EQ(m_window->markedSets().size(), 1);
    EXPECT_EQ(m_window->markedSets().front()->name(), QStringLiteral("Beta"));
    panel->editFilter()->clear();
    // With the filter gone the box speaks for three sets, one of them marked, hence the partial
    // state.
    EXPECT_EQ(panel->checkBoxCommon()->checkState(), Qt::PartiallyChecked);
    EXPECT_TRUE(m_window->findChild<QPushButton*>(QStringLiteral("buttonCheck"))->isEnabled());
    EXPECT_TRUE(panel->action(QStringLiteral("actionCreate"))->isEnabled());
    // Busy switches off the actions and the view together, so the list of sets cannot be changed
    // from the panel while an operation works on it.
    panel->setBusy(true);
    EXPECT_FALSE(panel->action(QStringLiteral("actionCreate"))->isEnabled());
    EXPECT_FALSE(panel->action(QStringLiteral("actionDelete"))->isEnabled());
    EXPECT_FALSE(panel->view()->isEnabled());
    // Leaving the busy state works the actions out again; the marks and the filter are not
    // involved.
    panel->setBusy(false);
    EXPECT_TRUE(panel->action(QStringLiteral("actionCreateFromXLS"))->isEnabled());
}

TEST_F(LoaderWindow, SpellingIsOnByDefaultAndItsSwitchIsKeptInTheSettings)
{
    QAction* spell = m_window->action(QStringLiteral("actionCheckSpell"));
    ASSERT_NE(spell, nullptr);
    EXPECT_TRUE(spell->isCheckable());
    EXPECT_TRUE(spell->isChecked()) << "\"CheckSpellMode\" defaults to true";
    // Triggering a checkable action flips it, so one trigger takes it from on to off.
    spell->trigger();
    EXPECT_FALSE(spell->isChecked());
    // The user closes the window: its settings go to the space's registry entry.
    const QString entry = space()->getRegEntry();
    EXPECT_TRUE(m_window->close());
    // The window is gone after this and space() goes through it, which is why the entry's name was
    // taken before the close.
    ASSERT_TRUE(testsupport::pumpUntil([] { return MainWindow::instance() == nullptr; }));
    auto settings = win::openRegistrySettings(entry);
    // A value that was not written would read as false too; the row "CheckSpellMode=00000000"
    // below proves that it was stored.
    EXPECT_EQ(settings->value(QStringLiteral("Settings/CheckSpellMode")).toBool(), false);
    EXPECT_FALSE(settings->value(QStringLiteral("Settings/MainWindowGeometry")).toByteArray().isEmpty());
    // The registry database holds them, as the sqlite3 shell reads it.
    QProcess sqlite;
    // Each row comes out as name=HEX. The switch is a 32-bit number, so off is four zero bytes,
    // that is eight zeros.
    sqlite.start(QStringLiteral("sqlite3"), {qEnvironmentVariable("ULVO_REGISTRY"),
                                             QStringLiteral("SELECT CAST(name AS TEXT) || '=' || hex(data) FROM vals;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QStringList rows = QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'));
    EXPECT_TRUE(rows.contains(QStringLiteral("CheckSpellMode=00000000"))) << rows.join('|').toStdString();
    // The window's and the panel's geometry ("Panels/PanelPhSpace/Geometry") and the window's state.
    for (const char* name : {"MainWindowGeometry=", "MainWindowState=", "Geometry="}) {
        bool found = false;
        // More than eight hex digits after the name means more than four bytes, so an empty value
        // or a plain number does not pass. For "Geometry=" the row must be longer than 9 + 8 = 17
        // characters, and startsWith keeps "MainWindowGeometry=" from counting for it.
        for (const QString& row : rows)
            found = found || (row.startsWith(QLatin1String(name)) && row.size() > int(std::strlen(name)) + 8);
        EXPECT_TRUE(found) << name << " " << rows.join('|').toStdString();
    }
}

TEST_F(LoaderWindow, TheParameterManagerWithoutAWizardRunningSaysSo)
{
    m_boxes.clear();
    m_window->action(QStringLiteral("actionParamFinder"))->trigger();
    ASSERT_FALSE(m_boxes.isEmpty());
    // The box is raised within the trigger, so its text can be read right after it.
    EXPECT_TRUE(m_boxes.front().contains(QStringLiteral("<Волшебник>"))) << qPrintable(m_boxes.front());
}

namespace {

// The object names of a tool bar's or menu's actions, "" for a separator.
QStringList actionNames(const QList<QAction*>& actions)
{
    // The empty string keeps the separators in the result, so one comparison covers the actions,
    // their order and their grouping.
    QStringList names;
    for (QAction* a : actions)
        names << (!a || a->isSeparator() ? QString() : a->objectName());
    return names;
}

// Clicks the panel's tool bar button of the action.
void clickTool(sheetloader::PhSpacePanel* panel, const char* name)
{
    // widgetForAction gives null for an action that has no button on this bar. A disabled button
    // ignores the click, so callers wait for or check the enabled state where it matters.
    QWidget* button = panel->toolBar()->widgetForAction(panel->action(QLatin1String(name)));
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

// Makes the set of the name the view's current row by a click on its name.
void clickSet(sheetloader::PhSpacePanel* panel, const QString& name)
{
    // The row is looked up by the shown name, because the view sorts and filters and its rows do
    // not match the order in which the sets were made.
    QAbstractItemModel* shown = panel->view()->model();
    for (int row = 0; row < shown->rowCount(); ++row) {
        const QModelIndex index = shown->index(row, 1);
        if (index.data().toString() != name)
            continue;
        // The row is brought into sight first: the rectangle of a row scrolled away lies outside
        // the viewport and the click would miss it. The click goes to the viewport because
        // visualRect counts in its coordinates.
        panel->view()->scrollTo(index);
        QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, {}, panel->view()->visualRect(index).center());
        return;
    }
    // Records the failure without ending the caller, which goes on with whatever row was current
    // before.
    ADD_FAILURE() << "no set " << name.toStdString();
}

QStringList rootNames(sheetloader::PhSpace* space)
{
    // Takes the names in the space's own order, not in the sorted order of the panel.
    QStringList names;
    for (const phm::ModelPtr& m : space->children())
        names << m->name();
    return names;
}

} // namespace

TEST_F(LoaderWindow, BelowTheAdvancedEditorsLevelADropMakesNothingAndTheFileActionsAreOff)
{
    writeFile(m_files + QStringLiteral("/Low.xlsx"), "low");
    // Level 2 is the highest that is still refused and level 3 the lowest that is allowed, so the
    // two halves of the test sit on either side of the limit.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(2)));
    for (const char* name : {"actionCreateFromXLS", "actionCreateRootModel", "actionLoadRootModelFromFile",
                             "actionLoadRootModelFromRepository"})
        EXPECT_FALSE(m_window->action(QLatin1String(name))->isEnabled()) << name;
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(m_files + QStringLiteral("/Low.xlsx"))});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window, &enter);
    EXPECT_FALSE(enter.isAccepted());
    // The drop is sent although the drag was refused, so the drop handler has to look at the level
    // itself and cannot lean on the drag check.
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(m_window)->event(&drop);
    EXPECT_TRUE(space()->children().empty());
    // The workbook must not be copied either; a copy left behind would later stand in the way of a
    // set of that name.
    EXPECT_FALSE(QFileInfo::exists(tables() + QStringLiteral("/Low.xlsx")));
    // At the advanced editor's level the same drop makes the set.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    // New event objects, since the first pair already carries the outcome of the lower level.
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_window, &again);
    EXPECT_TRUE(again.isAccepted());
    QDropEvent dropAgain(QPointF(10, 10), Qt::CopyAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
    static_cast<QObject*>(m_window)->event(&dropAgain);
    EXPECT_NE(set(QStringLiteral("Low")), nullptr);
}

// Below the chief editor's level the grey create and load actions say why, where the engineer
// looks: their tool tips and status tips, and the status bar (also when the window opens at such
// a level); at a level that allows them their own tips come back and the message goes.
TEST_F(LoaderWindow, GreyCreateAndLoadActionsNameTheLevelNeededAndTheLevelHeld)
{
    // This is the level noted in SetUp before it was raised to 4; at an allowed level the message
    // checked next would not be there.
    ASSERT_FALSE(m_levelAtOpen.isAdvancedEditor()) << "the window opens at the level of a user";
    EXPECT_EQ(m_statusAtOpen, QStringLiteral("Нужен уровень доступа «Главный редактор», у вас «%1»").arg(m_levelAtOpen.toString()));

    // The window and the panel are asked separately, as each looks up its own actions by name; a
    // missing one is caught by the null check in the loop that collects the tips.
    QList<QAction*> actions;
    for (const char* name : {"actionCreateFromXLS", "actionCreateRootModel", "actionLoadRootModelFromFile",
                             "actionLoadRootModelFromRepository", "actionCheckSpell"})
        actions << m_window->action(QLatin1String(name));
    for (const char* name : {"actionCreate", "actionCreateFromXLS", "actionLoadFromFile", "actionLoadFromRepository",
                             "actionPaste"})
        actions << m_window->panel()->action(QLatin1String(name));
    // The actions' own tips, collected at the level 4 of SetUp. The two lists run parallel to the
    // list of actions, so entry i belongs to action i.
    QStringList toolTips;
    QStringList statusTips;
    for (QAction* a : actions) {
        ASSERT_NE(a, nullptr);
        toolTips << a->toolTip();
        statusTips << a->statusTip();
    }

    struct Case {
        int level;
        const char* held;
    };
    // The three levels below the limit, each with its name as it should appear after "у вас". For
    // level 2 the message ends with «Редактор».
    const Case cases[] = {{0, "Пользователь"}, {1, "Опытный пользователь"}, {2, "Редактор"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.held);
        space()->setLevelAccess(LevelAccess(ERTLevelAccess(c.level)));
        const QString expected = QStringLiteral("Нужен уровень доступа «Главный редактор», у вас «%1»").arg(QString::fromUtf8(c.held));
        for (QAction* a : actions) {
            // The explanation replaces both tips, so the action's usual tip must not show through
            // at a refused level.
            EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
            EXPECT_EQ(a->toolTip(), expected) << a->objectName().toStdString();
            EXPECT_EQ(a->statusTip(), expected) << a->objectName().toStdString();
        }
        EXPECT_EQ(m_window->statusBar()->currentMessage(), expected);
    }

    // The first level that allows the actions again. The tips have to come back exactly; a message
    // left over from the loop would differ from the collected ones.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    for (int i = 0; i < actions.size(); ++i) {
        EXPECT_EQ(actions[i]->toolTip(), toolTips[i]) << actions[i]->objectName().toStdString();
        EXPECT_EQ(actions[i]->statusTip(), statusTips[i]) << actions[i]->objectName().toStdString();
    }
    // The enabled state is tested on one action only, as others hang on more than the level:
    // paste, for one, also needs a set on the clipboard.
    EXPECT_TRUE(m_window->action(QStringLiteral("actionCreateRootModel"))->isEnabled());
    EXPECT_TRUE(m_window->statusBar()->currentMessage().isEmpty());
}

TEST_F(LoaderWindow, FullScreenNamesTheWayBackAndReturnsToTheWindowsFormerState)
{
    QAction* toggle = m_window->action(QStringLiteral("actionToggleFullscreen"));
    EXPECT_EQ(toggle->text(), QStringLiteral("Return to fullscreen mode"));
    EXPECT_EQ(toggle->shortcut(), QKeySequence(Qt::Key_F11));
    // Maximized first, so that the way back can be told apart from a return to the normal size.
    m_window->showMaximized();
    toggle->trigger();
    // The change of state is reported through events, so it is awaited before the text is read;
    // the same goes for the way back.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_window->isFullScreen(); }));
    EXPECT_EQ(toggle->text(), QStringLiteral("Return to window mode"));
    toggle->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !m_window->isFullScreen(); }));
    EXPECT_TRUE(m_window->isMaximized()) << "back to maximized";
    EXPECT_EQ(toggle->text(), QStringLiteral("Return to fullscreen mode"));
}

TEST_F(LoaderWindow, ThePanelsToolBarAndMenuCarryTheSetActionsAndCopyPasteAndCutWorkAtTheTopLevel)
{
    // The clipboard is shared by the whole process; a set copied by an earlier test would make
    // paste available too soon.
    QApplication::clipboard()->clear();
    space()->createModel(phm::ModelPtr(), QStringLiteral("Alpha"), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    EXPECT_EQ(actionNames(panel->toolBar()->actions()),
              (QStringList{"actionCreateFromXLS", "", "actionCreate", "actionLoadFromFile", "actionLoadFromRepository", "",
                           "actionCopy", "actionPaste", "actionCut", "actionDelete"}));
    EXPECT_EQ(actionNames(panel->contextActions()),
              (QStringList{"actionSaveToFile", "actionSaveToRepository", "", "actionCopy", "actionPaste", "actionCut",
                           "actionDelete", "", "actionProperty"}));
    EXPECT_EQ(panel->action(QStringLiteral("actionCopy"))->statusTip(), QStringLiteral("Копировать таблицу описания в буфер обмена"));
    // Every action but the two server ones shows its picture from the loader's resources.
    for (QAction* a : panel->actions()) {
        // True for each action but the two publishing ones. The comparison works both ways, so a
        // picture that turned up on those two would fail as well.
        const bool pictured = a->objectName() != QLatin1String("actionPublishToWeb")
                              && a->objectName() != QLatin1String("actionPublishToServer");
        EXPECT_EQ(!a->icon().pixmap(16, 16).isNull(), pictured) << a->objectName().toStdString();
    }
    // The server actions are shown as far as the application's settings use those servers (the
    // device's own settings here, whose defaults use all three).
    ASSERT_TRUE(hasApplicationConfig());
    const ApplicationConfig& settings = applicationConfig();
    // Pairs each action with the setting that decides about it, so the test follows the settings
    // and does not take all servers for granted.
    const struct {
        const char* name;
        bool used;
    } servers[] = {{"actionSaveToRepository", settings.useRepositoryServer()},
                   {"actionLoadFromRepository", settings.useRepositoryServer()},
                   {"actionPublishToWeb", settings.useHttpGate()},
                   {"actionPublishToServer", settings.useUpdateServer()}};
    for (const auto& server : servers)
        EXPECT_EQ(panel->action(QLatin1String(server.name))->isVisible(), server.used) << server.name;

    clickSet(panel, QStringLiteral("Alpha"));
    ASSERT_NE(panel->selectedModel(), nullptr);
    EXPECT_EQ(panel->selectedModel()->name(), QStringLiteral("Alpha"));
    // The clipboard was emptied at the start, so copy is available for the current set while paste
    // is not.
    EXPECT_FALSE(panel->action(QStringLiteral("actionPaste"))->isEnabled()) << "nothing to paste yet";
    EXPECT_TRUE(panel->action(QStringLiteral("actionCopy"))->isEnabled());
    clickTool(panel, "actionCopy");
    // Paste becomes available when the change of the clipboard is announced, which takes a turn of
    // the event loop.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return panel->action(QStringLiteral("actionPaste"))->isEnabled(); }))
        << "the clipboard holds a set now";
    // The space asks whether the set of that name is replaced: No keeps both.
    win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
        // Replaces the fixture's sink until the end of the test. No has to be given to
        // Yes/No/Cancel boxes too, since an OK is no answer to either kind.
        m_boxes << r.text;
        return (r.type & 0xF) == MB_YESNO || (r.type & 0xF) == MB_YESNOCANCEL ? IDNO : IDOK;
    });
    clickTool(panel, "actionPaste");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return space()->children().size() == 2; })) << rootNames(space()).join('|').toStdString();
    for (const phm::ModelPtr& m : space()->children())
        EXPECT_FALSE(m->parent()) << "pasted at the top level: " << m->name().toStdString();
    // The pasted set comes after Alpha in the space, so it is entry 1. Its name has to differ,
    // because both sets are kept.
    const QString pasted = rootNames(space()).at(1);
    EXPECT_NE(pasted, QStringLiteral("Alpha"));

    // Cut takes the set away; a paste brings it back.
    clickSet(panel, pasted);
    // Makes sure the click reached the copy; a cut of Alpha would leave the same count of one set.
    ASSERT_EQ(panel->selectedModel()->name(), pasted);
    clickTool(panel, "actionCut");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return space()->children().size() == 1; }));
    EXPECT_EQ(rootNames(space()), QStringList{"Alpha"});
    // Pastes what the cut has put on the clipboard, so the count goes from one back to two.
    clickTool(panel, "actionPaste");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return space()->children().size() == 2; }));

    // Below the advanced editor's level the panel changes nothing.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(2)));
    // Copy and save are off as well, although they would leave the space as it is.
    for (const char* name : {"actionCreate", "actionCopy", "actionPaste", "actionCut", "actionDelete", "actionCreateFromXLS",
                             "actionSaveToFile", "actionProperty"})
        EXPECT_FALSE(panel->action(QLatin1String(name))->isEnabled()) << name;
}

TEST_F(LoaderWindow, ASetSavedToAFileIsDeletedByTheDelKeyAndLoadedBackFromTheFile)
{
    // Level 3 may save and load but is below the administrator, so the open dialog offers a single
    // format in the first half.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    space()->createModel(phm::ModelPtr(), QStringLiteral("Beta"), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    clickSet(panel, QStringLiteral("Beta"));
    const QString packed = m_files + QStringLiteral("/Beta.shlx");
    // A file left by an earlier run would satisfy the size check before anything was saved.
    QFile::remove(packed);
    QStringList filters;
    // The filters are kept in the order the dialogs open: saving first, loading second, then the
    // administrator's loading.
    win::setDialogSink([&](const win::DialogRequest& r) {
        filters << r.filter;
        win::DialogAnswer answer;
        answer.result = 1;
        answer.paths = QStringList{packed};
        return answer;
    });
    panel->contextActions().front()->trigger(); // "Сохранить в файле..."
    // Waits for content and not just for the file, which exists but is empty for a moment while it
    // is written.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFileInfo(packed).size() > 0; })) << qPrintable(packed);

    panel->view()->setFocus();
    // The key goes to the view, which has the focus. The question that a deletion may ask is
    // answered Yes by the fixture's sink.
    QTest::keyClick(panel->view(), Qt::Key_Delete);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return space()->children().isEmpty(); })) << "Del deletes the current set";

    clickTool(panel, "actionLoadFromFile");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return space()->children().size() == 1; }));
    EXPECT_EQ(rootNames(space()), QStringList{"Beta"});
    // Both dialogs offer the loader's packed sets: the current format for saving and, below the
    // administrator, for opening.
    EXPECT_EQ(filters, (QStringList{QStringLiteral("Tables (*.shlx)"), QStringLiteral("Tables (*.shlx)")}));
    // An administrator may also open the older loader's packed sets; a cancelled dialog loads nothing.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    win::setDialogSink([&](const win::DialogRequest& r) {
        // An answer as constructed counts as a cancelled dialog; the filter is still recorded, so
        // the list grows to three.
        filters << r.filter;
        return win::DialogAnswer();
    });
    clickTool(panel, "actionLoadFromFile");
    ASSERT_EQ(filters.size(), 3);
    EXPECT_EQ(filters.back(), QStringLiteral("Tables (*.shlx);;Tables v1 (*.SheetLoader)"));
    EXPECT_EQ(rootNames(space()), QStringList{"Beta"});
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    EXPECT_EQ(space()->saveFileFilter(false), QStringLiteral("Tables (*.shlx)"));
    EXPECT_EQ(space()->openFileFilter(false), QStringLiteral("Tables (*.shlx)"));
    // With true the filters come as bare patterns joined by commas, with false as the named
    // entries a dialog shows, joined by two semicolons.
    EXPECT_EQ(space()->openFileFilter(true), QStringLiteral("*.shlx"));
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    EXPECT_EQ(space()->openFileFilter(false), QStringLiteral("Tables (*.shlx);;Tables v1 (*.SheetLoader)"));
    EXPECT_EQ(space()->openFileFilter(true), QStringLiteral("*.shlx,*.SheetLoader"));
    // Even an administrator saves in the current format only; the older one is offered for opening
    // alone.
    EXPECT_EQ(space()->saveFileFilter(true), QStringLiteral("*.shlx"));
}

TEST_F(LoaderWindow, AnAdministratorWritesTheCurrentSetToXmlThatPythonReads)
{
    // A Cyrillic name, so that the file also has to declare and use its encoding correctly for the
    // other reader.
    space()->createModel(phm::ModelPtr(), QStringLiteral("Котельная"), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    clickSet(panel, QStringLiteral("Котельная"));
    QAction* xml = panel->action(QStringLiteral("actionSaveToXml"));
    // Level 3 allows the other set actions but not this one, which starts at 4.
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(3)));
    EXPECT_FALSE(xml->isEnabled()) << "an administrator's action";
    space()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    ASSERT_TRUE(xml->isEnabled());
    const QString path = m_files + QStringLiteral("/boiler.xml");
    // Removed first, so that the size tested below belongs to the file written by this test.
    QFile::remove(path);
    chooseInDialog({path});
    xml->trigger();
    ASSERT_TRUE(QFileInfo(path).size() > 0) << qPrintable(path);
    QProcess python;
    // The parser looks for the name in the attribute values and the text of all elements and
    // prints True when it is found; "v or ''" covers elements without text. The path travels as an
    // argument, so it needs no quoting inside the script.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                 "root = E.parse(sys.argv[1]).getroot()\n"
                                 "print(any('Котельная' in (v or '') for e in root.iter() for v in list(e.attrib.values()) + [e.text]))"),
                  path});
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("True"))
        << python.readAllStandardError().toStdString();
}

TEST_F(LoaderWindow, PropertiesRenameTheSetAndABusyPanelOffersNoSetActionEvenByItsShortcut)
{
    space()->createModel(phm::ModelPtr(), QStringLiteral("Gamma"), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    clickSet(panel, QStringLiteral("Gamma"));
    win::setDialogSink([](const win::DialogRequest& r) {
        win::DialogAnswer answer;
        // Requests that bring a dialog along get its first line edit filled in and are accepted;
        // the others fall through with the default answer, which counts as cancelled.
        if (r.dialog) {
            const QList<QLineEdit*> edits = r.dialog->findChildren<QLineEdit*>();
            if (!edits.isEmpty())
                edits.front()->setText(QStringLiteral("Gamma 2"));
            r.dialog->accept();
            answer.result = 1;
        }
        return answer;
    });
    panel->contextActions().back()->trigger(); // "Свойства"
    // The rename happens within the trigger, so the names can be compared without waiting.
    EXPECT_EQ(rootNames(space()), QStringList{"Gamma 2"});

    // A shortcut belongs to its action, so a disabled action does not fire on Del either;
    // disabling the view or the tool bar alone would leave that way open.
    panel->setBusy(true);
    for (QAction* a : panel->actions())
        EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    EXPECT_FALSE(panel->toolBar()->isEnabled());
    QTest::keyClick(panel->view(), Qt::Key_Delete);
    // Lets anything the key may have posted run before the sets are counted; without it a late
    // deletion would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_EQ(space()->children().size(), 1) << "Del while busy deletes nothing";
    panel->setBusy(false);
    // Gamma 2 is still the current set, so the actions that need one are available again.
    EXPECT_TRUE(panel->action(QStringLiteral("actionDelete"))->isEnabled());
}

TEST_F(LoaderWindow, TheMergeButtonFollowsTheMarksAndTheWorkAreaTheCurrentSet)
{
    auto* append = m_window->findChild<QPushButton*>(QStringLiteral("buttonAppend"));
    auto* view = m_window->findChild<QWidget*>(QStringLiteral("view"));
    ASSERT_NE(append, nullptr);
    ASSERT_NE(view, nullptr);
    // isHidden speaks of the widget's own state, while isVisible would also be false because of a
    // hidden parent.
    EXPECT_TRUE(view->isHidden()) << "no current set: no work area";
    writeFile(m_files + QStringLiteral("/Merge1.xlsx"), "one");
    chooseInDialog({m_files + QStringLiteral("/Merge1.xlsx")});
    m_window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    ASSERT_NE(m_window->formView(), nullptr);
    EXPECT_FALSE(view->isHidden());
    // A current set is not enough for a merge: the button goes by the marks, and a new set has
    // none.
    EXPECT_FALSE(append->isEnabled()) << "no marks";
    sheetloader::PhSpacePanel* panel = m_window->panel();
    // Clicks the box as a user would, which marks the one listed set. The tool tip then names what
    // the next click does, hence "Uncheck all files" while all are marked.
    panel->checkBoxCommon()->click();
    EXPECT_TRUE(panel->hasCheckedModels());
    EXPECT_TRUE(append->isEnabled());
    EXPECT_EQ(panel->checkBoxCommon()->toolTip(), QStringLiteral("Uncheck all files"));
    // The second click takes the mark away again and the button and the tool tip follow, so
    // neither depends on a change of the current set.
    panel->checkBoxCommon()->click();
    EXPECT_FALSE(append->isEnabled());
    EXPECT_EQ(panel->checkBoxCommon()->toolTip(), QStringLiteral("Mark all files"));
}

TEST_F(LoaderWindow, MarksWithTheControlKeyGoToEverySetAndTheCommonBoxFollowsAllSets)
{
    for (const char* name : {"Set 10", "Set 2", "Other"})
        space()->createModel(phm::ModelPtr(), QLatin1String(name), false, QStringLiteral("Create object"));
    sheetloader::PhSpacePanel* panel = m_window->panel();
    // Natural order of names: "Set 2" before "Set 10".
    QStringList shown;
    for (phm::Model* m : panel->visibleModels())
        shown << m->name();
    // Plain text order would give "Set 10" before "Set 2", as '1' sorts before '2'; natural order
    // compares 2 with 10.
    EXPECT_EQ(shown, (QStringList{"Other", "Set 2", "Set 10"}));
    panel->editFilter()->setText(QStringLiteral("set"));
    // "set" is found in both numbered names whatever their case, and Other drops out.
    EXPECT_EQ(panel->visibleModels().size(), 2);
    // The row labels are the listed sets' places in the space: "Set 10" first, "Set 2" second.
    QHeaderView* rows = panel->view()->verticalHeader();
    ASSERT_EQ(rows->count(), 2);
    EXPECT_EQ(rows->model()->headerData(0, Qt::Vertical).toInt(), 1);
    EXPECT_EQ(rows->model()->headerData(1, Qt::Vertical).toInt(), 2);
    panel->editFilter()->setText(QStringLiteral("2"));
    ASSERT_EQ(rows->count(), 1);
    EXPECT_EQ(rows->model()->headerData(0, Qt::Vertical).toInt(), 2) << "\"Set 2\" is the space's second set";
    EXPECT_EQ(panel->view()->horizontalHeader()->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("*"));
    panel->editFilter()->setText(QStringLiteral("set"));
    // A tick on the first listed mark with the control key held marks every set, listed or not.
    QAbstractItemModel* model = panel->view()->model();
    const QRect mark = panel->view()->visualRect(model->index(0, 0));
    QTest::mouseClick(panel->view()->viewport(), Qt::LeftButton, Qt::ControlModifier, mark.center());
    // Lets the marking of the other sets finish, in case part of it runs after the click has been
    // handled.
    QCoreApplication::processEvents();
    // The application keeps the modifiers of the last input event: a plain click lets go of Ctrl.
    QTest::mouseClick(panel->editFilter(), Qt::LeftButton);
    // Counts over the space and not over the panel, so that Other, which the filter hides, is
    // included: all three sets have to be marked.
    int marked = 0;
    for (const phm::ModelPtr& m : space()->children())
        marked += sheetloader::PhSpaceModel::isChecked(m.get()) ? 1 : 0;
    EXPECT_EQ(marked, 3) << "the control key marks the hidden set too";
    EXPECT_EQ(panel->checkedModels().size(), 2) << "only the listed ones are taken";
    // Both listed sets and the hidden one are marked, so the box shows a full check and not a
    // partial one.
    EXPECT_EQ(panel->checkBoxCommon()->checkState(), Qt::Checked);
    // A filter that hides every set disables the common box.
    panel->editFilter()->setText(QStringLiteral("nothing like it"));
    EXPECT_FALSE(panel->checkBoxCommon()->isEnabled());
    EXPECT_TRUE(panel->checkedModels().isEmpty());
    // The three marks are still set, but the panel counts listed sets only and none is listed now.
    EXPECT_FALSE(panel->hasCheckedModels());
}

TEST_F(LoaderWindow, TheToolsMenuListsTheHostsDevicesBeforeTheParameterManager)
{
    QMenu* tools = m_window->menu(QStringLiteral("menuTools"));
    ASSERT_NE(tools, nullptr);
    // The menu as it is without any devices: the parameter manager, a separator and the spelling
    // switch.
    EXPECT_EQ(actionNames(tools->actions()), (QStringList{"actionParamFinder", "", "actionCheckSpell"}));
    auto* devices = m_window->findChild<DevicesWidget*>();
    ASSERT_NE(devices, nullptr);
    // Two user tools of this station, as the host announces them to the device panel.
    std::vector<std::unique_ptr<DeviceAids_ICmdDevice::CPDevice>> announced;
    for (const auto& [number, name] : {std::pair<std::uint16_t, const char*>{41, "Осциллограф"}, {42, "Конфигуратор"}}) {
        // Starts as all zeros, so the fields not set below are 0 and the two character arrays are
        // zero-terminated from the start.
        CDescribeOfIUDevice record{};
        record.typeDescribe = IDI_EDescribeOfIUDevice;
        record.gid = CGID_IUDevice(1, number);
        record.permission.SetAll();
        record.permission.SetNegative(false);
        // The record holds its names as Windows-1251 bytes, one byte per Cyrillic letter, so the
        // UTF-8 literal is converted first.
        const QByteArray name8 = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name));
        // Copies at most one byte less than the array holds; the last byte keeps its zero, so even
        // a name that is too long ends properly.
        std::strncpy(record.name, name8.constData(), sizeof record.name - 1);
        std::strncpy(record.nameDevice, "UlvoWidgets", sizeof record.nameDevice - 1);
        record.type = static_cast<ETypeIUDevice>(1);
        record.levelAccess = static_cast<ERTLevelAccess>(0);
        record.isEnableExecute = 1;
        record.SetStatusBit(CDescribe::StatusEnableWork, true);
        ASSERT_NE(m_session->add(CGID_List::GID_ListOfIUDevice, &record), nullptr);
        const GID_Device gid(CGID_IUDevice(1, number));
        // The record travels through the server, so the test waits until it can be found in this
        // process before the device is announced to the panel.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !DescribeDevice::find(gid).isNull(); }));
        // The test owns the announced devices. They stay in the vector until both have been
        // released from the panel below.
        announced.push_back(std::make_unique<DeviceAids_ICmdDevice::CPDevice>(devices, CGID_IUDevice(1, number)));
        announced.back()->m_Name = CString(name8.constData());
        devices->CreateDeviceItem(announced.back().get());
    }
    QStringList texts;
    for (QAction* a : tools->actions())
        texts << (a->isSeparator() ? QString() : a->text());
    // The devices are sorted by name: Конфигуратор was announced second but comes first. Both
    // stand before the parameter manager, with no separator in between.
    EXPECT_EQ(texts, (QStringList{"Конфигуратор", "Осциллограф", "Менеджер параметров", "", "Проверка орфографии"}));
    // A device that goes leaves the menu.
    devices->ReleaseDeviceItem(announced.front().get());
    // The separator counts as an entry: five with two devices, four with one, three with none.
    EXPECT_EQ(tools->actions().size(), 4);
    devices->ReleaseDeviceItem(announced.back().get());
    EXPECT_EQ(actionNames(tools->actions()), (QStringList{"actionParamFinder", "", "actionCheckSpell"}));
}

TEST_F(LoaderWindow, TheStatusBarIsTheSharedOneAndTheAboutBoxNamesTheLoader)
{
    auto* status = qobject_cast<CustomStatusBar*>(m_window->statusBar());
    // qobject_cast gives null for any other kind of status bar, a plain QStatusBar included.
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->objectName(), QStringLiteral("statusBar"));
    EXPECT_EQ(actionNames(m_window->menu(QStringLiteral("menuHelp"))->actions()), (QStringList{"actionAbout", "actionAboutQt"}));
    EXPECT_EQ(actionNames(m_window->menu(QStringLiteral("menuFile"))->actions()),
              (QStringList{"actionCreateFromXLS", "actionCreateRootModel", "actionLoadRootModelFromFile",
                           "actionLoadRootModelFromRepository", "", "actionSaveToFile", "", "actionClose"}));
    QString title, text;
    // The about box runs its own event loop inside the trigger below, so the code that reads and
    // closes it has to be queued beforehand.
    QTimer::singleShot(0, [&] {
        std::function<void()> look = [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                QTimer::singleShot(20, look);
                return;
            }
            title = box->windowTitle();
            text = box->text();
            box->accept();
        };
        look();
    });
    // Returns only after the box has been accepted; by then its title and text are in the two
    // strings.
    m_window->action(QStringLiteral("actionAbout"))->trigger();
    // The expected words come from the shared functions that make the title and text, so a change
    // of wording there does not break this test.
    EXPECT_EQ(title, aboutSystemTitle(QString(), QStringLiteral("SheetLoader")));
    EXPECT_EQ(text, aboutSystemText(QStringLiteral("SheetLoader"), QString()));
    // The root actions of the File menu reach the panel: a new table at the top level.
    win::setDialogSink([](const win::DialogRequest& r) {
        // The dialog is accepted as it opens, so the set gets the name proposed in it, "New
        // table".
        if (r.dialog)
            r.dialog->accept();
        win::DialogAnswer answer;
        answer.result = 1;
        return answer;
    });
    m_window->action(QStringLiteral("actionCreateRootModel"))->trigger();
    EXPECT_EQ(rootNames(space()), QStringList{"New table"});
}

TEST_F(LoaderWindow, TheParameterManagerOpensTheWizardForEveryKindAndTakesNothingFromIt)
{
    // Plays the wizard's side: it counts the links asked for, set up and closed, and hands over
    // what is in chosen. It lives until the end of the body, so it covers all three calls below.
    testsupport::ScriptedWizard wizard;
    DescribeParameterDummy picked;
    picked.initDescribeAnalog();
    // One analog parameter as the choice; it is handed over, yet the sets must stay as they are.
    wizard.chosen = {picked};
    space()->createModel(phm::ModelPtr(), QStringLiteral("Alpha"), false, QStringLiteral("Create object"));
    m_boxes.clear();
    QAction* finder = m_window->action(QStringLiteral("actionParamFinder"));
    // All four kinds, the choice handed over and the wizard closed after it; no selection reports.
    finder->trigger();
    EXPECT_EQ(wizard.created, 1);
    EXPECT_EQ(wizard.setupFlags, 0x6F);
    EXPECT_EQ(wizard.closed, 1) << "the link ends once the choice is in";
    EXPECT_TRUE(m_boxes.isEmpty()) << qPrintable(m_boxes.join('|'));
    // The window has to take input again once the link is closed, otherwise the user could not go
    // on.
    EXPECT_TRUE(m_window->isEnabled());
    EXPECT_EQ(rootNames(space()), QStringList{"Alpha"}) << "the choice changes no set";

    // A wizard closed without a choice: a new link each time, nothing said.
    wizard.chosen.clear();
    finder->trigger();
    // Both counters go up by one, so the second call has made a new link and not used the first
    // again.
    EXPECT_EQ(wizard.created, 2);
    EXPECT_EQ(wizard.setups, 2);
    EXPECT_TRUE(m_boxes.isEmpty()) << qPrintable(m_boxes.join('|'));

    // A wizard that refuses the link is named in a message; nothing waits for it.
    wizard.refuseLink = true;
    finder->trigger();
    EXPECT_EQ(wizard.created, 3);
    // A link was asked for a third time but not set up, so created is 3 while setups stays at 2.
    EXPECT_EQ(wizard.setups, 2);
    // The earlier calls left the list empty, so this one box belongs to the refusal.
    ASSERT_EQ(m_boxes.size(), 1);
    EXPECT_TRUE(m_boxes.front().contains(QStringLiteral("Ошибка создания интефейса IParamFinder!"))) << qPrintable(m_boxes.front());
}

TEST_F(LoaderWindow, TheTitleIsTheSpacesCaptionAndFollowsTheCurrentSetItsNameAndTheLevel)
{
    // The host of the tests has no application settings: the device published its own.
    ASSERT_TRUE(hasApplicationConfig());
    // The caption opens with the application's name, a full stop and a space; the set and the
    // level follow it.
    const QString head = applicationConfig().applicationName() + QStringLiteral(". ");
    EXPECT_EQ(m_window->windowTitle(), space()->getCaption());
    EXPECT_TRUE(m_window->windowTitle().startsWith(head)) << qPrintable(m_window->windowTitle());
    EXPECT_NE(m_window->windowTitle(), QStringLiteral("SheetLoader wizard"));
    // Kept to show at the end that the title has changed, since comparing it with getCaption alone
    // would also hold if neither had moved.
    const QString before = m_window->windowTitle();

    space()->createModel(phm::ModelPtr(), QStringLiteral("Beta"), false, QStringLiteral("Create object"));
    clickSet(m_window->panel(), QStringLiteral("Beta"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return m_window->windowTitle().contains(QStringLiteral(" - Beta")); }))
        << qPrintable(m_window->windowTitle());
    EXPECT_EQ(m_window->windowTitle(), space()->getCaption());

    // The rename goes through the space and not through the panel, so the window has to learn of
    // it from the space. The title is already right when the call returns.
    space()->renameModel(set(QStringLiteral("Beta")), QStringLiteral("Котельная 2"));
    EXPECT_TRUE(m_window->windowTitle().contains(QStringLiteral(" - Котельная 2"))) << qPrintable(m_window->windowTitle());
    EXPECT_FALSE(m_window->windowTitle().contains(QStringLiteral("Beta")));

    // A level other than the 4 of SetUp, so that the text in the square brackets has to change.
    const LevelAccess lower(ERTLevelAccess(2));
    space()->setLevelAccess(lower);
    EXPECT_TRUE(m_window->windowTitle().endsWith(QStringLiteral(" [%1]").arg(lower.toString())))
        << qPrintable(m_window->windowTitle());
    EXPECT_EQ(m_window->windowTitle(), space()->getCaption());
    EXPECT_NE(m_window->windowTitle(), before);
}

TEST_F(LoaderWindow, PackedSetsAreAssociatedWithTheLoadersLibraryInTheRegistry)
{
    // The registry database as the sqlite3 shell reads it: each key's path and default value.
    QProcess sqlite;
    // The query starts at the keys without a parent and joins the names downwards with
    // backslashes, so each key gets its full path. Only values with an empty name are kept, which
    // are the keys' default values; a row reads path=HEX.
    sqlite.start(QStringLiteral("sqlite3"),
                 {qEnvironmentVariable("ULVO_REGISTRY"),
                  QStringLiteral("WITH RECURSIVE p(id, path) AS (SELECT id, CAST(name AS TEXT) FROM keys WHERE parent IS NULL"
                                 " UNION ALL SELECT k.id, p.path || '\\' || CAST(k.name AS TEXT) FROM keys k JOIN p ON k.parent = p.id)"
                                 " SELECT p.path || '=' || hex(v.data) FROM vals v JOIN p ON p.id = v.key WHERE length(v.name) = 0;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    ASSERT_EQ(sqlite.exitCode(), 0) << sqlite.readAllStandardError().constData();
    QMap<QString, QString> values;
    for (const QString& row : QString::fromUtf8(sqlite.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Hex digits contain no '=', so the last one in the row is the divider even if a key's
        // name has one.
        const int eq = row.lastIndexOf(QLatin1Char('='));
        QByteArray data = QByteArray::fromHex(row.mid(eq + 1).toLatin1());
        // A registry string is stored with its closing zero byte; left in place it would make each
        // comparison below fail.
        if (data.endsWith('\0'))
            data.chop(1);
        // Key names are compared without regard to case, as the registry does.
        values.insert(row.left(eq).toLower(), TextCodecWindows1251::instance()->toUnicode(data));
    }
    // In lower case throughout, since the keys of the map were lowered when they were put in. The
    // values keep their case.
    const QString classes = QStringLiteral("hkey_current_user\\software\\classes\\");
    // The registered program is the loader's library in the application's folder, written with the
    // platform's own separators.
    const QString program = QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
                            + QStringLiteral("qSheetLoader.dll");
    EXPECT_EQ(values.value(classes + QStringLiteral(".shlx")), QStringLiteral("Norvane.shlx")) << values.keys().join('|').toStdString();
    EXPECT_EQ(values.value(classes + QStringLiteral("norvane.shlx")), QString::fromUtf8("Тывела.SheetLoader (.shlx)"));
    EXPECT_EQ(values.value(classes + QStringLiteral("norvane.shlx\\defaulticon")), program + QStringLiteral(",0"));
    // The program and the file's path are quoted separately, so either may contain spaces; %1 is
    // where the shell puts the file that was opened.
    EXPECT_EQ(values.value(classes + QStringLiteral("norvane.shlx\\shell\\open\\command")),
              QLatin1Char('"') + program + QStringLiteral("\" \"%1\""));
}

TEST(SheetLoaderConsole, EveryLineOpensABlockInItsColourAndTheOldestGoPastTheLimit)
{
    app();
    sheetloader::Console console(nullptr);
    EXPECT_TRUE(console.isReadOnly());
    EXPECT_EQ(console.maximumBlockCount(), 100000);
    EXPECT_EQ(console.lineWrapMode(), QPlainTextEdit::NoWrap);
    EXPECT_EQ(console.cursorWidth(), 5);
    console.write(QStringLiteral("первая"), Qt::darkRed);
    console.write(QStringLiteral("second"), Qt::black);
    // A new document already has one empty block and each write opens another: 1 + 2 = 3. The
    // empty one stays in front, so the first line written is block 1.
    ASSERT_EQ(console.document()->blockCount(), 3);
    EXPECT_EQ(console.document()->firstBlock().text(), QString());
    const QTextBlock first = console.document()->findBlockByNumber(1);
    EXPECT_EQ(first.text(), QStringLiteral("первая"));
    // An empty block has no formats, so the test stops here before it takes the first one.
    ASSERT_FALSE(first.textFormats().isEmpty());
    EXPECT_EQ(first.textFormats().front().format.foreground().color(), QColor(Qt::darkRed));
    EXPECT_EQ(console.document()->findBlockByNumber(2).text(), QStringLiteral("second"));

    for (int i = 0; i < 100000; ++i)
        console.write(QString::number(i), Qt::black);
    EXPECT_EQ(console.document()->blockCount(), 100000);
    EXPECT_EQ(console.document()->lastBlock().text(), QStringLiteral("99999"));
}

TEST(SheetLoaderConsole, FollowsTheEndUntilTheSliderIsReleasedElsewhereAndResumesAtTheEnd)
{
    app();
    sheetloader::Console console(nullptr);
    // A height of 120 pixels shows only a few of the 200 lines, so the bar has a long range and
    // position 10 is far from its end.
    console.resize(300, 120);
    console.show();
    for (int i = 0; i < 200; ++i)
        console.write(QStringLiteral("line %1").arg(i), Qt::black);
    QScrollBar* bar = console.verticalScrollBar();
    // Each write has moved the view along; no slider has been touched yet, so following is on from
    // the start.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(console.followsEnd());

    // The user drags the slider up and lets go there: new lines leave the view alone.
    emit bar->sliderPressed();
    // Setting the value does not emit the pressed and released signals, so they are emitted by
    // hand around it. Whether to follow is decided at the release, from where the slider stands.
    bar->setValue(10);
    emit bar->sliderReleased();
    EXPECT_FALSE(console.followsEnd());
    console.write(QStringLiteral("more"), Qt::black);
    // The bar of a plain text edit counts lines, so the same value means the same top line
    // although the document has grown.
    EXPECT_EQ(bar->value(), 10);

    // Back at the end: following resumes.
    emit bar->sliderPressed();
    // The maximum is read again here, as the line written in between has moved it.
    bar->setValue(bar->maximum());
    emit bar->sliderReleased();
    EXPECT_TRUE(console.followsEnd());
    console.write(QStringLiteral("again"), Qt::black);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(LoaderWindow, WithoutAProjectFileOfItsOwnTheSpaceTakesTheStationsProjectType)
{
    // A station's service host runs the loader as its tool: the space has no project file of its
    // kind, and the type is the one of the project file the device runtime read, never an
    // exception of a missing setting (which would end a download as "Exception !!!").
    const struct {
        const char* written;
        int type;
    } cases[] = {{"server_configuration", ProjectConfig::TypeProjectServerConfiguration},
                 {"server_registration", ProjectConfig::TypeProjectServerRegistration},
                 {"client", ProjectConfig::TypeProjectClient},
                 {"something_else", ProjectConfig::TypeProjectUnknown}};
    const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/station-project");
    // Both files are written again in each round below, so the four cases share this folder and
    // none sees the type of the one before.
    QDir().mkpath(folder);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.written);
        QFile solution(folder + QStringLiteral("/solution.cfg"));
        ASSERT_TRUE(solution.open(QIODevice::WriteOnly | QIODevice::Truncate));
        solution.write("common: { name = \"station\"; };\n");
        // Closed by hand, because text still in the buffer would be missing when the runtime reads
        // the file below.
        solution.close();
        QFile file(folder + QStringLiteral("/.ulvoproj"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The first argument fills in the type, the second the folder, so the third round writes
        // type = "client" and a storage path inside this folder.
        file.write(QStringLiteral("common: { name = \"station\"; type = \"%1\"; idStation = 1; };\n"
                                  "network: { offline = true; };\nstorage: { path = \"%2/Storage\"; };\n")
                       .arg(QLatin1String(c.written), folder)
                       .toUtf8());
        file.close();
        // Called in each round after both files are in place, so that the new type is read and not
        // the one from the round before.
        solution::SetConfig((folder + QStringLiteral("/solution.cfg")).toUtf8().constData());
        project::SetPath(folder.toUtf8().constData());
        // A word that is not a known type has to come out as TypeProjectUnknown, so the last case
        // also shows that no exception is thrown.
        EXPECT_EQ(DownloadModel::projectTypeOf(*space()), c.type);
    }
}
