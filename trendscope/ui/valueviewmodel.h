#pragma once
// The value table's model: one row per graph of the bound oscilloscope model, ten columns (Show,
// Name, T1, T2, T2 - T1, V1, V2, V2 - V1, Value, Units) and the roles the delegate and the sort
// proxy read. Current-time changes are gathered by a 200 ms single shot, so follow mode (a new
// current time every 30 ms) recomputes the values at most five times a second. GUI thread only.
#include <QAbstractTableModel>
#include <QList>
#include <QPointer>
#include <QSortFilterProxyModel>

class QTimer;

namespace trendscope {

class Component;
class ComponentVector;
class Group;
class Model;
class ValueItem;

class ValueViewModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DownloadingRole = Qt::UserRole + 1,
        DownloadProgressRole,
        AnalogRole,
        GroupCaptionRole,
        HighlightColorRole,
        SortKeyRole,
    };
    static constexpr int kColumnCount = 10;
    // The share of a graph's history loaded so far, as its name's cell shows it beside the name.
    static QString downloadText(double progress);

    explicit ValueViewModel(QObject* parent = nullptr);
    ~ValueViewModel() override;

    void setModel(Model* model);
    Model* model() const;
    ValueItem* item(int row) const { return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr; }
    int rowOf(const Component* component) const;
    bool isUpdatePending() const;

    // Forwards to the bound model; nothing (or empty) without one.
    ComponentVector selectedComponents() const;
    void setCurrentComponent(ValueItem* item);
    void setSelection(const ComponentVector& v);
    void setComponentVisible(ValueItem* item, bool visible);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

public slots:
    void updateValues();

signals:
    void currentChanged(QModelIndex current, QModelIndex previous);

private slots:
    void groupCreated(trendscope::Group* group);
    void groupToBeRemoved(trendscope::Group* group);
    void compCreated(trendscope::Component* comp);
    void compToBeRemoved(trendscope::Component* comp);
    void modelCurrentTimeChanged();
    void modelCurrentComponentChanged(trendscope::Component* current, trendscope::Component* previous);
    void itemChanged();
    void itemValueChanged();
    void markerChanged(int marker);

private:
    void appendItem(Component* component);
    QModelIndex indexOf(const Component* component) const;
    void reportColumns(int row, int first, int last);

    QPointer<Model> m_model;
    QList<ValueItem*> m_items;
    QTimer* m_timer = nullptr;
};

// Orders the value table: the check box, analog graphs before logic ones and then by name and
// group in natural order, the other columns by their texts in natural order.
class ValueSortProxyModel : public QSortFilterProxyModel {
    Q_OBJECT
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

protected:
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;
};

} // namespace trendscope
