// The dictionary of parameter-name words: separators, case, the enumeration (Next, Skip, Reset,
// Clone) and the file, read back and recomputed by Python (Windows-1251, CRLF, UTF-16 order).
#include "param_wizard/autocompletename.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

// Checks the dictionary of name words through its sorted list, its enumeration and the file it
// writes. Dictionary holds one counted reference for the length of a test and releases it at the
// end, also when an assertion leaves the test early; a clone has its own reference, which the test
// releases itself. The file test hands the same names to a Python script that works out the
// expected bytes independently and answers through its exit code.
struct Dictionary {
    Dictionary() : words(new AutoCompleteName) { words->AddRef(); }
    ~Dictionary() { words->Release(); }
    AutoCompleteName* words;
};

} // namespace

TEST(Dictionary, SeparatorsSplitAndCaseCounts)
{
    Dictionary d;
    d.words->AddWords(QStringLiteral("Насос №2 (резерв)-Т1"));
    d.words->AddWords(QStringLiteral("насос Насос"));
    // Made of separators alone, so it must add no word, not even an empty one.
    d.words->AddWords(QStringLiteral("~`!@#$%^&*()_-+=|{}[];:<>?,.№\\\"'/"));
    // The order is by character code: digits, then Cyrillic capitals, then small letters. "Насос"
    // was added twice and appears once, apart from "насос".
    EXPECT_EQ(d.words->Sorted(), (QStringList{QStringLiteral("2"), QStringLiteral("Насос"), QStringLiteral("Т1"),
                                              QStringLiteral("насос"), QStringLiteral("резерв")}));
}

TEST(Dictionary, EnumerationNextSkipResetAndClone)
{
    Dictionary d;
    d.words->AddWords(QStringLiteral("a b c"));
    QStringList out;
    EXPECT_FALSE(d.words->Next(1, out)) << "the position starts at the end";
    d.words->Reset();
    EXPECT_TRUE(d.words->Next(0, out)) << "0 counts as 1";
    EXPECT_TRUE(d.words->Next(1, out));
    // Two words have been read, so the clone starts at the third. It is asked for 5, gets only "c"
    // and returns false because fewer were left.
    AutoCompleteName* clone = d.words->Clone();
    QStringList fromClone;
    EXPECT_FALSE(clone->Next(5, fromClone));
    EXPECT_EQ(fromClone, QStringList{QStringLiteral("c")});
    clone->Release();
    d.words->Skip(10);
    // Cleared so that the comparison sees just what the next call brings.
    out.clear();
    d.words->Next(1, out);
    EXPECT_EQ(out, QStringList{QStringLiteral("a")}) << "a skip past the end goes back to the first word";
}

TEST(Dictionary, TheFileMatchesPythonsRecomputation)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Dictionary d;
    // "ёж" tells the orders apart: its first letter follows the other small letters in Unicode,
    // but comes before "А" in Windows-1251, so sorting by encoded bytes would fail.
    const QStringList names{QStringLiteral("Насос 1"), QStringLiteral("насос Zeta alpha"), QStringLiteral("ёж Ёлка"),
                            QStringLiteral("Beta-Клапан")};
    for (const QString& name : names)
        d.words->AddWords(name);
    const std::string path = dir.filePath(QStringLiteral("vocabulary.txt")).toStdString();
    ASSERT_TRUE(d.words->WriteVocabulary(path, false));
    const QString script = QStringLiteral(
        "import re,sys\n"
        "names=sys.argv[2:]\n"
        "seps='~`!@#$%^&*()_-+=|{}[];:<>?,.\\u2116\\\\\"\\'/'\n"
        "words=set()\n"
        "for n in names:\n"
        "    for c in seps: n=n.replace(c,' ')\n"
        "    words.update(w for w in n.split(' ') if w)\n"
        "key=lambda w: w.encode('utf-16-le')\n"
        "expected=b''.join(w.encode('cp1251')+b'\\r\\n' for w in sorted(words,key=lambda w:[ord(c) for c in w]))+b'\\r\\n'\n"
        "got=open(sys.argv[1],'rb').read()\n"
        "sys.exit(0 if got==expected else 1)\n");
    // With -c, Python sees the path as argv[1] and the names from argv[2]. They are passed as a
    // list without a shell, so spaces in names need no quoting.
    QStringList arguments{QStringLiteral("-c"), script, QString::fromStdString(path)};
    arguments << names;
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    // Also false when python3 cannot be started, so the test fails here in that case.
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().constData();
}

TEST(Dictionary, AnEmptyDictionaryWritesOnlyTheLastEmptyLine)
{
    Dictionary d;
    EXPECT_EQ(d.words->VocabularyText(), std::string("\r\n"));
}

TEST(Dictionary, AFolderThatCannotBeWrittenIsReported)
{
    Dictionary d;
    // /proc takes no new folders, whatever the user's rights, so the write fails for root too.
    EXPECT_FALSE(d.words->WriteVocabulary("/proc/ulvo-no-such-folder/vocabulary.txt", false));
}
