// The restore dump and the parameter import.
#include "dataserver/store/restoredump.h"

#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/recordxml.h"
#include "dataserver/store/storeenv.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storetrace.h"
#include "platform/win/replacefile.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/sharedfolders.h"
#include "runtime/records/describe.h"
#include "runtime/records/enumnames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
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

// A dump or a log holds the configuration: written whole, readable by this user only.
bool WritePrivateFile(const std::string& path, const std::string& text)
{
    win::ReplaceOptions options;
    options.mode = 0600;
    return win::replaceFile(path, text, options);
}

void Refuse(const std::string& text) { storetrace::Common(text.c_str(), storetrace::kFailure); }

// The contents of the import file when it is a regular file of this user (read through one
// descriptor, so what was checked is what is read); false, with a message, otherwise.
bool ReadOwnFile(const std::string& path, std::string* text)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok && st.st_uid != ::geteuid()) {
        Refuse("restore: " + path + " is not imported: it belongs to user " + std::to_string(st.st_uid) +
               ", not to this one");
        ok = false;
    }
    std::string content;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            ok = false;
        } else if (n == 0) {
            break;
        } else {
            content.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!ok || content.empty())
        return false;
    *text = std::move(content);
    return true;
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
    // The levels above are shared by the station's programs; "prf" itself is made here, for its
    // owner only (the shared levels' mode would let the group write).
    char project[4096] = {};
    if (!GetAllUserFolderApplicationData(project, nullptr, 1))
        return {};
    const std::string folder = std::string(project) + "/prf";
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        return {};
    const char* path = folder.c_str();
    struct stat st {};
    if (::lstat(path, &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    // Dumps hold the whole configuration and imports write it: a folder that is another user's or
    // that others may write to may already hold their files, so it is not used (nor mended: what
    // they put there stays theirs to answer for).
    if (st.st_uid != ::geteuid()) {
        Refuse(std::string("restore: the folder ") + path + " is not used: it belongs to user " +
               std::to_string(st.st_uid) + ", not to this one");
        return {};
    }
    if (st.st_mode & (S_IWGRP | S_IWOTH)) {
        Refuse(std::string("restore: the folder ") + path +
               " is not used: others may write to it (it should be writable by its owner only)");
        return {};
    }
    return folder;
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
    WritePrivateFile(base + ".log", full);
    WritePrivateFile(base + ".struct.log", heads);
    WritePrivateFile(base + ".xml", lists);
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
    if (!ReadOwnFile(path, &text))
        return; // unreadable, empty or another user's: nothing to import, the file is left as it is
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
    WritePrivateFile(path + ".log", log);
    std::remove(path.c_str());
}

} // namespace restoredump
