// The wizard's clipboard template dialog.
#include "param_wizard/formatclipboarddlg.h"

#include "param_wizard/clipboardformats.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

// Builds the dialog around one line edit and keeps its text when the dialog ends. The constructor
// fills the edit from the settings and wires the key buttons to insert at the caret; OK and cancel
// go through accept and reject. QDialog routes both into done, so that is the single place that
// stores the text.
FormatClipboardDlg::FormatClipboardDlg(const CString& customKey, QWidget* parent)
    : QDialog(parent), m_customKey(customKey)
{
    setObjectName(QStringLiteral("FormatClipboardDlg"));
    setWindowTitle(QString::fromUtf8("Формат буфера обмена"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("template"));
    m_edit->setText(clipboardformats::readTemplate(m_customKey.IsEmpty() ? nullptr : m_customKey.GetString(),
                                                   clipboardformats::dialogTemplate()));
    auto* keys = new QHBoxLayout;
    const struct {
        const char* label;
        const char* key;
        const char* name;
    } buttons[] = {{"GID", "{Gid}", "keyGid"}, {"Type", "{Type}", "keyType"}, {"Name", "{Name}", "keyName"},
                   {"Short Name", "{SName}", "keySName"}};
    for (const auto& button : buttons) {
        auto* push = new QPushButton(QString::fromLatin1(button.label), this);
        push->setObjectName(QLatin1String(button.name));
        // In a QDialog a push button is auto-default, so Enter could press the focused key button;
        // with this off it goes to the default button.
        push->setAutoDefault(false);
        const QString key = QString::fromLatin1(button.key);
        // The key is captured by value, because the loop's variables are gone by the time a button
        // is clicked.
        connect(push, &QPushButton::clicked, this, [this, key] {
            m_edit->setFocus();
            m_edit->insert(key); // replaces the selection; undo takes it back
        });
        keys->addWidget(push);
    }
    auto* ok = new QPushButton(QString::fromUtf8("ОК"), this);
    ok->setObjectName(QStringLiteral("ok"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("Отмена"), this);
    cancel->setObjectName(QStringLiteral("cancel"));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* layout = new QGridLayout(this);
    layout->addWidget(m_edit, 0, 0, 1, 2);
    layout->addLayout(keys, 1, 0, 1, 2);
    auto* closing = new QHBoxLayout;
    closing->addStretch();
    closing->addWidget(ok);
    closing->addWidget(cancel);
    layout->addLayout(closing, 2, 0, 1, 2);
}

void FormatClipboardDlg::done(int result)
{
    // Either button, or the close box, keeps the text shown.
    if (!m_stored && !m_customKey.IsEmpty()) {
        // Set before the write, so a second call of done neither writes nor beeps again, even when
        // the first write failed.
        m_stored = true;
        if (!clipboardformats::writeTemplate(m_customKey.GetString(), m_edit->text()))
            QApplication::beep();
    }
    QDialog::done(result);
}
