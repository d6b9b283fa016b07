#pragma once
// The frame of the explorer's creation dialogs: the record a dialog creates and its OK / Cancel
// box, the same for every kind of record.
//
// Creation dialogs are modal: after exec() answered QDialog::Accepted, describe() holds the record
// the dialog created (a null handle when the data server refused it). Each kind fills the form,
// checks it and appends the record in its own accept(); the kind is a thin class of its own name
// over this frame.
#include <QDialog>

class QDialogButtonBox;

template <typename Record>
class CreateRecordDialog : public QDialog {
public:
    explicit CreateRecordDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    const Record& describe() const { return m_describe; }

protected:
    Record m_describe;
    QDialogButtonBox* m_buttonBox = nullptr;
};
