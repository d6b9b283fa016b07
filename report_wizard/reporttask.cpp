#include "report_wizard/reporttask.h"

#include "core/types/corelog.h"
#include "platform/ui/messagebox.h"
#include "report_wizard/reportbuilder.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThreadPool>

#include <mutex>

namespace report {

// What the pool job and the task share: the task to tell (null once it is gone) and whether the
// job has ended. The builder is deleted by whichever of the two is last to need it.
struct ReportTask::Job {
    std::mutex lock;
    ReportTask* task = nullptr;
    ReportBuilder* builder = nullptr;
    bool ended = false;
};

ReportTask::ReportTask(ReportBuilder* parser, QObject* parent)
    : QObject(parent), m_parser(parser), m_job(std::make_shared<Job>())
{
    ULVO_ASSERT(m_parser, "ReportTask::ReportTask");
    m_job->task = this;
    m_job->builder = m_parser;
    // The name goes in as it is: a "%1" inside it stays as typed.
    QString title = m_dialog.windowTitle();
    title.replace(QStringLiteral("%1"), m_parser->name());
    m_dialog.setWindowTitle(title);

    connect(m_parser, &ReportBuilder::setStatus, &m_dialog, &MyProgressDialog::setStatus, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::setRange, &m_dialog, &MyProgressDialog::setRange, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::setPos, &m_dialog, &MyProgressDialog::setPos, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::stepIt, &m_dialog, &MyProgressDialog::stepIt, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::setCommonRange, &m_dialog, &MyProgressDialog::setCommonRange, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::setCommonPos, &m_dialog, &MyProgressDialog::setCommonPos, Qt::QueuedConnection);
    connect(m_parser, &ReportBuilder::stepCommonIt, &m_dialog, &MyProgressDialog::stepCommonIt, Qt::QueuedConnection);
    connect(&m_dialog, &MyProgressDialog::abort, this, &ReportTask::abort);
}

ReportTask::~ReportTask()
{
    bool running = false;
    {
        std::lock_guard<std::mutex> guard(m_job->lock);
        running = m_started && !m_job->ended;
        m_job->task = nullptr;
    }
    if (running) {
        // The job still uses the builder: it is stopped now and deleted when the job ends.
        m_parser->abort();
    } else {
        delete m_parser;
    }
    m_parser = nullptr;
}

bool ReportTask::isRunning() const
{
    std::lock_guard<std::mutex> guard(m_job->lock);
    return m_started && !m_job->ended;
}

void ReportTask::start()
{
    if (m_started)
        return;
    m_started = true;
    m_dialog.show();
    std::shared_ptr<Job> job = m_job;
    QThreadPool::globalInstance()->start([job] {
        job->builder->run();
        std::lock_guard<std::mutex> guard(job->lock);
        job->ended = true;
        if (job->task)
            QMetaObject::invokeMethod(job->task, "jobEnded", Qt::QueuedConnection);
        else
            job->builder->deleteLater(); // the task went meanwhile; the builder's thread deletes it
    });
}

void ReportTask::stop()
{
    if (m_parser)
        m_parser->abort();
}

void ReportTask::abort()
{
    if (m_asking || m_ended)
        return;
    m_asking = true;
    const QString text = QCoreApplication::translate("ReportTask", "Do you want to abort the report <%1>?")
                             .replace(QStringLiteral("%1"), m_parser->name());
    const int answer = win::messageBoxOver(&m_dialog, text, QCoreApplication::translate("ReportTask", "ReportComposer"),
                                           MB_YESNO | MB_ICONQUESTION);
    m_asking = false;
    // A "Yes" after the report has ended changes nothing; the end waited for the question.
    if (m_ended) {
        if (!m_announced) {
            m_announced = true;
            emit finished();
        }
        return;
    }
    if (answer == IDYES)
        stop();
}

void ReportTask::jobEnded()
{
    m_ended = true;
    if (m_asking) {
        // The question's own loop delivered the end: close the question; abort() announces it.
        for (QMessageBox* box : m_dialog.findChildren<QMessageBox*>())
            box->reject();
        return;
    }
    if (!m_announced) {
        m_announced = true;
        emit finished();
    }
}

} // namespace report
