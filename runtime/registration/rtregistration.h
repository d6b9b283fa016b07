#pragma once
// The registration of this station at the configuration service ("rt_tyvela" on "serverconfig"),
// a conversation through the service point router:
//   1. the router says it has registered in the network ("netregister"): the client pings the
//      configuration service;
//   2. the service echoes: the client sends its request
//      "ip=<addresses>&net=<interface>&id=<station>&type=<type>&name=<project>" (once);
//   3. the service answers with the station's data or with an error: the results are stored and
//      the wait ends.
// A broken router connection, or five registration attempts of the router without an answer
// after a registration, end the wait with an error. Echoes and answers count only when the router
// reports them as sent by "rt_tyvela" on "serverconfig" (FromTarget), whatever their texts say.
//
// The answer is outside input. What it hands to the project environment is checked first:
//   - "devices" and "alias" become option strings whose values other parts use as names: a text
//     longer than kMaxAnswerOptions, with control characters, double quotes, "\", "..", or a "/"
//     (or "--") anywhere but at the start of a word is not taken (traced; the old value stays);
//   - "tm" moves the server time only when it lies within kMaxServerTimeShift of the server time
//     here: a station clock wrong by more than a day is a fault for its operator, and a larger
//     shift would date every event of the station wrongly and file it into the wrong archives;
//   - "port" must be a port number (else 0: the configured port stays); "ip" must be an address
//     or name text (else empty: the configured interface stays).
// The instance name is stored as it came; the project check takes it only when it is a safe name
// part (project::IsSafeNamePart).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"
#include "runtime/registration/streamservicepoint.h"

#include <cstddef>

class DEVRUNTIME_API CRtRegistration : public CStreamServicePoint {
public:
    // The largest server-time shift an answer may bring: one day in 100-ns ticks.
    static constexpr LONGLONG kMaxServerTimeShift = 24LL * 3600 * 10000000;
    // The longest device option string or alias text an answer may bring.
    static constexpr int kMaxAnswerOptions = 16384;

    CRtRegistration() = default;

    void OnAnswer(CString query, CString context, CString body) override;
    void OnError(const char* text) override;
    void OnNetRegister() override;
    void OnEcho(CString echo, CString context) override;

    // Whether a device option string or alias text from an answer may be taken (see above).
    static bool IsAcceptableOptionText(const CString& text);

    // ---- Results, read after the wait
    CString m_Address;  // the answered "ip"
    int m_Port = 0;
    CString m_Name;
    CString m_Instance;
    int m_IdStation = 0;
    CString m_ErrorText;
    CString m_LogText;
    int m_RequestSent = 0;
    // 0 no answer yet, -1 the server refused, -2 the link reported an error, else the station id.
    int m_Result = 0;

private:
    void TakeStation(const CString& q);
    void TakeOptions(const CString& q);
    void TakeServerTime(const CString& q);
};

namespace rtregistration::detail {
// The addresses a registration request names: this computer's interfaces (`interfaces`, without
// loopback), and the configuration server's address `server` too when that is a loopback one.
DEVRUNTIME_API CString askingAddresses(const CString& interfaces, const CString& server);
} // namespace rtregistration::detail
