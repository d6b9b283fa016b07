// The XML form of single records: elements, readers and whole files (the writers share the JSON
// form's in recordjson.cpp).
#include "dataserver/store/recordxml.h"

#include "dataserver/store/recordjson.h"
#include "platform/win/replacefile.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace recordxml {

namespace {

constexpr std::uint32_t kEnableBit = 0x20000000u;

const std::pair<const char*, const char*> kEscapes[] = {
    {"\"", "[dq]"},  {"'", "[q]"},           {"\\", "[slash]"}, {"/", "[backslash]"},
    {"<", "[leftswitch]"}, {">", "[rightswitch]"}, {"&", "[amp]"},
};

void ReadHex(std::string_view content, void* field, std::size_t n)
{
    // No "0" rule here: a content without a whole pair changes nothing.
    if (content.starts_with("-hex-"))
        content.remove_prefix(5);
    if (content.size() < 2)
        return;
    recordjson::ReadHexBlob(std::string("-hex-") + std::string(content), field, n);
}

void Hex(std::string_view text, std::string_view tag, void* field, std::size_t n)
{
    ReadHex(FindXmlElement(text, tag), field, n);
}

long long Int(std::string_view text, std::string_view tag) { return std::atoll(FindXmlElement(text, tag).c_str()); }
double Real(std::string_view text, std::string_view tag) { return std::atof(FindXmlElement(text, tag).c_str()); }

void Text(std::string_view text, std::string_view tag, char* field, std::size_t room)
{
    const std::string value = UnescapeXmlText(FindXmlElement(text, tag));
    const std::size_t n = std::min(room, value.size());
    std::memcpy(field, value.data(), n);
    field[n] = 0;
}

void EnableFromState(std::string_view text, CDescribe* rec)
{
    if (static_cast<std::uint32_t>(Int(text, "state")) & kEnableBit)
        rec->status |= kEnableBit;
    else
        rec->status &= ~kEnableBit;
}

void AnalogFrom(std::string_view text, CPropertyAnalogParameter& a)
{
    a._min = static_cast<float>(Real(text, "_min"));
    a._max = static_cast<float>(Real(text, "_max"));
    a.precision = static_cast<std::int32_t>(Int(text, "precision"));
    a.borderLL = static_cast<float>(Real(text, "lolo"));
    a.borderL = static_cast<float>(Real(text, "lo"));
    a.borderH = static_cast<float>(Real(text, "hi"));
    a.borderHH = static_cast<float>(Real(text, "hihi"));
    a.activeBorders = static_cast<std::uint32_t>(Int(text, "mask"));
    a._offset = static_cast<float>(Real(text, "_offset"));
    a.minViewport = static_cast<float>(Real(text, "gdimin"));
    a.maxViewport = static_cast<float>(Real(text, "gdimax"));
    a._base = static_cast<std::uint32_t>(Int(text, "_base"));
    const long long type = Int(text, "type");
    std::memset(&a.bordersAlgorithm, 0, sizeof a.bordersAlgorithm);
    a.bordersAlgorithm.type = type >= 1 && type <= 3 ? static_cast<std::int32_t>(type) : 0;
}

void LogicFrom(std::string_view content, CPropertyLogicParameter& l)
{
    long long count = Int(content, "count");
    if (count > CPropertyLogicParameter::kMaxItems || count < 0)
        count = CPropertyLogicParameter::kMaxItems;
    std::size_t cursor = 0;
    int stored = 0;
    while (cursor < content.size() && stored < count) {
        std::string tag;
        std::size_t end = std::string::npos;
        const std::string element = FirstXmlElement(content.substr(cursor), &tag, &end);
        if (end == std::string::npos)
            break;
        cursor += end;
        if (tag != "val")
            continue;
        const std::string name = UnescapeXmlText(FindXmlElement(element, "name"));
        auto& item = l.items[stored];
        std::memset(item.caption, 0, sizeof item.caption);
        std::memcpy(item.caption, name.data(), std::min(name.size(), sizeof item.caption - 1));
        item.state = static_cast<std::uint8_t>(std::atoi(FindXmlElement(element, "state").c_str()));
        ++stored;
    }
    l.count = static_cast<std::uint8_t>(stored);
    for (int i = stored; i < CPropertyLogicParameter::kMaxItems; ++i)
        l.items[i].caption[0] = 0;
}

} // namespace

std::string EscapeXmlText(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const char* escape = nullptr;
        for (const auto& [from, to] : kEscapes)
            if (c == from[0])
                escape = to;
        if (escape)
            out += escape;
        else
            out += c;
    }
    return out;
}

std::string UnescapeXmlText(std::string_view text)
{
    std::string out(text);
    for (const auto& [to, from] : kEscapes) {
        const std::size_t length = std::strlen(from);
        for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += 1)
            out.replace(at, length, to);
    }
    return out;
}

std::string XmlHexBlob(const void* bytes, std::size_t n)
{
    static const char kDigits[] = "0123456789abcdef";
    const auto* b = static_cast<const unsigned char*>(bytes);
    std::string out = "-hex-";
    for (std::size_t i = 0; i < n; ++i) {
        out += kDigits[b[i] & 0xF];
        out += kDigits[b[i] >> 4];
    }
    return out;
}

std::string FindXmlElement(std::string_view text, std::string_view tag, std::size_t* end)
{
    if (end)
        *end = std::string::npos;
    const std::string open = "<" + std::string(tag) + ">";
    std::size_t start = text.find(open);
    if (start != std::string_view::npos) {
        start += open.size();
    } else {
        const std::size_t withAttributes = text.find("<" + std::string(tag) + " ");
        if (withAttributes == std::string_view::npos)
            return {};
        const std::size_t close = text.find('>', withAttributes);
        if (close == std::string_view::npos)
            return {};
        start = close + 1;
    }
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t stop = text.find(closing, start);
    if (stop == std::string_view::npos)
        return {};
    if (end)
        *end = stop + closing.size();
    return std::string(text.substr(start, stop - start));
}

std::string FirstXmlElement(std::string_view text, std::string* tag, std::size_t* end)
{
    if (end)
        *end = std::string::npos;
    const std::size_t lt = text.find('<');
    if (lt == std::string_view::npos)
        return {};
    const std::size_t gt = text.find('>', lt);
    if (gt == std::string_view::npos)
        return {};
    std::size_t stop = text.find(' ', lt);
    if (stop == std::string_view::npos || stop > gt)
        stop = gt;
    const std::string name(text.substr(lt + 1, stop - lt - 1));
    if (tag)
        *tag = name;
    return FindXmlElement(text, name, end);
}

void ParameterRecordFromXml(std::string_view text, CDescribeOfParameter* p, bool readEnable)
{
    if (!p)
        return;
    EnableFromState(text, p);
    if (readEnable) {
        std::int32_t enable = 0;
        Hex(text, "enable", &enable, 4);
        if (enable)
            p->status |= kEnableBit;
        else
            p->status &= ~kEnableBit;
    }
    Hex(text, "gid", &p->gid, 4);
    Hex(text, "id_archive", &p->gidArchive, 4);
    Hex(text, "gid_donor", &p->gidDonor, 4);
    Hex(text, "list_input", &p->gidListInput, 8);
    Hex(text, "id_input", &p->gidInput, 4);
    p->type = static_cast<std::uint32_t>(Int(text, "typepar"));
    Hex(text, "categ", &p->category, 4);
    Text(text, "shortname", p->shortName, 59);
    Text(text, "name", p->name, 255);
    Text(text, "units", p->units, 15);
    Hex(text, "outflow", &p->gidOutflow, 4);
    Hex(text, "folder", &p->gidFolder, 4);
    Text(text, "info", p->sourceInfo, 79);
    const std::string analog = FindXmlElement(text, "analog");
    const std::string logic = FindXmlElement(text, "logic");
    if (!analog.empty())
        AnalogFrom(analog, p->propertyAnalog);
    else if (!logic.empty())
        LogicFrom(logic, p->propertyLogic);
    else
        return;
    Hex(text, "mapblink", &p->ruleEnableBlink, 8);
    Hex(text, "enablealert", &p->streamEnableAlert, 12);
    Hex(text, "enableblink", &p->streamEnableBlink, 12);
    Hex(text, "lastevent", &p->lastEvent, 14);
}

void FolderRecordFromXml(std::string_view text, CDescribeOfFolder* f)
{
    if (!f)
        return;
    EnableFromState(text, f);
    Hex(text, "gid", &f->gid, 4);
    Hex(text, "gidparent", &f->gidParent, 4);
    Text(text, "chrName", f->name, 511);
}

void StationRecordFromXml(std::string_view text, CDescribeOfStation* s)
{
    if (!s)
        return;
    EnableFromState(text, s);
    Hex(text, "gid", &s->gid, 4);
    Hex(text, "server", &s->type, 4);
    Hex(text, "port", &s->ipPort, 4);
    s->SetIPAddress(UnescapeXmlText(FindXmlElement(text, "ip")).c_str());
    Text(text, "name", s->name, 79);
    Text(text, "prim_", s->shortNote, 59);
    Hex(text, "refusal", &s->isShowRefusal, 4);
    Hex(text, "group", &s->gidUserGroup, 4);
    Hex(text, "level", &s->levelAccess, 4);
    Text(text, "param", s->options, 255);
    Text(text, "prim", s->note, 255);
}

bool WriteTextFile(const std::string& path, const std::string& text)
{
    // A dump others read is replaced whole.
    win::ReplaceOptions options;
    options.mode = 0644;
    return win::replaceFile(path, text, options);
}

bool ReadTextFile(const std::string& path, std::string* text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in || !text)
        return false;
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (content.empty())
        return false;
    if (in.bad()) {
        text->clear();
        return false;
    }
    *text = std::move(content);
    return true;
}

} // namespace recordxml
