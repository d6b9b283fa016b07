#include "explorer/dialogs/createrecorddialog.h"

#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

namespace dialogs {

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
