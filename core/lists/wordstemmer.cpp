/*
 * Reduces a word to its stem by picking a Snowball stemmer from the script of its letters. The
 * word is lowered first, then classified, then passed as UTF-8 to a stemmer that is made when
 * first needed.
 */
#include "core/lists/wordstemmer.h"

#include <QByteArray>

#include <libstemmer.h>

namespace {

enum class Script { Cyrillic, Latin, Other };

Script scriptOf(const QString& word)
{
    bool latin = false;
    for (const QChar c : word) {
        if (!c.isLetter())
            continue;
        // One Cyrillic letter decides at once, even after Latin ones, while Latin has to wait for
        // the end of the word.
        if (c.script() == QChar::Script_Cyrillic)
            return Script::Cyrillic;
        if (c.script() == QChar::Script_Latin)
            latin = true;
    }
    return latin ? Script::Latin : Script::Other;
}

QString stemWith(sb_stemmer* stemmer, const QString& word)
{
    if (!stemmer)
        return {};
    const QByteArray bytes = word.toUtf8();
    const sb_symbol* stem =
        sb_stemmer_stem(stemmer, reinterpret_cast<const sb_symbol*>(bytes.constData()), bytes.size());
    // The result lies in the stemmer's own buffer, which the next call overwrites, so it is copied
    // into a QString straight away.
    if (!stem)
        return {};
    return QString::fromUtf8(reinterpret_cast<const char*>(stem), sb_stemmer_length(stemmer));
}

} // namespace

WordStemmer::~WordStemmer()
{
    if (russian_)
        sb_stemmer_delete(russian_);
    if (english_)
        sb_stemmer_delete(english_);
}

QString WordStemmer::stem(const QString& word)
{
    const QString lower = word.toLower();
    switch (scriptOf(lower)) {
    case Script::Cyrillic:
        if (!russian_)
            russian_ = sb_stemmer_new("russian", nullptr);
        return stemWith(russian_, lower);
    case Script::Latin:
        if (!english_)
            english_ = sb_stemmer_new("english", nullptr);
        return stemWith(english_, lower);
    case Script::Other:
        break;
    }
    return lower;
}
