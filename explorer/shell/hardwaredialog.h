#pragma once
// The hardware supervision dialog, reached from the main window's Tools menu. The hardware
// supervision library (explorer/shell/hardware) defines the factory; TreeStudio links that library
// whole, so the definition is present whenever the library is. Without it the command tells the
// user that the dialog is not available.
class QDialog;
class QWidget;

namespace explorer {
// A new modal DialogCustomizeHardwareTyvela with the given parent; the caller runs and deletes it.
QDialog* createDialogCustomizeHardwareTyvela(QWidget* parent);
} // namespace explorer
