#include "web/controllers/parameterpages.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/jsonparcer.h"
#include "dataserver/store/ulvolistofitems.h"
#include "runtime/records/describe.h"
#include "web/http/jsonwriter.h"

#include <QJsonArray>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace webpages {

namespace {

// One record's room in a copy: the record rounded up to its alignment.
constexpr std::size_t kStride =
    (sizeof(CDescribeOfParameter) + alignof(CDescribeOfParameter) - 1) / alignof(CDescribeOfParameter) *
    alignof(CDescribeOfParameter);
// A few pages: the browser's pages ask for one or two at a time. A longer page (a script asking
// for the whole list) is built every time, as it always was: keeping it would hold megabytes.
constexpr std::size_t kKeptPages = 8;
constexpr int kMaxKeptRecords = 500;

// Where a record's last event begins: the answer shows nothing from there on.
std::size_t shownBytes()
{
    static const std::size_t shown = [] {
        alignas(CDescribeOfParameter) static unsigned char room[sizeof(CDescribeOfParameter)];
        const auto* record = reinterpret_cast<const CDescribeOfParameter*>(room);
        return std::size_t(reinterpret_cast<const unsigned char*>(&record->lastEvent) -
                           reinterpret_cast<const unsigned char*>(record));
    }();
    return shown;
}

// A page's records as the data server holds them (null where a record has gone). Read straight
// from the view: a QList of handles allocated a node for every record of every request.
using Records = std::vector<const CDescribeOfParameter*>;

// The records [begin, begin + count) of the list, clamped to it as DescribeListT::mid clamps.
Records pageOf(const DescribeParameterList& list, int begin, int count)
{
    const int size = list.count();
    const int start = std::clamp(begin, 0, size);
    const int n = std::clamp(count, 0, size - start);
    Records page(std::size_t(n), nullptr);
    IUlvoListOfItems* component = list.ptr();
    for (int i = 0; i < n; ++i) {
        CDescribe* record = nullptr;
        if (component && component->GetAt(start + i, &record) == 0)
            page[std::size_t(i)] = static_cast<const CDescribeOfParameter*>(record);
    }
    return page;
}

// The handles of the records, for the JSON form.
QList<DescribeParameter> handles(const Records& page)
{
    QList<DescribeParameter> out;
    out.reserve(int(page.size()));
    for (const CDescribeOfParameter* record : page)
        out.append(DescribeParameter(const_cast<CDescribeOfParameter*>(record)));
    return out;
}

// Copies of a page's records, each at a multiple of kStride, the last event zeroed.
struct Copies {
    int records = 0;
    std::unique_ptr<unsigned char[]> bytes;

    CDescribeOfParameter* record(int i) const
    {
        return reinterpret_cast<CDescribeOfParameter*>(bytes.get() + std::size_t(i) * kStride);
    }
    // Whether the page's records hold, now, the bytes these copies were taken of.
    bool sameAs(const Records& page) const
    {
        if (records != int(page.size()))
            return false;
        const std::size_t shown = shownBytes();
        for (int i = 0; i < records; ++i) {
            const CDescribeOfParameter* now = page[std::size_t(i)];
            if (!now || std::memcmp(record(i), now, shown) != 0)
                return false;
        }
        return true;
    }
};

// False when a record of the page has gone: such a page is not kept.
bool copyPage(const Records& page, Copies& out)
{
    out.records = int(page.size());
    // new[] of unsigned char is aligned for any fundamental type, which covers the record's.
    static_assert(alignof(CDescribeOfParameter) <= alignof(std::max_align_t));
    out.bytes.reset(new unsigned char[std::max<std::size_t>(1, std::size_t(out.records) * kStride)]);
    const std::size_t shown = shownBytes();
    for (int i = 0; i < out.records; ++i) {
        const CDescribeOfParameter* record = page[std::size_t(i)];
        if (!record)
            return false;
        unsigned char* copy = out.bytes.get() + std::size_t(i) * kStride;
        std::memcpy(copy, record, shown);
        std::memset(copy + shown, 0, kStride - shown);
    }
    return true;
}

// A walk of the view's own table (no lock of the data server's store): cheaper than opening the
// list again, which walked the server's list under the store's lock.
// Asked of the component itself, since the list's own access logs every empty place it meets.
bool hasEmptyPlace(const DescribeParameterList& list)
{
    IUlvoListOfItems* component = list.ptr();
    const int count = list.count();
    for (int i = 0; i < count; ++i) {
        CDescribe* record = nullptr;
        if (component->GetAt(i, &record) != 0 || !record)
            return true;
    }
    return false;
}

struct Page {
    int begin = 0;
    int count = 0;
    Copies copies;
    QByteArray answer;
};

// Opening and closing a list walk the data server's list, which writes into the records (under
// the store's lock), while a request reads the records of its page straight from memory (without
// it). So lists are opened and closed alone, and pages read beside each other. Writers go first:
// with the reader-first lock of the C library a list to open could wait behind requests for ever.
class WalkLock {
public:
    WalkLock()
    {
        pthread_rwlockattr_t attributes;
        pthread_rwlockattr_init(&attributes);
        pthread_rwlockattr_setkind_np(&attributes, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attributes);
        pthread_rwlockattr_destroy(&attributes);
    }
    ~WalkLock() { pthread_rwlock_destroy(&lock_); }
    WalkLock(const WalkLock&) = delete;
    WalkLock& operator=(const WalkLock&) = delete;
    void lock() { pthread_rwlock_wrlock(&lock_); }
    void unlock() { pthread_rwlock_unlock(&lock_); }
    void lock_shared() { pthread_rwlock_rdlock(&lock_); }
    void unlock_shared() { pthread_rwlock_unlock(&lock_); }

private:
    pthread_rwlock_t lock_;
};

// The open lists of the parameter list, each lent to one request at a time: a list is walked
// by one thread at a time, and one list for every request made the pool's threads queue for it.
class OpenLists {
public:
    // Lent to one request; it goes back to the idle ones when the lease ends. While it is held
    // no list is opened or closed.
    class Lease {
    public:
        Lease(OpenLists& owner, std::unique_ptr<DescribeParameterList> list)
            : owner_(owner), list_(std::move(list)), reading_(owner.walk_)
        {
        }
        ~Lease()
        {
            reading_.unlock();
            owner_.giveBack(std::move(list_));
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        DescribeParameterList& operator*() const { return *list_; }

    private:
        OpenLists& owner_;
        std::unique_ptr<DescribeParameterList> list_;
        std::shared_lock<WalkLock> reading_;
    };

    // An idle open list, or one opened now while fewer than kMaxOpen are open; past that the
    // request waits for one to come back (opening and closing lists for the requests beyond it
    // stopped every other request's reading each time). A list that lost its data server's list
    // (the data server stopped, or never had it), or holds the empty place of a deleted record,
    // is opened again: a view keeps such places until its reader takes them out, while a list
    // opened afresh has none, and the answer must be that of a fresh list.
    Lease lend()
    {
        std::unique_ptr<DescribeParameterList> list;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            returned_.wait(lock, [this] { return !idle_.empty() || open_ < kMaxOpen; });
            if (!idle_.empty()) {
                list = std::move(idle_.back());
                idle_.pop_back();
            } else {
                ++open_;
            }
        }
        bool fresh = !list;
        if (!fresh) {
            const std::shared_lock<WalkLock> reading(walk_);
            fresh = list->typeDescribe() != Describe::TypeDescribe::Parameter || hasEmptyPlace(*list);
        }
        if (fresh) {
            const std::lock_guard<WalkLock> walking(walk_);
            list.reset();
            list = std::make_unique<DescribeParameterList>();
        }
        return Lease(*this, std::move(list));
    }

private:
    // Lists open at most: a few suffice for the processors there are, and each open view is
    // kept informed by the data server.
    static constexpr std::size_t kMaxOpen = 16;

    void giveBack(std::unique_ptr<DescribeParameterList> list)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            idle_.push_back(std::move(list));
        }
        returned_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable returned_;
    std::size_t open_ = 0; // lists made, idle or lent (under mutex_)
    WalkLock walk_;
    std::vector<std::unique_ptr<DescribeParameterList>> idle_;
};

} // namespace

struct ParameterPages::State {
    OpenLists lists;

    std::mutex pagesMutex;
    std::vector<std::shared_ptr<const Page>> pages; // the most recently asked first
    std::atomic<unsigned long long> reused{0};
    std::atomic<unsigned long long> built{0};

    std::shared_ptr<const Page> kept(int begin, int count)
    {
        const std::lock_guard<std::mutex> lock(pagesMutex);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            if (pages[i]->begin == begin && pages[i]->count == count) {
                std::shared_ptr<const Page> page = pages[i];
                pages.erase(pages.begin() + std::ptrdiff_t(i));
                pages.insert(pages.begin(), page);
                return page;
            }
        }
        return nullptr;
    }

    void keep(std::shared_ptr<const Page> page)
    {
        const std::lock_guard<std::mutex> lock(pagesMutex);
        for (auto it = pages.begin(); it != pages.end(); ++it) {
            if ((*it)->begin == page->begin && (*it)->count == page->count) {
                pages.erase(it);
                break;
            }
        }
        pages.insert(pages.begin(), std::move(page));
        if (pages.size() > kKeptPages)
            pages.resize(kKeptPages);
    }
};

ParameterPages::ParameterPages() : d_(std::make_unique<State>()) {}

ParameterPages::~ParameterPages() = default;

QByteArray ParameterPages::page(int begin, int count)
{
    // The list stays lent until the page's records have been read through their handles.
    const OpenLists::Lease open = d_->lists.lend();
    const Records records = pageOf(*open, begin, count);
    if (records.size() > std::size_t(kMaxKeptRecords)) {
        ++d_->built;
        return webjson::compact(JsonParcer::toJson(handles(records)));
    }
    if (const std::shared_ptr<const Page> known = d_->kept(begin, count); known && known->copies.sameAs(records)) {
        ++d_->reused;
        return known->answer;
    }
    auto page = std::make_shared<Page>();
    page->begin = begin;
    page->count = count;
    if (!copyPage(records, page->copies)) {
        ++d_->built;
        return webjson::compact(JsonParcer::toJson(handles(records)));
    }
    // Built from the copies, so the answer is exactly that of the bytes it is kept with.
    Records copies(std::size_t(page->copies.records));
    for (int i = 0; i < page->copies.records; ++i)
        copies[std::size_t(i)] = page->copies.record(i);
    page->answer = webjson::compact(JsonParcer::toJson(handles(copies)));
    ++d_->built;
    const QByteArray answer = page->answer;
    d_->keep(std::move(page));
    return answer;
}

PageCounts ParameterPages::counts() const { return PageCounts{d_->reused.load(), d_->built.load()}; }

} // namespace webpages
