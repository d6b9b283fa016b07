// The wizard's find bar.
#include "param_wizard/findbar.h"

#include "param_wizard/customsettings.h"
#include "param_wizard/filters.h"

#include "core/types/stringconvert.h"

// Moves the find text between the settings, the edit and the search: Load fills the shown and the
// kept text, OnTextChanged renews both as the user types, and Save writes the shown one back. The
// settings hold Windows-1251 bytes, so the text is converted each way.
void ParameterFindDlg::Load()
{
    CString text;
    if (HKEY key = customsettings::open(m_customKey)) {
        customsettings::readText(key, "FindTemplate", text);
        RegCloseKey(key);
    }
    m_edit = TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
    m_find = m_edit.trimmed().toLower();
}

void ParameterFindDlg::Save() const
{
    if (HKEY key = customsettings::open(m_customKey)) {
        customsettings::writeText(key, "FindTemplate",
                                  CString(TextCodecWindows1251::instance()->fromUnicode(m_edit).constData()));
        RegCloseKey(key);
    }
}

QString ParameterFindDlg::OnTextChanged(const QString& edit)
{
    const QString before = m_find;
    m_find = edit.trimmed().toLower();
    QString normal;
    m_edit = paramfilters::numberForm(m_find, &normal) ? normal : edit;
    // Typing "12,5" gives "12.5", and the search must use what the edit shows.
    if (m_edit != edit)
        m_find = m_edit;
    m_searchEnabled = m_find != before;
    return m_edit;
}
