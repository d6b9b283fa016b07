#pragma once
// StyledItemDelegate: the base and default delegate of every explorer table cell; the platform's
// delegate with a size hint 10 pixels wider.
// CustomEditItemDelegate: the platform's default editor for the edit value's type, with the
// delegate's dynamic properties ("maxLength", "minimum", "maximum", "singleStep", "prefix",
// "suffix", "specialValueText", any other name too) copied onto it.
// DoublePrecisionItemDelegate: CustomEditItemDelegate for the parameters' real fields.
// IpAddressItemDelegate: the address editor that marks what is no IPv4 address.
// DeviceLibraryItemDelegate, OptionsDelegate, PermissionItemDelegate: the library, option string
// and permission editors of the controls folder in a cell.
// EditorItemDelegate: the frame of the delegates whose editor their kind describes once.
// The typed combo-box delegates are in typeditemdelegates.h, the reference delegates in
// referenceitemdelegates.h.
// GUI thread only; editors belong to the view.
#include <QStyledItemDelegate>

#include <functional>
#include <memory>

class QTextDocument;

class StyledItemDelegate : public QStyledItemDelegate {
public:
    explicit StyledItemDelegate(QObject* parent = nullptr);
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Where a painted cell takes its font from.
    enum class CellFont { FontRole, Application };

protected:
    // The cell drawn as the platform would, with the display text, the font and the icon given:
    // a null icon draws no decoration unless `alwaysDecorate` (then the decoration room stays).
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const QIcon& icon, CellFont font, bool alwaysDecorate = false) const;
    // The same, with the text given instead of the display text.
    void paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                   const QIcon& icon, const QString& text, CellFont font, bool alwaysDecorate = false) const;
    // The base size hint widened by the decoration width of the option.
    QSize sizeHintWithIcon(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // Commits the sending editor (a widget): what a delegate connects its editor's change signal to
    // when the editor commits every change at once.
    void commitSender();
};

// The kind gives its editor by its constructor: how to make it for a cell (connecting its change
// signal with commitOn when it commits every change at once), how to show the cell in it, and
// the value it holds, which setModelData writes with Qt::EditRole. An editor that is not the
// kind's is left alone.
class EditorItemDelegate : public StyledItemDelegate {
public:
    struct Editor {
        std::function<QWidget*(QWidget* parent, const QModelIndex& index)> make;
        std::function<void(QWidget* editor, const QModelIndex& index)> show;
        // Invalid when the editor is not the kind's.
        std::function<QVariant(QWidget* editor)> value;
    };
    // The editor of type `E` from its three steps; `show` and `value` take an `E*`.
    template <class E, class Make, class Show, class Value>
    static Editor editorOf(Make make, Show show, Value value)
    {
        return {std::move(make),
                [show](QWidget* editor, const QModelIndex& index) {
                    if (auto* e = qobject_cast<E*>(editor))
                        show(e, index);
                },
                [value](QWidget* editor) {
                    auto* e = qobject_cast<E*>(editor);
                    return e ? QVariant(value(e)) : QVariant();
                }};
    }

    EditorItemDelegate(Editor editor, QObject* parent);

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

protected:
    // Commits the editor at each `signal` of it.
    template <class E, class Signal>
    void commitOn(E* editor, Signal signal) const
    {
        connect(editor, signal, this, &EditorItemDelegate::commitSender);
    }

private:
    Editor m_editor;
};

class CustomEditItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    explicit CustomEditItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The real-valued parameter fields: the base editor, with a double spin box showing the row's
// parameter's own precision (which overrides any "decimals" among the dynamic properties).
class DoublePrecisionItemDelegate : public CustomEditItemDelegate {
    Q_OBJECT
public:
    explicit DoublePrecisionItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Addresses: the platform's default editor, bordered red while its text is not a dotted IPv4
// address (UlvoCore's one rule, no leading zeros); marking commits nothing.
class IpAddressItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    explicit IpAddressItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private slots:
    void textChanged(const QString& text);
};

// A device's library: the library chooser for the row's device type (any type for a row that is
// no device), with the delegate's dynamic properties ("maxLength").
class DeviceLibraryItemDelegate : public CustomEditItemDelegate {
    Q_OBJECT
public:
    explicit DeviceLibraryItemDelegate(QObject* parent = nullptr);
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Option strings: the option editor, with the scheme of the device's manifest for the device
// table's "Global options" (column 12) and "Local options" (column 13). A device manifest that
// cannot be read, has a syntax error or lacks the setting is shown in a warning box and the editor
// opens without a scheme; an I/O driver manifest logs its own faults and gives no scheme.
class OptionsDelegate : public CustomEditItemDelegate {
    Q_OBJECT
public:
    explicit OptionsDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private slots:
    void commitAndCloseEditor();
};

// Permissions: the display text is rich text (the models escape the names in it), painted and
// measured with one text document; the permission editor commits each change at once.
class PermissionItemDelegate : public StyledItemDelegate {
    Q_OBJECT
public:
    explicit PermissionItemDelegate(QObject* parent = nullptr);
    ~PermissionItemDelegate() override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private:
    std::unique_ptr<QTextDocument> m_document;
};
