#pragma once
// Helpers of the report builders' tests: parameter records in the in-memory data server, a
// builder run on the global thread pool as the report task runs it, and the test's answers to the
// history requests the builder makes.
#include "core/model/tests/inmemorysession.h"
#include "core/plugin/tests/qtapplication.h"
#include "core/plugin/values/receiverhost_p.h"
#include "core/types/stringconvert.h"
#include "report_wizard/buildertests/parameterimage.h"
#include "report_wizard/builders/parser.h"
#include "report_wizard/model.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"
#include "tests/support/testenv.h"
#include "platform/ui/messagebox.h"

#include <QDir>
#include <QFileInfo>
#include <QStringList>
#include <QFile>
#include <QProcess>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <cstdio>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace buildertesting {

constexpr std::uint16_t kStation = 1;
constexpr qint64 kMs = 10'000;
constexpr qint64 kSecond = 10'000'000;

inline GID_Par gid(std::uint16_t number) { return GID_Par(CGID_Par(kStation, number)); }

// An analog parameter (type 56) with a precision and a unit, or a discrete one (57).
inline void addParameter(std::uint16_t number, std::uint32_t type, const char* name, const char* shortName,
                         int precision = 0, const char* units = "")
{
    CDescribe* image = buildertesting::parameterImage(kStation, number, type, name, shortName, precision, units);
    inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    CDescribe::ReleaseDescribe(image);
}

// 2024-03-01 00:00:00 UTC in ticks since 1601.
constexpr qint64 kMarch2024 = 1709251200LL * kSecond + 116444736000000000LL;

// Runs a script of this folder with python3; its exit code, its output in `out`.
inline int python(const QString& script, const QStringList& args, QString* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{(QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/")) + script} + args);
    if (!p.waitForFinished(300000)) {
        p.kill();
        p.waitForFinished();
        if (out)
            *out = QStringLiteral("python did not finish");
        return -1;
    }
    if (out)
        *out = QString::fromUtf8(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

inline QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline CValueEvent analog(qint64 time, float value, std::uint8_t state = 1)
{
    CValueEvent e(time, 0, state);
    e.SetFloat(value);
    return e;
}

// A report model with these settings, bound to no set (the builders' file is set apart).
struct ReleasedModel {
    void operator()(report::Model* m) const
    {
        if (m)
            m->Release();
    }
};
using ModelRef = std::unique_ptr<report::Model, ReleasedModel>;
inline ModelRef makeModel(const QList<GID_Par>& parameters, qint64 from, qint64 to, qint64 period = kSecond)
{
    ModelRef m(new report::Model);
    m->AddRef();
    m->setRange(CTimeUlvoRange(CTimeUlvo(from), CTimeUlvo(to)));
    m->setPeriod(period);
    m->setParameters(parameters);
    return m;
}

// The in-memory data server for one test.
class BuilderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qttesting::application();
        DevRuntimeInstall();
        inmemory::store().reset();
        inmemory::registerWithRuntime();
        session_.emplace(false);
        windows_ = ulvo::values::liveReceiverHostWindows();
    }
    void TearDown() override
    {
        // The pool thread that ran a builder keeps no receiver host window.
        EXPECT_EQ(ulvo::values::liveReceiverHostWindows(), windows_);
        session_.reset();
        inmemory::registerWithRuntime(false);
        EXPECT_EQ(inmemory::store().liveComponents(), 0);
        DevRuntimeUninstall();
    }

    // Runs the report (run(): generate() and finished()) on the global pool and waits for finished() (served on this thread).
    static bool runOnPool(Parser& builder, const std::function<void()>& whileRunning = {},
                          std::chrono::seconds limit = std::chrono::seconds(120))
    {
        std::atomic<bool> done{false};
        QObject::connect(&builder, &Parser::finished, &builder, [&] { done = true; }, Qt::DirectConnection);
        QThreadPool::globalInstance()->start([&builder] { builder.run(); });
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done.load()) {
            if (whileRunning)
                whileRunning();
            if (std::chrono::steady_clock::now() > end)
                break;
            testsupport::pumpFor(std::chrono::milliseconds(5));
        }
        // The job returns right after finished(): wait for it so that nothing of it outlives the test.
        QThreadPool::globalInstance()->waitForDone(60000);
        return done.load();
    }

    // Answers every waiting request of parameter `number` with its events (by the range asked,
    // as a store would: the events inside [begin, end]) and ends it. Answers how many it answered.
    static int answerAll(const std::function<std::vector<CValueEvent>(DWORD parameter, const CTimeUlvoRange&)>& history)
    {
        int n = 0;
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
            const std::vector<CValueEvent> events = history(r.parameter, r.range);
            if (!events.empty())
                inmemory::store().answerHistory(r.serial, events.data(), static_cast<unsigned>(events.size()));
            inmemory::store().endHistory(r.serial);
            ++n;
        }
        return n;
    }

    std::optional<inmemory::ModelSession> session_;
    int windows_ = 0;
};

// Three parameters, a reports folder of the test's own, the desktop's default program recorded.
class ReportFileTest : public BuilderTest {
protected:
    void SetUp() override
    {
        BuilderTest::SetUp();
        addParameter(1, CDescribeOfParameter::TypeAnalog, "Давление", "P1", 2, "МПа");
        addParameter(2, CDescribeOfParameter::TypeDiscrete, "Насос", "N1");
        addParameter(3, CDescribeOfParameter::TypeAnalog, "Уровень", "L1", 0, "м");
        folder_ = QString::fromStdString(testenv::root()) + QStringLiteral("/Отчеты");
        QDir().mkpath(folder_);
        // The desktop's default program: a script that writes down what it was asked to open.
        const QString bin = QString::fromStdString(testenv::root()) + QStringLiteral("/bin");
        QDir().mkpath(bin);
        opened_ = QString::fromStdString(testenv::root()) + QStringLiteral("/opened.txt");
        QFile script(bin + QStringLiteral("/xdg-open"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + QFile::encodeName(opened_) + "\"\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QByteArray path = QFile::encodeName(bin) + ":" + qgetenv("PATH");
        setenv("PATH", path.constData(), 1);
        win::clearMessageBoxRecord();
    }

    // A builder of the kind for these settings, writing "<folder>/<name>.<extension>".
    template <class Builder>
    std::unique_ptr<Builder> make(QList<GID_Par> parameters, qint64 from, qint64 to, qint64 period = kSecond,
                                  const QString& name = QStringLiteral("Отчет"), const QString& extension = QStringLiteral("txt"))
    {
        models_.push_back(makeModel(parameters, from, to, period));
        auto b = std::make_unique<Builder>(models_.back().get());
        b->setReportFile(folder_ + QLatin1Char('/') + name + QLatin1Char('.') + extension);
        return b;
    }
    void TearDown() override
    {
        models_.clear();
        BuilderTest::TearDown();
    }

    // Runs the builder, answering each parameter's request with its events of `history` (those
    // a store holds: all of them; the engine picks what the report enumerates).
    bool run(Parser& builder, std::map<int, std::vector<CValueEvent>> history)
    {
        return runOnPool(builder, [&] {
            answerAll([&](DWORD parameter, const CTimeUlvoRange&) { return history[int(parameter >> 16)]; });
        });
    }

    // The report checked by the csv reader against the golden file.
    static void expectGolden(const QString& report, const char* golden)
    {
        QString said;
        const int code = python(QStringLiteral("check_report.py"),
                                {report, (QString::fromUtf8(ULVO_BUILDERS_TEST_DIR) + QStringLiteral("/golden/")) + QLatin1String(golden)}, &said);
        EXPECT_EQ(code, 0) << said.toStdString();
    }

    QStringList openedFiles() const
    {
        const QByteArray text = readAll(opened_);
        return QString::fromUtf8(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    QString folder_;
    QString opened_;
    std::vector<ModelRef> models_;
};

} // namespace buildertesting
