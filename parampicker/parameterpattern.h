#pragma once
// The picker's text pattern: what the user types in the pattern field, as the table filters and
// marks by it. Letters without a star match anywhere in a cell; with stars, "*" stands for any
// run of characters and the pattern must match the whole cell ("x*" begins with x, "*x*" is "x"
// anywhere); brackets, dots and every other character match themselves; case is ignored.
//
// expression() is the equivalent regular expression (the fourteen characters [ ] ( ) { } \ / ^ $
// . | ? + escaped, "*" as ".*", anchored when it holds a star), kept for those who show or
// compare it. Matching never runs it: the pattern is a list of literal parts matched left to right
// in linear time, so no text of the user's (fifty stars between letters, 10,000 characters) can
// make a cell's test slow. Runs of stars count as one.
//
// Marks are ranges of the plain cell text, so an HTML form is built once around them and nothing
// is marked inside markup or an entity.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ParameterPattern {
public:
    ParameterPattern() = default;
    explicit ParameterPattern(const QString& text) { setText(text); }

    void setText(const QString& text);
    const QString& text() const { return m_text; }
    const QString& expression() const { return m_expression; }
    bool isEmpty() const { return m_expression.isEmpty(); }
    // The literal parts between the stars (no empty ones).
    const QStringList& parts() const { return m_parts; }

    // Whether the cell text matches (every text for the empty pattern).
    bool matches(const QString& text) const;
    // Ranges (start, length) of the plain text to mark: every occurrence of every part, merged,
    // in order; none for the empty pattern or a text that does not match.
    QList<QPair<int, int>> marks(const QString& text) const;
    // The HTML of the text with the marks wrapped in `markTemplate` ("...%1..."), all else escaped.
    QString markedHtml(const QString& text, const QString& markTemplate) const;
    // The same for the part [from, to) of the text only (a cell shown elided): the marks of the
    // whole text, cut to that part.
    QString markedHtml(const QString& text, const QString& markTemplate, int from, int to) const;

    // The regular expression of the text, as the header tells.
    static QString expressionOf(const QString& text);

private:
    QString m_text;
    QString m_expression;
    QStringList m_parts;
    bool m_anchored = false;
    bool m_leadingStar = false;
    bool m_trailingStar = false;
};
