// The dictionary of parameter-name words.
#include "param_wizard/autocompletename.h"

#include "core/types/stringconvert.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/replacefile.h"
#include "platform/win/shell.h"

#include <algorithm>
#include <iterator>

namespace {

// The space is not listed, because AddWords turns each of these into a space and then splits
// there.
const QString kSeparators = QString::fromUtf16(u"~`!@#$%^&*()_-+=|{}[];:<>?,.\u2116\\\"'/");

} // namespace

int AutoCompleteName::Release()
{
    // The count starts at 0, so an owner calls AddRef first. The result is kept in a local because
    // m_refs is gone after the delete. A Release without a reference goes to -1, deletes nothing
    // and returns 0.
    const int left = --m_refs;
    if (left == 0)
        delete this;
    return left < 0 ? 0 : left;
}

bool AutoCompleteName::Next(int count, QStringList& out)
{
    if (count <= 0)
        count = 1;
    int handed = 0;
    auto it = m_words->begin();
    // The minimum brings the starting position, the largest size_t, down to the set's end. Set
    // iterators move step by step, so this walks from the first word on each call.
    std::advance(it, static_cast<std::ptrdiff_t>(std::min(m_position, m_words->size())));
    if (m_position > m_words->size())
        m_position = m_words->size();
    // Words are appended to what `out` already holds. With 3 words, position 1 and count 5, two
    // are handed out, the position becomes 3 and the result is false.
    for (; handed < count && it != m_words->end(); ++it, ++handed, ++m_position)
        out << *it;
    return handed == count;
}

void AutoCompleteName::Skip(int count)
{
    // At the end any count, even 0, goes to the first word; a new object is in this state.
    if (m_position >= m_words->size()) {
        m_position = 0;
        return;
    }
    for (int i = 0; i < count; ++i) {
        // Reaching the end drops the rest of the count: with 3 words at position 1, Skip(2) passes
        // 2 and lands on 0.
        if (++m_position >= m_words->size()) {
            m_position = 0;
            return;
        }
    }
}

AutoCompleteName* AutoCompleteName::Clone() const
{
    auto* copy = new AutoCompleteName;
    // The set itself is copied, not the pointer, so words added to one object later do not show up
    // in the other.
    copy->m_words = std::make_shared<std::set<QString>>(*m_words);
    copy->m_position = m_position;
    copy->AddRef();
    return copy;
}

void AutoCompleteName::AddWords(const QString& name)
{
    QString text = name;
    for (const QChar separator : kSeparators)
        text.replace(separator, QLatin1Char(' '));
    // "Temp_1 (max)" gives "Temp", "1" and "max"; neighbouring separators leave empty parts, which
    // are skipped.
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        m_words->insert(word);
}

void AutoCompleteName::AddWords(const DescribeParameter& parameter) { AddWords(parameter.name()); }

void AutoCompleteName::AddAll(const QList<DescribeParameter>& parameters)
{
    for (const DescribeParameter& parameter : parameters)
        if (!parameter.isNull())
            AddWords(parameter);
}

QStringList AutoCompleteName::Sorted() const
{
    // std::set<QString> orders by QString's operator<, which compares UTF-16 code units.
    QStringList words;
    for (const QString& word : *m_words)
        words << word;
    return words;
}

std::string AutoCompleteName::VocabularyText() const
{
    std::string text;
    const TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    for (const QString& word : Sorted()) {
        const QByteArray bytes = codec->fromUnicode(word);
        text.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
        text += "\r\n";
    }
    // This closing line is written for an empty dictionary too, whose text is then a single CRLF.
    text += "\r\n";
    return text;
}

std::string AutoCompleteName::DefaultPath() { return win::userDataFolder() + "/vocabulary.txt"; }

bool AutoCompleteName::WriteVocabulary(std::string path, bool open) const
{
    if (path.empty())
        path = DefaultPath();
    if (!win::replaceFile(path, VocabularyText()))
        return false;
    if (open)
        win::shellOpen(path);
    return true;
}
