/*
 * Supplies the tracer's page factory with pages that record into snapshots instead of showing
 * anything. A page and the tables made from it share one snapshot, which the registry also holds
 * under the page's name; readers get copies of it. One mutex covers the registry and the
 * snapshots' contents, so tracing threads and the test can work at the same time.
 */
#include "tests/support/storage/fakepages.h"

#include "tracing/tracer.h"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace fakepages {
namespace {

std::mutex g_lock;
// Shared ownership lets a snapshot outlive its page, so a test can still read it after release,
// and lets a page outlive its registry entry.
std::map<std::string, std::shared_ptr<Snapshot>> g_pages;

// Writes item names and numbers into the snapshot of the page that made it. Tables of one page
// therefore share their item numbers: a later write to item 3 replaces the earlier one, whichever
// table it came through. Text values, suffixes and wide-character names are dropped.
class Table final : public ulvo::ITraceTable {
public:
    explicit Table(std::shared_ptr<Snapshot> s) : m_S(std::move(s)) {}
    void setItemName(int item, const char* name) override { with([&](Snapshot& s) { s.names[item] = name ? name : ""; }); }
    void setItemName(int item, const wchar_t*) override {}
    void setItemName(int item, const QString& name) override { setItemName(item, name.toUtf8().constData()); }
    void setItemValueSuffix(int, const char*) override {}
    void setItemValueSuffix(int, const wchar_t*) override {}
    void setItemValueSuffix(int, const QString&) override {}
    // Fractions are cut toward zero: 2.9 is kept as 2 and -2.9 as -2.
    void setItemValue(int item, double value, int) override { set(item, static_cast<long long>(value)); }
    void setItemValue(int item, float value, int) override { set(item, static_cast<long long>(value)); }
    void setItemValue(int item, unsigned long long value, int) override { set(item, static_cast<long long>(value)); }
    void setItemValue(int item, long long value, int) override { set(item, value); }
    void setItemValue(int item, unsigned int value, int) override { set(item, value); }
    void setItemValue(int item, int value, int) override { set(item, value); }
    void setItemValue(int item, unsigned long value, int) override { set(item, static_cast<long long>(value)); }
    void setItemValue(int item, long value, int) override { set(item, value); }
    void setItemValue(int item, unsigned short value, int) override { set(item, value); }
    void setItemValue(int item, short value, int) override { set(item, value); }
    void setItemValue(int item, unsigned char value, int) override { set(item, value); }
    void setItemValue(int item, char value, int) override { set(item, value); }
    void setItemValue(int, const char*) override {}
    void setItemValue(int, const wchar_t*) override {}
    void setItemValue(int, const QString&) override {}
    void release() override { delete this; }
    void removeAllItems() override {}
    QList<int> items() override { return {}; }

private:
    // Runs `f` on the snapshot under the lock. The mutex is not recursive, so `f` must not call
    // page(), clear() or another setter.
    template <class F>
    void with(F f)
    {
        std::lock_guard guard(g_lock);
        f(*m_S);
    }
    void set(int item, long long value)
    {
        with([&](Snapshot& s) { s.values[item] = value; });
    }
    std::shared_ptr<Snapshot> m_S;
};

// Keeps narrow and QString lines, the latter as UTF-8 bytes; wide-character lines are dropped. The
// object is made with new and deletes itself in release(), so the holder must not use it
// afterwards.
class Page final : public ulvo::ITracePage {
public:
    explicit Page(std::shared_ptr<Snapshot> s) : m_S(std::move(s)) {}
    void trace(const char* text, const char* text2, ulvo::TraceColor) override
    {
        // The two texts become one line: "a" and "b" give "a, b", while a null or empty second
        // text gives just "a".
        add(std::string(text ? text : "") + (text2 && *text2 ? std::string(", ") + text2 : ""));
    }
    void trace(const wchar_t*, const wchar_t*, ulvo::TraceColor) override {}
    void trace(const QString& text, const QString& text2, ulvo::TraceColor c) override
    {
        trace(text.toUtf8().constData(), text2.toUtf8().constData(), c);
    }
    void trace(const char* text, ulvo::TraceColor) override { add(text ? text : ""); }
    void trace(const wchar_t*, ulvo::TraceColor) override {}
    void trace(const QString& text, ulvo::TraceColor c) override { trace(text.toUtf8().constData(), c); }
    void release() override
    {
        {
            // Marked before the delete, because m_S goes with the page. The inner scope drops the
            // lock before the object is destroyed.
            std::lock_guard guard(g_lock);
            m_S->released = true;
        }
        delete this;
    }
    // A child page is registered under its own name alone, with no link to this page, so page()
    // finds it like a top-level one.
    ulvo::ITracePage* createPage(int, const char* name, HICON) override { return ulvo::Tracer::createThreadPage(0, name, nullptr); }
    ulvo::ITracePage* createPage(int, const wchar_t*, HICON) override { return nullptr; }
    ulvo::ITracePage* createPage(int, const QString&, HICON) override { return nullptr; }
    ulvo::ITraceTable* createTable(int) override { return new Table(m_S); }
    void setName(const char*) override {}
    void setName(const wchar_t*) override {}
    void setName(const QString&) override {}
    QString name() override { return {}; }
    QString fullName(QChar) override { return {}; }
    void setIcon(HICON) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

private:
    void add(const std::string& line)
    {
        std::lock_guard guard(g_lock);
        m_S->lines.push_back(line);
    }
    std::shared_ptr<Snapshot> m_S;
};

} // namespace

Snapshot page(const std::string& name)
{
    std::lock_guard guard(g_lock);
    auto it = g_pages.find(name);
    // The copy is made while the lock is held, so later tracing does not change what the caller
    // got. An unknown name yields an empty snapshot with `exists` false, and no entry is added.
    return it == g_pages.end() ? Snapshot{} : *it->second;
}

bool traced(const std::string& name, const std::string& part)
{
    // The loop keeps the returned copy alive and searches it without the lock. `part` may match
    // anywhere in a line, but not across two lines.
    for (const std::string& line : page(name).lines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

void clear()
{
    std::lock_guard guard(g_lock);
    // Pages still in use keep writing to their own snapshots, which can no longer be found by
    // name.
    g_pages.clear();
}

} // namespace fakepages

ulvo::ITracePage* ulvo::Tracer::createThreadPage(int, const char* name, HICON)
{
    auto s = std::make_shared<fakepages::Snapshot>();
    s->exists = true;
    {
        std::lock_guard guard(fakepages::g_lock);
        // A second page of the same name replaces the first in the registry. The older page keeps
        // its own snapshot, so its lines do not mix with the new ones. A null name is filed under
        // the empty string.
        fakepages::g_pages[name ? name : ""] = s;
    }
    return new fakepages::Page(s);
}
