// The spell checker plug-in as the workbook loader loads it (by absolute path from the programs'
// folder), against Debian's hunspell program run on the same words with each dictionary.
#include "core/plugin/qtplugins.h"
#include "platform/spellplug/spellcheckerinterface.h"

#include <QPluginLoader>
#include <QProcess>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

// The words `hunspell -l` lists as unknown with one dictionary.
QSet<QString> unknownTo(const char* dictionary, const QStringList& words)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/hunspell"), {QStringLiteral("-i"), QStringLiteral("utf-8"), QStringLiteral("-d"),
                                                  QString::fromLatin1(dictionary), QStringLiteral("-l")});
    // EXPECT rather than ASSERT, since ASSERT needs a function returning void. If the program does
    // not start, the set stays empty and the caller's own ASSERT stops the test.
    EXPECT_TRUE(p.waitForStarted(60000));
    p.write(words.join(QLatin1Char('\n')).toUtf8() + '\n');
    // End of input is what lets hunspell finish; without it the wait below would run to its
    // timeout.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    QSet<QString> out;
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.insert(line.trimmed());
    return out;
}

// Built once and then only read, so the threads of the test below can share it, and an index into
// it also fits a list of answers made in the same order.
const QStringList& words()
{
    static const QStringList list{
        QStringLiteral("насос"),      QStringLiteral("насоса"),    QStringLiteral("температура"), QStringLiteral("давление"),
        QStringLiteral("подачи"),     QStringLiteral("агрегат"),   QStringLiteral("ашибка"),      QStringLiteral("тимпиратура"),
        QStringLiteral("задвижка"),   QStringLiteral("задвижки"),  QStringLiteral("клапан"),      QStringLiteral("клопан"),
        QStringLiteral("pump"),       QStringLiteral("valve"),     QStringLiteral("pumpp"),       QStringLiteral("temperature"),
        QStringLiteral("presure"),    QStringLiteral("ёмкость"),   QStringLiteral("емкость"),     QStringLiteral("xyzzyq"),
        QStringLiteral("вода"),       QStringLiteral("воды"),      QStringLiteral("watter"),      QStringLiteral("уровень"),
    };
    return list;
}

// Loads the plug-in anew for each test. The loader owns the root object behind `checker`, so the
// pointer must not be deleted, nor used after unload.
class SpellPlugTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString path = qtplugins::pluginPath("SpellPlug");
        // pluginPath reports a plug-in it does not find as an empty path; a failed ASSERT here
        // keeps the test body from running with a null `checker`.
        ASSERT_FALSE(path.isEmpty());
        ASSERT_TRUE(path.startsWith(QLatin1Char('/'))) << path.toStdString();
        loader.setFileName(path);
        ASSERT_TRUE(loader.load()) << loader.errorString().toStdString();
        checker = qobject_cast<SpellCheckerInterface*>(loader.instance());
        ASSERT_NE(checker, nullptr);
    }
    void TearDown() override { loader.unload(); }
    QPluginLoader loader;
    SpellCheckerInterface* checker = nullptr;
};

} // namespace

TEST_F(SpellPlugTest, AWordIsKnownWhenEitherDictionaryKnowsItAsHunspellSays)
{
    const QSet<QString> ru = unknownTo("ru_RU", words());
    const QSet<QString> en = unknownTo("en_US", words());
    // An empty set would mean that hunspell gave no answer, and every word would then be expected
    // as known.
    ASSERT_FALSE(ru.isEmpty());
    ASSERT_FALSE(en.isEmpty());
    int unknown = 0;
    for (const QString& w : words()) {
        // "pump" is unknown to the Russian dictionary but known to the English one, so true is
        // expected; "ашибка" is in both sets, so false.
        const bool expected = !(ru.contains(w) && en.contains(w));
        EXPECT_EQ(checker->check(w), expected) << w.toStdString();
        unknown += expected ? 0 : 1;
    }
    // The list holds misspellings in both languages.
    EXPECT_GE(unknown, 6);
    // Fixed answers that do not depend on the hunspell program's output.
    EXPECT_FALSE(checker->check(QStringLiteral("ашибка")));
    EXPECT_TRUE(checker->check(QStringLiteral("pump")));
    EXPECT_TRUE(checker->check(QStringLiteral("насос")));
}

TEST_F(SpellPlugTest, CallsFromManyThreadsGiveTheSameAnswers)
{
    // Taken on one thread first; the first call also reads the dictionaries, so the threads below
    // work on loaded ones.
    std::vector<bool> expected;
    for (const QString& w : words())
        expected.push_back(checker->check(w));
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each thread goes through the whole list 20 times and only reads `expected`; differences
        // are counted in the atomic.
        threads.emplace_back([&] {
            for (int round = 0; round < 20; ++round) {
                for (int k = 0; k < words().size(); ++k) {
                    if (checker->check(words().at(k)) != expected[static_cast<size_t>(k)])
                        ++mismatches;
                }
            }
        });
    }
    // Joined before the count is read and before the locals captured by reference go away.
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
}

// Uses no fixture: these are path lookups alone, with nothing loaded.
TEST(SpellPlugSearch, OnlyTheComponentFoldersAreSearched)
{
    // A bare name never reaches the working folder or the system search path.
    EXPECT_TRUE(qtplugins::pluginPath("SpellPlug").startsWith(QLatin1Char('/')));
    // A name that climbs out of the folder gives the same empty answer as one that does not exist.
    EXPECT_TRUE(qtplugins::pluginPath("../SpellPlug").isEmpty());
    EXPECT_TRUE(qtplugins::pluginPath("NoSuchSpellPlug").isEmpty());
}
