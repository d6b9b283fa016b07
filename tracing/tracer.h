#pragma once
// The process-wide tracing API: diagnostic messages from any component in any thread, at six
// levels or in a colour of the caller's choice, into the process's common page or into the page
// of the calling thread; creation and lookup of pages; control of the trace viewer.
//
// A message function never waits: it queues the message for the trace thread, which shows it in
// the viewer and writes it to the log file. While no trace thread runs (before the first page is
// created: createRootPage, createThreadPage or getCommonPage; or after the last owning page
// handle was released) and while logging is off, messages are dropped. No function reports an
// error: what cannot be delivered is dropped without a word.
//
// Texts come in three forms: `const char*` (zero-terminated, Windows-1251), `const wchar_t*`
// (zero-terminated wide text as the compiler writes L"..." literals: UTF-32 here) and
// `const QString&` (include <QString> to pass one). A null pointer is an empty text. With two
// texts, `text2` is appended after ", " when it is not empty; a message keeps at most 512
// characters and loses its line feeds and carriage returns, so no traced text can start a line
// of the log file.
//
// Page functions return a new handle (see itracepage.h) or null; the caller releases it.
//
// Lines of Qt's own message log (qWarning and the like, from any thread) go to the common page
// as well (qtlogroute.h). A program without a viewer to show writes its log file unless its
// settings switch the file off.
#include "platform/win/wintypes.h"
#include "tracing/itracepage.h"
#include "tracing/tracecolor.h"
#include "tracing/traceulvo_api.h"

class QString;
class QChar;

namespace ulvo {

class TRACEULVO_API Tracer {
public:
    Tracer& operator=(const Tracer&);

    // A message in any colour into the common page.
    static void traceCommonPage(const char* text, TraceColor color);
    static void traceCommonPage(const char* text, const char* text2, TraceColor color);
    static void traceCommonPage(const wchar_t* text, TraceColor color);
    static void traceCommonPage(const wchar_t* text, const wchar_t* text2, TraceColor color);
    static void traceCommonPage(const QString& text, TraceColor color);
    static void traceCommonPage(const QString& text, const QString& text2, TraceColor color);
    // A message in any colour into the calling thread's page; dropped when the thread has none.
    static void traceThreadPage(const char* text, TraceColor color);
    static void traceThreadPage(const char* text, const char* text2, TraceColor color);
    static void traceThreadPage(const wchar_t* text, TraceColor color);
    static void traceThreadPage(const wchar_t* text, const wchar_t* text2, TraceColor color);
    static void traceThreadPage(const QString& text, TraceColor color);
    static void traceThreadPage(const QString& text, const QString& text2, TraceColor color);

    // A new top-level page holding at most `capacity` messages (the oldest is dropped), bound to
    // the calling thread and registered as a root page; any number of root pages may exist, also
    // with equal names. Starts the trace thread when it does not run. Returns the owning handle,
    // or null when the trace thread cannot be started.
    static ITracePage* createRootPage(int capacity, const char* name, HICON icon);
    static ITracePage* createRootPage(int capacity, const wchar_t* name, HICON icon);
    static ITracePage* createRootPage(int capacity, const QString& name, HICON icon);
    // The calling thread's page: when the thread already has one, a new non-owning handle on it
    // (the arguments are ignored); otherwise a new top-level page as above, registered as the
    // thread's page, and its owning handle. Starts the trace thread when it does not run.
    static ITracePage* createThreadPage(int capacity, const char* name, HICON icon);
    static ITracePage* createThreadPage(int capacity, const wchar_t* name, HICON icon);
    static ITracePage* createThreadPage(int capacity, const QString& name, HICON icon);
    // A new non-owning handle on a page with at least one live handle whose full name (its
    // ancestors' names and its own from the top down, joined with `separator`) equals `name`,
    // case-sensitively; null when there is none. Never starts the trace thread.
    static ITracePage* findPage(const char* name, char separator);
    static ITracePage* findPage(const wchar_t* name, wchar_t separator);
    static ITracePage* findPage(const QString& name, QChar separator);
    // A new handle on the process's common page, whose name and icon cannot be changed. Starts
    // the trace thread when it does not run; null when it cannot be started.
    static ITracePage* getCommonPage();
    // A new non-owning handle on the page of the thread `threadId`, or null when that thread has
    // none or no trace thread runs. Never starts the trace thread.
    static ITracePage* getThreadPage(unsigned threadId);

    // Viewer requests: queued for the viewer and dropped while it does not exist.
    // Logging on or off; while it is off, messages are dropped at their source.
    static void setLogging(bool on);
    // The logging setting as last handled by the viewer; false while no trace thread runs.
    static bool isLogging();
    // The viewer's visibility setting; setVisible and visible are the same request.
    static void setVisible(bool on);
    static void visible(bool on);
    // Asks for the negation of the visibility setting as it is now.
    static void toggleVisible();
    // The visibility setting as last handled by the viewer; false while no trace thread runs.
    static bool isVisible();
    // Shows or hides the viewer's window at once without changing the visibility setting.
    static void setVisibleWindow(bool on);
    static void setCaption(const char* text);
    static void setCaption(const wchar_t* text);
    static void setCaption(const QString& text);
    // Window and tray icon of the viewer; the caller keeps its icon.
    static void setTrayIcon(HICON icon);

protected:
    Tracer();
    ~Tracer();
};

// Messages at the six levels into the process's common page.
class TRACEULVO_API TracerCommonPage : public Tracer {
public:
    TracerCommonPage& operator=(const TracerCommonPage&);
    TracerCommonPage& operator=(TracerCommonPage&&);

    // Colour 0x00C0C0C0, light grey.
    static void log(const char* text);
    static void log(const char* text, const char* text2);
    static void log(const wchar_t* text);
    static void log(const wchar_t* text, const wchar_t* text2);
    static void log(const QString& text);
    static void log(const QString& text, const QString& text2);
    // Colour 0x0080FF80, light green.
    static void info(const char* text);
    static void info(const char* text, const char* text2);
    static void info(const wchar_t* text);
    static void info(const wchar_t* text, const wchar_t* text2);
    static void info(const QString& text);
    static void info(const QString& text, const QString& text2);
    // Colour 0x00FFFF00, cyan.
    static void info2(const char* text);
    static void info2(const char* text, const char* text2);
    static void info2(const wchar_t* text);
    static void info2(const wchar_t* text, const wchar_t* text2);
    static void info2(const QString& text);
    static void info2(const QString& text, const QString& text2);
    // Colour 0x00FF80FF, pink.
    static void info3(const char* text);
    static void info3(const char* text, const char* text2);
    static void info3(const wchar_t* text);
    static void info3(const wchar_t* text, const wchar_t* text2);
    static void info3(const QString& text);
    static void info3(const QString& text, const QString& text2);
    // Colour 0x0080FFFF, light yellow.
    static void warn(const char* text);
    static void warn(const char* text, const char* text2);
    static void warn(const wchar_t* text);
    static void warn(const wchar_t* text, const wchar_t* text2);
    static void warn(const QString& text);
    static void warn(const QString& text, const QString& text2);
    // Colour 0x008080FF, light red.
    static void error(const char* text);
    static void error(const char* text, const char* text2);
    static void error(const wchar_t* text);
    static void error(const wchar_t* text, const wchar_t* text2);
    static void error(const QString& text);
    static void error(const QString& text, const QString& text2);

protected:
    // The same as Tracer::traceCommonPage.
    static void trace(const char* text, TraceColor color);
    static void trace(const char* text, const char* text2, TraceColor color);
    static void trace(const wchar_t* text, TraceColor color);
    static void trace(const wchar_t* text, const wchar_t* text2, TraceColor color);
    static void trace(const QString& text, TraceColor color);
    static void trace(const QString& text, const QString& text2, TraceColor color);
};

// Messages at the six levels into the calling thread's page; dropped when the thread has none.
class TRACEULVO_API TracerThreadPage : public Tracer {
public:
    TracerThreadPage& operator=(const TracerThreadPage&);
    TracerThreadPage& operator=(TracerThreadPage&&);

    // Colour 0x00C0C0C0, light grey.
    static void log(const char* text);
    static void log(const char* text, const char* text2);
    static void log(const wchar_t* text);
    static void log(const wchar_t* text, const wchar_t* text2);
    static void log(const QString& text);
    static void log(const QString& text, const QString& text2);
    // Colour 0x0080FF80, light green.
    static void info(const char* text);
    static void info(const char* text, const char* text2);
    static void info(const wchar_t* text);
    static void info(const wchar_t* text, const wchar_t* text2);
    static void info(const QString& text);
    static void info(const QString& text, const QString& text2);
    // Colour 0x00FFFF00, cyan.
    static void info2(const char* text);
    static void info2(const char* text, const char* text2);
    static void info2(const wchar_t* text);
    static void info2(const wchar_t* text, const wchar_t* text2);
    static void info2(const QString& text);
    static void info2(const QString& text, const QString& text2);
    // Colour 0x00FF80FF, pink.
    static void info3(const char* text);
    static void info3(const char* text, const char* text2);
    static void info3(const wchar_t* text);
    static void info3(const wchar_t* text, const wchar_t* text2);
    static void info3(const QString& text);
    static void info3(const QString& text, const QString& text2);
    // Colour 0x0080FFFF, light yellow.
    static void warn(const char* text);
    static void warn(const char* text, const char* text2);
    static void warn(const wchar_t* text);
    static void warn(const wchar_t* text, const wchar_t* text2);
    static void warn(const QString& text);
    static void warn(const QString& text, const QString& text2);
    // Colour 0x008080FF, light red.
    static void error(const char* text);
    static void error(const char* text, const char* text2);
    static void error(const wchar_t* text);
    static void error(const wchar_t* text, const wchar_t* text2);
    static void error(const QString& text);
    static void error(const QString& text, const QString& text2);

protected:
    // The same as Tracer::traceThreadPage.
    static void trace(const char* text, TraceColor color);
    static void trace(const char* text, const char* text2, TraceColor color);
    static void trace(const wchar_t* text, TraceColor color);
    static void trace(const wchar_t* text, const wchar_t* text2, TraceColor color);
    static void trace(const QString& text, TraceColor color);
    static void trace(const QString& text, const QString& text2, TraceColor color);
};

} // namespace ulvo
