#pragma once
// The frame of the explorer's creation dialogs: the record a dialog creates and its OK / Cancel
// box, the same for every kind of record.
//
// Creation dialogs are modal: after exec() answered QDialog::Accepted, describe() holds the record
// the dialog created (a null handle when the data server refused it). Each kind fills the form,
// checks it and appends the record in its own accept(); the kind is a thin class of its own name
// over this frame.
#include <QDialog>
#include <QString>

class QDialogButtonBox;
class QLineEdit;

namespace dialogs {

// A creation dialog's window: modal with a size grip, named `name` (how the tests and the style
// sheets find it), titled `title`, with the picture at resource path `icon` (none when null).
void setUpCreationWindow(QDialog* dialog, const char* name, const QString& title, const char* icon = nullptr);

// Marks `name` while it is empty; OK of `buttonBox` only while it is filled. True when it is.
bool showNameRequired(QLineEdit* name, QDialogButtonBox* buttonBox);

// Says that a record was not appended: `text` in an error box over `dialog` titled `caption` (the
// application's name when empty). The list has already shown the data server's reason.
void showNotAppended(QWidget* dialog, const QString& text, const QString& caption = QString());

} // namespace dialogs

template <typename Record>
class CreateRecordDialog : public QDialog {
public:
    explicit CreateRecordDialog(QWidget* parent = nullptr) : QDialog(parent) {}
    const Record& describe() const { return m_describe; }

protected:
    // Keeps the list's answer to the append; a refusal (no record) is said by `refusal` and the
    // form stays open as typed. True when the data server took the record: the caller closes the
    // dialog with Accepted.
    bool takeAppended(const Record& appended, const QString& refusal, const QString& caption = QString())
    {
        m_describe = appended;
        if (m_describe.isValid())
            return true;
        dialogs::showNotAppended(this, refusal, caption);
        return false;
    }

    Record m_describe;
    QDialogButtonBox* m_buttonBox = nullptr;
};
