// The list kinds: the structural lists and the root's main lists, connections, stations, the
// acquisition hierarchy (complexes, modules, inputs), parameters, and the catalogues (folders,
// archives, categories, algorithms, user groups).
#include "dataserver/store/listkinds.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/stationoneport.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/rootinstances.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/enumnames.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <optional>

using runtime::detail::cp1251;

namespace {

// Implements the kinds of list that the store's records belong to, from the allocator of the
// start-up file to the catalogues. CListOfDescribe carries the common work and a kind supplies its
// own steps: PrecheckImage may turn a caller's image down, AddFields draws an identifier and
// copies the image into the new record, and AfterCommit handles what follows. Identifiers come
// from the list's counters through NextId and NextIdAlt, and a taken one is drawn again. Walks go
// from GetFirst along idNext, and each record obtained has to be released. Operations that walk or
// change a list hold the store lock, which may be nested.
std::uint32_t word(const CDescribe* rec, unsigned offset)
{
    std::uint32_t w;
    // Goes through memcpy so that any byte offset works, aligned or not. The offset is not
    // checked: the caller must know that four bytes lie inside the record.
    std::memcpy(&w, reinterpret_cast<const char*>(rec) + offset, 4);
    return w;
}
void setWord(CDescribe* rec, unsigned offset, std::uint32_t value)
{
    std::memcpy(reinterpret_cast<char*>(rec) + offset, &value, 4);
}
void copyWord(CDescribe* to, const CDescribe* from, unsigned offset) { setWord(to, offset, word(from, offset)); }
void copyBytes(CDescribe* to, const CDescribe* from, unsigned offset, unsigned size)
{
    // Source and target share one offset, so both records must have the same layout there.
    std::memcpy(reinterpret_cast<char*>(to) + offset, reinterpret_cast<const char*>(from) + offset, size);
}
char* textAt(CDescribe* rec, unsigned offset) { return reinterpret_cast<char*>(rec) + offset; }
// A text field of `field` bytes read within its size.
std::string textOf(const CDescribe* rec, unsigned offset, unsigned field)
{
    const char* p = reinterpret_cast<const char*>(rec) + offset;
    // A field without a terminator yields exactly `field` characters, with no read past it.
    return std::string(p, strnlen(p, field));
}
// Copies the image's text (at most `limit` characters) into the record's field of `limit`+1 bytes.
void copyText(CDescribe* to, const CDescribe* from, unsigned offset, int limit)
{
    const std::string t = textOf(from, offset, static_cast<unsigned>(limit) + 1);
    // The whole field is cleared first, so a shorter text leaves no remains of the longer one
    // before it. A limit of 79 clears 80 bytes.
    std::memset(textAt(to, offset), 0, static_cast<std::size_t>(limit) + 1);
    CharXCopy(textAt(to, offset), t.c_str(), limit);
}
void setText(CDescribe* rec, unsigned offset, const std::string& t, int limit)
{
    std::memset(textAt(rec, offset), 0, static_cast<std::size_t>(limit) + 1);
    CharXCopy(textAt(rec, offset), t.c_str(), limit);
}
std::string inputText(std::uint32_t id)
{
    CGID_Input i;
    // The plain number is put into the identifier object through its reference, just to use the
    // object's text form.
    i.AsRef() = id;
    CString s;
    return i.String(s).toStdString();
}
// With `clearToo` the bit ends up equal to the image's. Without it the bit can only be switched
// on, and a record that already has it keeps it.
void copyEnableFlag(CDescribe* to, const CDescribe* from, bool clearToo)
{
    if (from->status & CDescribe::StatusEnableWork)
        to->status |= CDescribe::StatusEnableWork;
    else if (clearToo)
        to->status &= ~CDescribe::StatusEnableWork;
}
std::string interfaceName(std::uint32_t kind) { return CreateNameInterface(EInterface(static_cast<std::int32_t>(kind))).toStdString(); }

// A first-instance list of a kind: claims its slot at construction, gives it up when asked or
// destroyed.
template <CInterListItem*& (*Slot)()>
struct FirstInstance {
    // The first instance wins: a later list of the same kind finds the slot taken and leaves it
    // alone.
    static void Claim(CInterListItem* self)
    {
        if (!Slot())
            Slot() = self;
    }
    // Empties the slot only if this very list holds it, so a second instance cannot remove the
    // first one. Both UnregisterInstance and the destructor call it, and the second call does
    // nothing.
    static int Unclaim(CInterListItem* self)
    {
        if (Slot() == self)
            Slot() = nullptr;
        return 1;
    }
};

} // namespace

// ======================================================================= allocator of the start-up file

int CAllocatorAsListDescribe::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    // The allocator answers to its own identifier and explicitly refuses that of the ordinary
    // record list, although it derives from one; the rest goes to the base.
    if (id == kIdAllocatorAsListDescribe)
        return Answer(static_cast<CInterListItem*>(this), out);
    if (id == kIdListOfDescribe)
        return Refuse(out);
    return CListOfDescribe::QueryObject(id, out);
}

int CAllocatorAsListDescribe::Open(HeadRef head)
{
    CStoreLockGuard hold;
    // The order of the tests matters: the head is bound only for a list that is not open and a
    // head that is given.
    if (IsOpen() || !head || !BindHead(head))
        return 0;
    // A head that is not marked as an allocator gets no file, and the open fails.
    m_records = head.Head()->list.IsAllocator() ? FileOfDescription(head.describe) : nullptr;
    if (!m_records)
        return 0;
    // Every record is read once, bound to this list (and so opened); the references stay held.
    const std::uint32_t count = m_records->GetRecordCount();
    for (std::uint32_t id = 0; id < count; ++id)
        GetRecord(static_cast<int>(id));
    return 1;
}

// Builds the list over a file that already has records: the head is reset to empty, then each
// record is stripped of its old link and owner and attached in file order.
int CAllocatorAsListDescribe::Create(HeadRef head)
{
    CStoreLockGuard hold;
    if (IsOpen() || !head || !BindHead(head))
        return 0;
    // The head must be empty before the attaching starts, because the records are then put on one
    // after another.
    head.Head()->last = -1;
    head.Head()->count = 0;
    m_records = FileOfDescription(head.describe);
    if (!m_records)
        return 0;
    const std::uint32_t count = m_records->GetRecordCount();
    for (std::uint32_t id = 0; id < count; ++id) {
        CDescribe* rec = m_records->GetRecord(static_cast<int>(id), nullptr);
        // The first record that cannot be read ends the loop; the records attached so far stay.
        if (!rec)
            break;
        rec->idNext = -1;
        rec->gidListOwner = CGID_List();
        Attach(rec);
        // Of the two references one is kept, as in Open, and the one from the read is given back
        // on the next line.
        AddRefDescribeRecord(rec);
        recordtype::ReleaseDescribeRecord(rec);
    }
    return 1;
}

int CAllocatorAsListDescribe::Close(int arg)
{
    CStoreLockGuard hold;
    if (!IsOpen())
        return 0;
    if (m_records) {
        if (CDescribe* rec = GetRecord(0)) {
            recordtype::CloseRuntimeObject(rec, arg);
            recordtype::ReleaseRuntimeObject(rec);
            // Keeps the record alive through the two releases that follow, so that the last
            // release of the three is the one that may let it go.
            AddRefDescribeRecord(rec);
            ReleaseRecord(rec, 1); // the reference of this read
            ReleaseRecord(rec, 1); // the reference held since the open
            ReleaseRecord(rec, 0); // the extra reference taken above
        }
        // The member is null before the file is released, so nothing called from the release can
        // reach the file through this list.
        std::exchange(m_records, nullptr)->ReleaseObject();
    }
    UnbindHead();
    return 1;
}

int CAllocatorAsListDescribe::OnAttach(CDescribe* rec)
{
    // Record 0 is the description of the file of record files and the one record that gets a
    // runtime object here; for others the answer is 0.
    if (rec->idRecord != 0)
        return 0;
    recordtype::InitMainDeviceRecord(rec, this);
    return 1;
}

int CAllocatorAsListDescribe::OnOpenRecord(CDescribe* rec)
{
    if (rec->idRecord != 0)
        return 0;
    recordtype::BindMainDeviceRecord(rec, this);
    return 1;
}

// ======================================================================= the root's main lists

CMainListOfList::CMainListOfList() { FirstInstance<rootinstances::MainListOfList>::Claim(this); }
CMainListOfList::~CMainListOfList() { FirstInstance<rootinstances::MainListOfList>::Unclaim(this); }
int CMainListOfList::UnregisterInstance() { return FirstInstance<rootinstances::MainListOfList>::Unclaim(this); }

// Makes a new list record of the given kind for a device and hands back the new list's identifier.
// On failure `out` holds the null identifier.
int CMainListOfList::GetListOfDevice(CGID_List* out, std::uint32_t kind, const CGID_Device& device)
{
    if (out)
        *out = CGID_List();
    CStoreLockGuard hold;
    if (!IsOpen())
        return 0;
    CDescribe* rec = NewRecord();
    if (!rec)
        return 0;
    auto* list = static_cast<CDescribeOfList*>(rec);
    // Kind and device must be in the head before the runtime object is created from the record.
    list->head.kind = kind;
    list->head.device = device;
    recordtype::CreateRuntimeObject(rec);
    if (out)
        *out = list->head.list;
    ReleaseRecord(rec, 1);
    return 1;
}

CMainListOfDevice::CMainListOfDevice() { FirstInstance<rootinstances::MainListOfDevice>::Claim(this); }
CMainListOfDevice::~CMainListOfDevice() { FirstInstance<rootinstances::MainListOfDevice>::Unclaim(this); }
int CMainListOfDevice::UnregisterInstance() { return FirstInstance<rootinstances::MainListOfDevice>::Unclaim(this); }

namespace {
CDescribeOfDevice* ownerRecordOf(const HeadRef& head)
{
    // The type is tested before the cast, because a head may also lie in a record of another type.
    return head.describe && head.describe->typeDescribe == kTypeDevice ? static_cast<CDescribeOfDevice*>(head.describe)
                                                                       : nullptr;
}
// The main list's counters live in the start-up file's copy of the description (276 bytes).
bool hasStartUpWords(CDescribeOfDevice* d)
{
    DescribeRecordBlock* block = GetRecordBlock(d);
    // A copy of the description in a file of shorter records has no room for these counters, and
    // writing them would run past its end. A record with no file behind it is accepted.
    return d && block && (!block->file || block->file->RecordSize() >= CDescribeOfDevice::kSizeInStartUp);
}
} // namespace

std::uint32_t CMainListOfDevice::NextId()
{
    CDescribeOfDevice* d = ownerRecordOf(m_head);
    // Without the counter words the answer is 0 and nothing moves.
    return hasStartUpWords(d) ? d->nextId++ : 0;
}
int CMainListOfDevice::SetNextId(std::uint32_t value)
{
    // A value that has no place to go is dropped, and the answer is still 1.
    if (CDescribeOfDevice* d = ownerRecordOf(m_head); hasStartUpWords(d))
        d->nextId = value;
    return 1;
}
std::uint32_t CMainListOfDevice::NextIdAlt()
{
    CDescribeOfDevice* d = ownerRecordOf(m_head);
    return hasStartUpWords(d) ? d->nextIdAlt++ : 0;
}
int CMainListOfDevice::SetNextIdAlt(std::uint32_t value)
{
    if (CDescribeOfDevice* d = ownerRecordOf(m_head); hasStartUpWords(d))
        d->nextIdAlt = value;
    return 1;
}

// Finds the open file object of a device and asks it for interface `number`. The two root files
// are answered from their instance slots; other devices are looked up by walking this list.
int CMainListOfDevice::OpenDevice(const CGID_Device& device, int number, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (device.IsNull())
        return 0;
    if (device.IsDeviceForDescList()) {
        CInterDeviceRecords* file = rootinstances::MainDevForDescList();
        return file ? file->QueryObject(number, out) : 0;
    }
    if (device.IsDeviceForDescDev()) {
        CInterDeviceRecords* file = rootinstances::MainDeviceForDescDev();
        return file ? file->QueryObject(number, out) : 0;
    }
    CStoreLockGuard hold;
    const std::uint32_t count = GetCount();
    // Both 0 and all ones mean that there is nothing to walk.
    if (count == 0 || count == 0xFFFFFFFFu)
        return 0;
    CDescribe* rec = GetFirst();
    // The walk is bounded by the count as well as by the links, so a chain that runs in a circle
    // still ends.
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        auto* d = static_cast<CDescribeOfDevice*>(rec);
        if (d->device == device) {
            int found = 0;
            DescribeRecordBlock* block = GetRecordBlock(rec);
            // The walk itself holds one reference, so more than one means that someone else keeps
            // the record in use. A device that is switched off or has no runtime file counts as
            // not found.
            if (d->deviceClass != CDescribeOfDevice::kClassOff && block && block->refs.load() > 1 &&
                block->runtime[0]) {
                auto* file = static_cast<CInterDeviceRecords*>(block->runtime[0]);
                // The interface is obtained first and the file opened afterwards, so an
                // unsupported `number` does not cause a file to be opened.
                if (file->QueryObject(number, out)) {
                    if (!file->IsOpen())
                        recordtype::OpenRuntimeObject(rec);
                    found = 1;
                }
            }
            ReleaseRecord(rec, 0);
            return found;
        }
        // The last record's link is not followed, and its reference is given back here.
        if (i + 1 == count) {
            ReleaseRecord(rec, 0);
            break;
        }
        // The next record is fetched while the present one is still held, because its link is read
        // from it.
        CDescribe* next = GetRecord(rec->idNext);
        ReleaseRecord(rec, 0);
        rec = next;
    }
    return 0;
}

// Tells whether a device of this list has the number, without regard to its station part. The
// caller holds the store lock, as DeviceCall does.
bool CMainListOfDevice::DeviceNumberInUse(std::uint16_t number)
{
    const std::uint32_t count = GetCount();
    CDescribe* rec = count ? GetFirst() : nullptr;
    bool used = false;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        if (static_cast<CDescribeOfDevice*>(rec)->device.IdDevice() == number)
            used = true;
        if (used || i + 1 == count) {
            ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = GetRecord(rec->idNext);
        ReleaseRecord(rec, 0);
        rec = next;
    }
    return used;
}

// Adds a device description with the next number of its group and creates its runtime object. The
// file is not opened here, and the caller has to release the record returned in `out`.
int CMainListOfDevice::DeviceCall(int deviceClass, int group, std::uint32_t count, std::uint32_t size,
                                  std::uint32_t step, const char* path, CDescribe** out)
{
    CStoreLockGuard hold;
    if (!out)
        return 0;
    *out = nullptr;
    CDescribeOfDevice* owner = ownerRecordOf(m_head);
    // The group indexes nextDeviceNumber, so it must be 0 to 3 before the counter is touched.
    if (!IsOpen() || group < 0 || group >= 4 || !owner)
        return 0;
    // The interface-device and folder files keep their numbers (8 and 9, which name their files);
    // the group's counter never moves backwards.
    std::uint16_t& counter = owner->nextDeviceNumber[group];
    std::uint16_t number = counter;
    const std::uint16_t fixed = group == 0 && deviceClass == IDO_DeviceForDescIUDevice ? 8
                                : group == 0 && deviceClass == IDO_DeviceForDescFolder ? 9
                                                                                       : 0xFFFF;
    // Takes the reserved number only when the counter has already passed it and no device has it.
    // With the counter at 12 and no device 9, a folder file gets 9 and the counter stays 12. With
    // the counter at 9 it gets 9 in the ordinary way and the counter moves to 10.
    if (fixed != 0xFFFF && counter > fixed && !DeviceNumberInUse(fixed))
        number = fixed;
    CDescribe* rec = NewRecord();
    if (!rec)
        return 0;
    // Moved only after the record exists, so a failed attempt uses up no number, and only when the
    // number really came from the counter.
    if (number == counter)
        ++counter;
    auto* d = static_cast<CDescribeOfDevice*>(rec);
    d->device = CGID_Device(storeenv::CurrentUser(), number);
    // Both heads inside the description name the same device, which ties the allocator and the
    // list of lists to this file.
    d->allocatorHead.device = d->device;
    d->listsHead.device = d->device;
    d->recordCount = count;
    d->recordSize = size;
    // The starting size follows from the two values: 10 records of 748 bytes make 7480.
    d->fileSize = static_cast<std::int32_t>(count * size);
    d->growStep = step;
    d->deviceClass = static_cast<std::uint32_t>(deviceClass);
    std::memset(d->path, 0, sizeof d->path);
    CharXCopy(d->path, path ? path : "", 127);
    recordtype::CreateRuntimeObject(rec);
    CommitHead(); // the group's counter
    *out = rec;
    return 1;
}

// Opens the devices, then adds the interface-device and folder files if their lists have not
// appeared, as in a store that was created without them. The answer is 1 even if the base opened
// nothing.
int CMainListOfDevice::OpenChildren()
{
    CStoreLockGuard hold;
    const int opened = CListOfDevice::OpenChildren();
    if (!opened || !rootinstances::MainListOfList())
        return 1;
    const std::string path = storeenv::ProjectPath();
    struct Missing {
        // A function, not a stored pointer, so the slot is read when its turn comes and not when
        // the table is built.
        CInterListItem* (*present)();
        int deviceClass;
        std::uint32_t size;
    };
    const Missing missing[] = {
        {[] { return rootinstances::IUDeviceList(); }, IDO_DeviceForDescIUDevice, 848},
        {[] { return rootinstances::FolderList(); }, IDO_DeviceForDescFolder, 556},
    };
    for (const Missing& m : missing) {
        if (m.present())
            continue;
        CDescribe* rec = nullptr;
        // Group 0 makes DeviceCall try the reserved numbers 8 and 9. The sizes are the record
        // sizes of the two file classes.
        if (!DeviceCall(m.deviceClass, 0, 10, m.size, 10, path.c_str(), &rec) || !rec)
            continue;
        rec->status |= CDescribe::StatusEnableWork;
        recordtype::OpenRuntimeObject(rec);
        ReleaseRecord(rec, 1);
    }
    return 1;
}

// ======================================================================= connections

CListOfRegistrator::CListOfRegistrator() { FirstInstance<rootinstances::RegistratorList>::Claim(this); }
CListOfRegistrator::~CListOfRegistrator() { FirstInstance<rootinstances::RegistratorList>::Unclaim(this); }
int CListOfRegistrator::UnregisterInstance() { return FirstInstance<rootinstances::RegistratorList>::Unclaim(this); }

namespace {
void mirrorOwnerWord(CDescribe* rec)
{
    // Keeps word 80 of the record in its block as well and writes it only when it differs. Both
    // AddFields and CommitRecord call this, so the copy follows a change of the record.
    if (DescribeRecordBlock* block = GetRecordBlock(rec); block && block->extra != word(rec, 80))
        block->extra = word(rec, 80);
}
} // namespace

bool CListOfRegistrator::AddFields(CDescribe* rec, CDescribe* image, std::string& stream)
{
    // A new connection starts without a list of clients, whatever the image says.
    static_cast<CDescribeOfComputer*>(rec)->gidListClients = CGID_List();
    copyWord(rec, image, 80);
    copyText(rec, image, 114, 79);
    copyText(rec, image, 84, 29);
    copyWord(rec, image, 76);
    copyText(rec, image, 194, 79);
    copyWord(rec, image, 32);
    copyEnableFlag(rec, image, true);
    // The result is kept so that the owner word is mirrored even for a record that turns out to be
    // a duplicate.
    const bool unique = CheckUnique(rec, stream);
    mirrorOwnerWord(rec);
    return unique;
}

// A link commits its record after leaving the store lock, while another thread may be writing the
// record's fields under it: the owner word is read, and its copy written, under the lock. The
// base's commit is nested in this hold, so whether the change is safe is answered here.
int CListOfRegistrator::CommitRecord(CDescribe* rec, int write)
{
    CStoreLockGuard hold;
    if (rec)
        mirrorOwnerWord(rec);
    if (!CListOfDescribe::CommitRecord(rec, write))
        return 0;
    return StoreLock().CommitIfOutermost() ? 1 : 0;
}

// Passes `value` to the Stop of each connection and answers 1 only if all of them agreed. An empty
// list also answers 1.
int CListOfRegistrator::NotifyAllClientConnections(int value)
{
    CStoreLockGuard hold;
    const std::uint32_t count = GetCount();
    int all = 1;
    CDescribe* rec = count ? GetFirst() : nullptr;
    for (std::uint32_t i = 0; rec && i < count; ++i) {
        DescribeRecordBlock* block = GetRecordBlock(rec);
        auto* c = block ? static_cast<CStoreConnectionObject*>(block->runtime[0]) : nullptr;
        // The call stands on the right of `&=`, so one refusal does not keep the later connections
        // from being stopped. A record without a connection object counts as agreed.
        all &= c ? (c->Stop(value) ? 1 : 0) : 1;
        if (i + 1 == count) {
            ReleaseRecord(rec, 0);
            break;
        }
        CDescribe* next = GetRecord(rec->idNext);
        ReleaseRecord(rec, 0);
        rec = next;
    }
    return all;
}

int CListOfRegistrator::CloseClientConnectionById(int id)
{
    // -1 is the end mark of the record links and names no record.
    if (id == -1)
        return 0;
    CStoreLockGuard hold;
    CDescribe* rec = GetRecord(id);
    if (!rec)
        return 0;
    const int result = recordtype::CloseConnection(rec);
    ReleaseRecord(rec, 0);
    return result;
}

// Each opened record takes the list's word, replacing what the file had at 64.
void CListOfClient::OnRecordOpened(CDescribe* rec) { setWord(rec, 64, m_word2); }

// ======================================================================= stations

namespace {
// The stations of the project. Opening it makes sure that this station and station 1 have records,
// and the record of station 1 is refreshed from the configuration.
class CListOfStation : public CListOfDescribe {
public:
    CListOfStation() { FirstInstance<rootinstances::StationList>::Claim(this); }
    ~CListOfStation() override { FirstInstance<rootinstances::StationList>::Unclaim(this); }
    int UnregisterInstance() override { return FirstInstance<rootinstances::StationList>::Unclaim(this); }

    int OpenChildren() override
    {
        CStoreLockGuard hold;
        const int opened = CListOfDescribe::OpenChildren();
        if (!opened)
            return opened;
        const CRegInfoStation* self = CGID_UserUlvo::sm_pInfoThis;
        // Comes before the count and the walk below, so the record added here is already part of
        // the walk.
        const CRegInfoStation* config = CGID_UserUlvo::sm_pInfoConfig;
        // This station has a record in any case (then the list is not empty any more).
        if (GetCount() == 0 && self)
            AddFrom(*self, nullptr);
        // Station 1 always points to the configured configuration server.
        bool found = false;
        const std::uint32_t count = GetCount();
        CDescribe* rec = GetFirst();
        for (std::uint32_t i = 0; rec && i < count; ++i) {
            auto* s = static_cast<CDescribeOfStation*>(rec);
            if (s->gid == 1) {
                found = true;
                // Address and port are rewritten and committed at each open, so a changed
                // configuration overrides what the file remembers. Without a configuration the
                // record stays as it is.
                if (config) {
                    s->SetIPAddress(std::string(config->m_Address, strnlen(config->m_Address, 30)).c_str());
                    s->ipPort = std::int32_t(StationOnePort());
                    CommitRecord(rec, 1);
                }
                ReleaseRecord(rec, 1);
                break;
            }
            if (i + 1 == count) {
                ReleaseRecord(rec, 0);
                break;
            }
            CDescribe* next = GetRecord(rec->idNext);
            ReleaseRecord(rec, 0);
            rec = next;
        }
        // A missing station 1 is added from the configuration, except when the current user is the
        // configuration server itself.
        if (!found && config && std::uint32_t(CGID_UserUlvo::CurUserUlvo) != std::uint32_t(CGID_UserUlvo::sm_ConfigServerId))
            AddFrom(*config, "Client");
        return opened;
    }

protected:
    int KindInterfaceId() override { return 413; }
    int KindItemType() override { return IDI_EDescribeOfStation; }
    int KindRecordSize() override { return 748; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfStation::AddNewObject"; }

    bool PrecheckImage(CDescribe* image, std::string& stream) override
    {
        // Word 36 is the station's key. The test needs only the image, so a duplicate is turned
        // down before its fields are copied.
        if (!KeyTaken(word(image, 36)))
            return true;
        stream += cp1251(u8"Обнаружен дубликат записи ").data() + interfaceName(105) + " unique=" +
                  std::to_string(word(image, 36));
        return false;
    }
    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        auto* s = static_cast<CDescribeOfStation*>(rec);
        copyWord(rec, image, 36);
        copyWord(rec, image, 32);
        copyText(rec, image, 74, 79);
        // The address goes through the record's setter instead of a plain copy; it is read from
        // the image within 30 bytes.
        s->SetIPAddress(textOf(image, 44, 30).c_str());
        copyWord(rec, image, 40);
        copyText(rec, image, 492, 255);
        copyText(rec, image, 236, 255);
        copyWord(rec, image, 232);
        copyWord(rec, image, 228);
        copyWord(rec, image, 216);
        // A station is enabled in any case; the image's own flag is not consulted.
        rec->status |= CDescribe::StatusEnableWork;
        return CheckUnique(rec, stream);
    }

private:
    void AddFrom(const CRegInfoStation& info, const char* note)
    {
        // The image is a temporary description: AddNewObject makes the stored record from it, and
        // the image is released whether or not the record was accepted.
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfStation);
        if (!image)
            return;
        auto* s = static_cast<CDescribeOfStation*>(image);
        s->gid = static_cast<std::uint32_t>(info.Ид);
        // The length is limited to the field, so a name that fills it without a terminator is
        // still read correctly.
        const std::string name(info.m_Name, strnlen(info.m_Name, sizeof info.m_Name));
        CharXCopy(s->name, name.c_str(), 79);
        // Without a note of its own the station gets its name as the note.
        CharXCopy(s->note, note ? note : name.c_str(), 255);
        s->SetIPAddress(std::string(info.m_Address, strnlen(info.m_Address, sizeof info.m_Address)).c_str());
        s->ipPort = info.m_Port;
        if (CDescribe* rec = AddNewObject(image))
            ReleaseRecord(rec, 1);
        CDescribe::ReleaseDescribe(image);
    }
};
} // namespace

// ======================================================================= complexes, modules, inputs

namespace {

// A runtime object is told that its record changed (complexes, modules, inputs, parameters).
int tellRuntimeObject(CDescribe* rec)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    // A record with no runtime object or no owner has nobody to tell, which is not an error.
    if (!block || !block->runtime[0] || !block->owner)
        return 1;
    if (auto* object = QueryAs<CStoreRuntimeObject>(block->runtime[0], kIdStoreRuntimeObject)) {
        object->RecordChanged(0);
        // The query gave a reference of its own, which is returned after the call.
        object->ReleaseObject();
    }
    return 1;
}

// The top of the acquisition hierarchy. An identifier holds the complex in its lowest byte, the
// module in the next byte and the input in the high half, and each level's counter moves its own
// part alone.
class CListOfComplex : public CListOfDescribe {
public:
    std::uint32_t NextId() override
    {
        std::uint32_t& a = CounterA();
        const std::uint32_t answer = a;
        // Only the low byte counts and it wraps without a carry: 0xFFFFFF05 becomes 0xFFFFFF06,
        // and 0xFFFFFFFF becomes 0xFFFFFF00.
        a = (a & ~0xFFu) | ((a + 1) & 0xFFu);
        return answer;
    }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(CounterA() = value); }
    int OnChanged(CDescribe* rec) override { return tellRuntimeObject(rec); }

protected:
    int KindInterfaceId() override { return 421; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfComplex; }
    int KindRecordSize() override { return 1172; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfComplex::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        // The function passed in picks the complex's own byte out of a drawn identifier.
        if (!DrawFreeIdentifier(rec, 56, stream, [](std::uint32_t id) { return id & 0xFFu; }))
            return false;
        const std::uint32_t id = word(rec, 56);
        CDescribe* list = nullptr;
        // A complex brings its own list of modules. If the list cannot be made, the complex is
        // still added, without one.
        if (NewListRecord(IDO_ListOfModul, &list) && list) {
            static_cast<CDescribeOfComplex*>(rec)->gidListModule = static_cast<CDescribeOfList*>(list)->head.list;
            // Seeds the module counter with the number of this complex. For complex 3 it is
            // 0xFFFF0003, and later modules get 0xFFFF0103, 0xFFFF0203 and so on, so they all
            // carry the 3.
            static_cast<CDescribeOfList*>(list)->counterA = (id & 0xFFu) | 0xFFFF0000u;
            recordtype::OpenRuntimeObject(list);
            ReleaseRecord(list, 1);
        }
        copyWord(rec, image, 40);
        copyWord(rec, image, 44);
        // An empty name is made up from the kind and the identifier. It is written into the image
        // first and copied from there, so the caller finds it too.
        if (!textOf(image, 68, 80)[0]) {
            char name[128];
            std::snprintf(name, sizeof name, "%s [%s]", interfaceName(word(image, 40)).c_str(), inputText(id).c_str());
            setText(image, 68, name, 79);
        }
        copyText(rec, image, 68, 79);
        copyText(rec, image, 148, 1023);
        copyWord(rec, image, 64);
        copyWord(rec, image, 60);
        // Tells the caller the identifier that was drawn.
        setWord(image, 56, id);
        copyEnableFlag(rec, image, false);
        return CheckUnique(rec, stream);
    }
};

// The inputs of one module, the lowest level of the hierarchy. The low half of the counter holds
// complex and module, the high half the input's own number.
class CListOfInput : public CListOfDescribe {
public:
    std::uint32_t NextId() override
    {
        std::uint32_t& a = CounterA();
        const std::uint32_t answer = a;
        // Moves the high half alone: 0x00000203 becomes 0x00010203. After 0xFFFF it goes back to
        // 0, and the low half stays untouched.
        a = (a & 0xFFFFu) | (((a >> 16) + 1) << 16);
        return answer;
    }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(CounterA() = value); }
    int OnChanged(CDescribe* rec) override { return tellRuntimeObject(rec); }

protected:
    int KindInterfaceId() override { return 419; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfInput; }
    int KindRecordSize() override { return 1316; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfInput::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        // For an input the part that must be free is the high half.
        if (!DrawFreeIdentifier(rec, 48, stream, [](std::uint32_t id) { return id >> 16; }))
            return false;
        auto* r = static_cast<CDescribeOfInput*>(rec);
        auto* i = static_cast<CDescribeOfInput*>(image);
        copyWord(rec, image, 44);
        copyWord(rec, image, 40);
        copyBytes(rec, image, 136, 24);
        copyText(rec, image, 180, 511);
        // The address is read from the image within its 256 bytes and stored through the setter;
        // the name below is handled in the same way.
        r->SetExtAddress(textOf(image, 1060, 256).c_str());
        copyText(rec, image, 740, 31);
        copyText(rec, image, 772, 31);
        for (unsigned offset : {692u, 696u, 700u, 704u, 176u})
            copyWord(rec, image, offset);
        // The default name needs the drawn identifier, so this must come after the draw at the
        // top.
        if (!i->name[0]) {
            char name[300];
            std::snprintf(name, sizeof name, "%s [%s]", interfaceName(word(image, 40)).c_str(),
                          inputText(word(rec, 48)).c_str());
            i->SetName(name);
        }
        r->SetName(textOf(image, 804, 256).c_str());
        copyWord(rec, image, 52);
        setWord(image, 48, word(rec, 48));
        copyEnableFlag(rec, image, false);
        return CheckUnique(rec, stream);
    }
};

// The modules of one complex. Adding one also makes its list of inputs and, for certain kinds,
// fills that list with standard inputs.
class CListOfModul : public CListOfDescribe {
public:
    std::uint32_t NextId() override
    {
        std::uint32_t& a = CounterA();
        const std::uint32_t answer = a;
        // Only the second byte moves, and it wraps within itself: 0xFFFF0103 becomes 0xFFFF0203,
        // and 0xFFFFFF03 becomes 0xFFFF0003.
        a = (a & ~0xFF00u) | (((a >> 8) + 1) & 0xFFu) << 8;
        return answer;
    }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(CounterA() = value); }
    int OnChanged(CDescribe* rec) override { return tellRuntimeObject(rec); }

protected:
    int KindInterfaceId() override { return 420; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfModul; }
    int KindRecordSize() override { return 1184; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfModul::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        if (!DrawFreeIdentifier(rec, 56, stream, [](std::uint32_t id) { return (id >> 8) & 0xFFu; }))
            return false;
        const std::uint32_t id = word(rec, 56);
        CGID_List inputs;
        CDescribe* list = nullptr;
        if (NewListRecord(IDO_ListOfInput, &list) && list) {
            inputs = static_cast<CDescribeOfList*>(list)->head.list;
            static_cast<CDescribeOfModul*>(rec)->gidListInput = inputs;
            // The high half starts at 0, where inputs are numbered, and the low half names the
            // module: for module 0xFFFF0203 the first input is 0x00000203 and the next one
            // 0x00010203.
            static_cast<CDescribeOfList*>(list)->counterA = (id & 0xFFFFu);
            recordtype::OpenRuntimeObject(list);
            ReleaseRecord(list, 1);
        }
        for (unsigned offset : {44u, 40u, 148u, 152u, 156u})
            copyWord(rec, image, offset);
        if (!textOf(image, 68, 80)[0]) {
            char name[128];
            std::snprintf(name, sizeof name, "%s [%s]", interfaceName(word(image, 40)).c_str(), inputText(id).c_str());
            setText(image, 68, name, 79);
        }
        copyText(rec, image, 68, 79);
        copyText(rec, image, 160, 1023);
        copyWord(rec, image, 60);
        setWord(image, 56, id);
        copyEnableFlag(rec, image, false);
        // Tested before the standard inputs are made, so a module that is turned down gets none.
        if (!CheckUnique(rec, stream))
            return false;
        AddStandardInputs(rec, image, inputs);
        return true;
    }

private:
    // Fills the new module's list of inputs from a single template. The module's kind selects the
    // input kind and word 136, and word 152 of the image says how many inputs there are. Other
    // kinds of module get none.
    void AddStandardInputs(CDescribe* rec, CDescribe* image, const CGID_List& inputs)
    {
        const std::uint32_t kind = word(rec, 40);
        std::uint32_t inputKind = 0, word136 = 0;
        switch (kind) {
        case 751: case 752: case 753: inputKind = 851; word136 = 0x1002; break;
        case 754: case 755: case 756: inputKind = 851; word136 = 0xFFFFFFFFu; break;
        case 800: case 801: case 803: inputKind = 852; word136 = 0x1002; break;
        case 802: inputKind = 852; word136 = 0xFFFFFFFFu; break;
        default: return;
        }
        // The identifier is still null when the list of inputs could not be made above.
        if (inputs.IsNull())
            return;
        void* found = nullptr;
        // 419 is the answer of CListOfInput::KindInterfaceId, so the object found is a list of
        // inputs. Its reference is given back at the end.
        if (!QueryList(inputs, 419, &found) || !found)
            return;
        auto* list = static_cast<CInterListItem*>(found);
        // A zeroed buffer of one input record, 1316 bytes, serves as the image for all the inputs.
        std::vector<unsigned char> bytes(1316, 0);
        auto* t = reinterpret_cast<CDescribeOfInput*>(bytes.data());
        setWord(t, 48, 0xFFFFFFFFu);
        setWord(t, 52, 0xFFFFFFFFu);
        CDescribeOfInput::InitDescribe(t);
        // A new input of the store reacts every 1000 and has no dead band (the store's own
        // defaults, not those of a record made in memory).
        t->periodGeneration = 1000;
        t->deadbands = 0.0f;
        t->status |= CDescribe::StatusEnableWork;
        // Starts from the module's word 44 and grows by one for each input: with 0x300 and four
        // inputs the values run from 0x300 to 0x303.
        setWord(t, 44, word(rec, 44));
        setWord(t, 40, inputKind);
        setWord(t, 136, word136);
        setWord(t, 176, 0);
        const std::string pattern = interfaceName(inputKind) + "%d[" + inputText(word(rec, 56)) + "]";
        const std::uint32_t count = word(image, 152);
        for (std::uint32_t n = 0; n < count; ++n) {
            char name[300];
            std::snprintf(name, sizeof name, pattern.c_str(), static_cast<int>(n));
            // Set anew in each round, because the image is shared and only the number in the name
            // changes.
            t->SetName(name);
            if (CDescribe* added = list->AddNewObject(t))
                list->ReleaseRecord(added, 1);
            // Moves on even when an input was not accepted, so the others keep the value that
            // belongs to their place.
            setWord(t, 44, word(t, 44) + 1);
        }
        list->ReleaseObject();
    }
};

} // namespace

// ======================================================================= parameters

namespace {

// The modes of erasing parameters at open, as found in the erase text. `read` tells whether the
// text has been looked at yet.
struct EraseOptions {
    bool read = false;
    bool external = false;
    bool local = false;
    bool myGlobal = false;
};
std::mutex g_eraseMutex;
EraseOptions g_erase;

// Reads the erase text once and answers from the stored result afterwards. It returns a copy, so
// the caller can use it without the mutex. A changed text has no effect until
// CListOfParameter::ResetEraseOptions is called.
EraseOptions eraseOptions()
{
    std::lock_guard hold(g_eraseMutex);
    if (!g_erase.read) {
        // EraseText takes its own mutex while this one is held. The order has to stay that way
        // round.
        std::string t = storeenv::EraseText();
        // The marks are searched for in lower case, so the letter case of the text does not
        // matter.
        for (char& c : t)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        g_erase.external = t.find("<extern>") != std::string::npos;
        g_erase.local = t.find("<local>") != std::string::npos;
        g_erase.myGlobal = t.find("<myglobal>") != std::string::npos;
        g_erase.read = true;
    }
    return g_erase;
}

std::mutex g_eraseTextMutex;
std::optional<std::string> g_eraseText;

// The name "удален" (deferred deletion), in any letter case.
bool isDeferredDeletionName(std::string_view name)
{
    // Made once, on the first call, since this test is applied to each parameter that is checked.
    static const CString deleted(cp1251(u8"удален").data());
    // The lengths are compared first, which spares building a string for names that cannot match.
    return name.size() == static_cast<std::size_t>(deleted.GetLength()) &&
           deleted.CompareNoCase(CString(name.data(), static_cast<int>(name.size()))) == 0;
}

} // namespace

std::string storeenv::EraseText()
{
    {
        // The mutex covers just the look at the test text and is free again before the project is
        // asked.
        std::lock_guard hold(g_eraseTextMutex);
        if (g_eraseText)
            return *g_eraseText;
    }
    return project::GetErase().toStdString();
}

void storeenv::SetEraseTextForTests(const char* text)
{
    std::lock_guard hold(g_eraseTextMutex);
    // Null removes the replacement, and the project's text applies again.
    if (text)
        g_eraseText = text;
    else
        g_eraseText.reset();
}

CListOfParameter::CListOfParameter() { FirstInstance<rootinstances::ParameterList>::Claim(this); }
CListOfParameter::~CListOfParameter() { FirstInstance<rootinstances::ParameterList>::Unclaim(this); }
int CListOfParameter::UnregisterInstance() { return FirstInstance<rootinstances::ParameterList>::Unclaim(this); }

void CListOfParameter::ResetEraseOptions()
{
    // Clears `read` as well, so the next check reads the text afresh.
    std::lock_guard hold(g_eraseMutex);
    g_erase = EraseOptions{};
}

std::uint32_t CListOfParameter::NextId()
{
    std::uint32_t& a = CounterA();
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    // All ones means that no override is waiting, and it is also what a missing variable gives.
    reg.m_Default = 0xFFFFFFFFu;
    reg.SelectVar("GidNextParameter");
    const std::uint32_t override = static_cast<unsigned>(reg.m_Value);
    if (override != 0xFFFFFFFFu) {
        // A one-shot override: consumed by this identifier; the counter does not move.
        reg.m_Value = 0xFFFFFFFFu;
        reg.Save();
        // The override supplies the high half and the counter the station: an override of 7 with
        // the counter at 0x00120001 gives 0x00070001, and the counter stays at 0x00120001.
        return (a & 0xFFFFu) | (override << 16);
    }
    const std::uint32_t answer = a;
    // The number is in the high half, so 0x00120001 becomes 0x00130001 and the station in the low
    // half is kept.
    a = (a & 0xFFFFu) | (((a >> 16) + 1) << 16);
    return answer;
}
int CListOfParameter::SetNextId(std::uint32_t value) { return static_cast<int>(CounterA() = value); }
// The same step on the second counter; the registry override is not consulted for it.
std::uint32_t CListOfParameter::NextIdAlt()
{
    std::uint32_t& b = CounterB();
    const std::uint32_t answer = b;
    b = (b & 0xFFFFu) | (((b >> 16) + 1) << 16);
    return answer;
}
int CListOfParameter::SetNextIdAlt(std::uint32_t value) { return static_cast<int>(CounterB() = value); }
int CListOfParameter::OnChanged(CDescribe* rec) { return tellRuntimeObject(rec); }

// Turns down a global parameter that carries the deletion name before the ordinary check of its
// key. ValidateOnOpen comes through here too, so such a record is rejected at the next open.
int CListOfParameter::CheckUnique(CDescribe* rec, std::string& stream)
{
    // The low half of word 64 is the station. 0 marks a local parameter, and the range 1 to 0xFFFD
    // leaves out both that and the topmost values.
    const std::uint16_t registrator = static_cast<std::uint16_t>(word(rec, 64));
    if (registrator >= 1 && registrator <= 0xFFFD && isDeferredDeletionName(recordtype::RecordNameView(rec))) {
        stream += cp1251(u8"Отложенное удаление ").data() + recordtype::RecordName(rec);
        return 0;
    }
    return CListOfDescribe::CheckUnique(rec, stream);
}

// Decides at open whether a stored parameter may stay. One erase mode applies at a time, in the
// order external, local, own global, even if the text names several.
int CListOfParameter::ValidateOnOpen(CDescribe* rec, std::string& stream)
{
    const EraseOptions erase = eraseOptions();
    const std::uint16_t registrator = static_cast<std::uint16_t>(word(rec, 64));
    const std::uint16_t self = storeenv::CurrentUser();
    const std::string_view name = recordtype::RecordNameView(rec);
    bool rejected = false;
    if (erase.external) {
        // External means that the parameter belongs to another station: neither local nor this
        // user's own.
        if (registrator != 0 && registrator != self) {
            (stream += cp1251(u8"удаление чужих").data()) += name;
            rejected = true;
        }
    } else if (erase.local) {
        if (registrator == 0) {
            (stream += cp1251(u8"удаление локальных").data()) += name;
            rejected = true;
        }
    } else if (erase.myGlobal) {
        if (registrator == self) {
            (stream += cp1251(u8"удаление своих глобальных").data()) += name;
            rejected = true;
        }
    }
    // Runs for a rejected record as well, so the message can name both reasons.
    const int unique = CheckUnique(rec, stream);
    return !rejected && unique;
}

// Deals with a parameter that ValidateOnOpen turned down. It is deleted if erasing is enabled;
// otherwise a global one is made local and a local one is left as it is. The text in `stream`
// tells which of these happened.
int CListOfParameter::DeleteRejected(CDescribe* rec, std::string& stream)
{
    const std::uint16_t registrator = static_cast<std::uint16_t>(word(rec, 64));
    if (StoreHooks().eraseEnabled.load()) {
        int next = -1;
        DeleteRecord(static_cast<int>(rec->idRecord), &next);
        stream += registrator ? cp1251(u8"удалил глобальный").data() : cp1251(u8"удалил локальный").data();
    } else if (registrator != 0) {
        // Made local: it stays, under a number of its own.
        RemoveKey(word(rec, 64), rec);
        // Clears the low half only: 0x00070005 becomes 0x00070000.
        static_cast<CDescribeOfParameter*>(rec)->gid.GetIdRegistrator() = 0;
        stream += cp1251(u8".отказался удалять. перевел в локальные").data();
    } else {
        stream += cp1251(u8".отказался удалять. ничего не стал делать").data();
    }
    return 1;
}

// Lifts the counter above the highest number registered for the station. With the keys 0x00030001
// and 0x00090001 and the counter at 0x00050001 it becomes 0x000A0001. It answers false only when
// no higher number is left.
bool CListOfParameter::RaiseCounterPastKeys(std::uint16_t station)
{
    std::uint32_t highest = 0;
    bool any = false;
    for (std::uint32_t key : Keys()) {
        if ((key & 0xFFFFu) == station) {
            highest = std::max(highest, key >> 16);
            any = true;
        }
    }
    std::uint32_t& a = CounterA();
    // No keys for the station, or a counter already past them, means nothing to do; the counter is
    // not lowered.
    if (!any || (a >> 16) > highest)
        return true;
    // One more than 0xFFFF would not fit into the high half.
    if (highest >= 0xFFFF)
        return false;
    a = (a & 0xFFFFu) | ((highest + 1) << 16);
    return true;
}

bool CListOfParameter::PrecheckImage(CDescribe* image, std::string& stream)
{
    const std::uint32_t id = word(image, 64);
    const std::uint16_t registrator = static_cast<std::uint16_t>(id);
    // Two cases pass although their key may be taken: 0xFFFF in the low half asks for a new
    // identifier, and a parameter of the project's station can be given another number in
    // AddFields.
    if (registrator == 0xFFFF || registrator == storeenv::ProjectStation() || !KeyTaken(id))
        return true;
    stream += cp1251(u8"Обнаружен дубликат записи ").data() + interfaceName(117) + " unique=" + std::to_string(id);
    return false;
}

// Settles the identifier first, then copies the image field by field and fills in missing names.
// Values made up on the way are written into the image too, so the caller gets the parameter as it
// was stored.
bool CListOfParameter::AddFields(CDescribe* rec, CDescribe* image, std::string& stream)
{
    auto* r = static_cast<CDescribeOfParameter*>(rec);
    auto* i = static_cast<CDescribeOfParameter*>(image);
    const std::uint32_t imageId = word(image, 64);
    setWord(rec, 64, static_cast<std::uint16_t>(imageId) == 0xFFFF ? NextId() : imageId);
    // Taken from the record and not from the image, because NextId may just have supplied the
    // station.
    const std::uint16_t registrator = static_cast<std::uint16_t>(word(rec, 64));
    const std::string imageName(i->name, strnlen(i->name, sizeof i->name));
    const bool deferredDeletion = registrator >= 1 && registrator <= 0xFFFD && isDeferredDeletionName(imageName);
    if (deferredDeletion) {
        // Removed at the next open; no identifier is registered for it and none is retried.
        stream += cp1251(u8"Отложенное удаление ").data() + imageName;
        storetrace::Common(stream.c_str(), storetrace::kList);
    } else if (registrator == storeenv::ProjectStation()) {
        // The scan over all keys is done once, on the first retry. Later retries only step the
        // counter.
        bool raised = false;
        const bool unique = RegisterWithRetry(
            rec, stream, 16,
            [&] {
                if (!raised) {
                    raised = true;
                    if (!RaiseCounterPastKeys(registrator))
                        return false;
                }
                setWord(rec, 64, NextId());
                return true;
            },
            cp1251(u8"Попытка найти UniqueIdentity ").data(), cp1251(u8"Не удалось найти UniqueIdentity за ").data());
        if (!unique)
            return false;
    } else if (!CheckUnique(rec, stream)) {
        return false;
    }
    for (unsigned offset : {36u, 60u, 44u})
        copyWord(rec, image, offset);
    copyBytes(rec, image, 48, 8);
    copyWord(rec, image, 56);
    copyWord(rec, image, 68);
    copyWord(rec, image, 164);
    // The property block by the parameter's kind.
    const std::uint32_t kind = word(image, 60);
    // This kind has a block of fixed size: 84 bytes from 176.
    if (kind == 56) {
        copyBytes(rec, image, 176, 84);
    } else if (kind != 0xFFF2) {
        // For the other kinds the first byte is a count and 11 bytes follow for each. Three of
        // them make 3 * 11 + 1 = 34 bytes.
        unsigned n = static_cast<unsigned char>(textAt(image, 176)[0]);
        // The limit keeps the block inside its place: 20 * 11 + 1 = 221 bytes from 176 end at 397,
        // before the field at 400. A larger count is taken as no entries.
        if (n > 20)
            n = 0;
        if (n)
            copyBytes(rec, image, 176, n * 11 + 1);
    }
    copyEnableFlag(rec, image, true);
    CString gidText;
    r->gid.String(gidText);
    // The short name is settled before the long one, because the default long name contains it.
    if (!i->shortName[0])
        i->SetShortName(gidText.GetString());
    r->SetShortName(textOf(image, 72, 60).c_str());
    if (!i->name[0]) {
        char name[300];
        std::snprintf(name, sizeof name, cp1251(u8"%s.пар-р.:%s[%s]").data(), cp1251(u8"Глоб").data(),
                      CreateNameInterObj(EInterObj(static_cast<std::int32_t>(kind))).GetString(),
                      textOf(image, 72, 60).c_str());
        i->SetName(name);
    }
    r->SetName(textOf(image, 432, 256).c_str());
    copyText(rec, image, 148, 15);
    copyBytes(rec, image, 400, 32);
    r->SetIdFolder(i->GetIdFolder());
    copyText(rec, image, 692, 79);
    // Returns the final identifier to the caller, which after retries may differ from the one
    // first drawn.
    setWord(image, 64, word(rec, 64));
    return true;
}

void CListOfParameter::AfterCommit(CDescribe* rec, CDescribe*)
{
    // The registry is optional; while none is installed, the record is stored and nothing more
    // happens.
    if (IStoreRegistry* registry = StoreHooks().registry.load())
        registry->BindParameterRecord(word(rec, 64), rec);
}

// ======================================================================= catalogues

namespace {

// The catalogue of archives. Unlike most kinds here it writes a made-up name into the record
// first; AfterCommit then brings number and name back into the image.
class CListOfArchive : public CListOfDescribe {
public:
    CListOfArchive() { FirstInstance<rootinstances::ArchiveList>::Claim(this); }
    ~CListOfArchive() override { FirstInstance<rootinstances::ArchiveList>::Unclaim(this); }
    int UnregisterInstance() override { return FirstInstance<rootinstances::ArchiveList>::Unclaim(this); }

protected:
    int KindInterfaceId() override { return 408; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfArchive; }
    int KindRecordSize() override { return 148; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfArchive::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        if (!textOf(image, 56, 60)[0]) {
            char name[64];
            // Word 36 is read from the record before anything here has written it, so the number
            // must already be there when AddFields is called.
            std::snprintf(name, sizeof name, cp1251(u8"Архив %d").data(), static_cast<int>(word(rec, 36)));
            setText(rec, 56, name, 59);
        } else {
            copyText(rec, image, 56, 59);
        }
        for (unsigned offset : {136u, 140u, 144u, 116u, 120u, 124u, 128u, 132u})
            copyWord(rec, image, offset);
        // This word and the 16 bytes from 40 start at zero, whatever the image has in them. 40 +
        // 16 = 56 is where the name begins.
        setWord(rec, 32, 0);
        std::memset(textAt(rec, 40), 0, 16);
        copyEnableFlag(rec, image, false);
        return CheckUnique(rec, stream);
    }
    void AfterCommit(CDescribe* rec, CDescribe* image) override
    {
        // The image gets the stored number and name, so the caller sees what was given.
        copyWord(image, rec, 36);
        copyText(image, rec, 56, 59);
    }
};

// The catalogue of algorithms. It has no counter of its own here; the default texts are numbered
// by the record's place in the file.
class CListOfAlgorithm : public CListOfDescribe {
protected:
    int KindInterfaceId() override { return 414; }
    int KindItemType() override { return IDI_EDescribeOfAlgorithm; }
    int KindRecordSize() override { return 932; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfAlgorithm::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        copyWord(rec, image, 32);
        copyText(rec, image, 420, 255);
        copyText(rec, image, 676, 255);
        char name[128];
        // Two text fields have a default, at 164 and at 36. With record 4 they become "Алгоритм 4"
        // and "Алгоритм N4". Each is tested by itself, so a text that was given is kept.
        if (!textOf(image, 164, 256)[0]) {
            std::snprintf(name, sizeof name, cp1251(u8"Алгоритм %d").data(), static_cast<int>(rec->idRecord));
            setText(image, 164, name, 255);
        }
        if (!textOf(image, 36, 128)[0]) {
            std::snprintf(name, sizeof name, cp1251(u8"Алгоритм N%d").data(), static_cast<int>(rec->idRecord));
            setText(image, 36, name, 127);
        }
        copyText(rec, image, 164, 255);
        copyText(rec, image, 36, 127);
        copyEnableFlag(rec, image, false);
        return CheckUnique(rec, stream);
    }
};

// The lists of user groups and interface devices: their records take an identifier drawn for the
// user who adds them (from the first counter for the main station's user, 1, from the second for
// any other, drawn again while it is taken), and a list opened empty gets its standard records.
class CListOfUserDrawn : public CListOfDescribe {
protected:
    // Virtual calls: each derived list decides what its two counters look like.
    std::uint32_t Draw() { return storeenv::CurrentUser() == 1 ? NextId() : NextIdAlt(); }
    // Draws the identifier into the record's word at `offset`: ten attempts at most.
    bool DrawUnique(CDescribe* rec, std::string& stream, unsigned offset)
    {
        // The first draw happens here and the callback does the later ones. The callback does not
        // refuse, so only the limit of attempts ends the drawing.
        setWord(rec, offset, Draw());
        return RegisterWithRetry(
            rec, stream, 10,
            [&] {
                setWord(rec, offset, Draw());
                return true;
            },
            nullptr, cp1251(u8"Не удалось найти UniqueId за ").data());
    }
    // The standard records of a list opened empty: `count` records of `type`, each added from one
    // image that `fill(image, n)` writes (from the type's defaults).
    template <class Fill>
    void AddStandard(EInterface type, int count, Fill fill)
    {
        CDescribe* image = CDescribe::CreateDescribe(type);
        if (!image)
            return;
        for (int n = 0; n < count; ++n) {
            // Written anew for each record, because adding one puts its drawn identifier and its
            // name back into the shared image.
            fill(image, n);
            // A record that is not accepted is passed over, and the next one is still tried.
            if (CDescribe* rec = AddNewObject(image))
                ReleaseRecord(rec, 1);
        }
        CDescribe::ReleaseDescribe(image);
    }
};

// The catalogue of user groups. It uses both counters as plain running numbers and fills itself
// with eight groups when it is opened empty.
class CListOfGroupUser : public CListOfUserDrawn {
public:
    CListOfGroupUser() { FirstInstance<rootinstances::GroupUserList>::Claim(this); }
    ~CListOfGroupUser() override { FirstInstance<rootinstances::GroupUserList>::Unclaim(this); }
    int UnregisterInstance() override { return FirstInstance<rootinstances::GroupUserList>::Unclaim(this); }
    std::uint32_t NextId() override { return CounterA()++; }
    int SetNextId(std::uint32_t value) override
    {
        CounterA() = value;
        return 1;
    }
    std::uint32_t NextIdAlt() override { return CounterB()++; }
    int SetNextIdAlt(std::uint32_t value) override
    {
        CounterB() = value;
        return 1;
    }

    int OpenChildren() override
    {
        CStoreLockGuard hold;
        const int opened = CListOfDescribe::OpenChildren();
        // The count is looked at after the base has opened the list; any record at all means that
        // the standard groups are not added.
        if (!opened || GetCount() != 0)
            return opened;
        // The names are numbered from 0: "Группа 0" to "Группа 7".
        AddStandard(IDI_EDescribeOfGroupUser, 8, [](CDescribe* image, int n) {
            CDescribeOfGroupUser::InitDescribe(image);
            auto* g = static_cast<CDescribeOfGroupUser*>(image);
            g->gid = CGID_GroupUser(0xFFFFFFFFu);
            char name[64];
            std::snprintf(name, sizeof name, cp1251(u8"Группа %d").data(), n);
            std::memset(g->name, 0, sizeof g->name);
            CharXCopy(g->name, name, 79);
        });
        return opened;
    }

protected:
    int KindInterfaceId() override { return 424; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfGroupUser; }
    int KindRecordSize() override { return 120; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "CListOfGroupUser::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        // The identifier comes first, since the default name below contains it, and a failure
        // leaves the other fields uncopied.
        if (!DrawUnique(rec, stream, 36))
            return false;
        if (!textOf(image, 40, 80)[0]) {
            char name[96];
            std::snprintf(name, sizeof name, cp1251(u8"Группа пользователей %d").data(), static_cast<int>(word(rec, 36)));
            setText(rec, 40, name, 79);
        } else {
            copyText(rec, image, 40, 79);
        }
        copyEnableFlag(rec, image, false);
        return true;
    }
    void AfterCommit(CDescribe* rec, CDescribe* image) override
    {
        copyWord(image, rec, 36);
        copyText(image, rec, 40, 79);
    }
};

// The catalogue of interface devices. Its identifiers keep a running number in the high half; a
// list that station 1 opens empty gets three standard devices.
class CListOfIUDevice : public CListOfUserDrawn {
public:
    CListOfIUDevice() { FirstInstance<rootinstances::IUDeviceList>::Claim(this); }
    ~CListOfIUDevice() override { FirstInstance<rootinstances::IUDeviceList>::Unclaim(this); }
    int UnregisterInstance() override { return FirstInstance<rootinstances::IUDeviceList>::Unclaim(this); }
    std::uint32_t NextId() override
    {
        // The low half is the current user and the high half the low 16 bits of the counter: user
        // 1 with the counter at 5 gives 0x00050001.
        const std::uint32_t answer = std::uint32_t(storeenv::CurrentUser()) | ((CounterA() & 0xFFFFu) << 16);
        ++CounterA();
        return answer;
    }
    int SetNextId(std::uint32_t value) override
    {
        CounterA() = value;
        return 1;
    }
    std::uint32_t NextIdAlt() override
    {
        // Here the low half stays 0: with the counter at 3 the answer is 0x00030000.
        const std::uint32_t answer = (CounterB() & 0xFFFFu) << 16;
        ++CounterB();
        return answer;
    }
    int SetNextIdAlt(std::uint32_t value) override
    {
        CounterB() = value;
        return 1;
    }

    int OpenChildren() override
    {
        CStoreLockGuard hold;
        const int opened = CListOfDescribe::OpenChildren();
        // Only station 1 makes the standard devices; on other stations an empty list stays empty.
        if (!opened || GetCount() != 0 || storeenv::ThisStation() != 1)
            return opened;
        struct Standard {
            const char* name;
            const char* component;
            std::uint32_t word308;
        };
        // The converted texts are static because the table below holds bare pointers into them.
        static const auto kOscillograph = cp1251(u8"Осциллограф");
        static const auto kIncidents = cp1251(u8"Карта нештатных ситуаций");
        static const auto kExplorer = cp1251(u8"Проводник");
        const Standard standard[] = {
            {kOscillograph.data(), "Oscillograph", 0},
            {kIncidents.data(), "IncidentChart", 0},
            {kExplorer.data(), "TreeStudio", 4},
        };
        AddStandard(IDI_EDescribeOfIUDevice, int(std::size(standard)), [&](CDescribe* image, int n) {
            const Standard& s = standard[n];
            CDescribeOfIUDevice::InitDescribe(image);
            auto* d = static_cast<CDescribeOfIUDevice*>(image);
            image->status |= CDescribe::StatusEnableWork;
            setWord(image, 116, 0xFFFFFFFFu);
            setWord(image, 132, 5);
            setWord(image, 300, 1);
            setWord(image, 304, 10);
            setWord(image, 308, s.word308);
            setWord(image, 312, 1);
            setWord(image, 316, 30);
            setWord(image, 324, 0);
            d->permission.SetNegative(false);
            d->permission.SetAll();
            // The image carries no identifier; AddFields draws one for each device.
            d->gid.Empty();
            std::memset(d->name, 0, sizeof d->name);
            CharXCopy(d->name, s.name, 79);
            std::memset(d->nameDevice, 0, sizeof d->nameDevice);
            CharXCopy(d->nameDevice, s.component, 79);
        });
        return opened;
    }

protected:
    int KindInterfaceId() override { return 423; }
    std::uint32_t KindOpenMask() override { return 1; }
    int KindItemType() override { return IDI_EDescribeOfIUDevice; }
    int KindRecordSize() override { return 848; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfIUDevice::AddNewObject"; }

    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        if (!DrawUnique(rec, stream, 124))
            return false;
        copyWord(rec, image, 132);
        // A field of two bytes: copyWord would also move the two bytes behind it, which hold the
        // start of the identifier. The field at 120 is copied in the same way further down.
        std::memcpy(textAt(rec, 122), textAt(image, 122), 2);
        copyText(rec, image, 36, 79);
        auto* r = static_cast<CDescribeOfIUDevice*>(rec);
        if (!textOf(image, 140, 80)[0]) {
            char name[128];
            // Needs the identifier, which DrawUnique has put into the record by now.
            std::snprintf(name, sizeof name, cp1251(u8"Интерфейсное устройство %s").data(), r->gid.String().GetString());
            setText(image, 140, name, 79);
        }
        copyText(rec, image, 140, 79);
        copyWord(rec, image, 128);
        copyWord(rec, image, 136);
        copyText(rec, image, 220, 79);
        for (unsigned offset : {300u, 304u, 308u, 116u, 312u, 316u, 320u, 324u, 328u})
            copyWord(rec, image, offset);
        std::memcpy(textAt(rec, 120), textAt(image, 120), 2);
        copyText(rec, image, 332, 511);
        // The text at 332 takes 512 bytes and ends at 844, so these two bytes lie just behind it.
        // They start at zero regardless of the image.
        std::memset(textAt(rec, 844), 0, 2);
        copyEnableFlag(rec, image, false);
        return true;
    }
    void AfterCommit(CDescribe* rec, CDescribe* image) override
    {
        copyWord(image, rec, 124);
        copyText(image, rec, 140, 79);
    }
};

// The catalogue of folders. A caller may bring a folder number of its own or ask for one with
// 0xFFFFFFFF, and the two cases are checked differently.
class CListOfFolder : public CListOfDescribe {
public:
    CListOfFolder() { FirstInstance<rootinstances::FolderList>::Claim(this); }
    ~CListOfFolder() override { FirstInstance<rootinstances::FolderList>::Unclaim(this); }
    int UnregisterInstance() override { return FirstInstance<rootinstances::FolderList>::Unclaim(this); }
    std::uint32_t NextId() override { return CounterA()++; }
    int SetNextId(std::uint32_t value) override { return static_cast<int>(CounterA() = value); }
    std::uint32_t NextIdAlt() override { return CounterB()++; }
    int SetNextIdAlt(std::uint32_t value) override { return static_cast<int>(CounterB() = value); }

protected:
    int KindInterfaceId() override { return 861; }
    int KindItemType() override { return IDI_EDescribeOfFolder; }
    int KindRecordSize() override { return 556; }
    bool CanAdd() override { return true; }
    const char* LogName() override { return "ListOfFolder::AddNewObject"; }

    bool PrecheckImage(CDescribe* image, std::string& stream) override
    {
        const std::uint32_t number = word(image, 40);
        // 0xFFFFFFFF asks for a number, so there is nothing to compare yet. Any other number must
        // still be free.
        if (number == 0xFFFFFFFFu || !KeyTaken(number))
            return true;
        stream += cp1251(u8"Обнаружен дубликат записи ").data() + interfaceName(862) + " unique=" + std::to_string(number);
        return false;
    }
    bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) override
    {
        // Draws from the counter in both cases, so the counter also moves on when the image's own
        // number replaces the drawn one below.
        setWord(rec, 40, NextId());
        if (word(image, 40) == 0xFFFFFFFFu) {
            if (!RegisterWithRetry(
                    rec, stream, 10,
                    [&] {
                        setWord(rec, 40, NextId());
                        return true;
                    },
                    cp1251(u8" Попытка найти UniqueId ").data(), cp1251(u8"Не найден UniqueId за итерации ").data()))
                return false;
            setWord(image, 40, word(rec, 40));
        } else {
            copyWord(rec, image, 40);
            // A number given by the caller is checked once and not replaced by another.
            if (!CheckUnique(rec, stream))
                return false;
        }
        copyWord(rec, image, 36);
        copyText(rec, image, 44, 511);
        return true;
    }
    void AfterCommit(CDescribe* rec, CDescribe*) override
    {
        // Tells the registry, if there is one, which record now stands for this folder number.
        if (IStoreRegistry* registry = StoreHooks().registry.load())
            registry->AttachFolderList(static_cast<std::int32_t>(word(rec, 40)), rec);
    }
};

} // namespace

// ---- categories

const char* CListOfCategoryBase::LogName()
{
    static const char* names[] = {"ListOfCategory::AddNewObject", "ListOfCategory1::AddNewObject",
                                  "ListOfCategory2::AddNewObject", "ListOfCategory3::AddNewObject"};
    // The mask keeps the index within the four names.
    return names[m_level & 3];
}

std::uint32_t CListOfCategoryBase::NextId()
{
    std::uint32_t& a = CounterA();
    const std::uint32_t answer = a;
    // The top level is numbered in the low byte, which wraps within itself while the upper three
    // bytes stay.
    a = (a & ~0xFFu) | ((a + 1) & 0xFFu);
    return answer;
}

int CListOfCategoryBase::SetNextId(std::uint32_t value) { return static_cast<int>(CounterA() = value); }

namespace {
// The top level of categories, and the one level with a second counter: other stations draw from
// that one, so their numbers stay apart from those of station 1.
class CListOfCategory0 : public CListOfCategoryBase {
public:
    CListOfCategory0() : CListOfCategoryBase(0) {}
    std::uint32_t NextIdAlt() override
    {
        std::uint32_t& b = CounterB();
        const std::uint32_t answer = b;
        b = (b & ~0xFFu) | ((b + 1) & 0xFFu);
        return answer;
    }
    int SetNextIdAlt(std::uint32_t value) override { return static_cast<int>(CounterB() = value); }
};
// Levels 1 to 3 differ only in the level they pass on. Their identifiers come from the list one
// level up.
template <int L>
class CListOfCategoryN : public CListOfCategoryBase {
public:
    CListOfCategoryN() : CListOfCategoryBase(L) {}
};

// The child counters of a category of `level` (0-2): low range at 40, high range at 32; the child
// level's byte is byte level + 1.
void setChildCounters(CDescribe* rec, int level)
{
    // Level 3 is the last one; its categories have no children and so need no counters.
    if (level > 2)
        return;
    const std::uint32_t own = word(rec, 36);
    // Both counters start as the category's own identifier with the child's byte filled in. For
    // the bytes 5, 0, 0, 0 at level 0 the low one is 5, 1, 0, 0 and the high one 5, 0x80, 0, 0.
    CGID_Categ low(own), high(own);
    low[level + 1] = 1;
    high[level + 1] = 0x80;
    setWord(rec, 40, std::uint32_t(low));
    setWord(rec, 32, std::uint32_t(high));
}

std::string categText(std::uint32_t id) { return CString(CGID_Categ(id)).toStdString(); }
} // namespace

// Draws the identifier for a child of `parent` from the counters in the parent's record. It is
// called on the parent's list, not on the child's. A null answer means that the parent is unknown
// or can have no children.
CGID_Categ CListOfCategoryBase::NextChildId(const CGID_Categ& parent)
{
    CStoreLockGuard hold;
    if (m_level > 2)
        return CGID_Categ();
    CDescribe* rec = FindByKey(std::uint32_t(parent));
    if (!rec)
        return CGID_Categ();
    // The record found by key is held for the duration of the change and released at the end.
    AddRefDescribeRecord(rec);
    const int childByte = m_level + 1;
    CGID_Categ answer;
    // The high range is used on any station other than 1, and also on station 1 as soon as one
    // byte of the parent is 0x80 or more.
    const bool highRange = storeenv::ThisStation() != 1 || parent[0] >= 0x80 || parent[1] >= 0x80 ||
                           parent[2] >= 0x80 || parent[3] >= 0x80;
    if (highRange) {
        CGID_Categ counter(word(rec, 32));
        // A record whose high counter was not set yet starts its range here, at 0x80 below the
        // parent.
        if (counter.IsNull()) {
            counter = parent;
            counter[childByte] = 0x80;
        }
        answer = counter;
        counter[childByte] = static_cast<std::uint8_t>(counter[childByte] + 1);
        setWord(rec, 32, std::uint32_t(counter));
    } else {
        CGID_Categ counter(word(rec, 40));
        // The answer is the counter before the step: from 5, 3, 0, 0 the child gets exactly that
        // and the counter moves to 5, 4, 0, 0.
        answer = counter;
        counter[childByte] = static_cast<std::uint8_t>(counter[childByte] + 1);
        setWord(rec, 40, std::uint32_t(counter));
    }
    // Saves the moved counter before the identifier is given out. If the caller cannot use the
    // identifier, the number is not put back.
    CommitRecord(rec, 1);
    ReleaseRecord(rec, 1);
    return answer;
}

// Draws the identifier in one of two ways. The top level takes it from the list's own counters,
// while lower levels ask the list one level up, which needs the parent's record. The fields are
// copied after that in the same way for both.
bool CListOfCategoryBase::AddFields(CDescribe* rec, CDescribe* image, std::string& stream)
{
    if (m_level == 0) {
        // Decided at each draw by the station, so that retries stay within the range the first
        // draw came from.
        auto draw = [&] { return storeenv::ThisStation() == 1 ? NextId() : NextIdAlt(); };
        setWord(rec, 36, draw());
        int attempts = 0;
        const bool unique = RegisterWithRetry(
            rec, stream, 10,
            [&] {
                ++attempts;
                setWord(rec, 36, draw());
                return true;
            },
            cp1251(u8" Попытка найти UniqueId ").data(), cp1251(u8"Не найден UniqueId за итерации ").data());
        if (!unique)
            return false;
        char line[128];
        // The count covers only the retries, so it is 0 when the first identifier was free.
        std::snprintf(line, sizeof line, cp1251(u8"Найден UniqueId %u на итерации %d").data(), word(rec, 36), attempts);
        storetrace::Common(line, storetrace::kFound);
    } else {
        // The parent list gives the child's identifier.
        static const CGID_List* parents[] = {nullptr, &CGID_List::GID_ListOfCategory, &CGID_List::GID_ListOfCategory1,
                                             &CGID_List::GID_ListOfCategory2};
        // On entry word 36 of the image names the parent category. It is overwritten with the new
        // category's own identifier further down, so it has to be read here.
        const CGID_Categ parent(word(image, 36));
        void* found = nullptr;
        // The lists of levels 0 to 2 answer to 415, 416 and 417, so a category of level 2 asks for
        // 416.
        if (!QueryList(*parents[m_level], 415 + m_level - 1, &found) || !found) {
            stream += "no parent list";
            return false;
        }
        // If the object found is not a category list, this pointer is null and `draw` yields null
        // identifiers, which ends in the "no parent category" branch.
        auto* parentList = dynamic_cast<CListOfCategoryBase*>(static_cast<CInterListItem*>(found));
        auto draw = [&] { return parentList ? parentList->NextChildId(parent) : CGID_Categ(); };
        CGID_Categ id = draw();
        bool unique = !id.IsNull();
        if (!unique) {
            stream += "no parent category " + categText(std::uint32_t(parent));
        } else {
            setWord(rec, 36, std::uint32_t(id));
            unique = RegisterWithRetry(
                rec, stream, 10,
                [&] {
                    const CGID_Categ next = draw();
                    // The parent has nothing more to give, so the retries end here and are not
                    // used up.
                    if (next.IsNull()) {
                        storetrace::Common(cp1251(u8"Контейнер не предоставляет UniqueId").data(), storetrace::kList);
                        return false;
                    }
                    setWord(rec, 36, std::uint32_t(next));
                    return true;
                },
                cp1251(u8" Попытка найти UniqueId ").data(), cp1251(u8"Не найден UniqueId за итерации ").data());
        }
        // Released after the last draw and before the early return, so both outcomes give the
        // parent list back.
        static_cast<CInter*>(found)->ReleaseObject();
        if (!unique)
            return false;
    }
    // Has to follow the draw, because the child counters are built from the final identifier.
    setChildCounters(rec, m_level);
    setWord(image, 36, word(rec, 36));
    // The test is on the image, which already holds the new identifier; a made-up name goes there
    // first and is then copied to the record.
    if (!textOf(image, 44, 80)[0]) {
        char name[96];
        std::snprintf(name, sizeof name, cp1251(u8"Категория [%s]").data(), categText(word(rec, 36)).c_str());
        setText(image, 44, name, 79);
    }
    copyText(rec, image, 44, 79);
    copyEnableFlag(rec, image, false);
    return true;
}

// Nothing is left to do: AddFields has already written the identifier and the name back into the
// image.
void CListOfCategoryBase::AfterCommit(CDescribe*, CDescribe*) {}

// ======================================================================= the class table

namespace {
// Each registrar ties a class number to the factory of its list during static initialisation. That
// number is what stands in a list head's `kind`, so a number must keep its class for stored lists
// to open.
const InterClassRegistrar g_r32(IDO_AllocatorAsListDescribe, &CreateListKind<CAllocatorAsListDescribe>);
const InterClassRegistrar g_r33(IDO_ListOfDescribe, &CreateListKind<CListOfDescribe>);
const InterClassRegistrar g_r34(IDO_ListOfList, &CreateListKind<CListOfList>);
const InterClassRegistrar g_r35(IDO_MainListOfList, &CreateListKind<CMainListOfList>);
const InterClassRegistrar g_r36(IDO_ListOfDevice, &CreateListKind<CListOfDevice>);
const InterClassRegistrar g_r37(IDO_MainListOfDevice, &CreateListKind<CMainListOfDevice>);
const InterClassRegistrar g_r38(IDO_ListOfRegistrator, &CreateListKind<CListOfRegistrator>);
const InterClassRegistrar g_r39(IDO_ListOfClient, &CreateListKind<CListOfClient>);
const InterClassRegistrar g_r40(IDO_ListOfStation, &CreateListKind<CListOfStation>);
const InterClassRegistrar g_r41(IDO_ListOfAlgorithm, &CreateListKind<CListOfAlgorithm>);
const InterClassRegistrar g_r42(IDO_ListOfCategory, &CreateListKind<CListOfCategory0>);
const InterClassRegistrar g_r43(IDO_ListOfCategory1, &CreateListKind<CListOfCategoryN<1>>);
const InterClassRegistrar g_r44(IDO_ListOfCategory2, &CreateListKind<CListOfCategoryN<2>>);
const InterClassRegistrar g_r45(IDO_ListOfCategory3, &CreateListKind<CListOfCategoryN<3>>);
const InterClassRegistrar g_r46(IDO_ListOfInput, &CreateListKind<CListOfInput>);
const InterClassRegistrar g_r47(IDO_ListOfModul, &CreateListKind<CListOfModul>);
const InterClassRegistrar g_r48(IDO_ListOfComplex, &CreateListKind<CListOfComplex>);
const InterClassRegistrar g_r49(IDO_ListOfParameter, &CreateListKind<CListOfParameter>);
const InterClassRegistrar g_r50(IDO_ListOfArchive, &CreateListKind<CListOfArchive>);
const InterClassRegistrar g_r51(IDO_ListOfIUDevice, &CreateListKind<CListOfIUDevice>);
const InterClassRegistrar g_r52(IDO_ListOfGroupUser, &CreateListKind<CListOfGroupUser>);
const InterClassRegistrar g_r69(IDO_ListOfFolder, &CreateListKind<CListOfFolder>);
} // namespace
