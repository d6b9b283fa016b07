#pragma once
// The picker's parameter table: ParametersView over its list model (parameterslistmodel.h)
// through ParametersListFilterModel (the text pattern, parameterpattern.h, and the sorting by the
// model's sort keys), painted by ParametersListDelegate (the pattern's parts marked on the plain
// text, everything escaped).
//
// The view shows a notice over an empty table ("Build list in processing..." until a list is
// open, then "In the list there are no items", or "... containing the <b>pattern</b>" with the
// pattern escaped), offers a context menu (copy as text; copy the selected parameters to the
// clipboard or to a file as a parameter list, platform/clipboard/clipboard.h; the explorer's
// property dialog of one parameter) and, in single-selection mode, drags the selected parameter
// as "ulvo/DescribeParameter" carrying the list (link action; the clipboard gets it too).
//
// Settings (the project's registry key, group "ManagerParameter"): "ParametersViewColumnsState"
// (the header's state) and "ParametersViewColumnsSize" (the widths, an "IntList"), restored on
// the first turns of the event loop and written when the view is destroyed. While no widths are
// stored, each opened list sizes the columns to their contents.
//
// GUI thread only.
#include "widgets/highlightdelegate.h"
#include "widgets/sortfilterproxymodel.h"

#include "parampicker/parameterpattern.h"

#include <QFontMetrics>
#include <QList>
#include <QPoint>
#include <QSet>
#include <QTableView>

class AbstractFilterDescibeList;
class Describe;
class DescribeParameter;
class HorizontalHeaderView;
class ParametersListModel;
class QAction;
class QMenu;
class QMimeData;

class ParametersListFilterModel : public SortFilterProxyModel {
    Q_OBJECT
public:
    explicit ParametersListFilterModel(QObject* parent = nullptr);
    ~ParametersListFilterModel() override;

    // Stores the text; when its expression differs from the one in force, filters and sorts again.
    void applyPattern(const QString& text);
    const QString& appliedText() const { return m_applied; }
    const ParameterPattern& pattern() const { return m_pattern; }
    const QSet<int>& excludedColumns() const { return m_excluded; }
    void setExcludedColumns(const QSet<int>& columns);

    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;

private:
    QString m_applied;
    ParameterPattern m_pattern;
    QSet<int> m_excluded;
};

class ParametersListDelegate : public HighlightTextItemDelegate {
    Q_OBJECT
public:
    explicit ParametersListDelegate(QObject* parent = nullptr);
    ~ParametersListDelegate() override;

    void setPattern(const ParameterPattern& pattern) { m_pattern = pattern; }
    const ParameterPattern& pattern() const { return m_pattern; }
    // "<span style='background-color:#ffff80'>%1</span>"
    const QString& highlightTemplate() const { return m_template; }
    // The HTML a cell's text is painted from while a pattern is set (empty when it is painted
    // plainly).
    QString cellHtml(const QString& text) const;
    // The HTML of a matching cell as shown in `width` pixels of `metrics`: the whole text when it
    // fits, else elided in `mode` with "…" and the marks of the part still shown (empty when the
    // text does not match). A cell is never wrapped: a cut name always shows its ellipsis.
    QString shownCellHtml(const QString& text, const QFontMetrics& metrics, int width, Qt::TextElideMode mode) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QString m_template;
    ParameterPattern m_pattern;
};

class ParametersView : public QTableView {
    Q_OBJECT
public:
    explicit ParametersView(QWidget* parent = nullptr);
    ~ParametersView() override;

    ParametersListModel* listModel() const { return m_model; }
    ParametersListFilterModel* filterModel() const { return m_filter; }
    HorizontalHeaderView* header() const { return m_header; }

    // Opens a new list through `filter` (the caller's reference is taken over for the call).
    void applyDescribeFilter(AbstractFilterDescibeList* filter);
    void applyPattern(const QString& text);
    QString appliedPattern() const;
    QList<DescribeParameter> selectedParameters() const;
    bool fullNameParameter() const;
    int visibleCount() const;
    int totalCount() const;
    // The notice painted over an empty table, or empty when rows are shown.
    QString noticeText() const;

    // The context menu at a viewport position, its actions enabled for the selection (the
    // caller owns and runs it).
    QMenu* createContextMenu();
    // The drag's data for the selection: "ulvo/DescribeParameter" carrying the parameter list.
    QMimeData* createDragData() const;

    void restoreColumns();
    void saveColumns();

public slots:
    void setFullNameParameter(bool b);
    void copyAsText();
    void copyToClipboard();
    void copyToFile();
    void showProperty();
    void updateHiddenColumns();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    // The table's own item drag is never used: a drag carries parameters (mouseMoveEvent).
    void startDrag(Qt::DropActions supportedActions) override;

private:
    void showContextMenu(const QPoint& pos);
    QList<Describe> selectedDescribes() const;

    ParametersListModel* m_model;
    ParametersListFilterModel* m_filter;
    HorizontalHeaderView* m_header;
    ParametersListDelegate* m_delegate;
    QAction* m_copyAsText;
    QAction* m_copyToClipboard;
    QAction* m_copyToFile;
    QAction* m_property;
    QPoint m_pressPosition;
};
