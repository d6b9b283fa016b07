// The JSON form of single records.
#include "dataserver/store/recordjson.h"

#include "dataserver/store/records.h"
#include "dataserver/store/recordreader_p.h"
#include "dataserver/store/recordxml.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

namespace recordjson {

namespace {

using runtime::detail::cp1251;

using recordreader::kEnableBit;

// Members joined by commas; the last takes one only when asked.
class Members {
public:
    void Add(std::string_view key, const std::string& value)
    {
        // The value goes in exactly as given, without quotes or escaping, so text has to pass
        // through EscapeText first, as Text does, while numbers, blobs and nested objects are
        // added as they are.
        m_items.push_back("\"" + std::string(key) + "\":" + value);
    }
    void Int(std::string_view key, long long v) { Add(key, std::to_string(v)); }
    void Real(std::string_view key, double v)
    {
        // "%f" keeps six decimals, so 0.0000004 is written as 0.000000; fields that must survive
        // bit for bit go through Hex instead.
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        Add(key, text);
    }
    void Text(std::string_view key, const char* field, std::size_t room)
    {
        // strnlen stops at the terminator or at `room`, whichever comes first, so a field filled
        // to the brim is cut there rather than read beyond it.
        Add(key, EscapeText(std::string_view(field, strnlen(field, room))));
    }
    void Hex(std::string_view key, const void* field, std::size_t n) { Add(key, HexBlob(field, n)); }
    // Gives a key with nothing after the colon, as in "string": for a string parameter; the
    // presence of the key is the whole message.
    void Marker(std::string_view key) { Add(key, ""); }
    // With `last` false the text ends in a comma so that another piece can be appended directly:
    // items a and b give "a,b," and with `last` true "a,b". Without items the result is empty
    // either way.
    std::string Join(bool last) const
    {
        std::string out;
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            out += m_items[i];
            if (i + 1 < m_items.size() || !last)
                out += ",";
        }
        return out;
    }
    // Join(true) leaves no comma before the closing brace, so a reader that cuts the last inner
    // value at the next comma gets the brace along with it.
    std::string Object() const { return "{" + Join(true) + "}"; }
    void Nested(std::string_view key, const Members& inner) { Add(key, inner.Object()); }
    void Children(const char* word, const CGID_List& list)
    {
        // The list's identifier becomes part of the key as well as of the value: an all-zero
        // identifier under "modules_" gives "modules_0":items_0.
        const std::string blob = HexBlob(&list, 8);
        Add(std::string(word) + blob, "items_" + blob);
    }
    void Logic(const CPropertyLogicParameter& l);

private:
    // Kept as separate pieces until Join, because whether a comma follows an item depends on its
    // place and on the caller's `last`.
    std::vector<std::string> m_items;
};

// The same members as XML elements: no separators, every blob written out, the XML escapes.
class Elements {
public:
    void Add(std::string_view key, const std::string& content)
    {
        // Content is inserted unescaped, which lets Nested pass finished elements through; plain
        // text is escaped in Text before it arrives here.
        m_text += "<" + std::string(key) + ">" + content + "</" + std::string(key) + ">";
    }
    void Int(std::string_view key, long long v) { Add(key, std::to_string(v)); }
    void Real(std::string_view key, double v)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%f", v);
        Add(key, text);
    }
    void Text(std::string_view key, const char* field, std::size_t room)
    {
        Add(key, recordxml::EscapeXmlText(std::string_view(field, strnlen(field, room))));
    }
    void Hex(std::string_view key, const void* field, std::size_t n) { Add(key, recordxml::XmlHexBlob(field, n)); }
    void Marker(std::string_view key) { Add(key, ""); }
    // Elements need no separators, so the flag is ignored; the parameter exists so that the shared
    // writer templates can call Join on either class.
    std::string Join(bool) const { return m_text; }
    void Nested(std::string_view key, const Elements& inner) { Add(key, inner.m_text); }
    void Children(const char* word, const CGID_List& list)
    {
        // As in the JSON form the blob is part of the name, so here it ends up inside the opening
        // and closing tags.
        const std::string blob = recordxml::XmlHexBlob(&list, 8);
        Add(std::string(word) + blob, "items_" + blob);
    }
    void Logic(const CPropertyLogicParameter& l);

private:
    std::string m_text;
};

template <class T>
const char* At(const T* rec, std::size_t offset)
{
    return reinterpret_cast<const char*>(rec) + offset;
}

// M is Members or Elements; both offer the same calls, so one template defines the order of the
// members for both forms.
template <class M>
void Head(M& m, const CDescribe* rec)
{
    // The casts make a 32-bit value with its top bit set print as negative: 0xFFFFFFFF comes out
    // as -1.
    m.Int("this", static_cast<std::int32_t>(rec->idRecord));
    m.Int("next", static_cast<std::int32_t>(rec->idNext));
    m.Int("state", static_cast<std::int32_t>(rec->status));
    m.Hex("owner", &rec->gidListOwner, 8);
    m.Int("typedesc", static_cast<std::int32_t>(rec->typeDescribe));
}

template <class M>
M AnalogBlock(const CPropertyAnalogParameter& a)
{
    M m;
    // "_min", "_max" and "_base" travel as zero: the peers keep their own.
    m.Real("_min", 0);
    m.Real("_max", 0);
    m.Int("precision", a.precision);
    m.Real("lolo", a.borderLL);
    m.Real("lo", a.borderL);
    m.Real("hi", a.borderH);
    m.Real("hihi", a.borderHH);
    m.Int("mask", static_cast<std::int32_t>(a.activeBorders));
    m.Real("_offset", a._offset);
    m.Real("gdimin", a.minViewport);
    m.Real("gdimax", a.maxViewport);
    // Added as text, so it reads "0" and not the "0.000000" that Real would give.
    m.Add("_base", "0");
    m.Int("type", a.bordersAlgorithm.type);
    return m;
}

// A count above kMaxItems gives 0 and is not cut down to the limit: the table is then written
// without entries, and the loops of both Logic methods cannot run past the items array.
int LogicCount(const CPropertyLogicParameter& l) { return l.count > CPropertyLogicParameter::kMaxItems ? 0 : l.count; }

// Two entries named a and b give
// "logic":{"count":2,"val0":{"name":a,"state":0},"val1":{"name":b,"state":1}}. The number in the
// key is what JsonFields::LogicItems searches for.
void Members::Logic(const CPropertyLogicParameter& l)
{
    const int count = LogicCount(l);
    // The count keeps its comma also without entries.
    std::string out = "{\"count\":" + std::to_string(count) + ",";
    // The comma after the count already separates it from val0, so the loop adds one only from the
    // second entry on. Without entries the text is {"count":0,} and a search for "count" still
    // ends cleanly at its comma.
    for (int i = 0; i < count; ++i) {
        Members entry;
        entry.Text("name", l.items[i].caption, sizeof l.items[i].caption - 1);
        entry.Int("state", l.items[i].state);
        if (i)
            out += ",";
        out += "\"val" + std::to_string(i) + "\":" + entry.Object();
    }
    Add("logic", out + "}");
}

void Elements::Logic(const CPropertyLogicParameter& l)
{
    const int count = LogicCount(l);
    Elements table;
    table.Int("count", count);
    for (int i = 0; i < count; ++i) {
        Elements entry;
        entry.Text("name", l.items[i].caption, sizeof l.items[i].caption - 1);
        entry.Int("state", l.items[i].state);
        // Every entry has the same tag "val", without the index that the JSON form puts in its
        // keys; an entry's position in the sequence is its index.
        table.Nested("val", entry);
    }
    Nested("logic", table);
}

// The members of one JSON text, for the shared readers (recordreader_p.h).
class JsonFields {
public:
    explicit JsonFields(std::string_view text) : m_text(text) {}
    // Finds the first match anywhere in the text, whatever the nesting. The pattern includes the
    // opening quote, so "name" does not match inside "shortname", and a record's own name is found
    // before those of its logic entries because it is written earlier.
    std::string Raw(std::string_view key) const { return FindJsonValue(m_text, key, false); }
    // Unescaping has to follow the cut: while the text still says [comma], the search for the end
    // of the value cannot stop inside it.
    std::string Value(std::string_view key) const { return UnescapeText(Raw(key)); }
    void Hex(std::string_view key, void* field, std::size_t n) const { ReadHexBlob(Raw(key), field, n); }
    // The JSON form's peers keep their own categories: a parameter read from it has none.
    void Category(CGID_Categ& category) const { category = CGID_Categ(0xFFFFFFFFu); }
    // A block reads from its opening to the end of the text: its members come first.
    std::optional<JsonFields> Analog() const { return Block("\"analog\":{"); }
    std::optional<JsonFields> Logic() const { return Block("\"logic\":{"); }
    // Stores up to `count` entries and returns how many it handled. An entry that is not found
    // still counts and is stored with an empty name and state 0; the loop ends early once the
    // cursor passes the end of the text.
    int LogicItems(CPropertyLogicParameter& l, int count) const
    {
        std::size_t cursor = 0;
        int read = 0;
        for (int i = 0; i < count && cursor < m_text.size(); ++i) {
            const std::string pattern = "\"val" + std::to_string(i) + "\":{";
            const std::size_t at = m_text.find(pattern, cursor);
            const std::string_view entry = at == std::string_view::npos ? std::string_view() : m_text.substr(at);
            const std::string name = UnescapeText(FindJsonValue(entry, "name", false));
            // The state is the last member of its entry, so the found value usually carries the
            // closing brace, as in "1}"; atoi stops at the brace and yields 1.
            recordreader::TakeLogicItem(l, i, name, std::atoi(FindJsonValue(entry, "state", false).c_str()));
            ++read;
            // The cursor moves by the entry's usual length; the next search starts there.
            cursor += name.size() + std::to_string(i).size() + 18;
        }
        return read;
    }

private:
    // The result starts at the opening itself and is not cut at the closing brace, so a key
    // missing from the block can match a later member of the record. An absent block gives
    // nullopt.
    std::optional<JsonFields> Block(std::string_view opening) const
    {
        const std::size_t at = m_text.find(opening);
        if (at == std::string_view::npos)
            return std::nullopt;
        return JsonFields(m_text.substr(at));
    }

    // A view and not a copy: the caller's text must outlive this object and the blocks taken from
    // it.
    std::string_view m_text;
};

} // namespace

// ======================================================================= the pieces

std::string EscapeText(std::string_view text)
{
    // Replaces the characters that structure the format. FindJsonValue cuts at the first comma or
    // closing brace without regard to quotes, so a raw one inside a name would end the value
    // early. Other bytes pass unchanged.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '\\': out += "[slash]"; break;
        case ':': out += "[colon]"; break;
        case ',': out += "[comma]"; break;
        case '{': out += "[leftbrace]"; break;
        case '}': out += "[rightbrace]"; break;
        case '"': out += "[dq]"; break;
        default: out += c; break;
        }
    }
    return out;
}

std::string UnescapeText(std::string_view text)
{
    // Knows more tokens than EscapeText writes, such as [q] and [amp]. Here [slash] stands for the
    // backslash and [backslash] for the forward slash; EscapeText writes [slash] for a backslash,
    // so the two tables must change together.
    static const std::pair<const char*, const char*> kEscapes[] = {
        {"[dq]", "\""},          {"[q]", "'"},         {"[slash]", "\\"},      {"[backslash]", "/"},
        {"[leftswitch]", "<"},   {"[rightswitch]", ">"}, {"[amp]", "&"},       {"[colon]", ":"},
        {"[comma]", ","},        {"[leftbrace]", "{"}, {"[rightbrace]", "}"},
    };
    std::string out(text);
    for (const auto& [from, to] : kEscapes) {
        const std::size_t length = std::strlen(from);
        // The search resumes behind the inserted character. In "a[comma]b" the token is found at
        // 1, seven characters become one, and the search goes on at 2.
        for (std::size_t at = 0; (at = out.find(from, at)) != std::string::npos; at += std::strlen(to))
            out.replace(at, length, to);
    }
    return out;
}

std::string HexBlob(const void* bytes, std::size_t n)
{
    const auto* b = static_cast<const unsigned char*>(bytes);
    // A field of zeros shrinks to "0", which ReadHexBlob expands again by clearing the whole
    // field. A length of 0 gives "0" too.
    if (std::all_of(b, b + n, [](unsigned char c) { return c == 0; }))
        return "0";
    static const char kDigits[] = "0123456789abcdef";
    std::string out = "-hex-";
    for (std::size_t i = 0; i < n; ++i) {
        // The low half of each byte comes first: 0x1A is written "a1", and the bytes 01 00 00 00
        // become "-hex-10000000". ReadHexBlob relies on the same order.
        out += kDigits[b[i] & 0xF];
        out += kDigits[b[i] >> 4];
    }
    return out;
}

void ReadHexBlob(std::string_view value, void* bytes, std::size_t n)
{
    // An empty value is also what FindJsonValue returns for a missing key, so the field keeps what
    // it held; clearing it takes an explicit "0".
    if (value.empty())
        return;
    auto* b = static_cast<unsigned char*>(bytes);
    if (value == "0") {
        std::memset(b, 0, n);
        return;
    }
    // The prefix is optional: bare digits are read the same way.
    if (value.starts_with("-hex-"))
        value.remove_prefix(5);
    // Only lower-case digits are recognised, matching HexBlob; any other character counts as 0 and
    // is not reported.
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        return 0;
    };
    // Bounded by the field and by the text: surplus digits and an odd last one are ignored, and a
    // short value fills the leading bytes and leaves the rest as they were.
    const std::size_t pairs = std::min(value.size() / 2, n);
    for (std::size_t i = 0; i < pairs; ++i)
        b[i] = static_cast<unsigned char>(digit(value[2 * i]) | digit(value[2 * i + 1]) << 4);
}

// Returns a copy of what follows the key, up to the first comma, or for an object the text between
// its brace and the first closing brace, so an object holding another is cut at the inner one. In
// "gid":-hex-10000000,"name":a, the key gid gives "-hex-10000000" and sets *end to 20, just behind
// the comma.
std::string FindJsonValue(std::string_view text, std::string_view key, bool object, std::size_t* end)
{
    std::string pattern = "\"" + std::string(key) + "\":";
    if (object)
        pattern += "{";
    const std::size_t at = text.find(pattern);
    if (at == std::string_view::npos) {
        // A missing key and an unterminated value both set *end to the text's length, so a caller
        // that walks on from there stops.
        if (end)
            *end = text.size();
        return {};
    }
    const std::size_t start = at + pattern.size();
    const std::size_t stop = text.find(object ? '}' : ',', start);
    if (stop == std::string_view::npos) {
        if (end)
            *end = text.size();
        return std::string(text.substr(start));
    }
    if (end)
        *end = stop + 1;
    return std::string(text.substr(start, stop - start));
}

// ======================================================================= writers

template <class M>
std::string WriteParameterRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* p = static_cast<const CDescribeOfParameter*>(rec);
    M m;
    if (omitHead) {
        // Without the head the status would be lost, so its enable bit alone travels, widened to a
        // four-byte 1 or 0 and written as a blob.
        const std::int32_t enable = (rec->status & kEnableBit) ? 1 : 0;
        m.Hex("enable", &enable, 4);
    } else {
        Head(m, rec);
    }
    m.Hex("gid", &p->gid, 4);
    m.Hex("id_archive", &p->gidArchive, 4);
    m.Hex("gid_donor", &p->gidDonor, 4);
    m.Hex("list_input", &p->gidListInput, 8);
    m.Hex("id_input", &p->gidInput, 4);
    m.Int("typepar", static_cast<std::int32_t>(p->type));
    m.Hex("categ", &p->category, 4);
    // The last argument is the greatest number of bytes taken from the field; longer text is cut
    // there.
    m.Text("shortname", p->shortName, 59);
    m.Text("name", p->name, 255);
    m.Text("units", p->units, 15);
    m.Hex("outflow", &p->gidOutflow, 4);
    m.Hex("folder", &p->gidFolder, 4);
    m.Text("info", p->sourceInfo, 79);
    // The type decides which property block is written, and with it how a reader must understand
    // the record.
    switch (p->type) {
    case CDescribeOfParameter::TypeDiscrete:
        m.Logic(p->propertyLogic);
        break;
    case CDescribeOfParameter::TypeString:
        m.Marker("string");
        // String and outflow parameters end here with just a marker: the blink and alert rules and
        // the last event below are not written for them.
        return m.Join(last);
    case CDescribeOfParameter::TypeOutflow:
        m.Marker("stock");
        return m.Join(last);
    default:
        // A type without a case of its own is written as analog, so a newly added type gets this
        // block until it is given a case.
        m.Nested("analog", AnalogBlock<M>(p->propertyAnalog));
        break;
    }
    m.Hex("mapblink", &p->ruleEnableBlink, 8);
    m.Hex("enablealert", &p->streamEnableAlert, 12);
    m.Hex("enableblink", &p->streamEnableBlink, 12);
    m.Hex("lastevent", &p->lastEvent, 14);
    return m.Join(last);
}

template <class M>
std::string WriteStationRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* s = static_cast<const CDescribeOfStation*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    m.Hex("gid", &s->gid, 4);
    m.Hex("server", &s->type, 4);
    m.Hex("port", &s->ipPort, 4);
    m.Text("ip", s->ipAddress, 29);
    m.Text("name", s->name, 79);
    // "prim_" takes the short note and "prim" the long one further down. The closing quote in the
    // search pattern keeps the two keys apart.
    m.Text("prim_", s->shortNote, 59);
    m.Hex("refusal", &s->isShowRefusal, 4);
    m.Hex("group", &s->gidUserGroup, 4);
    m.Hex("level", &s->levelAccess, 4);
    m.Text("param", s->options, 255);
    m.Text("prim", s->note, 255);
    return m.Join(last);
}

template <class M>
std::string WriteFolderRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* f = static_cast<const CDescribeOfFolder*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    m.Hex("gid", &f->gid, 4);
    m.Hex("gidparent", &f->gidParent, 4);
    m.Text("chrName", f->name, 511);
    return m.Join(last);
}

// The members a complex and a module share after the head: the kind's word, the object, its
// options, its diagnostic parameter, the list of its children ("list_modul" for both) and its types.
template <class M, class R>
void HardwareMembers(M& m, const R* c, const char* word, const CGID_List& children)
{
    // The word is added without escaping, so it must not contain a comma, brace or quote, or
    // markup characters in the XML form.
    m.Add("prim", word);
    // "id_input" carries the object's own identifier here, whereas in a parameter record the same
    // key carries the identifier of its input.
    m.Hex("id_input", &c->gid, 4);
    m.Text("name", c->name, sizeof c->name - 1);
    m.Text("params", c->options, sizeof c->options - 1);
    m.Hex("id_par", &c->gidDiagParameter, 4);
    m.Hex("list_modul", &children, 8);
    m.Hex("typepar", &c->typeParameter, 4);
    m.Hex("typeobj", &c->type, 4);
    m.Hex("extern", &c->externalData, 4);
}

template <class M>
std::string WriteComplexRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* c = static_cast<const CDescribeOfComplex*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    HardwareMembers(m, c, cp1251(u8"комплекс").data(), c->gidListModule);
    // The list already went out under "list_modul"; this second member repeats its identifier
    // inside the key.
    m.Children("modules_", c->gidListModule);
    return m.Join(last);
}

template <class M>
std::string WriteModuleRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* c = static_cast<const CDescribeOfModul*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    // The input list travels under the key "list_modul", because HardwareMembers uses that one key
    // for the children of either kind.
    HardwareMembers(m, c, cp1251(u8"модуль").data(), c->gidListInput);
    m.Hex("address", &c->address, 4);
    m.Hex("countinput", &c->countInput, 4);
    m.Hex("pooling", &c->pooling, 4);
    m.Children("inputs_", c->gidListInput);
    return m.Join(last);
}

template <class M>
std::string WriteInputRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* c = static_cast<const CDescribeOfInput*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    m.Add("prim", cp1251(u8"вход").data());
    m.Hex("id_input", &c->gid, 4);
    m.Text("name", c->name, sizeof c->name - 1);
    m.Text("params", c->options, sizeof c->options - 1);
    // Here "id_par" is the input's parameter; in complexes and modules the same key holds the
    // diagnostic parameter.
    m.Hex("id_par", &c->gidParameter, 4);
    m.Hex("typepar", &c->typeParameter, 4);
    m.Hex("typeobj", &c->type, 4);
    m.Hex("extern", &c->ioExternalData, 4);
    m.Hex("action", &c->typeAction, 4);
    m.Hex("actiondeltatime", &c->periodGeneration, 4);
    m.Hex("actiondeltavalue", &c->deadbands, 4);
    m.Hex("refusal", &c->typeRefusal, 4);
    m.Hex("refusalfrequency", &c->refusalFrequency, 4);
    m.Hex("refusaldeltavalue", &c->refusalDeltaValue, 4);
    m.Hex("lastevent", &c->lastEvent, 14);
    m.Hex("lockstream", &c->lockStream, 4);
    // The limits, offset and base go out as raw bytes, so they keep their exact bits, unlike the
    // decimal values of a parameter's analog block.
    m.Hex("min", &c->minValue, 4);
    m.Hex("max", &c->maxValue, 4);
    m.Hex("offset", &c->offset, 4);
    m.Hex("base", &c->base, 4);
    m.Text("extaddr", c->extAddress, sizeof c->extAddress - 1);
    m.Text("extname", c->extName, sizeof c->extName - 1);
    m.Text("exttype", c->extType, sizeof c->extType - 1);
    return m.Join(last);
}

template <class M>
std::string WriteArchiveRecord(const CDescribe* rec, bool omitHead, bool last)
{
    const auto* a = static_cast<const CDescribeOfArchive*>(rec);
    M m;
    if (!omitHead)
        Head(m, rec);
    m.Hex("gid", &a->gid, 4);
    m.Text("name", a->name, sizeof a->name - 1);
    m.Hex("signal", &a->signal, 4);
    m.Hex("cashbeforesignal", &a->cashBeforeSignal, 4);
    m.Hex("mincashaftersignal", &a->minCashAfterSignal, 4);
    m.Hex("maxcashaftersignal", &a->maxCashAfterSignal, 4);
    m.Hex("perioddublicate", &a->periodSaveDuplicateEvent, 4);
    m.Hex("eventperrecord", &a->eventPerRecord, 4);
    // The key "daysfororig" carries durationStore.
    m.Hex("daysfororig", &a->durationStore, 4);
    m.Hex("daysforcopy", &a->daysForCopy, 4);
    return m.Join(last);
}

// Shared by list records, which place these members at their own level, and by device records,
// which nest them once for each of their two built-in lists.
template <class M>
M ListPart(const ListHead& h)
{
    M m;
    m.Int("typelist", static_cast<std::int32_t>(h.kind));
    m.Hex("gid_list", &h.list, 8);
    m.Int("last", h.last);
    m.Int("count", static_cast<std::int32_t>(h.count));
    return m;
}

template <class M>
std::string WriteListRecord(const CDescribe* rec, bool last)
{
    // The cast reinterprets the same address without adjusting it, so the record must really be a
    // list record; nothing here checks its type.
    const auto* l = reinterpret_cast<const CDescribeOfList*>(rec);
    M m;
    Head(m, rec);
    const M part = ListPart<M>(l->head);
    // Both pieces are joined with `last` false, so each ends in a comma and the tail can follow
    // directly; only the tail obeys the caller's flag. In the XML form the pieces are simply put
    // one after another.
    std::string out = m.Join(false) + part.Join(false);
    M tail;
    tail.Hex("data", &l->counterA, 4);
    tail.Hex("auxdata", &l->counterB, 4);
    return out + tail.Join(last);
}

template <class M>
std::string WriteDeviceRecord(const CDescribe* rec, bool last)
{
    const auto* d = reinterpret_cast<const CDescribeOfDevice*>(rec);
    M m;
    Head(m, rec);
    m.Hex("gid", &d->device, 4);
    m.Int("typedevice", static_cast<std::int32_t>(d->deviceClass));
    m.Int("SizeOneItemData", static_cast<std::int32_t>(d->reserved116[0]));
    m.Int("CountItemDataInRecords", static_cast<std::int32_t>(d->reserved116[1]));
    m.Int("CountRecords", static_cast<std::int32_t>(d->recordCount));
    m.Int("SizeRecord", static_cast<std::int32_t>(d->recordSize));
    m.Int("SizeFile", d->fileSize);
    m.Int("SizePortion", static_cast<std::int32_t>(d->growStep));
    m.Nested("listfree", ListPart<M>(d->allocatorHead));
    m.Nested("listuser", ListPart<M>(d->listsHead));
    std::uint32_t aux[2];
    // Copies the first eight bytes of the field as two 32-bit numbers; memcpy avoids any demand on
    // the field's type or alignment.
    std::memcpy(aux, d->nextDeviceNumber, sizeof aux);
    m.Int("AuxData", static_cast<std::int32_t>(aux[0]));
    m.Int("AuxData1", static_cast<std::int32_t>(aux[1]));
    m.Text("chrPath", d->path, sizeof d->path - 1);
    return m.Join(last);
}

template <class M>
std::string WriteRecord(const CDescribe* rec, bool omitHead, bool last)
{
    if (!rec)
        return {};
    // Chooses the writer by the record's own type code. Each writer casts to the structure of its
    // kind without checking, so a code paired with the wrong writer would read foreign fields.
    switch (static_cast<int>(rec->typeDescribe)) {
    case 105: return WriteStationRecord<M>(rec, omitHead, last);
    case 114: return WriteInputRecord<M>(rec, omitHead, last);
    case 115: return WriteModuleRecord<M>(rec, omitHead, last);
    case 116: return WriteComplexRecord<M>(rec, omitHead, last);
    case 117: return WriteParameterRecord<M>(rec, omitHead, last);
    case 862: return WriteFolderRecord<M>(rec, omitHead, last);
    // Other codes give an empty string. Archive, list and device records have no case here and are
    // written by calling their own functions.
    default: return {};
    }
}

std::string RecordToJson(const CDescribe* r, bool o, bool l) { return WriteRecord<Members>(r, o, l); }
// Unlike RecordToJson, the functions for one kind test neither for null nor for the type code: the
// caller must pass an existing record of that kind.
std::string ParameterRecordToJson(const CDescribe* r, bool o, bool l) { return WriteParameterRecord<Members>(r, o, l); }
std::string StationRecordToJson(const CDescribe* r, bool o, bool l) { return WriteStationRecord<Members>(r, o, l); }
std::string FolderRecordToJson(const CDescribe* r, bool o, bool l) { return WriteFolderRecord<Members>(r, o, l); }
std::string ComplexRecordToJson(const CDescribe* r, bool o, bool l) { return WriteComplexRecord<Members>(r, o, l); }
std::string ModuleRecordToJson(const CDescribe* r, bool o, bool l) { return WriteModuleRecord<Members>(r, o, l); }
std::string InputRecordToJson(const CDescribe* r, bool o, bool l) { return WriteInputRecord<Members>(r, o, l); }
std::string ArchiveRecordToJson(const CDescribe* r, bool o, bool l) { return WriteArchiveRecord<Members>(r, o, l); }
std::string ListRecordToJson(const CDescribe* r, bool l) { return WriteListRecord<Members>(r, l); }
std::string DeviceRecordToJson(const CDescribe* r, bool l) { return WriteDeviceRecord<Members>(r, l); }

} // namespace recordjson

namespace recordxml {

using namespace recordjson;

// The XML functions have no `last` parameter and pass true, since Elements::Join ignores it.
std::string RecordToXml(const CDescribe* r, bool o) { return WriteRecord<Elements>(r, o, true); }
std::string ParameterRecordToXml(const CDescribe* r, bool o) { return WriteParameterRecord<Elements>(r, o, true); }
std::string StationRecordToXml(const CDescribe* r, bool o) { return WriteStationRecord<Elements>(r, o, true); }
std::string FolderRecordToXml(const CDescribe* r, bool o) { return WriteFolderRecord<Elements>(r, o, true); }
std::string ComplexRecordToXml(const CDescribe* r, bool o) { return WriteComplexRecord<Elements>(r, o, true); }
std::string ModuleRecordToXml(const CDescribe* r, bool o) { return WriteModuleRecord<Elements>(r, o, true); }
std::string InputRecordToXml(const CDescribe* r, bool o) { return WriteInputRecord<Elements>(r, o, true); }
std::string ArchiveRecordToXml(const CDescribe* r, bool o) { return WriteArchiveRecord<Elements>(r, o, true); }
std::string ListRecordToXml(const CDescribe* r) { return WriteListRecord<Elements>(r, true); }
std::string DeviceRecordToXml(const CDescribe* r) { return WriteDeviceRecord<Elements>(r, true); }
std::string RecordHeadToXml(const CDescribe* r)
{
    if (!r)
        return {};
    Elements m;
    Head(m, r);
    return m.Join(true);
}

} // namespace recordxml

namespace recordjson {

// ======================================================================= readers

void ParameterRecordFromJson(std::string_view text, CDescribeOfParameter* p, bool readEnable)
{
    // JsonFields supplies the values while recordreader::ParameterFrom decides which fields to
    // take, so a change there reaches every form that shares the reader.
    recordreader::ParameterFrom(JsonFields(text), p, readEnable);
}

void FolderRecordFromJson(std::string_view text, CDescribeOfFolder* f) { recordreader::FolderFrom(JsonFields(text), f); }

void StationRecordFromJson(std::string_view text, CDescribeOfStation* s)
{
    recordreader::StationFrom(JsonFields(text), s);
}

} // namespace recordjson
