#include "trendscope/ui/windowlink.h"

#include <QString>
#include <QWidget>

namespace trendscope {

ValuesWindow* findMainWindow(const QWidget* from)
{
    for (QWidget* w = const_cast<QWidget*>(from); w; w = w->parentWidget())
        if (auto* window = dynamic_cast<ValuesWindow*>(w))
            return window;
    return nullptr;
}

QAction* findWindowAction(const QWidget* from, const QString& objectName)
{
    ValuesWindow* window = findMainWindow(from);
    return window ? window->windowAction(objectName) : nullptr;
}

} // namespace trendscope
