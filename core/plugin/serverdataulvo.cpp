// A device's binding to the data server.
#include "core/plugin/serverdataulvo.h"

#include "core/types/corelog.h"
#include "core/types/fileutils.h"
#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoserverdata.h"
#include "platform/com/runtime.h"
#include "runtime/components/dllloaders.h"
#include "runtime/report.h"

#include <QDebug>

namespace {

// The start's answer is compared as unsigned, so negative answers fail too: 64999 passes, while
// 65000 and -1 (4294967295) do not.
constexpr quint32 kStartFailed = 65000;

void reportFailure(const char* func, long code)
{
    ulvoCritical(func) << systemErrorToString(static_cast<DWORD>(code));
    ReportApiError(static_cast<DWORD>(code), nullptr, nullptr, 3);
}

} // namespace

ServerDataUlvo::~ServerDataUlvo()
{
    if (m_server) {
        QMessageLogger(__FILE__, __LINE__, "ServerDataUlvo::~ServerDataUlvo").warning()
            << "Destruct not destroyed ServerDataUlvo"
            << "(file:" << ulvo::log::baseName(__FILE__) << "line:" << __LINE__
            << "func:" << "ServerDataUlvo::~ServerDataUlvo" << ")";
        destroy();
    }
}

bool ServerDataUlvo::create(IIUDeviceImp* device)
{
    // A second create would overwrite the only pointer to the running component, so it is refused
    // and the first stays in use.
    if (m_server) {
        ulvoCritical("ServerDataUlvo::create") << "ServerDataUlvo::create(). Server of data was created";
        return false;
    }
    // Only negative results are reported; S_FALSE, meaning COM was already initialised on this
    // thread, is positive and passes quietly.
    const HRESULT initialised = CoInitialize(nullptr);
    if (initialised < 0)
        reportFailure("ServerDataUlvo::create", initialised);
    IUlvoServerData* server = nullptr;
    const long code = UlvoCreateServer(&server);
    if (code != 0) {
        reportFailure("ServerDataUlvo::create", code);
        return false;
    }
    // An answer of zero without a component also counts as failure, but writes no log line here.
    if (!server)
        return false;
    // Stored before the start is tried, so after a failed start isCreated() is true and destroy()
    // can still release the component.
    m_server = server;
    // The device is attached before Create() so that it is in place when the component starts; a
    // null device skips this step.
    if (device)
        m_server->AttachDevice(device);
    return static_cast<quint32>(m_server->Create()) < kStartFailed;
}

bool ServerDataUlvo::destroy()
{
    if (!m_server) {
        ulvoCritical("ServerDataUlvo::destroy") << "ServerDataUlvo::destroy(). Server of data not was created";
        return false;
    }
    // The order matters: the component is stopped while the reference is still held, then
    // released, and COM is closed last, when no call to it remains.
    m_server->Destroy();
    m_server->Release();
    m_server = nullptr;
    CoUninitialize();
    return true;
}

ServerDataUlvo::ServiceState ServerDataUlvo::serviceState(const char* name) const
{
    ServiceState answer;
    if (!m_server) {
        answer.text = QStringLiteral("Server data is not created");
        return answer;
    }
    CString text;
    // Starts at 0, so a query that leaves it untouched reads as "not available".
    int state = 0;
    m_server->QueryServiceState(name, 0, &state, &text);
    answer.state = state;
    // The server's text is in Windows-1251 and is decoded with its explicit length.
    answer.text = TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
    return answer;
}
