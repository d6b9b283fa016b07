#pragma once
// The main window's entry to the hardware supervision dialog (the command that customises the
// supervision of the station's hardware): runs DialogCustomizeHardwareTyvela modally over
// `parent` through the dialog service (platform/ui/dialogs.h, answered by script in tests) and
// destroys it when it closes. Everything the dialog changed is committed by then. GUI thread.
class QWidget;

void showHardwareSupervision(QWidget* parent);
