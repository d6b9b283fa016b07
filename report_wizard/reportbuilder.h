#pragma once
// The report builder interface: what a report task (reporttask.h) runs and shows, and what every
// builder (the history reader and its text and workbook writers) gives.
//
// A builder is made in the GUI thread by Model::createParser from the settings of one report
// model, which it copies (name, kind, interval, period, parameters, file name) so that later edits
// of the model never reach a running report. A report task then calls run() once on a pool
// thread. run() calls generate() unless the report was stopped before it began, and emits
// finished() exactly once as its very last use of the builder, also when generate() threw (the
// exception is traced and reported to the user). The owner may delete the builder, in the GUI
// thread, as soon as finished() has arrived, and not before.
//
// Contract of generate() (pure): builds the whole report on the calling pool thread, checks
// isAborted() where it may stop, and emits the progress signals; it never emits finished() itself
// (run() does) and never clears the abort flag (a stop that came while the job still waited in the
// pool is honoured: generate() is then not called at all). What it makes on its thread (receiver
// windows, engines) it destroys before it returns, so nothing is left on the reused pool thread.
//
// The abort flag is the only state that two threads share: the GUI thread sets it (abort()), the
// pool thread reads it. Every signal is emitted on the pool thread; receivers connect queued.
#include "core/plugin/reportcomposerinterface.h"
#include "core/types/gid.h"

#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

namespace report {

class Model;

class ReportBuilder : public QObject {
    Q_OBJECT
public:
    // Copies the model's settings; the model must not be null.
    explicit ReportBuilder(const Model* model);
    ~ReportBuilder() override;

    // The report's name (the set's name in the space) and the full path of its file (set by the
    // writers' constructors through setFileName; empty until then).
    const QString& name() const { return m_name; }
    const QString& fileName() const { return m_fileName; }
    report::CContext::Type type() const { return m_type; }
    report::CContext::SaveAs saveAs() const { return m_saveAs; }

    bool isGenerated() const { return m_generated.load(); }
    bool isAborted() const { return m_abort.load(); }

    // Runs the report on the calling thread (a pool thread): generate() unless stopped already;
    // then finished(), once. An exception that leaves generate() is traced, shown to the user in a
    // message box that the pool thread does not wait for, and ends the run like an abort.
    void run();

    // Builds the whole report (see the contract above). Called by run() only.
    virtual void generate() = 0;

    // Why a report of the model cannot be made, checked before a run (the settings view refuses to
    // start it with this text); empty when it can: a table of values whose ticks x parameters pass
    // Model::maxReportValues(), or whose workbook sheet would pass 1,048,576 rows (a header row and
    // a row per tick) or 702 columns (a time column and one per parameter).
    static QString refusal(const Model* model);

signals:
    void setStatus(QString status);
    void setPos(int pos);
    void setRange(int minPos, int maxPos);
    void stepIt();
    void setCommonPos(int pos);
    void setCommonRange(int minPos, int maxPos);
    void stepCommonIt();
    void finished();

public slots:
    // Sets the abort flag; any thread.
    void abort() { m_abort.store(true); }

protected:
    void setFileName(const QString& fileName) { m_fileName = fileName; }
    // Shows an error of the run to the user (title "ReportComposer", an error icon) without
    // waiting for the answer, and traces it; any thread.
    void reportError(const QString& text) const;

    // The copied settings. The writers' constructors ask Model::fileReport for their file.
    CTimeUlvoRange m_range;         // UTC ticks, [begin, end]
    int64_t m_period = 0;           // > 0, 100-ns ticks
    QList<GID_Par> m_parameters;    // in the model's order
    QString m_name;
    QString m_fileName;
    report::CContext::Type m_type;
    report::CContext::SaveAs m_saveAs;
    // Bounds copied from the settings (Model::historyWaitSeconds(), Model::maxReportValues()).
    int m_historyWaitSeconds = 60;
    qint64 m_maxValues = 0;

private:
    std::atomic<bool> m_abort{false};
    std::atomic<bool> m_generated{false};
};

// The builder for the model's (kind, output kind): the four writers live with the history reader;
// null for a pair outside 0 and 1. Defined beside the writers (builderfactory.cpp).
ReportBuilder* createReportBuilder(const Model* model);

} // namespace report
