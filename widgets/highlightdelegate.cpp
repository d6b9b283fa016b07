#include "widgets/highlightdelegate.h"

#include "widgets/sortfilterproxymodel.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTextDocument>

HighlightTextItemDelegate::HighlightTextItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

HighlightTextItemDelegate::~HighlightTextItemDelegate() = default;

QString HighlightTextItemDelegate::highlightedHtml(const QString& text, const QString& pattern)
{
    if (pattern.isEmpty())
        return text.toHtmlEscaped();
    QString html;
    int from = 0;
    while (from <= text.size()) {
        const int at = text.indexOf(pattern, from, Qt::CaseInsensitive);
        if (at < 0)
            break;
        // The search folds case code unit by code unit: a match is as long as the pattern.
        html += text.mid(from, at - from).toHtmlEscaped();
        html += QLatin1String("<mark>") + text.mid(at, pattern.size()).toHtmlEscaped() + QLatin1String("</mark>");
        from = at + pattern.size();
    }
    html += text.mid(from).toHtmlEscaped();
    return html;
}

void HighlightTextItemDelegate::paintHighlightText(QPainter* painter, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index, const QString& pattern) const
{
    if (pattern.isEmpty()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    opt.state &= ~QStyle::State_HasFocus;
    const QString html = highlightedHtml(opt.text, pattern);
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    // The text's place is measured with the text in the option (without it the style gives the
    // text no room).
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    opt.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    painter->save();
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(opt.font);
    // Qt's rich text knows no mark element of its own: without a style the marks would not show.
    document.setDefaultStyleSheet(
        QStringLiteral("mark { background-color: %1; color: #000000; }").arg(m_highlightColor.name()));
    document.setHtml(html);
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = opt.palette;
    if (opt.state & QStyle::State_Selected)
        context.palette.setColor(QPalette::Text, opt.palette.color(QPalette::Active, QPalette::HighlightedText));
    context.clip = QRectF(0, 0, textRect.width(), textRect.height());
    // Centred vertically in the text rectangle, as the plain text would be.
    const qreal top = (textRect.height() - document.size().height()) / 2;
    if (top > 0)
        painter->translate(0, top);
    document.documentLayout()->draw(painter, context);
    painter->restore();
}

SortFilterProxyDescribeModelDelegate::SortFilterProxyDescribeModelDelegate(QWidget* parent)
    : HighlightTextItemDelegate(parent)
{
}

SortFilterProxyDescribeModelDelegate::~SortFilterProxyDescribeModelDelegate() = default;

void SortFilterProxyDescribeModelDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                                 const QModelIndex& index) const
{
    const auto* proxy = qobject_cast<const SortFilterProxyModel*>(index.model());
    paintHighlightText(painter, option, index, proxy ? proxy->filterPattern() : QString());
}
