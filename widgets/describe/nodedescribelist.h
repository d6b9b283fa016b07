#pragma once
// NodeDescribeList: a list of the data server (core/lists/describelist.h) bound to a node of a
// describe model (abstractdescribemodel.h) and to that model. It stays uncreated until the node
// is asked for its children; creating it reads its records, builds one child node per record
// (through the model, which announces the rows) and registers the model's notifier window for
// the list's appends, changes and deletions.
//
// Words: the list's own data word holds its node, each item's data word the node built for that
// item's record (NodeModelDescribe::handle), so a notification finds its node without a search.
//
// The filter (null: none) is counted: the list holds one reference from construction (and from
// setFilter) until it lets go of it; a filter nobody else holds is deleted with the list.
//
// GUI thread only, like the model.
#include "widgets/ulvowidgets_api.h"

#include "core/lists/describelist.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#include "platform/win/wintypes.h"
#endif

class AbstractDescribeModel;
class AbstractFilterDescibeList;
class NodeModelDescribe;
struct IUlvoListOfItems;

class ULVOWIDGETS_API NodeDescribeList : public DescribeList {
public:
    NodeDescribeList(AbstractDescribeModel* model, HWND window, unsigned message, const GID_List& gidList,
                     AbstractFilterDescibeList* filter);
    // Releases the data server's list and gives back the filter reference.
    ~NodeDescribeList() override;

    using DescribeList::create;
    using DescribeList::setFilter;

    // Creates the list for `node` (nothing when created already): the records become the node's
    // last children, announced as rows; a null record is logged and gets no node. A list the data
    // server does not open stays uncreated, without rows and without notifications.
    void create(NodeModelDescribe* node);
    // Creates the list for `node` when needed and answers whether it holds a record; during
    // another structural change of the model an uncreated list answers true, unmade.
    bool hasChildren(const NodeModelDescribe* node) const;
    // The number of items of a created list, -1 when not created.
    int countItem() const;
    const GID_List& gidList() const { return m_gidList; }
    AbstractFilterDescibeList* filter() const { return m_filter; }
    // Takes a reference of `filter`, gives back the old one, and filters a created list again
    // (records leaving and entering the view are removed and added as rows).
    void setFilter(AbstractFilterDescibeList* filter);
    // Writes a changed record back to the data server; true on success.
    bool updateDescribe(const Describe& describe);
    // Deletes the record from the data server's list; true on success.
    bool removeDescribe(const Describe& describe);

    // The list's count, kind and records on the log; with `checkCount`, a critical line when the
    // records met differ from the count.
    void debugDump(bool checkCount) const;
    static void debugDump(IUlvoListOfItems* list, bool checkCount);

private:
    AbstractDescribeModel* m_model;
    HWND m_window;
    unsigned m_message;
    GID_List m_gidList;
    AbstractFilterDescibeList* m_filter;
};
