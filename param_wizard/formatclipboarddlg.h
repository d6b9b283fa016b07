#pragma once
// FormatClipboardDlg ("Формат буфера обмена", GUI thread): edits the template of "Копировать
// форматированный текст". It opens with the stored template (built-in "Gid'{Gid}' Name'{Name}'
// ShortName'{SName}'"); the key buttons put {Gid}, {Type}, {Name} or {SName} in place of the
// selection (or at the caret), undoably. Closing it in any way, "Отмена" included, stores the text
// shown as "FormatClipboard" under the "\Custom" key, so that copying uses it from then on.
#include "platform/mfc/cstring.h"

#include <QDialog>

class QLineEdit;

class FormatClipboardDlg : public QDialog {
public:
    explicit FormatClipboardDlg(const CString& customKey, QWidget* parent = nullptr);
    QLineEdit* edit() const { return m_edit; }
    void done(int result) override;

private:
    CString m_customKey;
    QLineEdit* m_edit;
    bool m_stored = false;
};
