// The station's registration conversation with the configuration service.
#include "runtime/registration/rtregistration.h"

#include "platform/win/percentcode.h"

#include "runtime/basetypes/timeulvo.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/events/valueeventreport.h"

#include <cctype>

namespace {

using runtime::detail::cp1251;

constexpr auto kRefusedValue = cp1251(u8"Сервер вернул недопустимое значение %s, оно не принято: ");
constexpr auto kRefusedTime =
    cp1251(u8"Сервер вернул время %s, отличающееся от времени сервера здесь (%s) более чем на сутки; время не изменено.");

constexpr std::uint32_t kLightRed = 0x008080FF;
constexpr std::uint32_t kBlack = 0;
constexpr int kMaxAddressText = 256;

CString param(const CString& q, const char* key)
{
    CString value;
    GetQueryParam(value, q, key, nullptr);
    return value;
}

// An address, a list of addresses or a host name: letters, digits and ". , : - _".
bool isAddressText(const CString& text)
{
    if (text.GetLength() > kMaxAddressText)
        return false;
    for (unsigned char c : text.toStdString()) {
        if (!std::isalnum(c) && c != '.' && c != ',' && c != ':' && c != '-' && c != '_')
            return false;
    }
    return true;
}

// The hexadecimal tick count of "tm": 1 to 16 digits, not negative.
bool parseTicks(const CString& text, LONGLONG& ticks)
{
    const std::string& s = text.toStdString();
    if (s.empty() || s.size() > 16)
        return false;
    unsigned long long value = 0;
    for (char c : s) {
        const int digit = win::text::hexValue(c);
        if (digit < 0)
            return false;
        value = value << 4 | static_cast<unsigned>(digit);
    }
    if (value > static_cast<unsigned long long>(LLONG_MAX))
        return false;
    ticks = static_cast<LONGLONG>(value);
    return true;
}

CString timeText(LONGLONG ticks)
{
    CString text;
    CTimeUlvo(ticks).StringAsExist(text);
    return text;
}

} // namespace

namespace rtregistration::detail {

CString askingAddresses(const CString& interfaces, const CString& server)
{
    // A configuration server reached on loopback runs on this computer, and so does every station
    // it knows at a loopback address: there loopback is this computer's address too.
    if (server.GetLength() < 4 || server.Left(4) != "127.")
        return interfaces;
    for (int start = 0; start <= interfaces.GetLength();) {
        int end = interfaces.Find(',', start);
        if (end < 0)
            end = interfaces.GetLength();
        if (interfaces.Mid(start, end - start) == server)
            return interfaces;
        start = end + 1;
    }
    return interfaces.IsEmpty() ? server : interfaces + "," + server;
}

} // namespace rtregistration::detail

namespace {

CString askingAddresses()
{
    return rtregistration::detail::askingAddresses(TCPIP_Space::select_list_interfaces(static_cast<unsigned>(-1)),
                                                   project::GetServerIp());
}

} // namespace

bool CRtRegistration::IsAcceptableOptionText(const CString& text)
{
    if (text.GetLength() > kMaxAnswerOptions)
        return false;
    CString words(text);
    words.Replace("--", "/"); // the other way of writing a key
    const std::string& s = words.toStdString();
    if (s.find("..") != std::string::npos)
        return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x20 || c == 0x7F || c == '"' || c == '\\')
            return false;
        // A key begins a word; anywhere else the slash would be part of a value.
        if (c == '/' && i > 0 && s[i - 1] != ' ')
            return false;
    }
    return true;
}

void CRtRegistration::OnNetRegister()
{
    SendPing(nullptr, nullptr);
}

void CRtRegistration::OnEcho(CString, CString)
{
    // Only the configuration service's own echo counts, whatever an echo's text says it is.
    if (!FromTarget() || m_RequestSent)
        return;
    m_RequestSent = 1;
    CString request, own;
    request.Format("ip=%s&net=%s&id=%d&type=%d&name=%s", askingAddresses().GetString(),
                   project::GetNetInterface(), static_cast<int>(project::GetIdStation()),
                   static_cast<int>(project::GetType()), project::GetName());
    GetContext(own);
    Send(m_TargetHost, m_TargetService, request, request.GetLength(), own, own.GetLength(), nullptr, 0);
}

void CRtRegistration::OnAnswer(CString query, CString context, CString)
{
    // The answer moves the station's identity and clock: it is taken only from the configuration
    // service itself, as the router reports the sender (a broker that checks logins vouches for
    // the host "serverconfig").
    if (!FromTarget())
        return;
    const CString q = CString("?") + query;
    m_LogText = param(q, "log");
    m_ErrorText = param(q, "error");
    if (!m_ErrorText.IsEmpty()) {
        const CString text = query + "ctx=" + context;
        Trace(text, kLightRed);
        runtime::events::traceCommon(text, kLightRed);
        m_Result = -1;
        m_ErrorText += m_LogText;
        SignalStop();
        return;
    }
    TakeStation(q);
    TakeOptions(q);
    TakeServerTime(q);
    m_Result = m_IdStation;
    SignalStop();
}

void CRtRegistration::OnError(const char* text)
{
    m_Result = -2;
    m_ErrorText = text ? text : "";
    Trace(m_ErrorText, kLightRed);
    SignalStop();
}

void CRtRegistration::TakeStation(const CString& q)
{
    auto refused = [this](const char* key, const CString& value) {
        CString text;
        text.Format(kRefusedValue.data(), key);
        Trace(text, value, kLightRed);
    };
    m_Address = param(q, "ip");
    if (!isAddressText(m_Address)) {
        refused("ip", m_Address);
        m_Address.Empty();
    }
    m_Port = GetQueryParamInt(q, "port", 0);
    if (m_Port < 0 || m_Port > 65535) {
        refused("port", param(q, "port"));
        m_Port = 0;
    }
    m_Name = param(q, "name");
    m_Instance = param(q, "instance");
    m_IdStation = GetQueryParamInt(q, "id", 0);
}

void CRtRegistration::TakeOptions(const CString& q)
{
    const CString erase = project::UrlDecode(param(q, "erase"));
    if (!erase.IsEmpty() && project::GetErase().IsEmpty()) {
        project::SetErase("<disable>");
        Trace("erase=server:", erase, kBlack);
    }
    const CString guids = param(q, "guids");
    if (!guids.IsEmpty())
        solution::SetScada(guids);

    auto take = [this](const char* key, const CString& value, auto set) {
        if (!IsAcceptableOptionText(value)) {
            CString text;
            text.Format(kRefusedValue.data(), key);
            Trace(text, value.Left(200), kLightRed);
            return;
        }
        CString tagged;
        tagged.Format("server: %s", value.GetString());
        set(tagged);
    };
    take("devices", project::UrlDecode(param(q, "devices")), [](const CString& v) { project::SetDevices(v); });
    take("alias", project::UrlDecode(param(q, "alias")), [](const CString& v) { solution::SetAlias(v); });
}

void CRtRegistration::TakeServerTime(const CString& q)
{
    const CString tm = param(q, "tm");
    if (tm.IsEmpty())
        return;
    const LONGLONG here = CTimeUlvo::GetServerTime();
    LONGLONG answered = 0;
    // The difference is formed only for times that cannot overflow it.
    if (!parseTicks(tm, answered) || answered <= 0 || answered - here > kMaxServerTimeShift ||
        here - answered > kMaxServerTimeShift) {
        CString text;
        text.Format(kRefusedTime.data(), tm.Left(32).GetString(), timeText(here).GetString());
        Trace(text, kLightRed);
        return;
    }
    CTimeUlvo::SetServerTimeShifting(CTimeUlvo(answered - here));
    CString text;
    text.Format("setservertime(%s) result=%s", timeText(answered).GetString(),
                timeText(CTimeUlvo::GetServerTime()).GetString());
    Trace(text, kBlack);
}
