#pragma once
// Pages of the parameter list (/api/list/parameter, /api/parameter?begin=&len=) kept as they
// were last answered, so that the same page of unchanged records is not built again for every
// request.
//
// Why it is sound: a parameter's JSON form is made of its own record's fields alone (the property
// block lies inside the record; state texts come from a fixed table; identifiers are written as
// numbers, not as other records' names). An answer is built from copies of the page's records,
// taken once; a later request is given the kept answer only when every record of its page holds,
// at that moment, the same bytes as the copies the answer was built from. The last event, which the answer
// does not show, is left out of the copies (zeroed), so live values do not wear the pages out.
// A page with a record that has gone (a null handle), or of more than 500 records, is built
// every time and not kept: at most eight pages of 500 records are held (about 7 MB).
//
// The parameter list itself stays open between requests too: opening it for every request
// bound a new view to the data server's list under the store's lock, which the pool's threads
// then took turns at. Open lists are lent to one request at a time (a list is walked by one thread
// at a time) and kept, up to sixteen, for the next ones. An open view follows the list's changes
// as any view does; when it has lost its list (the data server stopped), or holds the empty place
// of a deleted record (which a list opened afresh does not have), it is opened again when lent.
//
// Why it pays: comparing a page reads about 77 KB; building it made about sixty small
// allocations a record, for which the pool's threads queue at the process's few malloc arenas.
//
// Threads: any; one mutex guards the idle open lists (held only to take or give one back),
// another the kept pages (a few, the most recently asked first); answers are compared and built
// outside both, beside each other, while no list is opened or closed (those walk the data
// server's list, which writes into the records the pages read). The bytes answered are those of webjson::compact over JsonParcer's form.
//
// Lifetime: the pages hold a view of the data server's list, so they must end while that data
// server is still there (the web server's controllers do, and so does a test's own instance).
#include "web/httpgate_api.h"

#include <QByteArray>

#include <memory>

namespace webpages {

// Counters for tests and benchmarks: pages answered from a kept copy, pages built.
struct PageCounts {
    unsigned long long reused = 0;
    unsigned long long built = 0;
};

class HTTPGATE_API ParameterPages {
public:
    ParameterPages();
    ~ParameterPages();
    ParameterPages(const ParameterPages&) = delete;
    ParameterPages& operator=(const ParameterPages&) = delete;

    // The compact JSON text of the records [begin, begin + count) of the parameter list, as
    // webjson::compact(JsonParcer::toJson(DescribeParameterList().mid(begin, count))) gives it now.
    QByteArray page(int begin, int count);
    PageCounts counts() const;

private:
    struct State;
    std::unique_ptr<State> d_;
};

} // namespace webpages
