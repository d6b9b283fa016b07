#pragma once
// What the object dialogs' tests share: the store fixture with the message-box and dialog sinks
// installed (every box and modal dialog answered by script and recorded), the Qt warnings of a
// test collected, and small readers of the widgets of a form.
#include "core/lists/tests/kindsfixture.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QDialogButtonBox;
class QLineEdit;
class QWidget;

namespace dialogstest {

// The default settings store of this test process in a private folder: test programs running at
// the same time never read or clear each other's dialog and chart settings.
void usePrivateSettings();

class DialogsTest : public kindstest::KindsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Modal dialogs run through the dialog service are answered by `answer` (the dialog is shown
    // while it runs); without one they are rejected.
    void answerDialogs(std::function<int(QDialog*)> answer) { m_answer = std::move(answer); }
    // The texts of the message boxes shown so far, and the Qt warnings logged (texts only).
    static QStringList boxTexts();
    QStringList warnings() const;

    // Lets the watchers bind and the notifications of the data server arrive.
    static void settle();

    static QAbstractButton* button(QWidget* dialog, int standardButton);
    template <class W>
    static W* child(QWidget* dialog, const char* name)
    {
        return dialog->findChild<W*>(QLatin1String(name));
    }
    // Types into a line edit as a user does: the text replaced key by key.
    static void retype(QLineEdit* edit, const QString& text);

private:
    std::function<int(QDialog*)> m_answer;
};

// The live folder record as the data server holds it: its name (UTF-8 decoded) and parent number.
struct StoredFolder {
    bool found = false;
    QString name;
    std::uint32_t parent = 0;
};
StoredFolder storedFolder(std::uint32_t gid);
// The live user group record's name.
QString storedUserGroupName(std::uint32_t gid);
// The folders of the store by name.
QStringList storedFolderNames();
// Adds the outgoing link 7 ("Line 7" to 127.0.0.7:50000) with traffic counters just below and at
// one megabyte, 12 test messages, 3 s of silence and a last error holding markup.
CDescribeOfComputer* addCountedLink();

} // namespace dialogstest
