// Start-up and shut-down of the runtime library.
#include "runtime/devruntime.h"

#include "dataserver/store/eventqueue.h"
#include "platform/mfc/codepage.h"
#include "platform/win/heap.h"
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/components/components.h"
#include "runtime/components/componentregistry_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vectorregistry.h"

#include <array>
#include <map>

namespace {

using runtime::detail::cp1251;

constexpr auto kPlaceholderName = cp1251(u8"Внимание!!!!!Параметр не найден!!!!!");
constexpr SIZE_T kEventHeapSize = 0x20000;

bool gInstalled = false;

// The solution's alias list: keys are kept lower case without blanks.
CString aliasOf(const char* key)
{
    CString wanted;
    for (const char* p = key ? key : ""; *p; ++p) {
        if (*p != ' ')
            wanted += cp1251::toLower(*p);
    }
    std::map<CString, CString> aliases;
    project::GetAlias(aliases);
    auto it = aliases.find(wanted);
    return it == aliases.end() ? CString() : it->second;
}

int detectLeakVector()
{
    unsigned value = 0;
    GetValueEnvironment("DetectLeakVector", value);
    return static_cast<int>(value);
}

// The connections made when the library is loaded.
struct LibraryConnections {
    LibraryConnections()
    {
        runtime::setStationAliasLookup(&aliasOf);
        runtime::setDetectLeakVectorSource(&detectLeakVector);
    }
};
LibraryConnections gConnections;

void makePlaceholder()
{
    if (CDescribeOfParameter::sp_OutsideParameter)
        return;
    auto* record = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
    if (!record)
        return;
    record->SetName(kPlaceholderName.data());
    record->SetShortName("NotFound!!!!!");
    CharXCopy(record->reservedText132, "NotFound!!!!!", sizeof record->reservedText132 - 1);
    CharXCopy(record->units, "NotFound", sizeof record->units - 1);
    CharXCopy(record->sourceInfo, "NotFound", sizeof record->sourceInfo - 1);
    CDescribeOfParameter::sp_OutsideParameter = record;
}

// The process heaps of the event types that install makes and uninstall destroys: value events,
// and the event queues in which the data server hands a window a batch of notifications (without
// this heap a queue cannot be made and queued notices would be lost).
std::array<HANDLE*, 2> processHeaps() { return {&CValueEvent::sm_Heap, &deque_univerevent::sm_Heap}; }

void freePlaceholder()
{
    CDescribe* record = CDescribeOfParameter::sp_OutsideParameter;
    CDescribeOfParameter::sp_OutsideParameter = nullptr;
    CDescribe::ReleaseDescribe(record);
}

} // namespace

int DevRuntimeInstall()
{
    if (gInstalled)
        return 1;
    runtime::createVectorHeaps();
    for (HANDLE* heap : processHeaps()) {
        if (!*heap)
            *heap = HeapCreate(0, kEventHeapSize, 0);
    }
    makePlaceholder();
    runtime::createVectorRegistry();
    TCPIP_Space::CHost::Install();
    gInstalled = true;
    return 1;
}

int DevRuntimeUninstall()
{
    if (!gInstalled)
        return 1;
    if (HINSTANCE server = GetRegisteredServer()) {
        CDllServer unload(server);
    }
    Sleep(30);
    runtime::destroyComponentRegistry();
    runtime::destroyVectorRegistry();
    freePlaceholder();
    runtime::destroyVectorHeaps();
    for (HANDLE* heap : processHeaps()) {
        if (*heap) {
            HeapDestroy(*heap);
            *heap = nullptr;
        }
    }
    if (!runtime::componentRegistryExists()) // else its check thread could not be stopped
        runtime::components::registryHeap().Release();
    gInstalled = false;
    return 1;
}

bool runtime::devRuntimeInstalled() { return gInstalled; }
