#pragma once
// Structured storage: compound files (OLE2) with storages and streams, as the model spaces and the
// readers of legacy files use them.
//
//   std::unique_ptr<stg::Storage> root;
//   if (FAILED(stg::openFile("/x/space.storage", stg::STGM_READWRITE | stg::STGM_TRANSACTED, &root)))
//       return;
//   std::unique_ptr<stg::Storage> model;
//   root->createStorage(u"1234", stg::STGM_READWRITE | stg::STGM_TRANSACTED | stg::STGM_CREATE, &model);
//   std::unique_ptr<stg::Stream> s;
//   model->createStream(u"_Version_", stg::STGM_READWRITE | stg::STGM_CREATE, &s);
//   s->write(&ticks, 8);
//   s.reset();
//   model->commit();   // publishes into root's working tree
//   root->commit();    // writes the file (temporary file and rename)
//
// The whole tree is kept in memory. A transacted storage works on a copy of its element that
// commit() publishes into its parent; releasing it without commit drops what it changed. A direct
// (not transacted) storage works on its parent's element itself. Only a root commit (or the release
// of a direct root opened for writing) writes the file, always through a temporary file renamed
// over the old one, so a reader or a crash never sees a part of it.
//
// Sharing: every element (storage or stream) below a root is opened exclusively: opening it while
// it is open gives STG_E_ACCESSDENIED. A root file is held with a lock on the file (flock): a
// second opener, in this process or another, that needs what the holder denies gets
// STG_E_SHAREVIOLATION; the lock goes with the holder when it dies.
//
// Names are opaque (never paths): 1 to 31 UTF-16 units, none of '/', '\', ':', '!'; compared
// exactly. Releasing a storage reverts what was opened in it: their calls answer STG_E_REVERTED.
//
// Every call answers an HRESULT and may be called from one thread at a time per root (the thread
// that works on the file); nothing here locks between threads.
#include "platform/com/hresult.h"
#include "platform/storage/storage_api.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace stg {

// Modes (the values of the Windows design).
constexpr DWORD STGM_READ = 0x0;
constexpr DWORD STGM_WRITE = 0x1;
constexpr DWORD STGM_READWRITE = 0x2;
constexpr DWORD STGM_SHARE_DENY_NONE = 0x40;
constexpr DWORD STGM_SHARE_DENY_READ = 0x30;
constexpr DWORD STGM_SHARE_DENY_WRITE = 0x20;
constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x10;
constexpr DWORD STGM_CREATE = 0x1000;
constexpr DWORD STGM_TRANSACTED = 0x10000;
constexpr DWORD STGM_DELETEONRELEASE = 0x4000000;

// Results of the storage facility.
constexpr HRESULT STG_E_INVALIDFUNCTION = makeHresult(0x80030001);
constexpr HRESULT STG_E_FILENOTFOUND = makeHresult(0x80030002);
constexpr HRESULT STG_E_PATHNOTFOUND = makeHresult(0x80030003);
constexpr HRESULT STG_E_ACCESSDENIED = makeHresult(0x80030005);
constexpr HRESULT STG_E_INVALIDHANDLE = makeHresult(0x80030006);
constexpr HRESULT STG_E_INSUFFICIENTMEMORY = makeHresult(0x80030008);
constexpr HRESULT STG_E_WRITEFAULT = makeHresult(0x8003001D);
constexpr HRESULT STG_E_READFAULT = makeHresult(0x8003001E);
constexpr HRESULT STG_E_SHAREVIOLATION = makeHresult(0x80030020);
constexpr HRESULT STG_E_FILEALREADYEXISTS = makeHresult(0x80030050);
constexpr HRESULT STG_E_INVALIDPARAMETER = makeHresult(0x80030057);
constexpr HRESULT STG_E_MEDIUMFULL = makeHresult(0x80030070);
constexpr HRESULT STG_E_INVALIDHEADER = makeHresult(0x800300FB);
constexpr HRESULT STG_E_INVALIDNAME = makeHresult(0x800300FC);
constexpr HRESULT STG_E_INVALIDFLAG = makeHresult(0x800300FF);
constexpr HRESULT STG_E_REVERTED = makeHresult(0x80030102);
constexpr HRESULT STG_E_DOCFILECORRUPT = makeHresult(0x80030109);

// Origins of Stream::seek.
enum class SeekOrigin { Set = 0, Current = 1, End = 2 };

// Kinds of element (the Windows design's STGTY values).
constexpr DWORD STGTY_STORAGE = 1;
constexpr DWORD STGTY_STREAM = 2;

struct ElementInfo {
    std::u16string name;
    DWORD type = 0; // STGTY_STORAGE or STGTY_STREAM
    std::uint64_t size = 0; // bytes of a stream; 0 for a storage
};

// True (S_OK) when `name` is a valid element name; STG_E_INVALIDNAME otherwise.
STORAGE_API HRESULT checkName(const std::u16string& name);

class Node;
class StreamPrivate;
class StoragePrivate;

class STORAGE_API Stream {
public:
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    // Reads up to `size` bytes at the position; `read` (optional) gets the count. A short read at
    // the end is S_OK.
    HRESULT read(void* buffer, ULONG size, ULONG* read = nullptr);
    // Writes at the position, growing the stream; STG_E_ACCESSDENIED when opened for reading.
    HRESULT write(const void* buffer, ULONG size, ULONG* written = nullptr);
    HRESULT seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position = nullptr);
    HRESULT setSize(std::uint64_t size);
    HRESULT size(std::uint64_t* size) const;

private:
    friend class Storage;
    explicit Stream(std::unique_ptr<StreamPrivate> d);
    std::unique_ptr<StreamPrivate> d;
};

class STORAGE_API Storage {
public:
    // Releasing: a transacted storage drops what was not committed; a direct root opened for
    // writing writes its file first (the result is lost: call commit() to know it); a temporary
    // root is deleted.
    ~Storage();
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    // Sub-storages. create: with STGM_CREATE an element of that name is replaced, without it
    // STG_E_FILEALREADYEXISTS. open: STG_E_FILENOTFOUND when missing (or a stream), STG_E_ACCESSDENIED
    // when open already or when the mode writes and this storage is read-only.
    HRESULT createStorage(const std::u16string& name, DWORD mode, std::unique_ptr<Storage>* out);
    HRESULT openStorage(const std::u16string& name, DWORD mode, std::unique_ptr<Storage>* out);
    // Streams, the same rules.
    HRESULT createStream(const std::u16string& name, DWORD mode, std::unique_ptr<Stream>* out);
    HRESULT openStream(const std::u16string& name, DWORD mode, std::unique_ptr<Stream>* out);

    // Removes an element (STG_E_FILENOTFOUND when missing, STG_E_ACCESSDENIED when open).
    HRESULT destroyElement(const std::u16string& name);
    HRESULT renameElement(const std::u16string& from, const std::u16string& to);
    // Copies everything this storage holds into `target`: streams replace streams of the same
    // name, storages are merged. STG_E_ACCESSDENIED, with nothing copied, when an element of the
    // target that would be replaced is open.
    HRESULT copyTo(Storage& target) const;

    // Publishes a transacted storage into its parent; a root writes its file. A direct sub-storage
    // has nothing to do (S_OK).
    HRESULT commit();
    // Drops what a transacted storage changed since it was opened or last committed; the elements
    // opened in it are reverted.
    HRESULT revert();

    HRESULT elements(std::vector<ElementInfo>* out) const;
    // Whether an element of that name and kind is here (false after a revert of the parent too).
    bool hasStorage(const std::u16string& name) const;
    bool hasStream(const std::u16string& name) const;
    // The file of a root (UTF-8 path); empty for a sub-storage.
    std::string path() const;

private:
    friend HRESULT createFile(const std::string&, DWORD, std::unique_ptr<Storage>*);
    friend HRESULT openFile(const std::string&, DWORD, std::unique_ptr<Storage>*);
    explicit Storage(std::unique_ptr<StoragePrivate> d);
    std::unique_ptr<StoragePrivate> d;
};

// Makes a new compound file (STGM_CREATE replaces an existing one, else STG_E_FILEALREADYEXISTS).
// An empty path makes a temporary file in the private per-user temporary folder, deleted on
// release. The file exists on disk (empty) when this answers S_OK.
STORAGE_API HRESULT createFile(const std::string& path, DWORD mode, std::unique_ptr<Storage>* out);
// Opens a compound file: STG_E_FILENOTFOUND when missing, STG_E_SHAREVIOLATION when another opener
// holds it, STG_E_INVALIDHEADER when it is not a compound file, STG_E_DOCFILECORRUPT when it is
// damaged.
STORAGE_API HRESULT openFile(const std::string& path, DWORD mode, std::unique_ptr<Storage>* out);
// S_OK when the file begins with the compound-file signature, S_FALSE when it does not,
// STG_E_FILENOTFOUND when it cannot be read.
STORAGE_API HRESULT isStorageFile(const std::string& path);
// What went wrong with a file, in the user's words (Russian, UTF-8, no final stop): "файл
// повреждён..." for STG_E_DOCFILECORRUPT and so on; an unknown code is named by its number.
STORAGE_API std::string errorText(HRESULT hr);

} // namespace stg
