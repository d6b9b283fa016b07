#pragma once
// The colours of the drivers' trace lines and one-line helpers that write to a page only when
// there is one.
#include "tracing/itracepage.h"

#include <QString>

namespace iotrace {

constexpr ulvo::TraceColor rgb(unsigned r, unsigned g, unsigned b) { return ulvo::TraceColor(r | g << 8 | b << 16); }

inline constexpr ulvo::TraceColor kLog = rgb(192, 192, 192);
inline constexpr ulvo::TraceColor kInfo = rgb(128, 255, 128);
inline constexpr ulvo::TraceColor kWarning = rgb(255, 255, 128);
inline constexpr ulvo::TraceColor kError = rgb(255, 128, 128);
inline constexpr ulvo::TraceColor kCyan = rgb(0, 255, 255);
inline constexpr ulvo::TraceColor kGreen = rgb(0, 255, 0);
inline constexpr ulvo::TraceColor kRed = rgb(255, 0, 0);
inline constexpr ulvo::TraceColor kYellow = rgb(255, 255, 0);

inline void line(const ulvo::TracePagePtr& page, const QString& text, ulvo::TraceColor color)
{
    if (page)
        page->trace(text, color);
}
inline void log(const ulvo::TracePagePtr& page, const QString& text) { line(page, text, kLog); }
inline void info(const ulvo::TracePagePtr& page, const QString& text) { line(page, text, kInfo); }
inline void warning(const ulvo::TracePagePtr& page, const QString& text) { line(page, text, kWarning); }
inline void error(const ulvo::TracePagePtr& page, const QString& text) { line(page, text, kError); }
// A line of two columns: what was done, and what came of it.
inline void line(const ulvo::TracePagePtr& page, const QString& text, const QString& text2, ulvo::TraceColor color)
{
    if (page)
        page->trace(text, text2, color);
}
inline void error(const ulvo::TracePagePtr& page, const QString& text, const QString& text2) { line(page, text, text2, kError); }

} // namespace iotrace
