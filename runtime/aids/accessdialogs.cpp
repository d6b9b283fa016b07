#include "runtime/aids/accessdialogs.h"

#include "platform/mfc/qcodepage.h"
#include "platform/ui/messagebox.h"
#include "runtime/aids/accessdialogwidgets.h"
#include "runtime/aids/guicall_p.h"
#include "runtime/environment/projectenv.h"

#include <QPointer>

#include <memory>
#include <mutex>

namespace deviceaids {

namespace {

std::mutex gSinkLock;
PasswordDialogSink gPasswordSink;
LevelDialogSink gLevelSink;

PasswordDialogSink passwordSink()
{
    std::lock_guard guard(gSinkLock);
    return gPasswordSink;
}

LevelDialogSink levelSink()
{
    std::lock_guard guard(gSinkLock);
    return gLevelSink;
}

// What a dialog shown on the GUI thread hands back.
struct Shown {
    QPointer<QDialog> dialog; // GUI thread only
    int result = IDCANCEL;
    CString password;
    int level = -1;
};

void cancelShown(const std::shared_ptr<Shown>& shown)
{
    if (shown->dialog)
        shown->dialog->reject();
}

} // namespace

PasswordDialogSink setPasswordDialogSink(PasswordDialogSink sink)
{
    std::lock_guard guard(gSinkLock);
    return std::exchange(gPasswordSink, std::move(sink));
}

LevelDialogSink setLevelDialogSink(LevelDialogSink sink)
{
    std::lock_guard guard(gSinkLock);
    return std::exchange(gLevelSink, std::move(sink));
}

} // namespace deviceaids

using deviceaids::detail::runOnGuiModal;

// ---------------------------------------------------------------------------------------------
// CDlgRequestPassword

CDlgRequestPassword::CDlgRequestPassword(void*) {}

bool CDlgRequestPassword::IsAccessPassword(const CString& text)
{
    const CString password = solution::GetAccessPassword();
    return !password.IsEmpty() && text == password;
}

void CDlgRequestPassword::EndDialog(int result)
{
    if (m_Ended)
        return;
    m_Ended = true;
    m_Result = result;
}

void CDlgRequestPassword::OnChangePassword(const CString& text)
{
    if (m_Ended)
        return;
    m_Password = text;
    if (IsAccessPassword(text))
        EndDialog(IDOK);
}

void CDlgRequestPassword::OnOK() { EndDialog(IDCANCEL); }

void CDlgRequestPassword::OnCancel() { EndDialog(IDCANCEL); }

int CDlgRequestPassword::DoModal()
{
    m_Ended = false;
    m_Result = IDCANCEL;
    m_Password.Empty();
    if (auto sink = deviceaids::passwordSink()) {
        sink(*this);
        return m_Ended ? m_Result : IDCANCEL;
    }
    auto shown = std::make_shared<deviceaids::Shown>();
    const bool ran = runOnGuiModal(
        [shown] {
            deviceaids::PasswordDialog dialog;
            shown->dialog = &dialog;
            shown->result = dialog.exec();
            shown->password = cp1251::fromQString(dialog.field()->text());
        },
        [shown] { deviceaids::cancelShown(shown); });
    m_Ended = true;
    m_Result = ran && shown->result == IDOK ? IDOK : IDCANCEL;
    m_Password = shown->password;
    return m_Result;
}

// ---------------------------------------------------------------------------------------------
// CDlgChangeAccessLevel

CDlgChangeAccessLevel::CDlgChangeAccessLevel(int level, void*) : m_Level(level) {}

void CDlgChangeAccessLevel::EndDialog(int result)
{
    if (m_Ended)
        return;
    m_Ended = true;
    m_Result = result;
}

void CDlgChangeAccessLevel::CheckLevel(int level)
{
    if (!m_Ended)
        m_Checked = level >= 0 && level < LevelCount ? level : -1;
}

void CDlgChangeAccessLevel::OnOK()
{
    if (m_Ended)
        return;
    m_Level = m_Checked;
    EndDialog(IDOK);
}

void CDlgChangeAccessLevel::OnCancel() { EndDialog(IDCANCEL); }

int CDlgChangeAccessLevel::DoModal()
{
    m_Ended = false;
    m_Result = IDCANCEL;
    m_Checked = m_Level >= 0 && m_Level < LevelCount ? m_Level : -1;
    if (auto sink = deviceaids::levelSink()) {
        sink(*this);
        return m_Ended ? m_Result : IDCANCEL;
    }
    auto shown = std::make_shared<deviceaids::Shown>();
    const int initial = m_Checked;
    const bool ran = runOnGuiModal(
        [shown, initial] {
            deviceaids::AccessLevelDialog dialog(initial);
            shown->dialog = &dialog;
            shown->result = dialog.exec();
            shown->level = dialog.checkedLevel();
        },
        [shown] { deviceaids::cancelShown(shown); });
    m_Ended = true;
    m_Result = ran && shown->result == IDOK ? IDOK : IDCANCEL;
    if (m_Result == IDOK) {
        m_Checked = shown->level;
        m_Level = shown->level;
    }
    return m_Result;
}
