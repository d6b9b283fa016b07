// The synchronisation service's side of the service point client: the session answer that starts
// the subscriptions, the results and streams of the record lists, and the migration of a station's
// parameters into the service.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/nettrace.h"
#include "dataserver/store/components/unknown.h"
#include "platform/win/sync.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/report.h"

#include <strings.h>

namespace {
CString param(const CString& text, const char* key, const char* fallback = "")
{
    CString out;
    GetQueryParam(out, text.GetString(), key, fallback);
    return out;
}
} // namespace

bool CServicePointWorker::SenderIsDataHost(const ServicePointSender& sender) const
{
    if (sender.host.CompareNoCase(m_dataHost) == 0)
        return true;
    // The configuration server's own service sends as "serverconfig" whatever its instance name.
    return m_dataHost.CompareNoCase(project::GetNameInstance()) == 0 &&
           sender.host.CompareNoCase(project::const_serverconfig()) == 0 && project::GetType() == 1;
}

void CServicePointWorker::OnServerSyncResult(const CString& data, const CString& context, const CString& body,
                                             const ServicePointSender& sender)
{
    (void)body;
    if (components::SyncRelayMode() == 0 || !SenderIsDataHost(sender))
        return;
    const CString q = "?" + data;
    const int code = SpCommandCode(param(q, "cmd").GetString());
    if (code == SpCmdGetSession) {
        const CString time = param(q, "time");
        bool fresh;
        {
            std::lock_guard hold(m_stateLock);
            fresh = time != m_sessionId;
            if (fresh)
                m_sessionId = time;
        }
        if (fresh) {
            ResetEvent(m_noSession);
            nettrace::Common(("server profile:new session " + time).GetString(), nettrace::kCyan);
            SubscribeAll();
        }
    }
    {
        std::lock_guard hold(m_stateLock);
        m_lastSyncAnswer = NowMs();
    }
    m_sessionPending = 0;
    (void)context;
}

void CServicePointWorker::SubscribeAll() {}
