#pragma once
// ParameterFindDlg: the find bar above the parameter list, as a model on the wizard thread (its
// Qt widgets are part of the wizard's view). It keeps the find text trimmed and lower-cased,
// rewrites a text of the number form ("12,5") as the identifier it names ("12.5") in the edit
// while the user types, enables "Искать" when the kept text changed, and holds the caption (the
// HTML description of the chain the list was last built with). "FindTemplate" (the last find
// text) is read at Load and written at Save under the "\Custom" key. The full-name box always
// starts unticked.
#include "platform/mfc/cstring.h"

#include <QString>

class ParameterFindDlg {
public:
    explicit ParameterFindDlg(const CString& customKey) : m_customKey(customKey) {}

    void Load();
    void Save() const;

    // The edit's text changed: answers what the edit shows from now on (the number form in its
    // normal form, else the text as typed).
    QString OnTextChanged(const QString& edit);
    // "Искать" (or Enter): the search runs with the kept text; the button is disabled until the
    // text changes again.
    void OnSearch() { m_searchEnabled = false; }

    const QString& FindText() const { return m_find; }
    const QString& EditText() const { return m_edit; }
    bool SearchEnabled() const { return m_searchEnabled; }
    bool FullNamesBox() const { return m_fullNames; }
    void SetFullNamesBox(bool ticked) { m_fullNames = ticked; }
    const QString& Caption() const { return m_caption; }
    void SetCaption(const QString& html) { m_caption = html; }

private:
    CString m_customKey;
    QString m_find;
    QString m_edit;
    QString m_caption;
    bool m_searchEnabled = false;
    bool m_fullNames = false;
};
