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
#include "core/lists/describeparameterlist.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"
#include "report_wizard/builders/parsertxt.h"
#include "report_wizard/builders/parserxls.h"
#include "report_wizard/model.h"

#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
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
        QTimer::singleShot(envNumber("REPORT_PROBE_WAIT_S", 20) * 1000, this, [this] { start(); });
    }

    void close() override
    {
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
    std::vector<std::unique_ptr<Parser>> m_builders;
    std::size_t m_next = 0;
};

} // namespace reportprobe

ULVO_CORE_PLUGIN_ENTRY(reportprobe::Device, "ReportProbe")
