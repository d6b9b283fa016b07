/*
 * Checks the Windows-1251 codec in both directions, using Python's cp1251 codec as an independent
 * reference. A child process prints the expected result for every byte and for the characters of
 * the basic plane, and the codec's output is compared with it position by position. Hand-written
 * cases add what such a table cannot show: length arguments, null and empty input, and surrogate
 * pairs. The last test has several threads use the one shared instance at once.
 */
#include "core/types/stringconvert.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <thread>
#include <vector>

namespace {

// Runs Python's own cp1251 codec and answers what the script prints.
QByteArray python(const char* script)
{
    // Needs an interpreter at this fixed path. A failed start, a run longer than a minute or a
    // non-zero exit code gives an empty array, which the callers catch through their size
    // assertions. Scripts have to be plain ASCII because they are read as Latin-1.
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script)});
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QByteArray();
    return process.readAllStandardOutput();
}

TextCodecWindows1251* codec()
{
    return TextCodecWindows1251::instance();
}

} // namespace

TEST(TextCodecWindows1251Test, OneInstance)
{
    EXPECT_NE(codec(), nullptr);
    EXPECT_EQ(codec(), TextCodecWindows1251::instance());
}

TEST(TextCodecWindows1251Test, DecodesEveryByteAsPythonDoes)
{
    // One line per byte: the code point, or -1 where the code page has no character.
    const QByteArray out = python(
        "import sys\n"
        "for b in range(256):\n"
        "    try: print(ord(bytes([b]).decode('cp1251')))\n"
        "    except UnicodeDecodeError: print(-1)\n");
    // Without trimming, the final newline would add an empty 257th entry. Empty output from a
    // failed run splits into a single entry, so the assertion below stops the test.
    const QList<QByteArray> lines = out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 256);

    // Byte b sits at position b, so text[b] is its decoded character. The array starts with a zero
    // byte, so the conversion must go by length and not stop at a terminator.
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        all[b] = static_cast<char>(b);
    const QString text = codec()->toUnicode(all);
    ASSERT_EQ(text.size(), 256);
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const int expected = lines[b].toInt();
        if (expected < 0) {
            // 0x98, undefined in the code page, keeps a character of its own so that it survives.
            EXPECT_EQ(b, 0x98);
            EXPECT_EQ(text[b].unicode(), 0x98);
        } else {
            EXPECT_EQ(text[b].unicode(), expected);
        }
    }
    // The way back must restore all 256 bytes, which also shows that no two bytes decode to the
    // same character.
    EXPECT_EQ(codec()->fromUnicode(text), all);
}

TEST(TextCodecWindows1251Test, EncodesEveryCharacterAsPythonDoes)
{
    // Every character of the basic plane but the surrogates, encoded with '?' for the missing.
    const QByteArray expected = python(
        "import sys\n"
        "chars = ''.join(chr(c) for c in range(0x10000) if not 0xD800 <= c <= 0xDFFF)\n"
        "sys.stdout.buffer.write(chars.encode('cp1251', errors='replace'))\n");
    QString chars;
    for (int c = 0; c < 0x10000; ++c)
        if (c < 0xD800 || c > 0xDFFF)
            chars.append(QChar(c));
    // Both sides must have one byte per character, 65536 - 2048 = 63488, or the positions would
    // not line up. Surrogates are left out because U+DBFF followed by U+DC00 would form a pair and
    // count as one character.
    ASSERT_EQ(expected.size(), chars.size());
    const QByteArray bytes = codec()->fromUnicode(chars);
    ASSERT_EQ(bytes.size(), chars.size());
    for (int i = 0; i < chars.size(); ++i) {
        // Python writes '?' for U+0098, while this codec returns it to byte 0x98, the counterpart
        // of the decoding rule above.
        if (chars[i].unicode() == 0x98)
            EXPECT_EQ(static_cast<unsigned char>(bytes[i]), 0x98);
        else if (bytes[i] != expected[i])
            ADD_FAILURE() << "U+" << std::hex << chars[i].unicode();
    }
}

TEST(TextCodecWindows1251Test, ZeroTerminatedAndCountedTexts)
{
    // The array ends with a zero byte, which is what a length of -1 reads up to. A length of 2
    // stops after "Вх" although more text follows.
    const char text[] = "\xC2\xF5\xEE\xE4"; // "Вход"
    EXPECT_EQ(codec()->toUnicode(text, -1), QString::fromUtf8("Вход"));
    EXPECT_EQ(codec()->toUnicode(text, 2), QString::fromUtf8("Вх"));
    EXPECT_TRUE(codec()->toUnicode(text, 0).isEmpty());
    EXPECT_TRUE(codec()->toUnicode(nullptr, -1).isEmpty());
    // With a counted array the zero in the middle is data: three bytes give three characters.
    EXPECT_EQ(codec()->toUnicode(QByteArray("a\0b", 3)), QString::fromUtf16(u"a\0b", 3));
    EXPECT_TRUE(codec()->toUnicode(QByteArray()).isEmpty());
    EXPECT_TRUE(codec()->fromUnicode(QString()).isEmpty());
}

TEST(TextCodecWindows1251Test, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // A character of another plane (a surrogate pair) is one character: one '?'.
    const QString text = QString::fromUtf8("Ж€\u4E2D😀ж");
    // The text has six UTF-16 units but gives five bytes, since the pair yields a single '?'. The
    // \x3F is that same question mark written as a code.
    EXPECT_EQ(codec()->fromUnicode(text), QByteArray("\xC6\x88?\x3F\xE6"));
}

TEST(TextCodecWindows1251Test, ThreadsConvertAtTheSameTime)
{
    // Every character here exists in the code page. One that did not would come back as '?' and
    // fail the comparison in every thread.
    const QString text = QString::fromUtf8("Параметр давления на входе №1 — ") + QString(500, QLatin1Char('x'));
    const QByteArray bytes = codec()->fromUnicode(text);
    std::vector<std::thread> threads;
    // Each thread counts in its own slot, so no lock is needed, and the slots are read only after
    // all threads have joined.
    std::vector<int> failures(8, 0);
    for (int t = 0; t < 8; ++t) {
        // The index is captured by value because the loop changes it while the threads run; the
        // rest is shared by reference and outlives them.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                if (TextCodecWindows1251::instance()->toUnicode(bytes) != text ||
                    TextCodecWindows1251::instance()->fromUnicode(text) != bytes)
                    ++failures[t];
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}
