#pragma once
// The cell delegates whose editor is one of the typed combo boxes of the controls folder
// (comboboxes.h, comboboxdatatype.h). Each reads the field from Qt::EditRole, selects it in the
// box and writes the box's value back with setData(Qt::EditRole). The access-level, connection,
// data-access, device, station, border-algorithm and user-group delegates write every change of
// the selection at once; the data-type and parameter-type delegates only when the editing ends.
// A value that is not of the field's type is converted; a failed conversion gives the type's zero
// value. The model decides whether it takes the value. GUI thread only.
#include "explorer/tables/styleditemdelegate.h"

#include <QStringList>

// Shared by the delegates that commit on every change: the selection made while the editor is
// filled (setEditorData) is not written back.
class ComboItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    using StyledItemDelegate::StyledItemDelegate;

protected slots:
    void indexChanged(int index);

protected:
    // Connects the box's currentIndexChanged(int) to indexChanged.
    void commitOnChange(QWidget* box) const;
    // Runs `fill` with the write-back of the selection suspended.
    template <class Fill>
    void filling(Fill fill) const
    {
        m_filling = true;
        fill();
        m_filling = false;
    }

private:
    mutable bool m_filling = false;
};

class AccessLevelItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// An integer field: 1 "Outgoing", 2 "Incoming"; 0 (a listener) selects nothing.
class ConnectionTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// A bool: true = write only.
class DataAccessItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// An input's data type text; the drop-down offers the delegate's type list (the driver's).
class DataTypeItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    using StyledItemDelegate::StyledItemDelegate;
    void setTypeList(const QStringList& types);
    const QStringList& typeList() const { return m_types; }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    QStringList m_types;
};

class DeviceTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// Painted with the application font and the type icon of the row's parameter.
class ParameterTypeItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    using StyledItemDelegate::StyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

// The entries stand in type order, client first: the value is the position.
class StationTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class TypeBorderAlgorithmDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

class UserGroupItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    using ComboItemDelegate::ComboItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};
