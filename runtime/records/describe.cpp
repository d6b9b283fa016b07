// Creation, initialisation and release of the configuration records, and their few accessors.
#include "runtime/records/describe.h"

#include "runtime/basetypes/elements.h"
#include "runtime/cp1251literal.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

using runtime::detail::cp1251;

// The captions are turned into Windows-1251 here because the text fields of the records hold that
// encoding, while the u8 literals are UTF-8.
constexpr auto kNormal = cp1251(u8"Норма");
constexpr auto kAlarm = cp1251(u8"Авария");

// The only status bits an initialisation takes away. A record with status 0x20000100 comes out
// with 0x00000100: its error bit survives.
constexpr std::uint32_t kClearedOnInit = CDescribe::StatusWork | CDescribe::StatusEnableWork;

// Null until an environment installs its lookup. Atomic, so it may be installed while other
// threads ask for addresses.
std::atomic<runtime::StationAliasLookup> gAliasLookup{nullptr};
std::atomic<int> gTranslateRefusal{1};

// Takes the array by reference, so the size comes from the field itself and a plain pointer does
// not compile. All N bytes are zeroed, not just the first, because the whole field is part of the
// stored image and old text would otherwise stay behind the terminator.
template <std::size_t N>
void clearText(char (&field)[N])
{
    std::memset(field, 0, N);
}

// A bounded copy into a text field of N bytes (at most `limit` characters); null empties it.
template <std::size_t N>
void setText(char (&field)[N], const char* text, int limit)
{
    static_assert(N > 0);
    // Unlike clearText this ends the text at its first byte only; the bytes behind it keep their
    // old content.
    if (!text) {
        field[0] = '\0';
        return;
    }
    // The callers pass the field size less one, which leaves a byte for the terminator.
    CharXCopy(field, text, limit);
}

// The common part of every kind's initialisation.
void initHeader(CDescribe* d, EInterface kind, bool keepStatus = false)
{
    d->typeDescribe = kind;
    // This matters when an existing record is initialised again; a new one arrives from createAs
    // with status 0 in any case.
    if (!keepStatus)
        d->status &= ~kClearedOnInit;
}

// Allocates, constructs and initialises one record. T and `kind` must belong together: T decides
// the size of the block, while `kind` decides which InitDescribe writes into it.
template <class T>
CDescribe* createAs(EInterface kind)
{
    // The block comes from the C heap because ReleaseDescribe hands it to free.
    void* memory = std::calloc(1, sizeof(T));
    if (!memory)
        return nullptr;
    // The parentheses value-initialise the record, so plain members start at zero instead of an
    // indeterminate value.
    T* record = new (memory) T();
    // The owner list and the status are set here because the InitDescribe functions do not do it:
    // they leave the list alone and clear at most two status bits.
    record->gidListOwner = CGID_List();
    record->status = 0;
    return CDescribe::InitDescribe(record, kind);
}

// The category kinds share one initialisation.
CDescribeOfCategory* initCategory(CDescribe* record, EInterface kind)
{
    if (!record)
        return nullptr;
    // The cast is unchecked. It serves all four category kinds because their records have the same
    // 124-byte layout; only the kind written into the header tells them apart.
    auto* d = static_cast<CDescribeOfCategory*>(record);
    initHeader(d, kind);
    d->reserved32 = 0xFFFFFFFFu;
    d->gid = 0xFFFFFFFFu;
    d->reserved40 = 0xFFFFFFFFu;
    clearText(d->name);
    return d;
}

} // namespace

// ---- CDescribe

unsigned CDescribe::SizeOf(EInterface kind)
{
    // This switch, CreateDescribe and InitDescribe must list the same kinds. A kind that
    // CreateDescribe knows but InitDescribe does not would answer null and lose the block just
    // allocated.
    switch (kind) {
    case IDI_EDescribeOfComputer: return sizeof(CDescribeOfComputer);
    case IDI_EDescribeOfStation: return sizeof(CDescribeOfStation);
    case IDI_EDescribeOfArchive: return sizeof(CDescribeOfArchive);
    case IDI_EDescribeOfAlgorithm: return sizeof(CDescribeOfAlgorithm);
    case IDI_EDescribeOfCategory:
    case IDI_EDescribeOfCategory1:
    case IDI_EDescribeOfCategory2:
    case IDI_EDescribeOfCategory3: return sizeof(CDescribeOfCategory);
    case IDI_EDescribeOfInput: return sizeof(CDescribeOfInput);
    case IDI_EDescribeOfModul: return sizeof(CDescribeOfModul);
    case IDI_EDescribeOfComplex: return sizeof(CDescribeOfComplex);
    case IDI_EDescribeOfParameter: return sizeof(CDescribeOfParameter);
    case IDI_EDescribeOfIUDevice: return sizeof(CDescribeOfIUDevice);
    case IDI_EDescribeOfGroupUser: return sizeof(CDescribeOfGroupUser);
    case IDI_EDescribeOfFolder: return sizeof(CDescribeOfFolder);
    default: return 0;
    }
}

CDescribe* CDescribe::CreateDescribe(EInterface kind)
{
    // Each case picks the record type whose size is allocated; the kind is passed on so that the
    // matching initialisation follows.
    switch (kind) {
    case IDI_EDescribeOfComputer: return createAs<CDescribeOfComputer>(kind);
    case IDI_EDescribeOfStation: return createAs<CDescribeOfStation>(kind);
    case IDI_EDescribeOfArchive: return createAs<CDescribeOfArchive>(kind);
    case IDI_EDescribeOfAlgorithm: return createAs<CDescribeOfAlgorithm>(kind);
    case IDI_EDescribeOfCategory: return createAs<CDescribeOfCategory>(kind);
    case IDI_EDescribeOfCategory1: return createAs<CDescribeOfCategory1>(kind);
    case IDI_EDescribeOfCategory2: return createAs<CDescribeOfCategory2>(kind);
    case IDI_EDescribeOfCategory3: return createAs<CDescribeOfCategory3>(kind);
    case IDI_EDescribeOfInput: return createAs<CDescribeOfInput>(kind);
    case IDI_EDescribeOfModul: return createAs<CDescribeOfModul>(kind);
    case IDI_EDescribeOfComplex: return createAs<CDescribeOfComplex>(kind);
    case IDI_EDescribeOfParameter: return createAs<CDescribeOfParameter>(kind);
    case IDI_EDescribeOfIUDevice: return createAs<CDescribeOfIUDevice>(kind);
    case IDI_EDescribeOfGroupUser: return createAs<CDescribeOfGroupUser>(kind);
    case IDI_EDescribeOfFolder: return createAs<CDescribeOfFolder>(kind);
    default: return nullptr;
    }
}

CDescribe* CDescribe::InitDescribe(CDescribe* record, EInterface kind)
{
    // The choice follows `kind`, not the typeDescribe already in the record, so a record can be
    // given another kind. Its memory must hold SizeOf(kind) bytes: initialising a 556-byte folder
    // block as a 1316-byte input would write past its end.
    switch (kind) {
    case IDI_EDescribeOfComputer: return CDescribeOfComputer::InitDescribe(record);
    case IDI_EDescribeOfStation: return CDescribeOfStation::InitDescribe(record);
    case IDI_EDescribeOfArchive: return CDescribeOfArchive::InitDescribe(record);
    case IDI_EDescribeOfAlgorithm: return CDescribeOfAlgorithm::InitDescribe(record);
    case IDI_EDescribeOfCategory: return CDescribeOfCategory::InitDescribe(record);
    case IDI_EDescribeOfCategory1: return CDescribeOfCategory1::InitDescribe(record);
    case IDI_EDescribeOfCategory2: return CDescribeOfCategory2::InitDescribe(record);
    case IDI_EDescribeOfCategory3: return CDescribeOfCategory3::InitDescribe(record);
    case IDI_EDescribeOfInput: return CDescribeOfInput::InitDescribe(record);
    case IDI_EDescribeOfModul: return CDescribeOfModul::InitDescribe(record);
    case IDI_EDescribeOfComplex: return CDescribeOfComplex::InitDescribe(record);
    case IDI_EDescribeOfParameter: return CDescribeOfParameter::InitDescribe(record);
    case IDI_EDescribeOfIUDevice: return CDescribeOfIUDevice::InitDescribe(record);
    case IDI_EDescribeOfGroupUser: return CDescribeOfGroupUser::InitDescribe(record);
    case IDI_EDescribeOfFolder: return CDescribeOfFolder::InitDescribe(record);
    default: return nullptr;
    }
}

void CDescribe::ReleaseDescribe(CDescribe*& record)
{
    if (!record)
        return;
    // No destructor runs, so a record must not come to own anything that needs one.
    std::free(record);
    // The pointer is taken by reference, so the caller's own variable becomes null and a second
    // call with it does nothing.
    record = nullptr;
}

// ---- CDescribeOfComputer

CDescribeOfComputer* CDescribeOfComputer::InitDescribe(CDescribe* record)
{
    // As in the other kinds, the chain link, record number, store word and owner list of the
    // header are left alone, so a record initialised in place keeps its position in the store.
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfComputer*>(record);
    initHeader(d, IDI_EDescribeOfComputer);
    d->type = KindNotSet;
    // These 28 bytes mean something only inside a running data server, so they start at zero, the
    // value they are also stored with.
    std::memset(d->runtimeWords, 0, sizeof d->runtimeWords);
    d->stamp = 0;
    d->gidListClients = CGID_List();
    d->ipPort = 0;
    d->gid = 0;
    clearText(d->ipAddress);
    clearText(d->name);
    clearText(d->secondName);
    std::memset(d->reserved274, 0, sizeof d->reserved274);
    d->receivedBytes = d->sentBytes = d->testMessages = d->durationSilent = d->lastErrorCode = 0;
    clearText(d->lastError);
    return d;
}

// ---- CDescribeOfStation

CDescribeOfStation* CDescribeOfStation::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfStation*>(record);
    // A station keeps its whole status word, work bits included, where the other kinds lose those
    // two bits.
    initHeader(d, IDI_EDescribeOfStation, /*keepStatus*/ true);
    // Type 0 makes a new station a client: isClient() is true until another type is set.
    d->type = 0;
    d->gid = 0xFFFFFFFFu;
    // All bits set: the low 16 bits, which hold the port, read as -1 when signed.
    d->ipPort = -1;
    clearText(d->ipAddress);
    clearText(d->name);
    clearText(d->shortNote);
    d->isShowRefusal = 1;
    d->isActive = 0;
    d->reserved224 = 0;
    d->gidUserGroup = 0;
    d->levelAccess = ERTLevelAccess(0);
    clearText(d->options);
    clearText(d->note);
    return d;
}

void CDescribeOfStation::SetIPAddress(const char* text)
{
    // A null text keeps the present address, whereas the setters built on setText empty their
    // field. 29 characters and the terminator fill the 30 bytes.
    if (text)
        CharXCopy(ipAddress, text, 29);
}

CString CDescribeOfStation::GetRealIPAddress() const
{
    // fieldText is given the array, not a bare pointer, since an address read from a file may lack
    // its terminator and must be read within its 30 bytes.
    const CString address(std::string(fieldText(ipAddress)));
    // The pointer is loaded once into a local, so the null test and the call use the same function
    // even when another thread replaces it in between.
    if (runtime::StationAliasLookup lookup = gAliasLookup.load()) {
        CString alias = lookup(address);
        // An empty answer means that there is no alias, and the stored text is then itself the
        // address.
        if (!alias.IsEmpty())
            return alias;
    }
    return address;
}

// Storing null switches the aliases off again; GetRealIPAddress then answers the stored text.
void runtime::setStationAliasLookup(StationAliasLookup lookup) { gAliasLookup.store(lookup); }

// ---- CDescribeOfIUDevice

CDescribeOfIUDevice* CDescribeOfIUDevice::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfIUDevice*>(record);
    initHeader(d, IDI_EDescribeOfIUDevice);
    d->reserved32 = 0;
    clearText(d->localOptions);
    d->gidDiagParameter.Empty();
    d->startedMark = 0;
    d->restartCounter = 0;
    d->gid.Empty();
    d->permission.AsRef() = CGID_Location::kNegative | CGID_Location::kKindGroup; // negated group 0
    // Restarts are allowed while the counter is below this limit. With both at 0 the test 0 < 0
    // fails, so a new device gets no automatic restart until a limit is set.
    d->restartLimit = 0;
    d->reserved136 = 0;
    clearText(d->name);
    clearText(d->nameDevice);
    d->type = ETypeIUDevice(0);
    d->dequeExecute = 0xFFFFFFFFu;
    d->levelAccess = ERTLevelAccess(0);
    d->isEnableExecute = 0;
    d->borderSleepingForExit = 0xFFFFFFFFu;
    d->reserved320 = 0xFFFFFFFFu;
    d->isAutoRun = 0;
    d->reserved328 = 1;
    clearText(d->globalOptions);
    d->reserved844 = 0;
    return d;
}

// ---- CDescribeOfComplex

CDescribeOfComplex* CDescribeOfComplex::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfComplex*>(record);
    initHeader(d, IDI_EDescribeOfComplex);
    // The first code of the complex types, 700 to 714. typeDescribe in the header names the record
    // kind; this word names the type within it.
    d->type = EInterface(700);
    d->externalData = 0;
    // reserved32 and typeParameter are not written here: they are zero in a new record and keep
    // their value when a record is initialised again.
    d->gidListModule = CGID_List();
    d->gid.Empty();
    d->gidDiagParameter.Empty();
    d->gidDevice.Empty();
    clearText(d->name);
    clearText(d->options);
    return d;
}

// ---- CDescribeOfModul

CDescribeOfModul* CDescribeOfModul::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfModul*>(record);
    initHeader(d, IDI_EDescribeOfModul);
    // The first of the module types, 750 to 840.
    d->type = EInterface(750);
    d->externalData = 0;
    // An empty list and countInput 0 below agree: a new module has no inputs. When a filled module
    // is initialised again its inputs are only unlinked from it; their own records are not
    // touched.
    d->gidListInput = CGID_List();
    d->gid.Empty();
    d->gidDiagParameter.Empty();
    clearText(d->name);
    d->address = 0xFFFFFFFFu;
    d->countInput = 0;
    d->pooling = 0;
    clearText(d->options);
    return d;
}

// ---- CDescribeOfInput

CDescribeOfInput* CDescribeOfInput::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfInput*>(record);
    initHeader(d, IDI_EDescribeOfInput);
    // The first of the input types, 850 to 855.
    d->type = EInterface(850);
    d->ioExternalData = 0;
    d->gid.Empty();
    d->gidParameter.Empty();
    clearText(d->reservedText56);
    d->typeAction = EAction(-1);
    d->typeRefusal = ERefusal(0);
    // Unlike most numbers of this record, the period, the deadband, the refusal frequency and the
    // base start at values other than zero, so a zero-filled block is not yet a properly
    // initialised input.
    d->periodGeneration = 10;
    d->deadbands = 1.0f;
    d->refusalDeltaValue = 0.0f;
    d->refusalFrequency = 65535;
    // Takes the defaults of CValueEvent itself, so a change to its default constructor also
    // changes what a new input holds.
    d->lastEvent = CValueEvent();
    d->lockStream = 0;
    clearText(d->options);
    d->minValue = 0.0f;
    d->maxValue = 0.0f;
    d->offset = 0.0f;
    d->base = 1;
    clearText(d->reservedText708);
    clearText(d->extName);
    clearText(d->extType);
    clearText(d->name);
    clearText(d->extAddress);
    return d;
}

// 255 characters and the terminator fill the 256 bytes of the field.
void CDescribeOfInput::SetName(const char* text) { setText(name, text, 255); }
void CDescribeOfInput::SetExtAddress(const char* text) { setText(extAddress, text, 255); }

// ---- CDescribeOfParameter

CDescribeOfParameter* CDescribeOfParameter::sp_OutsideParameter = nullptr;

// Besides clearing the fields this gives the parameter a working discrete rule, because an untyped
// parameter is judged by that rule in DefineState.
CDescribeOfParameter* CDescribeOfParameter::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfParameter*>(record);
    initHeader(d, IDI_EDescribeOfParameter);
    d->gidArchive = 0xFFFFFFFFu;
    d->reserved40 = 0xFFFFFFFFu;
    d->gidDonor.Empty();
    d->gidListInput = CGID_List();
    d->gidInput.Empty();
    d->type = TypeUntyped;
    d->gid.Empty();
    d->category.Empty();
    clearText(d->shortName);
    clearText(d->reservedText132);
    clearText(d->units);
    d->gidOutflow.Empty();

    // Two discrete items: "Норма" (normal) and "Авария" (alarm).
    std::memset(&d->propertyString, 0, sizeof d->propertyString);
    // propertyLogic shares its bytes with the analog, outflow and string properties. It must be
    // filled after the memset above, and writing another property later destroys these captions.
    CPropertyLogicParameter& logic = d->propertyLogic;
    logic.count = 2;
    // In Windows-1251 the caption takes 5 bytes, in UTF-8 it would take 10. The limit leaves the
    // last byte of the field for the terminator.
    CharXCopy(logic.items[0].caption, kNormal.data(), sizeof logic.items[0].caption - 1);
    logic.items[0].state = CStateObject::StateNormal;
    CharXCopy(logic.items[1].caption, kAlarm.data(), sizeof logic.items[1].caption - 1);
    logic.items[1].state = CStateObject::StateAlarm;

    // memset works byte by byte, so both words of the rule become 0xFDFDFDFD.
    std::memset(&d->ruleEnableBlink, 0xFD, sizeof d->ruleEnableBlink);
    // The outer braces open the structure and the inner ones its array: words[1] has all bits set,
    // the words around it are 0.
    d->streamEnableAlert = CStreamEnable{{0, 0xFFFFFFFFu, 0}};
    d->streamEnableBlink = CStreamEnable{{0, 0xFFFFFFFFu, 0}};
    clearText(d->name);
    d->gidFolder.Empty();
    clearText(d->sourceInfo);
    d->lastEvent = CValueEvent();
    return d;
}

void CDescribeOfParameter::SetName(const char* text) { setText(name, text, 255); }
// The short name has a field of 60 bytes, hence 59 characters.
void CDescribeOfParameter::SetShortName(const char* text) { setText(shortName, text, 59); }

CValueEvent& CDescribeOfParameter::DefineState(CValueEvent& e) const
{
    // The type tells which member of the property union is valid, so it must be tested before one
    // is read. Discrete and untyped parameters both reach the default case; outflow and string
    // parameters have no state rule here.
    switch (type) {
    case TypeAnalog: return propertyAnalog.DefineState(e);
    case TypeOutflow:
    case TypeString: return e;
    default: return propertyLogic.DefineState(e);
    }
}

CValueEvent& CDescribeOfParameter::Old_EventToCode(CValueEvent& e) const
{
    // propertyAnalog may be read only for the analog type; for any other type those bytes belong
    // to another property. The caller's event is changed in place and answered.
    return type == TypeAnalog ? propertyAnalog.Old_EventToCode(e) : e;
}

CValueEvent& CDescribeOfParameter::Old_EventToValue(CValueEvent& e) const
{
    return type == TypeAnalog ? propertyAnalog.Old_EventToValue(e) : e;
}

// One atomic flag serves the whole process, so a change affects the texts of all parameters, not
// those of one record.
int CDescribeOfParameter::GetTranslateRefusal() { return gTranslateRefusal.load(); }
void CDescribeOfParameter::SetTranslateRefusal(int on) { gTranslateRefusal.store(on); }

// ---- CDescribeOfFolder

CDescribeOfFolder* CDescribeOfFolder::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfFolder*>(record);
    initHeader(d, IDI_EDescribeOfFolder);
    d->reserved32 = 0;
    d->gidParent.Empty();
    d->gid.Empty();
    // Clears all 512 bytes, so nothing of an earlier, longer name stays in the stored image.
    clearText(d->name);
    return d;
}

// ---- CDescribeOfArchive

CDescribeOfArchive* CDescribeOfArchive::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfArchive*>(record);
    initHeader(d, IDI_EDescribeOfArchive);
    d->gid = 0xFFFFFFFFu;
    std::memset(d->reserved40, 0, sizeof d->reserved40);
    clearText(d->name);
    // The four cache limits start with all bits set, the largest value of an unsigned word, while
    // the periods and day counts below start at 0.
    d->signal = 0xFFFFFFFFu;
    d->cashBeforeSignal = 0xFFFFFFFFu;
    d->minCashAfterSignal = 0xFFFFFFFFu;
    d->maxCashAfterSignal = 0xFFFFFFFFu;
    d->periodSaveDuplicateEvent = 0;
    d->eventPerRecord = 0;
    d->durationStore = 0;
    d->daysForCopy = 0;
    return d;
}

// ---- CDescribeOfAlgorithm

CDescribeOfAlgorithm* CDescribeOfAlgorithm::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfAlgorithm*>(record);
    initHeader(d, IDI_EDescribeOfAlgorithm);
    // An algorithm record has no id field of its own to reset. Its number in the file is idRecord
    // in the header, which stays as it is.
    d->gidDiagParameter.Empty();
    clearText(d->name);
    clearText(d->note);
    clearText(d->fileName);
    clearText(d->options);
    return d;
}

// ---- CDescribeOfGroupUser

CDescribeOfGroupUser* CDescribeOfGroupUser::InitDescribe(CDescribe* record)
{
    if (!record)
        return nullptr;
    auto* d = static_cast<CDescribeOfGroupUser*>(record);
    initHeader(d, IDI_EDescribeOfGroupUser);
    d->reserved32 = 0;
    // The id is emptied through its own type, while the categories keep theirs as a plain word and
    // write 0xFFFFFFFF.
    d->gid.Empty();
    clearText(d->name);
    return d;
}

// ---- Categories

CDescribeOfCategory* CDescribeOfCategory::InitDescribe(CDescribe* record)
{
    return initCategory(record, IDI_EDescribeOfCategory);
}
CDescribeOfCategory1* CDescribeOfCategory1::InitDescribe(CDescribe* record)
{
    // The cast down is possible because the derived type adds no members; a null from initCategory
    // stays null.
    return static_cast<CDescribeOfCategory1*>(initCategory(record, IDI_EDescribeOfCategory1));
}
CDescribeOfCategory2* CDescribeOfCategory2::InitDescribe(CDescribe* record)
{
    return static_cast<CDescribeOfCategory2*>(initCategory(record, IDI_EDescribeOfCategory2));
}
CDescribeOfCategory3* CDescribeOfCategory3::InitDescribe(CDescribe* record)
{
    // The kind constant must match the class: it is all that distinguishes a stored category of
    // this level from the other three.
    return static_cast<CDescribeOfCategory3*>(initCategory(record, IDI_EDescribeOfCategory3));
}
