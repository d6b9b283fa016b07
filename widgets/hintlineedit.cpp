/*
 * One flag drives the focus policy and both event handlers, which turn focus away on window or
 * popup changes yet let a click through.
 */
#include "widgets/hintlineedit.h"

#include <QFocusEvent>
#include <QMouseEvent>

HintLineEdit::HintLineEdit(QWidget* parent) : QLineEdit(parent), m_policy(focusPolicy()) {}

HintLineEdit::~HintLineEdit() = default;

void HintLineEdit::setRefuseFocus(bool refuse)
{
    if (refuse == m_refuseFocus)
        return;
    m_refuseFocus = refuse;
    setFocusPolicy(refuse ? Qt::NoFocus : m_policy);
}

void HintLineEdit::focusInEvent(QFocusEvent* event)
{
    if (m_refuseFocus && (event->reason() == Qt::ActiveWindowFocusReason || event->reason() == Qt::PopupFocusReason) &&
        !underMouse()) {
        event->ignore();
        return;
    }
    QLineEdit::focusInEvent(event);
}

void HintLineEdit::mousePressEvent(QMouseEvent* event)
{
    // Under the no-focus policy a click alone gives no focus; OtherFocusReason passes the check in
    // focusInEvent().
    if (m_refuseFocus && !hasFocus())
        setFocus(Qt::OtherFocusReason);
    QLineEdit::mousePressEvent(event);
}
