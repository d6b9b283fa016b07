// The project check and the project lock.
#include "runtime/environment/projectcheck.h"

#include "runtime/cp1251literal.h"
#include "runtime/environment/nativepath_p.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectstate_p.h"
#include "runtime/environment/readiness.h"
#include "runtime/environment/sharedfolders.h"
#include "runtime/registration/stationregistration.h"
#include "tracing/tracer.h"

#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/sysinfo.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

using project::detail::env;
using project::detail::lock;
using runtime::detail::cp1251;

// Decides whether the project can be opened on this station, and holds the lock against a second
// process. The check first tests the server address, the storage and the project folder, and goes
// on only when all three pass. It then either gives the configuration server its fixed identity or
// registers the station, which writes instance name, id and interface into the shared environment.
// Last it probes the lock event, whose name contains the instance name, so the probe has to follow
// the step that sets it. The probe takes nothing: the caller still has to take the lock and later
// free it.
constexpr DWORD kReadinessWaitMs = 20000;
constexpr unsigned kRegistrationWaitMs = 150000;
constexpr unsigned kLocalAddressesConsidered = 10;

constexpr auto kChecking = cp1251(u8"Проверка конфигурации проекта server=");
constexpr auto kBadServer = cp1251(u8"Некорректный адрес сервера %s.\r\n");
constexpr auto kBadStorage = cp1251(u8"Некорректный путь к хранилищу %s.\r\n");
constexpr auto kBadProject = cp1251(u8"Некорректный путь к проекту %s.\r\n");
constexpr auto kReadinessEnded = cp1251(u8"Ожидание готовности сервера конфигурации прекращено");
constexpr auto kNoConfigServer =
    cp1251(u8"Не найден сервер конфигурации \"%s\". Дождитесь запуска сервера конфигурации и повторите попытку.\r\n");
constexpr auto kErrorsQuoted = cp1251(u8"При открытии проекта \"%s\" обнаружены ошибки.\r\n%s");
constexpr auto kPreparing = cp1251(u8"Подготовка запроса к серверу");
constexpr auto kNoEntryPoint =
    cp1251(u8"Не удалось создать точку входа в сервисы \r\nпри автоматической регистрации на сервере %s.\r\n");
constexpr auto kWaiting = cp1251(u8"Ожидание ответа от сервера");
constexpr auto kWaitEnded = cp1251(u8"Ожидание ответа от сервера прекращено c результатом %d error=[%s] log=[%s]");
constexpr auto kNoAnswer = cp1251(u8"Cервер <%s> не ответил. ");
constexpr auto kBadInstance = cp1251(u8"Сервер вернул недопустимое имя экземпляра <%s>.");
constexpr auto kNotRegistered = cp1251(u8"Не удалось выполнить регистрацию на сервере <%s>\r\n%s");
constexpr auto kAlreadyOpen = cp1251(u8"Проект %s\\%s уже открыт.\r\n");
constexpr auto kErrors = cp1251(u8"При открытии проекта %s обнаружены ошибки.\r\n%s");
constexpr auto kOffline = cp1251(u8"Режим запуска <Offline> по профилю %s.");

constexpr const char kProfileSuffix[] = "fffe StartUp.Dev";

// Non-null exactly while this process holds the project lock; read and written under g_lockMutex
// only.
HANDLE g_lockHandle = nullptr;
std::mutex g_lockMutex;

void trace(const char* text, const char* text2, DWORD color)
{
    ulvo::Tracer::traceCommonPage(text, text2, static_cast<ulvo::TraceColor>(color));
}

CString lockName()
{
    return project::MakeGlobalEventName(project::GetServerHost(), project::GetNameInstance(), "Project");
}

bool lockEventExists()
{
    HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, lockName());
    if (!h)
        return false;
    CloseHandle(h);
    return true;
}

// True for the empty text as well, as both lengths are then 0. A host name that did not resolve
// comes back from translate_ifdns unchanged, so its letters make this false.
bool onlyAddressCharacters(const CString& text)
{
    return text.SpanIncluding("0123456789.,").GetLength() == text.GetLength();
}

// A folder that exists or could be made with its missing parents; an unset folder ("NULL") is
// neither.
bool folderUsable(const char* folder)
{
    if (std::string_view(folder) == "NULL")
        return false;
    return IsFolderPath(folder, nullptr, nullptr) || CreateFolderPathForAllUser(folder);
}

// Whether `host` is one whole entry (or a run of whole entries) of the list of local addresses.
bool isLocalHost(const CString& host, const CString& localList)
{
    if (host.IsEmpty() || localList.IsEmpty())
        return false;
    // The added commas make the search match whole entries: a host ending in .1 is not found in an
    // entry ending in .11, because the comma after it does not match.
    return ("," + localList + ",").Find("," + host + ",") >= 0;
}

// Waits for the readiness of the configuration server's link to the router. False when the
// event is there and was not signalled in time; true also when it could not be made at all.
bool waitForConfigServer()
{
    HANDLE event = project::OpenReadinessEvent(project::GetServerHost(), project::const_serverconfig());
    if (!event)
        return true;
    const DWORD result = WaitForSingleObject(event, win::scaled(kReadinessWaitMs));
    CloseHandle(event);
    if (result == WAIT_OBJECT_0)
        return true;
    trace(kReadinessEnded.data(), nullptr, 0x008080FF);
    return false;
}

struct Profile {
    unsigned idStation;
};

// The offline start profile for this station: the latest "<hex id>fffe StartUp.Dev" of the
// project folder whose id is this station's (or any, while the station id is 0).
bool findOfflineProfile(Profile& profile)
{
    std::string folder;
    if (!runtime::detail::nativePath(project::GetPath(), folder))
        return false;
    std::error_code ec;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified; with sorted names, two profiles with the same write time
    // give the first by name, as the later test is a strict >.
    std::sort(names.begin(), names.end());

    const std::string suffix = cp1251::toUtf8(kProfileSuffix);
    const unsigned station = project::GetIdStation();
    bool found = false;
    ULONGLONG latest = 0;
    for (const std::string& name : names) {
        // Leaves at least one character for the id; a name that is the bare suffix would hand
        // stoul an empty text, and it would throw.
        if (name.size() <= suffix.size())
            continue;
        CString tail(name.substr(name.size() - suffix.size()));
        if (tail.CompareNoCase(suffix.c_str()) != 0)
            continue;
        const std::string digits = name.substr(0, name.size() - suffix.size());
        // Eight hex digits are the most that fit a 32-bit id, and the character test keeps out
        // signs, spaces and prefixes that stoul would accept.
        if (digits.size() > 8 || digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            continue;
        // For "1afffe StartUp.Dev" the digits are "1a" and the id is 26, which startOffline turns
        // into the instance name client26.
        const unsigned id = static_cast<unsigned>(std::stoul(digits, nullptr, 16));
        if (station != 0 && station != id)
            continue;
        struct stat st {};
        if (::stat((folder + "/" + name).c_str(), &st) != 0)
            continue;
        const ULONGLONG written = static_cast<ULONGLONG>(st.st_mtim.tv_sec) * 1000000000ull +
                                  static_cast<ULONGLONG>(st.st_mtim.tv_nsec);
        if (!found || written > latest) {
            found = true;
            latest = written;
            profile.idStation = id;
        }
    }
    return found;
}

// Applies an offline start profile and answers its message.
CString startOffline(const Profile& profile)
{
    CString message;
    message.Format(kOffline.data(), CString(std::to_string(profile.idStation)));
    trace(message, nullptr, 0);
    CString instance;
    instance.Format("client%d", static_cast<int>(profile.idStation));
    const CString local = TCPIP_Space::select_list_interfaces(1);
    std::lock_guard guard(lock());
    env().netInterface = local;
    env().instance = instance;
    env().idStation = profile.idStation;
    return message;
}

// The registration at the configuration server. Fills `problem`; false when the check fails.
bool registerStation(CString& problem)
{
    std::unique_ptr<project::StationRegistration> client = project::CreateStationRegistration();

    const CString thisAddress = TCPIP_Space::translate_ifdns(CString(win::hostName()));
    CString temporary;
    // The process id keeps two processes that register from the same machine apart until the
    // server assigns the real name. This name stays in place when the registration fails and no
    // offline profile is found.
    temporary.Format("query_%s_%d", thisAddress, static_cast<int>(GetCurrentProcessId()));
    {
        // Held for this assignment only: Wait below can last minutes, and the environment's
        // getters need the same lock.
        std::lock_guard guard(lock());
        env().instance = temporary;
    }
    trace(kPreparing.data(), nullptr, 0);

    if (!client->Create(project::const_rt_registration())) {
        problem.Format(kNoEntryPoint.data(), thisAddress);
        return false;
    }
    trace(kWaiting.data(), project::GetServerIp(), 0);
    client->Wait(win::scaled(kRegistrationWaitMs));
    const project::RegistrationAnswer answer = client->Answer();
    CString ended;
    ended.Format(kWaitEnded.data(), answer.result, answer.error, answer.log);
    trace(ended, nullptr, 0x0080FF80);

    // 0, -1 and -2 are the failures: 0 is reported as no answer, the other two with the answer's
    // own error text. Any other value counts as registered.
    const bool registered = answer.result != 0 && answer.result != -1 && answer.result != -2;
    CString reason;
    if (registered && project::IsSafeNamePart(answer.instance)) {
        std::lock_guard guard(lock());
        env().netInterface = answer.address;
        if (answer.port != 0)
            env().localPort = static_cast<unsigned>(answer.port);
        env().instance = answer.instance;
        env().idStation = static_cast<unsigned>(answer.idStation);
        return true;
    }
    if (registered) {
        // A name that would become part of file and object names is taken only when it is safe.
        reason.Format(kBadInstance.data(), answer.instance);
    } else if (answer.result == 0) {
        reason.Format(kNoAnswer.data(), project::GetServerHost());
    } else {
        reason = answer.error;
    }
    Profile profile{};
    // Offline work is tried after no answer (0) or -2, but not after -1 and not when the server
    // returned an unusable instance name.
    if (!registered && (answer.result == 0 || answer.result == -2) && findOfflineProfile(profile)) {
        problem = reason + startOffline(profile);
        return true;
    }
    problem.Format(kNotRegistered.data(), project::GetServerIp(), reason);
    return false;
}

} // namespace

namespace project {

// A filled `errors` does not mean failure: an offline start returns 1 and still reports its
// reason. Without any problem `errors` is left untouched, otherwise its earlier content is
// replaced.
int IsValid(CString& errors)
{
    CString problem;
    bool valid = true;

    const CString serverIp = GetServerIp();
    trace(kChecking.data(), serverIp, 0);
    if (!onlyAddressCharacters(serverIp)) {
        problem.AppendFormat(kBadServer.data(), serverIp);
        valid = false;
    }
    const CString storage = GetPathStorage();
    if (!folderUsable(storage)) {
        problem.AppendFormat(kBadStorage.data(), storage);
        valid = false;
    }
    const CString folder = GetPath();
    if (!folderUsable(folder)) {
        problem.AppendFormat(kBadProject.data(), folder);
        valid = false;
    }

    // Entered with `problem` still empty, which registerStation relies on, as it overwrites the
    // text rather than appending to it.
    if (valid) {
        bool checkLock = true;
        if (GetType() == 1) {
            std::lock_guard guard(lock());
            env().instance = const_serverconfig();
            env().idStation = 1;
        } else {
            const CString host = GetServerHost();
            // The wait is the last operand, so it runs only for another instance whose server host
            // is on this computer; named events do not reach across computers.
            if (CString(GetNameInstance()) != const_serverconfig() &&
                isLocalHost(host, TCPIP_Space::select_list_interfaces(kLocalAddressesConsidered)) &&
                !waitForConfigServer()) {
                problem.AppendFormat(kNoConfigServer.data(), host);
                trace(problem, nullptr, 0x008080FF);
                errors.Format(kErrorsQuoted.data(), GetName(), problem);
                return 0;
            }
            valid = registerStation(problem);
            // After a failed registration the instance name is only the temporary one, and a lock
            // test under it would say nothing about the project.
            checkLock = valid;
        }
        if (checkLock && lockEventExists()) {
            problem.AppendFormat(kAlreadyOpen.data(), GetServerHost(), GetName());
            valid = false;
        }
    }

    if (!problem.IsEmpty())
        errors.Format(kErrors.data(), GetName(), problem);
    return valid ? 1 : 0;
}

// The existence of the event is the lock; its signalled state is not used here. g_lockMutex is
// taken before the environment lock inside the getters, so code that holds the environment lock
// must not call Lock.
HANDLE Lock(CString& errors)
{
    std::lock_guard guard(g_lockMutex);
    const CString name = lockName();
    HANDLE h = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!h) {
        SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
        GetDefaultSecurityDescriptor(sa.lpSecurityDescriptor);
        // CreateEventA also returns a handle when the event exists already. Only the last error
        // tells the two cases apart, so it has to be read before any other system call.
        h = CreateEventA(&sa, TRUE, FALSE, name);
        if (!h)
            return g_lockHandle;
        // Another process may have made it between the two calls: then that process holds it.
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            g_lockHandle = h;
            return g_lockHandle;
        }
    }
    // This handle was only opened on an event that existed already; kept open, it would hold the
    // project locked after the owner's Free.
    CloseHandle(h);
    errors.AppendFormat(kAlreadyOpen.data(), GetServerHost(), GetName());
    return g_lockHandle;
}

void Free()
{
    std::lock_guard guard(g_lockMutex);
    if (g_lockHandle) {
        CloseHandle(g_lockHandle);
        g_lockHandle = nullptr;
    }
}

HANDLE GetEventControl()
{
    std::lock_guard guard(g_lockMutex);
    return g_lockHandle;
}

} // namespace project
