// ReportProbe.so: a device for the tests that runs the report builders inside a station, loaded by
// name by the service host (StationService /debug=ReportProbe) on the demonstration's project.
// Once open it waits REPORT_PROBE_WAIT_S seconds (default 20) of the station's history, then runs
// the text builders of both kinds over the parameters named in REPORT_PROBE_PARAMETERS (names
// separated by "|") for the interval from two seconds after its opening to REPORT_PROBE_LAG_S
// seconds (default 4) before the run, at a period of one second, and then the workbook builders
// of both kinds over the same interval, into the folder REPORT_PROBE_FOLDER ("statistic.txt",
// "tablevalue.txt", "statistic.xlsx", "tablevalue.xlsx"). Each step is a line on the standard
// output: "ReportProbe: parameter <name> gid <gid>", "ReportProbe: range <start ticks> <stop
// ticks>", "ReportProbe: wrote <file>", "ReportProbe: done".
//
// With REPORT_PROBE_SCRIPT (a folder) the probe follows a script of the test instead: it says
// "ReportProbe: ready" once open, then serves the files the test puts in that folder. For
// "events.txt" (lines "<station> <number> <ticks> <value word> <state>") it hands each
// parameter's events, in file order, to the station's long-term storage as one write of its
// channel through the station's service point router (the storage's own input, as the history
// controller's trains are; the events reach it as they are, with no state evaluation or thinning
// on the way), removes the file and says "sent <count>"; this may come again. For "jobs.txt"
// (lines "<statistic|tablevalue> <txt|xlsx> <start ticks>
// <stop ticks> <period ticks> <file> [<station>.<number>...]"), runs the builders one after the
// other and says "wrote <file>" for each and "done". The test writes each file beside and renames
// it in.
#include "core/lists/describeparameterlist.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"
#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/builders/parserxls.h"
#include "report_wizard/model.h"
#include "platform/servicepoint/servicepoint.h"
#include "runtime/environment/projectenv.h"

#include <QFile>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

namespace reportprobe {

void print(const QString& line)
{
    std::printf("ReportProbe: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

int envNumber(const char* name, int otherwise)
{
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : otherwise;
}

class Device : public CoreDeviceUI {
public:
    using CoreDeviceUI::CoreDeviceUI;
    bool isValid() const override { return true; }
    bool isExecuting() const override { return true; }

protected:
    void open() override
    {
        CoreDeviceUI::open();
        m_opened = CTimeUlvo::GetServerTime().m_Ticks;
        m_script = QString::fromUtf8(qgetenv("REPORT_PROBE_SCRIPT"));
        if (!m_script.isEmpty()) {
            print(QStringLiteral("ready"));
            m_poll = new QTimer(this);
            connect(m_poll, &QTimer::timeout, this, [this] { followScript(); });
            m_poll->start(100);
            return;
        }
        QTimer::singleShot(envNumber("REPORT_PROBE_WAIT_S", 20) * 1000, this, [this] { start(); });
    }

    void close() override
    {
        if (m_poll)
            m_poll->stop();
        QThreadPool::globalInstance()->waitForDone();
        CoreDeviceUI::close();
        QTimer::singleShot(0, this, [this] { release(); });
    }

private:
    void start()
    {
        const QStringList names = QString::fromUtf8(qgetenv("REPORT_PROBE_PARAMETERS")).split(QLatin1Char('|'), Qt::SkipEmptyParts);
        QList<GID_Par> gids;
        DescribeParameterList list;
        for (const QString& name : names) {
            for (int i = 0; i < list.count(); ++i) {
                const DescribeParameter p = list[i];
                if (p.name() == name) {
                    gids << p.gid();
                    print(QStringLiteral("parameter %1 gid %2.%3").arg(name).arg(p.gid().idRegistrator()).arg(p.gid().idParameter()));
                }
            }
        }
        const qint64 second = 10'000'000;
        const qint64 start = m_opened + 2 * second;
        const qint64 stop = CTimeUlvo::GetServerTime().m_Ticks - envNumber("REPORT_PROBE_LAG_S", 4) * second;
        print(QStringLiteral("range %1 %2").arg(start).arg(stop));
        m_model.reset(new report::Model);
        m_model->AddRef();
        m_model->setRange(CTimeUlvoRange(CTimeUlvo(start), CTimeUlvo(stop)));
        m_model->setPeriod(second);
        m_model->setParameters(gids);
        const QString folder = QString::fromUtf8(qgetenv("REPORT_PROBE_FOLDER"));
        m_builders.emplace_back(new TxtReportStatistic(m_model.get()));
        m_builders.back()->setReportFile(folder + QStringLiteral("/statistic.txt"));
        m_builders.emplace_back(new TxtReportTableValue(m_model.get()));
        m_builders.back()->setReportFile(folder + QStringLiteral("/tablevalue.txt"));
        m_builders.emplace_back(new XlsReportStatistic(m_model.get()));
        m_builders.back()->setReportFile(folder + QStringLiteral("/statistic.xlsx"));
        m_builders.emplace_back(new XlsReportTableValue(m_model.get()));
        m_builders.back()->setReportFile(folder + QStringLiteral("/tablevalue.xlsx"));
        next();
    }

    void followScript()
    {
        QFile file(m_script + QStringLiteral("/events.txt"));
        if (file.open(QIODevice::ReadOnly)) {
            // The storage's records: time, value word, state (little-endian, 14 bytes).
            std::map<std::uint32_t, QByteArray> records;
            std::vector<std::uint32_t> order;
            for (const QByteArray& line : file.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                if (f.size() != 5)
                    continue;
                const std::uint32_t gid = std::uint32_t(f[0].toUInt()) | std::uint32_t(f[1].toUInt()) << 16;
                if (!records.count(gid))
                    order.push_back(gid);
                const qint64 ticks = f[2].toLongLong();
                const std::uint32_t word = std::uint32_t(f[3].toULong());
                const std::uint16_t state = std::uint16_t(f[4].toUInt());
                QByteArray& r = records[gid];
                r.append(reinterpret_cast<const char*>(&ticks), 8);
                r.append(reinterpret_cast<const char*>(&word), 4);
                r.append(reinterpret_cast<const char*>(&state), 2);
            }
            auto* router = reinterpret_cast<IServicePointRouter*>(project::GetRTIDPOINT());
            int count = 0;
            for (std::uint32_t gid : order) {
                const QByteArray& body = records[gid];
                const QByteArray command = "cmd=write&gid=" + QByteArray::number(gid) + "&szstream=" + QByteArray::number(body.size());
                if (router && router->Send(project::GetNameInstance(), project::const_lgst(), command.constData(), int(command.size()),
                                           nullptr, 0, body.constData(), int(body.size())))
                    count += int(body.size() / 14);
                else
                    print(QStringLiteral("the router refused the write of %1").arg(gid));
            }
            file.close();
            file.remove();
            print(QStringLiteral("sent %1").arg(count));
            return;
        }
        QFile jobs(m_script + QStringLiteral("/jobs.txt"));
        if (!jobs.open(QIODevice::ReadOnly))
            return;
        m_poll->stop();
        for (const QByteArray& line : jobs.readAll().split('\n')) {
            const QList<QByteArray> f = line.simplified().split(' ');
            if (f.size() < 6)
                continue;
            QList<GID_Par> gids;
            for (int i = 6; i < f.size(); ++i)
                gids << GID_Par(CGID_Par(std::uint16_t(f[i].split('.').value(0).toUInt()), std::uint16_t(f[i].split('.').value(1).toUInt())));
            m_models.emplace_back(new report::Model);
            report::Model* model = m_models.back().get();
            model->AddRef();
            model->setRange(CTimeUlvoRange(CTimeUlvo(f[2].toLongLong()), CTimeUlvo(f[3].toLongLong())));
            model->setPeriod(f[4].toLongLong());
            model->setParameters(gids);
            const bool table = f[0] == "tablevalue";
            if (f[1] == "xlsx")
                m_builders.emplace_back(table ? static_cast<Parser*>(new XlsReportTableValue(model)) : new XlsReportStatistic(model));
            else
                m_builders.emplace_back(table ? static_cast<Parser*>(new TxtReportTableValue(model)) : new TxtReportStatistic(model));
            m_builders.back()->setReportFile(QString::fromUtf8(f[5]));
        }
        next();
    }

    // One builder after the other, as the wizard's tasks run them, on the global pool.
    void next()
    {
        if (m_next == m_builders.size()) {
            print(QStringLiteral("done"));
            return;
        }
        Parser* b = m_builders[m_next++].get();
        connect(b, &report::ReportBuilder::finished, this, [this, b] {
            print(QStringLiteral("wrote %1").arg(b->fileName()));
            next();
        }, Qt::QueuedConnection);
        QThreadPool::globalInstance()->start([b] { b->run(); });
    }

    struct Released {
        void operator()(report::Model* m) const
        {
            if (m)
                m->Release();
        }
    };
    qint64 m_opened = 0;
    std::unique_ptr<report::Model, Released> m_model;
    std::vector<std::unique_ptr<report::Model, Released>> m_models;
    QString m_script;
    QTimer* m_poll = nullptr;
    std::vector<std::unique_ptr<Parser>> m_builders;
    std::size_t m_next = 0;
};

} // namespace reportprobe

ULVO_CORE_PLUGIN_ENTRY(reportprobe::Device, "ReportProbe")
