#pragma once
// What the lists share for their messages: the component's failure text and the message box that
// a refusal concerning the user's data raises.
#include <QString>

struct IUlvoListOfItems;

namespace lists::detail {

// The component's last failure text (Windows-1251 in the component); empty without a component.
QString lastError(IUlvoListOfItems* list);

// Shows a refusal in a critical message box, only on the GUI thread of an interactive program
// and only on a thread that may wait; elsewhere the caller's log line is all.
void showRefusal(const QString& text);

} // namespace lists::detail
