/*
 * Turns table rows into QActions in two steps, first the language-independent part, then the texts
 * and the shortcut, so that the second can be repeated on an existing action; lookup goes by the
 * object name set in the first.
 */
#include "trendscope/ui/actiontable.h"

#include <QAction>
#include <QCoreApplication>
#include <QIcon>
#include <QKeySequence>
#include <QList>

namespace trendscope {

QAction* makeAction(QObject* owner, const ActionRow& row)
{
    auto* a = new QAction(owner);
    a->setObjectName(QString::fromLatin1(row.name));
    if (row.icon && *row.icon)
        a->setIcon(QIcon(QString::fromUtf8(row.icon)));
    a->setCheckable(row.checkable);
    return a;
}

void translateAction(QAction* action, const ActionRow& row, const char* context)
{
    action->setText(QCoreApplication::translate(context, row.text));
    if (row.tip)
        action->setToolTip(QCoreApplication::translate(context, row.tip));
    if (row.status)
        action->setStatusTip(QCoreApplication::translate(context, row.status));
    if (row.shortcut)
        action->setShortcut(QKeySequence(QString::fromLatin1(row.shortcut)));
}

QAction* findAction(const QList<QAction*>& actions, const char* name)
{
    const QString wanted = QString::fromLatin1(name);
    // A linear scan: of two actions with the same name the first in the list wins.
    for (QAction* a : actions)
        if (a->objectName() == wanted)
            return a;
    return nullptr;
}

} // namespace trendscope
