#pragma once
// The parameter table's model: every parameter record of a folder (and its subfolders), of an
// archive or with an unknown folder, in 21 columns: identity, type, short name, live value,
// folder, outflow, archive, value source, hardware address, units, viewport, precision, the four
// borders with their algorithm, and the discrete conversion. Cells whose reference is missing
// are yellow, wrong contents pink, cells that do not apply to the parameter's kind grey and
// closed. Nothing is cached: every read builds a fresh handle on the data server's record.
//
// Online mode: column 5 shows the live value of every working parameter whose row has been read
// (painted), with its state's icon and colours. One value source per such row, owned by the
// model on the GUI thread, opened at the first read of the cell; switching off, removing the row
// or destroying the model deletes it. Entries follow their records when rows are inserted or
// removed. A row is repainted at most every 250 ms (a user-interface pause, not scaled), but the
// newest event is always kept and shown by a trailing refresh: no state change is dropped.
//
// Edits are converted, compared with the record and committed through the frame (a refusal is
// shown once the edit has ended); copy, paste and paste from file go through the record
// clipboard into the model's folder.
//
// GUI thread only.
#include "explorer/tables/basedescribemodel.h"

#include <QByteArray>
#include <QIcon>

#include <vector>

class AbstractFilterDescibeList;
class LiveValues;

class ParameterDescribeModel : public BaseDescribeModel {
    Q_OBJECT
public:
    enum Column {
        ColumnType = ColumnFirstOwn,
        ColumnShortName = 4,
        ColumnOnline = 5,
        ColumnFolder = 6,
        ColumnOutflow = 7,
        ColumnArchive = 8,
        ColumnSource = 9,
        ColumnHwAddress = 10,
        ColumnUnits = 11,
        ColumnViewportMin = 12,
        ColumnViewportMax = 13,
        ColumnPrecision = 14,
        ColumnBorderLL = 15,
        ColumnBorderL = 16,
        ColumnBorderH = 17,
        ColumnBorderHH = 18,
        ColumnBordersAlgorithm = 19,
        ColumnConversion = 20,
        ColumnCount = 21,
    };

    // The cell colours of the table.
    static const QColor& colourGrey();
    static const QColor& colourYellow();
    static const QColor& colourPink();
    static const QColor& colourGreen();
    static const QColor& colourBlue();

    // An empty folder: no folder restriction. The model holds a reference on `filter`.
    ParameterDescribeModel(const GID_Folder& folder, AbstractFilterDescibeList* filter, QObject* parent = nullptr);
    ~ParameterDescribeModel() override;

    const GID_Folder& folder() const { return m_folder; }

    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    bool replaceFromClipboard(const QModelIndexList& indexes) override;

    void setOnlineMode(bool on);
    bool isOnlineMode() const { return m_online; }
    // The number of open value sources (for the tests: none once the mode is off).
    int liveSourceCount() const;

    // Two reals are equal when |a - b| x 10^12 <= min(|a|, |b|) (two zeros are equal).
    static bool sameReal(double a, double b);

protected:
    void initializeRoot() override;

private:
    QVariant cell(const QModelIndex& index, int role) const;
    // The sort keys (role 259) of one column, by row, each with the node it was read for: a sort
    // reads every row's key some 30 times, and each read would touch the row's record again (a
    // cache miss per comparison over 100,000 records). Dropped when rows come, go or move, when
    // the layout changes and, row by row, when the column's data changes.
    QVariant sortKey(const QModelIndex& index) const;
    void dropSortKeys() const;
    void dropSortKeysOf(const QModelIndex& topLeft, const QModelIndex& bottomRight) const;
    // An 8-bit text key ("const char*") points into `bytes`, a copy of the record's text, so
    // that comparing it touches no record either; it is valid until the key is dropped, as a
    // key pointing into a record is valid until the record goes (the proxies only compare them).
    struct SortKey {
        const void* node = nullptr;
        QVariant key;
        QByteArray bytes;
    };
    mutable int m_sortKeyColumn = -1;
    mutable std::vector<SortKey> m_sortKeys;
    QVariant onlineCell(const QModelIndex& index, int role) const;

    GID_Folder m_folder;
    AbstractFilterDescibeList* m_filter;
    QIcon m_invalidBorder;
    bool m_online = false;
    LiveValues* m_live;
};
