#pragma once
// BaseDescribeModel: the common base of the explorer's per-kind table models. A flat list of one
// kind of record (the one data-server list bound to the root item), with three fixed columns:
//   0 "Id"      the per-kind model's (the record's identifier),
//   1 "Name"    the node's name (Display, Edit and the sort role),
//   2 "Status"  work enabled (check box) and working state (word, colour, warning icon).
// Views, proxies and delegates read records only through the roles of AbstractDescribeModel:
// 256 the node, 257 its kind, 258 the record; 259 is the sort role, answered by every sortable
// column with a value of its natural type (numbers as numbers).
//
// A per-kind model binds its list in initializeRoot() and then calls this one. Its own columns are
// named by an enum of its own that starts at ColumnFirstOwn; their header texts, given once by
// its constructor (setOwnColumns), make the column count. What differs per kind is answered by
// three hooks over a record that exists: recordData (a cell), writeRecord (an edit, after the
// frame's checks; the frame commits and refreshes) and replaceValue (the value a replace takes
// from the clipboard's record). A kind whose cells need more (the live tables) overrides
// data/setData and calls these for the rest. The seven clipboard and file operations read the
// kind's ClipboardKind, given once by the kind's constructor (clipboardKind() builds one from
// the record clipboard's four calls of the kind). A table without a clipboard kind answers false
// to each and does nothing. The table view frame is their only caller.
//
// Failures: a commit the data server refuses answers false; its reason (rights included) is
// shown once the edit has ended (a queued warning over the main window). removeDescribeList stops
// at the first refused record, names it in a warning and answers false; records already deleted
// stay deleted.
//
// GUI thread only.
#include "widgets/describe/abstractdescribemodel.h"

#include <QList>
#include <QModelIndexList>

#include <functional>
#include <initializer_list>
#include <memory>

class LevelAccess;
class NodeDescribeList;

class BaseDescribeModel : public AbstractDescribeModel {
    Q_OBJECT
public:
    explicit BaseDescribeModel(QObject* parent = nullptr);
    ~BaseDescribeModel() override;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The frame's columns; a kind's own columns follow them.
    enum FrameColumn { ColumnId = 0, ColumnName = 1, ColumnStatus = 2, ColumnFirstOwn = 3 };

    // What the record clipboard offers the table of one kind: whether it holds records of the
    // kind, how many, the pastes into the table's list from the clipboard and from a file, and a
    // call of `use` with the first record on the clipboard (false, without a call, when there is
    // none; the copy lives for the call).
    struct ClipboardKind {
        std::function<bool()> available;
        std::function<int()> count;
        std::function<bool()> paste;
        std::function<bool()> pasteFromFile;
        std::function<bool(const std::function<bool(const Describe&)>& use)> withFirst;
    };
    // The clipboard kind of a record kind from the clipboard's calls: whether it holds the kind,
    // its list of stand-alone copies, and the two pastes.
    template <class Available, class Copies, class Paste, class PasteFromFile>
    static ClipboardKind clipboardKind(Available available, Copies copies, Paste paste, PasteFromFile pasteFromFile)
    {
        return {available, [copies] { return int(copies().size()); }, paste, pasteFromFile,
                [copies](const std::function<bool(const Describe&)>& use) {
                    const auto list = copies();
                    return !list.isEmpty() && use(list.first());
                }};
    }

    // Copy and paste from a file: whenever the table has a clipboard kind.
    virtual bool isCopyAvailable() const;
    virtual bool isPasteFromFileAvailable() const;
    // Paste: the clipboard holds records of the kind; replace: exactly one.
    virtual bool isPasteAvailable() const;
    virtual bool isReplaceAvailable() const;
    // Each answers whether the operation succeeded (false also when it is not offered).
    virtual bool pasteFromClipboard();
    virtual bool pasteFromFile();
    // `indexes` belong to this model and are sorted by row, then by column. Writes the first
    // clipboard record's name, work flag and replaceValue()s into the editable or checkable cells
    // with setData, row by row (replaceCells). False when nothing was replaced (no cells, no
    // clipboard kind or record) or a cell's change was refused (already shown by then).
    virtual bool replaceFromClipboard(const QModelIndexList& indexes);

    // Commits a changed record through the root's list. False when there is no list or the data
    // server refuses; the refusal's reason is then shown once the current event has been served.
    bool updateDescribe(const Describe& describe);
    // Deletes the records from the last to the first, with a progress dialog over the main
    // window when there are more than 9. False for an empty list, after the first refusal (the
    // refused record is named in a warning) or when the user breaks off.
    bool removeDescribeList(QList<Describe> list);

    // The texts of the status column (shared with the tests and the per-kind tool tips).
    static QString statusToolTip(const Describe& record);
    // A cell naming a parameter (a diagnostic or receiving parameter): its identifier shown, edited
    // as the identifier, sorted as a number, and its name in the tool tip. Invalid for other roles.
    static QVariant parameterCell(const GID_Par& gid, int role);
    // A cell of text: answered for display, edit and sorting; invalid for other roles.
    static QVariant textCell(const QString& text, int role);
    // The parameter a value names (a GID_Par variant; anything else names none).
    static GID_Par parameterOf(const QVariant& value);
    // A check-box cell: its state, its word (`on` or `off`) and a sort by the flag.
    static QVariant checkCell(bool checked, const QString& on, const QString& off, int role);
    static bool isChecked(const QVariant& value) { return value.toInt() == Qt::Checked; }
    // A level-of-access cell: its text, its variant to edit and its code to sort by; and the level
    // an edited value names (a LevelAccess variant or a code).
    static QVariant levelCell(const LevelAccess& level, int role);
    static LevelAccess levelOf(const QVariant& value);

    // Writes `wanted` through `set` when it differs from what `get` reads from `record`; answers
    // whether it wrote (writeRecord's answer for a plain field).
    template <class Handle, class Get, class Set, class Value>
    static bool changeField(Handle& record, Get get, Set set, const Value& wanted)
    {
        if (wanted == std::invoke(get, record))
            return false;
        std::invoke(set, record, wanted);
        return true;
    }
    // The same for an option string: compared as option sets, written in normal form.
    template <class Handle, class Get, class Set>
    static bool changeOptions(Handle& record, Get get, Set set, const QVariant& value)
    {
        QString normal;
        if (!optionsDiffer(std::invoke(get, record), value.toString(), &normal))
            return false;
        std::invoke(set, record, normal);
        return true;
    }
    // Whether `wanted` is another option set than `current`; `normal` receives its normal form.
    static bool optionsDiffer(const QString& current, const QString& wanted, QString* normal);

    // The font of a row that is this station's own (the station and connection tables): the
    // application's font in bold; invalid for other rows.
    static QVariant ownStationFont(bool own);

    // Deletes one record through `list` (null: its owner list, made for the call). The lists'
    // own box is held back: on a refusal `reason` (when given) receives the data server's reason
    // and the caller tells it once, with notRemovedText. GUI thread.
    static bool removeRecord(const Describe& record, NodeDescribeList* list, QString* reason);
    // The one text of a refused deletion, in plain text as the message boxes show it: the record's
    // name, then the data server's reason on a line of its own (no such line without one).
    static QString notRemovedText(const QString& name, const QString& reason);
    // Shows notRemovedText over the main window once the current event has been served.
    static void showNotRemoved(const QString& name, const QString& reason);

    // The frame's columns and the kind's own (setOwnColumns).
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;

protected:
    // Fetches the root's rows; per-kind models bind their list first and then call this.
    void initializeRoot() override;
    // Given once, by the kind's constructor.
    void setClipboardKind(ClipboardKind kind);
    // The header texts of the kind's own columns in order (QT_TR_NOOP texts, translated in the
    // kind's class context), given once by its constructor.
    void setOwnColumns(std::initializer_list<const char*> headers);
    // The kind's own columns that every row lets the user edit, given once by its constructor:
    // recordFlags here adds Qt::ItemIsEditable to their frame flags.
    void setEditableColumns(std::initializer_list<int> columns);
    // A cell that only some rows let the user edit: editable where `editable`, otherwise neither
    // editable nor enabled.
    static Qt::ItemFlags editableIf(bool editable, Qt::ItemFlags frame);

    // The kind's answer for a cell of an existing record (any column, the frame's too, any role
    // but the three record roles); invalid: the frame answers.
    virtual QVariant recordData(NodeModelDescribe& node, int column, int role) const;
    // Writes an edited value (EditRole or CheckStateRole) of `column` into `record`, the row's
    // record, which exists. Column 1 (the name) comes only when it differs from the row's name;
    // column 2 (the work flag) is the frame's and never comes. Answers whether the record changed:
    // false for an unchanged value, a column without edits, or the kind's own refusal (shown with
    // showRefusal). On true the frame commits the record and refreshes the cell.
    virtual bool writeRecord(const Describe& record, int column, const QVariant& value);
    // The value a replace writes into the kind's own `column` from `source`, the clipboard's
    // record; invalid: the column is never replaced.
    virtual QVariant replaceValue(const Describe& source, int column) const;
    // The flags of a cell of `record` (null for a row without one): `frame` holds the frame's
    // (selectable, enabled; editable name, checkable work flag). Here `frame`, editable in the
    // columns of setEditableColumns.
    virtual Qt::ItemFlags recordFlags(const Describe& record, int column, Qt::ItemFlags frame) const;
    // Calls `replace` for each editable or checkable cell of `indexes`, row by row (ascending) and
    // in the given order within a row; false when `replace` answered false for one of them.
    bool replaceCells(const QModelIndexList& indexes, const std::function<bool(const QModelIndex&)>& replace);
    // Shows a refusal (queued, so an open editor closes first). `what` names the record.
    void showRefusal(const QString& what, const QString& reason) const;

private:
    std::unique_ptr<ClipboardKind> m_clipboard;
    QList<const char*> m_ownHeaders;
    QList<int> m_editableColumns;
    // Refusals shown so far; a replace compares it around each cell.
    mutable int m_refusals = 0;
};
