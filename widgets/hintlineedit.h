#pragma once
// HintLineEdit: a line edit that can refuse to take the focus by itself, so that a search or hint
// field in a tool bar does not steal it when the window is activated or a popup closes, yet takes
// it when the user clicks into it. Otherwise a plain line edit. GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QLineEdit>

class ULVOWIDGETS_API HintLineEdit : public QLineEdit {
    Q_OBJECT
public:
    // Remembers the focus policy the widget has now.
    explicit HintLineEdit(QWidget* parent = nullptr);
    ~HintLineEdit() override;

    bool refuseFocus() const { return m_refuseFocus; }
    // Refusing sets the no-focus policy; not refusing gives back the policy of construction.
    void setRefuseFocus(bool refuse);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Qt::FocusPolicy m_policy;
    bool m_refuseFocus = false;
};
