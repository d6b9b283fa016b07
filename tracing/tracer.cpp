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

// Texts are converted only when the message will be taken.
void common(const QString& text, const QString& text2, TraceColor color)
{
    tt().traceCommon(text, text2, color);
}
void common(const char* text, const char* text2, TraceColor color)
{
    if (tt().acceptsMessages())
        tt().traceCommon(fromNarrow(text), fromNarrow(text2), color);
}
void common(const wchar_t* text, const wchar_t* text2, TraceColor color)
{
    if (tt().acceptsMessages())
        tt().traceCommon(fromWide(text), fromWide(text2), color);
}
void thread(const QString& text, const QString& text2, TraceColor color)
{
    tt().traceThread(text, text2, color);
}
void thread(const char* text, const char* text2, TraceColor color)
{
    if (tt().acceptsMessages())
        tt().traceThread(fromNarrow(text), fromNarrow(text2), color);
}
void thread(const wchar_t* text, const wchar_t* text2, TraceColor color)
{
    if (tt().acceptsMessages())
        tt().traceThread(fromWide(text), fromWide(text2), color);
}

const char* const noNarrow = nullptr;
const wchar_t* const noWide = nullptr;

} // namespace

// ---- Tracer

Tracer::Tracer() = default;
Tracer::~Tracer() = default;
Tracer& Tracer::operator=(const Tracer&) { return *this; }

void Tracer::traceCommonPage(const char* text, TraceColor color) { common(text, noNarrow, color); }
void Tracer::traceCommonPage(const char* text, const char* text2, TraceColor color) { common(text, text2, color); }
void Tracer::traceCommonPage(const wchar_t* text, TraceColor color) { common(text, noWide, color); }
void Tracer::traceCommonPage(const wchar_t* text, const wchar_t* text2, TraceColor color) { common(text, text2, color); }
void Tracer::traceCommonPage(const QString& text, TraceColor color) { common(text, QString(), color); }
void Tracer::traceCommonPage(const QString& text, const QString& text2, TraceColor color) { common(text, text2, color); }
void Tracer::traceThreadPage(const char* text, TraceColor color) { thread(text, noNarrow, color); }
void Tracer::traceThreadPage(const char* text, const char* text2, TraceColor color) { thread(text, text2, color); }
void Tracer::traceThreadPage(const wchar_t* text, TraceColor color) { thread(text, noWide, color); }
void Tracer::traceThreadPage(const wchar_t* text, const wchar_t* text2, TraceColor color) { thread(text, text2, color); }
void Tracer::traceThreadPage(const QString& text, TraceColor color) { thread(text, QString(), color); }
void Tracer::traceThreadPage(const QString& text, const QString& text2, TraceColor color) { thread(text, text2, color); }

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
void TracerCommonPage::log(const char* text) { common(text, noNarrow, traceulvo::level::kLog); }
void TracerCommonPage::log(const char* text, const char* text2) { common(text, text2, traceulvo::level::kLog); }
void TracerCommonPage::log(const wchar_t* text) { common(text, noWide, traceulvo::level::kLog); }
void TracerCommonPage::log(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kLog); }
void TracerCommonPage::log(const QString& text) { common(text, QString(), traceulvo::level::kLog); }
void TracerCommonPage::log(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kLog); }
void TracerCommonPage::info(const char* text) { common(text, noNarrow, traceulvo::level::kInfo); }
void TracerCommonPage::info(const char* text, const char* text2) { common(text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info(const wchar_t* text) { common(text, noWide, traceulvo::level::kInfo); }
void TracerCommonPage::info(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info(const QString& text) { common(text, QString(), traceulvo::level::kInfo); }
void TracerCommonPage::info(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kInfo); }
void TracerCommonPage::info2(const char* text) { common(text, noNarrow, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const char* text, const char* text2) { common(text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const wchar_t* text) { common(text, noWide, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const QString& text) { common(text, QString(), traceulvo::level::kInfo2); }
void TracerCommonPage::info2(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kInfo2); }
void TracerCommonPage::info3(const char* text) { common(text, noNarrow, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const char* text, const char* text2) { common(text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const wchar_t* text) { common(text, noWide, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const QString& text) { common(text, QString(), traceulvo::level::kInfo3); }
void TracerCommonPage::info3(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kInfo3); }
void TracerCommonPage::warn(const char* text) { common(text, noNarrow, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const char* text, const char* text2) { common(text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const wchar_t* text) { common(text, noWide, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::warn(const QString& text) { common(text, QString(), traceulvo::level::kWarn); }
void TracerCommonPage::warn(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kWarn); }
void TracerCommonPage::error(const char* text) { common(text, noNarrow, traceulvo::level::kError); }
void TracerCommonPage::error(const char* text, const char* text2) { common(text, text2, traceulvo::level::kError); }
void TracerCommonPage::error(const wchar_t* text) { common(text, noWide, traceulvo::level::kError); }
void TracerCommonPage::error(const wchar_t* text, const wchar_t* text2) { common(text, text2, traceulvo::level::kError); }
void TracerCommonPage::error(const QString& text) { common(text, QString(), traceulvo::level::kError); }
void TracerCommonPage::error(const QString& text, const QString& text2) { common(text, text2, traceulvo::level::kError); }

void TracerCommonPage::trace(const char* text, TraceColor color) { common(text, noNarrow, color); }
void TracerCommonPage::trace(const char* text, const char* text2, TraceColor color) { common(text, text2, color); }
void TracerCommonPage::trace(const wchar_t* text, TraceColor color) { common(text, noWide, color); }
void TracerCommonPage::trace(const wchar_t* text, const wchar_t* text2, TraceColor color) { common(text, text2, color); }
void TracerCommonPage::trace(const QString& text, TraceColor color) { common(text, QString(), color); }
void TracerCommonPage::trace(const QString& text, const QString& text2, TraceColor color) { common(text, text2, color); }

// ---- TracerThreadPage

TracerThreadPage& TracerThreadPage::operator=(const TracerThreadPage&) { return *this; }
TracerThreadPage& TracerThreadPage::operator=(TracerThreadPage&&) { return *this; }
void TracerThreadPage::log(const char* text) { thread(text, noNarrow, traceulvo::level::kLog); }
void TracerThreadPage::log(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kLog); }
void TracerThreadPage::log(const wchar_t* text) { thread(text, noWide, traceulvo::level::kLog); }
void TracerThreadPage::log(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kLog); }
void TracerThreadPage::log(const QString& text) { thread(text, QString(), traceulvo::level::kLog); }
void TracerThreadPage::log(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kLog); }
void TracerThreadPage::info(const char* text) { thread(text, noNarrow, traceulvo::level::kInfo); }
void TracerThreadPage::info(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info(const wchar_t* text) { thread(text, noWide, traceulvo::level::kInfo); }
void TracerThreadPage::info(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info(const QString& text) { thread(text, QString(), traceulvo::level::kInfo); }
void TracerThreadPage::info(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kInfo); }
void TracerThreadPage::info2(const char* text) { thread(text, noNarrow, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const wchar_t* text) { thread(text, noWide, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const QString& text) { thread(text, QString(), traceulvo::level::kInfo2); }
void TracerThreadPage::info2(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kInfo2); }
void TracerThreadPage::info3(const char* text) { thread(text, noNarrow, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const wchar_t* text) { thread(text, noWide, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const QString& text) { thread(text, QString(), traceulvo::level::kInfo3); }
void TracerThreadPage::info3(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kInfo3); }
void TracerThreadPage::warn(const char* text) { thread(text, noNarrow, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const wchar_t* text) { thread(text, noWide, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::warn(const QString& text) { thread(text, QString(), traceulvo::level::kWarn); }
void TracerThreadPage::warn(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kWarn); }
void TracerThreadPage::error(const char* text) { thread(text, noNarrow, traceulvo::level::kError); }
void TracerThreadPage::error(const char* text, const char* text2) { thread(text, text2, traceulvo::level::kError); }
void TracerThreadPage::error(const wchar_t* text) { thread(text, noWide, traceulvo::level::kError); }
void TracerThreadPage::error(const wchar_t* text, const wchar_t* text2) { thread(text, text2, traceulvo::level::kError); }
void TracerThreadPage::error(const QString& text) { thread(text, QString(), traceulvo::level::kError); }
void TracerThreadPage::error(const QString& text, const QString& text2) { thread(text, text2, traceulvo::level::kError); }

void TracerThreadPage::trace(const char* text, TraceColor color) { thread(text, noNarrow, color); }
void TracerThreadPage::trace(const char* text, const char* text2, TraceColor color) { thread(text, text2, color); }
void TracerThreadPage::trace(const wchar_t* text, TraceColor color) { thread(text, noWide, color); }
void TracerThreadPage::trace(const wchar_t* text, const wchar_t* text2, TraceColor color) { thread(text, text2, color); }
void TracerThreadPage::trace(const QString& text, TraceColor color) { thread(text, QString(), color); }
void TracerThreadPage::trace(const QString& text, const QString& text2, TraceColor color) { thread(text, text2, color); }

} // namespace ulvo
