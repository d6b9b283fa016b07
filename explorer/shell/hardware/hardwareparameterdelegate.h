#pragma once
// The item delegate of a cell that names a parameter by its identifier (the cell's edit role holds
// a GID_Par; a cell without one shows what the model gives): in display mode 1 the cell shows the parameter's type icon and name, in any other
// mode the identifier's text; an empty identifier shows "Parameter is not specified", one without
// a parameter "Parameter <%1> is not found" with a warning icon. Its editor is the shared
// parameter edit widget; a finished edit is written back with setData(index, identifier,
// Qt::EditRole). The explorer's tables carry the same delegate; this is the hardware
// supervision's copy until it can be shared. GUI thread.
#include <QStyledItemDelegate>

class HardwareParameterDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit HardwareParameterDelegate(QObject* parent = nullptr);

    // 1: the parameter's type icon and name; otherwise the identifier's text.
    int displayMode = 0;

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
