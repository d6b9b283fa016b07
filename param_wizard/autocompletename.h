#pragma once
// AutoCompleteName: the dictionary of the words of parameter names, as an enumerator of strings
// (the shell's autocompletion was fed by one; here a QCompleter is fed from Words()). Plain words:
// no stemming, no lower-casing; each distinct text once, case counts.
//
// The words of a name: the 33 separators ~`!@#$%^&*()_-+=|{}[];:<>?,.№\"'/ become spaces and the
// name is split at spaces. The file "vocabulary.txt" (in the per-user data folder) lists the
// words sorted by UTF-16 code units, Windows-1251, each line ended by CRLF, then one empty line;
// it is written whole through a temporary file and opened only when it was written.
//
// One thread at a time (the wizard thread); the reference count is atomic.
#include "core/model/describeparameter.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>
#include <set>
#include <string>

class AutoCompleteName {
public:
    AutoCompleteName() = default;

    void AddRef() { ++m_refs; }
    // Deletes the object at 0; the count left.
    int Release();

    // Hands out up to `count` words (0 counts as 1) from the position on; true when all came.
    bool Next(int count, QStringList& out);
    // Moves on by up to `count` words; at the end, back to the first word.
    void Skip(int count);
    void Reset() { m_position = 0; }
    // The same words at the same position, with one reference.
    AutoCompleteName* Clone() const;

    void AddWords(const DescribeParameter& parameter);
    void AddWords(const QString& name);
    void AddAll(const QList<DescribeParameter>& parameters);
    // The words sorted by UTF-16 code units.
    QStringList Sorted() const;
    int Count() const { return static_cast<int>(m_words->size()); }

    // The file's contents for the words.
    std::string VocabularyText() const;
    // Writes the file to `path` (empty: "vocabulary.txt" in the per-user data folder) and asks
    // the shell to open it when it was written; false when it could not be written.
    bool WriteVocabulary(std::string path = {}, bool open = true) const;
    static std::string DefaultPath();

private:
    ~AutoCompleteName() = default;

    std::atomic<int> m_refs{0};
    std::shared_ptr<std::set<QString>> m_words = std::make_shared<std::set<QString>>();
    // At the end after construction (also once words come in), as the set's end would stay.
    std::size_t m_position = static_cast<std::size_t>(-1);
};
