#pragma once
// PhModelFindWidget: a pop-up in which the user types part of a model's name and sees every model
// of the space whose name holds it (literally, case ignored), sorted in the natural order of
// alphaNumCompareString, the typed text marked. A click makes that model the space's current model
// (keeping the previous one for going back) and hides the pop-up. The pattern is remembered at each
// close in the project's registry settings ("Panels/PhModelFindWidget/pattern").
//
// PhModelList: every registered model of the space as a flat list (no order of its own), refilled
// after each creation and deletion; empty once the space is gone. ModelSortFilterModel keeps the
// pattern; ResultListDelegate marks it. GUI thread only.
#include "modelspace/schemespace_api.h"
#include "widgets/highlightdelegate.h"

#include <QAbstractListModel>
#include <QMenu>
#include <QPointer>
#include <QSortFilterProxyModel>

class QLineEdit;
class QListView;

namespace phm {
inline namespace PHM_GENERATION {
class Model;
class Space;
} // namespace PHM_GENERATION
} // namespace phm

class SCHEMESPACE_API PhModelList : public QAbstractListModel {
public:
    PhModelList(phm::Space* space, QObject* parent);
    ~PhModelList() override;

    QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // Display, edit and first user role: the name; decoration: the folder picture; tool tip: the
    // absolute path with backslashes.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    void getModelsFromSpace();

    QPointer<phm::Space> m_space;
    QList<phm::Model*> m_models;
};

class SCHEMESPACE_API ModelSortFilterModel : public QSortFilterProxyModel {
public:
    explicit ModelSortFilterModel(QObject* parent);
    ~ModelSortFilterModel() override;

    // A fixed string; the layout is announced changed so every row repaints its marks.
    void setPattern(const QString& pattern);
    const QString& pattern() const { return m_pattern; }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString m_pattern;
};

class SCHEMESPACE_API ResultListDelegate : public HighlightTextItemDelegate {
public:
    explicit ResultListDelegate(QObject* parent);
    ~ResultListDelegate() override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class SCHEMESPACE_API PhModelFindWidget : public QMenu {
    Q_OBJECT
public:
    PhModelFindWidget(phm::Space* space, QWidget* parent);
    ~PhModelFindWidget() override;

    QLineEdit* patternEdit() const { return m_edit; }
    QListView* resultView() const { return m_view; }
    ModelSortFilterModel* proxy() const { return m_proxy; }

protected slots:
    void filterChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void choose(const QModelIndex& index);

    QPointer<phm::Space> m_space;
    PhModelList* m_list;
    ModelSortFilterModel* m_proxy;
    QLineEdit* m_edit;
    QListView* m_view;
};
