#pragma once
// The loader model: the three settings of one loader set (the workbook's path, the parameter
// category and the module, the last two as the text forms of their ids), kept per node of the
// device's model space in the stream "SheetLoaderModel" of the node's storage.
//
// Every change is announced to the observers as a message command (commands.h): a setter that
// changes its text sends one CmdChanged; info() sends a CmdInfo. Nothing goes to the undo and
// redo stacks: the transaction part is there for the view framework, the loader calls none of it.
//
// Stored form (little-endian), one tagged object of the archive:
//   WORD 0xFFFF, WORD schema 1, WORD 5, "Model"   the class
//   text fileName, text categoryGid, text moduleGid
// where a text is its length (one byte below 255; 0xFF and a WORD below 0xFFFE; else 0xFF, WORD
// 0xFFFF and a DWORD) and its Windows-1251 bytes. An empty model takes 14 bytes.
// Reading trusts nothing: a missing, empty, short or damaged stream, another class, or a length
// past the stream's end gives the default model, with nothing reported.
//
// Life: detached (no node) or attached (a reference on the node, the child trace page "Model"
// open). Threads: the device thread only; notifications are synchronous; no lock.
#include "modelspace_mfc/generation.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/mfc/cstring.h"
#include "runtime/aids/listclients.h"
#include "tracing/itracepage.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"
#include "tracing/mvc/transaction.h"
#include "runtime/records/gid.h"

#include <functional>
#include <map>
#include <memory>

PHM_BEGIN_NAMESPACE
class Model;
PHM_END_NAMESPACE
namespace stg {
class Storage;
}
class CDescribe;
class CDescribeOfModul;
class CDescribeOfParameter;
class CListItems;
class CConfigChangeSet;
struct IUlvoListOfItems;

namespace sheetloader {

// The analog values of a parameter as a row gives them.
struct AnalogValues {
    float minValue = 0;
    float maxValue = 0;
    std::int32_t precision = 0;
    std::uint32_t activeBorders = 0; // 1 LL, 2 L, 4 HH, 8 H
    float borderHH = 0;
    float borderH = 0;
    float borderL = 0;
    float borderLL = 0;
};

// The discrete values of a parameter as a row gives them (captions at most 9 characters).
struct DiscreteValues {
    CString caption0;
    BYTE code0 = 1;
    CString caption1;
    BYTE code1 = 1;
};

// The input's texts as a row gives them.
struct InputTexts {
    CString name;
    CString options;
    CString actionText; // TypeLogicInput (discrete inputs only)
    CString extAddress; // plcNameInDB
    CString extName;    // plcAddress
    CString extType;    // plcType
};

class Model : public CRefCountImpl<mvc::MvcModel>, public IPersistence, public mvc::ITransactionImpl {
public:
    static constexpr const char* kStreamName = "SheetLoaderModel";
    static constexpr unsigned kListOptions = 8192;

    Model();
    ~Model() override;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    // The class of the stored form: tag "Model", schema 1.
    static CRTFactory sm_rtf;
    static IPersistence* FactoryObject();
    const CRTFactory& GetRTFactory() const override { return sm_rtf; }
    void Serialize(CArchPersist& ar) override;

    // The model stored in `storage` (a new one with one reference for the caller), the default
    // model when there is none or it cannot be read. Never null.
    static Model* readFrom(stg::Storage& storage);
    // Replaces the stream with the model (null writes the null reference). False, reported,
    // when the stream cannot be made.
    static bool writeTo(stg::Storage& storage, const Model* model);
    // The stored bytes of a model, and a model of stored bytes (as readFrom).
    static std::string bytesOf(const Model* model);
    static Model* fromBytes(const std::string& bytes);

    // Settings: nothing happens for the text already held (compared case-sensitively);
    // otherwise the field takes it and one CmdChanged goes to the observers.
    void setFileName(const CString& text);
    void setCategory(const CString& text);
    void setModule(const CString& text);
    const CString& fileName() const { return m_fileName; }
    const CString& categoryGid() const { return m_categoryGid; }
    const CString& moduleGid() const { return m_moduleGid; }
    // All three texts are set: the frame enables export and load only then.
    bool isReady() const;

    // A text for the message log (CmdInfo); texts carry their own "\r\n".
    void info(const CString& text);
    void info(const char* text);

    // Takes a reference on the node, lets go of the one held and opens the child trace page
    // "Model" of the device's trace page (setThreadTracePage). Answers true.
    bool attachNode(phm::Model* node);
    // Closes the trace page and lets go of the node.
    void detachNode();
    phm::Model* node() const { return m_node; }
    const ulvo::TracePagePtr& tracePage() const { return m_tracePage; }

    // The trace page of the device that runs the calling thread, under which models open theirs
    // (set by the device's thread host, which owns it; none outside a device thread).
    static void setThreadTracePage(ulvo::ITracePage* page);
    static ulvo::ITracePage* threadTracePage();

    // The list clients of a load or an export (open only while one runs).
    CListItemsExBase inputs{kListOptions};
    CListItemsExBase parameters{kListOptions};

    // --- Work on the configuration (device thread, inside a load or an export) ------------
    //
    // Records are never changed in place: every change is made on a copy of the record, taken
    // under the data server's lock, and committed through the update of a list client of the
    // record's list (CopyCurrent, UpdateFrom), which announces it to every view. A change the data
    // server refuses (its rights check among the causes) changes nothing and its reason goes to
    // the message log as "Изменение отклонено сервером: <reason>".

    // The module record that moduleGid names, or null (no record, or another kind).
    CDescribeOfModul* findModule();
    // Entry checks ("Ошибка!" boxes), then the module's lists, the workbook document and the run.
    //
    // A load is one batch of the configuration change set (runtime/aids/changeset.h): a journal
    // in the project folder records every record it adds and the old image of every record it
    // changes, and the workbook is written beside the old one and renamed over it after the
    // commit, so that a crash or a kill part-way leaves the configuration and the workbook both
    // as before or both as after (an interrupted batch is undone when the next load starts). A run
    // that ends early on a bad cell is no crash: what it did is committed, with its workbook.
    // An ".xls" workbook is converted to ".xlsx" first (platform/officeconv); the ".xls" is kept
    // under "<name>_backup.xls" and the model's path switched to the ".xlsx", both logged.
    void loadFromWorkbook();
    void exportToWorkbook();

    // New records (logged line by line); the null id when the list took none.
    CGID_Par createAnalogParameter(const CString& name, const CString& shortName, const CString& units, const AnalogValues& v);
    CGID_Par createDiscreteParameter(const CString& name, const CString& shortName, const CString& units, const DiscreteValues& v);
    CGID_Input createInput(int type, const InputTexts& t);
    // Updates of existing records: true when the record changed (and was committed).
    bool updateAnalogParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units, const AnalogValues& v);
    bool updateDiscreteParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units, const DiscreteValues& v);
    bool updateInput(const CGID_Input& id, int type, const InputTexts& t);
    // Binds the input and the parameter to each other. Only records that were found take part:
    // with both found they are bound; with only the input found and an empty parameter id the
    // input is unbound (and the parameter that named it, when it names it by both its list and
    // its id); an id that names no record changes nothing. True when a binding changed.
    bool bindInputParameter(const CGID_Input& inputId, const CGID_Par& parameterId);

    // Ids a sheet may name: inputs of the chosen module, and parameters that are unbound or bound
    // to an input of that module. Any other id is refused (the import marks its cell).
    bool ownsInput(const CGID_Input& id);
    bool mayTakeParameter(const CGID_Par& id);

    // The archive for new analog ("Аналоговые") or discrete ("Дискретные") parameters: the first
    // whose name, lower-cased, matches; else a new one. 0xFFFFFFFF when none could be had.
    DWORD analogArchive();
    DWORD discreteArchive();

    // The module of the run (found at its start), or null.
    CDescribeOfModul* module() const { return m_module; }
    // The first half of a load (load true) or an export: the entry checks, then the module's
    // input list and the parameter list opened. False when a check refused (its box shown).
    // closeRun closes the lists again. loadFromWorkbook and exportToWorkbook run between them.
    bool openRun(bool load);
    void closeRun();

private:
    void notifyChanged();
    DWORD archiveNamed(const char* nameUtf8);
    // The live record's copy, edited by `edit` (true: something changed) and committed. Answers
    // true when a change was committed; false when nothing changed or the change was refused.
    bool commitCopy(const CDescribe* live, const std::function<bool(CDescribe&)>& edit);
    // The change of a parameter record the sheet names, shared by the kinds: its names (cut to
    // the record's room), units, category and, when it has none, the archive `archiveOfKind`
    // answers; then `kind` for the fields of its kind. False when there is no such parameter, or
    // as commitCopy answers.
    bool updateParameter(const CGID_Par& id, const CString& name, const CString& shortName, const CString& units,
                         DWORD (Model::*archiveOfKind)(), const std::function<bool(CDescribeOfParameter&)>& kind);
    IUlvoListOfItems* listOf(const CGID_List& list);
    // Adds a record through the list (journalled during a load); 0 when the list took it.
    long addRecord(IUlvoListOfItems* list, const CGID_List& owner, CDescribe* image);
    bool convertXls();
    void refused(IUlvoListOfItems* list);

public:
    // Copies the live record into `image` (a record of its kind) under the data server's lock,
    // through a list client of its list; false when the record is not there to copy.
    bool copyOf(const CDescribe* live, CDescribe* image);
    // The change set the record operations journal into (loadFromWorkbook sets its own for the
    // run; null: none).
    void setChangeSet(CConfigChangeSet* changes) { m_changes = changes; }

    // Test seam: the process kills itself after the Nth journal entry of the next load (0: never).
    static void setKillPoint(int entry);

    // Time spent in the record operations above (the data server's and the journal's part of a
    // load or an export), nanoseconds, since the model was made.
    std::int64_t recordNanoseconds() const { return m_recordNs; }

    // Changes the data server refused so far (the import marks the row of each).
    unsigned refusalCount() const { return m_refusals; }

private:
    friend class RecordTime;
    unsigned m_refusals = 0;
    std::int64_t m_recordNs = 0;
    int m_recordDepth = 0;
    CConfigChangeSet* m_changes = nullptr;
    CDescribeOfModul* m_module = nullptr;
    CGID_List m_inputList;
    std::map<std::uint64_t, std::unique_ptr<CListItems>> m_otherLists;

    phm::Model* m_node = nullptr;
    ulvo::TracePagePtr m_tracePage;
    CString m_fileName;
    CString m_categoryGid;
    CString m_moduleGid;
};

} // namespace sheetloader
