#pragma once
// The category tree of the category choice, the side that lives on the device thread: a live view
// of the data server's category lists. The root "Категории" lists the first level; a category of
// level 1, 2 or 3 (records 110, 111, 112) lists the next level's categories under it (the list of
// that level filtered on the first one, two or three bytes of the category id at byte 36). A list
// is open only while its item is expanded and its notices (added, changed, deleted, opened) keep
// the children current; collapsing forgets them and leaves the placeholder "empty", which gives an
// item that may have children its expand button. Children sort with "Регистратор" first (image 5,
// every other category image 0), then by their bytes.
//
// The last chosen category is kept per device in the registry: under HKEY_CURRENT_USER, the
// device's model-space entry followed by "\Custom", value "GidCategory" (REG_DWORD). create()
// expands the root and walks down to the stored category one level at a time, as far as the
// levels are still there; destroy() stores the selected item's category (the null id for the
// root).
//
// The Qt dialog that shows the tree lives on the GUI thread: it gets a copy of the rows after each
// change (`setListener`) and sends its expansions and selections back as messages posted to the
// tree's window (post*), which the device thread serves while it waits for the dialog.
//
// Device thread only, except the post* calls, which any thread may make.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NotifierDescribeList;

namespace sheetloader {

// One row of the tree as its view shows it.
struct CategoryRow {
    std::uint64_t id = 0;
    std::uint64_t parent = 0; // 0 for the root
    QString text;
    int image = 0;
    bool placeholder = false;
    bool expanded = false;
    bool selected = false;
    // The category id of the row's record; none for the root and a placeholder.
    std::optional<std::uint32_t> category;
};

class CategoryTree {
public:
    static constexpr std::uint32_t kNullCategory = 0xFFFFFFFFu;
    static constexpr int kImageCategory = 0;
    static constexpr int kImageRegistrator = 5;

    // `registryEntry`: the model space's entry, relative to HKEY_CURRENT_USER.
    explicit CategoryTree(const CString& registryEntry);
    ~CategoryTree();
    CategoryTree(const CategoryTree&) = delete;
    CategoryTree& operator=(const CategoryTree&) = delete;

    // Makes the tree's window, inserts and expands the root and restores the stored category.
    void create();
    // Stores the selection and forgets every item (each list released).
    void destroy();

    void expand(std::uint64_t id);
    void collapse(std::uint64_t id);
    void select(std::uint64_t id);

    // The same from another thread: posted to the tree's window (dropped once it is destroyed).
    void postExpand(std::uint64_t id) const;
    void postCollapse(std::uint64_t id) const;
    void postSelect(std::uint64_t id) const;

    // The selected row's category; none when nothing, the root or a placeholder is selected.
    std::optional<std::uint32_t> selectedCategory() const;
    // Every row, parents before children, siblings in their order.
    std::vector<CategoryRow> rows() const;
    // Called after every change of the rows (the view's feed).
    void setListener(std::function<void()> listener) { m_listener = std::move(listener); }

    CString key() const { return m_entry + "\\Custom"; }

    struct Node;

private:
    bool onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    Node* find(std::uint64_t id) const;
    Node* insert(Node* parent, std::unique_ptr<Node> node);
    std::unique_ptr<Node> makeNode(const void* record) const;
    void addPlaceholder(Node* node);
    void forget(Node* node);
    void remove(Node* node);
    void sort(Node* parent);
    void restore(std::uint32_t category);
    void onAppended(const void* list, unsigned index);
    void onChanged(const void* list, unsigned index);
    void onDeleted(const void* list);
    void changed();

    class Window;
    CString m_entry;
    std::unique_ptr<Window> m_window;
    std::unique_ptr<NotifierDescribeList> m_notifier;
    std::unique_ptr<Node> m_root;
    Node* m_selected = nullptr;
    std::uint64_t m_nextId = 1;
    bool m_filling = false;
    std::function<void()> m_listener;
};

} // namespace sheetloader
