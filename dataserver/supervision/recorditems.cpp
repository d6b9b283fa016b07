// The one-shot commands of option texts and the texts the supervision keeps for them.
#include "dataserver/supervision/recorditems.h"

#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

namespace {

constexpr std::size_t kCommandLimit = 15;
constexpr std::size_t kStationOptionLimit = 255;
std::atomic<int> g_ownGroup{-1};

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

template <std::size_t N>
std::string field(const char (&text)[N])
{
    return std::string(text, strnlen(text, N));
}

template <std::size_t N>
void setField(char (&target)[N], const std::string& text, std::size_t limit)
{
    std::memset(target, 0, N);
    std::memcpy(target, text.data(), std::min({text.size(), limit, N - 1}));
}

// The value of `key` in the option text (at most `limit` characters), or empty when the key is
// missing or has no value.
std::string optionValue(const std::string& text, const char* key, unsigned limit)
{
    std::string buffer(limit + 1, '\0');
    if (GetValueString(text.c_str(), key, buffer.data(), limit + 1, 0) <= 0)
        return {};
    return std::string(buffer.c_str());
}

// "station.parameter" with both numbers in range; anything else cannot be read.
bool readParameterId(const std::string& text, CGID_Par& out)
{
    const std::size_t point = text.find('.');
    if (point == std::string::npos || point == 0 || point + 1 >= text.size())
        return false;
    unsigned long parts[2];
    const std::string halves[2] = {text.substr(0, point), text.substr(point + 1)};
    for (int i = 0; i < 2; ++i) {
        if (halves[i].size() > 5 || !std::all_of(halves[i].begin(), halves[i].end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        parts[i] = std::stoul(halves[i]);
        if (parts[i] > 0xFFFF)
            return false;
    }
    out = CGID_Par(static_cast<std::uint16_t>(parts[0]), static_cast<std::uint16_t>(parts[1]));
    return !out.IsEmpty();
}

// Whether another parameter record than `self` has the identifier: taking it would leave two
// records of one identifier, of which only one could ever be served.
bool identifierTaken(IRuntimeRecords& records, const CGID_Par& id, const CDescribe* self)
{
    CDescribe* other = records.FindRecord(RecordParameter, id.AsValue());
    return other && other != self;
}

void note(std::string* trace, const char* what, const std::string& value)
{
    if (!trace)
        return;
    if (!trace->empty())
        *trace += '\n';
    *trace += std::string(what) + " " + value;
}

} // namespace

bool ReplaceOptionToken(std::string& text, const std::string& from, const std::string& to, std::size_t limit)
{
    const std::string low = lower(text);
    const std::string token = lower(from);
    std::size_t at = low.find(token);
    while (at != std::string::npos && at > 0 && text[at - 1] != ' ')
        at = low.find(token, at + 1);
    if (at == std::string::npos)
        return false;
    text.replace(at, from.size(), to);
    if (text.size() > limit)
        text.resize(limit);
    return true;
}

bool RemoveOption(std::string& text, const std::string& key)
{
    bool removed = false;
    const std::string token = "/" + lower(key) + "=";
    for (;;) {
        const std::string low = lower(text);
        std::size_t at = low.find(token);
        while (at != std::string::npos && at > 0 && text[at - 1] != ' ')
            at = low.find(token, at + 1);
        if (at == std::string::npos)
            return removed;
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        if (at > 0)
            --at; // the blank before it goes with it
        else if (end < text.size())
            ++end;
        text.erase(at, end - at);
        removed = true;
    }
}

bool ApplyParameterCommands(CDescribeOfParameter* rec, CTreeObject& tree, IRuntimeRecords& records, std::string* trace)
{
    if (!rec || rec->typeDescribe != IDI_EDescribeOfParameter)
        return false;
    bool changed = false;
    std::string text = field(rec->reservedText132);
    const std::string before = text;

    // 0. A discrete value shown in hexadecimal or binary has no use for the state table's captions.
    if (rec->type == CDescribeOfParameter::TypeDiscrete) {
        std::uint8_t& flag = reinterpret_cast<std::uint8_t*>(rec)[kDiscreteFormatFlagOffset];
        const std::string form = lower(field(rec->units)).substr(0, 3);
        if (flag && (form == "hex" || form == "bin")) {
            flag = 0;
            changed = true;
        }
    }

    // 1. "sd": a new identifier of this station.
    if (const std::string value = optionValue(text, "sd", 20); !value.empty()) {
        note(trace, "sd", value);
        CGID_Par id;
        if (readParameterId(value, id) && id.GetIdRegistrator() == ThisStation() && !(id == rec->gid) &&
            !identifierTaken(records, id, rec)) {
            rec->gid = id;
            ReplaceOptionToken(text, "/sd=", "/id=", kCommandLimit);
            changed = true;
        }
    }

    // 2. "ss": the source parameter.
    if (const std::string value = optionValue(text, "ss", 20); !value.empty()) {
        note(trace, "set source", value);
        CGID_Par id;
        if (readParameterId(value, id) && !(id == rec->gid)) {
            rec->gidDonor = id;
            if (CTreeObjectNode* node = tree.FindParameterNode(id.AsValue())) {
                TreeLockGuard hold;
                const CDescribe* source = node->Record();
                if (source && source->typeDescribe == IDI_EDescribeOfParameter) {
                    const auto* p = static_cast<const CDescribeOfParameter*>(source);
                    setField(rec->name, field(p->name), sizeof rec->name - 1);
                    setField(rec->shortName, field(p->shortName), sizeof rec->shortName - 1);
                }
            }
            ReplaceOptionToken(text, "/ss=", "/s=", kCommandLimit);
            changed = true;
        }
    }

    // 3. "se": the type.
    if (const std::string value = lower(optionValue(text, "se", 20)); !value.empty()) {
        std::uint32_t type = 0;
        if (value.find("analog") != std::string::npos)
            type = CDescribeOfParameter::TypeAnalog;
        else if (value.find("discret") != std::string::npos)
            type = CDescribeOfParameter::TypeDiscrete;
        else if (value.find("outflow") != std::string::npos)
            type = CDescribeOfParameter::TypeOutflow;
        if (type && type != rec->type) {
            rec->type = type;
            ReplaceOptionToken(text, "/se=", "/type=", kCommandLimit);
            changed = true;
        }
    }

    // 4. "service=set": type and identifier from the input the parameter is bound to.
    if (const std::string value = lower(optionValue(text, "service", 20)); value.find("set") != std::string::npos) {
        std::uint32_t type = 0;
        CGID_Par id;
        if (CTreeObjectNode* node = tree.FindInputNode(rec->gidInput.AsValue());
            node && rec->gidInput.GetIdInput() != 0xFFFF) {
            TreeLockGuard hold;
            const CDescribe* found = node->Record();
            if (found && found->typeDescribe == IDI_EDescribeOfInput) {
                const auto* input = static_cast<const CDescribeOfInput*>(found);
                type = static_cast<int>(input->type) == 851 ? CDescribeOfParameter::TypeAnalog
                                                            : CDescribeOfParameter::TypeDiscrete;
                id = input->gidParameter;
            }
        }
        // An input that names no parameter, or one another record has, gives no identifier: the
        // record keeps its own rather than lose it.
        if (type && !id.IsEmpty() && !identifierTaken(records, id, rec)) {
            rec->type = type;
            rec->gid = id;
            ReplaceOptionToken(text, "/service=" + optionValue(text, "service", 20), "/service=ok", kCommandLimit);
            changed = true;
        }
    }

    if (text != before) {
        setField(rec->reservedText132, text, kCommandLimit);
        changed = true;
    }
    return changed;
}

bool RunModuleDeleteCommand(CDescribeOfModul* module, const std::function<void(DWORD)>& releaseObject)
{
    if (!module || module->typeDescribe != IDI_EDescribeOfModul)
        return false;
    CStoreLockGuard hold;
    std::string text = field(module->options);
    const std::string value = lower(optionValue(lower(text), "delete", 1023));
    const bool withParameters = value.find("parameters") != std::string::npos;
    if (!withParameters && value.find("inputs") == std::string::npos)
        return false;
    if (releaseObject)
        releaseObject(module->gid.AsValue());

    CInterListItem* inputs = FindOpenList(module->gidListInput);
    CInterListItem* parameters = FindOpenList(CGID_List::GetGID_ListOfParameter());
    std::vector<int> inputRecords;
    std::set<DWORD> addresses;
    if (inputs)
        ForEachListRecord(inputs, [&](CDescribe* r) {
            if (r->typeDescribe != IDI_EDescribeOfInput)
                return;
            inputRecords.push_back(static_cast<int>(r->idRecord));
            addresses.insert(static_cast<CDescribeOfInput*>(r)->gid.AsValue());
        });
    if (parameters) {
        std::vector<CDescribe*> bound;
        ForEachListRecord(parameters, [&](CDescribe* r) {
            if (r->typeDescribe == IDI_EDescribeOfParameter &&
                addresses.count(static_cast<CDescribeOfParameter*>(r)->gidInput.AsValue()))
                bound.push_back(r);
        });
        for (CDescribe* r : bound) {
            auto* p = static_cast<CDescribeOfParameter*>(r);
            p->gidInput.Empty();
            if (withParameters)
                p->SetStatusBit(CDescribe::StatusEnableWork, false);
            parameters->CommitRecord(p, 1);
            if (withParameters) {
                int next = -1;
                parameters->DeleteRecord(static_cast<int>(p->idRecord), &next);
            }
        }
        if (withParameters) {
            const std::uint16_t station = ThisStation();
            int highest = -1;
            ForEachListRecord(parameters, [&](CDescribe* r) {
                const auto* p = static_cast<const CDescribeOfParameter*>(r);
                if (r->typeDescribe == IDI_EDescribeOfParameter && p->gid.GetIdRegistrator() == station)
                    highest = std::max(highest, static_cast<int>(p->gid.GetIdParameter()));
            });
            parameters->SetNextId(CGID_Par(station, static_cast<std::uint16_t>(highest + 1)).AsValue());
        }
        parameters->ReleaseObject();
    }
    if (inputs) {
        for (int id : inputRecords) {
            int next = -1;
            inputs->DeleteRecord(id, &next);
        }
        inputs->SetNextId(module->gid.AsValue() & 0xFFFFu);
        inputs->ReleaseObject();
    }

    // The option stays, bare: whatever its value was, it does not run again.
    const std::string low = lower(text);
    std::size_t at = low.find("/delete=");
    while (at != std::string::npos && at > 0 && text[at - 1] != ' ')
        at = low.find("/delete=", at + 1);
    if (at != std::string::npos) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
            end = text.size();
        text.replace(at, end - at, "/delete");
    }
    setField(module->options, text, sizeof module->options - 1);
    if (CInterListItem* owner = FindOpenList(module->gidListOwner)) {
        owner->CommitRecord(module, 1);
        owner->ReleaseObject();
    }
    return true;
}

int OwnGroupUser() { return g_ownGroup.load(); }

bool ApplyStationSettings(CDescribeOfStation* station, CTreeObject& tree, bool parametersOpen, StationCopyOptions* copy)
{
    if (!station || station->typeDescribe != IDI_EDescribeOfStation)
        return false;
    bool changed = false;
    // 1. Refusal translation and the own group.
    CDescribeOfParameter::SetTranslateRefusal(static_cast<int>(station->isShowRefusal));
    g_ownGroup.store(static_cast<int>(station->gidUserGroup));

    // 2. The tree's switches.
    std::string text = field(station->options);
    const std::string before = text;
    int alarm = 1;
    int blink = 1;
    GetValueString(text.c_str(), "alarm", alarm);
    GetValueString(text.c_str(), "blink", blink);
    tree.SetAlarm(alarm);
    tree.SetBlink(blink);

    // 3. The solution's identifier asked for.
    if (optionValue(text, "guid", 255) == "?") {
        const char* scada = solution::GetScada();
        ReplaceOptionToken(text, "/guid=?", std::string("/guid=") + (scada ? scada : ""), kStationOptionLimit);
    }

    // 4. Station 1's state word.
    if (station->gid == 1 && ThisStation() == 1 && station->isActive != 0) {
        station->isActive = 0;
        changed = true;
    }

    // 5. The copy options: read, then consumed.
    StationCopyOptions read{optionValue(text, "copy", 255), optionValue(text, "copyreg", 255),
                            optionValue(text, "copyclient", 255)};
    if (!(station->gid == 1 && parametersOpen)) {
        RemoveOption(text, "copyreg");
        RemoveOption(text, "copyclient");
        if (!parametersOpen)
            RemoveOption(text, "copy");
    }
    if (copy)
        *copy = read;
    if (text != before) {
        setField(station->options, text, kStationOptionLimit);
        changed = true;
    }
    return changed;
}
