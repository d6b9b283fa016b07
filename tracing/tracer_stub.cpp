// The tracing API as it behaves while no trace thread runs: every message is dropped, every
// viewer request is dropped, no page can be created or found, logging and visibility read false.
//
// This is the whole behaviour until the trace thread exists; the file is then replaced by the
// implementation that starts the thread on the first page creation. Callers may rely on exactly
// what they see here for the time before that first creation.
#include "tracing/tracer.h"

#include <QString>

namespace ulvo {

// ---- Tracer

Tracer::Tracer() = default;
// Constructor and destructor are protected in the header, so only derived classes can build or
// destroy a Tracer; other code uses the static functions without an object.
Tracer::~Tracer() = default;
// A Tracer has no data members, so there is nothing to copy and self-assignment needs no test.
Tracer& Tracer::operator=(const Tracer&) { return *this; }

// The parameters stay unnamed because no body reads them. A text pointer is not dereferenced here,
// so a null or very long text makes no difference.
void Tracer::traceCommonPage(const char*, TraceColor) {}
void Tracer::traceCommonPage(const char*, const char*, TraceColor) {}
void Tracer::traceCommonPage(const wchar_t*, TraceColor) {}
void Tracer::traceCommonPage(const wchar_t*, const wchar_t*, TraceColor) {}
// The call itself costs next to nothing, but a QString built for the argument is still built by
// the caller before the text is dropped.
void Tracer::traceCommonPage(const QString&, TraceColor) {}
void Tracer::traceCommonPage(const QString&, const QString&, TraceColor) {}
// The calling thread is not looked up, so the result is the same whether or not the thread once
// asked for a page.
void Tracer::traceThreadPage(const char*, TraceColor) {}
void Tracer::traceThreadPage(const char*, const char*, TraceColor) {}
void Tracer::traceThreadPage(const wchar_t*, TraceColor) {}
void Tracer::traceThreadPage(const wchar_t*, const wchar_t*, TraceColor) {}
void Tracer::traceThreadPage(const QString&, TraceColor) {}
void Tracer::traceThreadPage(const QString&, const QString&, TraceColor) {}

// Null is the same answer the header gives for a trace thread that cannot start, so callers must
// test the result before they use it. No handle exists, hence nothing has to be released, and the
// icon stays with the caller.
ITracePage* Tracer::createRootPage(int, const char*, HICON) { return nullptr; }
ITracePage* Tracer::createRootPage(int, const wchar_t*, HICON) { return nullptr; }
ITracePage* Tracer::createRootPage(int, const QString&, HICON) { return nullptr; }
// Nothing is registered for the calling thread either: a second call returns null again instead of
// a handle on the first page.
ITracePage* Tracer::createThreadPage(int, const char*, HICON) { return nullptr; }
ITracePage* Tracer::createThreadPage(int, const wchar_t*, HICON) { return nullptr; }
ITracePage* Tracer::createThreadPage(int, const QString&, HICON) { return nullptr; }
// With no pages to search, neither the name nor the separator is looked at, and an empty name
// finds nothing too.
ITracePage* Tracer::findPage(const char*, char) { return nullptr; }
ITracePage* Tracer::findPage(const wchar_t*, wchar_t) { return nullptr; }
ITracePage* Tracer::findPage(const QString&, QChar) { return nullptr; }
// Unlike the other lookups, this one is declared as starting the trace thread; here it starts
// none, so even the common page can be null and its handle needs the same test.
ITracePage* Tracer::getCommonPage() { return nullptr; }
ITracePage* Tracer::getThreadPage(unsigned) { return nullptr; }

// The request is not remembered: setLogging(true) followed by isLogging() still gives false, and
// nothing is replayed to a viewer later.
void Tracer::setLogging(bool) {}
bool Tracer::isLogging() { return false; }
void Tracer::setVisible(bool) {}
void Tracer::visible(bool) {}
// There is no setting to negate, so isVisible() reads false after one call as well as after two.
void Tracer::toggleVisible() {}
bool Tracer::isVisible() { return false; }
void Tracer::setVisibleWindow(bool) {}
// The caption is neither kept nor copied, so the caller may free its text as soon as the call
// returns.
void Tracer::setCaption(const char*) {}
void Tracer::setCaption(const wchar_t*) {}
void Tracer::setCaption(const QString&) {}
// The icon is neither copied nor destroyed; the caller goes on owning it.
void Tracer::setTrayIcon(HICON) {}

// ---- TracerCommonPage

TracerCommonPage& TracerCommonPage::operator=(const TracerCommonPage&) { return *this; }
// There is no state to move, so the source is left as it was. Because the class declares a move
// assignment, its implicit copy constructor is deleted: objects can be assigned to each other but
// not copy-constructed.
TracerCommonPage& TracerCommonPage::operator=(TracerCommonPage&&) { return *this; }

// Each level function has an empty body of its own and does not go through trace(), so a change to
// trace() alone would not reach the levels.
void TracerCommonPage::log(const char*) {}
void TracerCommonPage::log(const char*, const char*) {}
void TracerCommonPage::log(const wchar_t*) {}
void TracerCommonPage::log(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::log(const QString&) {}
void TracerCommonPage::log(const QString&, const QString&) {}
void TracerCommonPage::info(const char*) {}
void TracerCommonPage::info(const char*, const char*) {}
void TracerCommonPage::info(const wchar_t*) {}
void TracerCommonPage::info(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::info(const QString&) {}
void TracerCommonPage::info(const QString&, const QString&) {}
void TracerCommonPage::info2(const char*) {}
void TracerCommonPage::info2(const char*, const char*) {}
void TracerCommonPage::info2(const wchar_t*) {}
void TracerCommonPage::info2(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::info2(const QString&) {}
void TracerCommonPage::info2(const QString&, const QString&) {}
void TracerCommonPage::info3(const char*) {}
void TracerCommonPage::info3(const char*, const char*) {}
void TracerCommonPage::info3(const wchar_t*) {}
void TracerCommonPage::info3(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::info3(const QString&) {}
void TracerCommonPage::info3(const QString&, const QString&) {}
void TracerCommonPage::warn(const char*) {}
void TracerCommonPage::warn(const char*, const char*) {}
void TracerCommonPage::warn(const wchar_t*) {}
void TracerCommonPage::warn(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::warn(const QString&) {}
void TracerCommonPage::warn(const QString&, const QString&) {}
void TracerCommonPage::error(const char*) {}
void TracerCommonPage::error(const char*, const char*) {}
void TracerCommonPage::error(const wchar_t*) {}
void TracerCommonPage::error(const wchar_t*, const wchar_t*) {}
void TracerCommonPage::error(const QString&) {}
void TracerCommonPage::error(const QString&, const QString&) {}

// Protected, so only this class and classes derived from it can call these; they do not forward to
// Tracer::traceCommonPage.
void TracerCommonPage::trace(const char*, TraceColor) {}
void TracerCommonPage::trace(const char*, const char*, TraceColor) {}
void TracerCommonPage::trace(const wchar_t*, TraceColor) {}
void TracerCommonPage::trace(const wchar_t*, const wchar_t*, TraceColor) {}
void TracerCommonPage::trace(const QString&, TraceColor) {}
void TracerCommonPage::trace(const QString&, const QString&, TraceColor) {}

// ---- TracerThreadPage

TracerThreadPage& TracerThreadPage::operator=(const TracerThreadPage&) { return *this; }
// As in TracerCommonPage, there is nothing to move, and declaring this operator removes the
// implicit copy constructor.
TracerThreadPage& TracerThreadPage::operator=(TracerThreadPage&&) { return *this; }

// These bodies repeat those of TracerCommonPage: with no pages, a message for the thread's page
// and one for the common page end alike.
void TracerThreadPage::log(const char*) {}
void TracerThreadPage::log(const char*, const char*) {}
void TracerThreadPage::log(const wchar_t*) {}
void TracerThreadPage::log(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::log(const QString&) {}
void TracerThreadPage::log(const QString&, const QString&) {}
void TracerThreadPage::info(const char*) {}
void TracerThreadPage::info(const char*, const char*) {}
void TracerThreadPage::info(const wchar_t*) {}
void TracerThreadPage::info(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::info(const QString&) {}
void TracerThreadPage::info(const QString&, const QString&) {}
void TracerThreadPage::info2(const char*) {}
void TracerThreadPage::info2(const char*, const char*) {}
void TracerThreadPage::info2(const wchar_t*) {}
void TracerThreadPage::info2(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::info2(const QString&) {}
void TracerThreadPage::info2(const QString&, const QString&) {}
void TracerThreadPage::info3(const char*) {}
void TracerThreadPage::info3(const char*, const char*) {}
void TracerThreadPage::info3(const wchar_t*) {}
void TracerThreadPage::info3(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::info3(const QString&) {}
void TracerThreadPage::info3(const QString&, const QString&) {}
void TracerThreadPage::warn(const char*) {}
void TracerThreadPage::warn(const char*, const char*) {}
void TracerThreadPage::warn(const wchar_t*) {}
void TracerThreadPage::warn(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::warn(const QString&) {}
void TracerThreadPage::warn(const QString&, const QString&) {}
void TracerThreadPage::error(const char*) {}
void TracerThreadPage::error(const char*, const char*) {}
void TracerThreadPage::error(const wchar_t*) {}
void TracerThreadPage::error(const wchar_t*, const wchar_t*) {}
void TracerThreadPage::error(const QString&) {}
void TracerThreadPage::error(const QString&, const QString&) {}

// Independent of Tracer::traceThreadPage, which has its own empty bodies.
void TracerThreadPage::trace(const char*, TraceColor) {}
void TracerThreadPage::trace(const char*, const char*, TraceColor) {}
void TracerThreadPage::trace(const wchar_t*, TraceColor) {}
void TracerThreadPage::trace(const wchar_t*, const wchar_t*, TraceColor) {}
void TracerThreadPage::trace(const QString&, TraceColor) {}
void TracerThreadPage::trace(const QString&, const QString&, TraceColor) {}

} // namespace ulvo
