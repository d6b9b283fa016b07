// The wizard's folder and registrator trees.
#include "param_wizard/explorertree.h"

#include "param_wizard/customsettings.h"
#include "param_wizard/filters.h"
#include "param_wizard/panewindow.h"

#include "core/lists/describeconnectionlist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/notifierdescribelist.h"
#include "core/model/describeconnection.h"
#include "core/model/describefolder.h"
#include "core/model/describestation.h"
#include "core/types/corelog.h"
#include "widgets/naturalorder.h"

#include <algorithm>
#include <set>

namespace {

// Keeps a tree of records in memory and loads the children of an item when it is expanded. Expand
// creates a list, fills the children from it and then subscribes to its notices; m_clients leads
// from a notice's list back to the item, and byIndex from a record's index to its child. Moving
// the selection restarts a timer, whose tick hands a filter to the sink. The derived trees supply
// records, lists, texts and saved values through virtual functions, so they call Destroy in their
// own destructors, while those overrides can still be reached.
const QString kDummy = QStringLiteral("empty");
const QString kRegistratorFirst = QString::fromUtf8("Регистратор");
constexpr int kSortedLength = 127;

} // namespace

CExplorerTree::CExplorerTree(const CString& customKey, FilterSink sink)
    : m_customKey(customKey), m_sink(std::move(sink))
{
}

CExplorerTree::~CExplorerTree()
{
    // The derived tree's Destroy ran in its own destructor; this only frees what is left.
    if (m_window)
        KillTimer(m_window->hWnd(), IdSelectTimer);
    m_selected = nullptr;
    m_clients.clear();
    m_root.reset();
    m_notifier.reset();
    m_window.reset();
}

HWND CExplorerTree::hWnd() const { return m_window ? m_window->hWnd() : nullptr; }

// Root() is still null when this returns: the root is built when MessagePostCreate is handled. A
// second call with a live window does nothing.
void CExplorerTree::Create()
{
    if (m_window)
        return;
    createPane(this, m_window, m_notifier, MessagePostCreate, &CExplorerTree::OnMessage, &CExplorerTree::OnAppend, &CExplorerTree::OnChanged,
               &CExplorerTree::OnDeleted, &CExplorerTree::OnReset);
}

// The selection is saved first, because Forget clears m_selected. Forget then releases the lists
// while the notifier they report to still exists. A repeated call returns at the window check, so
// the destructor of a tree that was already destroyed does not overwrite the saved value with an
// empty selection.
void CExplorerTree::Destroy()
{
    if (!m_window)
        return;
    KillTimer(m_window->hWnd(), IdSelectTimer);
    if (HKEY key = customsettings::open(m_customKey)) {
        SaveSelection(key);
        RegCloseKey(key);
    }
    m_selected = nullptr;
    if (m_root)
        Forget(m_root.get());
    m_root.reset();
    m_notifier.reset();
    m_window.reset();
}

bool CExplorerTree::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result)
{
    switch (message) {
    case MessagePostCreate:
        BuildRoot();
        result = 0;
        return true;
    case MessageRestore:
        Restore(static_cast<DWORD>(wParam));
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam != IdSelectTimer)
            return false;
        // A window timer repeats until it is killed; killing it here gives one announcement per
        // pause in the selection.
        KillTimer(m_window->hWnd(), IdSelectTimer);
        Announce();
        result = 0;
        return true;
    default: return false;
    }
}

// Posting lets the current handler finish before Restore runs. Without a window the request is
// dropped.
void CExplorerTree::PostRestore(DWORD value)
{
    if (m_window)
        PostMessageA(m_window->hWnd(), MessageRestore, value, 0);
}

// A strict ordering, as the sort and the binary search require: two equal texts give false both
// ways. Just the exact text kRegistratorFirst takes the front place. Texts that differ only after
// character 127 count as equal.
bool CExplorerTree::Less(const QString& a, const QString& b)
{
    const bool firstA = a == kRegistratorFirst;
    const bool firstB = b == kRegistratorFirst;
    if (firstA != firstB)
        return firstA;
    return naturalCompareString(a.left(kSortedLength), b.left(kSortedLength)) < 0;
}

// The dummy has no entry in byIndex and leaves expanded false, so Expand can throw it away and
// load the real children.
void CExplorerTree::AddDummy(CTreeItem* item)
{
    auto dummy = std::make_unique<CTreeItem>();
    dummy->kind = Dummy;
    dummy->text = kDummy;
    dummy->parent = item;
    item->children.push_back(std::move(dummy));
}

CExplorerTree::CTreeItem* CExplorerTree::InsertRoot(Kind kind, const QString& text, int image)
{
    m_root = std::make_unique<CTreeItem>();
    m_root->kind = kind;
    m_root->text = text;
    m_root->image = image;
    AddDummy(m_root.get());
    return m_root.get();
}

// Needs siblings already in Less order. upper_bound places the child after those that compare
// equal, so equal texts stay in order of arrival. The returned pointer remains valid when the
// vector grows or is sorted, because the vector moves the owning pointers and not the items;
// byIndex and m_selected rely on this.
CExplorerTree::CTreeItem* CExplorerTree::Insert(CTreeItem* parent, std::unique_ptr<CTreeItem> child)
{
    child->parent = parent;
    auto& siblings = parent->children;
    const auto at = std::upper_bound(siblings.begin(), siblings.end(), child->text,
                                     [](const QString& text, const std::unique_ptr<CTreeItem>& other) {
                                         return Less(text, other->text);
                                     });
    return siblings.insert(at, std::move(child))->get();
}

void CExplorerTree::Sort(CTreeItem* parent)
{
    std::stable_sort(parent->children.begin(), parent->children.end(),
                     [](const std::unique_ptr<CTreeItem>& a, const std::unique_ptr<CTreeItem>& b) {
                         return Less(a->text, b->text);
                     });
}

// SetTimer with the same window and identifier replaces the running timer. Selections at 0, 200
// and 400 ms therefore lead to one announcement, at about 900 ms, for the last item.
void CExplorerTree::Select(CTreeItem* item)
{
    m_selected = item;
    if (m_window)
        SetTimer(m_window->hWnd(), IdSelectTimer, SelectDelay, nullptr);
}

void CExplorerTree::Reannounce()
{
    if (m_window)
        SetTimer(m_window->hWnd(), IdSelectTimer, SelectDelay, nullptr);
}

bool CExplorerTree::hasSelectedRecord() const
{
    return m_window && m_selected && (m_selected->kind == Folder || m_selected->kind == Registrator);
}

// With nothing selected the sink is not called at all, which differs from the null filter it
// receives for a selected dummy. The root items give a plain FilterParameter without a folder or
// registrator.
void CExplorerTree::Announce()
{
    if (!m_selected || !m_sink)
        return;
    FilterParameter* filter = nullptr;
    switch (m_selected->kind) {
    case Registrator:
        filter = new FilterParameterByRegistrator(static_cast<std::uint16_t>(m_selected->number));
        break;
    case Folder: filter = new FilterParameterByFolder(GID_Folder(m_selected->number)); break;
    case FolderRoot:
    case RegistratorRoot: filter = new FilterParameter(); break;
    default: break;
    }
    m_sink(filter);
}

void CExplorerTree::Expand(CTreeItem* item)
{
    if (!item || item->kind == Dummy || item->kind == Registrator)
        return;
    // A second expansion of an expanded item changes nothing.
    if (item->expanded)
        return;
    // This drops the dummy. From here on the item counts as expanded even if its list cannot be
    // created: it then shows no children, and another Expand returns early until Collapse has
    // reset it.
    item->children.clear();
    item->byIndex.clear();
    item->expanded = true;
    Select(item);
    if (!item->client) {
        item->client = MakeClient(*item);
        if (!item->client || !item->client->isCreated()) {
            item->client.reset();
            return;
        }
        // The list must be in m_clients before the fill, since OnAppend finds the parent item
        // through Owner and ignores an unknown list. Notices are switched on after the fill; one
        // that repeats a loaded record is recognised in OnAppend.
        m_clients[item->client.get()] = item;
        for (int i = 0; i < item->client->count(); ++i)
            OnAppend(item->client.get(), static_cast<UINT>(i));
        if (m_notifier)
            item->client->setReaction(m_notifier->hWnd(), NotifierDescribeList::codeMsg());
    }
}

// The selection has to move up before Forget runs, because Forget would set it to null and nothing
// would be announced. If the item itself is selected, the walk finds no match and the timer is
// left alone. The new dummy lets the item be expanded again, with a fresh list.
void CExplorerTree::Collapse(CTreeItem* item)
{
    if (!item || !item->expanded)
        return;
    // A selection inside the collapsed part moves up to the item.
    for (CTreeItem* at = m_selected; at; at = at->parent)
        if (at->parent == item) {
            Select(item);
            break;
        }
    for (auto& child : item->children)
        Forget(child.get());
    item->children.clear();
    item->byIndex.clear();
    if (item->client) {
        m_clients.erase(item->client.get());
        item->client.reset();
    }
    item->expanded = false;
    AddDummy(item);
}

// Detaches a whole subtree, children first, without freeing the items or touching the parent's
// children and byIndex; the caller does that. The map entry goes before the list, as its key is
// the list's address, so a late notice finds no owner. A selection inside is cleared with no timer
// started.
void CExplorerTree::Forget(CTreeItem* item)
{
    for (auto& child : item->children)
        Forget(child.get());
    if (item->client) {
        m_clients.erase(item->client.get());
        item->client.reset();
    }
    if (m_selected == item)
        m_selected = nullptr;
}

void CExplorerTree::Remove(CTreeItem* item)
{
    CTreeItem* parent = item->parent;
    bool selectionInside = false;
    // Checked before Forget, which clears m_selected. The walk starts at the selection itself, so
    // it also covers the case where the removed item is the selected one.
    for (CTreeItem* at = m_selected; at; at = at->parent)
        if (at == item)
            selectionInside = true;
    // After the erase below, item is a dangling pointer. The byIndex entry that led to it is the
    // caller's to drop or replace.
    Forget(item);
    if (!parent)
        return;
    auto& siblings = parent->children;
    siblings.erase(std::remove_if(siblings.begin(), siblings.end(),
                                  [item](const std::unique_ptr<CTreeItem>& c) { return c.get() == item; }),
                   siblings.end());
    if (selectionInside)
        Select(parent);
}

// Null means the list's item was collapsed or removed; the notice handlers then ignore the notice.
CExplorerTree::CTreeItem* CExplorerTree::Owner(const DescribeList* list) const
{
    const auto found = m_clients.find(list);
    return found == m_clients.end() ? nullptr : found->second;
}

void CExplorerTree::OnAppend(DescribeList* list, UINT index)
{
    CTreeItem* parent = Owner(list);
    if (!parent)
        return;
    const Describe record = list->at(static_cast<int>(index));
    if (record.isNull())
        return;
    // The first fill and a late notice of the same record make one item.
    const auto known = parent->byIndex.find(static_cast<int>(index));
    // Records are compared by pointer, not by content: the same pointer means the item is already
    // there, another one means the slot was reused and the old item has to go.
    if (known != parent->byIndex.end() && known->second->record.ptr() == record.ptr())
        return;
    if (known != parent->byIndex.end())
        Remove(known->second);
    std::unique_ptr<CTreeItem> child = MakeChild(record);
    if (!child)
        return;
    // The key is the index in the list, not the place among the sorted children. If index 0 is "B"
    // and index 1 is "A", the children read A, B while byIndex[0] is still "B".
    parent->byIndex[static_cast<int>(index)] = Insert(parent, std::move(child));
}

void CExplorerTree::OnChanged(DescribeList* list, UINT index)
{
    CTreeItem* parent = Owner(list);
    if (!parent)
        return;
    const auto known = parent->byIndex.find(static_cast<int>(index));
    const Describe record = list->at(static_cast<int>(index));
    // A notice for an index without an item, or for a record that is gone, changes nothing and is
    // just counted.
    if (known == parent->byIndex.end() || record.isNull()) {
        ++m_unhandled;
        return;
    }
    CTreeItem* item = known->second;
    // The new record is kept even when the text is the same, because OnDeleted compares record
    // pointers and would otherwise take this item for a deleted one.
    item->record = record;
    const QString text = TextOf(record);
    if (text != item->text) {
        item->text = text;
        Sort(parent);
    }
}

void CExplorerTree::OnDeleted(DescribeList* list)
{
    CTreeItem* parent = Owner(list);
    if (!parent)
        return;
    // Every item whose record the list no longer holds goes, whichever index the notice named.
    std::vector<int> gone;
    // Indexes are collected first, since erasing from the map inside this loop would invalidate
    // its iterator. If slot 1 now reads null while slots 0 and 2 return their old pointers, gone
    // holds just 1.
    for (const auto& [index, item] : parent->byIndex) {
        const Describe record = list->at(index);
        if (record.isNull() || record.ptr() != item->record.ptr())
            gone.push_back(index);
    }
    for (int index : gone) {
        CTreeItem* item = parent->byIndex[index];
        parent->byIndex.erase(index);
        Remove(item);
    }
}

// Puts the existing children back in order; it neither reloads them nor reads their texts again.
void CExplorerTree::OnReset(DescribeList* list)
{
    if (CTreeItem* parent = Owner(list))
        Sort(parent);
}

CExplorerTree::CTreeItem* CExplorerTree::ChildByText(const CTreeItem* item, const QString& text)
{
    if (!item)
        return nullptr;
    for (const auto& child : item->children)
        if (child->text == text)
            return child.get();
    return nullptr;
}

// An item that still holds its dummy gives the single text "empty".
std::vector<QString> CExplorerTree::ChildTexts(const CTreeItem* item)
{
    std::vector<QString> texts;
    if (item)
        for (const auto& child : item->children)
            texts.push_back(child->text);
    return texts;
}

// ---- folders

CExplorerTreeFolder::~CExplorerTreeFolder() { Destroy(); }

void CExplorerTreeFolder::BuildRoot()
{
    CTreeItem* root = InsertRoot(FolderRoot, QString::fromUtf8("Параметры"), ImageFolder);
    // Expand also selects the root and starts the timer. The restore is posted behind it and
    // normally moves the selection before the 500 ms are over, so the saved folder is announced
    // and not the root. If nothing usable was saved, the root stays selected.
    Expand(root);
    DWORD saved = 0;
    if (HKEY key = customsettings::open(CustomKey())) {
        const bool read = customsettings::readDword(key, "GidFolder", saved);
        RegCloseKey(key);
        if (read && !GID_Folder(saved).isEmpty())
            PostRestore(saved);
    }
}

// Climbs from the folder to the top through gidParent, then walks down the tree in reverse. For
// folder 7 inside folder 3, path is 7, 3 and the walk opens the root, finds 3, opens it and finds
// 7. An empty identifier gives the root. Items opened on the way become selected in passing, so a
// caller that wants the result selected must select it afterwards.
CExplorerTree::CTreeItem* CExplorerTreeFolder::FindFolder(const GID_Folder& folder)
{
    // The folder's ancestors from the top down; a cycle (or a missing folder) finds nothing.
    std::vector<std::uint32_t> path;
    std::set<std::uint32_t> seen;
    for (GID_Folder at = folder; !at.isEmpty();) {
        // A parent met twice means a cycle; without this check the climb would not end.
        if (!seen.insert(at.toUINT()).second)
            return nullptr;
        const DescribeFolder record = DescribeFolder::find(at);
        if (record.isNull())
            return nullptr;
        path.push_back(at.toUINT());
        at = record.gidParent();
    }
    CTreeItem* item = Root();
    for (auto it = path.rbegin(); item && it != path.rend(); ++it) {
        Expand(item);
        CTreeItem* next = nullptr;
        for (const auto& child : item->children)
            if (child->kind == Folder && child->number == *it)
                next = child.get();
        item = next;
    }
    return item;
}

void CExplorerTreeFolder::Restore(DWORD value)
{
    if (CTreeItem* item = FindFolder(GID_Folder(value))) {
        // Expand selects just an item that it really opens, so an item that is already expanded
        // needs this call.
        Select(item);
        Expand(item);
    }
}

// With no selection the value stored earlier stays; a selected root is stored as 0.
void CExplorerTreeFolder::SaveSelection(HKEY key)
{
    const CTreeItem* item = Selected();
    if (!item)
        return;
    customsettings::writeDword(key, "GidFolder", item->kind == Folder ? item->number : 0);
}

std::unique_ptr<CExplorerTree::CTreeItem> CExplorerTreeFolder::MakeChild(const Describe& record)
{
    const DescribeFolder folder(record);
    auto child = std::make_unique<CTreeItem>();
    child->kind = Folder;
    child->record = record;
    child->number = folder.gid().toUINT();
    child->text = TextOf(record);
    child->image = ImageFolder;
    // A folder with folders below it shows the dummy until it is expanded.
    DescribeFolderList below(new DescribeFolderList::FilterByParent(folder.gid()));
    // One folder below is enough to stop. A folder entered as its own parent does not count as its
    // own child here.
    for (const DescribeFolder& sub : below.toList())
        if (!sub.isNull() && sub.gid() != folder.gid()) {
            AddDummy(child.get());
            break;
        }
    return child;
}

std::unique_ptr<DescribeList> CExplorerTreeFolder::MakeClient(const CTreeItem& item)
{
    // The root asks for the folders whose parent is a default GID_Folder, which makes them the top
    // level.
    const GID_Folder parent = item.kind == Folder ? GID_Folder(item.number) : GID_Folder();
    return std::make_unique<DescribeFolderList>(new DescribeFolderList::FilterByParent(parent));
}

QString CExplorerTreeFolder::TextOf(const Describe& record) const { return DescribeFolder(record).name(); }

// ---- registrators

CExplorerTreeRegistrator::~CExplorerTreeRegistrator() { Destroy(); }

void CExplorerTreeRegistrator::BuildRoot()
{
    DWORD saved = 0;
    if (HKEY key = customsettings::open(CustomKey())) {
        // The result is not checked: an absent value leaves saved at 0, which is posted like any
        // other number and selects nothing unless a registrator has it.
        customsettings::readDword(key, "IdRegistrator", saved);
        RegCloseKey(key);
    }
    CTreeItem* root = InsertRoot(RegistratorRoot, QString::fromUtf8("Регистраторы"), ImageRegistrator);
    Expand(root);
    PostRestore(saved);
}

void CExplorerTreeRegistrator::Restore(DWORD value)
{
    // Right after BuildRoot the selection is the root, whose children are searched. If a
    // registrator has been chosen in the meantime, it has no children, so that choice stands.
    const CTreeItem* from = Selected() ? Selected() : Root();
    if (!from)
        return;
    for (const auto& child : from->children)
        if (child->kind == Registrator && child->number == value) {
            Select(child.get());
            return;
        }
}

void CExplorerTreeRegistrator::SaveSelection(HKEY key)
{
    const CTreeItem* item = Selected();
    DWORD value = 0;
    // Three cases are stored: 0 for no selection, the station number for a registrator, and
    // 0xFFFFFFFF for the root.
    if (item)
        value = item->kind == Registrator ? item->number : static_cast<DWORD>(-1);
    customsettings::writeDword(key, "IdRegistrator", value);
}

// Adds no dummy, because registrators are leaves: Expand refuses them.
std::unique_ptr<CExplorerTree::CTreeItem> CExplorerTreeRegistrator::MakeChild(const Describe& record)
{
    auto child = std::make_unique<CTreeItem>();
    child->kind = Registrator;
    child->record = record;
    child->number = DescribeConnection(record).gid().toUINT();
    child->text = TextOf(record);
    child->image = ImageRegistrator;
    return child;
}

std::unique_ptr<DescribeList> CExplorerTreeRegistrator::MakeClient(const CTreeItem&)
{
    // The cast gives the null filter a type, which settles the constructor. The item is not
    // needed, as the root is the one item in this tree that Expand lets through.
    return std::make_unique<DescribeConnectionList>(static_cast<AbstractFilterDescibeList*>(nullptr));
}

// The station's name wins over the connection's own, which serves when no station is found.
// Station 12 named "North" reads "North (12)"; the number keeps stations of the same name apart.
QString CExplorerTreeRegistrator::TextOf(const Describe& record) const
{
    const DescribeConnection connection(record);
    const GID_Station number = connection.gid();
    const DescribeStation station = DescribeStation::find(number);
    const QString name = station.isNull() ? connection.name() : station.name();
    return QStringLiteral("%1 (%2)").arg(name).arg(number.toUINT());
}
