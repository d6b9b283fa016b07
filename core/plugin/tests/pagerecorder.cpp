// A stand-in for the root trace pages of the tracing library.
#include "core/plugin/tests/pagerecorder.h"

#include "tracing/tracer.h"

#include <mutex>

#include <memory>
#include <vector>

namespace pagerecorder {
namespace {

// A text of its own: a literal of a library's (QStringLiteral) points into that library, which
// may be unloaded before the recorded lines go at the program's exit.
QString ownCopy(const QString& text) { return QString(text.constData(), text.size()); }

// The part of a page that outlives it: the page and records() share it, so the names can still be
// read after release() has deleted the page.
struct Record {
    QStringList names;
};

// Guards records(), allLines() and the names of each Record. It is not recursive, so a function
// that holds it must not call another one here that takes it.
std::mutex& mutex()
{
    static std::mutex m;
    return m;
}
// One entry a page in order of creation, until clear(). Being a local static, the list is made on
// first use, so a page created during static initialization still finds it ready.
std::vector<std::shared_ptr<Record>>& records()
{
    static std::vector<std::shared_ptr<Record>> r;
    return r;
}
QList<Line>& allLines()
{
    static QList<Line> l;
    return l;
}

// Pages share one list of lines but have a Record each, so a line can't be traced back to its
// page.
class RecordingPage final : public ulvo::ITracePage {
public:
    explicit RecordingPage(const QString& name) : record_(std::make_shared<Record>())
    {
        record_->names << ownCopy(name);
        std::lock_guard lock(mutex());
        records().push_back(record_);
    }

    void trace(const char* text, const char* text2, ulvo::TraceColor color) override
    {
        // The second text follows after a comma and a blank; when it is null or empty the
        // separator is left out too. "a" and "b" give "a, b", "a" and "" give "a".
        add(QString::fromLatin1(text) + (text2 && *text2 ? QStringLiteral(", ") + QString::fromLatin1(text2) : QString()), color);
    }
    void trace(const wchar_t* text, const wchar_t* text2, ulvo::TraceColor color) override
    {
        add(QString::fromWCharArray(text) + (text2 && *text2 ? QStringLiteral(", ") + QString::fromWCharArray(text2) : QString()),
            color);
    }
    void trace(const QString& text, const QString& text2, ulvo::TraceColor color) override
    {
        add(text + (text2.isEmpty() ? QString() : QStringLiteral(", ") + text2), color);
    }
    void trace(const char* text, ulvo::TraceColor color) override { add(QString::fromLatin1(text), color); }
    void trace(const wchar_t* text, ulvo::TraceColor color) override { add(QString::fromWCharArray(text), color); }
    void trace(const QString& text, ulvo::TraceColor color) override { add(text, color); }
    // The page deletes itself, so it has to come from new, as those of createPage() and
    // createRootPage() do. Its Record stays in records().
    void release() override { delete this; }
    // A child page is recorded just like a root page, as an entry of its own with no tie to its
    // parent.
    ITracePage* createPage(int, const char* name, HICON) override { return new RecordingPage(QString::fromLatin1(name)); }
    ITracePage* createPage(int, const wchar_t* name, HICON) override { return new RecordingPage(QString::fromWCharArray(name)); }
    ITracePage* createPage(int, const QString& name, HICON) override { return new RecordingPage(ownCopy(name)); }
    ulvo::ITraceTable* createTable(int) override { return nullptr; }
    void setName(const char* name) override { setName(QString::fromLatin1(name)); }
    void setName(const wchar_t* name) override { setName(QString::fromWCharArray(name)); }
    void setName(const QString& name) override
    {
        std::lock_guard lock(mutex());
        record_->names << ownCopy(name);
    }
    QString name() override
    {
        std::lock_guard lock(mutex());
        // There is a last name at any time: the constructor adds the first one and setName() only
        // appends.
        return record_->names.last();
    }
    QString fullName(QChar) override { return name(); }
    void setIcon(HICON) override {}
    ulvo::ITraceTable* table() override { return nullptr; }

private:
    void add(const QString& text, ulvo::TraceColor color)
    {
        std::lock_guard lock(mutex());
        allLines().append(Line{ownCopy(text), static_cast<unsigned>(color)});
    }

    std::shared_ptr<Record> record_;
};

} // namespace

// A page created as "A" and renamed to "B" gives the one entry "A -> B"; a page never renamed
// gives just its name.
QStringList pageHistories()
{
    std::lock_guard lock(mutex());
    QStringList out;
    for (const auto& r : records())
        out << r->names.join(QStringLiteral(" -> "));
    return out;
}

QList<Line> lines()
{
    std::lock_guard lock(mutex());
    return allLines();
}

// Searches the copy that lines() returns and takes no lock itself, since lines() locks the same
// mutex.
bool anyLineContains(const QString& part)
{
    for (const Line& l : lines())
        if (l.text.contains(part))
            return true;
    return false;
}

// Pages still alive keep their own Record, but it is no longer listed: later renames of them don't
// show in pageHistories(), while lines they write later are recorded as before.
void clear()
{
    std::lock_guard lock(mutex());
    records().clear();
    allLines().clear();
}

} // namespace pagerecorder

// The stand-in itself.
ulvo::ITracePage* ulvo::Tracer::createRootPage(int, const QString& name, HICON)
{
    return new pagerecorder::RecordingPage(name);
}
