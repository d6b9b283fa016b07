#include "station/service/hostoptions.h"

#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace stationservice {

namespace {
constexpr auto kDescription = runtime::detail::cp1251(u8"Сервис УЛВО. ");

// The host's own keys: an argument naming one of them right behind its first character is not
// passed to the device.
constexpr const char* kHostWords[] = {"device",  "debug",   "process",    "trace",        "station",
                                      "gid",     "parent",  "titlename",  "solution",     "project",
                                      "nameinst", "serverhost", "netinterface", "pathstorage", "pathinstance"};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

CString trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return CString();
    const auto last = text.find_last_not_of(" \t\r\n");
    return CString(text.substr(first, last - first + 1));
}
} // namespace

ModeChoice chooseMode()
{
    ModeChoice choice;
    CString value;
    if (GetValueEnvironment("process", value) && !value.IsEmpty()) {
        if (value.CompareNoCase("spyproject") == 0)
            choice.mode = Mode::Spy;
        else {
            choice.mode = Mode::Child;
            choice.device = value;
        }
        return choice;
    }
    if (GetValueEnvironment("debug", value) && !value.IsEmpty()) {
        choice.mode = Mode::Debug;
        choice.device = value;
        return choice;
    }
    if (GetValueEnvironment("device", value) && !value.IsEmpty()) {
        choice.mode = Mode::Service;
        choice.device = value;
    }
    return choice;
}

DeviceOptions deviceOptions(const std::vector<std::string>& arguments)
{
    DeviceOptions options;
    CString local;
    CString global;
    const bool haveLocal = GetValueEnvironment("lpdevice", local) && !local.IsEmpty();
    const bool haveGlobal = GetValueEnvironment("gpdevice", global) && !global.IsEmpty();
    if (haveLocal || haveGlobal) {
        options.local = haveLocal ? local.Left(79) : CString();
        options.global = haveGlobal ? global.Left(511) : CString();
        return options;
    }
    std::string built;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string word = lower(arguments[i]);
        const bool hostKey = std::any_of(std::begin(kHostWords), std::end(kHostWords),
                                         [&](const char* key) { return word.find(key) == 1; });
        if (!hostKey)
            built += arguments[i] + " ";
    }
    if (built.size() > 79)
        built.resize(79);
    options.local = CString(built);
    options.global = "/oldstyle";
    return options;
}

ServiceInfo ServiceInfo::defaults(const CString& device, const CString& program)
{
    ServiceInfo info;
    info.name = device;
    info.imagePath.Format("\"%s\" /Device=%s ", program.GetString(), device.GetString());
    info.displayName = device;
    info.description = kDescription.data();
    info.account = "LocalSystem";
    return info;
}

void ServiceInfo::apply(const CString& parameterText)
{
    std::string text = parameterText.GetString();
    std::replace(text.begin(), text.end(), '#', ' ');
    std::map<std::string, CString> keys;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = text.find_first_of("/-", start);
        const std::string part = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        const CString trimmedPart = trimmed(part);
        if (!trimmedPart.IsEmpty()) {
            const std::string p = trimmedPart.GetString();
            const std::size_t eq = p.find('=');
            std::string key = eq == std::string::npos ? p : p.substr(0, eq);
            std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::toupper(c)); });
            const CString value = eq == std::string::npos ? CString() : CString(p.substr(eq + 1));
            keys.emplace(trimmed(key).GetString(), value);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    auto has = [&](const char* key, CString& value) {
        auto it = keys.find(key);
        if (it == keys.end())
            return false;
        value = it->second;
        return true;
    };
    CString v;
    if (has("NAME", v))
        name = v;
    if (has("DISPLNAME", v))
        displayName = v;
    if (has("EXEPATH", v))
        imagePath.Format("\"%s\" /Device=%s ", v.GetString(), name.GetString());
    if (has("PARAMS", v)) {
        std::string params = v.GetString();
        std::replace(params.begin(), params.end(), '@', ' ');
        std::replace(params.begin(), params.end(), '%', '/');
        imagePath += CString(params);
    }
    if (has("STARTTYPE", v)) {
        if (v == "AUTO")
            startType = 2;
        else if (v == "DEMAND")
            startType = 3;
        else if (v == "DISABLED")
            startType = 4;
    }
    if (has("DESCRIPTION", v))
        description += v;
    if (has("USER", v) && !v.IsEmpty())
        account = CString(".\\") + v;
    if (has("PASSWORD", v))
        password = v;
    if (has("DEPENDENCIES", v))
        dependencies = v;
}

ControlKey chooseControlKey(CString& value)
{
    struct Entry {
        const char* key;
        ControlKey control;
    } entries[] = {{"uninstall", ControlKey::Uninstall}, {"install", ControlKey::Install}, {"stop", ControlKey::Stop},
                   {"start", ControlKey::Start}, {"tool", ControlKey::Tool}};
    for (const Entry& e : entries)
        if (GetValueEnvironment(e.key, value) && !value.IsEmpty())
            return e.control;
    value.Empty();
    return ControlKey::None;
}

bool parseToolRequest(const CString& value, bool& open, CString& tool)
{
    const int colon = value.Find(':');
    if (colon <= 0)
        return false;
    const CString word = value.Left(colon);
    tool = value.Mid(colon + 1);
    tool.Trim();
    if (tool.IsEmpty())
        return false;
    if (word.CompareNoCase("open") == 0)
        open = true;
    else if (word.CompareNoCase("close") == 0)
        open = false;
    else
        return false;
    return true;
}

CString processListEntry(const std::string& image, unsigned long pid, const std::vector<std::string>& argv)
{
    std::string arguments;
    for (std::size_t i = 1; i < argv.size(); ++i) {
        if (i > 1)
            arguments += ' ';
        arguments += argv[i];
    }
    CString item;
    item.Format("<item><image>%s<image><id>%d</id><arg>%s</arg></item><br>", image.c_str(), static_cast<int>(pid),
                arguments.c_str());
    return item;
}

std::vector<unsigned long> SeenProcesses::scan(const std::vector<unsigned long>& found, long long now,
                                               long long limitSeconds)
{
    constexpr long long kTicksPerSecond = 10000000;
    std::map<unsigned long, long long> first;
    for (unsigned long pid : found) {
        auto known = m_first.find(pid);
        first.emplace(pid, known != m_first.end() ? known->second : now);
    }
    m_first = std::move(first);
    std::vector<unsigned long> due;
    for (const auto& [pid, since] : m_first)
        if ((now - since) / kTicksPerSecond > limitSeconds)
            due.push_back(pid);
    return due;
}

} // namespace stationservice
