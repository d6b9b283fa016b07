#pragma once
// Word stems for the search of records by free text: a word typed in another grammatical form
// than the one in a record's name still finds the record. Russian words (any Cyrillic letter) go
// through the Russian Snowball stemmer, words in Latin letters through the English one; other
// words (digits, signs) are kept as they are. The stemmers are made on first use and kept for the
// life of the object; one object is not meant for use by two threads at once.
#include "core/ulvocore_api.h"

#include <QString>

struct sb_stemmer;

class ULVOCORE_API WordStemmer {
public:
    WordStemmer() = default;
    WordStemmer(const WordStemmer&) = delete;
    WordStemmer& operator=(const WordStemmer&) = delete;
    ~WordStemmer();

    // The stem of one word. Letters are folded to lower case first (the stemmers know lower-case
    // words only), so "Насосы" and "насосы" give the same stem. A word the stemmer cannot handle
    // gives an empty stem, which every text contains.
    QString stem(const QString& word);

private:
    sb_stemmer* russian_ = nullptr;
    sb_stemmer* english_ = nullptr;
};
