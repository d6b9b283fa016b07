#pragma once
// Not API: the in-memory tree and the handles' state behind storage.h.
#include "platform/storage/storage.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace stg {

// One element of the tree: a storage (children) or a stream (bytes).
class Node {
public:
    explicit Node(bool isStorage) : storage(isStorage) {}
    bool storage;
    std::string data;
    std::map<std::u16string, std::shared_ptr<Node>> kids;
    // Held by an open handle (elements below a root are opened exclusively).
    bool open = false;

    // A deep copy with no element marked open.
    std::shared_ptr<Node> clone() const;
    // Replaces the contents (not the open flag) by a deep copy of `from`'s.
    void assignFrom(const Node& from);
};

// The file under a root, shared by every handle opened below it.
struct RootFile {
    std::string path;
    bool temporary = false;
    bool writable = false;
    bool transacted = false;
    int lockFd = -1;
    // Something changed since the file was last written (a direct root writes it on release).
    bool dirty = false;
    ~RootFile();
};

struct StreamState;

// The state of one open storage handle.
struct Scope {
    std::shared_ptr<RootFile> root;
    std::shared_ptr<Scope> parent; // none for the root
    // The tree this handle works on: a copy of `element` when transacted, else `element` itself.
    std::shared_ptr<Node> work;
    // The element in the parent's working tree (marked open while this handle lives).
    std::shared_ptr<Node> element;
    bool transacted = false;
    bool writable = false;
    bool reverted = false;
    std::vector<std::weak_ptr<Scope>> children;
    std::vector<std::weak_ptr<StreamState>> streams;

    bool valid() const;
    // Reverts everything opened in this scope (their handles answer STG_E_REVERTED).
    void revertOpened();
    void touch() const
    {
        if (root)
            root->dirty = true;
    }
};

struct StreamState {
    std::shared_ptr<Scope> scope;
    std::shared_ptr<Node> node;
    bool writable = false;
    bool reverted = false;
    std::uint64_t position = 0;
    bool valid() const { return !reverted && scope && scope->valid(); }
};

class StreamPrivate {
public:
    std::shared_ptr<StreamState> s;
};

class StoragePrivate {
public:
    std::shared_ptr<Scope> s;
};

// File side (storagefile.cpp).
// Parses compound-file bytes into a tree; STG_E_INVALIDHEADER when the signature is missing,
// STG_E_DOCFILECORRUPT when the file is damaged. Memory stays bounded by the file's size.
HRESULT parseCompound(const std::string& bytes, std::shared_ptr<Node>* out);
// Writes the tree as compound-file bytes.
HRESULT writeCompound(const Node& root, std::string* out);
// Writes the root's file (temporary file and rename, the lock carried over to the new file).
HRESULT writeRootFile(RootFile& file, const Node& tree);
// Reads the root's file again (the revert of a transacted root).
HRESULT readRootFile(const RootFile& file, std::shared_ptr<Node>* out);

} // namespace stg
