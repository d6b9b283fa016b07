/*
 * Appends each message as a coloured text block and scrolls to it only while the view follows the
 * end, a state that the two scroll bar slots change and write() reads.
 */
#include "sheet_loader/ui/console.h"

#include <QBrush>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>

namespace sheetloader {

Console::Console(QWidget* parent) : QPlainTextEdit(parent)
{
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::Text, Qt::darkGray);
    setPalette(p);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setMaximumBlockCount(100000);
    setCursorWidth(5);
    setReadOnly(true);
    connect(verticalScrollBar(), &QScrollBar::sliderPressed, this, &Console::sliderPressed);
    connect(verticalScrollBar(), &QScrollBar::sliderReleased, this, &Console::sliderReleased);
}

void Console::write(QString str, QColor color)
{
    // textCursor() returns a copy, which is never set back on the widget, so incoming lines do not
    // replace a selection the user has made.
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::End);
    // Every line opens a block of its own, so the first block of a fresh console stays empty.
    QTextCharFormat format;
    format.setForeground(QBrush(color, Qt::SolidPattern));
    cursor.insertBlock(QTextBlockFormat(), format);
    cursor.insertText(str, format);
    if (m_followEnd && !m_sliderPressed)
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Console::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    QPlainTextEdit::mousePressEvent(event);
}

void Console::sliderPressed() { m_sliderPressed = true; }

void Console::sliderReleased()
{
    m_sliderPressed = false;
    // A release at value 40 of maximum 50 stops the following; with nothing to scroll, 0 equals 0
    // and it goes on.
    m_followEnd = verticalScrollBar()->value() == verticalScrollBar()->maximum();
}

} // namespace sheetloader
