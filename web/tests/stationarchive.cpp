/*
 * Builds a running history chain in the test's process and takes it apart again. The constructor
 * makes the storage server, opens the assembler device under an owner that leads it to that
 * storage, and connects the data server's history client to the assembler; a step that fails
 * records its reason and skips the rest. Stored events go in through a feed of the storage server,
 * and history requests are answered through the assembler. The destructor works from the client
 * down to the storage and tests for parts that may be missing, because construction may have ended
 * early.
 */
#include "web/tests/stationarchive.h"

#include "dataserver/net/historyclient.h"
#include "history/assembler/assembler.h"
#include "platform/mfc/cstring.h"
#include "platform/storageserver/control.h"
#include "platform/storageserver/srvstorage.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/events/train.h"
#include "runtime/events/vector.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"

#include <cstring>

namespace rttesting {

namespace {

// The assembler's owner, as the device supervisor owns it: device lookups by interface id find
// the storage server among the station's running devices.
class ArchiveOwner final : public CUlvoComDevice {
public:
    explicit ArchiveOwner(srvstorage::ISrvStorage* storage) : CUlvoComDevice(Flavor::Core), m_storage(storage)
    {
        std::strncpy(Describe().name, "Archive", sizeof Describe().name - 1);
    }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override { return CUlvoComDevice::QueryInterface(iid, out); }
    // On entry count is the room in out, on return the number of devices found, for the storage id
    // 0 or 1. Other ids go to the base class, so the owner otherwise answers as a plain device.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override
    {
        if (iid.number != srvstorage::kSrvStorageId)
            return CUlvoComDevice::QueryInterface(iid, out, count, selector);
        if (!out || !count || *count == 0)
            return 0;
        IUlvoUnknown* answer = nullptr;
        *count = m_storage->QueryInterface(iid, &answer) && answer ? 1 : 0;
        out[0] = answer;
        return *count != 0;
    }

private:
    // Not owned: StationArchive releases the storage, and only after this owner is gone.
    srvstorage::ISrvStorage* m_storage;
};

// What the data server's history search finds: the running assembler, one reference.
class FoundAssembler final : public IHistoryAssembler {
public:
    explicit FoundAssembler(historyassembler::IHistoryAssemblerDevice* device) : m_device(device) {}
    int ConnectClient(IHistoryAssemblerClient* client) override { return m_device->ConnectClient(client); }
    // Gives back the reference that the search took with AddRef() and deletes the wrapper, which
    // was made with new for that one search; it must not be used afterwards.
    void Release() override
    {
        m_device->Release();
        delete this;
    }

private:
    historyassembler::IHistoryAssemblerDevice* m_device;
};

// Connect() takes a client, but this one only feeds events: it offers no history client and
// ignores changes of the connection.
class FeedClient final : public srvstorage::ISrvStorageClient {
public:
    void OnConnected() override {}
    void OnDisconnected() override {}
    srvstorage::IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return nullptr; }
};

} // namespace

struct StationArchive::Parts {
    srvstorage::Control control;
    srvstorage::ISrvStorage* storage = nullptr;
    std::unique_ptr<ArchiveOwner> owner;
    historyassembler::IHistoryAssemblerDevice* assembler = nullptr;
    FeedClient feedClient;
};

StationArchive::StationArchive() : m(std::make_unique<Parts>())
{
    srvstorage::Control& c = m->control;
    if (!c.module || !c.reset || !c.create || !c.hold || !c.pending) {
        m_reason = "the storage server library StorageServer is missing";
        return;
    }
    c.reset();
    IUlvoUnknown* made = nullptr;
    if (c.create(CString("StorageServer"), ULVOIID{srvstorage::kSrvStorageId}, nullptr, &made) != 1 || !made) {
        m_reason = "the storage server was not made";
        return;
    }
    m->storage = static_cast<srvstorage::ISrvStorage*>(made);
    if (UlvoRegister("HistoryAssembler") != 1) {
        m_reason = "the history assembler library HistoryAssembler is missing";
        return;
    }
    m->owner = std::make_unique<ArchiveOwner>(m->storage);
    if (m->owner->OpenInner("HistoryAssembler") != 1) {
        m_reason = "the history assembler device did not open";
        return;
    }
    // An opened device need not be initialised yet, so its interface is asked for only once it
    // reports 1.
    if (!testsupport::eventually([&] { return m->owner->GetInner()->DeviceIsInitialize() == 1; })) {
        m_reason = "the history assembler was not initialised";
        return;
    }
    IUlvoUnknown* part = nullptr;
    if (!m->owner->GetInner()->QueryInterface(ULVOIID{historyassembler::kHistoryAssemblerId}, &part) || !part) {
        m_reason = "the history assembler does not offer its interface";
        return;
    }
    m->assembler = static_cast<historyassembler::IHistoryAssemblerDevice*>(part);
    // As the station's server: the proxies' history goes to the assembler client, whose search
    // finds this assembler; connected at once, as a first request would connect it.
    SetProxyHistorySource(&HistoryAssemblerClient());
    historyassembler::IHistoryAssemblerDevice* device = m->assembler;
    SetHistoryAssemblerSearch([device]() -> IHistoryAssembler* {
        // One reference for each search result, paired with FoundAssembler::Release(). The
        // archive's own reference, from QueryInterface() above, stays until the destructor.
        device->AddRef();
        return new FoundAssembler(device);
    });
    if (m->assembler->ConnectClient(&HistoryAssemblerClient()) != 1 ||
        !testsupport::eventually([] { return HistoryAssemblerClient().HasServer(); }))
        m_reason = "the data server's history client was not connected to the assembler";
}

StationArchive::~StationArchive()
{
    // The search goes first, so that the client cannot find the assembler again after it has been
    // closed; only then is the archive's reference given up.
    SetHistoryAssemblerSearch(nullptr);
    HistoryAssemblerClient().CloseHistoryAssemblerServer();
    SetProxyHistorySource(nullptr);
    if (m->assembler)
        m->assembler->Release();
    if (m->owner && m->owner->GetInner()) {
        m->owner->CloseInner();
        // The device works on a thread of its own, so its end is waited for before it is released.
        testsupport::eventually([&] { return m->owner->GetInner()->DeviceIsOpen() == 0; });
        m->owner->ReleaseInnerDevice();
    }
    m->owner.reset();
    if (m->control.hold)
        m->control.hold(false);
    if (m->control.reset)
        m->control.reset();
    if (m->storage)
        m->storage->Release();
    // The registry that UlvoRegister made checks its libraries on a thread of its own: it stops
    // here, not after main, where that thread read the platform's statics while they were freed.
    runtime::destroyComponentRegistry();
}

bool StationArchive::store(std::uint16_t number, const std::vector<CValueEvent>& events)
{
    if (!m->storage || events.empty())
        return false;
    srvstorage::ISrvStorageFeed* feed = nullptr;
    if (m->storage->Connect(&m->feedClient, &feed) != 1 || !feed)
        return false;
    // Each event in a train of its own, as separate hand-overs of the history controller.
    bool stored = true;
    for (const CValueEvent& e : events) {
        CShortTrainVectorEvent train;
        CVectorEvent* v = CVectorEvent::Create(1, "archive");
        *v->New() = e;
        train.insert(v);
        // InsertTrain() stands to the left of &&, so events after a failed one are still handed
        // over, while a single failure keeps the result false.
        stored = feed->InsertTrain(CGID_Par(1, number).AsValue(), &train) != 0 && stored;
    }
    feed->Disconnect(&m->feedClient);
    return stored;
}

void StationArchive::hold(bool on)
{
    if (m->control.hold)
        m->control.hold(on);
}

// Without the library the answer is 0 too, so 0 says something about the queries only when ok()
// holds.
std::size_t StationArchive::pending() const { return m->control.pending ? m->control.pending() : 0; }

} // namespace rttesting
