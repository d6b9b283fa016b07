#pragma once
// Strict reading of identifier texts. Every form the identifiers print reads back, and so do the
// separators of the MFC layer's readers; a text whose numbers do not name the identifier it
// seems to name is refused instead of being read to a different one.
#include <QString>
#include <QStringView>

#include <cstdint>
#include <string_view>

namespace ulvo::gidtext {

enum class Outcome {
    Value,   // the word names the identifier of the text
    Empty,   // "", "null" in any case, or blanks only: the empty identifier
    Invalid, // anything else
};

struct Reading {
    Outcome outcome;
    std::uint32_t word; // all ones unless outcome is Value
};

// Windows-1251: two numbers up to 65535 (registrator, parameter) with at least one separator
// (".", "/", "\" or white space) between them; separators may also lead and trail. A registrator
// of 65535 would give the empty identifier and is refused.
Reading readParameter(std::string_view text);

// Windows-1251: an optional leading "Комплекс", "Модуль" or "Вход", then one to three numbers
// (complex and module up to 255, input up to 65535) joined by ".", "/" or "\". Blanks are
// dropped first, as the MFC layer does, so "2 4 17" is the one number 2417 and refused. The word,
// when given, must fit the count of numbers (1, 2, 3), and the numbers must make an address of
// that form: "Модуль 2.255" (which would be the complex 2) and "2.4.65535" are refused.
Reading readInput(std::string_view text);

// Two numbers up to 65535 (registrator, device) with one separator character or white space
// between them. A registrator of 65535 is refused.
Reading readDevice(QStringView text);

} // namespace ulvo::gidtext
