#pragma once
// CHtmlStatic: the caption that shows a short HTML text (the find bar's description of the filter
// chain: values in navy bold, an external filter in red). A QLabel on the GUI thread, given its
// text by copy. It shows rich text and follows no link: a caption is read, never clicked through,
// and the texts it shows carry names from the project, which arrive HTML-escaped (filters.h).
//
// A text colour wraps the text (-1: none); margins and alignment place it as a static would.
#include <QLabel>

class CHtmlStatic : public QLabel {
public:
    explicit CHtmlStatic(QWidget* parent = nullptr);

    void SetHtml(const QString& html);
    const QString& Html() const { return m_html; }
    // -1 for none, else 0xRRGGBB.
    void SetTextColor(int rgb);
    void SetMargins(int horizontal, int vertical);

private:
    void Show();

    QString m_html;
    int m_color = -1;
};
