/*
 * Turns Win32-style message box calls into Qt boxes and hands back the Win32 button id. The entry
 * points build a request and pass it to raise(), which picks the way to an answer: the installed
 * sink, a box on the GUI thread, or the default button when nobody can or may wait. Each way
 * leaves one entry in the record. The sink and the record are shared under one mutex, the
 * process-wide marks are atomics and the per-thread marks are thread-local. When the process is
 * marked as ending, standing boxes are clicked shut, which lets the threads waiting on them go on.
 */
#include "platform/ui/messagebox.h"

#include "platform/ui/cp1251.h"
#include "platform/ui/guithread_p.h"
#include "platform/win/threads.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPointer>
#include <QPushButton>

#include <atomic>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>

namespace win {
namespace {

constexpr std::size_t kRecordLimit = 1000;

// Guards g_sink and g_record. It is not recursive, so no sink may be called and no box raised
// while it is held.
std::mutex g_lock;
std::shared_ptr<const MessageBoxSink> g_sink;
std::deque<MessageBoxRecord> g_record;
// Both marks belong to the thread that sets them: setting one from another thread has no effect
// here. By default a thread may wait and is not attended.
thread_local bool t_mayNotBlock = false;
thread_local bool t_attended = false;

// Hands out a shared reference, so a sink that is replaced meanwhile stays alive until its caller
// is done, and it runs without the lock held. A sink may therefore call setMessageBoxSink() or
// messageBoxRecord() itself.
std::shared_ptr<const MessageBoxSink> currentSink()
{
    std::lock_guard guard(g_lock);
    return g_sink;
}

void record(const MessageBoxRequest& request, int answer, bool byDefault)
{
    std::lock_guard guard(g_lock);
    g_record.push_back({request, answer, byDefault});
    // With 1000 entries held, the 1001st pushes out the oldest.
    while (g_record.size() > kRecordLimit)
        g_record.pop_front();
}

const char* answerName(int answer)
{
    switch (answer) {
    case IDOK: return "OK";
    case IDCANCEL: return "Cancel";
    case IDABORT: return "Abort";
    case IDRETRY: return "Retry";
    case IDIGNORE: return "Ignore";
    case IDYES: return "Yes";
    case IDNO: return "No";
    case IDTRYAGAIN: return "Try Again";
    case IDCONTINUE: return "Continue";
    default: return "?";
    }
}

std::atomic<bool> g_unattended{false};

// Into Qt's message log: stderr, and the trace log where the trace library routes it.
void trace(const MessageBoxRequest& request, int answer)
{
    // The toUtf8() temporaries live until the end of the statement, so the pointers hold while
    // qWarning formats them.
    qWarning("message box [%s] %s -> %s (default answer)", request.caption.toUtf8().constData(),
             request.text.toUtf8().constData(), answerName(answer));
}

QMessageBox::Icon iconOf(UINT type)
{
    // The icon values are not independent bits: MB_ICONEXCLAMATION (0x30) is MB_ICONHAND (0x10)
    // plus MB_ICONQUESTION (0x20). The masked value must be compared whole.
    switch (type & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

QPushButton* addButton(QMessageBox& box, int id)
{
    switch (id) {
    case IDOK: return box.addButton(QMessageBox::Ok);
    case IDCANCEL: return box.addButton(QMessageBox::Cancel);
    case IDABORT: return box.addButton(QMessageBox::Abort);
    case IDRETRY: return box.addButton(QMessageBox::Retry);
    case IDIGNORE: return box.addButton(QMessageBox::Ignore);
    case IDYES: return box.addButton(QMessageBox::Yes);
    case IDNO: return box.addButton(QMessageBox::No);
    // QMessageBox has no standard button for Try Again or Continue, so these two get a text and a
    // role. This is why prepare() pairs button pointers with ids instead of relying on standard
    // button values.
    case IDTRYAGAIN: return box.addButton(QMessageBox::tr("&Try Again"), QMessageBox::AcceptRole);
    case IDCONTINUE: return box.addButton(QMessageBox::tr("&Continue"), QMessageBox::AcceptRole);
    default: return nullptr;
    }
}

// Fills a box; answers the buttons with their ids.
std::vector<std::pair<QPushButton*, int>> prepare(QMessageBox& box, const MessageBoxRequest& request)
{
    box.setWindowTitle(request.caption);
    box.setText(request.text);
    // Plain text keeps Qt from reading markup in a message: "<b>" is shown as typed.
    box.setTextFormat(Qt::PlainText);
    box.setIcon(iconOf(request.type));
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int id : messageBoxButtons(request.type))
        buttons.emplace_back(addButton(box, id), id);
    const int defaultId = defaultMessageBoxAnswer(request.type);
    for (auto& [button, id] : buttons) {
        if (id == defaultId)
            box.setDefaultButton(button);
        // Escape answers Cancel where the type has it, and the sole button otherwise. For
        // MB_OKCANCEL, Enter gives IDOK (1) and Escape IDCANCEL (2).
        if (id == IDCANCEL || buttons.size() == 1)
            box.setEscapeButton(button);
    }
    // Changing window flags hides a visible widget, so this has to happen before the box is shown;
    // both callers show it after prepare().
    if (request.type & (MB_TOPMOST | MB_SYSTEMMODAL))
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    return buttons;
}

struct ModalAnswer {
    int answer = 0;
    bool byDefault = false; // the process's end answered it
};

// On the GUI thread: the sink's answer, or the user's.
ModalAnswer showModal(const MessageBoxRequest& request)
{
    // A null pointer and an empty function both count as no sink.
    if (auto sink = currentSink(); sink && *sink)
        return {(*sink)(request), false};
    QMessageBox box(request.parent);
    const auto buttons = prepare(box, request);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
    // Tested before the clicked button, because closeStandingWindows() clicks one too and its
    // click would otherwise pass for the user's.
    if (box.property(detail::kClosedByEnding).toBool())
        return {defaultMessageBoxAnswer(request.type), true};
    for (const auto& [button, id] : buttons) {
        if (box.clickedButton() == button)
            return {id, false};
    }
    return {defaultMessageBoxAnswer(request.type), false};
}

std::atomic<bool> g_ending{false};

// On the GUI thread: every box that stands (ours or one a tool made itself) is answered with its
// default button, every modal dialog is rejected. A progress dialog is left alone: it holds no
// loop of its own, and its cancel would break off the work it shows.
void closeStandingWindows()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible())
            continue;
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            // The mark is set before the click that ends the loop, so showModal() finds it once
            // exec() returns.
            box->setProperty(detail::kClosedByEnding, true);
            // A box made elsewhere may have no default button. The escape button comes next, then
            // a sole button; with none of these, done(0) still ends the loop.
            QAbstractButton* button = box->defaultButton();
            if (!button)
                button = box->escapeButton();
            if (!button && box->buttons().size() == 1)
                button = box->buttons().front();
            qWarning("message box [%s] %s closed: the process ends", box->windowTitle().toUtf8().constData(),
                     box->text().toUtf8().constData());
            if (button)
                button->click();
            else
                box->done(0);
        } else if (auto* dialog = qobject_cast<QDialog*>(widget)) {
            // Dialogs that are not modal stay open.
            if (!dialog->isModal() && dialog->windowModality() == Qt::NonModal)
                continue;
            if (qobject_cast<QProgressDialog*>(dialog))
                continue;
            dialog->setProperty(detail::kClosedByEnding, true);
            dialog->reject();
        }
    }
}

// On the GUI thread, for a thread that did not wait: the box stays up until the user closes it.
void showWithoutWaiting(const MessageBoxRequest& request)
{
    if (auto sink = currentSink(); sink && *sink) {
        (*sink)(request);
        return;
    }
    auto* box = new QMessageBox(request.parent);
    // Nobody keeps the pointer after show() returns, so the box must delete itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    prepare(*box, request);
    box->show();
}

} // namespace

// The order matters, since MB_DEFBUTTONn counts along this list. An unknown type gives a lone
// IDOK, so the list is never empty.
std::vector<int> messageBoxButtons(UINT type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
    default: return {IDOK};
    }
}

int defaultMessageBoxAnswer(UINT type)
{
    const auto buttons = messageBoxButtons(type);
    // For MB_RETRYCANCEL | MB_DEFBUTTON2 (0x105) the index is 0x100 >> 8 = 1, which gives
    // IDCANCEL. For MB_OK | MB_DEFBUTTON2 index 1 is past the single button, so the first one,
    // IDOK, is taken.
    const std::size_t index = (type & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

void setUnattended(bool on) { g_unattended = on; }

void setThreadAttended(bool attended) { t_attended = attended; }

void setProcessEnding(bool ending)
{
    // Set before the closing, so that code released from a closed box gets an immediate answer if
    // it raises another.
    g_ending = ending;
    if (!ending || !detail::hasWidgetApplication())
        return;
    if (detail::isGuiThread())
        closeStandingWindows();
    else
        detail::postToGui(&closeStandingWindows);
}

bool processEnding() { return g_ending.load(); }

bool unattended()
{
    // An ending process is tested ahead of the attended marks, so it overrides them, on the GUI
    // thread as well.
    if (!detail::hasWidgetApplication() || g_ending.load())
        return true;
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal"))
        return true;
    // A service on a display (the desktop tools' host): the windows of its tools, on the GUI
    // thread and on a tool's own window thread, have their user at the display; its other
    // threads have nobody.
    return g_unattended.load() && !t_attended && !detail::isGuiThread();
}

namespace {

// Records a box once its answer is known, so one raised while another stands is recorded before
// the outer one.
int raise(const MessageBoxRequest& request)
{
    const int fallback = defaultMessageBoxAnswer(request.type);

    // Nobody could see the box (a service, an offscreen display): it is answered now and logged. A
    // sink stands in for a user and answers as before.
    if (auto sink = currentSink(); !(sink && *sink) && unattended()) {
        record(request, fallback, true);
        trace(request, fallback);
        return fallback;
    }

    if (detail::hasWidgetApplication()) {
        if (detail::isGuiThread()) {
            const ModalAnswer shown = showModal(request);
            record(request, shown.answer, shown.byDefault);
            if (shown.byDefault)
                trace(request, shown.answer);
            return shown.answer;
        }
        // From another thread the parent is followed weakly: it may go before the GUI thread
        // shows the box, which then has none.
        const QPointer<QWidget> parent(request.parent);
        // Copies the request, since a queued call may run after raise() has returned and its
        // caller's strings are gone. The parent is looked up only when the lambda runs on the GUI
        // thread.
        auto onGui = [request, parent] {
            MessageBoxRequest r = request;
            r.parent = parent.data();
            return r;
        };
        if (threadMayBlock()) {
            const auto shown = detail::callOnGui<ModalAnswer>([onGui] { return showModal(onGui()); });
            // An empty result means no answer came back from the GUI thread; the default then
            // stands in and is recorded as such.
            const bool byDefault = !shown || shown->byDefault;
            const int answer = shown ? shown->answer : fallback;
            record(request, answer, byDefault);
            if (byDefault)
                trace(request, answer);
            return answer;
        }
        // The caller has its default answer whatever the user clicks later; the click changes
        // neither the answer nor the record.
        detail::postToGui([onGui] { showWithoutWaiting(onGui()); });
        record(request, fallback, true);
        trace(request, fallback);
        return fallback;
    }

    if (auto sink = currentSink(); sink && *sink) {
        const int answer = (*sink)(request);
        record(request, answer, false);
        return answer;
    }
    // Without a QApplication and a sink, the first test above has already answered. This covers a
    // sink removed between the two looks.
    record(request, fallback, true);
    trace(request, fallback);
    return fallback;
}

} // namespace

int messageBox(HWND owner, const QString& text, const QString& caption, UINT type)
{
    // The thread id is taken here, on the raising thread, because the box may be shown on another.
    return raise(MessageBoxRequest{owner, text, caption, type, GetCurrentThreadId(), nullptr});
}

int messageBoxOver(QWidget* parent, const QString& text, const QString& caption, UINT type)
{
    return raise(MessageBoxRequest{nullptr, text, caption, type, GetCurrentThreadId(), parent});
}

MessageBoxSink setMessageBoxSink(MessageBoxSink sink)
{
    // An empty function is stored as null. A box that has already fetched the old sink may still
    // be answered by it after this returns.
    auto next = sink ? std::make_shared<const MessageBoxSink>(std::move(sink)) : nullptr;
    std::lock_guard guard(g_lock);
    auto previous = std::exchange(g_sink, std::move(next));
    return previous ? *previous : MessageBoxSink();
}

std::vector<MessageBoxRecord> messageBoxRecord()
{
    std::lock_guard guard(g_lock);
    // A copy made under the lock, so the caller can walk it while other threads raise boxes.
    return {g_record.begin(), g_record.end()};
}

void clearMessageBoxRecord()
{
    std::lock_guard guard(g_lock);
    g_record.clear();
}

void setThreadMayNotBlock(bool mayNotBlock) { t_mayNotBlock = mayNotBlock; }

bool threadMayBlock() { return !t_mayNotBlock; }

} // namespace win

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // A null text becomes an empty one and a null caption "Error", as in MessageBoxW.
    return win::messageBox(owner, win::detail::fromCp1251(text ? text : ""),
                           win::detail::fromCp1251(caption ? caption : "Error"), type);
}

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    return win::messageBox(owner, text ? QString::fromUtf16(text) : QString(),
                           caption ? QString::fromUtf16(caption) : QStringLiteral("Error"), type);
}

// The language argument is ignored.
int MessageBoxExW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type, WORD)
{
    return MessageBoxW(owner, text, caption, type);
}
