#include "explorer/dialogs/createrecorddialog.h"

#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QIcon>
#include <QLineEdit>
#include <QPushButton>

namespace dialogs {

void setUpCreationWindow(QDialog* dialog, const char* name, const QString& title, const char* icon)
{
    dialog->setObjectName(QLatin1String(name));
    dialog->setWindowTitle(title);
    if (icon)
        dialog->setWindowIcon(QIcon(QLatin1String(icon)));
    dialog->setModal(true);
    dialog->setSizeGripEnabled(true);
}

bool showNameRequired(QLineEdit* name, QDialogButtonBox* buttonBox)
{
    const bool filled = !name->text().isEmpty();
    name->setStyleSheet(filled ? QString() : styleWarningLineEdit());
    buttonBox->button(QDialogButtonBox::Ok)->setEnabled(filled);
    return filled;
}

void showNotAppended(QWidget* dialog, const QString& text, const QString& caption)
{
    win::messageBoxOver(dialog, text, caption.isEmpty() ? QCoreApplication::applicationName() : caption,
                        MB_OK | MB_ICONERROR);
}

} // namespace dialogs
