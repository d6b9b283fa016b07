#pragma once
// The base of the selection dialogs of one record of a kind (archivedialog.h, recorddialogs.h):
// the list frame on the dialog (listdialogframe_p.h), the proxy between the dialog's model and its
// view, and the one way the current row is placed once the list has been read; RecordDialog adds
// what every kind keeps alike (its identifier, its model, the record it answers). Not a dialog of
// its own. GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QDialog>
#include <QModelIndex>

#include <functional>
#include <memory>

class AbstractDescribeModel;
class Describe;
class SortFilterProxyModel;
namespace widgets::detail {
class ListDialogFrame;
}

class ULVOWIDGETS_API RecordListDialog : public QDialog {
protected:
    explicit RecordListDialog(QWidget* parent);
    ~RecordListDialog() override;

    // Shows `model` (a child of the dialog); `ofKind` tells the records the dialog answers.
    // position() runs each time the model has been filled.
    void bind(AbstractDescribeModel* model, std::function<bool(const Describe&)> ofKind);

    // Where the current row goes when the dialog's identifier has no row: row 0 of the root, or
    // row 0 with the whole tree expanded (in the input trees row 0 is a complex, which cannot
    // become current: no current row).
    enum class Unfound { FirstRow, ExpandAll };
    // Makes current the row `find` answers (asked only when `known`, after the root's rows
    // exist whether or not a view has laid them out), otherwise as `unfound` says; then column
    // 0 is fitted to its contents and OK checked again.
    void placeCurrent(bool known, const std::function<QModelIndex()>& find, Unfound unfound);

    // The record of the current row when it is of the dialog's kind, else a null handle.
    Describe currentRecord() const;

private:
    virtual void position() = 0;

    std::unique_ptr<widgets::detail::ListDialogFrame> m_form;
    AbstractDescribeModel* m_model = nullptr;
    SortFilterProxyModel* m_proxy = nullptr;
};

// A selection dialog of one kind: `Record` the records it answers, listed by `Model` and found
// there by the dialog's identifier (`Gid`). Once the list has been read the identifier's row
// becomes current when the identifier is not empty; otherwise, or when it has no row, the place
// `unfound` names. Made for the dialogs' kinds only (recordlistdialog.cpp).
template <class Record, class Gid, class Model>
class ULVOWIDGETS_API RecordDialog : public RecordListDialog {
public:
    // The record of the current row when it is of the dialog's kind, else a null handle.
    Record currentDescribe() const { return Record(currentRecord()); }

protected:
    RecordDialog(const Gid& current, Unfound unfound, QWidget* parent);
    ~RecordDialog() override;
    void position() override;

    Gid m_currentGid;
    Model* m_model = nullptr;

private:
    Unfound m_unfound;
};
