/*
 * Holds the three texts of one loader set, carries them to and from the storage stream, and tells
 * the observers when one changes. Reading runs from readFrom, which gathers the stream's bytes,
 * through fromBytes and readModel to Serialize, and a failure on that path ends in defaultModel.
 * Writing goes from writeTo through bytesOf to the archive. A model handed out by the reading path
 * carries one reference that the caller must release. The parent trace page is kept per thread, so
 * setThreadTracePage has to run on the same thread before attachNode for the child page to open.
 */
#include "sheet_loader_mfc/model/model.h"

#include "modelspace_mfc/model/model.h"
#include "platform/storage/storage.h"
#include "runtime/report.h"
#include "sheet_loader_mfc/model/commands.h"

#include <cstring>

namespace sheetloader {

namespace {

// Borrowed pointer, one per thread; while it is null, attachNode leaves the model without a trace
// page.
thread_local ulvo::ITracePage* t_devicePage = nullptr;

// A read-only IFile over bytes, bounding every length read from them.
class BytesFile final : public IFile {
public:
    explicit BytesFile(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool IsOpen() const override { return true; }
    void Write(const void*, DWORD) override {}
    void Read(void* data, DWORD size, DWORD* read) override
    {
        // Clamped to what is left, so m_pos never passes the end and Remaining cannot wrap: with
        // 10 bytes left, a request for 16 copies 10 and reports 10.
        const std::size_t n = std::min<std::size_t>(size, m_bytes.size() - m_pos);
        std::memcpy(data, m_bytes.data() + m_pos, n);
        m_pos += n;
        *read = static_cast<DWORD>(n);
    }
    std::uint64_t Remaining() const override { return m_bytes.size() - m_pos; }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// Reads the one object of the stream. The loader's model is the only class the stream may hold,
// so it is recognised here by its tag rather than through a class table shared by the libraries
// of the process; anything else (the null reference, another class, a back reference, a short
// or damaged stream) answers null.
Model* readModel(IFile& file)
{
    CArchPersist ar(&file, CArchPersist::load);
    WORD tag = 0;
    WORD schema = 0;
    WORD length = 0;
    // The reads must follow the stored order, and the first failure stops them. The schema is read
    // only to move past it; its value is not compared.
    if (!ar.ReadValue(tag) || tag != 0xFFFF || !ar.ReadValue(schema) || !ar.ReadValue(length))
        return nullptr;
    const std::string& name = Model::sm_rtf.m_tag;
    // Compared before the buffer is made, so a false length costs no allocation.
    if (length != name.size())
        return nullptr;
    std::string read(length, '\0');
    if (!ar.Read(read.data(), length) || read != name)
        return nullptr;
    auto* model = new Model;
    model->AddRef();
    model->Serialize(ar);
    // Serialize returns nothing, so the archive's failure flag decides, and the half-read model
    // goes with its only reference.
    if (ar.Failed()) {
        model->Release();
        return nullptr;
    }
    return model;
}

Model* defaultModel()
{
    auto* model = new Model;
    model->AddRef();
    return model;
}

} // namespace

CRTFactory Model::sm_rtf{"Model", 1, &Model::FactoryObject};

IPersistence* Model::FactoryObject() { return new (std::nothrow) Model; }

Model::Model() { setLimit(1024); }

Model::~Model()
{
    inputs.Release();
    parameters.Release();
    detachNode();
    clearStacks();
}

void Model::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading()) {
        CString fileName, category, module;
        // Read into locals first, so a stream that ends after the second text leaves all three
        // fields as they were.
        if (ar.ReadString(fileName) && ar.ReadString(category) && ar.ReadString(module)) {
            m_fileName = fileName;
            m_categoryGid = category;
            m_moduleGid = module;
        }
    } else {
        ar.WriteString(m_fileName);
        ar.WriteString(m_categoryGid);
        ar.WriteString(m_moduleGid);
    }
}

Model* Model::fromBytes(const std::string& bytes)
{
    BytesFile file(bytes);
    Model* model = bytes.empty() ? nullptr : readModel(file);
    return model ? model : defaultModel();
}

std::string Model::bytesOf(const Model* model)
{
    CMemoryFile file;
    CArchPersist ar(&file, CArchPersist::store);
    ar.WriteObject(model);
    return file.Bytes();
}

Model* Model::readFrom(stg::Storage& storage)
{
    std::unique_ptr<stg::Stream> stream;
    if (FAILED(storage.openStream(u"SheetLoaderModel", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &stream)) || !stream)
        return defaultModel();
    // The stream is read whole first: its size bounds every length inside it.
    std::string bytes;
    char buffer[4096];
    for (;;) {
        ULONG n = 0;
        // A read error ends the loop just as the end of the stream does; whatever arrived is then
        // parsed, and a cut-off model comes out as the default one.
        if (FAILED(stream->read(buffer, sizeof buffer, &n)) || n == 0)
            break;
        bytes.append(buffer, n);
        // The limit is 67,108,864 bytes, tested after each block so that memory use stays bounded.
        if (bytes.size() > (64u << 20))
            return defaultModel(); // far beyond three paths: not a model of ours
    }
    return fromBytes(bytes);
}

bool Model::writeTo(stg::Storage& storage, const Model* model)
{
    const std::string bytes = bytesOf(model);
    std::unique_ptr<stg::Stream> stream;
    HRESULT hr = storage.createStream(u"SheetLoaderModel", stg::STGM_CREATE | stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &stream);
    if (SUCCEEDED(hr) && stream)
        hr = stream->write(bytes.data(), static_cast<ULONG>(bytes.size()));
    if (FAILED(hr)) {
        ReportApiError(static_cast<DWORD>(hr), "SheetLoaderModel", nullptr, 7);
        return false;
    }
    return true;
}

void Model::notifyChanged()
{
    CmdChanged cmd;
    Notify(nullptr, &cmd);
}

void Model::setFileName(const CString& text)
{
    if (m_fileName == text)
        return;
    m_fileName = text;
    notifyChanged();
}

void Model::setCategory(const CString& text)
{
    if (m_categoryGid == text)
        return;
    m_categoryGid = text;
    notifyChanged();
}

void Model::setModule(const CString& text)
{
    if (m_moduleGid == text)
        return;
    m_moduleGid = text;
    notifyChanged();
}

bool Model::isReady() const { return !m_fileName.IsEmpty() && !m_moduleGid.IsEmpty() && !m_categoryGid.IsEmpty(); }

void Model::info(const CString& text)
{
    CmdInfo cmd(text);
    Notify(nullptr, &cmd);
}

void Model::info(const char* text) { info(CString(text)); }

bool Model::attachNode(phm::Model* node)
{
    // The new reference is taken before the old one is dropped, so attaching the node already held
    // cannot destroy it in between.
    if (node)
        node->AddRef();
    if (m_node)
        m_node->Release();
    m_node = node;
    m_tracePage = t_devicePage ? ulvo::TracePagePtr(t_devicePage->createPage(1000, "Model", nullptr)) : ulvo::TracePagePtr();
    return true;
}

void Model::detachNode()
{
    m_tracePage = ulvo::TracePagePtr();
    if (m_node)
        m_node->Release();
    m_node = nullptr;
}

void Model::setThreadTracePage(ulvo::ITracePage* page) { t_devicePage = page; }

ulvo::ITracePage* Model::threadTracePage() { return t_devicePage; }

} // namespace sheetloader
