#pragma once
// How the oscilloscope's widgets reach the main window they sit in: its registry entry and its
// form actions ("actionCopy", "actionPaste", ...), named in code by a name the compiler checks
// against the forms' tables. The main window implements it; widgets find it up their parent
// chain, so that one shown alone (in a test) finds none and leaves out what needs it.
#include "trendscope/ui/formactions.h"

#include <initializer_list>

class QAction;
class QMenu;
class QString;
class QWidget;

namespace trendscope {

// A name of the main window's actions: its own and its mirrors of the frame's.
using WindowActionName = ActionName<kWindowActionRows, kFrameActionRows>;

class ValuesWindow {
public:
    virtual QString regEntry() const = 0;
    // The action of a name checked when the program is built; null for the separator's empty name
    // and in a window that lacks the action (a test's).
    QAction* windowAction(WindowActionName name) const { return name.isSeparator() ? nullptr : findWindowAction(name.c_str()); }
    // The one lookup of a name known only at run time (a row of the forms' tables); null when
    // the window has no action of that object name.
    virtual QAction* findWindowAction(const char* objectName) const = 0;

protected:
    ~ValuesWindow() = default;
};

// The first ancestor of `from` (or `from` itself) that is the main window; null when none.
ValuesWindow* findMainWindow(const QWidget* from);
// Its action of that name; null without a main window or such an action.
QAction* windowActionOf(const QWidget* from, WindowActionName name);
// The window's actions of those names appended to a context menu in that order, the empty name
// a separator; an action the window lacks is left out.
void addWindowActions(QMenu* menu, const ValuesWindow* window, std::initializer_list<WindowActionName> names);

} // namespace trendscope
