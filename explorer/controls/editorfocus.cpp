/*
 * Gives editors with a drop-down button their shared helpers: focus forwarding, the button's
 * setup, opening a local path and red text. setUpDropDownButton() makes the editor the button's
 * event filter, from which forwardFocusOut() is meant to be called. openLocalPath() uses the
 * replaceable function kept in opener(), or the platform's shell if that is empty.
 */
#include "explorer/controls/editorfocus_p.h"

#include "platform/win/shell.h"
#include "widgets/warningstyles.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QIcon>
#include <QToolButton>

// Stays outside the namespace: Q_INIT_RESOURCE declares a function that must be found at global
// scope.
static void initControlsImages()
{
    Q_INIT_RESOURCE(controlsimages);
}

namespace controls {

void useImages()
{
    static const bool done = (initControlsImages(), true);
    (void)done;
}

void forwardFocusOut(QWidget* editor, QObject* watched, QEvent* event, bool busy)
{
    if (event->type() != QEvent::FocusOut || busy)
        return;
    auto* button = qobject_cast<QWidget*>(watched);
    QWidget* focus = QApplication::focusWidget();
    if (focus == button || focus == editor)
        return;
    // The pop-up menu and the page inside it are the editor's children (across their own
    // windows, as the item delegates walk them): focus moving there stays inside the editor.
    for (QWidget* w = focus; w; w = w->parentWidget())
        if (w == editor)
            return;
    // The original event still belongs to the button, so the editor gets a copy with the same
    // reason. With no focus widget at all, the loop above is skipped and the copy is sent.
    QFocusEvent copy(QEvent::FocusOut, static_cast<QFocusEvent*>(event)->reason());
    QCoreApplication::sendEvent(editor, &copy);
}

void setUpDropDownButton(QToolButton* button, QWidget* editor)
{
    useImages();
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { width: 0px; }"));
    button->setIcon(QIcon(QStringLiteral(":/Resources/arrow-down-thin.png")));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setFocusPolicy(Qt::StrongFocus);
    button->installEventFilter(editor);
}

namespace {
std::function<bool(const QString&)>& opener()
{
    static std::function<bool(const QString&)> set;
    return set;
}
} // namespace

bool openLocalPath(const QString& path)
{
    if (opener())
        return opener()(path);
    return win::shellOpen(path.toStdString());
}

void setLocalOpenerForTests(std::function<bool(const QString&)> replacement)
{
    opener() = std::move(replacement);
}

QString redText(const QString& richText)
{
    return patternRedText().arg(richText);
}

} // namespace controls
