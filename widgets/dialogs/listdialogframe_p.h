#pragma once
// Not API: what the selection dialogs share (archives, complexes, devices, folders, inputs,
// modules, stations, user groups). The form "BaseListDialog" on the dialog (search field, tree
// view, OK and Cancel), a SortFilterProxyModel between the dialog's model and the view, sorted by
// column 0 and painted with the search text marked, and one way of working:
//   - the search text becomes the proxy's filter pattern, then OK is checked again;
//   - OK is enabled exactly while the current row is acceptable for the dialog;
//   - a double click on an acceptable row accepts the dialog;
//   - when the model has been filled (initializeFinished, queued so that it runs after the
//     reset has reached the view) the dialog places its current row.
#include "widgets/describe/abstractdescribemodel.h"
#include "widgets/sortfilterproxymodel.h"

#include <QDialog>
#include <QModelIndex>

#include <functional>
#include <memory>

class QPushButton;
class QTreeView;
class QLineEdit;
namespace Ui {
class BaseListDialog;
}

namespace widgets::detail {

class ListDialogFrame {
public:
    using Acceptable = std::function<bool(const NodeModelDescribe* node)>;

    explicit ListDialogFrame(QDialog* dialog);
    ~ListDialogFrame();
    ListDialogFrame(const ListDialogFrame&) = delete;
    ListDialogFrame& operator=(const ListDialogFrame&) = delete;

    // Shows `model` through `proxy` and connects the reactions; `position` runs once the model
    // has been filled.
    void bind(AbstractDescribeModel* model, SortFilterProxyModel* proxy, Acceptable acceptable,
              std::function<void()> position);

    QTreeView* view() const;
    QLineEdit* searchField() const;
    QPushButton* okButton() const;

    // The node behind the view's current row, or null.
    NodeModelDescribe* currentNode() const;
    // The record behind the view's current row when `acceptable`, else a null handle.
    Describe currentRecord() const;
    // Makes the model's index (mapped to the proxy) the current row; `scroll` brings it into view.
    void setCurrent(const QModelIndex& sourceIndex, bool scroll);
    // OK enabled exactly when the current row is acceptable.
    void updateUI();

private:
    QDialog* m_dialog;
    std::unique_ptr<Ui::BaseListDialog> m_ui;
    AbstractDescribeModel* m_model = nullptr;
    SortFilterProxyModel* m_proxy = nullptr;
    Acceptable m_acceptable;
};

// Below `parent`: first its rows in order, then, row by row, the rows below each (fetching the
// lists of every node searched, the parent's included, so that the search does not depend on a
// view having asked for rows). The first row whose record `matches`; invalid when none does.
QModelIndex findRecord(AbstractDescribeModel* model, const QModelIndex& parent,
                       const std::function<bool(const Describe&)>& matches);

// The settings value of a dialog's last choice (an identifier as an unsigned number; an absent
// key reads as 0), and storing one.
unsigned readLastChoice(const char* key);
void writeLastChoice(const char* key, unsigned value);

} // namespace widgets::detail
