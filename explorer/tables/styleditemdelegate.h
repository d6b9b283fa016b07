#pragma once
// StyledItemDelegate: the base and default delegate of every explorer table cell; the platform's
// delegate with a size hint 10 pixels wider.
// CustomEditItemDelegate: the platform's default editor for the edit value's type, with the
// delegate's dynamic properties ("maxLength", "minimum", "maximum", "singleStep", "prefix",
// "suffix", "specialValueText", any other name too) copied onto it.
// DoublePrecisionItemDelegate: CustomEditItemDelegate for the parameters' real fields.
// GUI thread only; editors belong to the view.
#include <QStyledItemDelegate>

class StyledItemDelegate : public QStyledItemDelegate {
public:
    explicit StyledItemDelegate(QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class CustomEditItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    explicit CustomEditItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private slots:
    void commitEditor();
};

// The real-valued parameter fields: the base editor, with a double spin box showing the row's
// parameter's own precision (which overrides any "decimals" among the dynamic properties).
class DoublePrecisionItemDelegate : public CustomEditItemDelegate {
    Q_OBJECT
public:
    explicit DoublePrecisionItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
