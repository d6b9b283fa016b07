/*
 * Hands each page call to the single TraceThread, passing the handle itself so the thread can tell
 * which page is meant. The char and wchar_t forms turn their text into a QString first, so only
 * one text type goes further. A handle registers with its model when built and must be unlinked
 * again before it is destroyed. In between, the calls test model() and do nothing or return an
 * empty result when it is null; release() alone goes to the thread without that test.
 */
#include "tracing/proxytracepage.h"

#include "tracing/check.h"
#include "tracing/pagemodel.h"
#include "tracing/tracethread.h"
#include "tracing/tracetext.h"

namespace traceulvo {
namespace {
TraceThread& tt() { return TraceThread::instance(); }
} // namespace

ProxyTracePage::ProxyTracePage(PageModel* model, bool owner, TraceRun* run)
    : PageLink(model), m_runAndOwner(reinterpret_cast<std::uintptr_t>(run) | (owner ? kOwnerBit : 0))
{
    TRACEULVO_CHECK(model);
    // The owner flag occupies the lowest address bit: a run at 0x1000 is stored as 0x1001 for an
    // owning handle. An odd address would read back as owned and as a different run.
    TRACEULVO_CHECK((reinterpret_cast<std::uintptr_t>(run) & kOwnerBit) == 0);
    model->addHandle(this);
}

// The model was given this handle's address when it was built, so the link must be cut first.
ProxyTracePage::~ProxyTracePage() { TRACEULVO_CHECK(m_model.load() == nullptr); }

void ProxyTracePage::trace(const char* text, const char* text2, ulvo::TraceColor color)
{
    // Both tests come before the conversions, so a message that is not accepted builds no QString.
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, fromNarrow(text), fromNarrow(text2), color);
}

void ProxyTracePage::trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color)
{
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, fromWide(text), fromWide(text2), color);
}

void ProxyTracePage::trace(const QString& text, const QString& text2, ulvo::TraceColor color)
{
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, text, text2, color);
}

void ProxyTracePage::trace(const char* text, ulvo::TraceColor color)
{
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, fromNarrow(text), QString(), color);
}

void ProxyTracePage::trace(const wchar_t* text, ulvo::TraceColor color)
{
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, fromWide(text), QString(), color);
}

void ProxyTracePage::trace(const QString& text, ulvo::TraceColor color)
{
    if (model() && tt().acceptsMessages())
        tt().tracePage(this, text, QString(), color);
}

void ProxyTracePage::release() { tt().releasePage(this); }

ulvo::ITracePage* ProxyTracePage::createPage(int capacity, const char* name, HICON icon)
{
    return createPage(capacity, fromNarrow(name), icon);
}

ulvo::ITracePage* ProxyTracePage::createPage(int capacity, const wchar_t* name, HICON icon)
{
    return createPage(capacity, fromWide(name), icon);
}

ulvo::ITracePage* ProxyTracePage::createPage(int capacity, const QString& name, HICON icon)
{
    return model() ? tt().createChildPage(this, capacity, name, icon) : nullptr;
}

ulvo::ITraceTable* ProxyTracePage::createTable(int)
{
    return model() ? tt().createTable(this) : nullptr;
}

void ProxyTracePage::setName(const char* name) { setName(fromNarrow(name)); }

void ProxyTracePage::setName(const wchar_t* name) { setName(fromWide(name)); }

void ProxyTracePage::setName(const QString& name)
{
    if (model())
        tt().renamePage(this, name);
}

QString ProxyTracePage::name() { return model() ? tt().pageName(this) : QString(); }

QString ProxyTracePage::fullName(QChar separator)
{
    return model() ? tt().pageFullName(this, separator) : QString();
}

void ProxyTracePage::setIcon(HICON icon)
{
    if (model())
        tt().setPageIcon(this, icon);
}

ulvo::ITraceTable* ProxyTracePage::table() { return model() ? tt().pageTable(this) : nullptr; }

} // namespace traceulvo
