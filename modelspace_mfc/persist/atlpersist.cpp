// The tagged archive and the class registry.
#include "modelspace_mfc/persist/atlpersist.h"

#include "platform/storage/storage.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

PHM_BEGIN_GENERATION

namespace {

constexpr int kReportTarget = 7;
// A tag is matched on its first 128 bytes.
constexpr std::size_t kMaxTag = 128;

std::unordered_map<std::string, CRTFactory*>& buffer()
{
    static std::unordered_map<std::string, CRTFactory*> registry;
    return registry;
}

} // namespace

// --- files ----------------------------------------------------------------------------------------

IFile::~IFile() = default;
std::uint64_t IFile::Remaining() const { return UINT64_MAX; }

CStreamFile::CStreamFile() = default;
CStreamFile::CStreamFile(std::unique_ptr<stg::Stream> stream) : m_stream(std::move(stream)) {}
CStreamFile::~CStreamFile() = default;

bool CStreamFile::IsOpen() const { return m_stream != nullptr; }

void CStreamFile::Close() { m_stream.reset(); }

void CStreamFile::Write(const void* data, DWORD size)
{
    if (!m_stream)
        return;
    if (HRESULT hr = m_stream->write(data, size); FAILED(hr))
        ReportApiError(static_cast<DWORD>(hr), "", nullptr, kReportTarget);
}

void CStreamFile::Read(void* data, DWORD size, DWORD* read)
{
    if (read)
        *read = 0;
    if (!m_stream)
        return;
    ULONG n = 0;
    if (HRESULT hr = m_stream->read(data, size, &n); FAILED(hr)) {
        ReportApiError(static_cast<DWORD>(hr), "", nullptr, kReportTarget);
        return;
    }
    if (read)
        *read = n;
}

std::uint64_t CStreamFile::Remaining() const
{
    if (!m_stream)
        return 0;
    std::uint64_t size = 0, position = 0;
    if (FAILED(m_stream->size(&size)) || FAILED(m_stream->seek(0, stg::SeekOrigin::Current, &position)))
        return 0;
    return position < size ? size - position : 0;
}

void CMemoryFile::Write(const void* data, DWORD size)
{
    if (m_pos > m_bytes.size())
        m_pos = m_bytes.size();
    if (m_bytes.size() < m_pos + size)
        m_bytes.resize(m_pos + size);
    std::memcpy(m_bytes.data() + m_pos, data, size);
    m_pos += size;
}

void CMemoryFile::Read(void* data, DWORD size, DWORD* read)
{
    const std::size_t n = std::min<std::size_t>(size, m_bytes.size() - std::min(m_pos, m_bytes.size()));
    if (n)
        std::memcpy(data, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (read)
        *read = static_cast<DWORD>(n);
}

// --- registry -------------------------------------------------------------------------------------

IPersistence::~IPersistence() = default;

const CRTFactory* FindFactory(const std::string& tag)
{
    auto it = buffer().find(tag.substr(0, kMaxTag));
    return it == buffer().end() ? nullptr : it->second;
}

struct CClassRegistry::Map {
    std::unordered_map<std::string, CRTFactory*> factories;
};

CClassRegistry::CClassRegistry() : m_map(std::make_unique<Map>()) {}
CClassRegistry::~CClassRegistry() = default;

const CRTFactory* CClassRegistry::Find(const std::string& tag) const
{
    auto it = m_map->factories.find(tag.substr(0, kMaxTag));
    return it == m_map->factories.end() ? nullptr : it->second;
}

CRTFactory& CClassRegistry::Register(CRTFactory& f)
{
    const std::string key = f.m_tag.substr(0, kMaxTag);
    if (m_map->factories.count(key)) {
        std::fprintf(stderr, "assertion failed: !buffer().contains(tag) (%s)\n", key.c_str());
        std::abort();
    }
    m_map->factories.emplace(key, &f);
    return f;
}

void CClassRegistry::Unregister(const CRTFactory& f)
{
    auto it = m_map->factories.find(f.m_tag.substr(0, kMaxTag));
    if (it != m_map->factories.end() && it->second == &f)
        m_map->factories.erase(it);
}

CRTFactory& RegisterFactory(CRTFactory& f)
{
    const std::string key = f.m_tag.substr(0, kMaxTag);
    if (buffer().count(key)) {
        std::fprintf(stderr, "assertion failed: !buffer().contains(tag) (%s)\n", key.c_str());
        std::abort();
    }
    buffer().emplace(key, &f);
    return f;
}

// --- archive --------------------------------------------------------------------------------------

CArchPersist::CArchPersist(IFile* file, Mode mode) : m_loading(mode == load), m_file(file) {}

CArchPersist::CArchPersist(IFile* file, Mode mode, const CClassRegistry* registry)
    : m_loading(mode == load), m_file(file), m_registry(registry)
{
}

CArchPersist::~CArchPersist() = default;

void CArchPersist::Fail(const std::string& reason)
{
    if (m_failure.empty())
        m_failure = reason;
}

void CArchPersist::Write(const void* data, DWORD size)
{
    if (m_file && size)
        m_file->Write(data, size);
}

bool CArchPersist::Read(void* data, DWORD size)
{
    if (Failed())
        return false;
    if (!m_file || !m_file->IsOpen()) {
        Fail("no stream to read");
        return false;
    }
    DWORD n = 0;
    if (size)
        m_file->Read(data, size, &n);
    if (n != size) {
        Fail("the stream ends early");
        return false;
    }
    return true;
}

bool CArchPersist::ReadCount(DWORD* count)
{
    *count = 0;
    DWORD n = 0;
    if (!ReadValue(n))
        return false;
    const std::uint64_t left = m_file->Remaining();
    if (n > 0x3FFFFFFFu || (left != UINT64_MAX && std::uint64_t(n) * 2 > left)) {
        Fail("an element count larger than the stream");
        return false;
    }
    *count = n;
    return true;
}

void CArchPersist::WriteClass(const CRTFactory* f)
{
    if (!m_storeMade) {
        m_storeMade = true;
        m_store.emplace_back(nullptr, 0);
        m_counter = 1;
    }
    for (const auto& [factory, index] : m_store) {
        if (factory == f && index != 0) {
            const auto i = static_cast<DWORD>(index);
            if (i <= 0x7FFE) {
                WriteValue<WORD>(static_cast<WORD>(0x8000u | i));
            } else {
                WriteValue<WORD>(0x7FFF);
                WriteValue<DWORD>(0x80000000u | i);
            }
            return;
        }
    }
    const std::size_t length = std::min(std::strlen(f->m_tag.c_str()), std::size_t(0xFFFF));
    WriteValue<WORD>(0xFFFF);
    WriteValue<WORD>(f->m_wSchema);
    WriteValue<WORD>(static_cast<WORD>(length));
    Write(f->m_tag.data(), static_cast<DWORD>(length));
    m_store.emplace_back(f, m_counter);
    ++m_counter;
}

const CRTFactory* CArchPersist::ReadClass(WORD* schema)
{
    *schema = 0xFFFF;
    if (!m_loadMade) {
        m_loadMade = true;
        m_load.emplace_back(0, nullptr);
        m_counter = 1;
    }
    WORD t = 0;
    if (!ReadValue(t))
        return nullptr;
    DWORD reference = 0;
    if (t == 0x7FFF) {
        if (!ReadValue(reference))
            return nullptr;
    } else {
        reference = (t & 0x8000u) ? (0x80000000u | (t & 0x7FFFu)) : t;
    }
    if (t == 0)
        return nullptr;
    if (t == 0xFFFF) {
        WORD written = 0, length = 0;
        if (!ReadValue(written) || !ReadValue(length))
            return nullptr;
        std::string tag(length, '\0');
        if (!Read(tag.data(), length))
            return nullptr;
        if (tag.size() > kMaxTag)
            tag.resize(kMaxTag);
        const CRTFactory* f = m_registry ? m_registry->Find(tag) : FindFactory(tag);
        if (!f) {
            // The format carries no record length: nothing after an unknown class can be read.
            Fail("unknown class tag \"" + tag + "\"");
            return nullptr;
        }
        m_load.emplace_back(m_counter, f);
        ++m_counter;
        const bool known = std::any_of(m_schemas.begin(), m_schemas.end(), [f](const auto& p) { return p.first == f; });
        if (!known)
            m_schemas.emplace_back(f, written);
        *schema = written;
        return f;
    }
    if (!(reference & 0x80000000u)) {
        Fail("a bad class reference");
        return nullptr;
    }
    const auto index = static_cast<std::int32_t>(reference & 0x7FFFFFFFu);
    const CRTFactory* f = nullptr;
    for (const auto& [i, factory] : m_load)
        if (i == index && i != 0)
            f = factory;
    if (!f) {
        Fail("a reference to a class never defined");
        return nullptr;
    }
    *schema = 0;
    for (const auto& [factory, s] : m_schemas)
        if (factory == f)
            *schema = s;
    return f;
}

void CArchPersist::WriteString(const CString& text)
{
    const auto n = static_cast<DWORD>(text.GetLength());
    if (n < 255) {
        WriteValue<BYTE>(static_cast<BYTE>(n));
    } else {
        WriteValue<BYTE>(0xFF);
        if (n <= 0xFFFD) {
            WriteValue<WORD>(static_cast<WORD>(n));
        } else {
            WriteValue<WORD>(0xFFFF);
            WriteValue<DWORD>(n);
        }
    }
    Write(text.GetString(), n);
}

bool CArchPersist::ReadString(CString& text)
{
    BYTE b = 0;
    if (!ReadValue(b))
        return false;
    DWORD n = b;
    if (b == 0xFF) {
        WORD w = 0;
        if (!ReadValue(w))
            return false;
        n = w;
        if (w == 0xFFFF && !ReadValue(n))
            return false;
    }
    const std::uint64_t left = m_file->Remaining();
    if ((left != UINT64_MAX && n > left) || n > 0x7FFFFFF0u) {
        Fail("a text longer than the stream");
        return false;
    }
    std::string bytes(n, '\0');
    if (!Read(bytes.data(), n))
        return false;
    text = CString(bytes.data(), static_cast<int>(n));
    return true;
}

void CArchPersist::WriteObject(const IPersistence* object)
{
    if (!object) {
        WriteValue<WORD>(0);
        return;
    }
    const CRTFactory& f = object->GetRTFactory();
    WriteClass(&f);
    ++m_counter;
    const WORD saved = m_schema;
    m_schema = f.m_wSchema;
    const_cast<IPersistence*>(object)->Serialize(*this);
    m_schema = saved;
}

std::unique_ptr<IPersistence> CArchPersist::ReadObject()
{
    WORD schema = 0xFFFF;
    const CRTFactory* f = ReadClass(&schema);
    if (!f || Failed())
        return nullptr;
    if (!f->m_fnCreateObject) {
        Fail("class \"" + f->m_tag + "\" has no create function");
        return nullptr;
    }
    if (m_depth >= kMaxDepth) {
        Fail("objects nested too deep");
        return nullptr;
    }
    std::unique_ptr<IPersistence> object(f->m_fnCreateObject());
    ++m_counter;
    const WORD saved = m_schema;
    m_schema = schema;
    ++m_depth;
    object->Serialize(*this);
    --m_depth;
    m_schema = saved;
    return object;
}

PHM_END_GENERATION
