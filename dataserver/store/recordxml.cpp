// The XML form of single records: elements, readers and whole files (the writers share the JSON
// form's in recordjson.cpp).
#include "dataserver/store/recordxml.h"

#include "dataserver/store/recordjson.h"
#include "dataserver/store/recordreader_p.h"
#include "platform/win/replacefile.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <utility>

namespace recordxml {

namespace {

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

// The elements of one XML text, for the shared readers (recordreader_p.h).
class XmlFields {
public:
    explicit XmlFields(std::string text) : m_text(std::move(text)) {}
    std::string Raw(std::string_view tag) const { return FindXmlElement(m_text, tag); }
    std::string Value(std::string_view tag) const { return UnescapeXmlText(Raw(tag)); }
    void Hex(std::string_view tag, void* field, std::size_t n) const { ReadHex(Raw(tag), field, n); }
    void Category(CGID_Categ& category) const { Hex("categ", &category, 4); }
    // A block is its element's content; an empty one counts as missing.
    std::optional<XmlFields> Analog() const { return Block("analog"); }
    std::optional<XmlFields> Logic() const { return Block("logic"); }
    int LogicItems(CPropertyLogicParameter& l, int count) const
    {
        std::size_t cursor = 0;
        int stored = 0;
        while (cursor < m_text.size() && stored < count) {
            std::string tag;
            std::size_t end = std::string::npos;
            const std::string element = FirstXmlElement(std::string_view(m_text).substr(cursor), &tag, &end);
            if (end == std::string::npos)
                break;
            cursor += end;
            if (tag != "val")
                continue;
            recordreader::TakeLogicItem(l, stored, UnescapeXmlText(FindXmlElement(element, "name")),
                                        std::atoi(FindXmlElement(element, "state").c_str()));
            ++stored;
        }
        return stored;
    }

private:
    std::optional<XmlFields> Block(std::string_view tag) const
    {
        std::string content = FindXmlElement(m_text, tag);
        if (content.empty())
            return std::nullopt;
        return XmlFields(std::move(content));
    }

    std::string m_text;
};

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
    recordreader::ParameterFrom(XmlFields(std::string(text)), p, readEnable);
}

void FolderRecordFromXml(std::string_view text, CDescribeOfFolder* f) { recordreader::FolderFrom(XmlFields(std::string(text)), f); }

void StationRecordFromXml(std::string_view text, CDescribeOfStation* s)
{
    recordreader::StationFrom(XmlFields(std::string(text)), s);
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
