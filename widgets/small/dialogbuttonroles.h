#pragma once
// The OK / Cancel / Apply box of a dialog that applies its changes: what a click on one of its
// buttons does, by the button's role.
#include <QDialog>
#include <QDialogButtonBox>

#include <functional>

// Runs `dialog`'s accept() or reject() (as the dialog overrides them), or `apply`, for the role of
// `button` of `box`; a button of any other role does nothing.
inline void runButtonRole(const QDialogButtonBox* box, QAbstractButton* button, QDialog* dialog,
                          const std::function<void()>& apply)
{
    switch (box->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
        dialog->accept();
        break;
    case QDialogButtonBox::RejectRole:
        dialog->reject();
        break;
    case QDialogButtonBox::ApplyRole:
        apply();
        break;
    default:
        break;
    }
}
