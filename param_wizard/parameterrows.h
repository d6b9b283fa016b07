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
//
// A folder's path and a registrator's text are read once per build (Rebuild or Clear begin one)
// and shared by the rows made in it; the row of a record is found through an index kept beside
// the rows, made again after the rows move.
#include "core/lists/filterdescribelist.h"
#include "core/model/describeparameter.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <unordered_map>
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
    void Clear();
    // The row of a record, or -1.
    int IndexOf(const CDescribe* record) const;
    int Key() const { return m_key; }
    const std::vector<Row>& Rows() const { return m_rows; }
    int Count() const { return static_cast<int>(m_rows.size()); }
    // The rank of a type in the type order.
    static int TypeRank(const DescribeParameter& parameter);

private:
    Row MakeRow(const DescribeParameter& parameter);
    void Sort();
    void Moved() { m_indexed = false; }

    std::vector<Row> m_rows;
    int m_key = ByName;
    // Texts read in this build, by folder and by registrator.
    std::unordered_map<std::uint32_t, QString> m_folders;
    std::unordered_map<std::uint16_t, QString> m_registrators;
    // The row of each record while m_indexed.
    mutable std::unordered_map<const CDescribe*, int> m_index;
    mutable bool m_indexed = false;
};

namespace paramrows {
// naturalCompareString's order (widgets/naturalorder.h), the texts' identical start passed over.
int naturalCompare(const QString& a, const QString& b);
} // namespace paramrows
