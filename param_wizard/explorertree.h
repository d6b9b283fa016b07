#pragma once
// The wizard's two trees on the device thread: CExplorerTreeFolder ("Параметры", the project's
// folders) and CExplorerTreeRegistrator ("Регистраторы", the station's connections). A tree is a
// model: items with their texts and images, a list of the data server under every expanded item,
// the selection, and the filter it announces 500 ms after the selection last moved (real time:
// a debounce of the user's keys, not a wait of the system). A Qt view shows copies of the texts.
//
// Items: a root, and below it one item per record of the root's list; a folder item lists the
// folders whose parent it is. An item that is not expanded but may have children holds one dummy
// child "empty". Expanding loads the children from the data server and follows its notices
// (added, changed, deleted, reset); collapsing forgets them. Children are sorted: "Регистратор"
// first, then the natural order of the texts without letter case (first 127 characters).
//
// A delete notice never leaves an item on a deleted record: every item of that list whose record
// has gone is removed with its children, whatever index the notice named.
//
// The selection is saved at Destroy under the "\Custom" key ("GidFolder", "IdRegistrator") and
// restored after the root's first children are loaded; a saved folder is found at any depth
// (its ancestors are expanded), a missing one selects nothing.
//
// One thread: the one that made the tree (it must serve its mailbox).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"

#include "core/lists/describelist.h"
#include "core/types/gidnumber.h"

#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class FilterParameter;
class NotifierDescribeList;
class PaneWindow;

class CExplorerTree {
public:
    static constexpr UINT_PTR IdSelectTimer = 1000;
    static constexpr UINT SelectDelay = 500; // ms
    static constexpr UINT MessagePostCreate = WM_USER + 141;
    static constexpr UINT MessageRestore = WM_USER + 124;
    enum Image { ImageFolder = 0, ImageRegistrator = 1 };
    enum Kind { FolderRoot, Folder, RegistratorRoot, Registrator, Dummy };

    struct CTreeItem {
        Kind kind = Dummy;
        QString text;
        int image = ImageFolder;
        CTreeItem* parent = nullptr;
        std::vector<std::unique_ptr<CTreeItem>> children;
        bool expanded = false;
        // The folder's identifier or the connection's station number.
        std::uint32_t number = 0xFFFFFFFFu;
        // The list whose records are the children, once expanded; the child of each list index.
        std::unique_ptr<DescribeList> client;
        std::map<int, CTreeItem*> byIndex;
        Describe record;
    };

    // The receiver of a chosen filter: it takes the filter over (reference count 0; null for a
    // record of no known kind).
    using FilterSink = std::function<void(FilterParameter*)>;

    CExplorerTree(const CString& customKey, FilterSink sink);
    virtual ~CExplorerTree();
    CExplorerTree(const CExplorerTree&) = delete;
    CExplorerTree& operator=(const CExplorerTree&) = delete;

    // Makes the mailbox and posts the building of the root.
    void Create();
    // Saves the selection, stops the timer and frees every item and list.
    void Destroy();
    bool IsCreated() const { return m_window != nullptr; }

    CTreeItem* Root() const { return m_root.get(); }
    CTreeItem* Selected() const { return m_selected; }
    // Moves the selection and restarts the 500 ms timer (null clears it).
    void Select(CTreeItem* item);
    void Expand(CTreeItem* item);
    void Collapse(CTreeItem* item);
    // Announces the selected item's filter again (its tab became the current one).
    void Reannounce();
    // An item that stands for a record is selected (the "Свойства" commands).
    bool hasSelectedRecord() const;
    // The child of `item` with that text (first), or null.
    static CTreeItem* ChildByText(const CTreeItem* item, const QString& text);
    // The texts of the children in order.
    static std::vector<QString> ChildTexts(const CTreeItem* item);
    // The children's order.
    static bool Less(const QString& a, const QString& b);
    // Notices of no known kind, in all.
    int Unhandled() const { return m_unhandled; }
    HWND hWnd() const;

protected:
    virtual void BuildRoot() = 0;
    virtual void Restore(DWORD value) = 0;
    virtual void SaveSelection(HKEY key) = 0;
    // The child for a record of `parent`'s list.
    virtual std::unique_ptr<CTreeItem> MakeChild(const Describe& record) = 0;
    // The list under an expanded item.
    virtual std::unique_ptr<DescribeList> MakeClient(const CTreeItem& item) = 0;
    virtual QString TextOf(const Describe& record) const = 0;

    CTreeItem* InsertRoot(Kind kind, const QString& text, int image);
    CTreeItem* Insert(CTreeItem* parent, std::unique_ptr<CTreeItem> child);
    void PostRestore(DWORD value);
    static void AddDummy(CTreeItem* item);
    const CString& CustomKey() const { return m_customKey; }

private:
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void Announce();
    void Sort(CTreeItem* parent);
    void Remove(CTreeItem* item);
    void Forget(CTreeItem* item);
    CTreeItem* Owner(const DescribeList* list) const;
    void OnAppend(DescribeList* list, UINT index);
    void OnChanged(DescribeList* list, UINT index);
    void OnDeleted(DescribeList* list);
    void OnReset(DescribeList* list);

    CString m_customKey;
    FilterSink m_sink;
    std::unique_ptr<PaneWindow> m_window;
    std::unique_ptr<NotifierDescribeList> m_notifier;
    std::unique_ptr<CTreeItem> m_root;
    std::map<const DescribeList*, CTreeItem*> m_clients;
    CTreeItem* m_selected = nullptr;
    int m_unhandled = 0;
};

class CExplorerTreeFolder final : public CExplorerTree {
public:
    using CExplorerTree::CExplorerTree;
    ~CExplorerTreeFolder() override;
    // The item of that folder, its ancestors expanded on the way; null when the folder is missing
    // or its parents form a cycle.
    CTreeItem* FindFolder(const GID_Folder& folder);

protected:
    void BuildRoot() override;
    void Restore(DWORD value) override;
    void SaveSelection(HKEY key) override;
    std::unique_ptr<CTreeItem> MakeChild(const Describe& record) override;
    std::unique_ptr<DescribeList> MakeClient(const CTreeItem& item) override;
    QString TextOf(const Describe& record) const override;
};

class CExplorerTreeRegistrator final : public CExplorerTree {
public:
    using CExplorerTree::CExplorerTree;
    ~CExplorerTreeRegistrator() override;

protected:
    void BuildRoot() override;
    void Restore(DWORD value) override;
    void SaveSelection(HKEY key) override;
    std::unique_ptr<CTreeItem> MakeChild(const Describe& record) override;
    std::unique_ptr<DescribeList> MakeClient(const CTreeItem& item) override;
    QString TextOf(const Describe& record) const override;
};
