#pragma once
// Not API. The space's box texts are written as the glass overlay shows them (bold names, line
// breaks, outside names escaped); the message-box service shows plain text, so a box gets the
// text those marks stand for, with the names as they are.
#include "platform/ui/messagebox.h"

#include <QString>
#include <QTextDocumentFragment>

namespace phm {
inline namespace PHM_GENERATION {

inline QString boxText(const QString& html) { return QTextDocumentFragment::fromHtml(html).toPlainText(); }

inline int richBoxOver(QWidget* parent, const QString& html, const QString& caption, UINT type)
{
    return win::messageBoxOver(parent, boxText(html), caption, type);
}

} // namespace PHM_GENERATION
} // namespace phm
