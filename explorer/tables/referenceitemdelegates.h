#pragma once
// The cell delegates of references from one record to another (folder, archive, outflow, value
// source, receiving parameter), of the algorithms' script file and of a logic parameter's display
// conversion, each a kind of EditorItemDelegate. The reference editors of the controls folder write
// every change at once (their changed signal commits); the conversion editor only when the editing
// ends. The cells are painted
// with an icon that tells whether the reference is set, found, of this station or of another one.
// A reference to a record that no longer exists is shown, never removed. GUI thread only.
#include "explorer/tables/styleditemdelegate.h"

#include <QIcon>

class AbstractFilterDescibeList;

class ArchiveItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit ArchiveItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon m_external;
    QIcon m_archive;
    QIcon m_none;
};

class FolderItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit FolderItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon m_folder;
    QIcon m_none;
    QIcon m_missing;
};

// An outflow parameter's own row is painted as plain text.
class OutflowItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit OutflowItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QIcon m_none;
    QIcon m_missing;
};

// A cell holding the GID_Par of the parameter that receives a record's value or state (a device's,
// complex's or module's diagnostic parameter, an algorithm's or input's receiver). The editor
// offers the parameter kinds the row's record can feed.
class ReceiverItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit ReceiverItemDelegate(QObject* parent = nullptr);
    ~ReceiverItemDelegate() override;

    // 1: a found receiver is shown by its name; any other value: by its identifier text.
    void setDisplayMode(int mode) { displayMode = mode; }
    // The delegate holds a reference of the filter (a new one, count 0, becomes its own) and
    // hands it to every editor.
    void setFilterParameter(AbstractFilterDescibeList* filter);
    AbstractFilterDescibeList* filterParameter() const { return m_filter; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The text a receiver cell shows for the value (also without painting).
    QString receiverText(const QVariant& value) const;

    int displayMode = 0;

private:
    QWidget* makeEditor(QWidget* parent, const QModelIndex& index) const;

    AbstractFilterDescibeList* m_filter = nullptr;
    QIcon m_none;
    QIcon m_missing;
};

class SourceItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit SourceItemDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The icon the cell of the row's record shows for its source (null: none of the delegate's).
    QIcon sourceIcon(const QModelIndex& index) const;

private:
    QIcon m_missing;
    QIcon m_none;
    QIcon m_external;
};

class ScriptFileDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit ScriptFileDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class ConversionLogicParameterItemDelegate : public EditorItemDelegate {
    Q_OBJECT
public:
    explicit ConversionLogicParameterItemDelegate(QObject* parent = nullptr);
};
