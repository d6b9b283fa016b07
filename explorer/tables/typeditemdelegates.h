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

// The frame of the typed delegates: the kind gives its box by its constructor (box(): the box
// made, how to select the cell's Qt::EditRole value in it, the value chosen in it). A delegate
// that commits on change writes every change of the selection at once, but not the selection
// made while the editor is filled (setEditorData); the others write when the editing ends.
class ComboItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    // The box of type `Made` (read as `Read`), its selection of a value and its chosen value.
    template <class Made, class Read = Made, class Select, class Chosen>
    static Editor box(Select select, Chosen chosen)
    {
        return editorOf<Read>([](QWidget* parent, const QModelIndex&) -> QWidget* { return new Made(parent); },
                              [select](Read* b, const QModelIndex& index) { select(b, index.data(Qt::EditRole)); },
                              chosen);
    }

    // How a kind paints its cell: with the icon that `of` answers for the cell's Qt::EditRole
    // value, the cell's own font and the decoration room kept even for no icon; `widen` makes the
    // size hint wider by the decoration. Without `of` the cell is painted as any other. (`{}`:
    // no icon; no member initializers, so that `{}` can be the default argument in the class.)
    struct CellIcon {
        QIcon (*of)(const QVariant& value);
        bool widen;
    };

    ComboItemDelegate(Editor box, QObject* parent, bool commitOnChange = true, CellIcon icon = {});

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

protected slots:
    void indexChanged(int index);

private:
    bool m_commitOnChange;
    CellIcon m_icon;
    mutable bool m_filling = false;
};

// Painted with the level's icon.
class AccessLevelItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit AccessLevelItemDelegate(QObject* parent = nullptr);
};

// An integer field: 1 "Outgoing", 2 "Incoming"; 0 (a listener) selects nothing.
class ConnectionTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit ConnectionTypeItemDelegate(QObject* parent = nullptr);
};

// A bool: true = write only.
class DataAccessItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit DataAccessItemDelegate(QObject* parent = nullptr);
};

// An input's data type text; the drop-down offers the delegate's type list (the driver's).
class DataTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit DataTypeItemDelegate(QObject* parent = nullptr);
    void setTypeList(const QStringList& types);
    const QStringList& typeList() const { return m_types; }
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QStringList m_types;
};

// Painted with the type's icon, the size hint widened for it.
class DeviceTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit DeviceTypeItemDelegate(QObject* parent = nullptr);
};

// Painted with the application font and the type icon of the row's parameter.
class ParameterTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit ParameterTypeItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The entries stand in type order, client first: the value is the position. Painted with the
// type's icon, the size hint widened for it.
class StationTypeItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit StationTypeItemDelegate(QObject* parent = nullptr);
};

class TypeBorderAlgorithmDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit TypeBorderAlgorithmDelegate(QObject* parent = nullptr);
};

// Painted with the group's icon, the size hint widened for it.
class UserGroupItemDelegate : public ComboItemDelegate {
    Q_OBJECT
public:
    explicit UserGroupItemDelegate(QObject* parent = nullptr);
};
