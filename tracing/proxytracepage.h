#pragma once
// The page handles given to callers (ulvo::ITracePage): each forwards its operations to the
// trace thread and turns dead, doing nothing, when its page ends.
#include "tracing/itracepage.h"
#include "tracing/modellink.h"

#include <QString>

#include <cstdint>

namespace traceulvo {

class TraceRun;

class ProxyTracePage : public ulvo::ITracePage, public PageLink {
public:
    // Made by the trace thread under the tracer lock: joins the page's handles.
    ProxyTracePage(PageModel* model, bool owner, TraceRun* run);
    ~ProxyTracePage() override;

    bool owner() const { return (m_runAndOwner & kOwnerBit) != 0; }
    TraceRun* run() const { return reinterpret_cast<TraceRun*>(m_runAndOwner & ~kOwnerBit); }

    void trace(const char* text, const char* text2, ulvo::TraceColor color) override;
    void trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color) override;
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) override;
    void trace(const char* text, ulvo::TraceColor color) override;
    void trace(const wchar_t* text, ulvo::TraceColor color) override;
    void trace(const QString& text, ulvo::TraceColor color) override;
    void release() override;
    ulvo::ITracePage* createPage(int capacity, const char* name, HICON icon) override;
    ulvo::ITracePage* createPage(int capacity, const wchar_t* name, HICON icon) override;
    ulvo::ITracePage* createPage(int capacity, const QString& name, HICON icon) override;
    ulvo::ITraceTable* createTable(int reserved) override;
    void setName(const char* name) override;
    void setName(const wchar_t* name) override;
    void setName(const QString& name) override;
    QString name() override;
    QString fullName(QChar separator) override;
    void setIcon(HICON icon) override;
    ulvo::ITraceTable* table() override;

private:
    // The run and the owner flag share one word (a run is aligned, its lowest address bit is
    // free): a large station holds a handle for each of its tens of thousands of pages, and
    // three words fit a smaller heap block than four.
    static constexpr std::uintptr_t kOwnerBit = 1;
    const std::uintptr_t m_runAndOwner;
};

// The handle on the common page: it never owns the page and cannot rename it or change its icon.
class ProxyCommonTracePage final : public ProxyTracePage {
public:
    ProxyCommonTracePage(PageModel* model, TraceRun* run) : ProxyTracePage(model, false, run) {}

    void setName(const char*) override {}
    void setName(const wchar_t*) override {}
    void setName(const QString&) override {}
    void setIcon(HICON) override {}
};

} // namespace traceulvo
