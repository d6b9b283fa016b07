#include "station/service/toolrequest.h"

#include "dataserver/store/ulvolistofitems.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/winreg/winreg.h"
#include "platform/winsvc/winsvc.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/dllloaders.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace stationservice {

namespace {

constexpr const char kRequestKey[] = "Software\\ulvo\\ToolRequests";
constexpr const char kAnswerSuffix[] = ".answer";
// The device type of the records that a station's service hosts itself ("OSService").
constexpr std::int32_t kOsServiceType = 3;

bool writeValue(const CString& name, const CString& text)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kRequestKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExA(key, name.GetString(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.GetString()),
                                   static_cast<DWORD>(text.GetLength() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

// The value, removed once read; empty when there is none.
CString takeValue(const CString& name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kRequestKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return CString();
    char text[1024] = {};
    DWORD size = sizeof text - 1;
    DWORD type = 0;
    CString value;
    if (RegQueryValueExA(key, name.GetString(), nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        value = text;
    RegDeleteValueA(key, name.GetString());
    RegCloseKey(key);
    return value;
}

CString fieldText(const char* field, std::size_t size) { return CString(std::string(field, strnlen(field, size))); }

// Whether `wanted` names the tool's record: its component (any letter case) or its record name
// (the request is UTF-8, the record Windows-1251).
bool namesTool(const CString& wanted, const CDescribeOfIUDevice& r)
{
    if (strcasecmp(fieldText(r.nameDevice, sizeof r.nameDevice).GetString(), wanted.GetString()) == 0)
        return true;
    return ::cp1251::toQString(fieldText(r.name, sizeof r.name).GetString()) == QString::fromUtf8(wanted.GetString());
}

// Opens a list of this station's data server, or answers null (no data server in the process).
IUlvoListOfItems* openList(bool stations)
{
    IUlvoListOfItems* list = nullptr;
    if (UlvoCreateList(&list) != 0 || !list)
        return nullptr;
    list->Create();
    if (stations)
        list->SetListOfStation();
    else
        list->SetList(CGID_List::GetGID_ListOfIUDevice());
    list->Open();
    return list;
}

void closeList(IUlvoListOfItems* list)
{
    list->Close();
    list->Destroy();
    list->Release();
}

// Calls `visit` with the list and a copy of each of its records in turn (the record's item current
// meanwhile: the list's UpdateFrom commits the copy to it) until `visit` answers true. The data
// server's threads read and write the live records meanwhile, so only copies are read and edited.
// False when the station has no data server to ask.
template <class Record, class Visit>
bool walkCopies(bool stations, Visit visit)
{
    IUlvoListOfItems* list = openList(stations);
    if (!list)
        return false;
    int type = 0;
    list->GetItemType(&type);
    CDescribe* copy = CDescribe::CreateDescribe(static_cast<EInterface>(type));
    CDescribe* live = nullptr;
    for (HRESULT at = list->First(&live); copy && at == 0; live = nullptr, at = list->Next(&live))
        if (live && list->CopyCurrent(copy) == 0 && copy->typeDescribe == live->typeDescribe &&
            visit(list, *static_cast<Record*>(copy)))
            break;
    CDescribe::ReleaseDescribe(copy);
    closeList(list);
    return true;
}

// Carries out one request on this station's device list; the answer's text.
CString carryOut(bool open, const CString& tool)
{
    bool found = false;
    CString tools;
    CString answer;
    const bool listed = walkCopies<CDescribeOfIUDevice>(false, [&](IUlvoListOfItems* list, CDescribeOfIUDevice& r) {
        if (r.type != 1)
            return false;
        if (!namesTool(tool, r)) {
            tools += (tools.IsEmpty() ? "" : ", ") + fieldText(r.nameDevice, sizeof r.nameDevice);
            return false;
        }
        found = true;
        // The server's refusal (a Windows-1251 text) is the answer; the command prints UTF-8.
        // A tool turned on carries the started mark too: the supervisor then opens it whenever it
        // meets the record, also when its list of devices is still being made at the station's start
        // (a record it first meets enabled but unmarked is taken for one that was closed when the
        // station stopped, and stays closed). Turned off, the mark goes, as a stop request clears it.
        auto commit = [&](bool on) {
            r.SetStatusBit(CDescribe::StatusEnableWork, on);
            r.startedMark = on ? 1 : 0;
            if (list->UpdateFrom(&r) == 0)
                return true;
            answer = "the station's data server refused the change of " + tool + ": " +
                     CString(::cp1251::toQString(list->GetLastError().GetString()).toUtf8().constData());
            return false;
        };
        if (open) {
            if ((!r.isEnableWork() || commit(false)) && commit(true))
                answer = "opening " + tool + " on the station";
        } else if (!r.isEnableWork()) {
            answer = tool + " is closed already";
        } else if (commit(false)) {
            answer = "closing " + tool + " on the station";
        }
        return true;
    });
    if (!listed)
        return "the station's data server gives no list of its devices";
    if (!found)
        answer = "the station has no tool " + tool + " (its tools: " + tools + ")";
    return answer;
}

} // namespace

bool requestTool(const CString& service, const CString& value)
{
    auto say = [](const CString& text) {
        std::printf("StationService: %s\n", text.GetString());
        std::fflush(stdout);
    };
    bool open = false;
    CString tool;
    if (!parseToolRequest(value, open, tool)) {
        say("/tool= takes open:TOOL or close:TOOL (the tool's component or record name)");
        return false;
    }
    HANDLE turn = CreateMutexA(nullptr, FALSE, ("ulvo.toolrequest." + service).GetString());
    if (turn)
        WaitForSingleObject(turn, INFINITE);
    bool done = false;
    CString line;
    if (!writeValue(service, value)) {
        line = "the request could not be written to the registry";
    } else {
        takeValue(service + kAnswerSuffix);
        SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_CONNECT);
        SC_HANDLE handle = manager ? OpenServiceA(manager, service, SERVICE_USER_DEFINED_CONTROL) : nullptr;
        SERVICE_STATUS status{};
        if (!handle || !ControlService(handle, kToolControl, &status)) {
            const DWORD error = GetLastError();
            line = "the station's service " + service + " does not run (" + TranslateApiError(error) +
                   "): start it with scripts/run-demo --desktop";
            takeValue(service);
        } else {
            line = takeValue(service + kAnswerSuffix);
            if (line.IsEmpty())
                line = "the station's service " + service + " gave no answer";
            else
                done = line.Find("opening ") == 0 || line.Find("closing ") == 0 || line.Find(" closed already") > 0;
        }
        if (handle)
            CloseServiceHandle(handle);
        if (manager)
            CloseServiceHandle(manager);
    }
    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
    say(line);
    return done;
}

void serveToolRequest(const CString& service)
{
    const CString value = takeValue(service);
    bool open = false;
    CString tool;
    CString answer;
    if (value.IsEmpty())
        answer = "no tool request was waiting";
    else if (!parseToolRequest(value, open, tool))
        answer = "the tool request '" + value + "' names no action";
    else
        answer = carryOut(open, tool);
    ReportUlvo(answer.GetString(), "StationService", 3);
    writeValue(service + kAnswerSuffix, answer);
}

void markHostedDevice(const CString& component, bool working)
{
    // This station's record decides which of the records may run here (their location).
    const unsigned own = CGID_UserUlvo::sm_pInfoThis ? static_cast<unsigned>(CGID_UserUlvo::sm_pInfoThis->Ид) : 0;
    CDescribeOfStation station;
    bool haveStation = false;
    walkCopies<CDescribeOfStation>(true, [&](IUlvoListOfItems*, CDescribeOfStation& s) {
        if (static_cast<unsigned>(s.gid) != own)
            return false;
        std::memcpy(static_cast<void*>(&station), &s, sizeof station);
        haveStation = true;
        return true;
    });
    walkCopies<CDescribeOfIUDevice>(false, [&](IUlvoListOfItems* list, CDescribeOfIUDevice& r) {
        const bool compatible = haveStation ? r.permission.IsCompatible(&station) : r.permission.IsCompatible();
        if (static_cast<std::int32_t>(r.type) != kOsServiceType || !compatible ||
            strcasecmp(fieldText(r.nameDevice, sizeof r.nameDevice).GetString(), component.GetString()) != 0 ||
            ((r.status & CDescribe::StatusWork) != 0) == working)
            return false;
        r.SetStatusBit(CDescribe::StatusWork, working);
        if (list->UpdateFrom(&r) != 0)
            ReportUlvoError(("the working mark of " + component + " was not written: " + list->GetLastError()).GetString(),
                            nullptr, 3);
        return false;
    });
}

CString projectHolder(const CString& folder)
{
    struct stat lock {};
    if (stat((std::string(folder.GetString()) + "/store.lock").c_str(), &lock) != 0)
        return CString();
    // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF": the holder's id, then device and inode.
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, pid, where;
        fields >> number >> kind;
        if (kind == "->")
            fields >> kind;
        fields >> mode >> access >> pid >> where;
        const std::size_t last = where.rfind(':');
        if (kind != "FLOCK" || last == std::string::npos ||
            std::strtoull(where.c_str() + last + 1, nullptr, 10) != static_cast<unsigned long long>(lock.st_ino))
            continue;
        unsigned major = 0, minor = 0;
        if (std::sscanf(where.c_str(), "%x:%x:", &major, &minor) != 2 || major != ::major(lock.st_dev) ||
            minor != ::minor(lock.st_dev))
            continue;
        CString holder = ("process " + pid).c_str();
        std::ifstream environment("/proc/" + pid + "/environ", std::ios::binary);
        std::string entry;
        while (std::getline(environment, entry, '\0'))
            if (entry.rfind("ULVO_SERVICE_NAME=", 0) == 0)
                return holder + " (service " + CString(entry.substr(18)) + ")";
        std::ifstream program("/proc/" + pid + "/comm");
        std::string name;
        if (std::getline(program, name) && !name.empty())
            return holder + " (" + CString(name) + ")";
        return holder;
    }
    return CString();
}

} // namespace stationservice
