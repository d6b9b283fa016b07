/*
 * Turns the component's Windows-1251 failure text into a QString and raises refusal boxes where
 * blocking is allowed.
 */
#include "core/lists/listmessages_p.h"

#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvolistofitems.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

namespace lists::detail {

QString lastError(IUlvoListOfItems* list)
{
    if (!list)
        return QString();
    const CString text = list->GetLastError();
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1);
}

void showRefusal(const QString& text)
{
    // The cast gives null without an application object or with a plain QCoreApplication, so
    // console programs show no box.
    const auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (app && app->thread() == QThread::currentThread() && win::threadMayBlock())
        criticalMessage(text);
}

} // namespace lists::detail
