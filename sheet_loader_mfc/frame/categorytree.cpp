/*
 * Keeps a lazily loaded tree in which each expanded node owns an open record list and mirrors its
 * records as child nodes. Requests reach expand(), collapse() and select() directly or as messages
 * to a hidden window, while list notices come through one notifier to onAppended(), onChanged()
 * and onDeleted(), which find the node by its list pointer. These paths share the node tree and
 * m_selected, and report through changed(), which calls the listener. create() must run first to
 * make the window and the notifier; destroy() saves the selection before it takes everything down.
 */
#include "sheet_loader_mfc/frame/categorytree.h"

#include "core/lists/describelist.h"
#include "core/lists/notifierdescribelist.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winmsg/winmsg.h"
#include "platform/winreg/winreg.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace sheetloader {

namespace {

constexpr char kValue[] = "GidCategory";
constexpr char kClassName[] = "UlvoSheetLoaderCategoryTree";
// The view's requests, posted to the tree's window (wParam: the row's id).
constexpr UINT kMsgExpand = WM_USER + 150;
constexpr UINT kMsgCollapse = WM_USER + 151;
constexpr UINT kMsgSelect = WM_USER + 152;

const QString& registratorText()
{
    static const QString text = QStringLiteral("Регистратор");
    return text;
}

// The window class is registered once per process and shared by all trees; each window finds its
// own tree through its user data.
std::once_flag gClassOnce;

} // namespace

// A node owns its children and its open list. The parent, byIndex and m_selected pointers own
// nothing, so they must be cleared or moved before the node they point to is destroyed.
struct CategoryTree::Node {
    std::uint64_t id = 0;
    Node* parent = nullptr;
    QString text;
    int image = kImageCategory;
    bool placeholder = false;
    bool expanded = false;
    std::optional<std::uint32_t> category;
    // The list whose records are the children, and its filter (none for a record of a kind that
    // has no next level).
    std::optional<CGID_List> list;
    // Given as value, mask and byte offset, in that order.
    CFilterUINT filter;
    std::unique_ptr<DescribeList> client;
    // Maps a record's index in the client list to its child node. Children are sorted by text, so
    // this index is not a position in the children vector. The placeholder has no entry.
    std::map<int, Node*> byIndex;
    // Serves as the record's identity: comparing it with the list's current pointer shows whether
    // the item still stands for the same record.
    const CDescribe* record = nullptr;
    std::vector<std::unique_ptr<Node>> children;
};

// The tree's message-only window: the view's requests arrive there.
class CategoryTree::Window {
public:
    explicit Window(CategoryTree* tree) : m_tree(tree)
    {
        std::call_once(gClassOnce, [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &Window::procedure;
            wc.lpszClassName = kClassName;
            RegisterClassExA(&wc);
        });
        // The last argument comes back in WM_NCCREATE, where the procedure stores it. Messages
        // that arrive before that find a null pointer and get default handling.
        m_hWnd = CreateWindowExA(0, kClassName, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
    }
    ~Window()
    {
        if (m_hWnd) {
            // Cleared first, so messages sent during DestroyWindow no longer reach the tree.
            SetWindowLongPtrA(m_hWnd, GWLP_USERDATA, 0);
            DestroyWindow(m_hWnd);
        }
    }
    HWND hWnd() const { return m_hWnd; }

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTA*>(lParam)->lpCreateParams));
        auto* self = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && self->m_tree->onMessage(message, wParam, lParam))
            return 0;
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }

    CategoryTree* m_tree;
    HWND m_hWnd = nullptr;
};

CategoryTree::CategoryTree(const CString& registryEntry) : m_entry(registryEntry) {}

CategoryTree::~CategoryTree() { destroy(); }

// Does nothing when already created. The notifier must exist before the root is expanded, because
// expand() registers its window with the new list. The stored category is restored last, since it
// walks the children that the expansion has filled in.
void CategoryTree::create()
{
    if (m_window)
        return;
    m_window = std::make_unique<Window>(this);
    m_notifier = std::make_unique<NotifierDescribeList>();
    NotifierDescribeList* n = m_notifier.get();
    // The notifier is also the connection's context, so these lambdas, which capture the tree, go
    // away with it in destroy().
    QObject::connect(n, &NotifierDescribeList::listRecordAppend, n,
                     [this](DescribeList* list, UINT index) { onAppended(list, index); });
    QObject::connect(n, &NotifierDescribeList::listRecordChanged, n,
                     [this](DescribeList* list, UINT index) { onChanged(list, index); });
    QObject::connect(n, &NotifierDescribeList::listRecordDeleted, n, [this](DescribeList* list, UINT) { onDeleted(list); });

    m_root = std::make_unique<Node>();
    // Ids start at 1, which leaves 0 free to mean "no parent" in the rows.
    m_root->id = m_nextId++;
    m_root->text = QStringLiteral("Категории");
    m_root->list = CGID_List::GetGID_ListOfCategory();
    m_root->filter = CFilterUINT{kNullCategory, 0, 0};
    addPlaceholder(m_root.get());
    expand(m_root->id);

    DWORD stored = kNullCategory;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, this->key(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        DWORD type = 0, size = sizeof stored, value = 0;
        // A value of another type, or one too large for a DWORD, leaves the null id, and the
        // selection stays on the root.
        if (RegQueryValueExA(key, kValue, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS && type == REG_DWORD)
            stored = value;
        RegCloseKey(key);
    }
    if (stored != kNullCategory)
        restore(stored);
    changed();
}

void CategoryTree::destroy()
{
    if (!m_window)
        return;
    // Written before forget() clears the selection. With nothing selected the stored value is left
    // as it was; a selected root or placeholder has no category and stores the null id.
    if (m_selected) {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, this->key(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) == ERROR_SUCCESS) {
            const DWORD value = m_selected->category.value_or(kNullCategory);
            RegSetValueExA(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
            RegCloseKey(key);
        }
    }
    m_selected = nullptr;
    // The lists are released while the notifier they report to still exists.
    if (m_root)
        forget(m_root.get());
    m_root.reset();
    m_notifier.reset();
    m_window.reset();
}

bool CategoryTree::onMessage(UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case kMsgExpand: expand(wParam); return true;
    case kMsgCollapse: collapse(wParam); return true;
    case kMsgSelect: select(wParam); return true;
    default: return false;
    }
}

// The message carries an id and not a node pointer, so a request for a row removed in the meantime
// finds nothing and is ignored.
void CategoryTree::postExpand(std::uint64_t id) const
{
    if (m_window)
        PostMessageA(m_window->hWnd(), kMsgExpand, static_cast<WPARAM>(id), 0);
}

void CategoryTree::postCollapse(std::uint64_t id) const
{
    if (m_window)
        PostMessageA(m_window->hWnd(), kMsgCollapse, static_cast<WPARAM>(id), 0);
}

void CategoryTree::postSelect(std::uint64_t id) const
{
    if (m_window)
        PostMessageA(m_window->hWnd(), kMsgSelect, static_cast<WPARAM>(id), 0);
}

CategoryTree::Node* CategoryTree::find(std::uint64_t id) const
{
    std::vector<Node*> stack;
    if (m_root)
        stack.push_back(m_root.get());
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (node->id == id)
            return node;
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
    return nullptr;
}

void CategoryTree::addPlaceholder(Node* node)
{
    auto placeholder = std::make_unique<Node>();
    placeholder->id = m_nextId++;
    placeholder->text = QStringLiteral("empty");
    placeholder->placeholder = true;
    placeholder->parent = node;
    node->children.push_back(std::move(placeholder));
}

// Gives null for a record that is not a category of the four known types. The id and the parent
// are left for insert() to fill in.
std::unique_ptr<CategoryTree::Node> CategoryTree::makeNode(const void* r) const
{
    const auto* record = static_cast<const CDescribe*>(r);
    const auto type = record->typeDescribe;
    if (type != IDI_EDescribeOfCategory && type != IDI_EDescribeOfCategory1 && type != IDI_EDescribeOfCategory2
        && type != IDI_EDescribeOfCategory3)
        return nullptr;
    const auto* category = static_cast<const CDescribeOfCategory*>(record);
    auto node = std::make_unique<Node>();
    node->record = record;
    node->category = category->gid;
    // The name field may be filled to its last byte without a terminator, so the length is bounded
    // by the field's size.
    node->text = cp1251::toQString(std::string_view(category->name, strnlen(category->name, sizeof category->name)));
    node->image = node->text == registratorText() ? kImageRegistrator : kImageCategory;
    // The next level: its list filtered on the bytes of the id this level fixes.
    switch (type) {
    case IDI_EDescribeOfCategory: node->list = CGID_List::GetGID_ListOfCategory1(); node->filter = {category->gid, 0xFFu, 36}; break;
    case IDI_EDescribeOfCategory1: node->list = CGID_List::GetGID_ListOfCategory2(); node->filter = {category->gid, 0xFFFFu, 36}; break;
    case IDI_EDescribeOfCategory2: node->list = CGID_List::GetGID_ListOfCategory3(); node->filter = {category->gid, 0xFFFFFFu, 36}; break;
    default: break; // the last level has no children
    }
    return node;
}

// Takes ownership, then returns the raw pointer for byIndex. The pointer stays valid through the
// sort, which moves the owning pointers and not the nodes.
CategoryTree::Node* CategoryTree::insert(Node* parent, std::unique_ptr<Node> node)
{
    node->id = m_nextId++;
    node->parent = parent;
    if (node->list) {
        // A placeholder only where the next level has something to show.
        DescribeList probe(*node->list, node->filter);
        if (probe.count() > 0)
            addPlaceholder(node.get());
    }
    Node* raw = node.get();
    parent->children.push_back(std::move(node));
    sort(parent);
    return raw;
}

void CategoryTree::sort(Node* parent)
{
    // "Регистратор" first, then the texts' Windows-1251 bytes, as the tree's comparison does.
    std::stable_sort(parent->children.begin(), parent->children.end(), [](const auto& a, const auto& b) {
        const bool ra = a->text == registratorText();
        const bool rb = b->text == registratorText();
        if (ra != rb)
            return ra;
        // Only the first 127 characters count; names equal up to there keep their previous order
        // because the sort is stable.
        return cp1251::fromQString(a->text.left(127)) < cp1251::fromQString(b->text.left(127));
    });
}

// Releases the lists and index maps of the whole subtree and drops a selection inside it. The
// nodes themselves remain until the caller erases them.
void CategoryTree::forget(Node* node)
{
    for (auto& child : node->children)
        forget(child.get());
    node->client.reset();
    node->byIndex.clear();
    if (m_selected == node)
        m_selected = nullptr;
}

// Moves a selection inside the removed subtree to the parent. Callers erase the byIndex entry
// first, because the node is destroyed here. The root has no parent and is only forgotten.
void CategoryTree::remove(Node* node)
{
    Node* parent = node->parent;
    bool selectionInside = false;
    // Must be worked out before forget(), which clears the selection and with it the path upwards.
    for (Node* at = m_selected; at; at = at->parent)
        selectionInside = selectionInside || at == node;
    forget(node);
    if (!parent)
        return;
    auto& siblings = parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [node](const auto& c) { return c.get() == node; }),
                   siblings.end());
    if (selectionInside)
        m_selected = parent;
}

// Also selects the node. Unknown ids, placeholders, nodes already expanded and last-level
// categories are ignored, and for these the selection does not move.
void CategoryTree::expand(std::uint64_t id)
{
    Node* node = find(id);
    if (!node || node->placeholder || node->expanded || !node->list)
        return;
    for (auto& child : node->children)
        forget(child.get());
    node->children.clear();
    node->byIndex.clear();
    node->expanded = true;
    m_selected = node;
    node->client = std::make_unique<DescribeList>();
    // On failure the node stays expanded without children; collapsing it brings the placeholder
    // back, so it can be expanded again.
    if (!node->client->create(*node->list, node->filter)) {
        node->client.reset();
        changed();
        return;
    }
    // One change for the whole fill, not one per record.
    m_filling = true;
    for (int i = 0; i < node->client->count(); ++i)
        onAppended(node->client.get(), static_cast<unsigned>(i));
    m_filling = false;
    // Notices are requested only after the fill. One for a record already taken in is recognised
    // in onAppended() and adds no second item.
    if (m_notifier)
        node->client->setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
    changed();
}

void CategoryTree::collapse(std::uint64_t id)
{
    Node* node = find(id);
    if (!node || !node->expanded)
        return;
    // A selection at any depth below the node moves up to it before those children are destroyed;
    // a selection on the node itself or elsewhere stays.
    for (Node* at = m_selected; at; at = at->parent)
        if (at->parent == node) {
            m_selected = node;
            break;
        }
    for (auto& child : node->children)
        forget(child.get());
    node->children.clear();
    node->byIndex.clear();
    node->client.reset();
    node->expanded = false;
    addPlaceholder(node);
    changed();
}

void CategoryTree::select(std::uint64_t id)
{
    if (Node* node = find(id)) {
        m_selected = node;
        changed();
    }
}

std::optional<std::uint32_t> CategoryTree::selectedCategory() const
{
    return m_selected ? m_selected->category : std::nullopt;
}

// For 0x00030201 the steps look for 0x01, 0x0201 and 0x030201, then stop because no higher bits
// remain. If 0x0201 is gone, the item 0x01 stays selected.
void CategoryTree::restore(std::uint32_t category)
{
    // One level per step, masks of one to four bytes: each step selects and expands the child of
    // the selection whose id has the same first bytes; a level no longer there ends the walk.
    std::uint32_t mask = 0xFFu;
    for (int level = 0; level < 4; ++level) {
        Node* at = m_selected ? m_selected : m_root.get();
        const std::uint32_t wanted = category & mask;
        Node* found = nullptr;
        for (const auto& child : at->children)
            if (child->category && *child->category == wanted) {
                found = child.get();
                break;
            }
        if (!found)
            return;
        // Set here because expand() returns early for a last-level category, which has no list,
        // and would leave the selection on its parent.
        m_selected = found;
        expand(found->id);
        if ((category & ~mask) == 0)
            return;
        mask = (mask << 8) | 0xFFu;
    }
}

// Called both by the fill in expand() and by notices. The pointer identifies the node whose open
// list it is; when no node holds that list, the call has no effect.
void CategoryTree::onAppended(const void* l, unsigned index)
{
    const auto* list = static_cast<const DescribeList*>(l);
    Node* parent = nullptr;
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty() && !parent) {
        Node* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        if (node->client.get() == list)
            parent = node;
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
    if (!parent)
        return;
    const Describe record = list->at(static_cast<int>(index));
    if (record.isNull())
        return;
    // The first fill and a late notice of the same record make one item.
    const auto known = parent->byIndex.find(static_cast<int>(index));
    if (known != parent->byIndex.end() && known->second->record == record.ptr())
        return;
    // The index now holds another record, so the old item goes before the new one is inserted.
    // Should makeNode() then refuse the record, the index stays without an item.
    if (known != parent->byIndex.end()) {
        Node* old = known->second;
        parent->byIndex.erase(known);
        remove(old);
    }
    std::unique_ptr<Node> node = makeNode(record.ptr());
    if (!node)
        return;
    parent->byIndex[static_cast<int>(index)] = insert(parent, std::move(node));
    changed();
}

void CategoryTree::onChanged(const void* l, unsigned index)
{
    const auto* list = static_cast<const DescribeList*>(l);
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        if (node->client.get() == list) {
            const auto known = node->byIndex.find(static_cast<int>(index));
            const Describe record = list->at(static_cast<int>(index));
            if (known == node->byIndex.end() || record.isNull())
                return;
            const auto* category = static_cast<const CDescribeOfCategory*>(record.ptr());
            const QString text = cp1251::toQString(std::string_view(category->name, strnlen(category->name, sizeof category->name)));
            // Refreshed even when the text is unchanged, because onDeleted() would take an item
            // with an outdated pointer for a deleted one.
            known->second->record = record.ptr();
            if (text != known->second->text) {
                // The image stays as the item was made.
                known->second->text = text;
                sort(node);
                changed();
            }
            return;
        }
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
}

void CategoryTree::onDeleted(const void* l)
{
    const auto* list = static_cast<const DescribeList*>(l);
    std::vector<Node*> stack{m_root.get()};
    while (!stack.empty()) {
        Node* node = stack.back();
        stack.pop_back();
        if (!node)
            continue;
        if (node->client.get() == list) {
            // Every item whose record the list no longer holds goes, whichever index was named.
            std::vector<int> gone;
            for (const auto& [index, item] : node->byIndex) {
                const Describe record = list->at(index);
                if (record.isNull() || record.ptr() != item->record)
                    gone.push_back(index);
            }
            for (int index : gone) {
                Node* item = node->byIndex[index];
                // The item pointer is read before this erase, and the entry goes before remove()
                // destroys the node, so the map never holds a dangling pointer.
                node->byIndex.erase(index);
                remove(item);
            }
            if (!gone.empty())
                changed();
            return;
        }
        for (const auto& child : node->children)
            stack.push_back(child.get());
    }
}

// Walks depth first and copies values, so the result holds no pointers into the tree and stays
// usable after nodes are removed.
std::vector<CategoryRow> CategoryTree::rows() const
{
    std::vector<CategoryRow> out;
    std::function<void(const Node*)> walk = [&](const Node* node) {
        CategoryRow row;
        row.id = node->id;
        row.parent = node->parent ? node->parent->id : 0;
        row.text = node->text;
        row.image = node->image;
        row.placeholder = node->placeholder;
        row.expanded = node->expanded;
        row.selected = node == m_selected;
        row.category = node->category;
        out.push_back(row);
        for (const auto& child : node->children)
            walk(child.get());
    };
    if (m_root)
        walk(m_root.get());
    return out;
}

// Calls the listener directly, so it runs before the changing call returns. During a fill it stays
// silent, and expand() reports once at the end.
void CategoryTree::changed()
{
    if (m_listener && !m_filling)
        m_listener();
}

} // namespace sheetloader
