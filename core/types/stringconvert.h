#pragma once
// The one converter between the suite's 8-bit texts (Windows-1251: record texts, legacy
// identifiers and states, option strings, files of the MFC layer) and QString.
//
// One instance per library or program that includes this header (the class lives wholly here and
// the libraries are built with hidden visibility), created on first use and kept for the life of
// the process so that static objects may still convert while the process ends. Every conversion
// holds the instance's mutex.
//
// The conversions use the platform's Windows-1251 table: every byte has a character (0x98, which
// the code page leaves undefined, stands for U+0098), so any 8-bit text survives a round trip; a
// character that Windows-1251 cannot hold becomes '?'. The table is built in, so a conversion
// never fails and never answers anything but converted text.
#include "platform/mfc/codepage.h"

#include <QByteArray>
#include <QMutex>
#include <QMutexLocker>
#include <QString>

#include <atomic>
#include <cstring>

class TextCodecWindows1251 {
public:
    static TextCodecWindows1251* instance()
    {
        TextCodecWindows1251* codec = cached().load(std::memory_order_acquire);
        if (codec)
            return codec;
        static QMutex creation;
        QMutexLocker lock(&creation);
        codec = cached().load(std::memory_order_relaxed);
        if (!codec) {
            codec = new TextCodecWindows1251;
            cached().store(codec, std::memory_order_release);
        }
        return codec;
    }

    // `length` bytes of `text`; a negative length means up to the terminating zero.
    QString toUnicode(const char* text, int length) const
    {
        if (!text)
            return QString();
        if (length < 0)
            length = static_cast<int>(std::strlen(text));
        QMutexLocker lock(&mutex_);
        return decode(text, length);
    }

    QString toUnicode(const QByteArray& bytes) const
    {
        QMutexLocker lock(&mutex_);
        return decode(bytes.constData(), bytes.size());
    }

    // A character of another plane (a surrogate pair) or a lone surrogate gives one '?'.
    QByteArray fromUnicode(const QString& text) const
    {
        QMutexLocker lock(&mutex_);
        return encode(text);
    }

    TextCodecWindows1251(const TextCodecWindows1251&) = delete;
    TextCodecWindows1251& operator=(const TextCodecWindows1251&) = delete;

private:
    TextCodecWindows1251()
    {
        // The way back is a table of pages of 256 characters, made from the way there: only the
        // pages that hold characters of the code page exist.
        for (auto& index : pageIndex_)
            index = -1;
        int pages = 0;
        for (int b = 0; b < 256; ++b) {
            const char16_t ch = cp1251::toUnicode(static_cast<unsigned char>(b));
            table_[b] = ch;
            const int page = ch >> 8;
            if (pageIndex_[page] < 0) {
                if (pages == kPages)
                    continue; // cannot happen: the code page uses four pages
                pageIndex_[page] = static_cast<signed char>(pages);
                std::memset(pages_[pages], '?', sizeof(pages_[pages]));
                ++pages;
            }
            pages_[pageIndex_[page]][ch & 0xFF] = static_cast<unsigned char>(b);
        }
    }

    static std::atomic<TextCodecWindows1251*>& cached()
    {
        static std::atomic<TextCodecWindows1251*> pointer{nullptr};
        return pointer;
    }

    QString decode(const char* text, int length) const
    {
        if (length <= 0)
            return QString();
        QString out(length, Qt::Uninitialized);
        QChar* p = out.data();
        const auto* bytes = reinterpret_cast<const unsigned char*>(text);
        for (int i = 0; i < length; ++i)
            p[i] = QChar(table_[bytes[i]]);
        return out;
    }

    QByteArray encode(const QString& text) const
    {
        const int size = text.size();
        QByteArray out(size, Qt::Uninitialized);
        char* p = out.data();
        const QChar* chars = text.constData();
        int n = 0;
        for (int i = 0; i < size; ++i) {
            const char16_t ch = chars[i].unicode();
            if (ch >= 0xD800 && ch <= 0xDFFF) {
                if (ch <= 0xDBFF && i + 1 < size && chars[i + 1].isLowSurrogate())
                    ++i;
                p[n++] = '?';
                continue;
            }
            const signed char page = pageIndex_[ch >> 8];
            p[n++] = page < 0 ? '?' : static_cast<char>(pages_[page][ch & 0xFF]);
        }
        out.truncate(n);
        return out;
    }

    char16_t table_[256];
    signed char pageIndex_[256];
    static constexpr int kPages = 8;
    unsigned char pages_[kPages][256];
    mutable QMutex mutex_;
};
