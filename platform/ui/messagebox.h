#pragma once
// The message-box service. A box is shown on the GUI thread when a QApplication exists: from the
// GUI thread modally, from another thread through a queued call that the caller waits for. A
// thread marked with setThreadMayNotBlock never waits: its box is shown without waiting and it is
// answered at once with the default button. Without a QApplication (services, tests) the box is
// written to stderr and answered with its default button. A sink installed by a test answers in
// place of the user, where the box would be shown; every box is kept in a record.
//
// A process without a desktop never waits on a box: nobody could see it. Such a process (marked with
// setUnattended: a service; or one whose Qt platform shows nothing, "offscreen" or "minimal"; or
// one without a QApplication) answers every box at once with its default button, unless a sink is
// installed, and writes the box's caption, text and answer to Qt's message log as a warning (which
// the trace library carries into the program's trace log, besides stderr).
//
// The default button is the one MB_DEFBUTTONn names among the buttons of the type (the first when
// there is no such button): IDOK for MB_OK, IDNO for MB_YESNO | MB_DEFBUTTON2, and so on.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

// Buttons.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_RETRYCANCEL = 0x5;
constexpr UINT MB_CANCELTRYCONTINUE = 0x6;
// Icons.
constexpr UINT MB_ICONHAND = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONASTERISK = 0x40;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x000;
constexpr UINT MB_DEFBUTTON2 = 0x100;
constexpr UINT MB_DEFBUTTON3 = 0x200;
constexpr UINT MB_DEFBUTTON4 = 0x300;
// Modality and placement.
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;
constexpr UINT MB_SETFOREGROUND = 0x10000;
constexpr UINT MB_TOPMOST = 0x40000;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONMASK = 0xF0;
constexpr UINT MB_DEFMASK = 0xF00;
constexpr UINT MB_MODEMASK = 0x3000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDTRYAGAIN = 10;
constexpr int IDCONTINUE = 11;

// Texts in Windows-1251.
PLATFORM_API int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
PLATFORM_API int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
PLATFORM_API int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD language);
inline int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    return MessageBoxA(owner, text, caption, type);
}

namespace win {

struct MessageBoxRequest {
    HWND owner = nullptr;
    QString text;
    QString caption;
    UINT type = MB_OK;
    DWORD threadId = 0; // the thread that raised the box
    // The widget the box is shown over (messageBoxOver), or null. In a record, only to compare:
    // the widget may be gone.
    QWidget* parent = nullptr;
};

struct MessageBoxRecord {
    MessageBoxRequest request;
    int answer = 0;
    bool byDefault = false; // answered with the default button, neither by a user nor by the sink
};

using MessageBoxSink = std::function<int(const MessageBoxRequest&)>;

PLATFORM_API int messageBox(HWND owner, const QString& text, const QString& caption, UINT type);
// The same box shown over `parent` (a widget of the GUI thread; null: none): centred on its
// window and closed with it. Sink, record and threads as for messageBox().
PLATFORM_API int messageBoxOver(QWidget* parent, const QString& text, const QString& caption, UINT type);

// Installs the sink that answers boxes in place of the user (empty: none); answers the previous
// one. The sink runs on the GUI thread when a QApplication exists, else on the raising thread.
PLATFORM_API MessageBoxSink setMessageBoxSink(MessageBoxSink sink);
// The most recent boxes (at most 1000), oldest first.
PLATFORM_API std::vector<MessageBoxRecord> messageBoxRecord();
PLATFORM_API void clearMessageBoxRecord();

// Marks the whole process as one without a desktop (the service host's service mode): every box
// is answered at once with its default. On a display that shows windows, boxes and dialogs of the
// GUI thread and of threads marked with setThreadAttended (a desktop tool's window thread) are
// still shown: their user is at the display.
PLATFORM_API void setUnattended(bool unattended = true);
// Marks the calling thread as the thread of a desktop tool's window (see setUnattended).
PLATFORM_API void setThreadAttended(bool attended = true);
// Whether boxes raised on the calling thread are answered at once: no QApplication, or one on a
// platform that shows nothing ("offscreen", "minimal"), or a process that is ending
// (setProcessEnding), or setUnattended on a thread that is neither the GUI thread nor one marked
// attended.
PLATFORM_API bool unattended();

// Marks the process as ending (the service host once it is asked to stop): from then on every box
// and dialog is answered at once with its default, as unattended() then says, and the boxes and
// modal dialogs that stand on the GUI thread are closed with their default answer (a box's default
// button, a dialog's reject), so that the code waiting in their loops goes on and can end before
// its device, library or station goes. The closing runs on the GUI thread, queued when called from
// another; every later call closes again what was opened since. A sink still answers in place of
// a user. False: the process attends again (tests).
PLATFORM_API void setProcessEnding(bool ending = true);
PLATFORM_API bool processEnding();

// Marks the calling thread as one that must never wait for a box (service and device threads).
PLATFORM_API void setThreadMayNotBlock(bool mayNotBlock = true);
PLATFORM_API bool threadMayBlock();

// The buttons of a box type in their order, and its default answer.
PLATFORM_API std::vector<int> messageBoxButtons(UINT type);
PLATFORM_API int defaultMessageBoxAnswer(UINT type);

} // namespace win
