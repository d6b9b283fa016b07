// The vocabulary of parameter-name words: words split at the separators, each once, sorted; built
// on the pool from names read on the GUI thread, finished exactly once, and destroyed safely while
// its build still runs (ThreadSanitizer).
#include "parampicker/vocabularywords.h"

#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

QSet<QString> words(const char* name) { return nameWords(QString::fromUtf8(name)); }

QSet<QString> set(std::initializer_list<const char*> items)
{
    QSet<QString> out;
    for (const char* i : items)
        out.insert(QString::fromUtf8(i));
    return out;
}

TEST(VocabularyWords, NamesSplitAtTheSeparatorsOnly)
{
    EXPECT_EQ(words("Давление_Насоса-2 (Резерв)"), set({"давление", "насоса", "2", "резерв"}));
    // The numero sign is itself a separator, so nothing but the digits is left.
    EXPECT_EQ(words("№ 15"), set({"15"}));
    // Guillemets, the en dash and the degree sign are outside the separator class: they stay
    // inside words, and a dash between two spaces is a word of its own.
    EXPECT_EQ(words("«Ток» – фаза°"), set({"«ток»", "–", "фаза°"}));
    // One separator stands between neighbouring characters, so losing one from the pattern would
    // join two of them, as "a|b" into a single word.
    EXPECT_EQ(words("a|b~c`d'e_f@g#h!i$j%k^l&m*n(o)p-q+r=s{t}u[v]w;x:y<z>0?1,2.3\\4\"5/6"),
              set({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r", "s", "t",
                   "u", "v", "w", "x", "y", "z", "0", "1", "2", "3", "4", "5", "6"}));
    EXPECT_TRUE(words("").isEmpty());
    EXPECT_TRUE(words(" _.-() ").isEmpty());
}

TEST(VocabularyWords, TheBuildGivesEachWordOnceSortedAndFinishesOnce)
{
    // Lower-casing folds "Насос" and "НАСОС" into one word, "1" comes from two names, and the null
    // name adds nothing.
    VocabularyWords vocabulary({QStringLiteral("Насос 1"), QStringLiteral("НАСОС 2"), QStringLiteral("Клапан 1"),
                                QString()});
    QSignalSpy finished(&vocabulary, &VocabularyWords::progressBuildFinished);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return vocabulary.isBuilt(); }));
    // Events keep running after the build, so that a second finish signal would be counted.
    testsupport::pumpFor(std::chrono::milliseconds(50));
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(vocabulary.words(),
              QStringList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("клапан"), QStringLiteral("насос")}));
}

TEST(VocabularyWords, AnEmptyProjectGivesAnEmptyBuiltVocabulary)
{
    // Braces are needed: with parentheses this line would declare a function.
    VocabularyWords vocabulary{QStringList()};
    ASSERT_TRUE(testsupport::pumpUntil([&] { return vocabulary.isBuilt(); }));
    EXPECT_TRUE(vocabulary.words().isEmpty());
}

TEST(VocabularyWords, DestroyedWhileItsBuildRunsIsSafe)
{
    QStringList names;
    // At 512 names a block this makes 391 blocks of work for the pool.
    for (int i = 0; i < 200000; ++i)
        names << QStringLiteral("Параметр_%1 насоса-%2 (цех %3)").arg(i).arg(i % 97).arg(i % 13);
    for (int round = 0; round < 5; ++round) {
        auto vocabulary = std::make_unique<VocabularyWords>(names);
        // The end of a build is reported through the event loop, which has not run since the
        // constructor, so this holds even if the pool is already done.
        EXPECT_FALSE(vocabulary->isBuilt()) << "words() is empty while the build runs";
        EXPECT_TRUE(vocabulary->words().isEmpty());
        vocabulary.reset();
    }
    // Nothing left running reports to a destroyed object.
    testsupport::pumpFor(std::chrono::milliseconds(100));
}

} // namespace
