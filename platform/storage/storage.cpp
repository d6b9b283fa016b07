// The tree of storages and streams and the handles' rules (sharing, transactions, revert).
#include "platform/storage/storage_p.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace stg {

namespace {

// A stream never grows past what a compound file of version 3 can hold.
constexpr std::uint64_t kMaxStreamSize = 0x7FFFFFFFu;

// The two low bits give the access: 0 reads, STGM_WRITE (1) and STGM_READWRITE (2) are treated
// alike as writing, and 3 is refused by precheck() before any handle is made.
bool modeWrites(DWORD mode) { return (mode & 3u) != 0; }
bool modeValid(DWORD mode) { return (mode & 3u) != 3u; }

// Whether merging `from` into `into` would replace an element that is open (checked first, so
// that a copy that cannot be made changes nothing).
bool mergeBlocked(const Node& from, const Node& into)
{
    for (const auto& [name, kid] : from.kids) {
        auto it = into.kids.find(name);
        if (it == into.kids.end())
            continue;
        // Two storages are merged rather than replaced, so an open target storage is no obstacle
        // by itself; only something below it can be.
        if (kid->storage && it->second->storage) {
            if (mergeBlocked(*kid, *it->second))
                return true;
        } else if (it->second->open) {
            // At least one side is a stream here, so the target would be replaced. Its own flag is
            // enough even when it is a storage: releasing a storage reverts what was opened in it,
            // so nothing below a closed one is still open.
            return true;
        }
    }
    return false;
}

// Puts clones into `into`, so the two trees share no nodes afterwards. It changes the target as it
// goes, and a refusal halfway would leave earlier names replaced; that is why copyTo() runs
// mergeBlocked() over the same pair first.
HRESULT merge(const Node& from, Node& into)
{
    for (const auto& [name, kid] : from.kids) {
        auto it = into.kids.find(name);
        if (kid->storage && it != into.kids.end() && it->second->storage) {
            if (HRESULT hr = merge(*kid, *it->second); FAILED(hr))
                return hr;
            continue;
        }
        if (it != into.kids.end() && it->second->open)
            return STG_E_ACCESSDENIED;
        into.kids[name] = kid->clone();
    }
    return S_OK;
}

} // namespace

// The new nodes keep `open` at its default false, because the flag belongs to a handle on the
// original element and nobody would ever clear it on a copy.
std::shared_ptr<Node> Node::clone() const
{
    auto copy = std::make_shared<Node>(storage);
    copy->data = data;
    for (const auto& [name, kid] : kids)
        copy->kids.emplace(name, kid->clone());
    return copy;
}

// `from` must not be this node or lie below it, since `kids` is emptied before `from.kids` is
// read. commit() meets this by calling it only for a transacted scope, whose working tree is
// separate from its element.
void Node::assignFrom(const Node& from)
{
    storage = from.storage;
    data = from.data;
    kids.clear();
    for (const auto& [name, kid] : from.kids)
        kids.emplace(name, kid->clone());
}

// Covers a root that never got a Storage handle, such as a creation that failed after taking the
// lock. ~Storage() closes the descriptor itself and sets it to -1, so it is not closed twice.
RootFile::~RootFile()
{
    if (lockFd >= 0)
        ::close(lockFd);
}

// Walks from this scope up to the root; one reverted ancestor is enough to make the handle
// unusable.
bool Scope::valid() const
{
    for (const Scope* s = this; s; s = s->parent.get())
        if (s->reverted)
            return false;
    return true;
}

void Scope::revertOpened()
{
    for (auto& weak : children)
        if (auto c = weak.lock()) {
            // A scope that is already reverted no longer owns its element's flag. Example: a
            // storage is released while a stream of it is still held, so the stream keeps the
            // scope alive and this lock() succeeds; if the element has since been opened by a new
            // handle, clearing the flag here would break that handle's exclusive hold.
            if (!c->reverted)
                c->element->open = false;
            c->reverted = true;
            c->revertOpened();
        }
    for (auto& weak : streams)
        if (auto st = weak.lock()) {
            if (!st->reverted)
                st->node->open = false;
            st->reverted = true;
        }
    // The reverted handles are forgotten, so the lists restart empty for whatever is opened after
    // a revert().
    children.clear();
    streams.clear();
}

HRESULT checkName(const std::u16string& name)
{
    // The length counts UTF-16 units, so a character stored as a surrogate pair uses two of the
    // 31.
    if (name.empty() || name.size() > 31)
        return STG_E_INVALIDNAME;
    for (char16_t c : name)
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!')
            return STG_E_INVALIDNAME;
    return S_OK;
}

// --- Stream ---------------------------------------------------------------------------------------

Stream::Stream(std::unique_ptr<StreamPrivate> p) : d(std::move(p)) {}

Stream::~Stream()
{
    // Once reverted, the flag was already cleared by revertOpened() and may now belong to another
    // handle on the same element.
    if (d->s && !d->s->reverted)
        d->s->node->open = false;
}

HRESULT Stream::read(void* buffer, ULONG size, ULONG* read)
{
    if (read)
        *read = 0;
    auto& s = *d->s;
    if (!s.valid())
        return STG_E_REVERTED;
    if (!buffer && size)
        return STG_E_INVALIDPARAMETER;
    const std::string& data = s.node->data;
    // The position may lie past the end after a seek() or a shrinking setSize(). Leaving here also
    // keeps the unsigned subtraction below from wrapping round.
    if (s.position >= data.size())
        return S_OK;
    // With 10 bytes of data, position 8 and a request for 5, this gives min(5, 2) = 2 and the
    // position ends at 10.
    const std::size_t n = std::min<std::uint64_t>(size, data.size() - s.position);
    std::memcpy(buffer, data.data() + s.position, n);
    s.position += n;
    if (read)
        *read = static_cast<ULONG>(n);
    return S_OK;
}

HRESULT Stream::write(const void* buffer, ULONG size, ULONG* written)
{
    if (written)
        *written = 0;
    auto& s = *d->s;
    if (!s.valid())
        return STG_E_REVERTED;
    if (!s.writable)
        return STG_E_ACCESSDENIED;
    if (!buffer && size)
        return STG_E_INVALIDPARAMETER;
    if (s.position + size > kMaxStreamSize)
        return STG_E_MEDIUMFULL;
    std::string& data = s.node->data;
    // Writing past the end fills the gap with zero bytes: with 4 bytes of data and position 10,
    // writing 2 bytes resizes to 12, and bytes 4 to 9 read as zero.
    if (data.size() < s.position + size)
        data.resize(s.position + size);
    // A null buffer is accepted with size 0, and must then not reach memcpy.
    if (size)
        std::memcpy(data.data() + s.position, buffer, size);
    s.position += size;
    s.scope->touch();
    if (written)
        *written = size;
    return S_OK;
}

HRESULT Stream::seek(std::int64_t offset, SeekOrigin origin, std::uint64_t* position)
{
    auto& s = *d->s;
    if (!s.valid())
        return STG_E_REVERTED;
    std::int64_t base = 0;
    switch (origin) {
    case SeekOrigin::Set: base = 0; break;
    case SeekOrigin::Current: base = static_cast<std::int64_t>(s.position); break;
    case SeekOrigin::End: base = static_cast<std::int64_t>(s.node->data.size()); break;
    default: return STG_E_INVALIDFUNCTION;
    }
    const std::int64_t target = base + offset;
    // A target past the end of the data is accepted up to the size limit, and the stream does not
    // grow until something is written. From the end of 10 bytes, offset -4 gives 6 and offset -11
    // is refused, leaving the position where it was.
    if (target < 0 || static_cast<std::uint64_t>(target) > kMaxStreamSize)
        return STG_E_INVALIDFUNCTION;
    s.position = static_cast<std::uint64_t>(target);
    if (position)
        *position = s.position;
    return S_OK;
}

HRESULT Stream::setSize(std::uint64_t size)
{
    auto& s = *d->s;
    if (!s.valid())
        return STG_E_REVERTED;
    if (!s.writable)
        return STG_E_ACCESSDENIED;
    if (size > kMaxStreamSize)
        return STG_E_MEDIUMFULL;
    // Growing appends zero bytes. The position is not moved, so after shrinking it can lie beyond
    // the end, which read() and write() both allow for.
    s.node->data.resize(size);
    s.scope->touch();
    return S_OK;
}

HRESULT Stream::size(std::uint64_t* size) const
{
    const auto& s = *d->s;
    if (!s.valid())
        return STG_E_REVERTED;
    if (size)
        *size = s.node->data.size();
    return S_OK;
}

// --- Storage --------------------------------------------------------------------------------------

Storage::Storage(std::unique_ptr<StoragePrivate> p) : d(std::move(p)) {}

// Reverts what was opened here first, then either gives the element back to the parent or, for a
// root, writes the file if needed and lets go of it. The write has to come before the lock is
// closed, or another opener could take the file in between.
Storage::~Storage()
{
    auto& s = d->s;
    if (!s)
        return;
    const bool wasValid = s->valid();
    s->revertOpened();
    // A direct sub-storage has already changed the parent's tree, so nothing is left to save; a
    // transacted one loses its private copy along with the scope.
    if (s->parent) {
        if (!s->reverted)
            s->element->open = false;
        s->reverted = true;
        return;
    }
    // The root: a direct root opened for writing keeps what was written into it.
    if (wasValid && s->root->writable && !s->root->transacted && s->root->dirty && !s->root->temporary)
        writeRootFile(*s->root, *s->work);
    s->reverted = true;
    if (s->root->temporary)
        ::unlink(s->root->path.c_str());
    // Streams or sub-storages that outlive this handle still share the RootFile, so waiting for
    // its destructor would keep the file locked. The -1 stops that destructor from closing a
    // descriptor number that may have been reused.
    if (s->root->lockFd >= 0) {
        ::close(s->root->lockFd);
        s->root->lockFd = -1;
    }
}

namespace {

// Drops the entries of handles already released, so that the lists stay as long as what is open.
template <class T>
void prune(std::vector<std::weak_ptr<T>>& list)
{
    // Scans only when the length is 32, 64, 128 and so on, so most openings skip the cost. A list
    // of 32 with 30 expired entries shrinks to 2; at 33 nothing is scanned.
    if (list.size() < 32 || (list.size() & (list.size() - 1)) != 0)
        return;
    list.erase(std::remove_if(list.begin(), list.end(), [](const auto& w) { return w.expired(); }), list.end());
}

// Opens `node` (an element of `parent`'s working tree) as a storage handle.
std::unique_ptr<StoragePrivate> openScope(const std::shared_ptr<Scope>& parent, const std::shared_ptr<Node>& node,
                                          DWORD mode)
{
    auto scope = std::make_shared<Scope>();
    scope->root = parent->root;
    scope->parent = parent;
    scope->element = node;
    scope->transacted = (mode & STGM_TRANSACTED) != 0;
    scope->writable = modeWrites(mode);
    // A transacted handle edits a private copy until commit(); a direct one shares the parent's
    // node, so its changes show there at once.
    scope->work = scope->transacted ? node->clone() : node;
    node->open = true;
    prune(parent->children);
    // The parent keeps only a weak reference, because the child already holds the parent strongly
    // and a strong pair would never be freed.
    parent->children.push_back(scope);
    auto p = std::make_unique<StoragePrivate>();
    p->s = std::move(scope);
    return p;
}

std::unique_ptr<StreamPrivate> openStreamState(const std::shared_ptr<Scope>& parent,
                                               const std::shared_ptr<Node>& node, DWORD mode)
{
    auto st = std::make_shared<StreamState>();
    // This strong reference keeps the scope alive after its Storage is released, so calls on a
    // surviving stream can still find out that they were reverted.
    st->scope = parent;
    st->node = node;
    st->writable = modeWrites(mode);
    node->open = true;
    prune(parent->streams);
    parent->streams.push_back(st);
    auto p = std::make_unique<StreamPrivate>();
    p->s = std::move(st);
    return p;
}

// The checks common to every creation or opening in `s`.
HRESULT precheck(const Scope& s, const std::u16string& name, DWORD mode, bool creating, const void* out)
{
    // The order decides which error is reported when several apply. The openers return it before
    // touching `out`, so a failed call leaves the caller's pointer as it was.
    if (!out)
        return STG_E_INVALIDPARAMETER;
    if (!s.valid())
        return STG_E_REVERTED;
    if (!modeValid(mode))
        return STG_E_INVALIDFLAG;
    if (HRESULT hr = checkName(name); FAILED(hr))
        return hr;
    // Creating changes this storage's list of children, so it needs a writable parent even when
    // the new element's mode only reads.
    if ((creating || modeWrites(mode)) && !s.writable)
        return STG_E_ACCESSDENIED;
    return S_OK;
}

} // namespace

HRESULT Storage::createStorage(const std::u16string& name, DWORD mode, std::unique_ptr<Storage>* out)
{
    auto& s = d->s;
    if (HRESULT hr = precheck(*s, name, mode, true, out); FAILED(hr))
        return hr;
    auto it = s->work->kids.find(name);
    if (it != s->work->kids.end()) {
        if (!(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        if (it->second->open)
            return STG_E_ACCESSDENIED;
    }
    auto node = std::make_shared<Node>(true);
    // The empty element enters the parent's tree now, not at the new handle's commit. A transacted
    // storage released without commit therefore leaves an empty storage of that name, and any
    // element it replaced is gone from this tree.
    s->work->kids[name] = node;
    s->touch();
    out->reset(new Storage(openScope(s, node, mode)));
    return S_OK;
}

HRESULT Storage::openStorage(const std::u16string& name, DWORD mode, std::unique_ptr<Storage>* out)
{
    auto& s = d->s;
    if (HRESULT hr = precheck(*s, name, mode, false, out); FAILED(hr))
        return hr;
    auto it = s->work->kids.find(name);
    if (it == s->work->kids.end() || !it->second->storage)
        return STG_E_FILENOTFOUND;
    // The handle already in `out` is released only after the new one exists, so reopening an
    // element into the pointer that still holds it is refused here.
    if (it->second->open)
        return STG_E_ACCESSDENIED;
    out->reset(new Storage(openScope(s, it->second, mode)));
    return S_OK;
}

HRESULT Storage::createStream(const std::u16string& name, DWORD mode, std::unique_ptr<Stream>* out)
{
    auto& s = d->s;
    if (HRESULT hr = precheck(*s, name, mode, true, out); FAILED(hr))
        return hr;
    auto it = s->work->kids.find(name);
    if (it != s->work->kids.end()) {
        if (!(mode & STGM_CREATE))
            return STG_E_FILEALREADYEXISTS;
        if (it->second->open)
            return STG_E_ACCESSDENIED;
    }
    auto node = std::make_shared<Node>(false);
    s->work->kids[name] = node;
    s->touch();
    // A new stream is writable whatever access was asked for. If `mode` was STGM_WRITE the low
    // bits become 3, which does no harm because precheck() has already run and modeWrites() only
    // tests for nonzero.
    out->reset(new Stream(openStreamState(s, node, mode | STGM_READWRITE)));
    return S_OK;
}

HRESULT Storage::openStream(const std::u16string& name, DWORD mode, std::unique_ptr<Stream>* out)
{
    auto& s = d->s;
    if (HRESULT hr = precheck(*s, name, mode, false, out); FAILED(hr))
        return hr;
    auto it = s->work->kids.find(name);
    if (it == s->work->kids.end() || it->second->storage)
        return STG_E_FILENOTFOUND;
    if (it->second->open)
        return STG_E_ACCESSDENIED;
    out->reset(new Stream(openStreamState(s, it->second, mode)));
    return S_OK;
}

HRESULT Storage::destroyElement(const std::u16string& name)
{
    auto& s = d->s;
    if (!s->valid())
        return STG_E_REVERTED;
    if (HRESULT hr = checkName(name); FAILED(hr))
        return hr;
    if (!s->writable)
        return STG_E_ACCESSDENIED;
    auto it = s->work->kids.find(name);
    if (it == s->work->kids.end())
        return STG_E_FILENOTFOUND;
    if (it->second->open)
        return STG_E_ACCESSDENIED;
    // Erasing a storage drops its whole subtree with it.
    s->work->kids.erase(it);
    s->touch();
    return S_OK;
}

HRESULT Storage::renameElement(const std::u16string& from, const std::u16string& to)
{
    auto& s = d->s;
    if (!s->valid())
        return STG_E_REVERTED;
    if (FAILED(checkName(from)) || FAILED(checkName(to)))
        return STG_E_INVALIDNAME;
    if (!s->writable)
        return STG_E_ACCESSDENIED;
    auto it = s->work->kids.find(from);
    if (it == s->work->kids.end())
        return STG_E_FILENOTFOUND;
    // This also refuses renaming an existing element to its own name.
    if (s->work->kids.count(to))
        return STG_E_ACCESSDENIED;
    if (it->second->open)
        return STG_E_ACCESSDENIED;
    // Map keys cannot be changed in place, so the node is held here, erased and inserted again;
    // without this reference the erase could free it. The contents are moved, not copied.
    auto node = it->second;
    s->work->kids.erase(it);
    s->work->kids.emplace(to, std::move(node));
    s->touch();
    return S_OK;
}

HRESULT Storage::copyTo(Storage& target) const
{
    const auto& s = d->s;
    auto& t = target.d->s;
    if (!s->valid() || !t->valid())
        return STG_E_REVERTED;
    if (!t->writable)
        return STG_E_ACCESSDENIED;
    // A snapshot first: the target may lie inside this storage.
    auto snapshot = s->work->clone();
    if (mergeBlocked(*snapshot, *t->work))
        return STG_E_ACCESSDENIED;
    // The snapshot comes from the working tree, so it includes this storage's uncommitted changes,
    // but not those of transacted sub-storages that have yet to commit.
    HRESULT hr = merge(*snapshot, *t->work);
    t->touch();
    return hr;
}

// Publishes one level only: a change in a transacted sub-storage of a transacted root reaches the
// file after the sub-storage commits and then the root does. Committing the root first would write
// the file without it.
HRESULT Storage::commit()
{
    auto& s = d->s;
    if (!s->valid())
        return STG_E_REVERTED;
    if (s->parent) {
        if (!s->transacted)
            return S_OK;
        if (!s->writable)
            return S_OK;
        // Copies instead of handing over the tree, so streams open in this storage keep working on
        // `work`, and later edits stay private until the next commit.
        s->element->assignFrom(*s->work);
        s->parent->touch();
        return S_OK;
    }
    if (!s->root->writable)
        return S_OK;
    // When the write fails, `dirty` keeps its value, so a direct root with unsaved changes tries
    // once more on release.
    HRESULT hr = writeRootFile(*s->root, *s->work);
    if (SUCCEEDED(hr))
        s->root->dirty = false;
    return hr;
}

HRESULT Storage::revert()
{
    auto& s = d->s;
    if (!s->valid())
        return STG_E_REVERTED;
    if (!s->transacted)
        return S_OK;
    // Has to come before the tree is replaced: handles opened here point into the old nodes, and
    // their writes would otherwise succeed on data that is no longer part of any storage.
    s->revertOpened();
    if (s->parent) {
        // The element holds what was last committed, or what was there at opening if nothing was.
        // It stays marked open, since this handle lives on.
        s->work = s->element->clone();
        return S_OK;
    }
    std::shared_ptr<Node> fresh;
    // If the file cannot be read or parsed, the old working tree is kept, but the handles opened
    // in it have already been reverted.
    if (HRESULT hr = readRootFile(*s->root, &fresh); FAILED(hr))
        return hr;
    s->work = std::move(fresh);
    s->root->dirty = false;
    return S_OK;
}

HRESULT Storage::elements(std::vector<ElementInfo>* out) const
{
    if (!out)
        return STG_E_INVALIDPARAMETER;
    // Cleared before the validity check, so a reverted storage leaves an empty list and not an old
    // one.
    out->clear();
    const auto& s = d->s;
    if (!s->valid())
        return STG_E_REVERTED;
    // The map gives the names in order of their UTF-16 units, not in the order they were created.
    for (const auto& [name, kid] : s->work->kids)
        out->push_back({name, kid->storage ? STGTY_STORAGE : STGTY_STREAM, kid->storage ? 0 : kid->data.size()});
    return S_OK;
}

bool Storage::hasStorage(const std::u16string& name) const
{
    const auto& s = d->s;
    if (!s->valid())
        return false;
    auto it = s->work->kids.find(name);
    return it != s->work->kids.end() && it->second->storage;
}

bool Storage::hasStream(const std::u16string& name) const
{
    const auto& s = d->s;
    if (!s->valid())
        return false;
    auto it = s->work->kids.find(name);
    return it != s->work->kids.end() && !it->second->storage;
}

std::string Storage::path() const { return d->s->parent ? std::string() : d->s->root->path; }

} // namespace stg
