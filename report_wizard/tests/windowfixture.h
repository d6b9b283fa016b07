#pragma once
// The report wizard opened as the host opens it, in this process, for the window, view and
// screenshot tests: application settings and a project of the test's own, an owner that lets its
// device activate, and a parameter wizard stand-in.
#include "fixture.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/plugin/tests/devicetesting.h"
#include "core/types/projectenv.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "report_wizard/deviceui.h"
#include "report_wizard/mainwindow.h"
#include "report_wizard/phspace.h"
#include "report_wizard/phspacepanel.h"
#include "report_wizard/reporttask.h"
#include "report_wizard/reportview.h"
#include "report_wizard/scales.h"
#include "sheet_loader/ui/paramfinderholder.h"
#include "tests/support/pump.h"
#include "tests/support/scriptedwizard.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimeEdit>
#include <QTreeView>

#include <libconfig.h++>

#include <cstring>
#include <thread>

using namespace reporttest;
using report::CContext;
using report::MainWindow;
using report::ReportView;

namespace {

struct AppSettings {
    AppSettings()
    {
        libconfig::Setting& common = settings.config().getRoot().add("common", libconfig::Setting::TypeGroup);
        common.add("name", libconfig::Setting::TypeString) = "Ulvo Station";
        setApplicationConfig(&settings);
    }
    ~AppSettings() { setApplicationConfig(nullptr); }
    ApplicationConfig settings;
};

struct Project {
    Project()
    {
        path = dir.filePath(QStringLiteral("plant.tyvproj"));
        ProjectConfig config(path);
        EXPECT_TRUE(config.create());
        config.setName(QStringLiteral("Котельная"));
        EXPECT_TRUE(config.store());
        project::setProjectFileName(path);
    }
    ~Project() { project::setProjectFileName(QString()); }
    QTemporaryDir dir;
    QString path;
};

struct ActivatingOwner : devicetesting::CountingOwner {
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        if (result)
            *result = 1;
    }
};

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochTicks = 116444736000000000LL;
qint64 ticksOf(const QDateTime& t) { return t.toMSecsSinceEpoch() * 10000 + kEpochTicks; }

class ReportWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        // A store of its own for each test, emptied while nothing is bound to its lists: records a
        // test adds are not seen by the next one in the same process.
        if (inmemory::store().liveComponents() == 0)
            inmemory::store().reset();
        devicetesting::useDataServerDouble();
        settings = std::make_unique<AppSettings>();
        project = std::make_unique<Project>();
        win::clearMessageBoxRecord();
        win::clearDialogRecord();
        owner = std::make_unique<ActivatingOwner>();
        owner->Describe().gid = CGID_IUDevice(1, 21);
        IUlvoUnknown* device = nullptr;
        std::strncpy(owner->Describe().nameDevice, "ReportComposer", sizeof owner->Describe().nameDevice - 1);
        // The plug-in made in this process with the owner as its outer object, as the runtime
        // makes it from the library.
        ASSERT_EQ(report::createReportComposer(CString("ReportComposer"), ULVOIID{IID_IIUDeviceNumber},
                                               static_cast<IOwnerIUDevice*>(owner.get()), &device, nullptr),
                  1);
        owner->ConnectToCaller(device);
        device->Release();
        ASSERT_TRUE(testsupport::pumpUntil([] { return MainWindow::instance() && MainWindow::instance()->isVisible(); }));
        window = MainWindow::instance();
        window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    }
    void TearDown() override
    {
        win::setMessageBoxSink({});
        win::setDialogSink({});
        if (window) {
            for (report::ReportTask* t : window->tasks())
                t->stop();
            testsupport::pumpUntil([this] { return !window || window->runningReports() == 0; });
        }
        if (owner) {
            owner->CloseInner();
            testsupport::pumpUntil([this] { return window.isNull(); });
        }
        owner.reset();
        QThreadPool::globalInstance()->waitForDone(120000);
        testsupport::pumpFor(std::chrono::milliseconds(20));
        project.reset();
        settings.reset();
    }

    // A new report set from a request, current in the window.
    ReportView* newReport(CContext::Type type, const CTimeUlvoRange& range, int64_t period = 10000000)
    {
        CContext request;
        request.name = CString("Set");
        request.type = type;
        request.saveAs = CContext::SaveAsText;
        request.range = range;
        request.period = period;
        window->create(&request);
        return window->reportView();
    }
    report::Model* model() const { return window->reportModel(); }

    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<Project> project;
    std::unique_ptr<ActivatingOwner> owner;
    QPointer<MainWindow> window;
};

CTimeUlvoRange localDay(const QDate& day)
{
    const qint64 begin = ticksOf(QDateTime(day, QTime(0, 0), Qt::LocalTime));
    const qint64 next = ticksOf(QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime));
    return CTimeUlvoRange(CTimeUlvo(begin), CTimeUlvo(next - 1));
}

} // namespace

