/*
 * Climbs a widget's parent chain to the main window and hands out its actions, turning a missing
 * window or action into null or a skipped menu entry.
 */
#include "trendscope/ui/windowlink.h"

#include <QMenu>
#include <QString>
#include <QWidget>

namespace trendscope {

ValuesWindow* findMainWindow(const QWidget* from)
{
    // This is a cross cast: ValuesWindow is no QWidget, so the window's class must inherit both.
    for (QWidget* w = const_cast<QWidget*>(from); w; w = w->parentWidget())
        if (auto* window = dynamic_cast<ValuesWindow*>(w))
            return window;
    return nullptr;
}

QAction* windowActionOf(const QWidget* from, WindowActionName name)
{
    ValuesWindow* window = findMainWindow(from);
    return window ? window->windowAction(name) : nullptr;
}

void addWindowActions(QMenu* menu, const ValuesWindow* window, std::initializer_list<WindowActionName> names)
{
    if (!window)
        return;
    for (const WindowActionName name : names) {
        if (name.isSeparator())
            menu->addSeparator();
        else if (QAction* a = window->windowAction(name))
            menu->addAction(a);
    }
}

} // namespace trendscope
