// The wizard's parameter rows: filtering and the seven orders.
#include "param_wizard/parameterrows.h"

#include "param_wizard/filters.h"

#include "core/model/describestation.h"
#include "widgets/naturalorder.h"
#include "platform/mfc/strcmplogical.h"

#include <algorithm>
#include <functional>
#include <string_view>

namespace paramrows {

// Negative, zero or positive as for any comparison; only the shared start is cut off, never the
// deciding part.
int naturalCompare(const QString& a, const QString& b)
{
    // Rows' texts often share a long start ("Насос 1", "Насос 2"...). An identical start that ends
    // outside a run of digits decides nothing in the natural order: its characters compare equal
    // one by one, its runs of digits are equal with the same zeros. So the order of the rest is
    // the order of the whole, and the start is not weighed character by character again.
    const auto* l = reinterpret_cast<const char16_t*>(a.utf16());
    const auto* r = reinterpret_cast<const char16_t*>(b.utf16());
    const std::size_t n = static_cast<std::size_t>(std::min(a.size(), b.size()));
    std::size_t k = 0;
    while (k < n && l[k] == r[k])
        ++k;
    // Steps back to the start of a number that the shared start cut in two. "P19" and "P105" share
    // "P1"; the rests "9" and "05" would put 19 after 105, so the comparison begins at "19" and
    // "105".
    while (k > 0 && l[k - 1] >= u'0' && l[k - 1] <= u'9')
        --k;
    // The shared start is empty or was all digits: nothing can be passed over.
    if (k == 0)
        return naturalCompareString(a, b);
    // Two identical texts that end in no digit leave two empty rests here. k never exceeds the
    // shorter length, so neither length goes below zero.
    return win::StrCmpLogical(std::u16string_view(l + k, static_cast<std::size_t>(a.size()) - k),
                              std::u16string_view(r + k, static_cast<std::size_t>(b.size()) - k));
}

} // namespace paramrows

// The first test that matches decides; analog has no test of its own and falls through to 0.
int ParameterRows::TypeRank(const DescribeParameter& parameter)
{
    if (parameter.isDiscrete())
        return 1;
    if (parameter.isString())
        return 2;
    if (parameter.isOutflow())
        return 3;
    return 0;
}

// The sort key stays, so the next build comes out in the order last chosen. The cached texts go,
// so that folder and registrator names are read anew.
void ParameterRows::Clear()
{
    m_rows.clear();
    m_folders.clear();
    m_registrators.clear();
    Moved();
}

void ParameterRows::Rebuild(const QList<DescribeParameter>& records, AbstractFilterDescibeList* chain)
{
    Clear();
    m_rows.reserve(static_cast<std::size_t>(records.size()));
    // A null chain or one of another class gives null here and is used without preparation.
    // Otherwise the preparation must come before the first IsAccept below.
    if (auto* own = dynamic_cast<FilterParameter*>(chain))
        own->prepareBuild();
    for (const DescribeParameter& parameter : records) {
        if (parameter.isNull() || (chain && chain->IsAccept(parameter.ptr()) == 0))
            continue;
        m_rows.push_back(MakeRow(parameter));
    }
    Sort();
}

ParameterRows::Row ParameterRows::MakeRow(const DescribeParameter& parameter)
{
    Row row;
    row.parameter = parameter;
    row.name = parameter.name();
    const std::uint32_t folder = parameter.gidFolder().toUINT();
    // Only the first parameter of a folder reads the path; the others copy it. Append and Refresh
    // use the same cache, so a path stays as first read until the next Clear.
    auto path = m_folders.find(folder);
    if (path == m_folders.end())
        path = m_folders.emplace(folder, parameter.nameFolder(QStringLiteral("\\"))).first;
    row.folder = path->second;
    row.shortName = parameter.shortName();
    row.source = parameter.sourceInfo();
    const std::uint16_t registrator = parameter.gid().idRegistrator();
    // Registrator 0 has no station to look up, so it leaves before the cache.
    if (registrator == 0) {
        row.registrator = QString::fromUtf8("локальный параметр");
        return row;
    }
    auto text = m_registrators.find(registrator);
    if (text == m_registrators.end()) {
        const DescribeStation station = DescribeStation::find(GID_Station(registrator));
        // Registrator 5 gives "name (5)", or "? (5)" when no station is found; the second text is
        // cached too and stays until the next Clear.
        text = m_registrators
                   .emplace(registrator, station.isNull()
                                             ? QStringLiteral("? (%1)").arg(registrator)
                                             : QStringLiteral("%1 (%2)").arg(station.name()).arg(registrator))
                   .first;
    }
    row.registrator = text->second;
    return row;
}

void ParameterRows::Append(const DescribeParameter& parameter)
{
    m_rows.push_back(MakeRow(parameter));
    // A row at the end moves no other, so a valid index needs just this entry. While there is
    // none, the next IndexOf takes the row in.
    if (m_indexed)
        m_index.emplace(parameter.ptr(), static_cast<int>(m_rows.size()) - 1); // a first row stays first
}

int ParameterRows::IndexOf(const CDescribe* record) const
{
    // The index is made at the first lookup after the rows moved, so a run of lookups pays for one
    // pass. Going backwards lets the lowest row of a repeated record be written last and win.
    if (!m_indexed) {
        m_index.clear();
        m_index.reserve(m_rows.size());
        // The first row of a record, as a scan from the start finds it.
        for (std::size_t i = m_rows.size(); i-- > 0;)
            m_index[m_rows[i].parameter.ptr()] = static_cast<int>(i);
        m_indexed = true;
    }
    const auto it = m_index.find(record);
    return it == m_index.end() ? -1 : it->second;
}

bool ParameterRows::Remove(const CDescribe* record)
{
    const int at = IndexOf(record);
    if (at < 0)
        return false;
    // The order of the others holds, but each later row moves up by one, which makes the index
    // stale. A record with two rows loses the first; another call takes the second.
    m_rows.erase(m_rows.begin() + at);
    Moved();
    return true;
}

bool ParameterRows::Refresh(const CDescribe* record, const DescribeParameter& now)
{
    const int at = IndexOf(record);
    if (at < 0)
        return false;
    // The row keeps its place even when its new text belongs elsewhere; Resort puts it right.
    m_rows[static_cast<std::size_t>(at)] = MakeRow(now);
    if (now.ptr() != record) {
        // The record's row now carries another record.
        Moved();
    }
    return true;
}

bool ParameterRows::SortBy(int key)
{
    // Keys outside 0 to 6 are refused like the current one, and the rows stay as they are.
    if (key == m_key || key < ByName || key > ByType)
        return false;
    m_key = key;
    Sort();
    return true;
}

void ParameterRows::Sort()
{
    // Equal texts must give false: the sort needs a strict order.
    auto natural = [](const QString& a, const QString& b) { return paramrows::naturalCompare(a, b) < 0; };
    std::function<bool(const Row&, const Row&)> less;
    switch (m_key) {
    // Rows of one folder are settled by the cheap equality test, without a natural comparison.
    case ByFolder: less = [&](const Row& a, const Row& b) { return a.folder != b.folder && natural(a.folder, b.folder); }; break;
    case ByShortName: less = [&](const Row& a, const Row& b) { return natural(a.shortName, b.shortName); }; break;
    case ByGid:
        less = [](const Row& a, const Row& b) { return a.parameter.gid().toNormUINT() < b.parameter.gid().toNormUINT(); };
        break;
    case BySource: less = [&](const Row& a, const Row& b) { return natural(a.source, b.source); }; break;
    case ByRegistrator: less = [&](const Row& a, const Row& b) { return natural(a.registrator, b.registrator); }; break;
    case ByType: less = [](const Row& a, const Row& b) { return TypeRank(a.parameter) < TypeRank(b.parameter); }; break;
    default: less = [&](const Row& a, const Row& b) { return natural(a.name, b.name); }; break;
    }
    // Ties keep their present order: sorted by name and then by type, the rows of each type remain
    // in name order.
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
    Moved();
}
