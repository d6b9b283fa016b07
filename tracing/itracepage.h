#pragma once
// Handles on trace pages and their tables.
//
// Every page a caller creates or finds through ulvo::Tracer is given out as an ITracePage handle,
// and every table as an ITraceTable handle. A handle forwards its operations to the trace thread
// and turns dead, doing nothing, when its page or table goes away. Several handles may point to
// one page; the handle returned by a page creation is the owning one: its release destroys the
// page with all its child pages. A table ends with the release of its last handle, or with its
// page. Every handle, live or dead, is released exactly once by its holder (`release` deletes it);
// ulvo::TracePagePtr does that for a page handle.
//
// Texts come in three forms: `const char*` (zero-terminated, Windows-1251), `const wchar_t*`
// (zero-terminated wide text as the compiler writes L"..." literals: UTF-32 here) and
// `const QString&`; a null pointer is an empty text. QString, QChar and QList are only declared
// here: include <QString> (and <QList>) to pass or receive them. Handles may be used from any
// thread.
#include "platform/win/wintypes.h"
#include "tracing/tracecolor.h"
#include "tracing/traceulvo_api.h"

#include <cstddef>
#include <memory>

class QString;
class QChar;
template <typename T>
class QList;

namespace ulvo {

class ITraceTable;

class TRACEULVO_API ITracePage {
public:
    // One message into this page: `text2`, when not empty, is appended after ", "; the joined text
    // is cut to 512 characters and loses its line feeds and carriage returns. Dropped while
    // logging is off.
    virtual void trace(const char* text, const char* text2, TraceColor color) = 0;
    virtual void trace(const wchar_t* text, const wchar_t* text2, TraceColor color) = 0;
    virtual void trace(const QString& text, const QString& text2, TraceColor color) = 0;
    virtual void trace(const char* text, TraceColor color) = 0;
    virtual void trace(const wchar_t* text, TraceColor color) = 0;
    virtual void trace(const QString& text, TraceColor color) = 0;
    // Gives the handle back and deletes it. The release of the owning handle destroys the page
    // and its child pages; every other handle on them turns dead.
    virtual void release() = 0;
    // A child page of this page, holding at most `capacity` messages (the oldest is dropped);
    // returns its owning handle, or null when the trace thread does not run or this handle is dead.
    virtual ITracePage* createPage(int capacity, const char* name, HICON icon) = 0;
    virtual ITracePage* createPage(int capacity, const wchar_t* name, HICON icon) = 0;
    virtual ITracePage* createPage(int capacity, const QString& name, HICON icon) = 0;
    // The page's table (a page carries at most one): a new handle on it, or null when the page
    // already has a table or the trace thread does not run. The argument is not used.
    virtual ITraceTable* createTable(int reserved) = 0;
    virtual void setName(const char* name) = 0;
    virtual void setName(const wchar_t* name) = 0;
    virtual void setName(const QString& name) = 0;
    // The page's own name; empty for a dead handle.
    virtual QString name() = 0;
    // The names of the page's ancestors and its own, from the top-level page down, joined with
    // `separator`.
    virtual QString fullName(QChar separator) = 0;
    // The caller keeps its icon; the page takes a copy. A null icon gives the default image.
    virtual void setIcon(HICON icon) = 0;
    // A new handle on the page's table, or null when it has none.
    virtual ITraceTable* table() = 0;

protected:
    // Handles are deleted by their release, never by their holder.
    virtual ~ITracePage() = default;
};

// A table of items (index, name, value, value suffix) shown beside a page's messages. Items are
// created by their first update; names and suffixes are kept whenever the trace thread runs,
// values only while logging is on.
class TRACEULVO_API ITraceTable {
public:
    virtual void setItemName(int item, const char* name) = 0;
    virtual void setItemName(int item, const wchar_t* name) = 0;
    virtual void setItemName(int item, const QString& name) = 0;
    virtual void setItemValueSuffix(int item, const char* suffix) = 0;
    virtual void setItemValueSuffix(int item, const wchar_t* suffix) = 0;
    virtual void setItemValueSuffix(int item, const QString& suffix) = 0;
    // Floating-point values in fixed notation with `precision` digits after the point.
    virtual void setItemValue(int item, double value, int precision) = 0;
    virtual void setItemValue(int item, float value, int precision) = 0;
    // Integer values: `format` 0 decimal; 1 "0x" and lower-case hexadecimal digits, zero-padded
    // to two digits a byte of the value's type; 2 base 2, zero-padded to eight digits a byte;
    // any other format gives an empty text. `long` and `unsigned long` are padded as the 32-bit
    // values they are on Windows. In formats 1 and 2 a negative value is written as its 64-bit
    // two's complement. `char` is taken as signed.
    virtual void setItemValue(int item, unsigned long long value, int format) = 0;
    virtual void setItemValue(int item, long long value, int format) = 0;
    virtual void setItemValue(int item, unsigned int value, int format) = 0;
    virtual void setItemValue(int item, int value, int format) = 0;
    virtual void setItemValue(int item, unsigned long value, int format) = 0;
    virtual void setItemValue(int item, long value, int format) = 0;
    virtual void setItemValue(int item, unsigned short value, int format) = 0;
    virtual void setItemValue(int item, short value, int format) = 0;
    virtual void setItemValue(int item, unsigned char value, int format) = 0;
    virtual void setItemValue(int item, char value, int format) = 0;
    // A value given as text.
    virtual void setItemValue(int item, const char* text) = 0;
    virtual void setItemValue(int item, const wchar_t* text) = 0;
    virtual void setItemValue(int item, const QString& text) = 0;
    // Gives the handle back and deletes it; the release of the table's last handle destroys it.
    virtual void release() = 0;
    virtual void removeAllItems() = 0;
    // The indices of the table's items, ascending; empty for a dead handle.
    virtual QList<int> items() = 0;

protected:
    virtual ~ITraceTable() = default;
};

// A shared owner of a page handle: when the last copy goes away the handle is released once.
// An empty pointer releases nothing.
class TracePagePtr : public std::shared_ptr<ITracePage> {
public:
    TracePagePtr() noexcept = default;
    TracePagePtr(std::nullptr_t) noexcept {}
    explicit TracePagePtr(ITracePage* page)
        : std::shared_ptr<ITracePage>(page ? std::shared_ptr<ITracePage>(page, &releasePage)
                                           : std::shared_ptr<ITracePage>())
    {
    }

private:
    static void releasePage(ITracePage* page) { page->release(); }
};

} // namespace ulvo
