#include "lgst/common/lgst_common.h"

#include "core/types/stringconvert.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "tracing/tracer.h"

namespace norvane::lgst {

QString gid_text(std::uint32_t gid, QChar separator)
{
    return QString::number(gid & 0xFFFFu) + separator + QString::number(gid >> 16);
}

QString local_time_text(std::int64_t ticks)
{
    CTimeUlvo local;
    CTimeUlvo(ticks).AsLocal(local);
    CString text;
    CSysTimeUlvo(local).ToString(text, "yyyy-MM-dd hh:mm:ss.zzz");
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1);
}

QString file_time_text(std::int64_t ticks)
{
    if (ticks < 0)
        return QString();
    const CSysTimeUlvo fields{CTimeUlvo(ticks)};
    if (fields.IsNull() || fields.wYear > 9999)
        return QString();
    CString text;
    fields.ToString(text, "yyyyMMddhhmmss");
    return QString::fromLatin1(text.GetString());
}

bool parse_file_time(const QString& text, std::int64_t& ticks)
{
    if (text.size() != 14)
        return false;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(text.mid(0, 4).toUInt());
    st.wMonth = static_cast<WORD>(text.mid(4, 2).toUInt());
    st.wDay = static_cast<WORD>(text.mid(6, 2).toUInt());
    st.wHour = static_cast<WORD>(text.mid(8, 2).toUInt());
    st.wMinute = static_cast<WORD>(text.mid(10, 2).toUInt());
    st.wSecond = static_cast<WORD>(text.mid(12, 2).toUInt());
    FILETIME ft{};
    if (!SystemTimeToFileTime(&st, &ft))
        return false;
    ticks = static_cast<std::int64_t>(win::fileTimeTicks(ft));
    return true;
}

Q_LOGGING_CATEGORY(lcDetails, "lgst.details", QtInfoMsg)

bool tracing_details() { return lcDetails().isDebugEnabled() && ulvo::Tracer::isLogging(); }

} // namespace norvane::lgst
