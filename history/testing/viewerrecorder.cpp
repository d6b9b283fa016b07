// A stand-in for the tracing library's page creation and viewer requests (see viewerrecorder.h).
// Texts are kept as UTF-8: narrow texts of the callers are Windows-1251.
#include "history/testing/viewerrecorder.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/threads.h"
#include "tracing/tracer.h"

#include <QString>

#include <cstring>
#include <mutex>

namespace viewerrecorder {
namespace {

// Keeps in memory what callers ask of the trace viewer, so that a test can read it back later.
// Requests arrive through Tracer's static functions or through the RecordingPage handles these
// return; texts pass through utf8 and land in shared vectors under g_lock. A handle carries the
// number of its page, not the record, so the record stays when the handle deletes itself. The
// query functions hand out copies, which a test can walk while device threads go on recording.
std::mutex g_lock;
// Only grows: the page with id N sits at index N - 1, and the lookups by m_id and line.page rest
// on that. Erasing an entry would break every handle still held.
std::vector<Page> g_pages;
std::vector<Line> g_lines;
std::vector<std::string> g_captions;
int g_trayIcons = 0;
// How many pages existed at the last clear(). With 3 here, pages() starts at the page with id 4.
std::size_t g_firstPage = 0;

// A null text becomes an empty string, so the record does not tell null from empty.
std::string utf8(const char* text) { return text ? cp1251::toQString(text).toStdString() : std::string(); }
std::string utf8(const wchar_t* text) { return text ? QString::fromWCharArray(text).toStdString() : std::string(); }
std::string utf8(const QString& text) { return text.toStdString(); }

class RecordingPage final : public ulvo::ITracePage {
public:
    RecordingPage(int id, bool owning) : m_id(id), m_owning(owning) {}

    // The number is taken and the page stored under one lock, so two threads cannot get the same
    // id. With 2 pages stored, the new one gets id 3 and goes to index 2. The thread noted is the
    // caller's.
    static RecordingPage* make(int parent, const std::string& name, bool threadPage, HICON icon)
    {
        std::lock_guard guard(g_lock);
        Page page;
        page.id = static_cast<int>(g_pages.size()) + 1;
        page.parent = parent;
        page.name = name;
        page.threadPage = threadPage;
        page.withIcon = icon != nullptr;
        page.thread = GetCurrentThreadId();
        g_pages.push_back(page);
        return new RecordingPage(page.id, true);
    }

    void trace(const char* text, const char* text2, ulvo::TraceColor color) override { add(utf8(text), utf8(text2), color); }
    void trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color) override
    {
        add(utf8(text), utf8(text2), color);
    }
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) override
    {
        add(utf8(text), utf8(text2), color);
    }
    void trace(const char* text, ulvo::TraceColor color) override { add(utf8(text), {}, color); }
    void trace(const wchar_t* text, ulvo::TraceColor color) override { add(utf8(text), {}, color); }
    void trace(const QString& text, ulvo::TraceColor color) override { add(utf8(text), {}, color); }
    void release() override
    {
        // The count stays in the page's record after the handle is gone, which lets a test see a
        // second release of the same page. The lock is given up before the object deletes itself;
        // the caller must not touch the handle afterwards.
        if (m_owning) {
            std::lock_guard guard(g_lock);
            ++g_pages[static_cast<std::size_t>(m_id - 1)].released;
        }
        delete this;
    }
    // The child takes this page's number as its parent; the first argument is not recorded.
    ITracePage* createPage(int, const char* name, HICON icon) override { return make(m_id, utf8(name), false, icon); }
    ITracePage* createPage(int, const wchar_t* name, HICON icon) override { return make(m_id, utf8(name), false, icon); }
    ITracePage* createPage(int, const QString& name, HICON icon) override { return make(m_id, utf8(name), false, icon); }
    ulvo::ITraceTable* createTable(int) override { return nullptr; }
    void setName(const char* name) override { rename(utf8(name)); }
    void setName(const wchar_t* name) override { rename(utf8(name)); }
    void setName(const QString& name) override { rename(utf8(name)); }
    QString name() override
    {
        std::lock_guard guard(g_lock);
        return QString::fromStdString(g_pages[static_cast<std::size_t>(m_id - 1)].name);
    }
    // Gives the plain name, without parents or separator.
    QString fullName(QChar) override { return name(); }
    void setIcon(HICON) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

private:
    // A line keeps the page's number and not its name, so a later rename also changes the name
    // under which linesOf finds it.
    void add(std::string text, std::string text2, ulvo::TraceColor color)
    {
        std::lock_guard guard(g_lock);
        g_lines.push_back(Line{m_id, std::move(text), std::move(text2), static_cast<unsigned>(color)});
    }
    void rename(std::string name)
    {
        std::lock_guard guard(g_lock);
        g_pages[static_cast<std::size_t>(m_id - 1)].name = std::move(name);
    }

    int m_id;
    bool m_owning;
};

} // namespace

std::vector<Page> pages()
{
    std::lock_guard guard(g_lock);
    return std::vector<Page>(g_pages.begin() + static_cast<std::ptrdiff_t>(g_firstPage), g_pages.end());
}

std::vector<Line> lines()
{
    std::lock_guard guard(g_lock);
    return g_lines;
}

std::vector<Line> linesOf(const std::string& name)
{
    std::lock_guard guard(g_lock);
    std::vector<Line> out;
    // Lines written through a handle from before the last clear() are passed over here, though
    // lines() still returns them. With g_firstPage at 3, a line of page 3 is skipped and one of
    // page 4 is looked up at index 3.
    for (const Line& line : g_lines)
        if (static_cast<std::size_t>(line.page) > g_firstPage && g_pages[static_cast<std::size_t>(line.page - 1)].name == name)
            out.push_back(line);
    return out;
}

bool anyLineContains(const std::string& part)
{
    // lines() takes the lock itself and returns a copy. Holding g_lock around this loop would lock
    // the mutex twice on one thread. An empty part matches as soon as there is one line.
    for (const Line& line : lines())
        if (line.text.find(part) != std::string::npos || line.text2.find(part) != std::string::npos)
            return true;
    return false;
}

std::vector<std::string> captions()
{
    std::lock_guard guard(g_lock);
    return g_captions;
}

int trayIcons()
{
    std::lock_guard guard(g_lock);
    return g_trayIcons;
}

void clear()
{
    std::lock_guard guard(g_lock);
    // Pages keep their numbers (handles still held by devices point at them); pages() shows only
    // the newer ones.
    g_firstPage = g_pages.size();
    g_lines.clear();
    g_captions.clear();
    g_trayIcons = 0;
}

} // namespace viewerrecorder

// Parent 0 marks a page without a parent. The three overloads differ only in how the name is
// turned into UTF-8.
ulvo::ITracePage* ulvo::Tracer::createThreadPage(int, const char* name, HICON icon)
{
    return viewerrecorder::RecordingPage::make(0, viewerrecorder::utf8(name), true, icon);
}

ulvo::ITracePage* ulvo::Tracer::createThreadPage(int, const wchar_t* name, HICON icon)
{
    return viewerrecorder::RecordingPage::make(0, viewerrecorder::utf8(name), true, icon);
}

ulvo::ITracePage* ulvo::Tracer::createThreadPage(int, const QString& name, HICON icon)
{
    return viewerrecorder::RecordingPage::make(0, viewerrecorder::utf8(name), true, icon);
}

void ulvo::Tracer::setCaption(const char* text)
{
    // Captions are appended, not replaced, so their number tells how often the caption was set.
    std::lock_guard guard(viewerrecorder::g_lock);
    viewerrecorder::g_captions.push_back(viewerrecorder::utf8(text));
}

void ulvo::Tracer::setCaption(const QString& text)
{
    std::lock_guard guard(viewerrecorder::g_lock);
    viewerrecorder::g_captions.push_back(viewerrecorder::utf8(text));
}

void ulvo::Tracer::setTrayIcon(HICON icon)
{
    std::lock_guard guard(viewerrecorder::g_lock);
    // A null icon leaves the count as it was.
    if (icon)
        ++viewerrecorder::g_trayIcons;
}
