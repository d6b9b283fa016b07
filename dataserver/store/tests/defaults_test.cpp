// A new store, byte for byte: every file, its size in records and its default records, for the
// configuration server (station 1) and for another station, built here from the rules of the record
// files (no ring, counter or default comes from the store's own code).
#include "dataserver/store/tests/storefixture.h"

#include "runtime/cp1251literal.h"

#include <array>
#include <deque>
#include <map>

using namespace storetest;
using runtime::detail::cp1251;

namespace {

// List number under which a file's unused records are chained. It goes into word 16 of each free
// record and into the free-ring head of the file's description, so both must use the same value.
constexpr std::uint32_t kAllocator = 0xFFFFFFF9u;

// Raw bytes of one record, written field by field at fixed offsets, low byte first whatever the
// host's order: 0x0001FFFD becomes FD FF 01 00. Offsets go through at(), so a field past the end
// of the record throws instead of spoiling its neighbour.
struct Rec {
    Bytes b;
    void u32(unsigned at, std::uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.at(at + i) = static_cast<unsigned char>(v >> (8 * i));
    }
    void u16(unsigned at, std::uint16_t v)
    {
        b.at(at) = static_cast<unsigned char>(v);
        b.at(at + 1) = static_cast<unsigned char>(v >> 8);
    }
    // Writes no terminating zero. The text ends correctly because a record starts as zeros and
    // each text field is written once.
    void text(unsigned at, const std::string& t)
    {
        for (std::size_t i = 0; i < t.size(); ++i)
            b.at(at + i) = static_cast<unsigned char>(t[i]);
    }
    // A list head is six words, 24 bytes from `at`. An empty list has last = -1, stored as
    // 0xFFFFFFFF, and count 0.
    void head(unsigned at, std::uint32_t kind, std::uint32_t listDevice, std::uint32_t listNumber, std::int32_t last,
              std::uint32_t count, std::uint32_t device)
    {
        u32(at, kind);
        u32(at + 4, listDevice);
        u32(at + 8, listNumber);
        u32(at + 12, static_cast<std::uint32_t>(last));
        u32(at + 16, count);
        u32(at + 20, device);
    }
};

// One record file as the rules make it: records handed out from the front of the free ring, the
// file grown by its step when the ring is empty, lists chained in the order their records came.
struct FileModel {
    std::uint32_t device;
    unsigned size;
    unsigned step;
    std::vector<Rec> records;
    // Free record numbers, taken at the front and added at the back. No record is given back in
    // this model, so the numbers are handed out in rising order.
    std::deque<std::uint32_t> free;
    // (list's device word, list number) -> records
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<std::uint32_t>> rings;

    FileModel(std::uint32_t dev, unsigned recordSize, unsigned count, unsigned growStep)
        : device(dev), size(recordSize), step(growStep)
    {
        Grow(count);
    }
    // The new number is the record count before the push, so numbering continues across growths
    // and a record's number is also its index in `records`.
    void Grow(unsigned n)
    {
        for (unsigned i = 0; i < n; ++i) {
            free.push_back(static_cast<std::uint32_t>(records.size()));
            records.push_back(Rec{Bytes(size, 0)});
        }
    }
    // A record for list (listDevice, listNumber), of `type` with `flags`.
    Rec& Take(std::uint32_t listDevice, std::uint32_t listNumber, std::uint32_t type, std::uint32_t flags)
    {
        // Growth happens only when a record is wanted and none is free. A file whose last free
        // record has just been taken therefore keeps its size and an empty free ring.
        if (free.empty())
            Grow(step);
        const std::uint32_t id = free.front();
        free.pop_front();
        rings[{listDevice, listNumber}].push_back(id);
        Rec& r = records[id];
        r.u32(20, flags);
        r.u32(24, type);
        return r;
    }
    std::uint32_t Last(std::uint32_t listDevice, std::uint32_t listNumber) const
    {
        auto it = rings.find({listDevice, listNumber});
        return it == rings.end() || it->second.empty() ? 0xFFFFFFFFu : it->second.back();
    }
    std::uint32_t Count(std::uint32_t listDevice, std::uint32_t listNumber) const
    {
        auto it = rings.find({listDevice, listNumber});
        return it == rings.end() ? 0 : static_cast<std::uint32_t>(it->second.size());
    }
    // The heads of every record: rings, identifiers, lists.
    Bytes Finish(std::uint32_t allocatorDevice)
    {
        auto chain = [&](const std::vector<std::uint32_t>& ring, std::uint32_t listDevice, std::uint32_t listNumber) {
            for (std::size_t i = 0; i < ring.size(); ++i) {
                Rec& r = records[ring[i]];
                // The modulo closes the ring: the last record points to the first, and a lone
                // record points to itself. An empty ring writes nothing.
                r.u32(0, ring[(i + 1) % ring.size()]);
                r.u32(12, listDevice);
                r.u32(16, listNumber);
            }
        };
        for (auto& [list, ring] : rings)
            chain(ring, list.first, list.second);
        // Free records form a ring too, owned by the allocator list instead of a user's list.
        chain(std::vector<std::uint32_t>(free.begin(), free.end()), allocatorDevice, kAllocator);
        Bytes out;
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i].u32(4, static_cast<std::uint32_t>(i));
            out.insert(out.end(), records[i].b.begin(), records[i].b.end());
        }
        return out;
    }
};

struct ExpectedStore {
    std::map<std::string, Bytes> files;
};

// The path field starts at byte 140 and a description of a record file has 268 bytes, which leaves
// 128: 127 for text and one for the closing zero.
std::string pathText(const std::string& folder) { return folder.substr(0, 127); }

// Builds the files from the inside out: lists and records first, then the list heads, then the
// descriptions of the ten files, and last the start-up record that describes the file of
// descriptions. Each layer copies counts and last records from the one before, so a record taken
// later would leave those copies stale.
ExpectedStore expectedStore(std::uint16_t s, const std::string& folder)
{
    // The station number is the high half of a device word: for station 1 the file of record files
    // is 0x0001FFFD and the start-up file 0x0001FFFE.
    const std::uint32_t S = std::uint32_t(s) << 16;
    const std::uint32_t devDev = S | 0xFFFD, startUp = S | 0xFFFE;
    ExpectedStore out;
    // The ten system files: class, records, size, step.
    struct Sys {
        std::uint32_t cls, count, size, step;
    };
    const Sys sys[10] = {{20, 10, 72, 10},  {21, 10, 748, 10},    {22, 10, 380, 10},  {23, 10, 932, 10},
                         {24, 10, 124, 10}, {25, 100, 1316, 100}, {26, 100, 788, 100}, {27, 100, 148, 100},
                         {28, 10, 848, 10}, {68, 10, 556, 10}};
    std::vector<FileModel> files;
    for (std::uint32_t k = 0; k < 10; ++k)
        files.emplace_back(S | k, sys[k].size, sys[k].count, sys[k].step);

    // A list description of class `kind` in file k (its list of lists: ((S,FFFD), k)).
    auto listDescription = [&](std::uint32_t k, std::uint32_t kind, std::uint32_t counterA, std::uint32_t counterB) -> std::uint32_t {
        FileModel& f = files[k];
        Rec& r = f.Take(devDev, k, 102, 0x20000000u);
        const std::uint32_t id = f.rings[{devDev, k}].back();
        r.u32(32, kind);
        r.u32(36, S | k);
        r.u32(40, id);
        r.u32(64, counterA);
        r.u32(68, counterB);
        return id;
    };
    // Copies the list's last record and count as they are now, so it must follow the last Take for
    // that list. A list without records gets 0xFFFFFFFF and 0.
    auto fillHead = [&](std::uint32_t k, std::uint32_t descId) {
        FileModel& f = files[k];
        Rec& r = f.records[descId];
        r.u32(44, f.Last(S | k, descId));
        r.u32(48, f.Count(S | k, descId));
        r.u32(52, S | k);
    };

    // Stations (1): this station, then for a station other than 1 the configuration server.
    const std::uint32_t stationList = listDescription(1, 40, 0, 0);
    auto station = [&](std::uint32_t gid, const std::string& name, const std::string& note, const std::string& ip, std::uint32_t port) {
        Rec& r = files[1].Take(S | 1, stationList, 105, 0x20000000u);
        r.u32(36, gid);
        r.u32(40, port);
        r.text(44, ip);
        r.text(74, name);
        r.u32(216, 1);
        r.u32(220, 2);
        r.text(492, note);
    };
    const std::string self = "station" + std::to_string(s);
    if (s == 1) {
        station(1, self, self, "127.0.0.1", 1001);
    } else {
        station(s, self, self, "127.0.0." + std::to_string(s), 1000 + s);
        station(1, "server", "Client", "127.0.0.1", 1001);
    }
    fillHead(1, stationList);
    // Connections (2), algorithms (3), archives (7): one empty list each.
    fillHead(2, listDescription(2, 38, 0, 0));
    fillHead(3, listDescription(3, 41, 0, 0));
    fillHead(7, listDescription(7, 50, 0, 0));
    // Categories (4): four levels, the first with its two counters.
    for (std::uint32_t level = 0; level < 4; ++level)
        fillHead(4, listDescription(4, 42 + level, level == 0 ? 1 : 0, level == 0 ? 128 : 0));
    // Complexes (5) and parameters (6).
    fillHead(5, listDescription(5, 48, 0xFFFFFF00u, 0));
    fillHead(6, listDescription(6, 49, s, 0));
    // Interface devices (8): twelve lists made first, then the devices (station 1 only) and the
    // eight user groups.
    std::vector<std::uint32_t> devLists;
    devLists.push_back(listDescription(8, 51, 0, 0));
    devLists.push_back(listDescription(8, 52, 0, 0));
    // With twelve lists in a file of ten records, the eleventh makes the file grow to 20, and the
    // lists hold records 0 to 11.
    while (devLists.size() < 12)
        devLists.push_back(listDescription(8, 30, 0, 0));
    if (s == 1) {
        static constexpr auto kOscillograph = cp1251(u8"Осциллограф");
        static constexpr auto kIncidents = cp1251(u8"Карта нештатных ситуаций");
        static constexpr auto kExplorer = cp1251(u8"Проводник");
        const struct {
            const char* name;
            const char* component;
            std::uint32_t word308;
        } standard[] = {{kOscillograph.data(), "Oscillograph", 0},
                        {kIncidents.data(), "IncidentChart", 0},
                        {kExplorer.data(), "TreeStudio", 4}};
        std::uint32_t n = 0;
        for (const auto& d : standard) {
            Rec& r = files[8].Take(S | 8, devLists[0], 118, 0x20000000u);
            r.u32(116, 0xFFFFFFFFu);
            r.u16(124, 1);
            r.u16(126, static_cast<std::uint16_t>(n++));
            r.u32(128, 0x20000000u);
            r.u32(132, 5);
            r.text(140, d.name);
            r.text(220, d.component);
            r.u32(300, 1);
            r.u32(304, 10);
            r.u32(308, d.word308);
            r.u32(312, 1);
            r.u32(316, 30);
            r.u32(320, 0xFFFFFFFFu);
            r.u32(328, 1);
        }
        // Replaces the zero that listDescription put there; 3 is the number of devices just added.
        files[8].records[devLists[0]].u32(64, 3);
    }
    // The groups take records 15 to 22 for station 1, so the file grows again, to 30, with seven
    // records free. For station 2 they take 12 to 19 and use up the 20 records exactly, leaving
    // the free ring empty.
    for (std::uint32_t n = 0; n < 8; ++n) {
        Rec& r = files[8].Take(S | 8, devLists[1], 119, 0);
        r.u32(36, n);
        r.text(40, cp1251(u8"Группа ").data() + std::to_string(n));
    }
    // The same count goes into the first counter word for station 1 and into the second for
    // another station; the other word stays 0.
    files[8].records[devLists[1]].u32(s == 1 ? 64 : 68, 8);
    // Heads are filled only now, because the devices and groups were added after all twelve
    // descriptions were made.
    for (std::uint32_t id : devLists)
        fillHead(8, id);
    // Folders (9): twelve lists.
    fillHead(9, listDescription(9, 69, 0, 0));
    for (int n = 0; n < 11; ++n)
        fillHead(9, listDescription(9, 30, 0, 0));

    // The file of record files: one description per file, in this order, all enabled.
    FileModel devices(devDev, 268, 5, 5);
    // The ten system files are complete here, so their sizes and free rings can be copied. The
    // connection file, for example, has used record 0 only: last free record 9, nine free, 10 *
    // 380 = 3800 bytes.
    for (std::uint32_t k = 0; k < 10; ++k) {
        FileModel& f = files[k];
        Rec& d = devices.Take(startUp, 0, 103, 0x20000000u);
        d.u32(32, sys[k].cls);
        d.head(40, 31, devDev, kAllocator, f.free.empty() ? -1 : static_cast<std::int32_t>(f.free.back()),
               static_cast<std::uint32_t>(f.free.size()), S | k);
        // File 0 was given no list description, so its list of lists is empty: last -1, count 0.
        d.head(72, k == 0 ? 35 : 34, devDev, k, static_cast<std::int32_t>(f.Last(devDev, k)), f.Count(devDev, k), S | k);
        d.u32(112, S | k);
        d.u32(124, static_cast<std::uint32_t>(f.records.size()));
        d.u32(128, sys[k].size);
        d.u32(132, static_cast<std::uint32_t>(f.records.size() * sys[k].size));
        d.u32(136, sys[k].step);
        d.text(140, pathText(folder));
        char name[48];
        std::snprintf(name, sizeof name, "%08x System.%s.Dev", S | k,
                      std::array<const char*, 10>{"ListsOfUser", "Stations", "Connections", "Algorithm", "Category",
                                                  "Complex", "Parameters", "Archives", "UIDevice", "Folder"}[k]);
        out.files[name] = f.Finish(devDev);
    }
    // The start-up file: the description of the file of record files.
    Rec startUpRecord{Bytes(276, 0)};
    startUpRecord.u32(0, 0);
    startUpRecord.u32(12, 0xFFFFFFFFu);
    startUpRecord.u32(16, 0xFFFFFFFFu);
    startUpRecord.u32(24, 103);
    startUpRecord.u32(32, 19);
    // Ten descriptions use the five first records and the five of one growth, so this free ring is
    // empty: last -1, count 0. The ring of descriptions ends at record 9 with count 10, and the
    // file has 2680 bytes.
    startUpRecord.head(40, 31, startUp, kAllocator, devices.free.empty() ? -1 : static_cast<std::int32_t>(devices.free.back()),
                       static_cast<std::uint32_t>(devices.free.size()), devDev);
    startUpRecord.head(72, 37, startUp, 0, static_cast<std::int32_t>(devices.Last(startUp, 0)), devices.Count(startUp, 0), devDev);
    // 10 is one past the highest number of the system files, 0 to 9.
    startUpRecord.u16(104, 10);
    startUpRecord.u16(106, 0x1000);
    startUpRecord.u16(108, 0x2000);
    startUpRecord.u16(110, 0x3000);
    startUpRecord.u32(112, devDev);
    startUpRecord.u32(124, static_cast<std::uint32_t>(devices.records.size()));
    startUpRecord.u32(128, 268);
    startUpRecord.u32(132, static_cast<std::uint32_t>(devices.records.size() * 268));
    startUpRecord.u32(136, 5);
    startUpRecord.text(140, pathText(folder));
    char name[48];
    std::snprintf(name, sizeof name, "%08x Devices.Dev", devDev);
    out.files[name] = devices.Finish(devDev);
    std::snprintf(name, sizeof name, "%08x StartUp.Dev", startUp);
    out.files[name] = startUpRecord.b;
    return out;
}

// An empty result means equal. Sizes are compared first, which keeps the byte loop inside both
// buffers. With records of 748 bytes, a difference at byte 1500 is reported as record 2 byte 4.
std::string firstDifference(const Bytes& actual, const Bytes& expected, unsigned recordSize)
{
    if (actual.size() != expected.size())
        return "size " + std::to_string(actual.size()) + " instead of " + std::to_string(expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i)
        if (actual[i] != expected[i])
            return "record " + std::to_string(i / recordSize) + " byte " + std::to_string(i % recordSize) + ": " +
                   std::to_string(actual[i]) + " instead of " + std::to_string(expected[i]);
    return {};
}

class DefaultFiles : public StoreTest, public ::testing::WithParamInterface<std::uint16_t> {};

} // namespace

TEST_P(DefaultFiles, ANewStoreHasEveryFileAndDefaultRecordByteForByte)
{
    const std::uint16_t station = GetParam();
    setStation(station);
    Open();
    Close();
    const ExpectedStore expected = expectedStore(station, folder);
    // Record sizes by file name, used only to turn a byte offset into a record and a byte in the
    // failure text; a wrong size here would not change whether the files compare equal.
    const std::map<std::string, unsigned> sizes = [&] {
        std::map<std::string, unsigned> m;
        const unsigned recordSizes[10] = {72, 748, 380, 932, 124, 1316, 788, 148, 848, 556};
        for (unsigned k = 0; k < 10; ++k)
            m[systemFile(station, static_cast<std::uint16_t>(k))] = recordSizes[k];
        return m;
    }();
    ASSERT_EQ(expected.files.size(), 12u);
    for (const auto& [name, bytes] : expected.files) {
        const Bytes actual = readFile(folder, name);
        // The name of the interface-device file contains "UIDevice." but not "Devices", so it goes
        // on to the table. at() throws if a name built in expectedStore differs from systemFile's.
        unsigned size = name.find("Devices") != std::string::npos ? 268 : name.find("StartUp") != std::string::npos ? 276 : sizes.at(name);
        EXPECT_EQ(firstDifference(actual, bytes, size), "") << name;
    }

    // The connection file is made anew at each start, whatever the last run left in it (here: other
    // bytes and a longer file).
    const std::string connections = systemFile(station, 2);
    Bytes left(expected.files.at(connections).size() + 3 * 380, 0xAB);
    writeFile(folder, connections, left);
    Open();
    Close();
    EXPECT_EQ(firstDifference(readFile(folder, connections), expected.files.at(connections), 380), "");
}

// Station 1 covers the branch with the standard devices and a single station record, station 2 the
// one with a second station record and no devices.
INSTANTIATE_TEST_SUITE_P(Stations, DefaultFiles, ::testing::Values(std::uint16_t(1), std::uint16_t(2)));
