#include "web/controllers/parameterpages.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/jsonparcer.h"
#include "runtime/records/describe.h"
#include "web/http/jsonwriter.h"

#include <QJsonArray>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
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

// Copies of a page's records, each at a multiple of kStride, the last event zeroed.
struct Copies {
    int records = 0;
    std::unique_ptr<unsigned char[]> bytes;

    CDescribeOfParameter* record(int i) const
    {
        return reinterpret_cast<CDescribeOfParameter*>(bytes.get() + std::size_t(i) * kStride);
    }
    // Whether the page's records hold, now, the bytes these copies were taken of.
    bool sameAs(const QList<DescribeParameter>& page) const
    {
        if (records != int(page.size()))
            return false;
        const std::size_t shown = shownBytes();
        for (int i = 0; i < records; ++i) {
            const CDescribeOfParameter* now = page[i].ptr();
            if (!now || std::memcmp(record(i), now, shown) != 0)
                return false;
        }
        return true;
    }
};

// False when a record of the page has gone: such a page is not kept.
bool copyPage(const QList<DescribeParameter>& page, Copies& out)
{
    out.records = int(page.size());
    // new[] of unsigned char is aligned for any fundamental type, which covers the record's.
    static_assert(alignof(CDescribeOfParameter) <= alignof(std::max_align_t));
    out.bytes.reset(new unsigned char[std::max<std::size_t>(1, std::size_t(out.records) * kStride)]);
    const std::size_t shown = shownBytes();
    for (int i = 0; i < out.records; ++i) {
        const CDescribeOfParameter* record = page[i].ptr();
        if (!record)
            return false;
        unsigned char* copy = out.bytes.get() + std::size_t(i) * kStride;
        std::memcpy(copy, record, shown);
        std::memset(copy + shown, 0, kStride - shown);
    }
    return true;
}

struct Page {
    int begin = 0;
    int count = 0;
    Copies copies;
    QByteArray answer;
};

std::mutex g_mutex;
std::vector<std::shared_ptr<const Page>> g_pages; // the most recently asked first
std::atomic<unsigned long long> g_reused{0};
std::atomic<unsigned long long> g_built{0};

std::shared_ptr<const Page> kept(int begin, int count)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (std::size_t i = 0; i < g_pages.size(); ++i) {
        if (g_pages[i]->begin == begin && g_pages[i]->count == count) {
            std::shared_ptr<const Page> page = g_pages[i];
            g_pages.erase(g_pages.begin() + std::ptrdiff_t(i));
            g_pages.insert(g_pages.begin(), page);
            return page;
        }
    }
    return nullptr;
}

void keep(std::shared_ptr<const Page> page)
{
    const std::lock_guard<std::mutex> lock(g_mutex);
    for (auto it = g_pages.begin(); it != g_pages.end(); ++it) {
        if ((*it)->begin == page->begin && (*it)->count == page->count) {
            g_pages.erase(it);
            break;
        }
    }
    g_pages.insert(g_pages.begin(), std::move(page));
    if (g_pages.size() > kKeptPages)
        g_pages.resize(kKeptPages);
}

} // namespace

QByteArray parameterPage(int begin, int count)
{
    const QList<DescribeParameter> records = DescribeParameterList().mid(begin, count);
    if (records.size() > kMaxKeptRecords) {
        ++g_built;
        return webjson::compact(JsonParcer::toJson(records));
    }
    if (const std::shared_ptr<const Page> known = kept(begin, count); known && known->copies.sameAs(records)) {
        ++g_reused;
        return known->answer;
    }
    auto page = std::make_shared<Page>();
    page->begin = begin;
    page->count = count;
    if (!copyPage(records, page->copies)) {
        ++g_built;
        return webjson::compact(JsonParcer::toJson(records));
    }
    // Built from the copies, so the answer is exactly that of the bytes it is kept with.
    QList<DescribeParameter> copies;
    copies.reserve(page->copies.records);
    for (int i = 0; i < page->copies.records; ++i)
        copies.append(DescribeParameter(page->copies.record(i)));
    page->answer = webjson::compact(JsonParcer::toJson(copies));
    ++g_built;
    const QByteArray answer = page->answer;
    keep(std::move(page));
    return answer;
}

PageCounts parameterPageCounts() { return PageCounts{g_reused.load(), g_built.load()}; }

} // namespace webpages
