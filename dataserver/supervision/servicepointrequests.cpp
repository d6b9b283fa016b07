// The request-and-answer exchanges of the service point client: the long-term storage's session
// and reads, the history service's answers and the station registration answers.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/nettrace.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/report.h"

namespace {
CString param(const CString& text, const char* key, const char* fallback = "")
{
    CString out;
    GetQueryParam(out, text.GetString(), key, fallback);
    return out;
}
} // namespace

void CServicePointWorker::OnServerLgstResult(const CString& data, const CString& context, const CString&)
{
    if (project::get_mode_lgst(1) == 0)
        return;
    try {
        const CString c = "?" + context;
        const CString owner = param(c, "owner");
        if (owner.IsEmpty())
            return;
        // The session's answer names this worker by its id.
        if (static_cast<DWORD>(std::strtoul(owner.GetString(), nullptr, 10)) == m_ownId) {
            const CString time = param("?" + data, "time");
            bool changed;
            {
                std::lock_guard hold(m_stateLock);
                changed = time != m_lgstStatus;
                m_lgstStatus = time;
            }
            if (changed)
                project::SetStatusLgst(time.GetString());
            return;
        }
    } catch (...) {
        ReportUlvoError(("CServicePointWorker::OnServerLgstResult: " + data + " ctx:" + context).GetString(),
                        "rt_tyvela", 1);
    }
}

void CServicePointWorker::OnServerHistSvcResult(const CString&, const CString&, const CString&) {}

void CServicePointWorker::OnRegistration(const CString& data, const CString& context, const CString&,
                                         const ServicePointSender& sender)
{
    nettrace::Common("rt_registration", (data + "ctx=" + context).GetString(), nettrace::kError);
    CString our;
    our.Format("?host=%s&service=%s", project::GetNameInstance(), "rt_tyvela");
    const CString q = "?" + data;
    CString answer;
    if (!param(q, "ping").IsEmpty()) {
        answer.Format("echo=%s", project::GetNameInstance());
    } else {
        return;
    }
    // The answer goes to the sender the router named.
    Send(sender.host.GetString(), sender.service.GetString(), answer, our);
    nettrace::Common("rt_registration", (sender.host + "\\" + sender.service + " query=" + answer + " ctx=" + our).GetString(),
                     nettrace::kGreen);
}
