// Column-wide checks of the user sheet (addresses, variable names) and the word checks of a name
// cell (mixed alphabets, spelling).
#include "sheet_loader/model/downloadmodel.h"

#include "core/types/corelog.h"
#include "platform/spellplug/spellcheckerinterface.h"
#include "sheet_loader/model/tagsyntax.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>

using namespace sheetloader;

// Reports one finding per cell, the first that applies: empty (214), Cyrillic letters (216),
// repeated (215). Any of them makes the result false, but the loop goes on so that the user sees
// all rows at once.
bool DownloadModel::checkAddresses()
{
    // Some Cyrillic letters look just like Latin ones, so a wrong letter in an address can be
    // invisible in the sheet. Ё and ё are named apart because they lie outside the ranges А-Я and
    // а-я.
    static const QRegularExpression cyrillic(QStringLiteral("[А-Яа-яЁё]+"));
    bool result = true;
    QHash<QString, int> seen;
    // The used range is measured once: asking the sheet per row costs a pass over all rows.
    const int lastRow = userLastRow();
    for (int row = FirstRow; row < lastRow; ++row) {
        const QString address = userText(PlcAddressDB, row).simplified();
        QString msg;
        int code = 0;
        if (address.isEmpty()) {
            msg = QStringLiteral("В строке %1 обнаружен пустой адрес").arg(row + 1);
            code = 214;
        } else if (cyrillic.match(address).hasMatch()) {
            msg = QStringLiteral("Адрес содержит кириллические символы");
            code = 216;
        } else {
            const auto first = seen.constFind(address);
            if (first != seen.constEnd()) {
                msg = QStringLiteral("В строке %1 обнаружен дубликат адреса '%2' со строкой %3")
                          .arg(QString::number(row + 1), address, QString::number(*first + 1));
                code = 215;
            } else {
                // Only the first occurrence is stored, so a third copy also refers to the first
                // row. Rows count from 0 here and from 1 in messages: index 4 is shown as 5.
                seen.insert(address, row);
            }
        }
        if (code) {
            errorAt(row, PlcAddressDB, code, msg);
            markUser(PlcAddressDB, row, msg);
            result = false;
        }
    }
    return result;
}

// An empty name is an error and makes the result false; a repeated one only gives a warning and
// leaves the result as it was.
bool DownloadModel::checkVariableNames()
{
    bool result = true;
    QHash<QString, int> seen;
    // The used range is measured once: asking the sheet per row costs a pass over all rows.
    const int lastRow = userLastRow();
    for (int row = FirstRow; row < lastRow; ++row) {
        const QString name = userText(ShortName, row).simplified();
        if (name.isEmpty()) {
            const QString msg = QStringLiteral("В строке %1 обнаружено пустое имя переменной").arg(row + 1);
            errorAt(row, ShortName, 211, msg);
            markUser(ShortName, row, msg);
            result = false;
            continue;
        }
        const auto first = seen.constFind(name);
        if (first != seen.constEnd()) {
            // arg() fills the lowest-numbered placeholder present, so the lone %3 receives the row
            // number.
            const QString msg = QStringLiteral("Имя переменной дублирует имя в строке %3").arg(*first + 1);
            warningAt(row, ShortName, 206, msg);
            markUser(ShortName, row, msg);
        } else {
            seen.insert(name, row);
        }
    }
    return result;
}

bool DownloadModel::isMixedAlphabet(const QString& text) { return sheetloader::isMixedAlphabet(text); }

QStringList DownloadModel::misspelledWords(const QStringList& words) const
{
    // The window may switch spelling off while a check runs: then nothing more is asked.
    SpellCheckerInterface* checker = spellChecker();
    if (!checker)
        return {};
    QSet<QString> unknown;
    for (const QString& word : words) {
        // A word already found unknown is not asked about again, and the set names it once in the
        // result. The order of the returned words is not fixed.
        if (isSpellExempt(word) || unknown.contains(word))
            continue;
        if (!checker->check(word))
            unknown.insert(word);
    }
    return QStringList(unknown.begin(), unknown.end());
}

// Gives warnings only, so a name with such words does not fail a check. Mixed alphabets are looked
// at first and without the spelling checker, which may be absent.
void DownloadModel::checkWords(const QString& text, int kind, int row)
{
    const QStringList words = splitWords(text);
    QStringList mixed;
    for (const QString& word : words) {
        if (sheetloader::isMixedAlphabet(word))
            mixed.append(word);
    }
    if (!mixed.isEmpty()) {
        // Both texts begin with a Latin capital C, as the users know them.
        const QString msg = mixed.size() == 1
                                ? QStringLiteral("Cлово '%1' содержит латинские и кириллические символы").arg(mixed.first())
                                : QStringLiteral("Cлова '%1' содержат латинские и кириллические символы")
                                      .arg(mixed.join(QLatin1Char(',')));
        warningAt(row, kind, 207, msg);
        markUser(kind, row, msg);
    }
    if (!spellChecker())
        return;
    QStringList wrong = misspelledWords(words);
    // Words already reported as mixed are taken out, so that one wrong letter does not bring a
    // second warning for the same word.
    wrong.erase(std::remove_if(wrong.begin(), wrong.end(), [&](const QString& w) { return mixed.contains(w); }),
                wrong.end());
    if (wrong.isEmpty())
        return;
    // The ending follows the number of words: "слове" for one, "словах" for more.
    const QString msg = QStringLiteral("Орфографические ошибки в слов%1 '%2'")
                            .arg(wrong.size() == 1 ? QStringLiteral("е") : QStringLiteral("ах"), wrong.join(QStringLiteral(", ")));
    warningAt(row, kind, 229, msg);
    markUser(kind, row, msg);
}
