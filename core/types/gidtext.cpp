#include "core/types/gidtext_p.h"

#include "core/types/stringconvert.h"

#include <QByteArray>

#include <array>
#include <string>

namespace ulvo::gidtext {

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isSeparator(char c) { return isBlank(c) || c == '.' || c == '/' || c == '\\'; }

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

bool isNullWord(std::string_view text)
{
    if (text.size() != 4)
        return false;
    const char* word = "null";
    for (std::size_t i = 0; i < 4; ++i) {
        const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (c != word[i])
            return false;
    }
    return true;
}

constexpr Reading kEmpty{Outcome::Empty, kAllOnes};
constexpr Reading kInvalid{Outcome::Invalid, kAllOnes};

// Reads up to `wanted` decimal numbers separated by separators; each must not exceed its limit.
// Answers the count read, or -1 for anything else in the text (a letter, a sign, one number too
// many, a number above its limit).
int readNumbers(std::string_view text, std::uint32_t* out, const std::uint32_t* limits, int wanted)
{
    int count = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (isSeparator(c)) {
            ++pos;
            continue;
        }
        if (!isDigit(c) || count == wanted)
            return -1;
        std::uint32_t value = 0;
        for (; pos < text.size() && isDigit(text[pos]); ++pos) {
            value = value * 10 + static_cast<std::uint32_t>(text[pos] - '0');
            if (value > limits[count])
                return -1;
        }
        out[count++] = value;
    }
    return count;
}

const std::array<QByteArray, 3>& addressWords()
{
    static const std::array<QByteArray, 3> words = {
        TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Комплекс")),
        TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Модуль")),
        TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Вход")),
    };
    return words;
}

} // namespace

Reading readParameter(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || isNullWord(text))
        return kEmpty;
    std::uint32_t n[2];
    constexpr std::uint32_t limits[2] = {0xFFFF, 0xFFFF};
    if (readNumbers(text, n, limits, 2) != 2 || n[0] == 0xFFFF)
        return kInvalid;
    return {Outcome::Value, n[0] | n[1] << 16};
}

Reading readInput(std::string_view text)
{
    text = trimmed(text);
    if (text.empty() || isNullWord(text))
        return kEmpty;
    // The leading word names the form: 1, 2 or 3 numbers.
    int expected = 0;
    const auto& words = addressWords();
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string_view word(words[i].constData(), static_cast<std::size_t>(words[i].size()));
        if (text.substr(0, word.size()) == word) {
            text.remove_prefix(word.size());
            expected = static_cast<int>(i) + 1;
            break;
        }
    }
    std::string rest(text);
    std::erase(rest, ' ');
    std::uint32_t n[3] = {0xFF, 0xFF, 0xFFFF};
    constexpr std::uint32_t limits[3] = {0xFF, 0xFF, 0xFFFF};
    const int count = readNumbers(rest, n, limits, 3);
    if (count < 1 || (expected != 0 && count != expected))
        return kInvalid;
    const std::uint32_t word = n[0] | n[1] << 8 | n[2] << 16;
    const bool fits = count == 1   ? n[0] != 0xFF
                      : count == 2 ? n[1] != 0xFF
                                   : n[2] != 0xFFFF;
    if (!fits)
        return kInvalid;
    return {Outcome::Value, word};
}

Reading readDevice(QStringView text)
{
    text = text.trimmed();
    if (text.isEmpty() || text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)
        return kEmpty;
    const auto digit = [&](qsizetype i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
    const auto blank = [&](qsizetype i) { return i < text.size() && text[i].isSpace(); };
    qsizetype pos = 0;
    std::uint32_t n[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        if (k == 1) {
            // One separator character, or white space alone.
            const qsizetype before = pos;
            while (blank(pos))
                ++pos;
            if (pos < text.size() && !digit(pos)) {
                ++pos;
                while (blank(pos))
                    ++pos;
            } else if (pos == before) {
                return kInvalid;
            }
        }
        if (!digit(pos))
            return kInvalid;
        for (; digit(pos); ++pos) {
            n[k] = n[k] * 10 + static_cast<std::uint32_t>(text[pos].unicode() - u'0');
            if (n[k] > 0xFFFF)
                return kInvalid;
        }
    }
    if (pos != text.size() || n[0] == 0xFFFF)
        return kInvalid;
    return {Outcome::Value, n[0] | n[1] << 16};
}

} // namespace ulvo::gidtext
