/*
 * Keeps the dialog on the stack, so it lives exactly until execDialog returns.
 */
#include "explorer/shell/hardware/hardwaresupervision.h"

#include "explorer/shell/hardware/dialogcustomizehardwaretyvela.h"

#include "platform/ui/dialogs.h"

void showHardwareSupervision(QWidget* parent)
{
    DialogCustomizeHardwareTyvela dialog(parent);
    win::execDialog(&dialog);
}
