// The spell-check switch with the real SpellPlug.so, and the check task spelling a workbook's
// names against Debian's hunspell program.
#include "sheet_loader/model/spellswitch.h"
#include "sheet_loader/model/tagsyntax.h"
#include "sheet_loader/model/tests/tagbook.h"

#include "core/plugin/qtplugins.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/spellplug/spellcheckerinterface.h"

#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace sheettest;
using namespace sheetloader;

namespace {

// Runs hunspell in its list mode, which reads words from standard input and prints back the ones
// its dictionary rejects. The answer is a set, so order and repeats are lost.
QSet<QString> hunspellUnknown(const char* dictionary, const QStringList& words)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/hunspell"), {QStringLiteral("-i"), QStringLiteral("utf-8"), QStringLiteral("-d"),
                                                  QString::fromLatin1(dictionary), QStringLiteral("-l")});
    EXPECT_TRUE(p.waitForStarted(60000));
    p.write(words.join(QLatin1Char('\n')).toUtf8() + '\n');
    // Closing standard input gives hunspell its end of file. Without it the program would go on
    // waiting for words and the wait below would run into its two-minute limit.
    p.closeWriteChannel();
    EXPECT_TRUE(p.waitForFinished(120000));
    QSet<QString> out;
    // The output ends with a newline; skipping empty parts keeps an empty string out of the set,
    // so no rejected words means an empty set.
    for (const QString& line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        out.insert(line.trimmed());
    return out;
}

} // namespace

TEST(SpellSwitch, OnLoadsOnceOffUnloadsAndTheBoundModelFollows)
{
    DownloadModel model;
    SpellCheckSwitch spell;
    spell.attachModel(&model);
    spell.setChecked(true);
    ASSERT_TRUE(spell.isLoaded());
    ASSERT_NE(spell.checker(), nullptr);
    EXPECT_EQ(model.spellChecker(), spell.checker());
    SpellCheckerInterface* first = spell.checker();
    // Switching on a switch that is already on must leave the checker in place, because the
    // attached model holds the same pointer.
    spell.setChecked(true);
    EXPECT_EQ(spell.checker(), first);

    // Switching off has to clear the model's pointer together with the switch's own, or the model
    // would keep a checker whose plugin is gone.
    spell.setChecked(false);
    EXPECT_FALSE(spell.isChecked());
    EXPECT_EQ(spell.checker(), nullptr);
    EXPECT_EQ(model.spellChecker(), nullptr);
    EXPECT_FALSE(spell.isLoaded());

    spell.setChecked(true);
    EXPECT_TRUE(spell.isLoaded());
    EXPECT_NE(model.spellChecker(), nullptr);
    // A model attached while the switch is on must get the checker from attachModel itself, as
    // setChecked is not called again.
    DownloadModel later;
    spell.attachModel(&later);
    EXPECT_EQ(later.spellChecker(), spell.checker());
}

TEST(SpellSwitch, MissingPluginKeepsTheModeOnWithoutAChecker)
{
    QTemporaryDir empty;
    ASSERT_TRUE(qtplugins::setTestFolder(empty.path()));
    {
        // The inner scope ends the model and the switch while the empty plugin folder is still in
        // force.
        DownloadModel model;
        SpellCheckSwitch spell;
        spell.attachModel(&model);
        spell.setChecked(true);
        // Mode and checker are separate states: after a failed load isChecked() is true and
        // checker() is null, so callers must test the pointer too.
        EXPECT_TRUE(spell.isChecked());
        EXPECT_EQ(spell.checker(), nullptr);
        EXPECT_EQ(model.spellChecker(), nullptr);
    }
    qtplugins::setTestFolder(QString());
}

TEST(SpellSwitch, CheckTaskNamesTheWordsHunspellDoesNotKnow)
{
    realserver::Session session;
    ASSERT_TRUE(session.ok()) << session.reason();
    SpellCheckSwitch spell;
    DownloadModel model;
    Recorder recorder(&model);
    spell.attachModel(&model);
    spell.setChecked(true);
    ASSERT_NE(model.spellChecker(), nullptr);
    model.setWorkbookFolder(testFolder());
    model.setFileName(QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx"));
    QFile::remove(model.filePath());
    // The first word here is misspelled but capitalised, so it is not expected among the findings.
    const QString name3 = QStringLiteral("Тимпиратура воды");
    const QString name4 = QStringLiteral("давление насоса подачи");
    const QString name5 = QStringLiteral("клопан задвижки ашибка");
    makeWorkbook(model.filePath(), QJsonObject{{"user", rows({analogRow({{"Name3", name3}, {"Name4", name4}, {"Name5", name5}}),
                                                               analogRow({{"Name3", "Уровень"}, {"ShortName", "L1"}, {"PlcAddressDB", "DBW12"}})})}});
    model.check();
    EXPECT_TRUE(recorder.logged(QStringLiteral("Проверка орфографии включена")));

    // What the task asks: the lower-case words of each part (capitalised ones are never asked).
    QStringList asked;
    // The exempt capitalised words drop out, which leaves насоса, подачи, задвижки and ашибка to
    // ask about.
    for (const QString& part : {QStringLiteral("Давление насоса подачи"), QStringLiteral("Клопан задвижки ашибка")})
        for (const QString& w : splitWords(part))
            if (!isSpellExempt(w))
                asked.append(w);
    const QSet<QString> ru = hunspellUnknown("ru_RU", asked);
    const QSet<QString> en = hunspellUnknown("en_US", asked);
    QSet<QString> expected;
    // A word counts as misspelled when both dictionaries reject it; being known to one of them is
    // enough to pass.
    for (const QString& w : asked)
        if (ru.contains(w) && en.contains(w))
            expected.insert(w);
    // Tests the premise first: if the installed dictionaries judge these words otherwise, the
    // failure shows here and not as a wrong finding of the model.
    ASSERT_EQ(expected, (QSet<QString>{QStringLiteral("ашибка")}));
    const QVector<Finding> spelling = recorder.withCode(229);
    ASSERT_EQ(spelling.size(), 1) << recorder.dump().toStdString();
    EXPECT_EQ(spelling.at(0).msg, QStringLiteral("Орфографические ошибки в слове 'ашибка'"));
    EXPECT_EQ(spelling.at(0).col, 9);
    EXPECT_EQ(spelling.at(0).row, 4);
    const QJsonObject book = readWorkbook(model.filePath());
    EXPECT_EQ(comment(book, "user", "I4"), spelling.at(0).msg);
}
