#pragma once
// Item delegates that draw a row's text with the parts matching a search text marked.
//
// HighlightTextItemDelegate::paintHighlightText marks every occurrence of the search text in the
// row's display text, found literally and ignoring case (so "(" or "a**" are searched as they
// stand), on the plain text: the text is escaped as HTML around the matches and inside them, so
// "<" and "&" show as themselves and nothing is ever marked inside an entity. With an empty
// search text the row is painted exactly as by QStyledItemDelegate. Result lists of the tools
// derive their delegates from it.
//
// SortFilterProxyDescribeModelDelegate marks the filter text of the shared sort-filter proxy
// (sortfilterproxymodel.h) whose rows it paints; on any other model it paints plainly.
//
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QColor>
#include <QStyledItemDelegate>

class ULVOWIDGETS_API HighlightTextItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HighlightTextItemDelegate(QObject* parent = nullptr);
    ~HighlightTextItemDelegate() override;

    // The background of the marks (yellow by default; the marked text is black).
    const QColor& highlightColor() const { return m_highlightColor; }
    void setHighlightColor(const QColor& colour) { m_highlightColor = colour; }

    // The HTML of `text` with every occurrence of `pattern` (literal, ignoring case, from left to
    // right without overlap) inside "<mark>" and "</mark>"; the rest escaped. An empty pattern
    // gives the escaped text.
    static QString highlightedHtml(const QString& text, const QString& pattern);

protected:
    void paintHighlightText(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                            const QString& pattern) const;

private:
    QColor m_highlightColor{255, 255, 0};
};

class ULVOWIDGETS_API SortFilterProxyDescribeModelDelegate : public HighlightTextItemDelegate {
    Q_OBJECT
public:
    explicit SortFilterProxyDescribeModelDelegate(QWidget* parent = nullptr);
    ~SortFilterProxyDescribeModelDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
