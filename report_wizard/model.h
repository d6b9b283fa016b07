#pragma once
// The settings of one report set: report kind, output kind, interval, digitising period and
// parameters, with their profile file ".ReportComposer" in the set's storage folder, the reports
// folder setting and the factory of the report builders.
//
// Profile (QDataStream version 17, big-endian; the interval and the identifiers are raw blocks in
// little-endian order), 88 bytes for a model without parameters and 4 more per parameter:
//
//   offset  size  item
//   0       4+19  signature, a byte array: "Ulvo.ReportComposer"
//   23      4+19  class tag, a byte array: "ReportComposerModel"
//   46      2     class version, unsigned 16-bit: 1
//   48      4     report kind, unsigned 32-bit: 0 or 1
//   52      4     output kind, unsigned 32-bit: 0 or 1
//   56      16    interval: begin, end, signed 64-bit ticks (raw, little-endian)
//   72      8     digitising period, signed 64-bit ticks
//   80      4     text: a QString (0xFFFFFFFF for the null text, else its byte length + UTF-16)
//   84      4     parameter count n, unsigned 32-bit
//   88      4*n   parameters: registrator id, parameter id, 16-bit each (raw, little-endian)
//
// A profile that is missing, empty, damaged, truncated, of another signature or class, or written
// by a newer version gives a model with default settings and a warning; a profile is saved through
// a temporary file renamed over the old one, so a reader sees the old or the new one, never part.
//
// Threads: the GUI thread (the main window's). Builders copy what they need in their constructor,
// in the GUI thread, and never touch the model afterwards.
#include "core/plugin/reportcomposerinterface.h"
#include "core/types/gid.h"
#include "modelspace/phpersistence.h"
#include "tracing/mvc/refcount.h"
#include "tracing/mvc/transaction.h"

#include <QList>
#include <QObject>
#include <QString>

#ifndef Q_MOC_RUN
#include "tracing/itracepage.h"
#endif

namespace phm {
inline namespace PHM_GENERATION {
class Model;
}
} // namespace phm

namespace report {

class ReportBuilder;

// The counted-reference face of the model (the count starts at 0; the last Release deletes it).
struct IModelRefCount {
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IModelRefCount() = default;
};

class Model : public QObject,
              public CRefCountImpl<IModelRefCount>,
              public phm::QPersistence,
              public mvc::ITransactionImpl {
    Q_OBJECT
public:
    // The profile's file name and signature, the persistence tag and version.
    static const char* const kProfileName;  // ".ReportComposer"
    static const char* const kSignature;    // "Ulvo.ReportComposer"
    static const char* const kClassTag;     // "ReportComposerModel"
    static constexpr quint16 kVersion = 1;
    static constexpr int64_t kDefaultPeriod = 10000000; // 1 s

    // Default settings: kind 0, output 0, today's local day (local midnight to one tick before the
    // next local midnight, in UTC ticks), period 1 s, no parameters, a null text.
    Model();
    ~Model() override;

    // The settings (the units of the data model).
    report::CContext::Type type() const { return m_type; }
    report::CContext::SaveAs saveAs() const { return m_saveAs; }
    const CTimeUlvoRange& range() const { return m_range; }
    int64_t period() const { return m_period; }
    const QList<GID_Par>& parameters() const { return m_parameters; }
    const QString& text() const { return m_text; }

    // The report set this model is bound to (null when unbound), its name (empty when unbound).
    phm::Model* phModel() const;
    QString name() const;
    // Binds to a set (the model must be unbound and the set not null): keeps a counted reference
    // and opens a child trace page "PresentModel<name>" of the space's page. Always true.
    bool setPhModel(phm::Model* phModel);
    // Unbinds (the model must be bound).
    void resetPhModel();
    ulvo::TracePagePtr tracer() const { return m_tracer; }

    // The report model of a set read from its profile: never null, reference count 0. Anything but
    // a whole profile of this class gives default settings (with a warning when a file was there).
    static Model* loadFromProfile(phm::Model* phModel);
    // Writes the profile of a set (both not null). False, with a warning, when the folder cannot be
    // made or the file cannot be written; the old profile then stays as it was.
    static bool saveToProfile(phm::Model* phModel, const Model* model);
    // The profile's bytes of a model, and a model read from bytes (null when they are no whole
    // profile of this class; `why` then tells what was wrong). Used by the two above and by tests.
    static QByteArray profileBytes(const Model* model);
    static Model* fromProfileBytes(const QByteArray& bytes, QString* why = nullptr);

    // A new builder for (kind, output kind), owned by the caller; null for a pair outside 0 and 1.
    ReportBuilder* createParser();

    // The reports folder: "PathFolderReports" of the wizard's settings; the user's documents
    // folder when unset (then stored at once).
    static QString pathFolderReports();
    static void setPathFolderReports(const QString& folder);
    // Where the wizard's settings live (a "HKEY_CURRENT_USER\..." path of the registry format);
    // the main window sets its space's registry entry. Default:
    // "HKEY_CURRENT_USER\Software\Ulvo\ReportComposer".
    static void setSettingsEntry(const QString& entry);
    static QString settingsEntry();
    // Bounds read from the same settings: "MaxReportValues", the most ticks x parameters a table
    // of values may hold (default 50,000,000); "HistoryWaitSeconds", how long a builder waits
    // for one parameter's history without an answer (default 60 s of the time scale).
    static qint64 maxReportValues();
    static int historyWaitSeconds();

    // A path for a new report file of the bound set (the model must be bound):
    // folder/<set's file name>_<yyyyMMdd_hhmmss>.<extension>, local time; when a file of that name
    // exists or was handed out before in this process (to a builder that has not written it yet),
    // "_2", "_3"... before the extension. The folder is made when missing (a failure shows when the
    // builder writes). Any thread.
    QString fileReport(const QString& extension) const;

    // The number of ticks of a table of values over the interval: (end - begin) / period + 1, or 0
    // for an interval whose end is before its begin.
    qint64 tickCount() const;

    // QPersistence
    const phm::QPersistenceClassFactory& classFactory() const override;
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    // mvc::ITransaction (the stacks are never filled by the wizard; their changes are signalled)
    void clearStacks() override;
    int execute(mvc::MvcCommand* command) override;

signals:
    void stackCmdChanged();
    void typeChanged();
    void saveAsChanged();
    void rangeChanged();
    void periodChanged();
    void parametersChanged();

public slots:
    mvc::MvcCommand* undo() override;
    mvc::MvcCommand* redo() override;
    void setType(report::CContext::Type newType);
    void setTypeReport() { setType(report::CContext::TypeEquipmentWork); }
    void setTypeTable() { setType(report::CContext::TypeValues); }
    void setSaveAs(report::CContext::SaveAs newSaveAs);
    void setSaveAsXls() { setSaveAs(report::CContext::SaveAsWorkbook); }
    void setSaveAsTxt() { setSaveAs(report::CContext::SaveAsText); }
    void setRange(const CTimeUlvoRange& newRange);
    void setPeriod(int64_t newPeriod);
    void setParameters(const QList<GID_Par>& newParameters);

private:
    phm::Model* m_phModel = nullptr; // one counted reference while bound
    ulvo::TracePagePtr m_tracer;
    report::CContext::Type m_type = report::CContext::TypeEquipmentWork;
    report::CContext::SaveAs m_saveAs = report::CContext::SaveAsWorkbook;
    CTimeUlvoRange m_range;
    int64_t m_period = kDefaultPeriod;
    QList<GID_Par> m_parameters;
    QString m_text;
};

// The default interval: the local day of `now` (UTC ticks), from local midnight to one tick before
// the next local midnight, both in UTC ticks.
CTimeUlvoRange localDayOf(const CTimeUlvo& now);

} // namespace report
