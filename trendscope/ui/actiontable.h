#pragma once
// The actions of the oscilloscope's forms written as tables: a row per action, made with its
// object name (by which a window finds it again, and mirrors a frame's action onto its own of the
// same name), its picture and whether it checks, and given its texts translated in the form's
// context. GUI thread only.
#include <QList>

class QAction;
class QObject;

namespace trendscope {

struct ActionRow {
    const char* name;
    const char* text;
    const char* tip;              // the tool tip, or null for none
    const char* shortcut;         // a portable key sequence, or null
    const char* icon;             // a picture of the folder's resources, or null
    bool checkable;
    const char* status = nullptr; // the status tip, or null for none
};

// A new action of `owner` with the row's object name, picture and checkability (no texts yet).
QAction* makeAction(QObject* owner, const ActionRow& row);
// The row's texts translated in `context`, and its shortcut.
void translateAction(QAction* action, const ActionRow& row, const char* context);
// The action of that object name among `actions`; null when there is none.
QAction* findAction(const QList<QAction*>& actions, const char* name);

// A form whose actions come from such a table: the actions in the order they were made, and the
// one of a name.
struct ActionForm {
    QList<QAction*> actions;

    // Null when the form has no action of that object name.
    QAction* action(const char* name) const { return findAction(actions, name); }
};

} // namespace trendscope
