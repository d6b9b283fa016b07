#pragma once
// One running report: a builder (ReportBuilder) run once on the process-wide thread pool, with its
// own progress window and the abort question.
//
//   auto* task = new ReportTask(builder, window);   // takes the builder over
//   connect(task, &ReportTask::finished, window, [task] { task->deleteLater(); });
//   task->start();
//
// finished() comes exactly once, in the GUI thread, when the builder's run has ended (completed,
// stopped, or ended by an exception) and no abort question of the task is open; only then may the
// owner delete the task. A stop() while the job still waits in the pool is honoured (the report is
// not begun). A task deleted while its job runs (its owner went) stops the builder and leaves its
// deletion to the job's end: the pool thread never sees a deleted builder.
//
// Threads: the task, its window and the builder object live in the GUI thread; only the builder's
// run() goes to a pool thread, which shares nothing with the task but the builder's abort flag and
// the job record below (behind its own lock).
#include "report_wizard/progressdialog.h"

#include <QObject>

#include <memory>

namespace report {

class ReportBuilder;

class ReportTask : public QObject {
    Q_OBJECT
public:
    // The builder must not be null.
    ReportTask(ReportBuilder* parser, QObject* parent);
    ~ReportTask() override;

    ReportBuilder* parser() const { return m_parser; }
    MyProgressDialog* progressDialog() { return &m_dialog; }
    // Started and its job not yet ended.
    bool isRunning() const;

signals:
    void finished();

public slots:
    // Shows the progress window and submits the run to the pool; once.
    void start();
    // Asks the builder to stop, without a question; the run ends at the builder's next check.
    void stop();

protected slots:
    // The progress window's abort button: asks the user, then stop() on "Yes".
    void abort();

private slots:
    void jobEnded();

private:
    struct Job;

    ReportBuilder* m_parser;
    MyProgressDialog m_dialog;
    std::shared_ptr<Job> m_job;
    bool m_started = false;
    bool m_asking = false;
    bool m_ended = false;       // the job's end has arrived here
    bool m_announced = false;   // finished() was emitted
};

} // namespace report
