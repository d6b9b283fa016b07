#pragma once
// The two dialogs that guard and carry out a change of the station's level of access.
//
// CDlgRequestPassword ("Введите пароль :") has one password field and no button: it ends with
// IDOK by itself as soon as the field holds the access password (solution::GetAccessPassword:
// the solution identifiers, or the deployment's default access password when they are "NULL"),
// compared exactly on every change of the text; Enter, Escape and the close box end it with
// IDCANCEL. A wrong text gives no message and no count of attempts.
//
// CDlgChangeAccessLevel ("Доступ") offers the five levels of access (0 user to 4 administrator)
// as radio buttons, the initial level checked; OK ends it with IDOK and the checked level in
// m_Level, Cancel with IDCANCEL and the level kept.
//
// DoModal shows the dialog as a Qt dialog on the GUI thread: from the GUI thread modally, from
// another thread through a queued call while the calling thread serves its messages (a modal
// loop). Without a QApplication nothing is shown and the answer is IDCANCEL. A sink installed by
// a test answers in place of the user: it is called on the calling thread with the dialog, drives
// it through the handlers below, and DoModal answers as the dialog ended (IDCANCEL when the sink
// left it open).
#include "platform/mfc/cstring.h"
#include "runtime/aids/deviceaids_api.h"

#include <functional>

class DEVICEAIDS_API CDlgRequestPassword {
public:
    enum : int { IDD = 25000, IDC_PASSWORD = 25002 };

    // The parent is not used: the dialog is modal to the application.
    explicit CDlgRequestPassword(void* parent = nullptr);

    int DoModal();

    // A change of the field's text (Windows-1251): ends the dialog with IDOK when it is the
    // access password.
    void OnChangePassword(const CString& text);
    // Enter, Escape and the close box.
    void OnOK();
    void OnCancel();

    bool IsEnded() const { return m_Ended; }
    int GetResult() const { return m_Result; }
    // Whether `text` is the access password.
    static bool IsAccessPassword(const CString& text);

    CString m_Password; // the entered text

private:
    void EndDialog(int result);
    bool m_Ended = false;
    int m_Result = 2;
};

class DEVICEAIDS_API CDlgChangeAccessLevel {
public:
    enum : int { IDD = 25001, IDC_LEVEL_FIRST = 25003, LevelCount = 5 };

    CDlgChangeAccessLevel(int level, void* parent = nullptr);

    int DoModal();

    // The user checks the radio button of a level (0 to 4; anything else checks none).
    void CheckLevel(int level);
    // The checked level, -1 for none.
    int GetChecked() const { return m_Checked; }
    // OK: the checked level becomes m_Level, IDOK. Cancel: IDCANCEL, the level kept.
    void OnOK();
    void OnCancel();

    bool IsEnded() const { return m_Ended; }
    int GetResult() const { return m_Result; }

    int m_Level;

private:
    void EndDialog(int result);
    int m_Checked = -1;
    bool m_Ended = false;
    int m_Result = 2;
};

namespace deviceaids {

using PasswordDialogSink = std::function<void(CDlgRequestPassword&)>;
using LevelDialogSink = std::function<void(CDlgChangeAccessLevel&)>;
// Install a sink (empty: none); each answers the previous one.
DEVICEAIDS_API PasswordDialogSink setPasswordDialogSink(PasswordDialogSink sink);
DEVICEAIDS_API LevelDialogSink setLevelDialogSink(LevelDialogSink sink);

} // namespace deviceaids
