// The tracing API: static functions over the process's trace thread (tracethread.h).
#include "tracing/tracer.h"

#include "tracing/framemessages.h"
#include "tracing/tracethread.h"
#include "tracing/tracetext.h"

#include <QString>

namespace ulvo {
namespace {

using traceulvo::fromNarrow;
using traceulvo::fromWide;
using traceulvo::TraceThread;

TraceThread& tt() { return TraceThread::instance(); }

// The page a message goes to.
enum class TracerPage { common, thread };

QString fromText(const char* text) { return fromNarrow(text); }
QString fromText(const wchar_t* text) { return fromWide(text); }

void send(TracerPage page, const QString& text, const QString& text2, TraceColor color)
{
    if (page == TracerPage::common)
        tt().traceCommon(text, text2, color);
    else
        tt().traceThread(text, text2, color);
}
// Texts are converted only when the message will be taken.
template <class Char>
void send(TracerPage page, const Char* text, const Char* text2, TraceColor color)
{
    if (tt().acceptsMessages())
        send(page, fromText(text), fromText(text2), color);
}
// One text: the second is empty.
template <class Text>
void send(TracerPage page, const Text& text, TraceColor color)
{
    send(page, text, Text(), color);
}

} // namespace

// ---- Tracer

Tracer::Tracer() = default;
Tracer::~Tracer() = default;
Tracer& Tracer::operator=(const Tracer&) { return *this; }

void Tracer::traceCommonPage(const char* text, TraceColor color) { send(TracerPage::common, text, color); }
void Tracer::traceCommonPage(const char* text, const char* text2, TraceColor color) { send(TracerPage::common, text, text2, color); }
void Tracer::traceCommonPage(const wchar_t* text, TraceColor color) { send(TracerPage::common, text, color); }
void Tracer::traceCommonPage(const wchar_t* text, const wchar_t* text2, TraceColor color) { send(TracerPage::common, text, text2, color); }
void Tracer::traceCommonPage(const QString& text, TraceColor color) { send(TracerPage::common, text, color); }
void Tracer::traceCommonPage(const QString& text, const QString& text2, TraceColor color) { send(TracerPage::common, text, text2, color); }
void Tracer::traceThreadPage(const char* text, TraceColor color) { send(TracerPage::thread, text, color); }
void Tracer::traceThreadPage(const char* text, const char* text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }
void Tracer::traceThreadPage(const wchar_t* text, TraceColor color) { send(TracerPage::thread, text, color); }
void Tracer::traceThreadPage(const wchar_t* text, const wchar_t* text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }
void Tracer::traceThreadPage(const QString& text, TraceColor color) { send(TracerPage::thread, text, color); }
void Tracer::traceThreadPage(const QString& text, const QString& text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }

ITracePage* Tracer::createRootPage(int capacity, const char* name, HICON icon)
{
    return tt().createRootPage(capacity, fromNarrow(name), icon);
}
ITracePage* Tracer::createRootPage(int capacity, const wchar_t* name, HICON icon)
{
    return tt().createRootPage(capacity, fromWide(name), icon);
}
ITracePage* Tracer::createRootPage(int capacity, const QString& name, HICON icon)
{
    return tt().createRootPage(capacity, name, icon);
}
ITracePage* Tracer::createThreadPage(int capacity, const char* name, HICON icon)
{
    return tt().createThreadPage(capacity, fromNarrow(name), icon);
}
ITracePage* Tracer::createThreadPage(int capacity, const wchar_t* name, HICON icon)
{
    return tt().createThreadPage(capacity, fromWide(name), icon);
}
ITracePage* Tracer::createThreadPage(int capacity, const QString& name, HICON icon)
{
    return tt().createThreadPage(capacity, name, icon);
}
ITracePage* Tracer::findPage(const char* name, char separator)
{
    const char separatorText[2] = {separator, 0};
    return tt().findPage(fromNarrow(name), fromNarrow(separatorText).at(0));
}
ITracePage* Tracer::findPage(const wchar_t* name, wchar_t separator)
{
    const wchar_t separatorText[2] = {separator, 0};
    const QString s = fromWide(separatorText);
    // A separator outside the 16-bit range can separate nothing: no name holds it alone.
    return s.size() == 1 ? tt().findPage(fromWide(name), s.at(0)) : nullptr;
}
ITracePage* Tracer::findPage(const QString& name, QChar separator) { return tt().findPage(name, separator); }
ITracePage* Tracer::getCommonPage() { return tt().commonPage(); }
ITracePage* Tracer::getThreadPage(unsigned threadId) { return tt().threadPage(threadId); }

void Tracer::setLogging(bool on) { tt().postRequest(traceulvo::WM_TRACE_SET_LOGGING, on ? 1 : 0); }
bool Tracer::isLogging() { return tt().isLogging(); }
void Tracer::setVisible(bool on) { tt().postRequest(traceulvo::WM_TRACE_SET_VISIBLE, on ? 1 : 0); }
void Tracer::visible(bool on) { setVisible(on); }
void Tracer::toggleVisible() { setVisible(!isVisible()); }
bool Tracer::isVisible() { return tt().isVisible(); }
void Tracer::setVisibleWindow(bool on) { tt().postRequest(traceulvo::WM_TRACE_SHOW_WINDOW, on ? 1 : 0); }
void Tracer::setCaption(const char* text) { tt().setCaption(fromNarrow(text)); }
void Tracer::setCaption(const wchar_t* text) { tt().setCaption(fromWide(text)); }
void Tracer::setCaption(const QString& text) { tt().setCaption(text); }
void Tracer::setTrayIcon(HICON icon) { tt().setTrayIcon(icon); }

// ---- TracerCommonPage

TracerCommonPage& TracerCommonPage::operator=(const TracerCommonPage&) { return *this; }
TracerCommonPage& TracerCommonPage::operator=(TracerCommonPage&&) { return *this; }
void TracerCommonPage::log(const char* text) { send(TracerPage::common, text, traceulvo::level::kLog); }
void TracerCommonPage::log(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kLog); }
void TracerCommonPage::log(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kLog); }
void TracerCommonPage::log(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kLog); }
void TracerCommonPage::log(const QString& text) { send(TracerPage::common, text, traceulvo::level::kLog); }
void TracerCommonPage::log(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kLog); }
void TracerCommonPage::info(const char* text) { send(TracerPage::common, text, traceulvo::level::kInfo); }
void TracerCommonPage::info(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kInfo); }
void TracerCommonPage::info(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info(const QString& text) { send(TracerPage::common, text, traceulvo::level::kInfo); }
void TracerCommonPage::info(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info2(const char* text) { send(TracerPage::common, text, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const QString& text) { send(TracerPage::common, text, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info3(const char* text) { send(TracerPage::common, text, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const QString& text) { send(TracerPage::common, text, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::warn(const char* text) { send(TracerPage::common, text, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const QString& text) { send(TracerPage::common, text, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::error(const char* text) { send(TracerPage::common, text, traceulvo::level::kError); }
void TracerCommonPage::error(const char* text, const char* text2) { send(TracerPage::common, text, text2, traceulvo::level::kError); }
void TracerCommonPage::error(const wchar_t* text) { send(TracerPage::common, text, traceulvo::level::kError); }
void TracerCommonPage::error(const wchar_t* text, const wchar_t* text2) { send(TracerPage::common, text, text2, traceulvo::level::kError); }
void TracerCommonPage::error(const QString& text) { send(TracerPage::common, text, traceulvo::level::kError); }
void TracerCommonPage::error(const QString& text, const QString& text2) { send(TracerPage::common, text, text2, traceulvo::level::kError); }

void TracerCommonPage::trace(const char* text, TraceColor color) { send(TracerPage::common, text, color); }
void TracerCommonPage::trace(const char* text, const char* text2, TraceColor color) { send(TracerPage::common, text, text2, color); }
void TracerCommonPage::trace(const wchar_t* text, TraceColor color) { send(TracerPage::common, text, color); }
void TracerCommonPage::trace(const wchar_t* text, const wchar_t* text2, TraceColor color) { send(TracerPage::common, text, text2, color); }
void TracerCommonPage::trace(const QString& text, TraceColor color) { send(TracerPage::common, text, color); }
void TracerCommonPage::trace(const QString& text, const QString& text2, TraceColor color) { send(TracerPage::common, text, text2, color); }

// ---- TracerThreadPage

TracerThreadPage& TracerThreadPage::operator=(const TracerThreadPage&) { return *this; }
TracerThreadPage& TracerThreadPage::operator=(TracerThreadPage&&) { return *this; }
void TracerThreadPage::log(const char* text) { send(TracerPage::thread, text, traceulvo::level::kLog); }
void TracerThreadPage::log(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kLog); }
void TracerThreadPage::log(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kLog); }
void TracerThreadPage::log(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kLog); }
void TracerThreadPage::log(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kLog); }
void TracerThreadPage::log(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kLog); }
void TracerThreadPage::info(const char* text) { send(TracerPage::thread, text, traceulvo::level::kInfo); }
void TracerThreadPage::info(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kInfo); }
void TracerThreadPage::info(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kInfo); }
void TracerThreadPage::info(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info2(const char* text) { send(TracerPage::thread, text, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info3(const char* text) { send(TracerPage::thread, text, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::warn(const char* text) { send(TracerPage::thread, text, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::error(const char* text) { send(TracerPage::thread, text, traceulvo::level::kError); }
void TracerThreadPage::error(const char* text, const char* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kError); }
void TracerThreadPage::error(const wchar_t* text) { send(TracerPage::thread, text, traceulvo::level::kError); }
void TracerThreadPage::error(const wchar_t* text, const wchar_t* text2) { send(TracerPage::thread, text, text2, traceulvo::level::kError); }
void TracerThreadPage::error(const QString& text) { send(TracerPage::thread, text, traceulvo::level::kError); }
void TracerThreadPage::error(const QString& text, const QString& text2) { send(TracerPage::thread, text, text2, traceulvo::level::kError); }

void TracerThreadPage::trace(const char* text, TraceColor color) { send(TracerPage::thread, text, color); }
void TracerThreadPage::trace(const char* text, const char* text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }
void TracerThreadPage::trace(const wchar_t* text, TraceColor color) { send(TracerPage::thread, text, color); }
void TracerThreadPage::trace(const wchar_t* text, const wchar_t* text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }
void TracerThreadPage::trace(const QString& text, TraceColor color) { send(TracerPage::thread, text, color); }
void TracerThreadPage::trace(const QString& text, const QString& text2, TraceColor color) { send(TracerPage::thread, text, text2, color); }

} // namespace ulvo
