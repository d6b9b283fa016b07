#pragma once
// EditorFrame: the frame of every editor with a tool button of its own (the reference, path,
// permission, option and logic-value editors). It holds the button and the busy flag, set while a
// dialog, box or picker of the editor is open. As the button's event filter it forwards the
// button's focus-out to the editor when the focus leaves the editor as a whole and the editor is
// not busy, so that an item delegate commits once (controls::forwardFocusOut). The kind makes the
// button, in its own order of widgets, and installs the frame as the button's filter
// (controls::setUpDropDownButton does). The frame fills its background. GUI thread only.
#include <QFrame>

#include <initializer_list>

class QToolButton;

class EditorFrame : public QFrame {
    Q_OBJECT
public:
    explicit EditorFrame(QWidget* parent = nullptr);
    ~EditorFrame() override;
    QToolButton* button() const { return m_button; }
    // Whether a dialog, box or picker of the editor is open.
    bool isBusy() const { return m_busy; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The editor's field (the text it shows, or its line edit): as wide as the row allows, in the
    // application's font, taking the focus by `focus`.
    static void setUpField(QWidget* field, Qt::FocusPolicy focus);
    // The editor's widgets in one row, `left` pixels from the frame's left edge and `spacing`
    // apart; `focus` takes the editor's focus.
    void arrangeRow(std::initializer_list<QWidget*> widgets, int left, int spacing, QWidget* focus);

    QToolButton* m_button = nullptr;
    bool m_busy = false;
};
