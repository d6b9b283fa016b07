#pragma once
// How the oscilloscope's widgets reach the main window they sit in: its registry entry and its
// form actions by object name ("actionCopy", "actionPaste", ...). The main window implements it;
// widgets find it up their parent chain, so that one shown alone (in a test) finds none and
// leaves out what needs it.
class QAction;
class QString;
class QWidget;

namespace trendscope {

class ValuesWindow {
public:
    virtual QString regEntry() const = 0;
    virtual QAction* windowAction(const QString& objectName) const = 0;

protected:
    ~ValuesWindow() = default;
};

// The first ancestor of `from` (or `from` itself) that is the main window; null when none.
ValuesWindow* findMainWindow(const QWidget* from);
// Its action of that name; null without a main window or such an action.
QAction* findWindowAction(const QWidget* from, const QString& objectName);

} // namespace trendscope
