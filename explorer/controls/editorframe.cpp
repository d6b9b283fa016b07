/*
 * Gives editors that have a tool button a common row layout, field setup and focus handling; the
 * derived editor makes m_button and the other widgets and passes them to arrangeRow().
 */
#include "explorer/controls/editorframe.h"

#include "explorer/controls/editorfocus_p.h"

#include <QApplication>
#include <QHBoxLayout>

EditorFrame::EditorFrame(QWidget* parent) : QFrame(parent)
{
    setAutoFillBackground(true);
}

EditorFrame::~EditorFrame() = default;

bool EditorFrame::eventFilter(QObject* watched, QEvent* event)
{
    // m_button is null until the derived editor sets it, so nothing is forwarded before then. The
    // event itself goes on to QFrame either way.
    if (watched == m_button)
        controls::forwardFocusOut(this, watched, event, m_busy);
    return QFrame::eventFilter(watched, event);
}

void EditorFrame::setUpField(QWidget* field, Qt::FocusPolicy focus)
{
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    field->setFont(QApplication::font());
    field->setFocusPolicy(focus);
}

void EditorFrame::arrangeRow(std::initializer_list<QWidget*> widgets, int left, int spacing, QWidget* focus)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(left, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* widget : widgets)
        layout->addWidget(widget);
    setFocusProxy(focus);
}
