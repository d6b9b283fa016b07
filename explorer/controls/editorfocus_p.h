#pragma once
// Private: what every editor with a drop-down button of its own shares.
#include <QPointer>
#include <QString>

#include <functional>

class QEvent;
class QObject;
class QToolButton;
class QWidget;

namespace controls {

// An editor's event filter on its tool button: when the button loses the focus to a widget that
// is neither the button nor the editor (nor inside the editor: its menu and pop-up page), and no
// dialog of the editor is open (`busy`), the same focus-out is sent to the editor itself, so that
// an item delegate sees the editor as a whole lose the focus and commits once. Never consumes.
void forwardFocusOut(QWidget* editor, QObject* watched, QEvent* event, bool busy);

// Registers the folder's pictures (":/Resources/..."): a static library's resources are linked only
// when something names them. Every editor that shows one calls it; any number of times.
void useImages();

// The frame's drop-down button: auto-raise, no menu arrow, the thin arrow picture, instant pop-up,
// strong focus, the editor as its event filter.
void setUpDropDownButton(QToolButton* button, QWidget* editor);

// Opens a local file or folder with the desktop's program (the platform's shell open: the path as
// one argument). Tests put a recorder in its place (empty: the platform again).
bool openLocalPath(const QString& path);
void setLocalOpenerForTests(std::function<bool(const QString&)> opener);

// The red-text pattern with `richText` (already escaped where it holds outside names).
QString redText(const QString& richText);

// Sets the editor's busy flag for the lifetime of the guard (a dialog or box of the editor is
// open). The editor may be destroyed meanwhile (its view went): then alive() is false, the flag is
// left alone and the caller must touch nothing of the editor.
class BusyGuard {
public:
    BusyGuard(QObject* editor, bool& flag) : m_editor(editor), m_flag(flag), m_previous(flag) { m_flag = true; }
    ~BusyGuard()
    {
        if (m_editor)
            m_flag = m_previous;
    }
    bool alive() const { return !m_editor.isNull(); }
    BusyGuard(const BusyGuard&) = delete;
    BusyGuard& operator=(const BusyGuard&) = delete;

private:
    QPointer<QObject> m_editor;
    bool& m_flag;
    bool m_previous;
};

} // namespace controls

#include "platform/ui/dialogs.h"

#include <QDialog>
#include <QPointer>

namespace controls {

// Runs a modal dialog that the caller made with new (with the editor as parent, or none) while
// the editor's busy flag is set, so that a cell editor is neither closed nor deleted by its
// delegate under its own dialog. `read(result, dialog)` runs while the dialog still exists; the
// dialog is deleted afterwards. Answers false when the editor itself was destroyed meanwhile (by
// its view going, say): the caller must then return at once and touch nothing of the editor.
template <class Dialog, class Read>
bool runModal(QWidget* editor, bool& busy, Dialog* dialog, Read&& read)
{
    const QPointer<QWidget> alive(editor);
    const QPointer<Dialog> kept(dialog);
    const bool before = busy;
    busy = true;
    const int result = win::execDialog(dialog);
    if (!alive) {
        delete kept.data();
        return false;
    }
    busy = before;
    if (kept)
        read(result, *kept);
    delete kept.data();
    return true;
}

// Runs a dialog that chooses or creates a record (see runModal): when it is closed with Accepted
// and `record` (a member of the dialog, or a call on it) answers a valid record, that record's
// handle goes to `chosen`; otherwise `chosen` is left as it is. False when the editor was
// destroyed meanwhile.
template <class Dialog, class Record, class Gid>
bool runChooser(QWidget* editor, bool& busy, Dialog* dialog, Record record, Gid& chosen)
{
    return runModal(editor, busy, dialog, [&](int result, Dialog& d) {
        const auto described = std::invoke(record, d);
        if (result == QDialog::Accepted && described.isValid())
            chosen = described.gid();
    });
}

// Opens the property dialog of the record that `gid` names, modal over `editor` (see runModal): a
// Dialog made from the record with `parent`; nothing for an empty handle or one that no record
// answers. True when the dialog was closed with Accepted and the editor still exists.
template <class Dialog, class Record, class Gid>
bool runProperty(QWidget* editor, bool& busy, const Gid& gid, QWidget* parent)
{
    if (gid.isEmpty())
        return false;
    const Record record = Record::find(gid);
    if (!record.isValid())
        return false;
    bool accepted = false;
    const bool alive = runModal(editor, busy, new Dialog(record, parent),
                                [&](int result, Dialog&) { accepted = result == QDialog::Accepted; });
    return alive && accepted;
}

} // namespace controls
