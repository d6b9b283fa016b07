#pragma once
// The one converter between the suite's 8-bit texts (Windows-1251: record texts, legacy
// identifiers and states, option strings, files of the MFC layer) and QString.
//
// It holds no state of its own: every conversion goes through the platform's constant
// Windows-1251 tables (platform/mfc/codepage.h), so any number of threads convert at once without
// a lock. instance() answers one object kept for the life of the process, so that static objects
// may still convert while the process ends.
//
// Every byte has a character (0x98, which the code page leaves undefined, stands for U+0098), so
// any 8-bit text survives a round trip; a character that Windows-1251 cannot hold becomes '?'. The
// table is built in, so a conversion never fails and never answers anything but converted text.
#include "platform/mfc/qcodepage.h"

#include <QByteArray>
#include <QString>

#include <cstring>
#include <type_traits>

class TextCodecWindows1251 {
public:
    static TextCodecWindows1251* instance()
    {
        // Trivially destructible: nothing ends it, and a library that is unloaded leaves nothing
        // behind (a heap copy was lost with each library's copy of this function).
        static TextCodecWindows1251 codec;
        return &codec;
    }

    // `length` bytes of `text`; a negative length means up to the terminating zero.
    QString toUnicode(const char* text, int length) const
    {
        if (!text)
            return QString();
        if (length < 0)
            length = static_cast<int>(std::strlen(text));
        return cp1251::toQString(std::string_view(text, static_cast<std::size_t>(length)));
    }

    QString toUnicode(const QByteArray& bytes) const
    {
        return cp1251::toQString(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }

    // A character of another plane (a surrogate pair) or a lone surrogate gives one '?'.
    QByteArray fromUnicode(const QString& text) const
    {
        bool lost = false;
        return cp1251::bytesFromQString(text, lost);
    }

    TextCodecWindows1251(const TextCodecWindows1251&) = delete;
    TextCodecWindows1251& operator=(const TextCodecWindows1251&) = delete;

private:
    TextCodecWindows1251() = default;
};

static_assert(std::is_trivially_destructible_v<TextCodecWindows1251>, "instance() is never ended");
