/*
 * Builds the dotted address text of an input, module or complex and stores it in the parameter
 * record tied to it. Both update functions work in two phases: under the store lock they find the
 * records, compose the text and write it if it differs; after the lock is released they send a
 * private copy of the record to the synchronisation service. They answer true once a changed text
 * was stored, even when the service has no session or refuses the send.
 */
#include "dataserver/supervision/inputaddress.h"

#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/servicepointworker.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

using runtime::detail::cp1251;

namespace {

constexpr std::size_t kNameLimit = 29;
constexpr std::size_t kAddressLimit = 19;
constexpr std::size_t kTextLimit = 79;

// Blanks are stripped before the cut, so a longer name cut at the limit may still end in a blank.
std::string trimmed(const char* text, std::size_t limit)
{
    std::string s(text);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.pop_back();
    return s.substr(0, limit);
}

// The record type is checked before the cast because complexes, modules and inputs are all looked
// up under RecordInput; a record of another type counts as absent.
template <class Record>
const Record* recordOf(IRuntimeRecords& records, const CGID_Input& at, EInterface kind)
{
    CDescribe* found = records.FindRecord(RecordInput, at.AsValue());
    return found && found->typeDescribe == kind ? static_cast<const Record*>(found) : nullptr;
}

unsigned ownStation() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo.get()); }

} // namespace

std::string InputAddressText(const char* complexName, const char* moduleName, const char* inputAddress)
{
    const std::string parts[] = {complexName ? trimmed(complexName, kNameLimit) : std::string("plc??."),
                                 moduleName ? trimmed(moduleName, kNameLimit) : std::string("DB??."),
                                 inputAddress ? std::string(inputAddress).substr(0, kAddressLimit) : std::string()};
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty() && !part.empty() && text.back() != '.')
            text += '.';
        text += part;
    }
    return text.substr(0, kTextLimit);
}

namespace {

// The length is bounded by the field size, so a name that fills its field without a terminating
// zero is still read correctly.
std::string nameOf(const char* field, std::size_t size) { return std::string(field, strnlen(field, size)); }

// Stores `text` as the parameter's address text; when it changed, the record's change is told to
// its list and `sent` gets a copy of the record. Under the store lock.
bool storeAddressText(IRuntimeRecords& records, CDescribeOfParameter* parameter, const std::string& text,
                      CDescribeOfParameter* sent)
{
    char* field = parameter->sourceInfo;
    // An unchanged text ends here, so repeated updates cause neither a record write nor a message
    // to the service.
    if (text == std::string(field, strnlen(field, sizeof parameter->sourceInfo)))
        return false;
    // Clearing the whole field removes the rest of a longer old text, and copying at most size - 1
    // bytes keeps the terminating zero.
    std::memset(parameter->sourceInfo, 0, sizeof parameter->sourceInfo);
    std::memcpy(parameter->sourceInfo, text.data(), std::min(text.size(), sizeof parameter->sourceInfo - 1));
    records.WriteRecord(parameter);
    // The copy is taken while the lock is still held, so the later send does not touch the live
    // record.
    std::memcpy(static_cast<void*>(sent), parameter, sizeof(CDescribeOfParameter));
    return true;
}

// The changed record to the synchronisation service while it has a session (without the store
// lock: the router is not asked with it held); a failed send is traced.
void publishAddressText(const CDescribeOfParameter& sent)
{
    CString session;
    if (!ServicePointLinks(&session, nullptr) || session.IsEmpty())
        return;
    const unsigned station = sent.gid.GetIdRegistrator();
    char listName[64];
    // The list of the own station gets a leading "#", except for station 1: on station 5 its own
    // parameter goes to "#parameter_5" with the name "subs_#parameter_5", one of station 7 to
    // "parameter_7".
    std::snprintf(listName, sizeof listName, "%s%s_%d", station == ownStation() && station != 1 ? "#" : "",
                  "parameter", static_cast<int>(station));
    const std::string subName = std::to_string(station);
    const std::string name = std::string("subs_") + listName;
    if (!ServicePointDataCommand(&sent, sent.gid.GetIdParameter(), listName, subName.c_str(), name.c_str(), 0, -1,
                                 SpCmdChangeData, 0, 0, nullptr, nullptr)) {
        const std::string line = std::string(cp1251(u8"не удалось обновить параметр ").data()) +
                                 std::string(sent.name, strnlen(sent.name, sizeof sent.name));
        storetrace::Common(line.c_str(), storetrace::kRecordFailure);
    }
}

// The parameter record `id` names, when it is one.
CDescribeOfParameter* parameterOf(IRuntimeRecords& records, const CGID_Par& id)
{
    if (id.IsEmpty())
        return nullptr;
    CDescribe* found = records.FindRecord(RecordParameter, id.AsValue());
    return found && found->typeDescribe == IDI_EDescribeOfParameter ? static_cast<CDescribeOfParameter*>(found) : nullptr;
}

} // namespace

bool UpdateInputParameterAddress(DWORD inputId)
{
    try {
        IRuntimeRecords* records = RuntimeRecords();
        if (!records)
            return false;
        // Allocated before the lock is taken and declared outside its block, because the copy must
        // outlive the lock.
        auto sent = std::make_unique<CDescribeOfParameter>();
        {
            CStoreLockGuard hold;
            CGID_Input at;
            at.AsRef() = inputId;
            const auto* input = recordOf<CDescribeOfInput>(*records, at, IDI_EDescribeOfInput);
            if (!input)
                return false;
            // Only parameters of this station are updated from here; an input tied to another
            // station's parameter is left alone.
            const CGID_Par id = input->gidParameter;
            if (id.GetIdRegistrator() != ownStation())
                return false;
            CDescribeOfParameter* parameter = parameterOf(*records, id);
            if (!parameter)
                return false;
            // 0xFF as module and 0xFFFF as input address the complex itself; 0xFFFF alone
            // addresses the module. Either record may be missing, and its name then becomes a
            // placeholder.
            const auto* complex = recordOf<CDescribeOfComplex>(
                *records, CGID_Input(at.GetIdComplex(), 0xFF, 0xFFFF), IDI_EDescribeOfComplex);
            const auto* module = recordOf<CDescribeOfModul>(
                *records, CGID_Input(at.GetIdComplex(), at.GetIdModule(), 0xFFFF), IDI_EDescribeOfModul);
            const std::string complexName = complex ? nameOf(complex->name, sizeof complex->name) : std::string();
            const std::string moduleName = module ? nameOf(module->name, sizeof module->name) : std::string();
            const std::string text =
                InputAddressText(complex ? complexName.c_str() : nullptr, module ? moduleName.c_str() : nullptr,
                                 nameOf(input->extAddress, sizeof input->extAddress).c_str());
            if (!storeAddressText(*records, parameter, text, sent.get()))
                return false;
        }
        // The guard's block has ended, so the store lock is free during the send.
        publishAddressText(*sent);
        return true;
    } catch (...) {
        return false; // the update ends without a message
    }
}

// Without a module the text is the complex's name alone. With one, the empty input address adds no
// trailing dot: "PLC1" and "DB5" give "PLC1.DB5".
std::string DiagnosticAddressText(const char* complexName, const char* moduleName)
{
    if (!moduleName)
        return complexName ? trimmed(complexName, kNameLimit) : std::string("plc??.");
    return InputAddressText(complexName, moduleName, "");
}

bool UpdateDiagnosticParameterAddress(DWORD address)
{
    try {
        IRuntimeRecords* records = RuntimeRecords();
        if (!records)
            return false;
        auto sent = std::make_unique<CDescribeOfParameter>();
        {
            CStoreLockGuard hold;
            CGID_Input at;
            at.AsRef() = address;
            // Only a complex or a module is accepted: the complex number must be set and the input
            // part must be 0xFFFF.
            if (at.GetIdComplex() == 0xFF || at.GetIdInput() != 0xFFFF)
                return false;
            const auto* complex = recordOf<CDescribeOfComplex>(
                *records, CGID_Input(at.GetIdComplex(), 0xFF, 0xFFFF), IDI_EDescribeOfComplex);
            const std::string complexName = complex ? nameOf(complex->name, sizeof complex->name) : std::string();
            CGID_Par id;
            std::string text;
            // For a complex its own record is required, since it holds the diagnostic parameter's
            // identifier. For a module that identifier comes from the module record, so a missing
            // complex only puts the placeholder into the text.
            if (at.GetIdModule() == 0xFF) {
                if (!complex)
                    return false;
                id = complex->gidDiagParameter;
                text = DiagnosticAddressText(complexName.c_str(), nullptr);
            } else {
                const auto* module = recordOf<CDescribeOfModul>(*records, at, IDI_EDescribeOfModul);
                if (!module)
                    return false;
                id = module->gidDiagParameter;
                text = DiagnosticAddressText(complex ? complexName.c_str() : nullptr,
                                             nameOf(module->name, sizeof module->name).c_str());
            }
            // An empty identifier, meaning no diagnostic parameter is assigned, yields null here
            // and ends the update.
            CDescribeOfParameter* parameter = parameterOf(*records, id);
            if (!parameter || !storeAddressText(*records, parameter, text.substr(0, kTextLimit), sent.get()))
                return false;
        }
        publishAddressText(*sent);
        return true;
    } catch (...) {
        return false;
    }
}
