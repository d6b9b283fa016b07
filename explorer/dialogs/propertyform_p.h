#pragma once
// The parts every property dialog's form carries below its editors: the green banner that asks
// for OK or Apply, the pink banner that asks for correct data, and the OK / Cancel / Apply box.
class QBoxLayout;
class QDialogButtonBox;
class QWidget;

namespace dialogs {

struct PropertyFormFoot {
    QWidget* widgetApplyChange = nullptr;
    QWidget* widgetWarning = nullptr;
    QDialogButtonBox* buttonBox = nullptr;
};

// Adds the two banners (hidden) and the button box to `layout`, children of `dialog`.
PropertyFormFoot addPropertyFormFoot(QWidget* dialog, QBoxLayout* layout);

} // namespace dialogs
