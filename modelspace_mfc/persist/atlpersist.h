#pragma once
// The tagged archive: persistent objects written into byte streams by class tag, with schema
// versions and back references to classes already written, and the class registry that makes
// objects from their tags. One format for every user (the model spaces, the condition map, the
// workbook loader); each library has its registry of its own.
//
// Byte forms (little-endian; texts 8-bit Windows-1251):
//   String            length n, then n bytes: n < 255 as one byte; n <= 0xFFFD as 0xFF and a WORD;
//                     else 0xFF, WORD 0xFFFF and a DWORD
//   class reference   WORD 0 (none) | WORD 0xFFFF, WORD schema, WORD tag length, tag bytes (new)
//                     | WORD 0x8000|i (known, i <= 0x7FFE) | WORD 0x7FFF, DWORD 0x80000000|i
//   tagged object     class reference, then the object's own record
//   vector            DWORD count, then count tagged objects
// The index i of a class is the value of the archive's counter when its new-class reference was
// written; the counter also advances once per object, so classes and objects share one run of
// indexes starting at 1.
//
// Reading untrusted bytes (files, the clipboard, the repository, the update folder): counts,
// lengths and class indexes are bounded by the bytes left; an unknown tag, a reference to an index
// never defined, nesting deeper than kMaxDepth or an early end stops the load: Failed() turns true
// with one reason, every later read gives nothing, and the caller drops everything read in the
// pass (a whole tree or none).
//
// An archive serves one pass over one stream in one direction, on one thread.
#include "modelspace_mfc/generation.h"
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace stg {
class Stream;
}

PHM_BEGIN_GENERATION

class CArchPersist;
class IPersistence;

// A byte stream.
class PHM_API IFile {
public:
    virtual bool IsOpen() const = 0;
    virtual void Write(const void* data, DWORD size) = 0;
    // Reads up to `size` bytes; `read` gets the count (a short read at the end is no error).
    virtual void Read(void* data, DWORD size, DWORD* read) = 0;
    virtual ~IFile();
    // Bytes still to be read, bounding what a count read from the stream may claim;
    // UINT64_MAX when the stream cannot tell.
    virtual std::uint64_t Remaining() const;
};

// IFile over one structured-storage stream, which it owns. A failing stream call is reported
// through ReportApiError (target 7) and nothing further is done.
class PHM_API CStreamFile : public IFile {
public:
    CStreamFile();
    explicit CStreamFile(std::unique_ptr<stg::Stream> stream);
    ~CStreamFile() override;
    bool IsOpen() const override;
    void Write(const void* data, DWORD size) override;
    void Read(void* data, DWORD size, DWORD* read) override;
    std::uint64_t Remaining() const override;
    stg::Stream* GetStream() const { return m_stream.get(); }
    // Releases the stream.
    void Close();

private:
    std::unique_ptr<stg::Stream> m_stream;
};

// IFile over bytes in memory (the clipboard's transfer, tests).
class PHM_API CMemoryFile : public IFile {
public:
    CMemoryFile() = default;
    explicit CMemoryFile(std::string bytes) : m_bytes(std::move(bytes)) {}
    bool IsOpen() const override { return true; }
    void Write(const void* data, DWORD size) override;
    void Read(void* data, DWORD size, DWORD* read) override;
    std::uint64_t Remaining() const override { return m_bytes.size() - m_pos; }
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
    std::size_t m_pos = 0;
};

// The factory of a persistent class: its tag, its present schema, and the function that makes a
// fresh object of it.
struct CRTFactory {
    std::string m_tag;
    WORD m_wSchema = 0;
    IPersistence* (*m_fnCreateObject)() = nullptr;
};

// Every persistent object.
class PHM_API IPersistence {
public:
    virtual const CRTFactory& GetRTFactory() const = 0;
    virtual void Serialize(CArchPersist& ar) = 0;
    virtual ~IPersistence();
};

// A class registry: tag -> factory, matched on the first 128 bytes of the tag. Every library
// with persistent classes keeps one; the library's own classes go to the registry below, and a
// library built over this one (the condition map) keeps a CClassRegistry of its own and hands it
// to its archives, so that neither library's archives make the other's classes.
class PHM_API CClassRegistry {
public:
    CClassRegistry();
    ~CClassRegistry();
    CClassRegistry(const CClassRegistry&) = delete;
    CClassRegistry& operator=(const CClassRegistry&) = delete;
    const CRTFactory* Find(const std::string& tag) const;
    // A tag registered twice stops the program (a programming error). Answers `f`.
    CRTFactory& Register(CRTFactory& f);
    // Removes the tag of `f` when `f` is the one registered under it.
    void Unregister(const CRTFactory& f);
    bool Contains(const std::string& tag) const { return Find(tag) != nullptr; }

private:
    struct Map;
    std::unique_ptr<Map> m_map;
};

// The library's class registry: tag -> factory. Filled while the library loads, read afterwards.
PHM_API const CRTFactory* FindFactory(const std::string& tag);
// Registers a factory under its tag; a tag registered twice stops the program (a programming
// error). Answers `f` so that a static member can be initialised with it.
PHM_API CRTFactory& RegisterFactory(CRTFactory& f);

class PHM_API CArchPersist {
public:
    enum Mode { store = 0, load = 1 };
    // Nesting of objects deeper than this is taken for a damaged stream.
    static constexpr int kMaxDepth = 512;

    CArchPersist(IFile* file, Mode mode);
    // An archive that makes objects from `registry` (the library's own when null).
    CArchPersist(IFile* file, Mode mode, const CClassRegistry* registry);
    virtual ~CArchPersist();
    CArchPersist(const CArchPersist&) = delete;
    CArchPersist& operator=(const CArchPersist&) = delete;

    bool IsLoading() const { return m_loading; }
    WORD GetSchema() const { return m_schema; }

    void WriteClass(const CRTFactory* f);
    // The factory (none for the null reference, and none with Failed() for a bad one) and the
    // schema the class was written with (0xFFFF for the null reference).
    const CRTFactory* ReadClass(WORD* schema);

    void WriteString(const CString& text);
    bool ReadString(CString& text);

    // A tagged object (none: the null reference).
    void WriteObject(const IPersistence* object);
    // Reads a tagged object; none for the null reference or a failure. The caller owns it.
    std::unique_ptr<IPersistence> ReadObject();

    // Raw fields.
    void Write(const void* data, DWORD size);
    // False (and Failed()) when the stream ends before `size` bytes.
    bool Read(void* data, DWORD size);
    template <class T>
    void WriteValue(T value)
    {
        Write(&value, sizeof value);
    }
    template <class T>
    bool ReadValue(T& value)
    {
        return Read(&value, sizeof value);
    }
    // A vector's element count, bounded by the bytes left (each element takes at least a WORD).
    bool ReadCount(DWORD* count);

    // The load cannot go on (see above); the first reason is kept.
    bool Failed() const { return !m_failure.empty(); }
    const std::string& FailReason() const { return m_failure; }
    void Fail(const std::string& reason);

    IFile* GetFile() const { return m_file; }

private:
    bool m_loading;
    IFile* m_file;
    WORD m_schema = 0xFFFF;
    std::int32_t m_counter = 0;
    int m_depth = 0;
    bool m_storeMade = false;
    bool m_loadMade = false;
    std::vector<std::pair<const CRTFactory*, std::int32_t>> m_store;
    std::vector<std::pair<std::int32_t, const CRTFactory*>> m_load;
    std::vector<std::pair<const CRTFactory*, WORD>> m_schemas;
    std::string m_failure;
    const CClassRegistry* m_registry = nullptr;
};

PHM_END_GENERATION
