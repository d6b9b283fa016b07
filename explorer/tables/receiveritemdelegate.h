#pragma once
// The item delegate of a cell that holds a parameter identifier (its Qt::EditRole value, a
// GID_Par). Display mode 1 shows the parameter's name, any other mode its identifier text.
//
// The body in this folder is a stand-in until the tables' delegates are written: it paints the
// text of the mode and edits nothing.
#include <QStyledItemDelegate>

class AbstractFilterDescibeList;

class ReceiverItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ReceiverItemDelegate(QObject* parent = nullptr);
    ~ReceiverItemDelegate() override;

    void setDisplayMode(int mode) { displayMode = mode; }
    // The delegate holds a reference of the filter (a new one, count 0, becomes its own).
    void setFilterParameter(AbstractFilterDescibeList* filter);

    QString displayText(const QVariant& value, const QLocale& locale) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

    // 1: the parameter's name; any other value: its identifier text.
    int displayMode = 0;

private:
    AbstractFilterDescibeList* m_filter = nullptr;
};
