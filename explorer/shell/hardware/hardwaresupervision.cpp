#include "explorer/shell/hardware/hardwaresupervision.h"

#include "explorer/shell/hardware/dialogcustomizehardwaretyvela.h"
#include "explorer/shell/hardwaredialog.h"

#include "platform/ui/dialogs.h"

void showHardwareSupervision(QWidget* parent)
{
    DialogCustomizeHardwareTyvela dialog(parent);
    win::execDialog(&dialog);
}

namespace explorer {

// The main window's factory (hardwaredialog.h): the dialog it runs and deletes.
QDialog* createDialogCustomizeHardwareTyvela(QWidget* parent) { return new DialogCustomizeHardwareTyvela(parent); }

} // namespace explorer
