#pragma once
// DownloadModel: one download set of the workbook loader, a tag workbook (tagworkbook.h) bound to
// one model of the loader's model space. It keeps the workbook's file name and data source, opens
// the workbook for the length of a task, maps column names to sheet columns, and offers the cell
// and report operations every check and the download use.
//
// States: created empty (no set, no file, source Unknown); bound (setPhModel: a reference on the
// set and a trace page "Model: <name>"); while a task runs `isBusy()` is true, the workbook and its
// two sheets are open, and the column maps are valid once checkHeader succeeded; unbound
// (resetPhModel). Every task ends with processFinished, also after an error, an abort or an
// exception of the workbook library; the three workbook pointers are reset whatever ended it.
//
// Threads: the object lives in the window's thread; a task (check, download, merge) runs on a
// pool thread and uses the model without locks, one task per model at a time. The shell sets
// `busy` before it queues a task (markQueued), so a second start is refused while the first is
// waiting for a thread. Abort and busy are atomic: the window writes abort, the task reads it
// between steps and rows. Signals reach the window queued.
//
// Reports: error/errorAt count errors, warning/warningAt warnings; only errors make a check fail.
// Code 101 is the general error. Rows given to the report operations are 0-based and arrive
// 1-based in the signals; errors carry the column's standard position (kind + 1), warnings the
// sheet column where the cell stands.
//
//   auto model = new DownloadModel;
//   model->setPhModel(set);
//   model->setFileName("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");
//   QThreadPool::globalInstance()->start([model] { model->check(); });  // via runCheck
#include "modelspace/phmodel.h"
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "sheet_loader/model/tagworkbook.h"
#include "tracing/itracepage.h"

#include <QColor>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <string>

class CConfigChangeSet;
struct IUlvoListOfItems;
class QIODevice;
class Describe;
class DescribeList;
class ExcelPackageWrapper;
class ExcelWorksheetWrapper;
class ExcelRangeWrapper;
class SpellCheckerInterface;
class ServerDataUlvo;
class DescribeInput;
class DescribeParameter;
class DescribeDevice;
class DescribeComplex;
class DescribeModule;
class DescribeFolder;
template <class T>
class DescribeListT;

class DownloadModel : public QObject, public phm::QPersistence {
    Q_OBJECT
public:
    enum DataSource { S7 = 0, S7H = 1, OPC = 2, TCP = 3, TCS = 4, TDC = 5, DMV = 6, Unknown = -1 };
    Q_ENUM(DataSource)

    // Sheet column and the table colour of a column name.
    struct ColumnInfo {
        int column = -1;
        unsigned colour = 0;
    };
    using ColumnMap = QMap<QString, ColumnInfo>;

    explicit DownloadModel(QObject* parent = nullptr);
    ~DownloadModel() override;

    // Persistence under "SheetLoaderModel", version 1; store/restore write and read the profile
    // record of the set.
    static const phm::QPersistenceClassFactory sm_classFactory;
    const phm::QPersistenceClassFactory& classFactory() const override;
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    // Binding to the set. Binding a bound model, or unbinding an unbound one, is a programming
    // error (asserted).
    void setPhModel(const phm::ModelPtr& model);
    void resetPhModel();
    const phm::ModelPtr& phModel() const { return m_phModel; }
    // The loader's space of the bound set (null when unbound).
    phm::Space* phSpace() const;
    ulvo::TracePagePtr tracePage() const { return m_tracePage; }

    const QString& fileName() const { return m_fileName; }
    // A name equal to the current one changes nothing; another emits `changed`.
    void setFileName(const QString& fileName);
    // Whether a name read from a profile or given by a user may name a workbook of the set's
    // folder: a plain file name, no folder part, not "", "." or "..".
    static bool isPlainFileName(const QString& fileName);

    // The profile ".SheetLoader" in the set's storage folder (window thread). Saving writes it
    // to a temporary file renamed over the old one (nothing when the folder cannot be made);
    // loading answers a new model owned by the caller: the restored one, or a fresh one for a
    // missing, empty, damaged or foreign profile and for one whose file name is path-like.
    static void saveToProfile(phm::Model* model, const DownloadModel* downloadModel);
    static DownloadModel* loadFromProfile(phm::Model* model);
    // The model a profile's bytes hold, or null (not a profile, damaged, foreign, path-like).
    static DownloadModel* readProfile(QIODevice& device);
    // Whether the spreadsheet application has the workbook open (false without the application).
    static bool isOpenedInExcel(const QString& path);
    bool isFileOpened() const;
    const QString& comment() const { return m_comment; }
    DataSource typeDataSource() const { return m_typeDataSource; }
    // The workbook's full path: the space's workbook folder, the native separator, the file name.
    // Tests and tools without a space name the folder themselves (setWorkbookFolder).
    QString filePath() const;
    void setWorkbookFolder(const QString& folder) { m_workbookFolder = folder; }

    // Flags shared with the shell. Busy is set when a task is queued (markQueued) or begins, and
    // cleared just before processFinished.
    bool isBusy() const { return m_busy.load(); }
    bool markQueued();  // false when a task is queued or running already
    void requestAbort() { m_abort.store(true); }
    bool isAbortRequested() const { return m_abort.load(); }
    bool shellFlag() const { return m_shellFlag; }
    void setShellFlag(bool on) { m_shellFlag = on; }

    // The spell checker (null: spelling is not checked).
    SpellCheckerInterface* spellChecker() const { return m_spellChecker.load(); }
    void setSpellChecker(SpellCheckerInterface* checker) { m_spellChecker.store(checker); }

    int errorCount() const { return m_errorCount; }
    int warningCount() const { return m_warningCount; }

    // ---- Tasks (pool thread; each returns true when it succeeded) ----
    bool check();
    bool download();
    bool mergeFromFile(const QString& fileName);
    // Static entry points the shell queues on the global thread pool.
    static void runCheck(DownloadModel* model);
    static void runDownload(DownloadModel* model);
    static void runMerge(DownloadModel* model, const QString& fileName);

    // ---- Checks (task thread, workbook open) ----
    // The checks of the open workbook in their order: the auto filters reset, then the data
    // source, the header, the identifiers and the contents, each only after the one before
    // succeeded and while no abort is asked. Unless aborted, logs `fits` or reports `fitsNot`.
    // True when every check run succeeded.
    bool checkWorkbook(const QString& fits, const QString& fitsNot);
    bool checkHeader();
    bool checkIdentifiers();
    void clearIdentifiers() { m_identifiers.clear(); }
    bool checkContents();
    void checkScaleOption(int row);
    void checkPrecision(int row);
    void checkParameterAnalog(int row);
    void checkParameterDiscrete(int row);
    void checkParameterString(int row);
    void checkValueRange(int row);
    bool checkAddresses();
    bool checkVariableNames();
    void checkWords(const QString& text, int kind, int row);
    // The words the spell checker does not know (each once); empty without a checker.
    QStringList misspelledWords(const QStringList& words) const;
    static bool isMixedAlphabet(const QString& text);

    // ---- Derivations of a row ----
    // "дискретный" or "аналоговый"; reports error 212 for a type the kind does not know.
    QString numericTagKind(int row, const QString& type, const QString& units);
    static int inputTypeOfKind(const QString& kindText);
    // (maximum, minimum) of the scale columns.
    QPair<double, double> valueRange(int row);
    QStringList folderPathParts(int row);

    // ---- Data source and equipment ----
    DataSource detectDataSource();
    bool createEquipment();
    // The end of a download's use of the data server: the spare parameters go, the input and
    // parameter lists are deleted and the module is forgotten (also after a failed step).
    void releaseLists();
    bool convertToXlsx(const QString& path);

    // ---- Changing existing inputs and parameters (download thread, lists open) ----
    void changeTag(int row, const GID_Input& gidInput, const GID_Par& gidParam);
    bool changeInput(DescribeInput& input, int row);
    bool changeParameterCommon(DescribeParameter& parameter, int row);
    bool changeAnalogParameter(DescribeParameter& parameter, int row);
    bool changeDiscreteParameter(DescribeParameter& parameter, int row);
    bool changeStringParameter(DescribeParameter& parameter, int row);
    bool connectInputParameter(const QPair<GID_Input, GID_Par>& pair);
    // Whether the data server's project may create equipment, inputs and parameters: the bound
    // space's project type, or without a space the type set here (ProjectConfig::TypeProject).
    bool isProjectCreatingAllowed() const;
    void setProjectType(int type);
    // The type of the project a space works on (ProjectConfig::TypeProject): its project file's
    // when that names one; else the station's own, from the project file the device runtime
    // read (a station's service host, which runs the loader as its tool, has no project file of
    // the space's kind); TypeProjectUnknown when neither names one. Never throws.
    static int projectTypeOf(const phm::Space& space);
    // Whether a row may name this parameter: one of this station whose source is empty or an
    // input of the workbook's module (m_gidModule).
    bool acceptsParameter(const DescribeParameter& parameter) const;
    // Write a record copy back through the download's lists; a refusal is reported with the
    // data server's reason.
    bool writeInput(const DescribeInput& input);
    bool writeParameter(const DescribeParameter& parameter);
    void setModule(const GID_Input& module) { m_gidModule = module; }
    const GID_Input& module() const { return m_gidModule; }
    // The download's lists (owned; made by the download for its length).
    void setLists(std::unique_ptr<DescribeListT<DescribeInput>> inputs,
                  std::unique_ptr<DescribeListT<DescribeParameter>> parameters);
    void resetLists();

    // ---- Creating configuration objects (download thread) ----
    // Records appended while a change set is given go through it (its journal makes an
    // interrupted download all or nothing); without one they are appended directly.
    void setChangeSet(CConfigChangeSet* changeSet) { m_changeSet = changeSet; }
    CConfigChangeSet* changeSet() const { return m_changeSet; }
    // Journals the old image of a record before it is changed in place (true without a change set).
    bool journalChange(const DescribeList& list, const Describe& record);
    DescribeDevice findIoDriver(const QString& name);
    DescribeDevice createIoDriver(const QString& name, const QString& library);
    DescribeComplex findComplex(const QString& name, const DescribeDevice& driver);
    DescribeComplex createComplex(const QString& name, const DescribeDevice& driver);
    DescribeModule findModule(const QString& name, const DescribeComplex& complex);
    DescribeModule createModule(const QString& name, const DescribeComplex& complex);
    DescribeInput createInput(int inputType, const QString& name);
    // A new parameter of the parameter type for the row (gid asked for, or empty).
    DescribeParameter createParameter(int row, const GID_Par& gid, int type);
    // Gives the row a parameter (the one named, a spare one, or a new one), writes its
    // identifier into the row and, with an input, updates the row's input and parameter.
    void bindParameter(int row, const GID_Par& gidParam, const GID_Input& gidInput);
    // The row loop of a download and its two kinds of new rows.
    void loadRows();
    void newTag(int row);
    void parameterOnly(int row, const GID_Par& gidParam);
    DescribeParameter createAnalogParameter(int row, const GID_Par& gid);
    DescribeParameter createDiscreteParameter(int row, const GID_Par& gid);
    DescribeParameter createStringParameter(int row, const GID_Par& gid);
    GID_Archive archiveByName(const QString& name);
    GID_Archive archiveAnalog();
    GID_Archive archiveDiscrete();
    DescribeFolder folderByPath(const QStringList& path);

    // ---- Report operations (task thread) ----
    void error(const QString& msg);
    void errorAt(int row, int col, int code, const QString& msg);
    void warning(const QString& msg);
    // The data server refused a write (its rights check, a rule of the list): while a row is
    // being loaded the error carries that row and its name cell is marked; otherwise it is a
    // plain error. The server's reason follows the text when there is one.
    void refused(const QString& msg, const QString& reason);
    // The component's last refusal text, or else the change set's reason.
    QString refusalReason(IUlvoListOfItems* list) const;
    void warningAt(int row, int kind, int code, const QString& msg);
    void logInfo(const QString& msg);
    void logText(const QString& msg);
    // logProgress when 500 ms have passed on the log timer (and restarts it).
    void logProgressThrottled(const QString& msg);
    // processDo when 500 ms have passed on the progress timer (and restarts it).
    void progressThrottled(int current, int total);

    // ---- Cell operations (kind: column kind; row: 0-based sheet row; both sheets open) ----
    int systemColumn(int kind) const;
    int userColumn(int kind) const;
    unsigned systemColour(int kind) const;
    unsigned userColour(int kind) const;
    std::shared_ptr<ExcelRangeWrapper> systemCell(int kind, int row) const;
    std::shared_ptr<ExcelRangeWrapper> userCell(int kind, int row) const;
    QString systemText(int kind, int row) const;
    QString userText(int kind, int row) const;
    void setSystemText(int kind, int row, const QString& text);
    void setUserText(int kind, int row, const QString& text);
    void setSystemColour(int kind, int row, unsigned colour);
    void setUserColour(int kind, int row, unsigned colour);
    void setSystemTextColour(int kind, int row, const QString& text, unsigned colour);
    void setSystemInputGid(int kind, int row, const GID_Input& gid);
    void markSystem(int kind, int row, const QString& text, unsigned colour = sheetloader::MarkColour);
    void markUser(int kind, int row, const QString& text, unsigned colour = sheetloader::MarkColour);
    // "%1 %2" of the simplified PlcType and ShortName; empty when a key cell is empty.
    QString tagIdentifier(int row) const;
    // The 1-based last used row of a sheet (-1 for an empty sheet).
    int userLastRow() const;
    int systemLastRow() const;

    // Workbook access for the tasks: opens the file (throws what the wrapper throws) and takes the
    // third and fourth sheets; closeWorkbook resets all three pointers.
    void openWorkbook();
    bool takeSheets();  // false with fewer than four sheets
    // The data rows a check or a download can work through, and whether both taken sheets keep
    // to it (false reported as an error naming the sheet, before any row is touched).
    static int maxDataRows();
    bool rowsWithinBound();
    void saveWorkbook();
    void closeWorkbook();
    ExcelWorksheetWrapper* userSheet() const { return m_userSheet.get(); }
    ExcelWorksheetWrapper* systemSheet() const { return m_systemSheet.get(); }
    const ColumnMap& columnsUser() const { return m_columnsUser; }
    const ColumnMap& columnsSystem() const { return m_columnsSystem; }
    const QStringList& identifiers() const { return m_identifiers; }

signals:
    void changed();
    void logConsole(const QString& msg, const QColor& color = Qt::black);
    void logProgress(const QString& msg);
    void processStarted();
    void processDo(int current, int total, const QString& status);
    void processFinished();
    void messageError(int count, int code, const QString& msg, const QString& fileName = QString(), int row = -1,
                      int col = -1);
    void messageWarning(int count, int code, const QString& msg, const QString& fileName = QString(), int row = -1,
                        int col = -1);

private:
    // Begins a check-like task: clears abort, module, identifiers and counters, sets busy and
    // emits processStarted. endTask clears busy and emits processFinished.
    void beginTask();
    void endTask();
    // Converts a legacy workbook and creates the task's data server; false (reported, task ended)
    // when either fails.
    bool openTaskServer(ServerDataUlvo& server);
    // The finish of a check run on one sheet: autofilter over row 3 from A to the last table
    // column, all rows and columns shown.
    void resetAutoFilter(ExcelWorksheetWrapper* sheet, int columns);
    // The content check's row pass: the system Type and DataType of the row's source (false: the
    // rest of the row is skipped), then the name parts, the full name and the row check of its kind.
    bool checkRowOfSource(int row, bool& ok);
    void checkNames(int row, QHash<QString, int>& namesSeen, bool& ok);
    // Error 101 at a user cell, the cell marked with the message.
    void errorMarked(int row, int kind, const QString& msg);
    // A warning of a row with column 0.
    void warningRow(int row, int code, const QString& msg);
    // "to be lost %n character(s)" (translatable).
    static QString lostCharacters(int excess);
    // The row's kind from the system Type cell (-1 when unknown), the cell marked or given its
    // column colour back.
    int checkedRowKind(int row);
    std::string encodedPath() const;

    std::atomic<bool> m_abort{false};
    // The user row a download is loading (0-based), -1 outside the rows.
    int m_rowInWork = -1;
    std::atomic<bool> m_busy{false};
    bool m_shellFlag = false;
    ulvo::TracePagePtr m_tracePage;
    phm::ModelPtr m_phModel;
    QString m_fileName;
    QString m_comment;
    DataSource m_typeDataSource = Unknown;
    std::shared_ptr<ExcelPackageWrapper> m_excel;
    std::shared_ptr<ExcelWorksheetWrapper> m_userSheet;
    std::shared_ptr<ExcelWorksheetWrapper> m_systemSheet;
    ColumnMap m_columnsUser;
    ColumnMap m_columnsSystem;
    QStringList m_identifiers;
    QElapsedTimer m_logTimer;
    QElapsedTimer m_progressTimer;
    std::atomic<SpellCheckerInterface*> m_spellChecker{nullptr};
    GID_Archive m_gidArchiveAnalog;
    GID_Archive m_gidArchiveDiscrete;
    GID_Archive m_gidArchiveString;
    GID_Input m_gidModule;
    std::unique_ptr<DescribeListT<DescribeInput>> m_listInputs;
    std::unique_ptr<DescribeListT<DescribeParameter>> m_listParameters;
    QList<std::shared_ptr<DescribeParameter>> m_spareParameters;
    int m_warningCount = 0;
    int m_errorCount = 0;
    CConfigChangeSet* m_changeSet = nullptr;
    // Where the workbook lies when no space names it (tests, tools).
    QString m_workbookFolder;
    // The project type when no space is bound (ProjectConfig::TypeProject; -1 unknown).
    int m_projectType = -1;

};
