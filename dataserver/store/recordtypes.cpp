// The record-type operations.
#include "dataserver/store/recordtypes.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/records/enumnames.h"
#include "runtime/report.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

using runtime::detail::cp1251;

namespace recordtype {

namespace {

// Returns a reference, so a caller can assign or mask a field in place, as the &= 0xE0 in
// BindToList does. The offset counts bytes from the start of the record, head included.
template <class T = std::uint32_t>
T& at(CDescribe* rec, unsigned offset)
{
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(rec) + offset);
}
char* textAt(CDescribe* rec, unsigned offset) { return reinterpret_cast<char*>(rec) + offset; }
// memcpy makes the read independent of the field's declared type and alignment, so the same helper
// reads counters, identifiers and halves of structures.
std::uint32_t word(const CDescribe* rec, unsigned offset)
{
    std::uint32_t w;
    std::memcpy(&w, reinterpret_cast<const char*>(rec) + offset, 4);
    return w;
}
void setWord(CDescribe* rec, unsigned offset, std::uint32_t value)
{
    std::memcpy(reinterpret_cast<char*>(rec) + offset, &value, 4);
}
void copyText(char* target, const char* source, int limit)
{
    CharXCopy(target, source, limit);
}

// The result can be null, so the callers test it before touching the block's slots.
DescribeRecordBlock* blockOf(const CDescribe* rec) { return GetRecordBlock(rec); }

// The owner slot: the list with one reference (released when the record leaves the list).
void setOwner(CDescribe* rec, CInterListItem* list)
{
    DescribeRecordBlock* block = blockOf(rec);
    if (!block || !list)
        return;
    // The new reference is taken before the old one is released, so binding a record again to the
    // list it already has cannot drop that list's last reference. When the query fails the
    // previous owner stays in place.
    CInterListItem* held = QueryAs<CInterListItem>(list, kIdInterListItem);
    if (!held)
        return;
    if (CInterListItem* old = std::exchange(block->owner, held))
        old->ReleaseObject();
}

// setOwner returns nothing, so BindToList and InitForList call this straight after it to learn
// whether the record has a list at all.
bool hasOwner(const CDescribe* rec)
{
    const DescribeRecordBlock* block = blockOf(rec);
    return block && block->owner;
}

// The slot is emptied before the release, so code that runs during the release finds no object
// there instead of one that is going away.
void releaseSlot(CInter*& slot)
{
    if (CInter* o = std::exchange(slot, nullptr))
        o->ReleaseObject();
}

// Takes the connection object out of its record (the store lock held) and ends it. Its link's
// thread writes the record under the store lock, so a link that still runs is only asked to stop
// here and is waited for, ended and released once the store lock is left (at once when the caller
// held no lock before); a link that has ended is ended and released at once. 1 when the record had
// one.
int closeConnectionOf(CDescribe* rec, DescribeRecordBlock* block)
{
    // Emptying the slot first makes a second call return 0, so End and the release run once for
    // each object.
    auto* c = static_cast<CStoreConnectionObject*>(std::exchange(block->runtime[0], nullptr));
    if (!c)
        return 0;
    // The pointer is captured by value because the lambda may run after this function has returned
    // and the record's slot is already empty.
    auto end = [c] {
        c->End();
        c->ReleaseObject();
    };
    // A nonzero Stop means the link has ended. Otherwise the end is deferred, because waiting here
    // with the store lock held would block a link thread that needs the same lock to write its
    // record.
    if (c->Stop(0))
        end();
    else
        StoreLock().DeferUntilUnlocked(end);
    // Balances the ConnectionOpened call that CreateRuntimeObject makes when it fills the slot, so
    // the owner is told once for each opening and once for each closing.
    if (CInterListItem* owner = Owner(rec))
        owner->ConnectionClosed();
    rec->status &= ~CDescribe::StatusWork;
    return 1;
}

// An empty condition is three words: 0, 0xFFFFFFFF, 0. The middle word matters to BindToList,
// which takes a condition whose middle word has a zero low half as unset and rewrites it in this
// form.
void emptyCondition(CDescribe* rec, unsigned offset)
{
    setWord(rec, offset, 0);
    setWord(rec, offset + 4, 0xFFFFFFFFu);
    setWord(rec, offset + 8, 0);
}

// Three states: -1 not read, 0 off, 1 on. The registry is read on the first input record that is
// bound, and later records use the stored answer.
std::atomic<int> g_unlockInputs{-1}; // -1 not read yet

// The switch works once: when the registry value is set it is written back as 0, while the answer
// stays in g_unlockInputs for the inputs bound afterwards in this process.
bool unlockInputs()
{
    int state = g_unlockInputs.load();
    if (state >= 0)
        return state == 1;
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    // The default is set before the variable is selected, so a missing value reads as off.
    reg.m_Default = 0u;
    reg.SelectVar("UnlockInputs");
    const bool on = static_cast<unsigned>(reg.m_Value) != 0;
    if (on) {
        reg.m_Value = 0u;
        reg.Save();
    }
    g_unlockInputs.store(on ? 1 : 0);
    return on;
}

// The list's first counter as the list kinds draw it; 0 for a list that draws none.
std::uint32_t nextId(CInterListItem* list) { return list ? list->NextId() : 0; }

} // namespace

// Does not read the registry itself: it answers false until binding an input record has made
// unlockInputs read the switch.
bool InputsUnlocked() { return g_unlockInputs.load() == 1; }
// Back to "not read", so the next input record bound reads the registry again. A switch that was
// used up by then reads as 0.
void ResetProcessSwitches() { g_unlockInputs.store(-1); }

// The pointer is borrowed: the block keeps the reference, and a caller that needs the list for
// longer must take its own.
CInterListItem* Owner(const CDescribe* rec)
{
    const DescribeRecordBlock* block = blockOf(rec);
    return block ? block->owner : nullptr;
}

int QueryDescribe(CDescribe* rec, int request, CDescribe** out)
{
    // The output is cleared before any other test, so after a refusal the caller holds null and
    // not an old pointer.
    if (!out)
        return 0;
    *out = nullptr;
    // Request 101 matches a record of any type; the other numbers match only a record of exactly
    // that type. Request 117 on an input record (114) returns 0, and 107 and 108 are refused
    // outright.
    const bool known = request == 101 || (request >= 102 && request <= 106) || (request >= 109 && request <= 119) ||
                       request == 862;
    if (!rec || !known || (request != 101 && request != static_cast<int>(rec->typeDescribe)))
        return 0;
    // The reference belongs to the caller, who must release it.
    AddRefDescribeRecord(rec);
    *out = rec;
    return 1;
}

// ---- BindToList

int BindToList(CDescribe* rec, CInterListItem* list)
{
    // Binding keeps the record's stored configuration and resets what is only meaningful while the
    // store is open, with a few repairs of stored values; InitForList instead gives a record its
    // defaults. Every path returns 1, so the result does not tell whether the record was bound.
    if (!rec || !list)
        return 1;
    setOwner(rec, list);
    if (!hasOwner(rec))
        return 1;
    DescribeRecordBlock* block = blockOf(rec);
    switch (static_cast<int>(rec->typeDescribe)) {
    case 102:
        // The slots are runtime state, and values stored by an earlier run mean nothing now. The
        // rest of the head (kind, last, count) is left alone, since it describes the ring in the
        // file.
        static_cast<CDescribeOfList*>(rec)->head.objectSlot = 0;
        static_cast<CDescribeOfList*>(rec)->head.describeSlot = 0;
        break;
    case 103: {
        auto* d = static_cast<CDescribeOfDevice*>(rec);
        d->fileObjectSlot = 0;
        // The folder is written anew from the current project path, so a project that was moved
        // does not keep its old one. Zeroing first removes the tail of a longer earlier path.
        std::memset(d->path, 0, sizeof d->path);
        copyText(d->path, storeenv::ProjectPath().c_str(), 127);
        d->allocatorHead.objectSlot = d->allocatorHead.describeSlot = 0;
        d->listsHead.objectSlot = d->listsHead.describeSlot = 0;
        break;
    }
    case 104:
        // The word is copied into the block, outside the record; InitForList puts the station
        // identifier in the same place.
        block->extra = word(rec, 80);
        // 28 bytes from 36 end at 63, just before the word at 64, which then gets a number newly
        // drawn from the list's second counter on every bind.
        std::memset(textAt(rec, 36), 0, 28);
        setWord(rec, 64, list->NextIdAlt());
        std::memset(textAt(rec, 280), 0, 21);
        break;
    case 105: {
        auto* s = static_cast<CDescribeOfStation*>(rec);
        // The last byte of each text is forced to zero, so a text that fills its whole field in
        // the file still ends inside it.
        s->options[255] = '\0';
        s->note[255] = '\0';
        // Only the record of this very station changes the refusal setting, which is held by
        // CDescribeOfParameter and not by the record. Other stations' records leave it as it is.
        if (s->gid == storeenv::ThisStation())
            CDescribeOfParameter::SetTranslateRefusal(static_cast<int>(s->isShowRefusal));
        s->isActive = 2;
        s->reserved224 = 0;
        break;
    }
    case 106:
        setWord(rec, 32, 0);
        // Clears the word at 32 and the bytes 40 to 55; the word at 36 between them is kept.
        std::memset(textAt(rec, 40), 0, 16);
        break;
    case 114: {
        auto* in = static_cast<CDescribeOfInput*>(rec);
        setWord(rec, 32, 0);
        // Applies to every input bound while the switch is on, and it changes the record itself,
        // not just its runtime state.
        if (unlockInputs())
            in->lockStream = 0;
        // An empty name or address is filled from the older text field, and one that is already
        // set is never overwritten. strnlen bounds the read at 80 and 32 bytes, because the source
        // field may lack a closing zero.
        if (!in->name[0] && in->reservedText56[0])
            copyText(in->name, std::string(in->reservedText56, strnlen(in->reservedText56, 80)).c_str(), 255);
        if (!in->extAddress[0] && in->reservedText708[0])
            copyText(in->extAddress, std::string(in->reservedText708, strnlen(in->reservedText708, 32)).c_str(), 255);
        rec->status &= ~CDescribe::StatusWork;
        break;
    }
    case 115:
    case 116:
    case 119:
    case 862:
        setWord(rec, 32, 0);
        rec->status &= ~CDescribe::StatusWork;
        break;
    case 117: {
        auto* p = static_cast<CDescribeOfParameter*>(rec);
        setWord(rec, 32, 0);
        // When the parameter has an input list of its own, the word at 44 must be all ones. A
        // value such as 0x00010005 has the low half 5, so the whole word is replaced.
        if (!p->gidListInput.IsNull() && (word(rec, 44) & 0xFFFF) != 0xFFFF)
            setWord(rec, 44, 0xFFFFFFFFu);
        // Types 54, 71, 56 and 57 are kept, and any other becomes 56. That includes the 0xFFF2
        // that InitForList writes: a parameter whose type was never chosen turns into type 56 when
        // it is bound.
        switch (p->type) {
        case 54:
        case 71:
            emptyCondition(rec, 408);
            emptyCondition(rec, 420);
            if (p->type == 71)
                setWord(rec, 780, 0);
            break;
        case 56:
        case 57: {
            // For a parameter of another station the low five bits of the byte at 784 are dropped
            // and the top three kept, so 0xFF becomes 0xE0. Station 0 counts as local here.
            const std::uint16_t station = p->gid.GetIdRegistrator();
            if (station != 0 && station != storeenv::ThisStation())
                at<std::uint8_t>(rec, 784) &= 0xE0;
            // A narrow repair: only type 56 with 1 in the word at 256 and the same 0xCCCCCCCC
            // pattern in the words at 224 and 228 is touched. It then loses all 32 bytes from 224
            // to 255; other contents stay as stored.
            if (p->type == 56 && word(rec, 256) == 1 &&
                (word(rec, 224) | word(rec, 232) | word(rec, 240) | word(rec, 248)) != 0 &&
                word(rec, 224) == 0xCCCCCCCCu && word(rec, 228) == 0xCCCCCCCCu) {
                setWord(rec, 256, 0);
                std::memset(textAt(rec, 224), 0, 32);
            }
            break;
        }
        default:
            p->type = 56;
            break;
        }
        // Conditions emptied in the switch above have 0xFFFF in this low half and are not written
        // again, so these two tests matter for types 56 and 57.
        if ((word(rec, 424) & 0xFFFF) == 0)
            emptyCondition(rec, 420);
        if ((word(rec, 412) & 0xFFFF) == 0)
            emptyCondition(rec, 408);
        at<std::uint8_t>(rec, 692) = 0;
        break;
    }
    case 118: {
        auto* d = static_cast<CDescribeOfIUDevice*>(rec);
        setWord(rec, 32, 0);
        char hide[8];
        // Only the presence of the key counts; its value is not looked at.
        if (GetValueEnvironment("hide", hide, sizeof hide, 0))
            at<std::uint16_t>(rec, 120) = 0;
        // The length is bounded by the field, so options that fill it without a closing zero are
        // still read correctly.
        const std::string options(d->localOptions, strnlen(d->localOptions, sizeof d->localOptions));
        CString rdr;
        // Moves the value of the rdr option into gidDiagParameter and renames the key in the text.
        // "/rdr=12/x=1" becomes "/rdr~=12/x=1", so the next bind no longer finds "/rdr=" there and
        // does not overwrite a parameter chosen since.
        if (GetValueString(options.c_str(), "rdr", rdr) && !rdr.IsEmpty()) {
            d->gidDiagParameter = rdr.GetString();
            std::string changed = options;
            const std::string from = "/rdr=" + rdr.toStdString();
            if (const auto pos = changed.find(from); pos != std::string::npos)
                changed.replace(pos, from.size(), "/rdr~=" + rdr.toStdString());
            // The field is zeroed before the new text goes in, so no bytes of the old text stay in
            // the record.
            std::memset(d->localOptions, 0, sizeof d->localOptions);
            copyText(d->localOptions, changed.c_str(), 79);
        } else if (word(rec, 116) == 0 || word(rec, 116) == 1) {
            // Without an rdr value, 0 and 1 in this word are turned into 0xFFFFFFFF; other values
            // are kept. The branch is skipped when a value was just moved.
            setWord(rec, 116, 0xFFFFFFFFu);
        }
        rec->status &= ~CDescribe::StatusWork;
        at<std::uint16_t>(rec, 122) = 0;
        break;
    }
    default:
        break;
    }
    return 1;
}

// ---- InitForList

int InitForList(CDescribe* rec, CInterListItem* list)
{
    // Gives a record the defaults of its type. The owner is set first because several types draw
    // identifiers from the list; as in BindToList, every path returns 1.
    if (!rec || !list)
        return 1;
    setOwner(rec, list);
    if (!hasOwner(rec))
        return 1;
    CGID_Device listDevice;
    list->GetDeviceId(&listDevice);
    const std::uint32_t id = rec->idRecord;
    switch (static_cast<int>(rec->typeDescribe)) {
    case 102: {
        auto* l = static_cast<CDescribeOfList*>(rec);
        l->head.InitNull();
        l->head.list = CGID_List(listDevice, id);
        break;
    }
    case 103: {
        auto* d = static_cast<CDescribeOfDevice*>(rec);
        d->deviceClass = CDescribeOfDevice::kClassOff;
        d->fileObjectSlot = 0;
        std::memset(d->nextDeviceNumber, 0, sizeof d->nextDeviceNumber);
        // The new file's number is taken from its description's record number: with station 5 and
        // record 0x12 the device identifier is 0x00050012.
        d->device = CGID_Device(storeenv::CurrentUser(), static_cast<std::uint16_t>(id));
        std::memset(textAt(rec, 116), 0, 24);
        std::memset(d->path, 0, sizeof d->path);
        copyText(d->path, storeenv::ProjectPath().c_str(), 127);
        d->allocatorHead.Init(ListHead::kNotInUse, CGID_List(listDevice, CGID_List::kAllocator), d->device);
        d->listsHead.Init(34, CGID_List(listDevice, id), d->device);
        break;
    }
    case 104: {
        auto* c = static_cast<CDescribeOfComputer*>(rec);
        c->type = CDescribeOfComputer::KindNotSet;
        c->gidListClients = CGID_List();
        std::memset(textAt(rec, 36), 0, 24);
        c->gid = storeenv::CurrentUser();
        setWord(rec, 60, 0);
        c->stamp = list->NextIdAlt();
        std::memset(textAt(rec, 280), 0, 21);
        // Keeps the block's copy in step with the identifier just written to the record.
        if (DescribeRecordBlock* block = blockOf(rec))
            block->extra = c->gid;
        break;
    }
    case 105: {
        auto* s = static_cast<CDescribeOfStation*>(rec);
        s->gid = 0xFFFFFFFFu;
        s->ipPort = -1;
        std::memset(s->ipAddress, 0, sizeof s->ipAddress);
        std::memset(s->name, 0, sizeof s->name);
        std::memset(s->note, 0, sizeof s->note);
        std::memset(s->options, 0, sizeof s->options);
        s->type = 0;
        s->isShowRefusal = 1;
        if (s->gid == storeenv::ThisStation())
            CDescribeOfParameter::SetTranslateRefusal(1);
        s->isActive = 2;
        s->reserved224 = 0;
        s->levelAccess = ERTLevelAccess(0);
        s->gidUserGroup = 0;
        break;
    }
    case 106: {
        auto* a = static_cast<CDescribeOfArchive*>(rec);
        // The archive's identifier is its record number, and the default name shows the same
        // number: record 7 is named "Архив N7".
        a->gid = id;
        char name[64];
        std::snprintf(name, sizeof name, cp1251(u8"Архив N%d").data(), static_cast<int>(id));
        std::memset(a->name, 0, sizeof a->name);
        copyText(a->name, name, 59);
        a->periodSaveDuplicateEvent = a->eventPerRecord = a->durationStore = a->daysForCopy = 0;
        a->reserved32 = 0;
        std::memset(a->reserved40, 0, sizeof a->reserved40);
        a->signal = a->cashBeforeSignal = a->minCashAfterSignal = a->maxCashAfterSignal = 0xFFFFFFFFu;
        break;
    }
    case 109: {
        auto* a = static_cast<CDescribeOfAlgorithm*>(rec);
        setWord(rec, 32, 0xFFFFFFFFu);
        a->name[0] = a->note[0] = a->fileName[0] = a->options[0] = '\0';
        break;
    }
    case 110:
    case 111:
    case 112:
    case 113: {
        auto* c = static_cast<CDescribeOfCategory*>(rec);
        // All ones stands for "no identifier yet"; a record number is not used here, unlike for
        // archives.
        c->reserved32 = c->gid = c->reserved40 = 0xFFFFFFFFu;
        c->name[0] = '\0';
        break;
    }
    case 114: {
        auto* in = static_cast<CDescribeOfInput*>(rec);
        // 61 is the value that parameterClassOf maps to the input class; 67 would make the record
        // an output.
        setWord(rec, 36, 61);
        setWord(rec, 40, 850);
        setWord(rec, 136, 0xFFFFFFFFu);
        setWord(rec, 140, 0);
        setWord(rec, 176, 0);
        setWord(rec, 32, 0);
        // The number is drawn and stored before the name is made, because the name is the text of
        // the record's gid. The word at 44 holds its upper half: 0x00120034 gives 0x12.
        const std::uint32_t inputId = nextId(list);
        setWord(rec, 48, inputId);
        setWord(rec, 44, inputId >> 16);
        CString name;
        in->SetName(in->gid.String(name).GetString());
        setWord(rec, 52, 0xFFFFFFFFu);
        setWord(rec, 144, 1000);
        in->deadbands = 0.0f;
        setWord(rec, 152, 0);
        setWord(rec, 156, 0xFFFF);
        break;
    }
    case 115: {
        auto* m = static_cast<CDescribeOfModul*>(rec);
        setWord(rec, 36, 60);
        setWord(rec, 40, 750);
        setWord(rec, 148, 0xFFFFFFFFu);
        setWord(rec, 152, 0);
        setWord(rec, 156, 0);
        setWord(rec, 32, 0);
        // Like the input, but the word at 44 takes the second lowest byte of the number:
        // 0x00120304 gives 0x03.
        const std::uint32_t moduleId = nextId(list);
        setWord(rec, 56, moduleId);
        setWord(rec, 44, (moduleId >> 8) & 0xFF);
        setWord(rec, 64, 0);
        CString name;
        std::memset(m->name, 0, sizeof m->name);
        copyText(m->name, m->gid.String(name).GetString(), 79);
        m->gidListInput = CGID_List();
        setWord(rec, 60, 0xFFFFFFFFu);
        at<std::uint8_t>(rec, 160) = 0;
        break;
    }
    case 116: {
        auto* c = static_cast<CDescribeOfComplex*>(rec);
        setWord(rec, 36, 59);
        setWord(rec, 40, 700);
        setWord(rec, 32, 0);
        // Here the word at 44 takes the lowest byte: 0x00120304 gives 0x04. As before, the number
        // must be stored before the name is built from gid.
        const std::uint32_t complexId = nextId(list);
        setWord(rec, 56, complexId);
        setWord(rec, 44, complexId & 0xFF);
        CString name;
        std::memset(c->name, 0, sizeof c->name);
        copyText(c->name, c->gid.String(name).GetString(), 79);
        setWord(rec, 60, 0xFFFFFFFFu);
        c->gidDevice.Empty();
        c->gidListModule = CGID_List();
        at<std::uint8_t>(rec, 148) = 0;
        break;
    }
    case 117: {
        auto* p = static_cast<CDescribeOfParameter*>(rec);
        // 0xFFF2 means that no type has been chosen. parameterClassOf answers 0 for it, so
        // CreateRuntimeObject makes no object until the type is set.
        p->type = 0xFFF2;
        setWord(rec, 32, 0);
        setWord(rec, 36, 0xFFFFFFFFu);
        setWord(rec, 40, 0xFFFFFFFFu);
        setWord(rec, 44, 0xFFFFFFFFu);
        // Unlike inputs, modules and complexes, a parameter draws no number here. Its gid is
        // emptied first, so both default names carry the text of an empty identifier.
        p->gid.Empty();
        p->gidListInput = CGID_List();
        setWord(rec, 56, 0xFFFFFFFFu);
        p->category.Empty();
        CString gidText;
        p->gid.String(gidText);
        char name[300];
        std::snprintf(name, sizeof name, cp1251(u8"Параметр %s").data(), gidText.GetString());
        p->SetName(name);
        std::snprintf(name, sizeof name, cp1251(u8"П.%s").data(), gidText.GetString());
        p->SetShortName(name);
        std::memset(p->units, 0, sizeof p->units);
        copyText(p->units, cp1251(u8"к.е.").data(), 15);
        setWord(rec, 164, 0xFFFFFFFFu);
        setWord(rec, 168, 0xFFFFFFFFu);
        setWord(rec, 172, 0xFFFFFFFFu);
        // Clears the bytes 176 to 398; the byte at 399 comes right after them and starts as 1.
        std::memset(textAt(rec, 176), 0, 223);
        at<std::uint8_t>(rec, 399) = 1;
        setWord(rec, 400, 0xFDFDFDFDu);
        setWord(rec, 404, 0xFDFDFDFDu);
        setWord(rec, 688, 0xFFFFFFFFu);
        at<std::uint8_t>(rec, 692) = 0;
        setWord(rec, 772, 0);
        setWord(rec, 776, 0);
        setWord(rec, 780, 0);
        at<std::uint16_t>(rec, 784) = 0;
        break;
    }
    case 118: {
        auto* d = static_cast<CDescribeOfIUDevice*>(rec);
        if (word(rec, 116) == 0 || word(rec, 116) == 1)
            setWord(rec, 116, 0xFFFFFFFFu);
        rec->status &= ~CDescribe::StatusWork;
        setWord(rec, 32, 0);
        // The identifier is emptied before the default name is formatted, so the name shows the
        // empty identifier and must be replaced once a real one is given.
        d->gid.Empty();
        setWord(rec, 132, 0);
        at<std::uint16_t>(rec, 122) = 0;
        setWord(rec, 136, 0);
        std::memset(d->localOptions, 0, sizeof d->localOptions);
        char name[128];
        std::snprintf(name, sizeof name, cp1251(u8"Интерфейсное устройство N %s").data(), d->gid.String().GetString());
        std::memset(d->name, 0, sizeof d->name);
        copyText(d->name, name, 79);
        setWord(rec, 220, 0);
        setWord(rec, 300, 0);
        setWord(rec, 304, 0);
        setWord(rec, 308, 0);
        break;
    }
    case 119: {
        auto* g = static_cast<CDescribeOfGroupUser*>(rec);
        rec->status &= ~CDescribe::StatusWork;
        setWord(rec, 32, 0);
        // No identifier is drawn here, and the default name says so with -1. Folders below are
        // treated the same way.
        g->gid = CGID_GroupUser(0xFFFFFFFFu);
        char name[96];
        std::snprintf(name, sizeof name, cp1251(u8"Группа пользователей %d").data(), -1);
        std::memset(g->name, 0, sizeof g->name);
        copyText(g->name, name, 79);
        break;
    }
    case 862: {
        auto* f = static_cast<CDescribeOfFolder*>(rec);
        rec->status &= ~CDescribe::StatusWork;
        setWord(rec, 32, 0);
        f->gid = CGID_Folder(-1);
        char name[64];
        std::snprintf(name, sizeof name, cp1251(u8"папка %d").data(), -1);
        std::memset(f->name, 0, sizeof f->name);
        // The name field is 512 bytes, as RecordNameView reads it, so 511 leaves room for the
        // closing zero.
        copyText(f->name, name, 511);
        break;
    }
    default:
        break;
    }
    return 1;
}

int CanRemove(CDescribe* rec)
{
    // This is a test with a side effect: it marks the removal as passed (bit 1) in every case and
    // returns whether the record is being removed (bit 0). A caller that gets 0 has still changed
    // the record's flags.
    if (!rec)
        return 0;
    rec->status |= 0x2u;
    return rec->status & 0x1u;
}

std::uint32_t GetUniqueKey(const CDescribe* rec)
{
    // The key is the identifier word at the place the record's type keeps it. Types without a case
    // of their own, such as connections (104) and archives (106), use the record number, which is
    // unique only within one file.
    switch (static_cast<int>(rec->typeDescribe)) {
    case 105:
    case 119:
    case 110:
    case 111:
    case 112:
    case 113: return word(rec, 36);
    case 114: return word(rec, 48);
    case 115:
    case 116: return word(rec, 56);
    case 117: return word(rec, 64);
    case 118: return word(rec, 124);
    case 862: return word(rec, 40);
    default: return rec->idRecord;
    }
}

int ReleaseDescribeRecord(CDescribe* rec)
{
    // The release goes through the owning list. A record that no list owns is not released here,
    // and the result is 0.
    CInterListItem* owner = Owner(rec);
    if (!owner)
        return 0;
    return owner->ReleaseRecord(rec, 1);
}

std::string_view RecordNameView(const CDescribe* rec)
{
    // The view points into the record itself, so it is good only while the record's memory lives
    // and its name is not rewritten; use RecordName for a copy. It has no closing zero to rely on:
    // an 80-byte name field without one gives a view of 80 characters.
    if (!rec)
        return {};
    auto field = [rec](unsigned offset, unsigned size) {
        const char* p = reinterpret_cast<const char*>(rec) + offset;
        return std::string_view(p, strnlen(p, size));
    };
    switch (static_cast<int>(rec->typeDescribe)) {
    case 104: return field(114, 80);
    case 105: return field(74, 80);
    case 106: return field(56, 60);
    case 109: return field(164, 256);
    case 110:
    case 111:
    case 112:
    case 113: return field(44, 80);
    case 114: return field(804, 256);
    case 115:
    case 116: return field(68, 80);
    case 117: return field(432, 256);
    case 118: return field(140, 80);
    case 119: return field(40, 80);
    case 862: return field(44, 512);
    default: return {};
    }
}

std::string RecordName(const CDescribe* rec) { return std::string(RecordNameView(rec)); }

// ---- runtime objects

namespace {

// The class of the runtime object of records 114-119 and 862 (0: none).
int parameterClassOf(CDescribe* rec)
{
    switch (static_cast<int>(rec->typeDescribe)) {
    case 114: {
        // This lookup can change the record: any value other than 67 or 61 is replaced with 61, so
        // a damaged input is treated as a plain input from then on.
        std::uint32_t letter = word(rec, 36);
        if (letter != 67 && letter != 61) {
            letter = 61;
            setWord(rec, 36, letter);
        }
        return letter == 67 ? IDO_OutputAsParameter : IDO_InputAsParameter;
    }
    case 115: return IDO_ModulAsParameter;
    case 116: return IDO_ComplexAsParameter;
    case 118: return IDO_IUDeviceAsParameter;
    case 119: return IDO_GroupUserAsParameter;
    case 862: return IDO_FolderAsParameter;
    case 117: {
        // A parameter's type number is itself the class number of its runtime object: type 56
        // makes an object of class 56.
        const std::uint32_t cls = static_cast<CDescribeOfParameter*>(rec)->type;
        return cls == 0xFFF2 ? 0 : static_cast<int>(cls);
    }
    default: return 0;
    }
}

// The start-up file's own description belongs to no list, so this test lets it through where other
// file descriptions need an owner.
bool isDeviceClass18(CDescribe* rec) { return static_cast<CDescribeOfDevice*>(rec)->deviceClass == IDO_StartUpDevice; }

// A runtime object of the family with the open/create/close/is-open operations.
CStoreRuntimeObject* asRuntime(CInter* object)
{
    // The caller gets a reference besides the one in the slot and must release it when done, as
    // OpenRuntimeObject and CloseRuntimeObject do.
    return object ? QueryAs<CStoreRuntimeObject>(object, kIdStoreRuntimeObject) : nullptr;
}

// What a record's runtime part is, by the record's type: the lists, the device files, the
// connections, the records that have no object of their own, and those with a runtime object.
enum class RuntimeKind { None, List, DeviceFile, Connection, Passive, Object };

// The create, open, close and release functions all branch on this one mapping, so a new record
// type has to be added here for any of them to act on it.
RuntimeKind runtimeKindOf(const CDescribe* rec)
{
    switch (static_cast<int>(rec->typeDescribe)) {
    case 102: return RuntimeKind::List;
    case 103: return RuntimeKind::DeviceFile;
    case 104: return RuntimeKind::Connection;
    case 105:
    case 106:
    case 109:
    case 110:
    case 111:
    case 112:
    case 113: return RuntimeKind::Passive;
    case 114:
    case 115:
    case 116:
    case 117:
    case 118:
    case 119:
    case 862: return RuntimeKind::Object;
    default: return RuntimeKind::None;
    }
}

} // namespace

int CreateRuntimeObject(CDescribe* rec)
{
    if (!rec)
        return 0;
    // Creation only fills the slots of the record's block; OpenRuntimeObject then opens or starts
    // what is there, so it has to come second. The lock covers the tests and the filling, so two
    // threads cannot both find a slot empty.
    CStoreLockGuard hold;
    DescribeRecordBlock* block = blockOf(rec);
    if (!block)
        return 0;
    switch (runtimeKindOf(rec)) {
    case RuntimeKind::List: {
        const std::uint32_t kind = static_cast<CDescribeOfList*>(rec)->head.kind;
        // Only kinds 30 to 53 and 69 are made into lists: 34 passes, 54 does not. A head that
        // already has its list also gives 0, so 0 does not always mean a failure.
        if (block->headObject[0] || kind == ListHead::kNotInUse || !((kind >= 30 && kind <= 53) || kind == 69))
            return 0;
        auto* list = CreateInterObjAs<CInterListItem>(static_cast<int>(kind), kIdInterListItem);
        if (!list)
            return 0;
        block->headObject[0] = list;
        return 1;
    }
    case RuntimeKind::DeviceFile: {
        if (!hasOwner(rec) && !isDeviceClass18(rec))
            return 0;
        // For a file, an object that already exists counts as success, unlike for lists and
        // runtime objects, which answer 0.
        if (block->runtime[0])
            return 1;
        const int cls = static_cast<int>(static_cast<CDescribeOfDevice*>(rec)->deviceClass);
        if (cls == IDO_StartUpDevice && block->file && block->file->RecordSize() < CDescribeOfDevice::kSizeInStartUp) {
            // Only the start-up file's own description is of its class: that file's object reads
            // and writes the two words that only a start-up record has, past the end of a shorter
            // one.
            StoreHooks().ReportFatal("the record file description " + std::to_string(rec->idRecord) + " in " +
                                     block->file->FileName() + " is damaged: it names the start-up file's class " +
                                     std::to_string(cls));
            return 0;
        }
        auto* file = CreateInterObjAs<CInterDeviceRecords>(cls, kIdDeviceRecordsAsFile);
        if (!file)
            return 0;
        block->runtime[0] = file;
        return 1;
    }
    case RuntimeKind::Connection: {
        // A connection is made only for an owned record that is enabled and not being removed.
        // Both slots 0 and 1 must be empty, so a record never gets a second link beside one it
        // still has.
        if (!hasOwner(rec) || (rec->status & 1u) || !(rec->status & CDescribe::StatusEnableWork) ||
            block->runtime[0] || block->runtime[1])
            return 0;
        rec->status &= ~CDescribe::StatusWork;
        const std::int32_t kind = static_cast<CDescribeOfComputer*>(rec)->type;
        CInter* object = nullptr;
        if (kind == CDescribeOfComputer::KindListener) {
            object = CreateInterObjAs<CInter>(IDO_ListenSocketThread, 14);
            if (object && CGID_UserUlvo::sm_pInfoThis) {
                auto* c = static_cast<CDescribeOfComputer*>(rec);
                std::memset(c->secondName, 0, sizeof c->secondName);
                copyText(c->secondName, CGID_UserUlvo::sm_pInfoThis->m_Name, 79);
            }
        } else if (kind == CDescribeOfComputer::KindOutgoing) {
            object = CreateInterObjAs<CInter>(IDO_ServerRegThread, 18);
        }
        // The query comes before the release: it keeps the object alive for the slot, and when it
        // fails the release gives up the creation reference, so nothing is left behind.
        CStoreConnectionObject* connection = object ? QueryAs<CStoreConnectionObject>(object, 0) : nullptr;
        if (object)
            object->ReleaseObject(); // the creation reference; QueryAs holds one
        if (!connection)
            return 0;
        // The object is in its slot and knows its record before the owner hears of the opening.
        // The link itself does not run yet: OpenRuntimeObject starts it.
        block->runtime[0] = connection;
        connection->SetRecord(rec);
        connection->MarkStarted();
        if (CInterListItem* owner = Owner(rec))
            owner->ConnectionOpened();
        return 1;
    }
    case RuntimeKind::Passive: return hasOwner(rec) ? 1 : 0;
    case RuntimeKind::Object: {
        if (!hasOwner(rec) || block->runtime[0])
            return 0;
        const int cls = parameterClassOf(rec);
        if (!cls)
            return 0;
        void* out = nullptr;
        // The object arrives as a void pointer, so it must be cast to exactly the interface that
        // was asked for, CStoreRuntimeObject, before it is stored as a CInter.
        if (!CreateInterObj(cls, kIdStoreRuntimeObject, cls, rec, &out))
            return 0;
        block->runtime[0] = static_cast<CStoreRuntimeObject*>(out);
        return 1;
    }
    default: return 0;
    }
}

int OpenRuntimeObject(CDescribe* rec)
{
    if (!rec)
        return 0;
    CStoreLockGuard hold;
    DescribeRecordBlock* block = blockOf(rec);
    if (!block)
        return 0;
    switch (runtimeKindOf(rec)) {
    case RuntimeKind::List: {
        CInterListItem* list = block->headObject[0];
        // A list that is already open gives 0, the same answer as a missing one, so a caller
        // cannot tell the two apart by the result.
        if (!list || list->IsOpen())
            return 0;
        // The list works on the head inside this record: it gets the record and the byte offset of
        // the head, not a copy.
        return list->Open(HeadRef{rec, CDescribeOfList::kHeadOffset});
    }
    case RuntimeKind::DeviceFile: {
        if (!hasOwner(rec) && !isDeviceClass18(rec))
            return 0;
        auto* desc = static_cast<CDescribeOfDevice*>(rec);
        CInter* object = block->runtime[0];
        auto* file = object ? static_cast<CInterDeviceRecords*>(object) : nullptr;
        if (!file || file->IsOpen())
            return 0;
        // Opening is tried first, and the disk is looked at only after it fails, to choose between
        // making the file and refusing to start.
        if (file->Open(desc))
            return 1;
        auto* asFile = static_cast<CDeviceRecordsAsFile*>(file);
        const std::string path = CDeviceRecordsAsFile::PathOf(desc->device);
        struct stat st {};
        const bool exists = ::stat(path.c_str(), &st) == 0;
        if (!exists || asFile->IsRecreatedAtEveryStart()) {
            // A missing file is made; the connection file (and the folder file of a synchronised
            // project) is made anew at every start by design.
            return file->Create(desc);
        }
        // An existing file that cannot be opened is never replaced: the store refuses to start.
        char line[1024];
        std::snprintf(line, sizeof line,
                      cp1251(u8"Не удалось подключиться к устройству\n%s\nФайл сохранен без изменений; хранилище не запускается.").data(),
                      path.c_str());
        ReportUlvoError(line, cp1251(u8"Загрузчик профиля").data(), 3);
        StoreHooks().ReportFatal("the record file " + path + " exists but cannot be opened");
        return 0;
    }
    case RuntimeKind::Connection: {
        if (rec->status & 1u)
            return 0;
        CStoreConnectionObject* c = static_cast<CStoreConnectionObject*>(block->runtime[0]);
        return c ? c->Start(0) : 0;
    }
    case RuntimeKind::Passive: return 1;
    case RuntimeKind::Object: {
        if (!hasOwner(rec))
            return 0;
        CStoreRuntimeObject* object = asRuntime(block->runtime[0]);
        if (!object) {
            // Nothing to start here: the runtime tree's loader starts the runtime part's objects,
            // and without the runtime part there are none.
            return parameterClassOf(rec) ? 1 : 0;
        }
        int result = 0;
        // Opening comes first and creating is the fallback, so an object that can open its
        // existing state is not created over. An object that is already open leaves the result at
        // 0.
        if (!object->IsOpen())
            result = object->OpenObject(rec) ? 1 : object->CreateObject(rec);
        // Gives back the reference taken by asRuntime; the slot keeps its own, so the object lives
        // on.
        object->ReleaseObject();
        return result;
    }
    default: return 0;
    }
}

int CloseRuntimeObject(CDescribe* rec, int mode)
{
    if (!rec)
        return 0;
    // Closing leaves the objects in their slots, so the record can be opened again;
    // ReleaseRuntimeObject is what empties them.
    CStoreLockGuard hold;
    DescribeRecordBlock* block = blockOf(rec);
    if (!block)
        return 0;
    switch (runtimeKindOf(rec)) {
    case RuntimeKind::List: {
        CInterListItem* list = block->headObject[0];
        // The caller's mode reaches only lists and connections; files and runtime objects are
        // closed with 1 whatever was passed.
        return list ? list->Close(mode) : 0;
    }
    case RuntimeKind::DeviceFile: {
        if (!hasOwner(rec) && !isDeviceClass18(rec))
            return 0;
        auto* file = static_cast<CInterDeviceRecords*>(block->runtime[0]);
        return file && file->IsOpen() ? file->Close(1) : 0;
    }
    case RuntimeKind::Connection: {
        auto* c = static_cast<CStoreConnectionObject*>(block->runtime[0]);
        // Having no connection counts as stopped, so a caller waiting for 1 does not wait for a
        // link that does not exist.
        return c ? c->Stop(mode) : 1;
    }
    case RuntimeKind::Passive: return 1;
    case RuntimeKind::Object: {
        if (!hasOwner(rec))
            return 0;
        CStoreRuntimeObject* object = asRuntime(block->runtime[0]);
        if (!object)
            return 0;
        const int result = object->IsOpen() ? object->CloseObject(1) : 0;
        object->ReleaseObject();
        return result;
    }
    default: return 0;
    }
}

int ReleaseRuntimeObject(CDescribe* rec)
{
    if (!rec)
        return 0;
    CStoreLockGuard hold;
    DescribeRecordBlock* block = blockOf(rec);
    if (!block)
        return 0;
    switch (runtimeKindOf(rec)) {
    case RuntimeKind::List:
        // The list leaves its slot before it is closed, so a second release finds nothing to do.
        // This branch returns 0 even after releasing a list, while the other known kinds return 1.
        if (CInterListItem* list = std::exchange(block->headObject[0], nullptr)) {
            list->Close(1);
            list->ReleaseObject();
        }
        return 0;
    case RuntimeKind::DeviceFile:
        // The lists whose heads lie in the description are released before the file object that
        // holds their records.
        for (CInterListItem*& head : block->headObject)
            if (CInterListItem* list = std::exchange(head, nullptr))
                list->ReleaseObject();
        releaseSlot(block->runtime[0]);
        return 1;
    case RuntimeKind::Connection:
        // Slots 3 to 1 go first, in falling order; slot 0 holds the link itself and needs
        // closeConnectionOf, since its thread may still be running.
        for (int i = 3; i >= 1; --i)
            releaseSlot(block->runtime[i]);
        closeConnectionOf(rec, block); // a record deleted while its link runs
        return 1;
    case RuntimeKind::Passive: return 1;
    case RuntimeKind::Object: releaseSlot(block->runtime[0]); return 1;
    default: return 0;
    }
}

int CloseConnection(CDescribe* rec)
{
    CStoreLockGuard hold;
    // Ends only the link in slot 0 and leaves the record's other slots alone, so it suits a record
    // that stays in its list. The result is 1 only when there was a link.
    DescribeRecordBlock* block = blockOf(rec);
    return block ? closeConnectionOf(rec, block) : 0;
}

// ---- the start-up file

CDescribeOfDevice* InitStartUpDeviceRecord(CDescribeOfDevice* d, bool holdsRecord)
{
    if (!d)
        return nullptr;
    d->deviceClass = IDO_StartUpDevice;
    d->device = CGID_Device::GID_DevStartUp;
    d->gidListOwner = CGID_List();
    d->typeDescribe = kTypeDevice;
    d->fileObjectSlot = 0;
    d->reserved116[0] = d->reserved116[1] = 0;
    // The start-up file is one record that never grows: the count is 1, the file size equals the
    // record size and the growth step is 0.
    d->recordCount = 1;
    d->recordSize = CDescribeOfDevice::kSizeInStartUp;
    d->fileSize = CDescribeOfDevice::kSizeInStartUp;
    d->growStep = 0;
    std::memset(d->path, 0, sizeof d->path);
    copyText(d->path, storeenv::ProjectPath().c_str(), 127);
    // Init empties the head (last -1, count 0), so the values for a held record have to be set
    // after it.
    d->allocatorHead.Init(IDO_AllocatorAsListDescribe, CGID_List(0xFFFFu, CGID_List::kAllocator), d->device);
    // With holdsRecord the allocator list already contains record 0 (last 0, count 1) and the main
    // list is not in use. Without it the allocator is empty and the description carries the head
    // of the main list of devices.
    if (holdsRecord) {
        d->allocatorHead.last = 0;
        d->allocatorHead.count = 1;
        d->listsHead.Init(ListHead::kNotInUse, CGID_List(0xFFFFu, 0), d->device);
    } else {
        d->listsHead.Init(IDO_MainListOfDevice, CGID_List(0xFFFFu, 0), d->device);
    }
    std::memset(d->nextDeviceNumber, 0, sizeof d->nextDeviceNumber);
    d->nextId = d->nextIdAlt = 0;
    return d;
}

namespace {
// The results are not passed on. An existing file that cannot be opened is reported by
// OpenRuntimeObject through ReportFatal, so that is where such a failure shows.
void makeAndOpenMainFile(CDescribe* rec)
{
    if (!hasOwner(rec) && !isDeviceClass18(rec))
        return;
    CreateRuntimeObject(rec);
    OpenRuntimeObject(rec);
}
} // namespace

void InitMainDeviceRecord(CDescribe* rec, CInterListItem* list)
{
    if (!rec || !list)
        return;
    // The owner has to be set before the file is made: this description is not of the start-up
    // class, so makeAndOpenMainFile does nothing without one.
    setOwner(rec, list);
    CGID_Device listDevice;
    list->GetDeviceId(&listDevice);
    auto* d = static_cast<CDescribeOfDevice*>(rec);
    d->deviceClass = IDO_MainDeviceForDescDev;
    d->gidListOwner = CGID_List();
    d->device = CGID_Device::GID_DevForDescDev;
    d->typeDescribe = kTypeDevice;
    d->fileObjectSlot = 0;
    // The file starts with five descriptions and grows by five: at 268 bytes each its first size
    // is 1340 bytes. Count, record size and file size must agree.
    d->recordCount = 5;
    d->recordSize = CDescribeOfDevice::kSizeInFile;
    d->fileSize = 5 * CDescribeOfDevice::kSizeInFile;
    d->growStep = 5;
    std::memset(d->path, 0, sizeof d->path);
    copyText(d->path, storeenv::ProjectPath().c_str(), 127);
    d->allocatorHead.Init(IDO_AllocatorAsListItem, CGID_List(listDevice, CGID_List::kAllocator), d->device);
    d->listsHead.Init(IDO_MainListOfDevice, CGID_List(listDevice, rec->idRecord), d->device);
    // Four counters of device numbers start 0x1000 (4096) apart.
    d->nextDeviceNumber[0] = 0;
    d->nextDeviceNumber[1] = 0x1000;
    d->nextDeviceNumber[2] = 0x2000;
    d->nextDeviceNumber[3] = 0x3000;
    d->nextId = d->nextIdAlt = 0;
    // Comes last, because opening or making the file uses the description filled in above.
    makeAndOpenMainFile(rec);
}

void BindMainDeviceRecord(CDescribe* rec, CInterListItem* list)
{
    if (!rec || !list)
        return;
    // The counterpart for a description that already exists: counts, sizes, number counters and
    // the rings' last and count are kept, and only the runtime slots and the folder are renewed
    // before the file is opened. Using InitMainDeviceRecord here would reset the heads and lose
    // the lists.
    setOwner(rec, list);
    auto* d = static_cast<CDescribeOfDevice*>(rec);
    d->fileObjectSlot = 0;
    d->allocatorHead.objectSlot = d->allocatorHead.describeSlot = 0;
    d->listsHead.objectSlot = d->listsHead.describeSlot = 0;
    std::memset(d->path, 0, sizeof d->path);
    copyText(d->path, storeenv::ProjectPath().c_str(), 127);
    makeAndOpenMainFile(rec);
}

} // namespace recordtype

// ---- ListHead

void ListHead::InitNull() { Init(kNotInUse, CGID_List(), CGID_Device()); }

void ListHead::Init(std::uint32_t kindNumber, const CGID_List& id, const CGID_Device& dev)
{
    // The result is an empty list: last is -1 because 0 is a valid record number, as the start-up
    // record's allocator shows. Any ring the head described before is forgotten, so this is for
    // new heads only.
    kind = kindNumber;
    list = id;
    last = -1;
    count = 0;
    device = dev;
    objectSlot = 0;
    describeSlot = 0;
}
