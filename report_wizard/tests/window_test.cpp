// The main window and the settings view of the report wizard, in the device as the host opens it
// (QTest, offscreen): the view's edge cases (whole day, shifts, a period between two entries, the
// point count, the warning, the create button), parameters, the reports folder through the folder
// dialog, the title counting running reports, closing with running reports, requests from other
// devices and the panel's actions by level.
#include "windowfixture.h"

#include <QStandardItemModel>

TEST_F(ReportWindow, ParametersChosenInTheWizardAreAddedOnceInTheirOrder)
{
    ReportView* view = newReport(CContext::TypeValues, localDay(QDate(2026, 3, 15)));
    model()->setParameters({GID_Par(0, 5)});
    FakeWizard wizard;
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

// The parameter table's two sorts: by type, highest type number first; by name in natural order.
TEST(ReportParameterSort, TypesSortHighestFirstAndNamesNaturally)
{
    app();
    QStandardItemModel source(4, 2);
    const int types[] = {1, 3, 2, 3};
    const char* names[] = {"Насос 10 (Н10)", "Насос 2 (Н2)", "Клапан (К)", "Насос 1 (Н1)"};
    for (int r = 0; r < 4; ++r) {
        source.setData(source.index(r, 0), types[r], Qt::UserRole);
        source.setData(source.index(r, 1), QString::fromUtf8(names[r]), Qt::DisplayRole);
    }
    report::ParameterListProxyModel proxy;
    proxy.setSourceModel(&source);
    proxy.sort(0, Qt::AscendingOrder);
    QList<int> order;
    for (int r = 0; r < 4; ++r)
        order << proxy.index(r, 0).data(Qt::UserRole).toInt();
    EXPECT_EQ(order, (QList<int>{3, 3, 2, 1}));
    proxy.sort(1, Qt::AscendingOrder);
    QStringList shown;
    for (int r = 0; r < 4; ++r)
        shown << proxy.index(r, 1).data().toString();
    EXPECT_EQ(shown, (QStringList{QStringLiteral("Клапан (К)"), QStringLiteral("Насос 1 (Н1)"), QStringLiteral("Насос 2 (Н2)"),
                                  QStringLiteral("Насос 10 (Н10)")}));
}
