#pragma once
// A trace page: a bounded queue of messages, its child pages and at most one table. Pages form a
// tree under the page space; the viewer's views observe them. Everything here runs on the trace
// thread, except what the page handles do under the tracer lock (see addHandle).
#include "tracing/messagering.h"
#include "tracing/modellink.h"
#include "tracing/msg.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/refcount.h"

#include "platform/win/wintypes.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace traceulvo {

class ModelHost;
class TableModel;

// The name of the common page, which every list of pages shows first.
extern const QString kCommonPageName;

// The order of pages wherever they are listed: the page named "Общая" first, the others by name
// in logical order (runs of digits as numbers, letter case ignored). A strict order: equal names
// are not less than each other.
bool pageNameLess(const QString& a, const QString& b);

// The next serial of a page or table (1, 2, ...; any thread).
quint64 nextModelSerial();

// A list of counted references to pages: holding a page in it keeps the page alive. An empty
// list holds no storage (one pointer): most pages have no children. The references lie in one
// heap block with the count, grown by doubling from one: a page's few children take one small
// block.
class PageModelContainer {
public:
    using const_iterator = const SmartPtr<PageModel>*;

    PageModelContainer() noexcept = default;
    PageModelContainer(const PageModelContainer&) = delete;
    PageModelContainer& operator=(const PageModelContainer&) = delete;
    PageModelContainer(PageModelContainer&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    PageModelContainer& operator=(PageModelContainer&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_block = std::exchange(other.m_block, nullptr);
        }
        return *this;
    }
    ~PageModelContainer() { clear(); }

    void append(PageModel* page);
    // Removes every entry of the page (dropping those references); true when there was one.
    bool remove(PageModel* page);
    void clear();
    bool contains(const PageModel* page) const;

    int size() const { return m_block ? static_cast<int>(m_block->size) : 0; }
    bool empty() const { return size() == 0; }
    PageModel* at(int i) const { return refs()[i].get(); }
    const_iterator begin() const { return m_block ? refs() : nullptr; }
    const_iterator end() const { return m_block ? refs() + m_block->size : nullptr; }

    // The page named "Общая" first, the others by name in logical order (runs of digits as
    // numbers, letter case ignored); pages with equal names keep their order.
    void sort();

private:
    // The count and the room, then the references (the first `size` of them made).
    struct Block {
        std::uint32_t size;
        std::uint32_t capacity;
    };
    static SmartPtr<PageModel>* refsOf(Block* block);
    SmartPtr<PageModel>* refs() const { return refsOf(m_block); }
    static Block* allocate(std::uint32_t capacity);
    // Destroys the references in the block, then frees it.
    static void release(Block* block);

    Block* m_block = nullptr;
};

class PageModel : public SafeRefCountImpl<mvc::MvcModel> {
public:
    // The page's messages, oldest first; the page owns them. An empty page holds no storage for
    // them: most pages never get a message.
    using MsgContainer = MessageRing;

    // Enters the host's set of live pages. The caller hangs the page under `parent` (appendChild)
    // or in the space's top-level list. A capacity below 1 keeps one message.
    PageModel(ModelHost& host, int capacity, PageModel* parent, const QString& name, int iconIndex,
              DWORD threadId);
    // Makes every handle dead, leaves the set of live pages, detaches a table that others still
    // hold, deletes the messages and drops the children (a child that others still hold becomes
    // a page without parent).
    ~PageModel() override;

    ModelHost& host() const { return m_host; }
    // A number of this page alone in the process, never given to another page: queued records
    // and the viewer name pages by it, so a page made at the address of a destroyed one is not
    // taken for it.
    quint64 serial() const { return m_serial; }

    // Tree. appendChild takes a child made with this page as its parent; removeChild takes a
    // child out of the tree (it keeps living while others hold it, as a page without parent).
    PageModel* parent() const { return m_parent; }
    const PageModelContainer& children() const { return m_children; }
    void appendChild(PageModel* child);
    bool removeChild(PageModel* child);

    // Messages. addMessage appends (dropping the oldest at capacity), tells the observers
    // NotifyPageUpdate (-1 for the first message of an empty page and after a drop, otherwise
    // the new message's index minus one) and, when the host logs to file, hands it the line.
    void addMessage(std::unique_ptr<MsgReport> message);
    const MsgContainer& messages() const { return m_messages; }
    // How many messages the page has taken since it was made, and how many times it was cleared:
    // a reader that remembers both knows which messages are new to it.
    quint64 addedCount() const { return m_added; }
    quint64 clearCount() const { return m_clears; }
    int capacity() const { return m_capacity; }
    // Deletes the messages, blanks the values of the table's items, clears the children the same
    // way, then tells the observers NotifyPageUpdate(-1).
    void clear();

    // Table. createTable makes the page's table and tells the page's and then the space's
    // observers CmdTableCreate; with a table already there it answers null and does nothing.
    // destroyTable tells CmdTableDestroy the same way, detaches the table and drops the page's
    // reference.
    TableModel* createTable();
    void destroyTable();
    TableModel* table() const { return m_table.get(); }

    // Properties; a real change tells the space's observers NotifyPageChangeProperty.
    const QString& name() const { return m_name; }
    void setName(const QString& name);
    int iconIndex() const { return m_iconIndex; }
    void setIconIndex(int index);
    DWORD threadId() const { return m_threadId; }

    // The names from the top-level ancestor down to this page, joined with the separator.
    QString fullName(QChar separator) const;
    // The full name followed by " [ tid=<decimal>/0x<hex> ]".
    QString titleName(QChar separator) const;

    // The handles that point to this page. The handles add and remove themselves under the tracer
    // lock; the destructor runs on the trace thread inside a request sent under that lock (or when
    // the trace thread ends), so the list needs no lock of its own. Nearly every page has exactly
    // one handle (its owner's), kept in the page itself; a page with more keeps a list of them.
    void addHandle(PageLink* handle);
    void removeHandle(PageLink* handle);
    bool hasHandle(const PageLink* handle) const;
    int handleCount() const;

private:
    using HandleList = std::vector<PageLink*>;
    static constexpr std::uintptr_t kListBit = 1;
    HandleList* handleList() const
    {
        return (m_handles & kListBit) ? reinterpret_cast<HandleList*>(m_handles & ~kListBit) : nullptr;
    }

    // Laid out so that no padding is left between the members: a large station has tens of
    // thousands of pages. The first int fills the end of the base class.
    int m_capacity;
    ModelHost& m_host;
    quint64 m_serial;
    quint64 m_added = 0;
    quint64 m_clears = 0;
    PageModel* m_parent;
    PageModelContainer m_children;
    // The one handle, or (lowest bit set) the list of two or more: handles are aligned objects.
    std::uintptr_t m_handles = 0;
    MsgContainer m_messages;
    QString m_name;
    int m_iconIndex;
    DWORD m_threadId;
    SmartPtr<TableModel> m_table;
};

} // namespace traceulvo
