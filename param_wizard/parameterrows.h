#pragma once
// The rows of the wizard's parameter list: the records the filter chain lets through, in one of
// seven orders. The texts a sort compares are made once per rebuild.
//
//   key  order
//   0    display name, natural order ("Насос 2" before "Насос 10")
//   1    folder path, natural order; parameters of one folder keep their order
//   2    short name, natural order
//   3    identifier (registrator, then index), ascending
//   4    source information, natural order
//   5    registrator text, natural order
//   6    type: analog, discrete, string, outflow (others with analog)
//
// Sorting is stable and ascending only; the same key again changes nothing. On the wizard thread.
#include "core/lists/filterdescribelist.h"
#include "core/model/describeparameter.h"

#include <QList>
#include <QString>

#include <vector>

class ParameterRows {
public:
    enum Key { ByName = 0, ByFolder, ByShortName, ByGid, BySource, ByRegistrator, ByType };

    struct Row {
        DescribeParameter parameter;
        QString name;
        QString folder;
        QString shortName;
        QString source;
        QString registrator;
    };

    // The rows of `records` that `chain` accepts (all without a chain), sorted by the current key.
    void Rebuild(const QList<DescribeParameter>& records, AbstractFilterDescibeList* chain);
    // Sorts by `key` when it differs from the current one; false when it did not.
    bool SortBy(int key);
    // The live list's steps: a row at the end (unsorted until Resort), the row of a record out
    // (false when it has none), the row of a record with its texts made again (false likewise).
    void Append(const DescribeParameter& parameter);
    bool Remove(const CDescribe* record);
    bool Refresh(const CDescribe* record, const DescribeParameter& now);
    void Resort() { Sort(); }
    void Clear() { m_rows.clear(); }
    // The row of a record, or -1.
    int IndexOf(const CDescribe* record) const;
    int Key() const { return m_key; }
    const std::vector<Row>& Rows() const { return m_rows; }
    int Count() const { return static_cast<int>(m_rows.size()); }
    // The rank of a type in the type order.
    static int TypeRank(const DescribeParameter& parameter);

private:
    static Row MakeRow(const DescribeParameter& parameter);
    void Sort();

    std::vector<Row> m_rows;
    int m_key = ByName;
};
