// DemoStation PROJECT_FOLDER [BROKER_PORT [PLANT_PORT]] [--simulator] [--second-station PORT]
//             [--link-lists] (--prepare | --settings)
// What the demonstration needs of this machine and of its project before the station starts; the
// station itself is started by the service host (StationService), as a station's service.
//
// Both steps write the machine's settings into the registry (whose roots come from the ULVO_*
// variables that scripts/run-demo places in the state folder beside the working folder): the station's project folder
// that the station's service opens, that service's trace kept in log files, the broker the service
// point router reaches, and, with --link-lists, that the station takes the parameter lists of the
// stations on loopback over its links (the second station of the two-station variant). --settings stops there: "DemoStation:
// settings written". --prepare then loads the data server library, opens the project's server
// (which locks the project and logs the station in), makes the records the demonstration needs or
// brings them up to date (the plant's port; with --simulator the simulator's device record
// enabled), closes the server and stops: "DemoStation: prepared". A step that cannot do its work
// says why in one line starting "DemoStation: " (exit code 1).
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoserverdata.h"
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"
#include "runtime/cp1251literal.h"
#include "platform/win/library.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/components/dllloaders.h"
#include "runtime/devruntime.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QSocketNotifier>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <utility>
#include <vector>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <exception>
#include <string>
#include <thread>
#include <unistd.h>

namespace {
// SIGTERM and SIGINT write a byte into this pipe; the main loop's notifier ends the loop.
int g_signalPipe[2] = {-1, -1};
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = write(g_signalPipe[1], &byte, 1);
}

int fail(const char* why)
{
    std::printf("DemoStation: %s\n", why);
    std::fflush(stdout);
    return 1;
}
// The service point router of this station reaches the broker on loopback at `port`; its own HTTP
// face stays off (the station's web server is the page).
bool setRouterSettings(unsigned port)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\ServicePoint", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const char host[] = "127.0.0.1";
    const DWORD brokerPort = port;
    const DWORD httpPort = 0;
    bool ok = RegSetValueExA(key, "BrokerHost", 0, REG_SZ, reinterpret_cast<const BYTE*>(host), sizeof host) ==
              ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "BrokerPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&brokerPort),
                              sizeof brokerPort) == ERROR_SUCCESS;
    ok = ok && RegSetValueExA(key, "HttpPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&httpPort),
                              sizeof httpPort) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
// The project folder of the station that this machine's station service opens.
bool setStationProject(const std::string& folder)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExA(key, "StationProject", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                                   static_cast<DWORD>(folder.size() + 1)) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
// The station's service keeps its trace in log files (in the machine's log folder): nobody looks
// at the trace window of a service.
bool setServiceTraceToFile()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Norvane\\Tracer\\hostApplication_StationService", 0, nullptr,
                        0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return false;
    const DWORD on = 1;
    bool ok = true;
    for (const char* name : {"Logging", "LoggingToFile"})
        ok = ok && RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on) ==
                       ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
// A station that takes the parameter lists of the stations on loopback over its links to them
// (the deployment's location prefix for those addresses), rather than from the synchronisation
// service: the second station of the two-station variant.
bool setLoopbackLinkLists()
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\Deployment", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    const char prefix[] = "127.0.0.";
    const bool ok = RegSetValueExA(key, "LocationMode12Prefix", 0, REG_SZ, reinterpret_cast<const BYTE*>(prefix),
                                   sizeof prefix) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}
// The station's records that the demonstration needs and a new project lacks, made through the data
// server's own list component: the record of this station and the devices it runs. A list that
// holds records already is left as it is (a second run keeps what the first one made).
// The web server is the device that the station's service hosts (an operating-system service,
// type 3, which the device supervisor leaves alone); the device supervisor starts the others
// (system services, type 0).
struct DeviceOfStation {
    const char* name;
    const char* program;
    int type;
};
constexpr DeviceOfStation kDevices[] = {
    {"Web server", "HttpGate", 3},
    {"History", "HistoryFeeder", 0},
    {"Long-term storage", "lgst", 0},
};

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

int countOf(IUlvoListOfItems* list)
{
    int count = 0;
    list->GetCount(&count);
    return count;
}

// A copy of one record of a list. The data server's threads read and write the live records while
// the preparation runs (the runtime loader opens the inputs just added, the device supervisor reads
// the station and its devices), under the store's lock; so the preparation reads a record only
// through a copy taken under that lock, edits the copy and commits it under the lock again.
template <class Record>
class RecordCopy {
public:
    RecordCopy() = default;
    explicit RecordCopy(IUlvoListOfItems* list) : m_list(list)
    {
        int type = 0;
        list->GetItemType(&type);
        m_record = CDescribe::CreateDescribe(static_cast<EInterface>(type));
    }
    ~RecordCopy() { CDescribe::ReleaseDescribe(m_record); }
    RecordCopy(RecordCopy&& other) noexcept { *this = std::move(other); }
    RecordCopy& operator=(RecordCopy&& other) noexcept
    {
        std::swap(m_list, other.m_list);
        std::swap(m_record, other.m_record);
        std::swap(m_taken, other.m_taken);
        return *this;
    }

    // Copies the list's current record; false without one.
    bool take()
    {
        m_taken = m_record && m_list->CopyCurrent(m_record) == 0;
        return m_taken;
    }
    // The edited copy committed to the list's current record (the one copied, while no other item
    // was made current); false when the data server refused it (the reason printed after `what`).
    bool commit(const char* what)
    {
        if (m_taken && m_list->UpdateFrom(m_record) == 0)
            return true;
        // The server's reasons are Windows-1251 texts; the run's output is UTF-8.
        const QByteArray why = m_list ? TextCodecWindows1251::instance()->toUnicode(m_list->GetLastError().GetString(), -1).toUtf8()
                                      : QByteArray("no list");
        std::printf("DemoStation: %s could not be changed: %s\n", what, why.constData());
        return false;
    }
    explicit operator bool() const { return m_taken; }
    Record* operator->() const { return static_cast<Record*>(m_record); }
    Record& operator*() const { return *static_cast<Record*>(m_record); }

private:
    IUlvoListOfItems* m_list = nullptr;
    CDescribe* m_record = nullptr;
    bool m_taken = false;
};

// Calls `visit` with a copy of each record of the list in turn, its item current meanwhile, until
// `visit` answers true: that copy is the answer and its item stays current. An empty copy when
// none did.
template <class Record, class Visit>
RecordCopy<Record> walkCopies(IUlvoListOfItems* list, Visit visit)
{
    RecordCopy<Record> copy(list);
    CDescribe* live = nullptr;
    for (HRESULT at = list->First(&live); at == 0; live = nullptr, at = list->Next(&live))
        if (live && copy.take() && visit(static_cast<const Record&>(*copy)))
            return copy;
    return RecordCopy<Record>();
}

// A copy of the first record of `list` that `match` accepts, its item made current; empty when none.
template <class Record, class Match>
RecordCopy<Record> findIn(IUlvoListOfItems* list, Match match)
{
    return walkCopies<Record>(list, match);
}

// Every record of the list, each through a copy.
template <class Record, class Visit>
void forEachIn(IUlvoListOfItems* list, Visit visit)
{
    walkCopies<Record>(list, [&](const Record& r) {
        visit(r);
        return false;
    });
}

// The columns of the demonstration's table.
enum Column : std::size_t { kStates = 8, kMin = 9, kMax = 10, kScale = 11, kFolder = 12, kColumns = 13 };

IUlvoListOfItems* openListOf(const CGID_List& id);

// The rows of the demonstration's table (parameters.tsv of the project folder: name, type, source,
// units, the borders LL, L, H and HH, the states, the range min and max, the input's scale and the
// folder; "-" for none). A row of an older table ends after the borders or the states.
std::vector<std::vector<std::string>> tableRows(const std::string& folder)
{
    std::vector<std::vector<std::string>> rows;
    std::ifstream table(folder + "/parameters.tsv");
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::vector<std::string> f;
        std::stringstream cells(line);
        for (std::string cell; std::getline(cells, cell, '\t');)
            f.push_back(cell);
        if (f.size() >= 8) {
            f.resize(std::max<std::size_t>(f.size(), kColumns), "-");
            rows.push_back(std::move(f));
        }
    }
    return rows;
}

// A number of the table; `otherwise` for "-" or a cell that is no number.
float numberIn(const std::string& cell, float otherwise)
{
    if (cell == "-" || cell.empty())
        return otherwise;
    char* end = nullptr;
    const float value = std::strtof(cell.c_str(), &end);
    return end && *end == '\0' ? value : otherwise;
}

// The analog property of a row: its range (also the trend's axis), precision and borders.
void applyAnalog(CPropertyAnalogParameter& a, const std::vector<std::string>& f)
{
    a.borderLL = a.borderL = a.borderH = a.borderHH = 0;
    a.activeBorders = 0;
    a._min = numberIn(f[kMin], 0);
    a._max = numberIn(f[kMax], 1000);
    a.minViewport = a._min;
    a.maxViewport = a._max;
    // As many decimals as one step of the register is worth: none for a register that counts
    // whole units.
    const float step = numberIn(f[kScale], 1);
    a.precision = step > 0 && step < 1 ? static_cast<std::int32_t>(std::ceil(-std::log10(step) - 1e-6)) : 0;
    const struct {
        const std::string& text;
        float* border;
        std::uint32_t bit;
    } borders[] = {{f[4], &a.borderLL, CPropertyAnalogParameter::ActiveLL},
                   {f[5], &a.borderL, CPropertyAnalogParameter::ActiveL},
                   {f[6], &a.borderH, CPropertyAnalogParameter::ActiveH},
                   {f[7], &a.borderHH, CPropertyAnalogParameter::ActiveHH}};
    for (const auto& b : borders)
        if (b.text != "-") {
            *b.border = std::strtof(b.text.c_str(), nullptr);
            a.activeBorders |= b.bit;
        }
}

std::string nameOf(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// The folders (plant areas) of the table, each made once at the top of the tree, by its name: the
// folder's identifier by name.
std::map<std::string, CGID_Folder> seedFolders(const std::vector<std::vector<std::string>>& rows)
{
    std::map<std::string, CGID_Folder> folders;
    IUlvoListOfItems* list = openListOf(CGID_List::GetGID_ListOfFolder());
    if (!list)
        return folders;
    for (const std::vector<std::string>& f : rows) {
        const std::string& name = f[kFolder];
        if (name == "-" || folders.count(name))
            continue;
        auto byName = [&](const CDescribeOfFolder& r) { return nameOf(r.name, sizeof r.name) == name; };
        auto folder = findIn<CDescribeOfFolder>(list, byName);
        if (!folder) {
            auto* r = static_cast<CDescribeOfFolder*>(CDescribe::CreateDescribe(IDI_EDescribeOfFolder));
            r->gidParent.Empty();
            std::snprintf(r->name, sizeof r->name, "%s", name.c_str());
            r->SetStatusBit(CDescribe::StatusEnableWork, true);
            if (list->AddNewObject(r) != 0)
                std::printf("DemoStation: the folder %s was refused\n", name.c_str());
            CDescribe* d = r;
            CDescribe::ReleaseDescribe(d);
            folder = findIn<CDescribeOfFolder>(list, byName);
        }
        if (folder)
            folders[name] = folder->gid;
    }
    std::printf("DemoStation: %d folder records\n", countOf(list));
    closeList(list);
    return folders;
}

// The parameters of the demonstration's table, each made once, by its name. A parameter made by
// an older table (the plant's raw range 0 to 1000, no folder) is brought up to this one: its range
// and borders, and its folder.
void seedParameters(const std::vector<std::vector<std::string>>& rows)
{
    if (rows.empty())
        return;
    const std::map<std::string, CGID_Folder> folders = seedFolders(rows);
    auto folderOf = [&](const std::vector<std::string>& f) {
        const auto it = folders.find(f[kFolder]);
        return it == folders.end() ? CGID_Folder() : it->second;
    };
    IUlvoListOfItems* list = nullptr;
    if (UlvoCreateList(&list) != 0 || !list)
        return;
    list->Create();
    list->SetList(CGID_List::GetGID_ListOfParameter());
    list->Open();
    std::set<std::string> present;
    forEachIn<CDescribeOfParameter>(
        list, [&](const CDescribeOfParameter& p) { present.insert(std::string(p.name, strnlen(p.name, sizeof p.name))); });
    for (const std::vector<std::string>& f : rows) {
        if (present.count(f[0])) {
            auto p = findIn<CDescribeOfParameter>(
                list, [&](const CDescribeOfParameter& r) { return nameOf(r.name, sizeof r.name) == f[0]; });
            if (!p)
                continue;
            bool changed = false;
            if (p->gidFolder.IsEmpty() && !folderOf(f).IsEmpty()) {
                p->SetIdFolder(folderOf(f));
                changed = true;
            }
            CPropertyAnalogParameter table{};
            applyAnalog(table, f);
            if (p->type == CDescribeOfParameter::TypeAnalog && p->propertyAnalog._min == 0 &&
                p->propertyAnalog._max == 1000 && table._max != 1000) {
                applyAnalog(p->propertyAnalog, f);
                changed = true;
            }
            if (changed)
                p.commit(("the parameter " + f[0]).c_str());
            continue;
        }
        auto* r = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        r->SetName(f[0].c_str());
        r->SetShortName(f[0].c_str());
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        r->SetIdFolder(folderOf(f));
        std::snprintf(r->sourceInfo, sizeof r->sourceInfo, "%s", f[2] == "-" ? "" : f[2].c_str());
        if (f[1] == "analog") {
            r->type = CDescribeOfParameter::TypeAnalog;
            std::snprintf(r->units, sizeof r->units, "%s", f[3] == "-" ? "" : f[3].c_str());
            applyAnalog(r->propertyAnalog, f);
        } else if (f[1] == "discrete") {
            r->type = CDescribeOfParameter::TypeDiscrete;
            // The plant's own words for its states: a pump that runs or a valve that is open is
            // normal operation, not the record's default "alarm" for 1.
            if (f[kStates] != "-") {
                CPropertyLogicParameter& logic = r->propertyLogic;
                logic.count = 0;
                std::stringstream states(f[kStates]);
                for (std::string caption; std::getline(states, caption, '/') && logic.count < CPropertyLogicParameter::kMaxItems;) {
                    const bool warning = !caption.empty() && caption[0] == '!';
                    if (warning)
                        caption.erase(0, 1);
                    auto& item = logic.items[logic.count++];
                    std::memset(item.caption, 0, sizeof item.caption);
                    std::memcpy(item.caption, caption.data(), std::min(caption.size(), sizeof item.caption - 1));
                    item.state = warning ? CStateObject::StateWarning : CStateObject::StateNormal;
                }
            }
        } else {
            r->type = CDescribeOfParameter::TypeString;
        }
        if (list->AddNewObject(r) != 0)
            std::printf("DemoStation: the parameter %s was refused\n", f[0].c_str());
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
    }
    std::printf("DemoStation: %d parameter records\n", countOf(list));
    closeList(list);
}


IUlvoListOfItems* openListOf(const CGID_List& id)
{
    IUlvoListOfItems* list = nullptr;
    if (UlvoCreateList(&list) != 0 || !list)
        return nullptr;
    list->Create();
    list->SetList(id);
    list->Open();
    return list;
}

constexpr const char kComplexName[] = "Plant";

constexpr const char kModuleName[] = "Plant unit 1";

// The Modbus side of the plant: the driver's device record, one complex (the TCP link to the
// plant, its port renewed at every start), one module (unit 1) and one input per parameter of the
// table with a source, each parameter bound to its input. Made once; the port is written each time.
// Port 0 (a run on the simulator, without the plant) keeps the address the complex has.
void seedPlant(unsigned plantPort, const std::vector<std::vector<std::string>>& rows)
{
    IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice());
    if (!devices)
        return;
    auto device = findIn<CDescribeOfIUDevice>(
        devices, [](const CDescribeOfIUDevice& r) { return std::strcmp(r.nameDevice, "IoModbusPoll") == 0; });
    if (!device) {
        auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
        r->permission.SetAll();
        r->permission.SetNegative(false);
        std::snprintf(r->name, sizeof r->name, "Modbus plant");
        std::snprintf(r->nameDevice, sizeof r->nameDevice, "IoModbusPoll");
        r->type = static_cast<ETypeIUDevice>(4); // an I/O server
        r->isEnableExecute = 1;
        r->dequeExecute = 10;
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        r->startedMark = 1;
        r->isAutoRun = 1;
        r->restartLimit = 5;
        devices->AddNewObject(r);
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        device = findIn<CDescribeOfIUDevice>(
            devices, [](const CDescribeOfIUDevice& r) { return std::strcmp(r.nameDevice, "IoModbusPoll") == 0; });
    }
    const CGID_IUDevice deviceId = device ? device->gid : CGID_IUDevice();
    closeList(devices);
    if (!device)
        return;

    IUlvoListOfItems* complexes = openListOf(CGID_List::GetGID_ListOfComplex());
    if (!complexes)
        return;
    auto byName = [](const char* name) { return [name](const auto& r) { return std::strcmp(r.name, name) == 0; }; };
    char options[128];
    // A complex made without a plant gets Modbus's own port: the simulator stops its driver.
    std::snprintf(options, sizeof options, "/source=127.0.0.1:%u /period_polling=500", plantPort ? plantPort : 502u);
    bool changed = false;
    auto complex = findIn<CDescribeOfComplex>(complexes, byName(kComplexName));
    if (!complex) {
        auto* r = static_cast<CDescribeOfComplex*>(CDescribe::CreateDescribe(IDI_EDescribeOfComplex));
        r->gidDevice = deviceId;
        std::snprintf(r->name, sizeof r->name, "%s", kComplexName);
        std::snprintf(r->options, sizeof r->options, "%s", options);
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        complexes->AddNewObject(r);
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        complex = findIn<CDescribeOfComplex>(complexes, byName(kComplexName));
        changed = true;
    } else if (plantPort != 0 && std::strncmp(complex->options, options, sizeof complex->options) != 0) {
        std::snprintf(complex->options, sizeof complex->options, "%s", options);
        complex.commit("the plant's complex");
        changed = true;
    }
    const CGID_List moduleList = complex ? complex->gidListModule : CGID_List();
    const CGID_Input complexId = complex ? complex->gid : CGID_Input();
    closeList(complexes);
    if (!complex)
        return;

    IUlvoListOfItems* modules = openListOf(moduleList);
    if (!modules)
        return;
    auto module = findIn<CDescribeOfModul>(modules, byName(kModuleName));
    if (!module) {
        auto* r = static_cast<CDescribeOfModul*>(CDescribe::CreateDescribe(IDI_EDescribeOfModul));
        std::snprintf(r->name, sizeof r->name, "%s", kModuleName);
        std::snprintf(r->options, sizeof r->options, "/node=1");
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        modules->AddNewObject(r);
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        module = findIn<CDescribeOfModul>(modules, byName(kModuleName));
    }
    const CGID_List inputList = module ? module->gidListInput : CGID_List();
    closeList(modules);
    if (!module)
        return;

    // Inputs by the source of each parameter; then each parameter without an input is bound.
    IUlvoListOfItems* inputs = openListOf(inputList);
    IUlvoListOfItems* parameters = openListOf(CGID_List::GetGID_ListOfParameter());
    if (!inputs || !parameters) {
        if (inputs)
            closeList(inputs);
        if (parameters)
            closeList(parameters);
        return;
    }
    // The data type of the plant's holding registers.
    static constexpr const char kRegisterType[] = "ushort";
    // The plant's register of each parameter comes from the table: once a parameter is bound, the
    // server writes its input's address into the record's source text. The register counts in
    // steps of the input's scale ("/scale=" of its options).
    struct Source {
        CGID_Par gid;
        std::string place;
        std::string scale;
    };
    std::vector<Source> sources;
    forEachIn<CDescribeOfParameter>(parameters, [&](const CDescribeOfParameter& p) {
        const std::string name(p.name, strnlen(p.name, sizeof p.name));
        for (const std::vector<std::string>& f : rows)
            if (f[0] == name && f[2] != "-")
                sources.push_back({p.gid, f[2], f[kScale] == "-" ? std::string() : "/scale=" + f[kScale]});
    });
    int bound = 0;
    for (const auto& [gid, source, scale] : sources) {
        const std::string kind = source.substr(0, 2);
        const std::string number = source.size() > 3 ? source.substr(3) : "0";
        const char* function = kind == "hr" ? "3" : kind == "co" ? "1" : "2";
        const std::string address = std::string(function) + ":" + number;
        auto match = [&](const CDescribeOfInput& r) {
            return address == std::string(r.extAddress, strnlen(r.extAddress, sizeof r.extAddress));
        };
        auto input = findIn<CDescribeOfInput>(inputs, match);
        if (!input) {
            auto* r = static_cast<CDescribeOfInput*>(CDescribe::CreateDescribe(IDI_EDescribeOfInput));
            r->type = static_cast<EInterface>(kind == "hr" ? 851 : 852);
            r->SetName(source.c_str());
            std::snprintf(r->extType, sizeof r->extType, "%s", kind == "hr" ? kRegisterType : "bool");
            r->SetExtAddress(address.c_str());
            std::snprintf(r->options, sizeof r->options, "%s", scale.c_str());
            r->periodGeneration = 1;
            r->deadbands = 0;
            r->SetStatusBit(CDescribe::StatusEnableWork, true);
            inputs->AddNewObject(r);
            CDescribe* made = r;
            CDescribe::ReleaseDescribe(made);
            input = findIn<CDescribeOfInput>(inputs, match);
        }
        if (!input)
            continue;
        // An input of an older table read the plant's register as a signed number (a register of
        // the plant is an unsigned word, 0 to 65535, which is also all it can be given) and
        // unscaled.
        bool older = false;
        if (kind == "hr" && nameOf(input->extType, sizeof input->extType) == "short") {
            std::snprintf(input->extType, sizeof input->extType, "%s", kRegisterType);
            older = true;
        }
        if (!scale.empty() && nameOf(input->options, sizeof input->options).find("/scale=") == std::string::npos) {
            const std::size_t used = strnlen(input->options, sizeof input->options);
            std::snprintf(input->options + used, sizeof input->options - used, "%s%s", used ? " " : "", scale.c_str());
            older = true;
        }
        if (older)
            input.commit("the data type and scale of an input");
        // The input names its parameter too: the simulator takes the range it generates from it.
        if (!(input->gidParameter == gid)) {
            input->gidParameter = gid;
            input.commit("the input of a parameter");
        }
        const CGID_Input inputId = input->gid;
        auto p = findIn<CDescribeOfParameter>(parameters, [&](const CDescribeOfParameter& r) { return r.gid == gid; });
        if (p && !(p->gidInput == inputId && p->gidListInput == inputList)) {
            p->gidListInput = inputList;
            p->gidInput = inputId;
            p.commit("the binding of a parameter");
        }
        ++bound;
    }
    int inputCount = 0;
    inputs->GetCount(&inputCount);
    std::printf("DemoStation: the plant on %s, complex %u, %d inputs, %d of %d parameters bound to them\n",
                plantPort ? options : "no port (the simulator feeds the inputs)", static_cast<unsigned>(complexId.GetIdComplex()), inputCount, bound,
                static_cast<int>(sources.size()));
    closeList(inputs);
    closeList(parameters);
    (void)changed;
}

// The hardware simulator's device record, made once: started with the station when `on` (it stops
// the Modbus driver and feeds the inputs itself), left out otherwise. A simulator that was killed
// could not start the driver again: without the simulator the driver's record is enabled here.
void seedSimulator(bool on)
{
    IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice());
    if (!devices)
        return;
    auto named = [](const char* name) {
        return [name](const CDescribeOfIUDevice& r) { return std::strcmp(r.nameDevice, name) == 0; };
    };
    auto simulator = findIn<CDescribeOfIUDevice>(devices, named("SignalMock"));
    if (!simulator) {
        auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
        r->permission.SetAll();
        r->permission.SetNegative(false);
        std::snprintf(r->name, sizeof r->name, "Simulator");
        std::snprintf(r->nameDevice, sizeof r->nameDevice, "SignalMock");
        r->type = static_cast<ETypeIUDevice>(1); // a tool with a window (shown on the offscreen display)
        r->isEnableExecute = 1;
        r->dequeExecute = 20;
        r->SetStatusBit(CDescribe::StatusEnableWork, on);
        r->startedMark = 1;
        r->isAutoRun = 0; // closed, it stays closed
        r->restartLimit = 5;
        if (devices->AddNewObject(r) != 0)
            std::printf("DemoStation: the simulator's device record was refused\n");
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        simulator = findIn<CDescribeOfIUDevice>(devices, named("SignalMock"));
    }
    if (simulator && (simulator->isEnableWork() != on || !simulator->startedMark)) {
        simulator->SetStatusBit(CDescribe::StatusEnableWork, on);
        simulator->startedMark = 1;
        simulator.commit("the simulator's device record");
    }
    if (!on) {
        if (auto driver = findIn<CDescribeOfIUDevice>(devices, named("IoModbusPoll")); driver && !driver->isEnableWork()) {
            driver->SetStatusBit(CDescribe::StatusEnableWork, true);
            if (driver.commit("the Modbus driver's device record"))
                std::printf("DemoStation: the Modbus driver enabled again\n");
        }
    }
    std::printf("DemoStation: simulator %s\n", on ? "on" : "off");
    closeList(devices);
}

// The second station of the two-station variant: its record (a server on loopback that listens on
// `port`), and the devices that belong to station 1 alone (the plant's driver, the simulator and
// the history) kept there; the web server runs on both.
void seedSecondStation(unsigned port)
{
    if (IUlvoListOfItems* list = openList(true)) {
        if (auto first = findIn<CDescribeOfStation>(list, [](const CDescribeOfStation& r) { return r.gid == 1; });
            first) {
            // A server, whose parameters the client station takes. Other stations reach its
            // services (history in its long-term storage) by its project name: its address is
            // loopback, which names every station of this machine and so none of them.
            char options[sizeof first->options + 1] = {};
            std::memcpy(options, first->options, sizeof first->options);
            CString project;
            const bool named = GetValueString(options, "project", project) != 0 && !project.IsEmpty();
            if (first->type == 0 || !named) {
                first->type = 1;
                if (!named) {
                    const std::size_t used = std::strlen(options);
                    std::snprintf(first->options + used, sizeof first->options - used, " /project=%s",
                                  project::GetName());
                }
                first.commit("the record of station 1");
            }
        }
        auto second = findIn<CDescribeOfStation>(list, [](const CDescribeOfStation& r) { return r.gid == 2; });
        if (!second) {
            auto* r = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
            r->gid = 2;
            r->type = 0; // a client station: it takes the parameter lists of the servers
            r->levelAccess = static_cast<ERTLevelAccess>(100);
            r->SetIPAddress("127.0.0.1");
            r->ipPort = static_cast<std::int32_t>(port);
            std::snprintf(r->name, sizeof r->name, "Station 2");
            r->SetStatusBit(CDescribe::StatusEnableWork, true);
            if (list->AddNewObject(r) != 0)
                std::printf("DemoStation: the record of station 2 was refused\n");
            CDescribe* d = r;
            CDescribe::ReleaseDescribe(d);
        } else if (second->ipPort != static_cast<std::int32_t>(port)) {
            second->ipPort = static_cast<std::int32_t>(port);
            second.commit("the record of station 2");
        }
        std::printf("DemoStation: %d station records\n", countOf(list));
        closeList(list);
    }
    if (IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice())) {
        for (const char* name : {"IoModbusPoll", "SignalMock", "HistoryFeeder", "lgst"}) {
            auto r = findIn<CDescribeOfIUDevice>(
                devices, [name](const CDescribeOfIUDevice& d) { return std::strcmp(d.nameDevice, name) == 0; });
            if (r && !(r->permission.GetId() == 1 && !r->permission.IsAll() && !r->permission.IsGroup())) {
                r->permission.SetIdUser(1);
                r->permission.SetNegative(false);
                r.commit("a device record of station 1");
            }
        }
        closeList(devices);
    }
    std::fflush(stdout);
}

constexpr const char kArchiveName[] = "Demonstration";

// The archive of the demonstration (one, kept a day in the long-term storage, a duplicate written at
// least every ten minutes) and every parameter of the station bound to it: the history controller
// subscribes the parameters of its archives and hands their events to the long-term storage.
void seedArchive()
{
    IUlvoListOfItems* archives = openListOf(CGID_List::GetGID_ListOfArchive());
    if (!archives)
        return;
    auto byName = [](const CDescribeOfArchive& r) { return std::strcmp(r.name, kArchiveName) == 0; };
    auto archive = findIn<CDescribeOfArchive>(archives, byName);
    if (!archive) {
        auto* r = static_cast<CDescribeOfArchive*>(CDescribe::CreateDescribe(IDI_EDescribeOfArchive));
        std::snprintf(r->name, sizeof r->name, "%s", kArchiveName);
        r->signal = 0xFFFF; // no signal: every event is kept
        r->periodSaveDuplicateEvent = 600;
        r->eventPerRecord = 100;
        r->durationStore = 30;
        r->daysForCopy = 7;
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        if (archives->AddNewObject(r) != 0)
            std::printf("DemoStation: the archive record was refused\n");
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        archive = findIn<CDescribeOfArchive>(archives, byName);
    }
    const std::uint32_t archiveId = archive ? archive->gid : 0;
    closeList(archives);
    if (!archive)
        return;

    IUlvoListOfItems* parameters = openListOf(CGID_List::GetGID_ListOfParameter());
    if (!parameters)
        return;
    std::vector<CGID_Par> unbound;
    int count = 0;
    forEachIn<CDescribeOfParameter>(parameters, [&](const CDescribeOfParameter& p) {
        ++count;
        if (p.gidArchive != archiveId)
            unbound.push_back(p.gid);
    });
    for (const CGID_Par& gid : unbound) {
        auto p = findIn<CDescribeOfParameter>(parameters, [&](const CDescribeOfParameter& r) { return r.gid == gid; });
        if (!p)
            continue;
        p->gidArchive = archiveId;
        p.commit("the archive of a parameter");
    }
    std::printf("DemoStation: archive %u, %d parameters bound to it\n", static_cast<unsigned>(archiveId), count);
    closeList(parameters);
}

void seedRecords(unsigned station)
{
    if (IUlvoListOfItems* list = openList(true)) {
        if (countOf(list) == 0) {
            auto* r = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
            r->gid = station;
            r->levelAccess = static_cast<ERTLevelAccess>(100);
            std::snprintf(r->name, sizeof r->name, "Station %u", station);
            r->SetStatusBit(CDescribe::StatusEnableWork, true);
            if (list->AddNewObject(r) != 0)
                std::printf("DemoStation: the station record was refused\n");
            CDescribe* d = r;
            CDescribe::ReleaseDescribe(d);
        }
        auto own = findIn<CDescribeOfStation>(list, [](const CDescribeOfStation&) { return true; });
        // The station's history is kept by the long-term storage of this station itself: the data
        // server asks its own instance for history when the record says so.
        char options[32];
        std::snprintf(options, sizeof options, "/lgst=%u", station);
        if (own && std::string(own->options, strnlen(own->options, sizeof own->options)).find("/lgst=") == std::string::npos) {
            std::snprintf(own->options, sizeof own->options, "%s", options);
            own.commit("the station record's long-term storage");
        }
        // Record texts are Windows-1251 (the location is Russian); the run's output is UTF-8.
        const QByteArray ownOptions =
            own ? TextCodecWindows1251::instance()->toUnicode(own->options, int(strnlen(own->options, sizeof own->options))).toUtf8()
                : QByteArray();
        std::printf("DemoStation: %d station records, the first %u (%s)\n", countOf(list),
                    own ? static_cast<unsigned>(own->gid) : 0u, ownOptions.constData());
        closeList(list);
    }
    if (IUlvoListOfItems* list = openList(false)) {
        int order = 1;
        for (const auto& device : kDevices) {
            auto present = findIn<CDescribeOfIUDevice>(
                list, [&](const CDescribeOfIUDevice& r) { return std::strcmp(r.nameDevice, device.program) == 0; });
            if (present) {
                // A working folder of an older run kept the web server among the supervised devices.
                if (present->type != static_cast<ETypeIUDevice>(device.type)) {
                    present->type = static_cast<ETypeIUDevice>(device.type);
                    present.commit(device.program);
                }
                continue;
            }
            auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
            r->permission.SetAll();
            r->permission.SetNegative(false);
            std::snprintf(r->name, sizeof r->name, "%s", device.name);
            std::snprintf(r->nameDevice, sizeof r->nameDevice, "%s", device.program);
            r->type = static_cast<ETypeIUDevice>(device.type);
            r->isEnableExecute = 1;
            r->dequeExecute = order++;
            r->SetStatusBit(CDescribe::StatusEnableWork, true);
            r->startedMark = 1; // started at the station's start
            r->isAutoRun = 1;   // and started again when it stops
            r->restartLimit = 5;
            if (list->AddNewObject(r) != 0)
                std::printf("DemoStation: the device record %s was refused\n", device.program);
            CDescribe* d = r;
            CDescribe::ReleaseDescribe(d);
        }
        std::printf("DemoStation: %d device records:", countOf(list));
        forEachIn<CDescribeOfIUDevice>(
            list, [](const CDescribeOfIUDevice& r) {
                // Record texts are Windows-1251; the run's output is UTF-8.
                const auto utf8 = [](const char* text, std::size_t size) {
                    return TextCodecWindows1251::instance()->toUnicode(text, int(strnlen(text, size))).toUtf8();
                };
                std::printf(" %s (%s)", utf8(r.nameDevice, 80).constData(), utf8(r.name, 80).constData());
            });
        std::printf("\n");
        closeList(list);
    }
    std::fflush(stdout);
}

// ---- The records of an engineer's work with the desktop tools.
//
// Station 1 is made by the data server itself, for the user (level "Пользователь") with its
// registration name and no location: its own explorer's station dialog would refuse it, and every
// tool would open read-only. The demonstration is a configuration server worked on by its
// administrator: its record gets a name, the server type with its port, a location, a user group
// and the level "Администратор"; a record an engineer has changed since keeps his values.

using runtime::detail::cp1251;

constexpr auto kStationName = cp1251(u8"Демонстрационная станция");
constexpr auto kStationLocation = cp1251(u8"Демонстрация");
constexpr auto kGroupName = cp1251(u8"Инженеры");
constexpr int kLevelAdministrator = 4;

// The user group of the station (the dialog needs one that exists); its identifier, or empty.
std::uint32_t seedUserGroup()
{
    IUlvoListOfItems* groups = openListOf(CGID_List::GetGID_ListOfGroupUser());
    if (!groups)
        return 0xFFFFFFFFu;
    auto first = [](const CDescribeOfGroupUser&) { return true; };
    auto group = findIn<CDescribeOfGroupUser>(groups, first);
    if (!group) {
        auto* r = static_cast<CDescribeOfGroupUser*>(CDescribe::CreateDescribe(IDI_EDescribeOfGroupUser));
        std::snprintf(r->name, sizeof r->name, "%s", kGroupName.data());
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        if (groups->AddNewObject(r) != 0)
            std::printf("DemoStation: the user group was refused\n");
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        group = findIn<CDescribeOfGroupUser>(groups, first);
    }
    const std::uint32_t gid = group ? group->gid.AsValue() : 0xFFFFFFFFu;
    closeList(groups);
    return gid;
}

void seedStationForTools(std::uint32_t group)
{
    IUlvoListOfItems* list = openList(true);
    if (!list)
        return;
    auto own = findIn<CDescribeOfStation>(list, [](const CDescribeOfStation& r) { return r.gid == 1; });
    if (own) {
        bool changed = false;
        const std::string name(own->name, strnlen(own->name, sizeof own->name));
        // The registration's name ('/prj="demo"') is no name a user gave it.
        if (name.empty() || name.rfind("/prj=", 0) == 0) {
            std::snprintf(own->name, sizeof own->name, "%s", kStationName.data());
            changed = true;
        }
        if (own->type == 0 || own->ipPort == 0) {
            own->type = 1;
            if (own->ipPort == 0)
                own->ipPort = 1001;
            changed = true;
        }
        if (own->levelAccess < kLevelAdministrator) {
            own->levelAccess = static_cast<ERTLevelAccess>(kLevelAdministrator);
            changed = true;
        }
        if (group != 0xFFFFFFFFu && own->gidUserGroup != group) {
            own->gidUserGroup = group;
            changed = true;
        }
        char options[sizeof own->options + 1] = {};
        std::memcpy(options, own->options, sizeof own->options);
        CString location;
        if (GetValueString(options, "location", location) == 0 || location.IsEmpty()) {
            const std::size_t used = std::strlen(options);
            std::snprintf(own->options + used, sizeof own->options - used, "%s/location=%s", used ? " " : "",
                          kStationLocation.data());
            changed = true;
        }
        if (changed)
            own.commit("the record of station 1");
    }
    closeList(list);
}

// The desktop tools of the station, each a device record of type "UserTool" (1) with its
// component's library name. Those the data server makes itself (the oscilloscope, the condition
// map, the explorer) are enabled; the others are made with "enable work" off. A tool opens when its
// record is turned on while the station runs (in the explorer's device table, or by
// scripts/demo-tool).
struct ToolOfStation {
    const char* name; // Windows-1251
    const char* component;
    const char* formerComponent; // the name an older record gave the component, or null
    int level;
    bool enabled;
    const char* options;
};
constexpr auto kToolScope = cp1251(u8"Осциллограф");
constexpr auto kToolMap = cp1251(u8"Карта нештатных ситуаций");
constexpr auto kToolExplorer = cp1251(u8"Проводник");
constexpr auto kToolParameters = cp1251(u8"Мастер параметров");
constexpr auto kToolReports = cp1251(u8"Мастер отчётов");
constexpr auto kToolWorkbooks = cp1251(u8"Загрузчик таблиц");
constexpr auto kToolLegacyLoader = cp1251(u8"Загрузчик таблиц модуля");
constexpr auto kToolApplet = cp1251(u8"Апплет демонстрации");
const ToolOfStation kTools[] = {
    {kToolScope.data(), "TrendScope", "Oscillograph", 0, true, ""},
    {kToolMap.data(), "IncidentChart", nullptr, 0, true, ""},
    {kToolExplorer.data(), "TreeStudio", nullptr, kLevelAdministrator, true, ""},
    {kToolParameters.data(), "ParamFinder", nullptr, 0, false, ""},
    {kToolReports.data(), "ReportComposer", nullptr, 0, false, ""},
    {kToolWorkbooks.data(), "qSheetLoader", nullptr, 0, false, ""},
    {kToolLegacyLoader.data(), "SheetLoader", nullptr, 0, false, ""},
    {kToolApplet.data(), "Applets", nullptr, 0, false, "/app=demo"},
};

// A device record of this station made from the fields given (its other fields as a new record's).
void addDevice(IUlvoListOfItems* devices, const char* name, const char* component, int type, int level,
               bool enabled, const char* options, int order)
{
    auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    r->permission.SetAll();
    r->permission.SetNegative(false);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    std::snprintf(r->nameDevice, sizeof r->nameDevice, "%s", component);
    std::snprintf(r->globalOptions, sizeof r->globalOptions, "%s", options);
    r->type = static_cast<ETypeIUDevice>(type);
    r->levelAccess = static_cast<ERTLevelAccess>(level);
    r->isEnableExecute = 1;
    r->dequeExecute = order;
    r->SetStatusBit(CDescribe::StatusEnableWork, enabled);
    r->startedMark = type == 1 ? 0 : 1; // a service starts with the station, a tool when opened
    r->isAutoRun = type == 1 ? 0 : 1;   // a closed tool stays closed; a service is started again
    r->restartLimit = 5;
    if (devices->AddNewObject(r) != 0)
        std::printf("DemoStation: the device record %s was refused\n", component);
    CDescribe* d = r;
    CDescribe::ReleaseDescribe(d);
}

// The tools' records, made once (an older record of the oscilloscope named a component that has
// no library: it gets the real one). Every start begins with the tools closed, whatever an earlier
// run left open: scripts/run-demo opens those asked for once the station runs.
void seedTools()
{
    IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice());
    if (!devices)
        return;
    int order = 30;
    for (const ToolOfStation& tool : kTools) {
        auto record = findIn<CDescribeOfIUDevice>(devices, [&](const CDescribeOfIUDevice& r) {
            const std::string component(r.nameDevice, strnlen(r.nameDevice, sizeof r.nameDevice));
            return r.type == 1 && (component == tool.component ||
                                   (tool.formerComponent && component == tool.formerComponent));
        });
        if (!record) {
            addDevice(devices, tool.name, tool.component, 1, tool.level, tool.enabled, tool.options, order++);
            continue;
        }
        ++order;
        if (std::strcmp(record->nameDevice, tool.component) != 0 || record->startedMark) {
            std::snprintf(record->nameDevice, sizeof record->nameDevice, "%s", tool.component);
            record->startedMark = 0;
            record.commit(tool.component);
        }
    }
    closeList(devices);
}

// The applet host's service record ("Applet", a user service of the component Applets), which
// owns the applet windows the applet tools open: made once, enabled.
void seedAppletService()
{
    IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice());
    if (!devices)
        return;
    if (!findIn<CDescribeOfIUDevice>(devices, [](const CDescribeOfIUDevice& r) {
            return r.type == 2 && std::strcmp(r.nameDevice, "Applets") == 0;
        }))
        addDevice(devices, "Applet", "Applets", 2, 0, true, "", 29);
    closeList(devices);
}

constexpr const char kOutflowName[] = "Outflow of the reactor hall";
constexpr const char kOutflowSource[] = "Ambient temperature";

// One outflow parameter, kept in the demonstration's archive, to which the state changes of the
// plant's "Ambient temperature" go, and the outflow event controller that writes them to history:
// the condition map draws their day. Made once.
void seedOutflow()
{
    IUlvoListOfItems* parameters = openListOf(CGID_List::GetGID_ListOfParameter());
    if (!parameters)
        return;
    auto named = [](const char* name) {
        return [name](const CDescribeOfParameter& p) { return std::strcmp(p.name, name) == 0; };
    };
    auto outflow = findIn<CDescribeOfParameter>(parameters, named(kOutflowName));
    std::uint32_t archive = 0;
    if (auto any = findIn<CDescribeOfParameter>(parameters, named(kOutflowSource)))
        archive = any->gidArchive;
    if (!outflow) {
        auto* r = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        r->type = CDescribeOfParameter::TypeOutflow;
        r->SetName(kOutflowName);
        r->SetShortName(kOutflowName);
        r->gidOutflow = CGID_Par(0xFFFF, 0xFFFF);
        r->gidArchive = archive;
        r->SetStatusBit(CDescribe::StatusEnableWork, true);
        if (parameters->AddNewObject(r) != 0)
            std::printf("DemoStation: the outflow parameter was refused\n");
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        outflow = findIn<CDescribeOfParameter>(parameters, named(kOutflowName));
    }
    if (outflow) {
        const CGID_Par gid = outflow->gid;
        CGID_Folder area;
        if (auto source = findIn<CDescribeOfParameter>(parameters, named(kOutflowSource))) {
            area = source->gidFolder;
            if (!(source->gidOutflow == gid)) {
                source->gidOutflow = gid;
                source.commit("the outflow of a parameter");
            }
        }
        // Filed with the parameter it follows.
        if (auto own = findIn<CDescribeOfParameter>(parameters, named(kOutflowName)); own && own->gidFolder.IsEmpty() && !area.IsEmpty()) {
            own->SetIdFolder(area);
            own.commit("the outflow parameter's folder");
        }
    }
    closeList(parameters);
    IUlvoListOfItems* devices = openListOf(CGID_List::GetGID_ListOfIUDevice());
    if (!devices)
        return;
    if (!findIn<CDescribeOfIUDevice>(devices, [](const CDescribeOfIUDevice& r) {
            return std::strcmp(r.nameDevice, "OutflowEventFeeder") == 0;
        }))
        addDevice(devices, "Outflow events", "OutflowEventFeeder", 0, 0, true, "", 5);
    closeList(devices);
}

// The demonstration's mimic scheme: a few elements of the reactor hall bound to the plant's
// parameters, in the XML form the scheme editors export, published at the first run as a user's
// upload is (the web server's converter Skemvec writes its picture, content and the scheme
// parameter list the web server reads at its start). A scheme file already in the folder is kept
// as it is (the user may have changed it); it is converted again only while its content is missing.
struct SchemeElement {
    const char* id;
    const char* name; // UTF-8 (the source's own encoding)
    std::vector<const char*> parameters;
};
constexpr const char kSchemeName[] = "Реактор";
constexpr const char kSchemeId[] = "9100";

std::string xmlText(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

void seedScheme(const std::string& folder)
{
    const std::vector<SchemeElement> elements = {
        {"9101", "Корпус реактора", {"Reactor temperature", "Feed pressure"}},
        {"9102", "Охлаждение", {"Cooling flow"}},
        {"9103", "Мешалка", {"Mixer speed"}},
    };
    const QString hmi = QString::fromStdString(folder) + QStringLiteral("/web/www/hmi/");
    const QString name = QString::fromUtf8(kSchemeName);
    const QString file = hmi + name + QStringLiteral(".xml");
    const bool written = QFileInfo::exists(file);
    if (!written) {
        IUlvoListOfItems* parameters = openListOf(CGID_List::GetGID_ListOfParameter());
        if (!parameters)
            return;
        std::map<std::string, std::string> gids;
        forEachIn<CDescribeOfParameter>(parameters, [&](const CDescribeOfParameter& p) {
            CString text;
            gids[std::string(p.name, strnlen(p.name, sizeof p.name))] = p.gid.String(text).GetString();
        });
        closeList(parameters);
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ulvo>\n";
        xml += std::string("  <node id=\"") + kSchemeId + "\" name=\"" + xmlText(kSchemeName) + "\" lastModified=\"1\">\n";
        for (const SchemeElement& element : elements) {
            xml += std::string("    <node id=\"") + element.id + "\" name=\"" + xmlText(element.name) + "\" lastModified=\"1\">\n";
            for (const char* parameter : element.parameters) {
                const auto gid = gids.find(parameter);
                if (gid == gids.end()) {
                    std::printf("DemoStation: the scheme's parameter %s is missing: no scheme published\n", parameter);
                    return;
                }
                xml += "      <Component gid=\"" + gid->second + "\" name=\"" + xmlText(parameter) + "\"/>\n";
            }
            xml += "    </node>\n";
        }
        xml += "  </node>\n</ulvo>\n";
        QDir().mkpath(hmi);
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly) || out.write(xml.data(), qint64(xml.size())) != qint64(xml.size()) ||
            !out.commit()) {
            std::printf("DemoStation: the scheme file %s could not be written\n", file.toUtf8().constData());
            return;
        }
    }
    if (written && QFileInfo::exists(hmi + QStringLiteral("content/") + name + QStringLiteral("/scheme.json")))
        return;
    // The web server's converter, where the web server runs it from (bin/ of its application folder).
    QProcess converter;
    converter.setProcessChannelMode(QProcess::SeparateChannels);
    converter.setStandardOutputFile(QProcess::nullDevice());
    converter.setWorkingDirectory(hmi);
    converter.start(QCoreApplication::applicationDirPath() + QStringLiteral("/web/bin/Skemvec"), {file});
    if (!converter.waitForStarted(30000) || !converter.waitForFinished(120000)) {
        converter.kill();
        converter.waitForFinished(10000);
        std::printf("DemoStation: the scheme converter did not run: no scheme published\n");
        return;
    }
    const QByteArray errors = converter.readAllStandardError().trimmed();
    if (converter.exitStatus() != QProcess::NormalExit || converter.exitCode() != 0 || !errors.isEmpty()) {
        std::printf("DemoStation: the scheme was not published: %s\n", errors.constData());
        return;
    }
    std::printf("DemoStation: the scheme %s published\n", kSchemeName);
}

void seedDesktop()
{
    seedStationForTools(seedUserGroup());
    seedOutflow();
    seedAppletService();
    seedTools();
    std::printf("DemoStation: station 1 ready for the desktop tools\n");
    std::fflush(stdout);
}
} // namespace

int main(int argc, char** argv)
{
    // The options first, then the positional arguments in their order.
    bool prepare = false;
    bool settings = false;
    bool simulator = false;
    unsigned secondPort = 0; // the two-station variant: the port station 2 listens on
    bool linkLists = false;  // the two-station variant's station 2
    std::vector<const char*> args;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--prepare") == 0)
            prepare = true;
        else if (std::strcmp(argv[i], "--settings") == 0)
            settings = true;
        else if (std::strcmp(argv[i], "--simulator") == 0)
            simulator = true;
        else if (std::strcmp(argv[i], "--link-lists") == 0)
            linkLists = true;
        else if (std::strcmp(argv[i], "--second-station") == 0 && i + 1 < argc)
            secondPort = static_cast<unsigned>(std::atoi(argv[++i]));
        else
            args.push_back(argv[i]);
    }
    if (args.empty() || args.size() > 3 || prepare == settings)
        return fail("usage: DemoStation PROJECT_FOLDER [BROKER_PORT [PLANT_PORT]] [--simulator] "
                    "[--second-station PORT] [--link-lists] (--prepare | --settings)");
    const std::string folder = args[0];
    const unsigned plantPort = args.size() == 3 ? static_cast<unsigned>(std::atoi(args[2])) : 0;
    if (args.size() >= 2) {
        const int port = std::atoi(args[1]);
        if (port < 1 || port > 65535)
            return fail("the broker port is no port");
        if (!setRouterSettings(static_cast<unsigned>(port)))
            return fail("the router's settings could not be written to the registry");
    }
    if (linkLists && !setLoopbackLinkLists())
        return fail("the deployment's location prefix could not be written to the registry");
    if (!setStationProject(folder) || !setServiceTraceToFile())
        return fail("the station service's settings could not be written to the registry");
    if (settings) {
        std::printf("DemoStation: settings written\n");
        return 0;
    }

    // Devices built on Qt need the application object on the main thread and its loop running
    // there, also while they stop.
    QCoreApplication app(argc, argv);
    if (pipe(g_signalPipe) != 0)
        return fail("no pipe for the stop signals");
    QSocketNotifier stopNotifier(g_signalPipe[0], QSocketNotifier::Read);
    // The server closes beside the main loop, which keeps serving the devices that stop on it;
    // the process ends once the server is closed.
    IUlvoServerData* server = nullptr;
    std::thread stopper;
    QObject::connect(&stopNotifier, &QSocketNotifier::activated, &app, [&] {
        stopNotifier.setEnabled(false);
        stopper = std::thread([&] {
            server->Close();
            server->Destroy();
            server->Release();
            // The devices are stopped and the files closed. The process ends here: objects
            // disposed later on the main loop may still hold texts of the device libraries
            // unloaded by now.
            std::printf("DemoStation: prepared\n");
            std::fflush(stdout);
            _exit(0);
        });
    });
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);

    DevRuntimeInstall();
    try {
        // The solution file first: the project file is read after it.
        solution::SetConfig((folder + "/solution.cfg").c_str());
        project::SetPath(folder.c_str());
    } catch (const std::exception& e) {
        std::printf("DemoStation: the project file of %s: %s\n", folder.c_str(), e.what());
    } catch (...) {
    }
    HMODULE library = DevRuntimeLoadServer("DataNexus");
    if (!library)
        return fail("the data server library DataNexus could not be loaded");
    if (UlvoCreateServer(&server) != 0 || !server)
        return fail("the data server library made no server component");
    const HRESULT user = server->Create();
    if (user <= 0) {
        std::printf("DemoStation: the server's answer %ld\n", static_cast<long>(user));
        server->Release();
        DevRuntimeUninstall();
        fail(user == 0 ? "the configuration server refused this station"
                       : "the data server did not start (project locked or its files damaged; see the log)");
        _exit(1);
    }
    server->Open();
    // The server starts without its store when the store cannot open (a damaged record file): the
    // records cannot be made, and the station would show an empty table. The store's own reason
    // (the file and the record) is the reason given.
    {
        int state = 0;
        CString why;
        server->QueryServiceState("store", 0, &state, &why);
        if (state != 1) {
            server->Close();
            server->Destroy();
            server->Release();
            fail((std::string("the record store of ") + folder + " did not open: " + why.GetString()).c_str());
            std::fflush(nullptr);
            _exit(1);
        }
    }
    // The records the station needs, made (or brought up to date: the plant's port) by a run of
    // their own: the devices of the station's start then find them complete when they start.
    seedRecords(static_cast<unsigned>(user));
    const std::vector<std::vector<std::string>> table = tableRows(folder);
    seedParameters(table);
    seedArchive();
    seedPlant(plantPort, table);
    seedSimulator(simulator);
    seedDesktop();
    seedScheme(folder);
    if (secondPort)
        seedSecondStation(secondPort);
    std::printf("DemoStation: records of station %ld ready\n", static_cast<long>(user));
    std::fflush(stdout);
    // Stopped the way a signal stops it: beside the main loop.
    onSignal(0);
    app.exec();
    stopper.join();
    return 0;
}
