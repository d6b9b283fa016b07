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

PHM_BEGIN_NAMESPACE
class Model;
PHM_END_NAMESPACE
namespace stg {
class Storage;
}

namespace sheetloader {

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
    // (set by the device's thread host; none outside a device thread).
    static void setThreadTracePage(ulvo::TracePagePtr page);
    static ulvo::TracePagePtr threadTracePage();

    // The list clients of a load or an export (open only while one runs).
    CListItemsExBase inputs{kListOptions};
    CListItemsExBase parameters{kListOptions};

private:
    void notifyChanged();

    phm::Model* m_node = nullptr;
    ulvo::TracePagePtr m_tracePage;
    CString m_fileName;
    CString m_categoryGid;
    CString m_moduleGid;
};

} // namespace sheetloader
