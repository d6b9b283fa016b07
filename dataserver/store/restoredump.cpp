// The restore dump and the parameter import.
#include "dataserver/store/restoredump.h"

#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/recordxml.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storeinterfaces.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/sharedfolders.h"
#include "runtime/records/describe.h"
#include "runtime/records/enumnames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>

namespace restoredump {

namespace {

using runtime::detail::cp1251;

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"windows-1251\"?><root>";

// A plain file name: no separator, no parent reference.
bool PlainName(const std::string& name)
{
    return !name.empty() && name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name != "." && name != "..";
}

std::string ItemContent(CDescribe* rec, bool full)
{
    if (!full)
        return recordxml::RecordHeadToXml(rec);
    switch (static_cast<int>(rec->typeDescribe)) {
    case 102: return recordxml::ListRecordToXml(rec);
    case 103: return recordxml::DeviceRecordToXml(rec);
    case 114: return recordxml::InputRecordToXml(rec, false);
    case 115: return recordxml::ModuleRecordToXml(rec, false);
    case 116: return recordxml::ComplexRecordToXml(rec, false);
    case 117: return recordxml::ParameterRecordToXml(rec, false);
    default: return recordxml::RecordHeadToXml(rec);
    }
}

std::string Item(int number, const std::string& content)
{
    return "<item><idx>" + std::to_string(number) + "</idx>" + content + "</item>\r\n";
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    if (from.empty())
        return;
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
}

} // namespace

std::string DumpFolder()
{
    char path[4096] = {};
    if (!GetAllUserFolderApplicationData(path, "prf", 1))
        return {};
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    if (st.st_uid != ::geteuid())
        return {};
    // Dumps hold the whole configuration and imports write it: only this user may write here.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) && ::chmod(path, st.st_mode & ~(S_IWGRP | S_IWOTH) & 07777) != 0)
        return {};
    return path;
}

bool MarkerExists()
{
    struct stat st {};
    return ::stat((storeenv::ProjectPath() + "/restore.dev").c_str(), &st) == 0;
}

void DumpRecordFile(CDeviceRecordsAsFile* file, const CDescribeOfDevice* desc)
{
    if (!file || !desc || !MarkerExists())
        return;
    char name[48] = {};
    desc->device.GetNameDevice(name);
    const std::string folder = DumpFolder();
    if (folder.empty() || !PlainName(name))
        return;
    std::string full = kDeclaration, heads = kDeclaration, lists = kDeclaration;
    std::map<std::string, std::string> groups;
    const std::string unreadable =
        "<error>" + recordxml::EscapeXmlText(cp1251(u8"запись недоступна").data()) + "</error>";
    const CGID_List nullList;
    for (std::uint32_t a = 0; a < desc->recordCount; ++a) {
        CDescribe* rec = file->GetRecord(static_cast<int>(a), nullptr);
        const std::string fullItem = Item(static_cast<int>(a), rec ? ItemContent(rec, true) : unreadable);
        full += fullItem;
        heads += Item(static_cast<int>(a), rec ? ItemContent(rec, false) : unreadable);
        groups[recordxml::XmlHexBlob(rec ? &rec->gidListOwner : &nullList, 8)] += fullItem;
        if (rec)
            file->ReleaseRecord(rec, 0, nullptr);
    }
    for (const auto& [key, items] : groups)
        lists += "<list_" + key + ">" + items + "</list_" + key + ">\r\n";
    // A member list whose placeholder stands in a record moves into it.
    for (const auto& [key, items] : groups) {
        const std::string placeholder = "items_" + key;
        if (lists.find(placeholder) == std::string::npos)
            continue;
        ReplaceAll(lists, items, "");
        std::string nested = items;
        ReplaceAll(nested, "<item>", "<item_" + key + ">");
        ReplaceAll(nested, "</item>", "</item_" + key + ">");
        ReplaceAll(lists, placeholder, nested);
    }
    full += "</root>";
    heads += "</root>";
    lists += "</root>";
    const std::string base = folder + "/" + name;
    recordxml::WriteTextFile(base + ".log", full);
    recordxml::WriteTextFile(base + ".struct.log", heads);
    recordxml::WriteTextFile(base + ".xml", lists);
}

namespace {

// Fills `p` from an item and offers it to the list; the attempt goes to the log. The added record
// (one reference for the caller) or null when refused.
CDescribe* TryImport(CInterListItem* parameters, const std::string& item, CDescribeOfParameter* p, std::string* log)
{
    recordxml::ParameterRecordFromXml(item, p, false);
    // A restored parameter keeps its identifier: one whose identifier the list already holds is
    // refused (adding it would give it a fresh number of this station, a second parameter).
    const std::uint32_t wanted = p->gid.AsValue();
    CDescribe* added = nullptr;
    std::string refusal;
    if (parameters->FindByKey(wanted)) {
        refusal = cp1251(u8"Обнаружен дубликат записи ").data() +
                  CreateNameInterface(EInterface(IDI_EDescribeOfParameter)).toStdString() +
                  " unique=" + std::to_string(wanted) + " name=" + std::string(p->name, strnlen(p->name, 255));
    } else if (!(added = parameters->AddNewObject(p))) {
        refusal = parameters->LastError();
    }
    std::string report = "FromStream " + refusal;
    report = report.substr(0, 255);
    CString gidName;
    p->gid.String(gidName);
    char line[1024];
    std::snprintf(line, sizeof line, "gid=[%s] report=[%s]---------------name=[%s]xd\n", gidName.GetString(),
                  report.c_str(), p->name);
    *log += line;
    return added;
}

} // namespace

void ImportParameters(const std::string& fileName, CInterListItem* parameters)
{
    if (!parameters || MarkerExists() || !PlainName(fileName))
        return;
    const std::string folder = DumpFolder();
    if (folder.empty())
        return;
    const std::string path = folder + "/" + fileName + ".make";
    std::string text;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    if (!recordxml::ReadTextFile(path, &text))
        return; // unreadable or empty: nothing to import, the file is left for whoever made it
    // The counters are taken by drawing (which moves them and uses up a one-shot override of the
    // next number); they are put back at once, so an import that adds nothing leaves them as they were.
    std::uint32_t a = parameters->NextId();
    parameters->SetNextId(a);
    std::uint32_t b = parameters->NextIdAlt();
    parameters->SetNextIdAlt(b);
    const std::uint16_t self = storeenv::CurrentUser();
    int own = 0, local = 0;
    std::string log;
    const std::size_t root = text.find("<root>");
    std::string_view rest = root == std::string::npos ? std::string_view() : std::string_view(text).substr(root + 6);
    while (!rest.empty()) {
        std::string tag;
        std::size_t end = std::string::npos;
        const std::string item = recordxml::FirstXmlElement(rest, &tag, &end);
        if (end == std::string::npos)
            break;
        rest.remove_prefix(end);
        if (tag != "item")
            continue;
        std::uint32_t gid = 0xFFFFFFFFu;
        const std::string gidText = recordxml::FindXmlElement(item, "gid");
        if (gidText.size() > 5)
            recordjson::ReadHexBlob(gidText, &gid, 4);
        if (std::atoi(recordxml::FindXmlElement(item, "typedesc").c_str()) != 117 || (gid & 0xFFFF) != self)
            continue;
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        if (!image)
            continue;
        auto* p = static_cast<CDescribeOfParameter*>(image);
        // A refused record is filled again from the item after it, whichever record that item
        // holds, until the list takes it or no item follows; an item read so is not walked again.
        CDescribe* added = TryImport(parameters, item, p, &log);
        while (!added) {
            std::size_t next = std::string::npos;
            const std::string further = recordxml::FindXmlElement(rest, "item", &next);
            if (next == std::string::npos)
                break;
            rest.remove_prefix(next);
            added = TryImport(parameters, further, p, &log);
        }
        if (added) {
            const std::uint32_t id = p->gid.AsValue();
            const std::uint16_t station = static_cast<std::uint16_t>(id);
            const std::uint32_t number = id >> 16;
            if (station == self) {
                a = (a & 0xFFFF) | (std::max(a >> 16, number) << 16);
                ++own;
            } else if (station == 0) {
                b = (b & 0xFFFF) | (std::max(b >> 16, number) << 16);
                ++local;
            }
            parameters->ReleaseRecord(added, 0);
        }
        CDescribe::ReleaseDescribe(image);
    }
    if (own) {
        a += 0x10000u;
        parameters->SetNextId(a);
    }
    if (local) {
        b += 0x10000u;
        parameters->SetNextIdAlt(b);
    }
    recordxml::WriteTextFile(path + ".log", log);
    std::remove(path.c_str());
}

} // namespace restoredump
