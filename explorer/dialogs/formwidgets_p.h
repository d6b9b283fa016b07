#pragma once
// Making a form's widgets: each is made with its parent and the object name by which the tests,
// the style sheets and the saved layouts find it.
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QString>

#include <utility>

namespace dialogs {

// A new Widget made from `args` (its parent, or its text and its parent), named `name`.
template <typename Widget, typename... Args>
Widget* named(const char* name, Args&&... args)
{
    auto* widget = new Widget(std::forward<Args>(args)...);
    widget->setObjectName(QLatin1String(name));
    return widget;
}

// A label of `owner` showing `text`.
inline QLabel* label(QWidget* owner, const char* name, const QString& text)
{
    return named<QLabel>(name, text, owner);
}

// The label that shows a record's identifier ("labelGID"): plain text in a panel, selectable.
inline QLabel* identifierLabel(QWidget* owner, const QString& text, QFrame::Shape shape = QFrame::StyledPanel)
{
    QLabel* gid = label(owner, "labelGID", text);
    gid->setFrameShape(shape);
    gid->setTextFormat(Qt::PlainText);
    gid->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return gid;
}

// The editor of a record's name ("editName"): `placeholder` while empty, at most `maxLength`
// characters.
inline QLineEdit* nameEdit(QWidget* owner, const QString& placeholder, int maxLength)
{
    auto* edit = named<QLineEdit>("editName", owner);
    edit->setPlaceholderText(placeholder);
    edit->setMaxLength(maxLength);
    return edit;
}

// A sunken horizontal line, named `name`.
inline QFrame* horizontalLine(QWidget* owner, const char* name = "line")
{
    auto* line = named<QFrame>(name, owner);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace dialogs
