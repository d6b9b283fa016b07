// The HTML caption.
#include "param_wizard/htmlstatic.h"

// Keeps the HTML and the colour apart and has Show join them, so either can change without losing
// the other.
CHtmlStatic::CHtmlStatic(QWidget* parent) : QLabel(parent)
{
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setWordWrap(true);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CHtmlStatic::SetHtml(const QString& html)
{
    m_html = html;
    Show();
}

void CHtmlStatic::SetTextColor(int rgb)
{
    m_color = rgb;
    Show();
}

void CHtmlStatic::SetMargins(int horizontal, int vertical)
{
    setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void CHtmlStatic::Show()
{
    if (m_color < 0) {
        setText(m_html);
        return;
    }
    // Six hex digits padded with zeros: 0x80 gives "#000080". The HTML goes in last, so a "%1"
    // inside it stays as it is.
    setText(QStringLiteral("<font color=#%1>%2</font>").arg(m_color & 0xFFFFFF, 6, 16, QLatin1Char('0')).arg(m_html));
}
