#pragma once
// The parameter manager's matching rules, apart from the data server: a parameter as the search
// sees it (ParamEntry, copied once from the list), a compiled query (ParamQuery) and the folder
// index (FolderIndex). Matching reads only these values, so the controller runs it without its
// lock and the benchmark and the fuzz target run it on made-up lists.
//
// A query: folder (-1: any), text filter, kind text. Kind letters "a", "d", "o", "s" select the
// kinds; "w" makes the filter a list of word beginnings (blank separated), "r" a regular
// expression (ignored with "w"); otherwise the filter is plain text. Case is ignored throughout.
// Patterns are bounded: a filter longer than kMaxPattern characters, or an invalid regular
// expression, matches nothing; the words of a word filter are literal text, never patterns.
#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QStringMatcher>

#include <cstdint>
#include <memory>
#include <vector>

namespace webconfig {

inline constexpr int kMaxPattern = 256;
inline constexpr std::uint32_t kRootFolder = 0xFFFFFFFFu; // the root, written as -1

// One parameter: the texts the search reads (also case-folded) and its kind letter ('a', 'd',
// 'o' outflow, 's' string, 'x' any other type).
struct ParamEntry {
    QString name;
    QString shortName;
    QString idText;
    QString folderText;
    QString foldedName;
    QString foldedShortName;
    QString foldedIdText;
    std::uint32_t folder = kRootFolder;
    char kind = 'x';

    void fold();
    // The kind letter of the answer: outflow and untyped parameters are both "o".
    QString kindText() const;
};

// Folder id -> the ids of every folder below it (not the folder itself).
class FolderIndex {
public:
    // Builds the index from (id, parent) pairs; a parent of kRootFolder, or the folder itself,
    // is the root. Cycles end the walk; nothing is listed twice.
    void build(const QList<QPair<std::uint32_t, std::uint32_t>>& pairs);
    void clear() { m_below.clear(); }
    bool isEmpty() const { return m_below.isEmpty(); }
    // The folders below `folder`; empty for an unknown one.
    QSet<std::uint32_t> below(std::uint32_t folder) const { return m_below.value(folder); }

private:
    QHash<std::uint32_t, QSet<std::uint32_t>> m_below;
};

class ParamQuery {
public:
    ParamQuery(int folder, const QString& filter, const QString& kinds, QSet<std::uint32_t> below);

    // Whether the query narrows the list (a folder, a filter or a kind text).
    bool restricts() const { return m_restricts; }
    bool matches(const ParamEntry& entry) const;

private:
    enum class Mode { None, Plain, Words, Regex, Nothing };
    bool textMatches(const ParamEntry& entry) const;

    bool m_restricts = false;
    bool m_anyFolder = true;
    std::uint32_t m_folder = kRootFolder;
    QSet<std::uint32_t> m_below;
    Mode m_mode = Mode::None;
    QString m_folded;
    QStringMatcher m_matcher;
    QRegularExpression m_regex;
    std::vector<QRegularExpression> m_words;
    bool m_analog = false, m_discrete = false, m_outflow = false, m_string = false;
};

} // namespace webconfig
