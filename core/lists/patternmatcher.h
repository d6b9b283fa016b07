#pragma once
// The rule of the parameter search: the user types free text and a parameter passes when its name
// (or short name) contains the stem of every typed word, in any order and any letter case. A text
// of the form "<digits><separator><digits>" is an identifier search instead: separators are ".",
// "," and the two letters those keys give under a Russian keyboard layout ("ю", "б"), so "12.34",
// "12,34", "12ю34" and "12б34" all look for identifiers of station 12 whose text contains "12.34".
//
// The typed text is only ever compared as text: it never becomes a regular expression. All costly
// work (stemming) happens when the pattern is set; matching a record is substring tests only.
#include "core/lists/wordstemmer.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#endif

#include <QString>
#include <QStringList>

class ULVOCORE_API PatternMatcher {
public:
    // Which text of a parameter a word pattern is matched against.
    enum ScopeBit : unsigned int {
        ScopeName = 1,
        ScopeShortName = 2,
    };

    PatternMatcher() = default;
    explicit PatternMatcher(const QString& pattern) { setPattern(pattern); }
    PatternMatcher(const PatternMatcher&) = delete;
    PatternMatcher& operator=(const PatternMatcher&) = delete;

    // Replaces the pattern. Words are the parts between spaces; runs of spaces and leading or
    // trailing spaces make no words, so a text of spaces only is the empty pattern.
    void setPattern(const QString& pattern);
    // Any value is taken; 0 lets no record pass a word pattern.
    void setScope(unsigned int scope) { scope_ = scope; }
    unsigned int scope() const { return scope_; }

    bool isEmpty() const { return !isNumber() && stems_.isEmpty(); }
    // A number pattern whose station part is 65535 gives the empty identifier and counts as empty.
    bool isNumber() const { return !identifier_.isEmpty(); }
    const QStringList& stems() const { return stems_; }
    // The identifier text of a number pattern, its separator written "." (leading zeros kept).
    const QString& numberText() const { return numberText_; }
    GID_Par identifier() const { return identifier_; }

    // Whether `text` contains every stem, ignoring case (true without stems).
    bool containsAllStems(const QString& text) const;

    // Whether a parameter passes: every parameter for the empty pattern; for a word pattern, all
    // stems in the name (scope bit 1) or all in the short name (scope bit 2); for a number pattern,
    // the same station and an identifier text that contains the number text.
    bool accepts(const QString& name, const QString& shortName, const GID_Par& gid) const;

    // Same stems, number text and identifier; the scope does not count.
    bool sameSelection(const PatternMatcher& other) const;

    // Splits "<digits><separator><digits>" (the whole text, nothing around it); false otherwise.
    static bool parseNumber(const QString& pattern, QString* digitsBefore, QString* digitsAfter);

private:
    WordStemmer stemmer_;
    QStringList stems_;
    unsigned int scope_ = ScopeName;
    QString numberText_;
    GID_Par identifier_;
};
