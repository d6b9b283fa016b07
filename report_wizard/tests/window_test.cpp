// The main window and the settings view of the report wizard, in the device as the host opens it
// (QTest, offscreen): the view's edge cases (whole day, shifts, a period between two entries, the
// point count, the warning, the create button), parameters, the reports folder through the folder
// dialog, the title counting running reports, closing with running reports, requests from other
// devices and the panel's actions by level.
#include "windowfixture.h"

#include "core/types/stringconvert.h"
#include "report_wizard/translation.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QMap>
#include <QStatusBar>

TEST_F(ReportWindow, ParametersChosenInTheWizardAreAddedOnceInTheirOrder)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 5)});
    testsupport::ScriptedWizard wizard;
    wizard.choose(0, 7);
    wizard.choose(0, 5);
    wizard.choose(1, 3);
    view->part<QPushButton>("buttonAppend")->click();
    EXPECT_EQ(wizard.setupFlags, 0x63);
    EXPECT_EQ(wizard.created, 1);
    EXPECT_TRUE(window->isEnabled());
    EXPECT_EQ(model()->parameters(), (QList<GID_Par>{GID_Par(0, 5), GID_Par(0, 7), GID_Par(1, 3)}));
    // Closing the wizard without a choice adds nothing; the parameter manager asks with flags 15.
    wizard.chosen.clear();
    window->action(QStringLiteral("actionParamFinder"))->trigger();
    EXPECT_EQ(wizard.setupFlags, 0x6F);
    EXPECT_EQ(model()->parameters().size(), 3);
}

TEST(ParamFinderLink, TheWizardFlagsDropSelectionReportsAndAskForTheChoiceAndTheClose)
{
    EXPECT_EQ(ParamFinderHolder::wizardFlags(3), 0x63);
    EXPECT_EQ(ParamFinderHolder::wizardFlags(15), 0x6F);
    EXPECT_EQ(ParamFinderHolder::wizardFlags(0x13), 0x63);
    EXPECT_EQ(ParamFinderHolder::wizardFlags(0x8001), 0x8061);
}

TEST_F(ReportWindow, AWholeLocalDayOpensWithTheDayBoxCheckedAndCounts86400Points)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->part<QCheckBox>("checkBoxAllDay")->isChecked());
    EXPECT_FALSE(view->part<QTimeEdit>("editBeginTime")->isEnabled());
    EXPECT_FALSE(view->part<QTimeEdit>("editEndTime")->isEnabled());
    EXPECT_FALSE(view->part<QDateEdit>("editEndDate")->isEnabled());
    EXPECT_EQ(view->part<QLabel>("labelCountSamples")->text(), QStringLiteral("86400 point(s)"));
    EXPECT_FALSE(view->part<QLabel>("labelCountSamples")->isHidden());
    EXPECT_EQ(view->part<QDateEdit>("editBeginDate")->date(), QDate(2026, 3, 15));
    EXPECT_EQ(view->part<QTimeEdit>("editEndTime")->time(), QTime(23, 59, 59));
    EXPECT_TRUE(view->part<QLabel>("labelWarning")->isHidden());
    // No parameters: nothing to create.
    EXPECT_TRUE(view->part<QPushButton>("buttonCreateReport")->isHidden());
    model()->setParameters({GID_Par(0, 1)});
    EXPECT_FALSE(view->part<QPushButton>("buttonCreateReport")->isHidden());
}

TEST_F(ReportWindow, APeriodOfADayHidesTheEndTimeAndTheEquipmentReportHidesThePeriod)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)), 864000000000LL);
    EXPECT_TRUE(view->part<QTimeEdit>("editEndTime")->isHidden());
    EXPECT_FALSE(view->part<QCheckBox>("checkBoxAllDay")->isEnabled());
    EXPECT_EQ(view->part<QComboBox>("comboBoxPeriod")->currentIndex(), 22);
    model()->setTypeReport();
    EXPECT_TRUE(view->part<QComboBox>("comboBoxPeriod")->isHidden());
    EXPECT_TRUE(view->part<QLabel>("labelPeriod")->isHidden());
    EXPECT_TRUE(view->part<QLabel>("labelCountSamples")->isHidden());
}

TEST_F(ReportWindow, AThreeSecondPeriodShowsTwoSecondsWithoutChangingTheModel)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)), 30000000);
    EXPECT_EQ(view->part<QComboBox>("comboBoxPeriod")->currentIndex(), 7);
    EXPECT_EQ(view->part<QComboBox>("comboBoxPeriod")->currentText(), QStringLiteral("2 сек"));
    EXPECT_EQ(model()->period(), 30000000);
    view->part<QComboBox>("comboBoxPeriod")->setCurrentIndex(12);
    EXPECT_EQ(model()->period(), 600000000);
    // A month at 10 ms counts past 2^31 and is refused when started, with a message; no report runs.
    model()->setParameters({GID_Par(0, 1)});
    model()->setRange(CTimeUlvoRange(CTimeUlvo(134180208000000000LL), CTimeUlvo(134180208000000000LL + 30 * 864000000000LL)));
    view->part<QComboBox>("comboBoxPeriod")->setCurrentIndex(0);
    EXPECT_EQ(view->part<QLabel>("labelCountSamples")->text(), QStringLiteral("259200001 point(s)"));
    std::vector<QString> shown;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    view->part<QPushButton>("buttonCreateReport")->click();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].contains(QStringLiteral("259200001"))) << shown[0].toStdString();
    EXPECT_EQ(window->runningReports(), 0);
}

// Each shift starts at the local day start plus its hours counted in UTC ticks, also on the two
// days the clocks change in a summer-time zone.
TEST_F(ReportWindow, ShiftButtonsSetTheirHoursFromTheLocalDayStart)
{
    struct Shift {
        const char* button;
        int begin;
        int end;
    };
    const Shift shifts[] = {{"buttonShift8H_1", 0, 8},    {"buttonShift8H_2", 8, 16}, {"buttonShift8H_3", 16, 24},
                            {"buttonShift12H_1", 8, 20}, {"buttonShift12H_2", 20, 32}};
    for (const QDate& day : {QDate(2026, 1, 20), QDate(2026, 3, 29), QDate(2026, 10, 25)}) {
        ReportView* view = newReport(CContext::TypeValues, localDay(day));
        const qint64 start = localDay(day).m_Begin.m_Ticks;
        for (const Shift& s : shifts) {
            view->part<QPushButton>(s.button)->click();
            EXPECT_FALSE(view->part<QCheckBox>("checkBoxAllDay")->isChecked());
            EXPECT_EQ(model()->range().m_Begin.m_Ticks, start + s.begin * 36000000000LL) << s.button << " " << day.toString().toStdString();
            EXPECT_EQ(model()->range().m_End.m_Ticks, start + s.end * 36000000000LL - 1) << s.button << " " << day.toString().toStdString();
        }
        // The day box brings the whole local day back.
        view->part<QCheckBox>("checkBoxAllDay")->click();
        EXPECT_EQ(model()->range().m_Begin.m_Ticks, localDay(day).m_Begin.m_Ticks);
        EXPECT_EQ(model()->range().m_End.m_Ticks, localDay(day).m_End.m_Ticks);
    }
}

TEST_F(ReportWindow, AnEndBeforeTheBeginShowsTheWarningAndHidesTheCreateButton)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 1)});
    view->part<QTimeEdit>("editEndTime")->setEnabled(true);
    const CTimeUlvoRange r = model()->range();
    model()->setRange(CTimeUlvoRange(r.m_End, r.m_Begin));
    EXPECT_FALSE(view->part<QLabel>("labelWarning")->isHidden());
    EXPECT_TRUE(view->part<QPushButton>("buttonCreateReport")->isHidden());
    // Editors show whole seconds: 3.5 s after the begin shows as 3 s later.
    model()->setRange(CTimeUlvoRange(r.m_Begin, CTimeUlvo(r.m_Begin.m_Ticks + 35000000)));
    EXPECT_EQ(view->part<QTimeEdit>("editEndTime")->time(), QTime(0, 0, 3));
    EXPECT_TRUE(view->part<QLabel>("labelWarning")->isHidden());
}

TEST_F(ReportWindow, RemovingAParameterThatStandsTwiceRemovesBothRows)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 1), GID_Par(0, 2), GID_Par(0, 1)});
    auto* table = view->part<QTableView>("tableViewParameters");
    EXPECT_EQ(table->model()->rowCount(), 3);
    EXPECT_FALSE(view->part<QPushButton>("buttonRemove")->isEnabled());
    int row = -1;
    for (int r = 0; r < 3; ++r)
        if (view->proxy()->mapToSource(view->proxy()->index(r, 0)).row() == 0)
            row = r;
    table->selectRow(row);
    EXPECT_TRUE(view->part<QPushButton>("buttonRemove")->isEnabled());
    view->part<QPushButton>("buttonRemove")->click();
    EXPECT_EQ(model()->parameters(), QList<GID_Par>{GID_Par(0, 2)});
    // Appending what is there adds nothing and signals nothing.
    QSignalSpy changed(model(), &report::Model::parametersChanged);
    view->listModel()->appendParameters({GID_Par(0, 2)});
    EXPECT_EQ(changed.count(), 0);
    view->listModel()->appendParameters({GID_Par(0, 2), GID_Par(0, 9), GID_Par(0, 9)});
    EXPECT_EQ(model()->parameters(), (QList<GID_Par>{GID_Par(0, 2), GID_Par(0, 9), GID_Par(0, 9)}));
}

TEST_F(ReportWindow, AddingWithoutAParameterWizardSaysSoAndChangesNothing)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    std::vector<QString> shown;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        shown.push_back(r.text);
        return IDOK;
    });
    view->part<QPushButton>("buttonAppend")->click();
    EXPECT_TRUE(window->isEnabled());
    EXPECT_TRUE(model()->parameters().isEmpty());
    bool said = false;
    for (const QString& t : shown)
        said = said || t.contains(QStringLiteral("Отсутствует сервис <Волшебник>!"));
    EXPECT_TRUE(said);
}

TEST_F(ReportWindow, TheFolderChosenInTheDialogIsStoredUnderPathFolderReports)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    QTemporaryDir chosen;
    win::setDialogSink([&](const win::DialogRequest& r) {
        win::DialogAnswer a;
        if (r.kind == win::DialogKind::Folder) {
            a.result = 1;
            a.paths = QStringList{chosen.path()};
        }
        return a;
    });
    view->part<QPushButton>("buttonPathFolder")->click();
    EXPECT_EQ(view->part<QLineEdit>("editPathFolder")->text(), chosen.path());
    EXPECT_EQ(report::Model::pathFolderReports(), chosen.path());
    // The registry holds it, as the sqlite3 shell reads it.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {qEnvironmentVariable("ULVO_REGISTRY"),
                                             QStringLiteral("SELECT CAST(name AS TEXT) || '=' || CAST(data AS TEXT) FROM vals;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QString rows = QString::fromUtf8(sqlite.readAllStandardOutput());
    EXPECT_TRUE(rows.contains(QStringLiteral("PathFolderReports=") + chosen.path())) << rows.toStdString();
    // A cancelled dialog changes nothing.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{}; });
    view->part<QPushButton>("buttonPathFolder")->click();
    EXPECT_EQ(report::Model::pathFolderReports(), chosen.path());
}

TEST_F(ReportWindow, TheTitleCountsRunningReportsAndClosingAsksFirst)
{
    newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 1)});
    Play a, b;
    a.hold = true;
    b.hold = true;
    window->createReport(new PlayBuilder(model(), &a, QStringLiteral("Set")));
    window->createReport(new PlayBuilder(model(), &b, QStringLiteral("Set")));
    EXPECT_EQ(window->runningReports(), 2);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - [ Creating 2 reports ]"))) << window->windowTitle().toStdString();
    // No: the window stays, the reports go on.
    std::vector<QString> asked;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        asked.push_back(r.text);
        return IDNO;
    });
    window->close();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], QStringLiteral("Do you want to abort the report?"));
    EXPECT_FALSE(window.isNull());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->runningReports(), 2);
    // Yes: both stop, the window closes after both have ended and writes the report's profile.
    const QString profile = model()->phModel()->pathStorage() + QStringLiteral("/.ReportComposer");
    win::setMessageBoxSink([&](const win::MessageBoxRequest&) { return IDYES; });
    window->close();
    EXPECT_TRUE(a.destroyed || a.generated <= 1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.isNull(); }));
    EXPECT_TRUE(a.destroyed);
    EXPECT_TRUE(b.destroyed);
    EXPECT_EQ(a.steps + b.steps, 0);
    EXPECT_TRUE(QFileInfo::exists(profile)) << profile.toStdString();
}

TEST_F(ReportWindow, AJumpKeepsTheDefaultRangeUnlessItsRangeIsSet)
{
    struct Case {
        qint64 begin, end;
        bool applied;
    };
    const Case cases[] = {{0, 0, false}, {100, 100, false}, {100, -1, false}, {134180208000000000LL, 134180209000000000LL, true}};
    for (const Case& c : cases) {
        ContextJump jump;
        jump.text = CString("");
        jump.range = CTimeUlvoRange(CTimeUlvo(c.begin), CTimeUlvo(c.end));
        window->jump(&jump);
        ASSERT_NE(model(), nullptr);
        if (c.applied) {
            EXPECT_EQ(model()->range().m_Begin.m_Ticks, c.begin);
            EXPECT_EQ(model()->range().m_End.m_Ticks, c.end);
        } else {
            EXPECT_EQ(model()->range().m_End.m_Ticks - model()->range().m_Begin.m_Ticks + 1 >= 23 * 36000000000LL, true)
                << c.begin << " " << c.end;
        }
        EXPECT_TRUE(model()->name().startsWith(QStringLiteral("Report_"))) << model()->name().toStdString();
    }
    // A request's kinds outside the two become the defaults.
    CContext request;
    request.type = CContext::Type(5);
    request.saveAs = CContext::SaveAs(9);
    request.name = CString("..");
    window->create(&request);
    EXPECT_EQ(model()->type(), CContext::TypeEquipmentWork);
    EXPECT_EQ(model()->saveAs(), CContext::SaveAsWorkbook);
    EXPECT_EQ(model()->period(), 10000000);
    EXPECT_TRUE(model()->name().startsWith(QStringLiteral("Report_")));
}

TEST_F(ReportWindow, FullScreenReturnsToTheStateItCameFrom)
{
    window->showMaximized();
    window->action(QStringLiteral("actionToggleFullscreen"))->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->isFullScreen(); }));
    EXPECT_EQ(window->action(QStringLiteral("actionToggleFullscreen"))->text(), QStringLiteral("Return to window mode"));
    window->action(QStringLiteral("actionToggleFullscreen"))->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->isFullScreen(); }));
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(window->action(QStringLiteral("actionToggleFullscreen"))->text(), QStringLiteral("Return to fullsceen mode"));
}

TEST_F(ReportWindow, CreateAndLoadActionsFollowTheLevelOfAccess)
{
    report::PhSpacePanel* panel = window->panel();
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(0)));
    for (const char* name : {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"})
        EXPECT_FALSE(window->action(QLatin1String(name))->isEnabled()) << name;
    EXPECT_FALSE(panel->action(QStringLiteral("actionCreateRoot"))->isEnabled());
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(1)));
    for (const char* name : {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"})
        EXPECT_TRUE(window->action(QLatin1String(name))->isEnabled()) << name;
    EXPECT_TRUE(panel->action(QStringLiteral("actionCreateRoot"))->isEnabled());
    EXPECT_FALSE(panel->action(QStringLiteral("actionSaveToXml"))->isEnabled()) << "no current report";
}

TEST_F(ReportWindow, GreyCreateAndLoadActionsSayTheLevelTheyNeedAndTheLevelHeld)
{
    report::PhSpacePanel* panel = window->panel();
    auto* line = window->statusBar()->findChild<QLabel*>(QStringLiteral("labelLevelAccess"));
    ASSERT_NE(line, nullptr);
    // The actions' own status tips, at the fixture's level (administrator).
    QMap<QString, QString> own;
    for (const char* name : {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"})
        own[QLatin1String(name)] = window->action(QLatin1String(name))->statusTip();
    for (const char* name : {"actionCreateRoot", "actionSaveToXml"})
        own[QLatin1String(name)] = panel->action(QLatin1String(name))->statusTip();
    const struct {
        int level;
        const char16_t* window; // the window's create and load actions and its status bar (null: allowed)
        const char16_t* xml;    // the panel's "save to XML" (administrator)
    } cases[] = {
        {0, u"Нужен уровень доступа «Опытный пользователь», у вас «Пользователь»",
         u"Нужен уровень доступа «Администратор», у вас «Пользователь»"},
        {1, nullptr, u"Нужен уровень доступа «Администратор», у вас «Опытный пользователь»"},
        {3, nullptr, u"Нужен уровень доступа «Администратор», у вас «Главный редактор»"},
        {4, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(c.level)));
        for (const char* name : {"actionCreateRootModel", "actionLoadRootModelFromFile", "actionLoadRootModelFromRepository"}) {
            QAction* a = window->action(QLatin1String(name));
            if (c.window)
                EXPECT_EQ(a->toolTip(), QString::fromUtf16(c.window)) << name << " at " << c.level;
            else
                EXPECT_FALSE(a->toolTip().startsWith(QStringLiteral(u"Нужен"))) << name << " at " << c.level;
            EXPECT_EQ(a->statusTip(), c.window ? QString::fromUtf16(c.window) : own[QLatin1String(name)]) << name << " at " << c.level;
        }
        EXPECT_EQ(line->isVisibleTo(window), c.window != nullptr) << c.level;
        if (c.window)
            EXPECT_EQ(line->text(), QString::fromUtf16(c.window));
        EXPECT_EQ(panel->action(QStringLiteral("actionCreateRoot"))->statusTip(),
                  c.window ? QString::fromUtf16(c.window) : own[QStringLiteral("actionCreateRoot")])
            << c.level;
        EXPECT_EQ(panel->action(QStringLiteral("actionSaveToXml"))->statusTip(),
                  c.xml ? QString::fromUtf16(c.xml) : own[QStringLiteral("actionSaveToXml")])
            << c.level;
    }
}

// Root and child creation, and the natural order of siblings after a rename.
TEST_F(ReportWindow, ThePanelCreatesAtTheRootOrUnderTheCurrentReportAndSortsNaturally)
{
    report::PhSpacePanel* panel = window->panel();
    win::setDialogSink([](const win::DialogRequest& r) {
        win::DialogAnswer a;
        a.result = 1; // the create dialog accepted with its name
        return a;
    });
    panel->action(QStringLiteral("actionCreateRoot"))->trigger();
    ASSERT_EQ(window->phSpace()->children().size(), 1);
    phm::ModelPtr first = window->phSpace()->children().at(0);
    window->phSpace()->setCurrentModel(first, true);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    panel->treeView()->setCurrentIndex(panel->filterModel()->index(0, 0));
    panel->action(QStringLiteral("actionCreate"))->trigger();
    EXPECT_EQ(first->children().size(), 1);
    panel->action(QStringLiteral("actionCreateRoot"))->trigger();
    EXPECT_EQ(window->phSpace()->children().size(), 2);
    // Natural order: "Set 10" after "Set 2".
    window->phSpace()->children().at(0)->setName(QStringLiteral("Set 10"));
    window->phSpace()->children().at(1)->setName(QStringLiteral("Set 2"));
    panel->filterModel()->invalidate();
    EXPECT_EQ(panel->filterModel()->index(0, 0).data().toString(), QStringLiteral("Set 2"));
    EXPECT_EQ(panel->filterModel()->index(1, 0).data().toString(), QStringLiteral("Set 10"));
    // The load dialogs offer the wizard's packed files only.
    EXPECT_EQ(window->phSpace()->openFileFilter(false), QStringLiteral("ReportComposer (*.cmpx)"));
    EXPECT_EQ(window->phSpace()->openFileFilter(true), QStringLiteral("*.cmpx"));
}

// The host closes the device while two reports run: no question, both stop, the window goes and
// the report's profile is written.
TEST_F(ReportWindow, TheHostClosingMidReportStopsTheReportsWithoutAsking)
{
    newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 4)});
    const QString profile = model()->phModel()->pathStorage() + QStringLiteral("/.ReportComposer");
    Play a, b;
    a.hold = true;
    b.hold = true;
    window->createReport(new PlayBuilder(model(), &a, QStringLiteral("Set")));
    window->createReport(new PlayBuilder(model(), &b, QStringLiteral("Set")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return a.running && b.running; }));
    int asked = 0;
    win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        ++asked;
        return IDNO;
    });
    owner->CloseInner();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.isNull() && a.destroyed && b.destroyed; }));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(a.steps + b.steps, 0);
    EXPECT_TRUE(QFileInfo::exists(profile)) << profile.toStdString();
}

// The parameter table's two sorts on the view's own table, fed by the parameter wizard with
// records the data server holds: by type, highest type number first; by name in natural order.
TEST_F(ReportWindow, TheParameterTableSortsByTypeHighestFirstAndByNameNaturally)
{
    struct Row {
        std::uint16_t number;
        std::uint32_t type;
        const char* name;
        const char* shortName;
    };
    const Row rows[] = {
        {10, CDescribeOfParameter::TypeAnalog, "Насос 10", "Н10"},
        {2, CDescribeOfParameter::TypeDiscrete, "Насос 2", "Н2"},
        {3, CDescribeOfParameter::TypeOutflow, "Клапан", "К"},
        {1, CDescribeOfParameter::TypeString, "Насос 1", "Н1"},
        {4, CDescribeOfParameter::TypeAnalog, "Насос 1", "Н1а"},
    };
    // Added to the store the open window is bound to (emptying it now would free the lists under
    // the window's bound views); the next test starts on an empty store.
    for (const Row& r : rows) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(1, r.number);
        p->type = r.type;
        p->status |= CDescribe::StatusEnableWork;
        p->SetName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(r.name)).constData());
        p->SetShortName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(r.shortName)).constData());
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    testsupport::ScriptedWizard wizard;
    for (const Row& r : rows)
        wizard.choose(1, r.number);
    view->part<QPushButton>("buttonAppend")->click();
    EXPECT_EQ(wizard.setupFlags, 0x63);
    ASSERT_EQ(model()->parameters().size(), 5);
    // Chosen again: listed once.
    wizard.chosen.clear();
    wizard.choose(1, 2);
    wizard.choose(1, 10);
    view->part<QPushButton>("buttonAppend")->click();
    ASSERT_EQ(model()->parameters().size(), 5);

    auto* table = view->part<QTableView>("tableViewParameters");
    ASSERT_NE(table, nullptr);
    ASSERT_TRUE(table->isSortingEnabled());
    const auto shown = [&](int column, int role) {
        QStringList out;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            out << table->model()->index(r, column).data(role).toString();
        return out;
    };
    // As the view opens: by name, naturally (2 before 10), whatever order the wizard gave.
    EXPECT_EQ(shown(1, Qt::DisplayRole),
              (QStringList{QStringLiteral("Клапан (К)"), QStringLiteral("Насос 1 (Н1)"), QStringLiteral("Насос 1 (Н1а)"),
                           QStringLiteral("Насос 2 (Н2)"), QStringLiteral("Насос 10 (Н10)")}));
    // A click on the type column's header: the highest type number first.
    table->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(shown(0, Qt::UserRole), (QStringList{QStringLiteral("71"), QStringLiteral("57"), QStringLiteral("56"),
                                                    QStringLiteral("56"), QStringLiteral("54")}));
    // Descending reverses it; the names sort back the same way.
    table->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(shown(0, Qt::UserRole).first(), QStringLiteral("54"));
    table->sortByColumn(1, Qt::DescendingOrder);
    EXPECT_EQ(shown(1, Qt::DisplayRole).first(), QStringLiteral("Насос 10 (Н10)"));
    // Removing the selected row takes that parameter out of the model whatever the sort.
    table->sortByColumn(1, Qt::AscendingOrder);
    table->selectRow(0);
    view->part<QPushButton>("buttonRemove")->click();
    EXPECT_FALSE(model()->parameters().contains(GID_Par(CGID_Par(1, 3))));
    EXPECT_EQ(model()->parameters().size(), 4);
    EXPECT_EQ(shown(1, Qt::DisplayRole).first(), QStringLiteral("Насос 1 (Н1)"));
}

// A set packed while it is shown carries the settings on screen: the space stores the open
// report's settings into its profile first, and its questions and messages stand over the window.
TEST_F(ReportWindow, APackedSetCarriesTheSettingsOnScreen)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    phm::Model* ph = model()->phModel();
    ASSERT_NE(ph, nullptr);
    const QString profile = ph->pathStorage() + QStringLiteral("/.ReportComposer");
    // Edits on screen, not yet in the profile.
    view->part<QComboBox>("comboBoxPeriod")->setCurrentIndex(report::scaleIndexOf(600000000LL));
    model()->setParameters({GID_Par(CGID_Par(1, 7)), GID_Par(CGID_Par(1, 8))});
    ASSERT_EQ(model()->period(), 600000000LL);
    QTemporaryDir out;
    const QString packed = out.filePath(QStringLiteral("set.cmpx"));
    ASSERT_TRUE(window->phSpace()->saveToFile(packed, phm::ModelPtr(ph)));
    ASSERT_EQ(window->phSpace()->mainWidget(), window.data());

    report::Model* stored = report::Model::loadFromProfile(ph);
    stored->AddRef();
    EXPECT_EQ(stored->period(), 600000000LL);
    EXPECT_EQ(stored->parameters(), model()->parameters());
    stored->Release();
    // The packed file holds those bytes (read by Python's zipfile).
    QFile disk(profile);
    ASSERT_TRUE(disk.open(QIODevice::ReadOnly));
    const QByteArray bytes = disk.readAll();
    EXPECT_EQ(bytes.size(), 88 + 4 * 2);
    QProcess py;
    py.start(QStringLiteral("/usr/bin/python3"),
             {QStringLiteral("-c"), QStringLiteral("import sys, zipfile\n"
                                                  "z = zipfile.ZipFile(sys.argv[1])\n"
                                                  "names = [n for n in z.namelist() if n.endswith('.ReportComposer')]\n"
                                                  "sys.stdout.write(z.read(names[0]).hex() if len(names) == 1 else 'names %r' % names)\n"),
              packed});
    ASSERT_TRUE(py.waitForFinished(60000));
    EXPECT_EQ(py.readAllStandardOutput(), bytes.toHex()) << py.readAllStandardError().constData();
    // Without a current set nothing is stored and nothing fails.
    window->saveModelProfile();
}

// The wizard as the station's host loads it (its library entry asks for Russian texts): the
// questions before an abort, the title's count of running reports and the point count speak
// Russian; once the device has closed, the sources' texts are back for every other window.
class ReportWindowInRussian : public ReportWindow {
protected:
    void SetUp() override
    {
        report::useRussianTexts(true);
        ReportWindow::SetUp();
    }
    void TearDown() override
    {
        ReportWindow::TearDown();
        report::useRussianTexts(false);
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "Do you want to abort the report?"),
                  QStringLiteral("Do you want to abort the report?"))
            << "the translation outlived the device";
    }
};

TEST_F(ReportWindowInRussian, TheAbortQuestionsTheTitleAndThePointCountAreRussian)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->part<QLabel>("labelCountSamples")->text(), QStringLiteral("86400 точек"));
    model()->setPeriod(864000000000LL / 21);
    EXPECT_EQ(view->part<QLabel>("labelCountSamples")->text(), QStringLiteral("22 точки"));
    model()->setParameters({GID_Par(0, 1)});
    Play a, b;
    a.hold = true;
    b.hold = true;
    window->createReport(new PlayBuilder(model(), &a, QStringLiteral("Смена")));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - [ Создается 1 отчет ]"))) << window->windowTitle().toStdString();
    window->createReport(new PlayBuilder(model(), &b, QStringLiteral("Смена")));
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral(" - [ Создаются 2 отчета ]"))) << window->windowTitle().toStdString();
    std::vector<win::MessageBoxRequest> asked;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        asked.push_back(r);
        return IDNO;
    });
    // The abort button of one report's progress window, then the window's close.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return a.running.load(); }));
    report::ReportTask* task = window->tasks().front();
    task->progressDialog()->abortButton()->click();
    window->close();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].text, QStringLiteral("Прервать создание отчета <Смена>?"));
    EXPECT_EQ(asked[0].caption, QStringLiteral("Мастер отчетов"));
    EXPECT_EQ(asked[1].text, QStringLiteral("Прервать создание отчетов?"));
    EXPECT_EQ(asked[1].caption, QStringLiteral("Мастер отчетов"));
    EXPECT_EQ(window->runningReports(), 2);
    // The window closed for good stops both reports; their plays must outlive the builders.
    owner->CloseInner();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window.isNull() && a.destroyed && b.destroyed; }));
    win::setMessageBoxSink({});
}

// No ".xls" is written: the workbook choice names the file its builder writes.
TEST_F(ReportWindow, TheWorkbookChoiceNamesTheXlsxFileItsBuilderWrites)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    ASSERT_NE(view, nullptr);
    auto* workbook = view->part<QRadioButton>("radioButtonSaveAsFileXls");
    EXPECT_EQ(workbook->text(), QStringLiteral("Электронная таблица MS Excel (файл xlsx)"));
    workbook->click();
    ASSERT_EQ(model()->saveAs(), CContext::SaveAsWorkbook);
    std::unique_ptr<report::ReportBuilder> builder(model()->createParser());
    ASSERT_TRUE(builder);
    EXPECT_TRUE(builder->fileName().endsWith(QStringLiteral(".xlsx"))) << builder->fileName().toStdString();
}
