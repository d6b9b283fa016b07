/*
 * Prepares a search text once and then tests parameters against it. setPattern() tries the
 * identifier form first and falls back to stemmed words; whether identifier_ is empty then selects
 * the branch in accepts().
 */
#include "core/lists/patternmatcher.h"

#include "core/types/stringconvert.h"

namespace {

bool isSeparator(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',') || c == QChar(0x044E) || c == QChar(0x0431);
}

// ASCII digits only: other scripts' digits are no identifier.
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

} // namespace

// For "12.34" the first run stops at 2 and the second at 5, the length, giving "12" and "34".
// "12.", ".34" and "12.34.5" are refused. The outputs may be null and are written only on success.
bool PatternMatcher::parseNumber(const QString& pattern, QString* digitsBefore, QString* digitsAfter)
{
    // Hand-written instead of a regular expression: one pass, no backtracking, whatever the text.
    const int n = pattern.size();
    int i = 0;
    while (i < n && isDigit(pattern[i]))
        ++i;
    const int separator = i;
    if (separator == 0 || separator >= n || !isSeparator(pattern[separator]))
        return false;
    i = separator + 1;
    while (i < n && isDigit(pattern[i]))
        ++i;
    if (i == separator + 1 || i != n)
        return false;
    if (digitsBefore)
        *digitsBefore = pattern.left(separator);
    if (digitsAfter)
        *digitsAfter = pattern.mid(separator + 1);
    return true;
}

void PatternMatcher::setPattern(const QString& pattern)
{
    // All three are reset because a leftover identifier would keep isNumber() true for a new word
    // pattern.
    stems_.clear();
    numberText_.clear();
    identifier_.clear();

    QString before;
    QString after;
    if (parseNumber(pattern, &before, &after)) {
        numberText_ = before + QLatin1Char('.') + after;
        const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(numberText_);
        CGID_Par legacy;
        legacy = text.constData();
        identifier_ = GID_Par(legacy);
        return;
    }
    const QStringList words = pattern.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    for (const QString& word : words)
        stems_.append(stemmer_.stem(word));
}

bool PatternMatcher::containsAllStems(const QString& text) const
{
    for (const QString& stem : stems_) {
        if (!text.contains(stem, Qt::CaseInsensitive))
            return false;
    }
    return true;
}

bool PatternMatcher::accepts(const QString& name, const QString& shortName, const GID_Par& gid) const
{
    if (isNumber()) {
        if (gid.idRegistrator() != identifier_.idRegistrator())
            return false;
        // A substring test: the number text "12.34" also matches an identifier text containing
        // "12.345".
        return gid.toString().contains(numberText_, Qt::CaseInsensitive);
    }
    // Comes before the scope tests, so an empty pattern passes even with scope 0.
    if (stems_.isEmpty())
        return true;
    if ((scope_ & ScopeName) && containsAllStems(name))
        return true;
    // One text must hold every stem; stems split between name and short name do not pass.
    return (scope_ & ScopeShortName) && containsAllStems(shortName);
}

bool PatternMatcher::sameSelection(const PatternMatcher& other) const
{
    return stems_ == other.stems_ && numberText_ == other.numberText_ && identifier_ == other.identifier_;
}
