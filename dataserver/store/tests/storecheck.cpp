#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

namespace storetest {

namespace {

std::uint32_t u32(const Bytes& b, std::size_t at)
{
    if (at + 4 > b.size())
        return 0;
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::string fileName(std::uint32_t device)
{
    const std::uint16_t number = static_cast<std::uint16_t>(device);
    char name[64];
    int n = std::snprintf(name, sizeof name, "%08x ", device);
    static const char* kinds[] = {"ListsOfUser", "Stations", "Connections", "Algorithm", "Category",
                                  "Complex",     "Parameters", "Archives",  "UIDevice",  "Folder"};
    switch (number >> 12) {
    case 0: std::snprintf(name + n, sizeof name - n, "System.%s.Dev", number < 10 ? kinds[number] : "Undefine"); break;
    case 15:
        std::snprintf(name + n, sizeof name - n, "%s", number == 0xFFFE ? "StartUp.Dev" : number == 0xFFFD ? "Devices.Dev" : "");
        break;
    default: std::snprintf(name + n, sizeof name - n, "Undefine.Dev"); break;
    }
    return name;
}

struct Head {
    std::uint32_t kind, listDevice, listNumber;
    std::int32_t last;
    std::uint32_t count, device;
};
Head headAt(const Bytes& record, std::size_t at)
{
    return Head{u32(record, at), u32(record, at + 4), u32(record, at + 8), static_cast<std::int32_t>(u32(record, at + 12)),
                u32(record, at + 16), u32(record, at + 20)};
}

} // namespace

std::vector<unsigned char> DiskStore::Record(std::uint32_t device, std::uint32_t number) const
{
    auto f = files.find(device);
    auto s = recordSize.find(device);
    if (f == files.end() || s == recordSize.end())
        return {};
    const Bytes all = readFile(folder, f->second);
    const std::size_t at = std::size_t(number) * s->second;
    if (at + s->second > all.size())
        return {};
    return Bytes(all.begin() + static_cast<std::ptrdiff_t>(at), all.begin() + static_cast<std::ptrdiff_t>(at + s->second));
}

const DiskList* DiskStore::List(std::uint32_t listDevice, std::uint32_t listNumber) const
{
    for (const DiskList& l : lists)
        if (l.listDevice == listDevice && l.listNumber == listNumber && l.listNumber != 0xFFFFFFF9u)
            return &l;
    return nullptr;
}

DiskStore ReadDiskStore(const std::string& folder)
{
    DiskStore store;
    store.folder = folder;
    auto problem = [&](const std::string& p) { store.problems.push_back(p); };

    // The start-up file and the description of the file of record files.
    std::string startUpName;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.size() == 20 && name.substr(4, 16) == "fffe StartUp.Dev")
            startUpName = name;
    }
    if (startUpName.empty()) {
        problem("no start-up file");
        return store;
    }
    const Bytes startUp = readFile(folder, startUpName);
    if (startUp.size() != 276) {
        problem("the start-up file holds " + std::to_string(startUp.size()) + " bytes, not 276");
        return store;
    }
    // Every file: its description (from the start-up file or the file of record files).
    struct File {
        std::uint32_t device;
        Bytes desc;
    };
    std::vector<File> files;
    files.push_back({u32(startUp, 112), startUp});
    std::map<std::uint32_t, Bytes> contents;
    std::map<std::uint32_t, std::vector<Head>> headsByFile;
    for (std::size_t i = 0; i < files.size(); ++i) {
        const File f = files[i];
        const std::uint32_t count = u32(f.desc, 124), size = u32(f.desc, 128);
        const std::string name = fileName(f.device);
        store.files[f.device] = name;
        store.recordSize[f.device] = size;
        Bytes bytes = readFile(folder, name);
        if (bytes.size() != std::size_t(count) * size)
            problem(name + ": " + std::to_string(bytes.size()) + " bytes for " + std::to_string(count) + " records of " +
                    std::to_string(size));
        if (static_cast<std::int32_t>(u32(f.desc, 132)) != static_cast<std::int32_t>(std::size_t(count) * size))
            problem(name + ": the description's file size is not count x size");
        contents[f.device] = std::move(bytes);
        headsByFile[f.device].push_back(headAt(f.desc, 40));
        headsByFile[f.device].push_back(headAt(f.desc, 72));
        // The file's list of lists: descriptions of files (the file of record files) or of lists.
        const Head lists = headAt(f.desc, 72);
        if (lists.kind == 0xFFF1 || lists.count == 0)
            continue;
        const Bytes& c = contents[f.device];
        std::int32_t id = lists.last;
        std::set<std::int32_t> seen;
        for (std::uint32_t n = 0; n <= lists.count; ++n) {
            if (id < 0 || std::size_t(id + 1) * size > c.size() || seen.count(id))
                break;
            seen.insert(id);
            const Bytes rec(c.begin() + std::ptrdiff_t(id) * size, c.begin() + std::ptrdiff_t(id + 1) * size);
            const std::uint32_t type = u32(rec, 24);
            if (type == 103)
                files.push_back({u32(rec, 112), rec});
            else if (type == 102)
                headsByFile[u32(rec, 52)].push_back(headAt(rec, 32));
            id = static_cast<std::int32_t>(u32(rec, 0));
        }
    }
    // Every ring of every file.
    for (auto& [device, heads] : headsByFile) {
        auto it = contents.find(device);
        if (it == contents.end())
            continue;
        const Bytes& c = it->second;
        const std::uint32_t size = store.recordSize[device];
        const std::uint32_t recordCount = size ? static_cast<std::uint32_t>(c.size() / size) : 0;
        std::vector<int> owners(recordCount, 0);
        const std::string name = store.files[device];
        for (const Head& h : heads) {
            if (h.kind == 0xFFF1 && h.count == 0)
                continue;
            DiskList list{device, h.listDevice, h.listNumber, h.kind, h.count, {}};
            char text[128];
            std::snprintf(text, sizeof text, "%s list %08x.%x", name.c_str(), h.listDevice, h.listNumber);
            if ((h.count == 0) != (h.last == -1)) {
                problem(std::string(text) + ": last " + std::to_string(h.last) + " with count " + std::to_string(h.count));
                store.lists.push_back(list);
                continue;
            }
            if (h.count) {
                std::int32_t id = static_cast<std::int32_t>(u32(Bytes(c.begin() + std::ptrdiff_t(h.last) * size, c.begin() + std::ptrdiff_t(h.last + 1) * size), 0));
                for (std::uint32_t n = 0; n < h.count; ++n) {
                    if (id < 0 || static_cast<std::uint32_t>(id) >= recordCount) {
                        problem(std::string(text) + ": element " + std::to_string(n) + " is outside the file");
                        break;
                    }
                    const std::size_t at = std::size_t(id) * size;
                    const Bytes rec(c.begin() + std::ptrdiff_t(at), c.begin() + std::ptrdiff_t(at + size));
                    if (u32(rec, 12) != h.listDevice || u32(rec, 16) != h.listNumber)
                        problem(std::string(text) + ": record " + std::to_string(id) + " names another list");
                    list.records.push_back(static_cast<std::uint32_t>(id));
                    ++owners[static_cast<std::size_t>(id)];
                    id = static_cast<std::int32_t>(u32(rec, 0));
                }
                if (list.records.size() == h.count && (list.records.back() != static_cast<std::uint32_t>(h.last)))
                    problem(std::string(text) + ": the ring's last record is not the head's last");
                if (list.records.size() == h.count && id != static_cast<std::int32_t>(list.records.front()))
                    problem(std::string(text) + ": the ring does not close after its count");
            }
            store.lists.push_back(list);
        }
        for (std::uint32_t r = 0; r < recordCount; ++r)
            if (owners[r] != 1)
                problem(name + ": record " + std::to_string(r) + " lies in " + std::to_string(owners[r]) + " rings");
    }
    return store;
}

std::string Problems(const DiskStore& store)
{
    std::string all;
    for (const std::string& p : store.problems)
        all += p + "\n";
    return all;
}

} // namespace storetest
