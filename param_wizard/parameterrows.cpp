// The wizard's parameter rows: filtering and the seven orders.
#include "param_wizard/parameterrows.h"

#include "core/model/describestation.h"
#include "widgets/naturalorder.h"

#include <algorithm>
#include <functional>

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

void ParameterRows::Rebuild(const QList<DescribeParameter>& records, AbstractFilterDescibeList* chain)
{
    m_rows.clear();
    m_rows.reserve(static_cast<std::size_t>(records.size()));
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
    row.folder = parameter.nameFolder(QStringLiteral("\\"));
    row.shortName = parameter.shortName();
    row.source = parameter.sourceInfo();
    const std::uint16_t registrator = parameter.gid().idRegistrator();
    if (registrator == 0) {
        row.registrator = QString::fromUtf8("локальный параметр");
        return row;
    }
    const DescribeStation station = DescribeStation::find(GID_Station(registrator));
    row.registrator = station.isNull() ? QStringLiteral("? (%1)").arg(registrator)
                                      : QStringLiteral("%1 (%2)").arg(station.name()).arg(registrator);
    return row;
}

void ParameterRows::Append(const DescribeParameter& parameter) { m_rows.push_back(MakeRow(parameter)); }

int ParameterRows::IndexOf(const CDescribe* record) const
{
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        if (m_rows[i].parameter.ptr() == record)
            return static_cast<int>(i);
    return -1;
}

bool ParameterRows::Remove(const CDescribe* record)
{
    const int at = IndexOf(record);
    if (at < 0)
        return false;
    m_rows.erase(m_rows.begin() + at);
    return true;
}

bool ParameterRows::Refresh(const CDescribe* record, const DescribeParameter& now)
{
    const int at = IndexOf(record);
    if (at < 0)
        return false;
    m_rows[static_cast<std::size_t>(at)] = MakeRow(now);
    return true;
}

bool ParameterRows::SortBy(int key)
{
    if (key == m_key || key < ByName || key > ByType)
        return false;
    m_key = key;
    Sort();
    return true;
}

void ParameterRows::Sort()
{
    auto natural = [](const QString& a, const QString& b) { return naturalCompareString(a, b) < 0; };
    std::function<bool(const Row&, const Row&)> less;
    switch (m_key) {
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
    std::stable_sort(m_rows.begin(), m_rows.end(), less);
}
