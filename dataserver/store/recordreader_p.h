#pragma once
// The readers of single records that the JSON form (recordjson.cpp) and the XML form
// (recordxml.cpp) share: which members a parameter, a folder and a station take, in which order,
// and how the enable bit, the analog block and the logic table's bounds are read. Not API.
//
// A form gives a fields class `F` over one text:
//   std::string Raw(key)            the member's value as it stands, or empty
//   std::string Value(key)          the same with the form's text escapes undone
//   void Hex(key, field, n)         a hex blob into n bytes, by the form's rules for a short or
//                                   missing value
//   void Category(CGID_Categ&)      the parameter's category (the forms differ)
//   std::optional<F> Analog()       the analog block, when the text has one
//   std::optional<F> Logic()        the logic table, when the text has one
//   int LogicItems(l, count)        reads at most `count` entries into `l.items`, answers how many
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace recordreader {

constexpr std::uint32_t kEnableBit = 0x20000000u;

template <class F>
long long Int(const F& f, std::string_view key)
{
    return std::atoll(f.Raw(key).c_str());
}

template <class F>
double Real(const F& f, std::string_view key)
{
    return std::atof(f.Raw(key).c_str());
}

// At most `room` bytes of the text and its terminating zero.
template <class F>
void Text(const F& f, std::string_view key, char* field, std::size_t room)
{
    const std::string value = f.Value(key);
    const std::size_t n = std::min(room, value.size());
    std::memcpy(field, value.data(), n);
    field[n] = 0;
}

inline void SetEnable(CDescribe* rec, bool enable)
{
    if (enable)
        rec->status |= kEnableBit;
    else
        rec->status &= ~kEnableBit;
}

template <class F>
void EnableFromState(const F& f, CDescribe* rec)
{
    SetEnable(rec, static_cast<std::uint32_t>(Int(f, "state")) & kEnableBit);
}

template <class F>
void AnalogFrom(const F& f, CPropertyAnalogParameter& a)
{
    a._min = static_cast<float>(Real(f, "_min"));
    a._max = static_cast<float>(Real(f, "_max"));
    a.precision = static_cast<std::int32_t>(Int(f, "precision"));
    a.borderLL = static_cast<float>(Real(f, "lolo"));
    a.borderL = static_cast<float>(Real(f, "lo"));
    a.borderH = static_cast<float>(Real(f, "hi"));
    a.borderHH = static_cast<float>(Real(f, "hihi"));
    a.activeBorders = static_cast<std::uint32_t>(Int(f, "mask"));
    a._offset = static_cast<float>(Real(f, "_offset"));
    a.minViewport = static_cast<float>(Real(f, "gdimin"));
    a.maxViewport = static_cast<float>(Real(f, "gdimax"));
    a._base = static_cast<std::uint32_t>(Int(f, "_base"));
    const long long type = Int(f, "type");
    std::memset(&a.bordersAlgorithm, 0, sizeof a.bordersAlgorithm);
    a.bordersAlgorithm.type = type >= 1 && type <= 3 ? static_cast<std::int32_t>(type) : 0;
}

// A count outside 0..kMaxItems reads up to kMaxItems entries; the count becomes what was read and
// the captions behind it are emptied.
template <class F>
void LogicFrom(const F& f, CPropertyLogicParameter& l)
{
    long long count = Int(f, "count");
    if (count > CPropertyLogicParameter::kMaxItems || count < 0)
        count = CPropertyLogicParameter::kMaxItems;
    const int read = f.LogicItems(l, static_cast<int>(count));
    l.count = static_cast<std::uint8_t>(read);
    for (int i = read; i < CPropertyLogicParameter::kMaxItems; ++i)
        l.items[i].caption[0] = 0;
}

// An entry's caption (at most its room less the terminating zero, the rest zeroed) and state.
inline void TakeLogicItem(CPropertyLogicParameter& l, int i, const std::string& caption, int state)
{
    auto& item = l.items[i];
    std::memset(item.caption, 0, sizeof item.caption);
    std::memcpy(item.caption, caption.data(), std::min(caption.size(), sizeof item.caption - 1));
    item.state = static_cast<std::uint8_t>(state);
}

template <class F>
void ParameterFrom(const F& f, CDescribeOfParameter* p, bool readEnable)
{
    if (!p)
        return;
    EnableFromState(f, p);
    if (readEnable) {
        std::int32_t enable = 0;
        f.Hex("enable", &enable, 4);
        SetEnable(p, enable != 0);
    }
    f.Hex("gid", &p->gid, 4);
    f.Hex("id_archive", &p->gidArchive, 4);
    f.Hex("gid_donor", &p->gidDonor, 4);
    f.Hex("list_input", &p->gidListInput, 8);
    f.Hex("id_input", &p->gidInput, 4);
    p->type = static_cast<std::uint32_t>(Int(f, "typepar"));
    f.Category(p->category);
    Text(f, "shortname", p->shortName, 59);
    Text(f, "name", p->name, 255);
    Text(f, "units", p->units, 15);
    f.Hex("outflow", &p->gidOutflow, 4);
    f.Hex("folder", &p->gidFolder, 4);
    Text(f, "info", p->sourceInfo, 79);
    if (const auto analog = f.Analog())
        AnalogFrom(*analog, p->propertyAnalog);
    else if (const auto logic = f.Logic())
        LogicFrom(*logic, p->propertyLogic);
    else
        return; // strings and outflows end here
    f.Hex("mapblink", &p->ruleEnableBlink, 8);
    f.Hex("enablealert", &p->streamEnableAlert, 12);
    f.Hex("enableblink", &p->streamEnableBlink, 12);
    f.Hex("lastevent", &p->lastEvent, 14);
}

template <class F>
void FolderFrom(const F& f, CDescribeOfFolder* rec)
{
    if (!rec)
        return;
    EnableFromState(f, rec);
    f.Hex("gid", &rec->gid, 4);
    f.Hex("gidparent", &rec->gidParent, 4);
    Text(f, "chrName", rec->name, 511);
}

template <class F>
void StationFrom(const F& f, CDescribeOfStation* s)
{
    if (!s)
        return;
    EnableFromState(f, s);
    f.Hex("gid", &s->gid, 4);
    f.Hex("server", &s->type, 4);
    f.Hex("port", &s->ipPort, 4);
    s->SetIPAddress(f.Value("ip").c_str());
    Text(f, "name", s->name, 79);
    Text(f, "prim_", s->shortNote, 59);
    f.Hex("refusal", &s->isShowRefusal, 4);
    f.Hex("group", &s->gidUserGroup, 4);
    f.Hex("level", &s->levelAccess, 4);
    Text(f, "param", s->options, 255);
    Text(f, "prim", s->note, 255);
}

} // namespace recordreader
