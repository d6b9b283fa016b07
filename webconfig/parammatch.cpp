/*
 * Decides which parameters a search keeps. The ParamQuery constructor turns the filter and the
 * letters of the kind text into one matching mode, so that patterns are compiled once and not per
 * entry; matches() then tests folder, kind and text in that order. The folder test relies on the
 * set of subfolders that FolderIndex::build() works out beforehand. Entries need fold() before a
 * plain search, which reads only the folded texts.
 */
#include "webconfig/parammatch.h"

#include <QHash>

namespace webconfig {

void ParamEntry::fold()
{
    foldedName = name.toCaseFolded();
    foldedShortName = shortName.toCaseFolded();
    foldedIdText = idText.toCaseFolded();
}

QString ParamEntry::kindText() const
{
    switch (kind) {
    case 'a': return QStringLiteral("a");
    case 'd': return QStringLiteral("d");
    case 's': return QStringLiteral("s");
    default: return QStringLiteral("o");
    }
}

void FolderIndex::build(const QList<QPair<std::uint32_t, std::uint32_t>>& pairs)
{
    m_below.clear();
    QHash<std::uint32_t, QList<std::uint32_t>> children;
    for (const auto& [id, parent] : pairs) {
        // Creates an empty entry, so a folder without children is in the index too. All keys exist
        // before the walk below, which therefore never inserts into the hash it iterates over.
        m_below[id];
        if (parent != kRootFolder && parent != id) {
            m_below[parent];
            children[parent].append(id);
        }
    }
    // Each folder's entry is the walk over its children; the visited set ends cycles and keeps
    // every folder once.
    for (auto it = m_below.begin(); it != m_below.end(); ++it) {
        QSet<std::uint32_t>& below = it.value();
        // For the pairs (1, root), (2, 1) and (3, 2), folder 1 starts with 2, then takes up 3 as
        // the child of 2, and ends with {2, 3}; folder 2 gets {3} and folder 3 nothing.
        QList<std::uint32_t> todo = children.value(it.key());
        while (!todo.isEmpty()) {
            const std::uint32_t next = todo.takeLast();
            if (next == it.key() || below.contains(next))
                continue;
            below.insert(next);
            todo.append(children.value(next));
        }
    }
}

ParamQuery::ParamQuery(int folder, const QString& filter, const QString& kinds, QSet<std::uint32_t> below)
    : m_restricts(folder != -1 || !filter.isEmpty() || !kinds.isEmpty()),
      m_anyFolder(folder == -1),
      m_folder(static_cast<std::uint32_t>(folder)),
      m_below(std::move(below))
{
    m_analog = kinds.contains(QLatin1Char('a'));
    m_discrete = kinds.contains(QLatin1Char('d'));
    m_outflow = kinds.contains(QLatin1Char('o'));
    m_string = kinds.contains(QLatin1Char('s'));
    if (filter.isEmpty())
        return;
    if (filter.size() > kMaxPattern) {
        m_mode = Mode::Nothing;
        return;
    }
    const auto options = QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;
    // Tested before "r", so "w" wins when both letters are given.
    if (kinds.contains(QLatin1Char('w'))) {
        m_mode = Mode::Words;
        const QStringList parts = filter.split(QLatin1Char(' '), Qt::KeepEmptyParts);
        for (const QString& part : parts) {
            // An empty part stands at every word beginning: it asks nothing.
            if (part.isEmpty())
                continue;
            // Each word is a pattern of its own, so their order is free: "pu ma" finds "Main
            // pump". Digits and underscores count as parts of a word, so "pump" is not found in
            // "m_pump".
            m_words.emplace_back(QStringLiteral("(^|\\s|[^a-zA-Zа-яА-ЯёЁ0-9_])(?=") + QRegularExpression::escape(part)
                                     + QLatin1Char(')'),
                                 options);
            m_words.back().optimize();
        }
    } else if (kinds.contains(QLatin1Char('r'))) {
        m_regex = QRegularExpression(filter, options);
        m_mode = m_regex.isValid() ? Mode::Regex : Mode::Nothing;
        if (m_mode == Mode::Regex)
            m_regex.optimize();
    } else {
        m_mode = Mode::Plain;
        m_folded = filter.toCaseFolded();
        // The matcher compares case-sensitively by default; case is ignored because pattern and
        // texts are both folded.
        m_matcher.setPattern(m_folded);
    }
}

bool ParamQuery::textMatches(const ParamEntry& entry) const
{
    switch (m_mode) {
    case Mode::None: return true;
    case Mode::Nothing: return false;
    case Mode::Plain:
        return m_matcher.indexIn(entry.foldedName) >= 0 || m_matcher.indexIn(entry.foldedShortName) >= 0
               || m_matcher.indexIn(entry.foldedIdText) >= 0;
    case Mode::Regex: return m_regex.match(entry.name).hasMatch() || m_regex.match(entry.shortName).hasMatch();
    case Mode::Words: {
        const auto all = [this](const QString& text) {
            for (const QRegularExpression& word : m_words)
                if (!word.match(text).hasMatch())
                    return false;
            return true;
        };
        // All words must stand in the same text; one in the name and another in the short name do
        // not add up to a match.
        return all(entry.name) || all(entry.shortName);
    }
    }
    return false;
}

bool ParamQuery::matches(const ParamEntry& entry) const
{
    // The folder itself is compared separately because the set below it does not contain it.
    if (!m_anyFolder && entry.folder != m_folder && !m_below.contains(entry.folder))
        return false;
    bool kind = false;
    switch (entry.kind) {
    case 'a': kind = m_analog; break;
    case 'd': kind = m_discrete; break;
    case 'o': kind = m_outflow; break;
    case 's': kind = m_string; break;
    default: break;
    }
    // The kind is tested first, so entries of an unwanted kind never cost a regular expression
    // match.
    return kind && textMatches(entry);
}

} // namespace webconfig
