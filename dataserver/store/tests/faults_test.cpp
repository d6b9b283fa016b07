// The faults of the Windows design that the store does not repeat, and how a damaged store is
// reported: a file that cannot be opened is kept and the store refuses to start, a large stations
// file is opened, a ring whose last record cannot be read is not cut, duplicates are refused,
// retries are bounded, the device-number counter never moves backwards, widening and growth leave
// the old file whole, and a ring that loops, a count that lies or a missing element stop the open.
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/netconnection.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/rootinstances.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/environment/projectenv.h"
#include "runtime/cp1251literal.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <random>
#include <thread>

using namespace storetest;
using runtime::detail::cp1251;

namespace {

std::uint32_t u32(const Bytes& b, std::size_t at)
{
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Every file of the folder, by name.
std::map<std::string, Bytes> snapshot(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".Dev")
            files[e.path().filename().string()] = readFile(folder, e.path().filename().string());
    return files;
}

class Faults : public StoreTest {
protected:
    // A store with parameters 1.0 to 1.(n-1), closed.
    void MakeParameters(int n)
    {
        Open();
        for (int i = 0; i < n; ++i) {
            Image p(IDI_EDescribeOfParameter);
            ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
        }
        Close();
    }
    // Opening must fail with `reason` in its text, and leave every file as it was; answers the
    // refusal's text.
    std::string ExpectRefusedAndKept(const std::string& part)
    {
        const auto before = snapshot(folder);
        std::string reason;
        store = CRecordStore::Open(StoreDurability::Normal, &reason);
        EXPECT_FALSE(store);
        EXPECT_NE(reason.find(part), std::string::npos) << reason;
        store.reset();
        const auto after = snapshot(folder);
        for (const auto& [name, bytes] : before) {
            if (name.find("Connections") != std::string::npos)
                continue; // made anew at every start, by design
            auto it = after.find(name);
            if (it == after.end()) {
                ADD_FAILURE() << name << " is gone";
                continue;
            }
            if (it->second == bytes)
                continue;
            std::size_t at = 0;
            while (at < bytes.size() && at < it->second.size() && bytes[at] == it->second[at])
                ++at;
            ADD_FAILURE() << name << " changed at byte " << at << " (the files must stay as they were)";
        }
        return reason;
    }
    std::string params() const { return systemFile(1, 6); }
};

} // namespace

TEST_F(Faults, AFileThatExistsButCannotBeOpenedIsKeptAndTheStoreRefusesToStart)
{
    MakeParameters(3);
    const std::string path = folder + "/" + params();
    std::filesystem::rename(path, path + ".saved");
    std::filesystem::create_directory(path);
    TraceCapture trace;
    ExpectRefusedAndKept(params());
    EXPECT_TRUE(std::filesystem::is_directory(path)) << "never made anew over what is there";
    EXPECT_TRUE(trace.Contains("Fail Open device"));
    std::filesystem::remove(path);
    std::filesystem::rename(path + ".saved", path);
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 3u);
}

TEST_F(Faults, AMissingFileIsMadeAndTheConnectionFileAnewAtEveryStart)
{
    Open();
    Image c(IDI_EDescribeOfComputer);
    c.as<CDescribeOfComputer>()->type = CDescribeOfComputer::KindOutgoing;
    ASSERT_NE(Add(CGID_List::GetGID_ListOfRegistrator(), c.record), nullptr);
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfRegistrator()).size(), 1u);
    Close();
    std::filesystem::remove(folder + "/" + systemFile(1, 7)); // the archives
    Open();
    EXPECT_TRUE(std::filesystem::exists(folder + "/" + systemFile(1, 7)));
    EXPECT_TRUE(Records(CGID_List::GetGID_ListOfRegistrator()).empty()) << "the links of the last run are gone";
    // The registry value the connection file keeps right.
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.SelectTopic("Connection");
    reg.SelectVar("Generic Connection");
    EXPECT_EQ(static_cast<unsigned>(reg.m_Value), 0u);
}

// A store whose start-up file was lost or zeroed is never made anew over the records of its other
// files (a making cut short leaves only zeros; these files hold records).
TEST_F(Faults, AStoreWhoseStartUpFileWasLostIsNotMadeAnewOverItsRecords)
{
    MakeParameters(3);
    char name[48] = {};
    CGID_Device::GID_DevStartUp.GetNameDevice(name);
    const Bytes startUp = readFile(folder, name);
    ASSERT_FALSE(startUp.empty());
    writeFile(folder, name, Bytes(startUp.size(), 0));
    std::string reason = ExpectRefusedAndKept("holds records");
    EXPECT_NE(reason.find(name), std::string::npos) << reason;
    std::filesystem::remove(folder + "/" + name);
    reason = ExpectRefusedAndKept("holds records");
    EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << "nothing made in its place";
    writeFile(folder, name, startUp);
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 3u);
}

TEST_F(Faults, AStationsFileOfMoreThan1000RecordsIsNotWiped)
{
    setStation(2);
    Open();
    for (std::uint32_t gid = 100; gid < 1110; ++gid) {
        Image s(IDI_EDescribeOfStation);
        s.as<CDescribeOfStation>()->gid = gid;
        ASSERT_NE(Add(CGID_List::GetGID_ListOfStation(), s.record), nullptr) << gid;
    }
    Close();
    EXPECT_GT(readFile(folder, systemFile(2, 1)).size(), 1000u * 748u);
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfStation()).size(), 1012u); // this station, station 1 and the rest
}

TEST_F(Faults, AnAppendThatCannotReadTheLastRecordLeavesTheRingAsItIs)
{
    MakeParameters(4);
    Open();
    auto* list = static_cast<CListOfItem*>(List(CGID_List::GetGID_ListOfParameter()));
    const std::vector<CDescribe*> before = Records(CGID_List::GetGID_ListOfParameter());
    ListHead* head = list->Head();
    TraceCapture trace;
    {
        CStoreLockGuard hold;
        const std::int32_t last = head->last;
        head->last = 100000; // a record the file does not have
        Image p(IDI_EDescribeOfParameter);
        EXPECT_EQ(list->AddNewObject(p.record), nullptr);
        EXPECT_EQ(head->count, 4u) << "the ring is not cut to the new record";
        head->last = last;
    }
    EXPECT_TRUE(trace.Contains("lastitem(100000)==NULL"));
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()), before);
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
}

TEST_F(Faults, DuplicatesAreRefusedWhenAdded)
{
    Open();
    struct Case {
        const char* what;
        CGID_List list;
        EInterface kind;
        std::function<void(CDescribe*)> fill;
    };
    const std::vector<Case> cases = {
        {"station number", CGID_List::GetGID_ListOfStation(), IDI_EDescribeOfStation,
         [](CDescribe* r) { static_cast<CDescribeOfStation*>(r)->gid = 7; }},
        {"folder number", CGID_List::GetGID_ListOfFolder(), IDI_EDescribeOfFolder,
         [](CDescribe* r) { static_cast<CDescribeOfFolder*>(r)->gid = CGID_Folder(17); }},
        {"parameter of another station", CGID_List::GetGID_ListOfParameter(), IDI_EDescribeOfParameter,
         [](CDescribe* r) { static_cast<CDescribeOfParameter*>(r)->gid = CGID_Par(5, 3); }},
        {"local parameter", CGID_List::GetGID_ListOfParameter(), IDI_EDescribeOfParameter,
         [](CDescribe* r) { static_cast<CDescribeOfParameter*>(r)->gid = CGID_Par(0, 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CInterListItem* list = List(c.list);
        const std::uint32_t count = list->GetCount();
        Image first(c.kind), second(c.kind);
        c.fill(first.record);
        c.fill(second.record);
        ASSERT_NE(Add(c.list, first.record), nullptr);
        EXPECT_EQ(Add(c.list, second.record), nullptr);
        EXPECT_NE(list->LastError().find(cp1251(u8"дубликат").data()), std::string::npos) << list->LastError();
        EXPECT_EQ(list->GetCount(), count + 1);
    }
    // An own parameter with a taken number gets the next free one instead.
    Image own(IDI_EDescribeOfParameter), again(IDI_EDescribeOfParameter);
    own.as<CDescribeOfParameter>()->gid = CGID_Par(1, 0);
    again.as<CDescribeOfParameter>()->gid = CGID_Par(1, 0);
    ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), own.record), nullptr);
    ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), again.record), nullptr)
        << List(CGID_List::GetGID_ListOfParameter())->LastError();
    EXPECT_NE(again.as<CDescribeOfParameter>()->gid.AsValue(), CGID_Par(1, 0).AsValue());
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
}

TEST_F(Faults, IdentifierRetriesAreBoundedAndJumpPastTheNumbersInUse)
{
    MakeParameters(50);
    Open();
    CInterListItem* list = List(CGID_List::GetGID_ListOfParameter());
    list->SetNextId(CGID_Par(1, 0).AsValue()); // a counter that fell back
    TraceCapture trace;
    Image p(IDI_EDescribeOfParameter);
    CDescribe* rec = Add(CGID_List::GetGID_ListOfParameter(), p.record);
    ASSERT_NE(rec, nullptr) << list->LastError();
    EXPECT_EQ(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue(), CGID_Par(1, 50).AsValue());
    int attempts = 0;
    for (const std::string& line : trace.Lines())
        attempts += line.find(cp1251(u8"Попытка найти UniqueIdentity").data()) != std::string::npos;
    EXPECT_LE(attempts, 2);

    // A name that schedules deletion at the next open is not retried at all.
    Image deleted(IDI_EDescribeOfParameter);
    deleted.as<CDescribeOfParameter>()->SetName(cp1251(u8"Удален").data());
    EXPECT_NE(Add(CGID_List::GetGID_ListOfParameter(), deleted.record), nullptr);
}

TEST_F(Faults, TheDeviceNumberCounterNeverMovesBackwards)
{
    Open();
    CInterListItem* main = List(CGID_List::GetGID_ListOfDevice());
    ASSERT_NE(main, nullptr);
    auto* startUpDesc = static_cast<CDescribeOfDevice*>(static_cast<CListOfItem*>(main)->HeadReference().describe);
    EXPECT_EQ(startUpDesc->nextDeviceNumber[0], 10);
    CDescribe* rec = nullptr;
    {
        CStoreLockGuard hold;
        // Another interface-device file while number 8 is in use: it takes the next number.
        ASSERT_EQ(main->DeviceCall(IDO_DeviceRecordsAsFile, 0, 10, 64, 10, folder.c_str(), &rec), 1);
        EXPECT_EQ(static_cast<CDescribeOfDevice*>(rec)->device.IdDevice(), 10);
        main->ReleaseRecord(rec, 1);
        ASSERT_EQ(main->DeviceCall(IDO_DeviceForDescIUDevice, 0, 10, 848, 10, folder.c_str(), &rec), 1);
        EXPECT_EQ(static_cast<CDescribeOfDevice*>(rec)->device.IdDevice(), 11);
        main->ReleaseRecord(rec, 1);
    }
    EXPECT_EQ(startUpDesc->nextDeviceNumber[0], 12);
    EXPECT_EQ(main->DeviceCall(IDO_DeviceRecordsAsFile, 4, 1, 1, 1, "", &rec), 0) << "groups 0 to 3 only";
}

namespace {
// A record file kind that wants records of 120 bytes and marks byte 110 of each converted one.
class WideKind : public CDeviceRecordsAsFile {
public:
    unsigned GetKindRecordSize() override { return 120; }
    int ConvertRecord(unsigned char* image) override
    {
        image[110] = 0x77;
        return 1;
    }
};
int createWide(int id, int, CDescribe*, void** out) { return CreateOnHeap<WideKind>(id, out); }
} // namespace

TEST_F(Faults, WideningGoesThroughATemporaryFileAndLeavesTheOldOneWholeOnFailure)
{
    RegisterInterClass(13, &createWide);
    DescribeRecordBlock* block = NewMemoryBlock(CDescribeOfDevice::kSizeInFile);
    auto* desc = static_cast<CDescribeOfDevice*>(block->Record());
    desc->typeDescribe = kTypeDevice;
    desc->device = CGID_Device(1, 0x4001);
    desc->recordCount = 3;
    desc->recordSize = 100;
    desc->fileSize = 300;
    const std::string name = systemFile(1, 0x4001);
    Bytes old(300);
    for (std::size_t i = 0; i < old.size(); ++i)
        old[i] = static_cast<unsigned char>(i % 100 + 1);
    writeFile(folder, name, old);
    {
        InterPtr<CInterDeviceRecords> file(CreateInterObjAs<CInterDeviceRecords>(13, kIdDeviceRecordsAsFile));
        ASSERT_TRUE(file);
        auto* wide = static_cast<CDeviceRecordsAsFile*>(file.get());
        EXPECT_EQ(wide->CheckRecordSize(desc), 1);
        const Bytes widened = readFile(folder, name);
        ASSERT_EQ(widened.size(), 360u);
        for (unsigned r = 0; r < 3; ++r) {
            EXPECT_TRUE(std::equal(old.begin() + r * 100, old.begin() + r * 100 + 100, widened.begin() + r * 120));
            for (unsigned i = 100; i < 120; ++i)
                EXPECT_EQ(widened[r * 120 + i], i == 110 ? 0x77 : 0) << r << " " << i;
        }
        EXPECT_EQ(desc->recordSize, 120u);
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name + ".ResizeRecord"));

        // A file of a length that is no multiple of the record size is left as it is.
        desc->recordSize = 100;
        Bytes odd(250, 3);
        writeFile(folder, name, odd);
        EXPECT_EQ(wide->CheckRecordSize(desc), 1);
        EXPECT_EQ(readFile(folder, name), odd);
        EXPECT_EQ(desc->recordSize, 100u);
        EXPECT_FALSE(std::filesystem::exists(folder + "/" + name + ".ResizeRecord"));

        // One widened before a kill kept the description from saying so is taken as widened.
        writeFile(folder, name, Bytes(360, 5));
        EXPECT_EQ(wide->CheckRecordSize(desc), 1);
        EXPECT_EQ(desc->recordSize, 120u);
        EXPECT_EQ(readFile(folder, name), Bytes(360, 5));
    }
    FreeMemoryBlock(block);
    RegisterInterClass(13, nullptr);
}

TEST_F(Faults, AGrowthCutShortIsCutBackAtTheNextOpen)
{
    MakeParameters(2);
    Open(); // records normalised by the first open are written back once
    Close();
    const Bytes before = readFile(folder, params());
    Bytes longer = before;
    longer.resize(before.size() + 100 * 788, 0xEE); // the new records that were never committed
    writeFile(folder, params(), longer);
    TraceCapture trace;
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 2u);
    Close();
    EXPECT_EQ(readFile(folder, params()), before);
    EXPECT_TRUE(trace.Contains("are cut off"));
}

// ---- damaged rings: found at the open, reported with the reason; the store does not start

namespace {
// The parameters' list description is record 0 of the parameters file; its head at 32.
struct ParamRing {
    Bytes file;
    std::int32_t last() const { return static_cast<std::int32_t>(u32(file, 44)); }
    std::uint32_t count() const { return u32(file, 48); }
    std::uint32_t next(std::uint32_t id) const { return u32(file, id * 788); }
    void setNext(std::uint32_t id, std::uint32_t to) { put32(file, id * 788, to); }
    void setCount(std::uint32_t n) { put32(file, 48, n); }
};
} // namespace

TEST_F(Faults, ARingThatLoopsIsReportedAndTheStoreDoesNotStart)
{
    MakeParameters(6);
    ParamRing ring{readFile(folder, params())};
    const std::uint32_t first = ring.next(static_cast<std::uint32_t>(ring.last()));
    const std::uint32_t third = ring.next(ring.next(first));
    ring.setNext(third, ring.next(first)); // the third comes back to the second
    writeFile(folder, params(), ring.file);
    ExpectRefusedAndKept("ring comes back");
}

TEST_F(Faults, ACountThatLiesIsReportedAndTheStoreDoesNotStart)
{
    MakeParameters(6);
    ParamRing ring{readFile(folder, params())};
    ring.setCount(4); // the ring holds 6
    writeFile(folder, params(), ring.file);
    ExpectRefusedAndKept("does not close");

    ring.setCount(9); // the ring holds 6
    writeFile(folder, params(), ring.file);
    ExpectRefusedAndKept("ring comes back");
}

TEST_F(Faults, AMissingElementIsReportedAndTheStoreDoesNotStart)
{
    MakeParameters(6);
    ParamRing ring{readFile(folder, params())};
    const std::uint32_t first = ring.next(static_cast<std::uint32_t>(ring.last()));
    ring.setNext(first, 5000); // beyond the file
    writeFile(folder, params(), ring.file);
    ExpectRefusedAndKept("missing");
}

// ---- the journal, built byte by byte as storelock.h describes it

namespace {

struct JournalWrite {
    std::string name;
    std::uint64_t offset;
    Bytes bytes;
};

void put32le(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put64le(Bytes& out, std::uint64_t v)
{
    put32le(out, static_cast<std::uint32_t>(v));
    put32le(out, static_cast<std::uint32_t>(v >> 32));
}

Bytes journalHeader(std::uint64_t salt)
{
    Bytes header;
    put32le(header, 0x44484A55);
    put32le(header, 1);
    put64le(header, salt);
    header.resize(28, 0);
    put32le(header, StoreCrc32(header.data(), header.size()));
    return header;
}

Bytes journalEntry(std::uint64_t salt, std::uint32_t sequence, const std::vector<JournalWrite>& writes)
{
    Bytes entry;
    put32le(entry, 0x4C4E4A55);
    put32le(entry, 0);
    put64le(entry, salt);
    put32le(entry, sequence);
    put32le(entry, static_cast<std::uint32_t>(writes.size()));
    for (const JournalWrite& w : writes) {
        put32le(entry, static_cast<std::uint32_t>(w.name.size()));
        entry.insert(entry.end(), w.name.begin(), w.name.end());
        put64le(entry, w.offset);
        put32le(entry, static_cast<std::uint32_t>(w.bytes.size()));
        entry.insert(entry.end(), w.bytes.begin(), w.bytes.end());
    }
    put32(entry, 4, static_cast<std::uint32_t>(entry.size() + 4));
    put32le(entry, StoreCrc32(entry.data(), entry.size()));
    return entry;
}

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// Which entries a replay applies: those of the header's generation, whole, in sequence, up to the
// first that is not; an entry never writes outside the store's folder; a replayed journal is
// retired (a second replay applies nothing).
TEST_F(Faults, AJournalReplaysTheWholeEntriesOfItsGenerationOnlyAndOnlyInsideTheStoresFolder)
{
    const std::uint64_t salt = 0x1122334455667788ull;
    const Bytes first = journalEntry(salt, 1, {{"x.Dev", 0, {1, 2, 3, 4}}});
    const Bytes second = journalEntry(salt, 2, {{"x.Dev", 2, {9, 9}}, {"y.Dev", 4, {7}}});
    struct Case {
        const char* what;
        Bytes journal;
        int entries;
        Bytes x; // the file x.Dev after the replay
    };
    Bytes torn = second;
    torn.resize(torn.size() - 3);
    const Case cases[] = {
        {"two entries", journalHeader(salt) + first + second, 2, {1, 2, 9, 9}},
        {"the second torn", journalHeader(salt) + first + torn, 1, {1, 2, 3, 4}},
        {"the second out of sequence", journalHeader(salt) + first + journalEntry(salt, 3, {{"x.Dev", 0, {5}}}), 1,
         {1, 2, 3, 4}},
        {"the second of an earlier generation", journalHeader(salt) + first + journalEntry(salt + 1, 2, {{"x.Dev", 0, {5}}}),
         1, {1, 2, 3, 4}},
        {"entries of another generation", journalHeader(salt + 1) + first + second, 0, {}},
        {"no header", first + second, 0, {}},
        {"a path instead of a file name", journalHeader(salt) + journalEntry(salt, 1, {{"../escaped.Dev", 0, {1}}}), 0, {}},
        {"a count of writes that lies",
         journalHeader(salt) + [&] {
             Bytes e = first;
             e[20] = 2; // two writes announced, one there
             put32(e, static_cast<unsigned>(e.size() - 4), StoreCrc32(e.data(), e.size() - 4));
             return e;
         }(),
         0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(folder + "/x.Dev");
        std::filesystem::remove(folder + "/y.Dev");
        writeFile(folder, "store.journal", c.journal);
        std::string reason;
        EXPECT_EQ(ReplayStoreJournal(folder, &reason), c.entries) << reason;
        EXPECT_EQ(readFile(folder, "x.Dev"), c.x);
        EXPECT_FALSE(std::filesystem::exists(folder + "/../escaped.Dev"));
        if (c.entries == 2)
            EXPECT_EQ(readFile(folder, "y.Dev"), (Bytes{0, 0, 0, 0, 7}));
        EXPECT_EQ(ReplayStoreJournal(folder, &reason), 0) << "replayed twice";
    }
}

// The journal's checksum is the CRC-32 of zip files, the same whether computed at once or in parts.
TEST(StoreJournal, TheChecksumIsTheCrc32OfZipFiles)
{
    EXPECT_EQ(StoreCrc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(StoreCrc32("", 0), 0u);
    std::vector<unsigned char> bytes(300);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<unsigned char>(i * 37 + 11);
    for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 299u, 300u}) {
        // Bit by bit, as the polynomial defines it.
        std::uint32_t expected = 0xFFFFFFFFu;
        for (std::size_t i = 0; i < length; ++i) {
            expected ^= bytes[i];
            for (int k = 0; k < 8; ++k)
                expected = (expected & 1) ? 0xEDB88320u ^ (expected >> 1) : expected >> 1;
        }
        expected = ~expected;
        EXPECT_EQ(StoreCrc32(bytes.data(), length), expected) << length;
        for (std::size_t cut = 0; cut <= length; cut += 5)
            EXPECT_EQ(StoreCrc32(bytes.data() + cut, length - cut, StoreCrc32(bytes.data(), cut)), expected)
                << length << " cut at " << cut;
    }
}

// ---- a connection record deleted while its link runs

namespace {

std::atomic<int> g_links{0};     // link objects alive
std::atomic<int> g_linkWrites{0}; // records written by links on their way out

// A link as the store sees it: its thread runs until asked to stop and then, as every link does,
// writes its connection record under the store lock before it ends. Waiting for it while holding
// the store lock therefore never ends.
class LockingLink : public CInterCounted<CStoreConnectionObject> {
public:
    LockingLink() { ++g_links; }
    ~LockingLink() override
    {
        End();
        --g_links;
    }
    // 18: the registration link's own id.
    int QueryObject(int id, void** out) override
    {
        return id == 0 || id == 18 || id == kInterSelf ? Answer(static_cast<CStoreConnectionObject*>(this), out) : Refuse(out);
    }
    int MarkStarted() override { return 1; }
    int Start(int) override
    {
        if (m_thread.joinable())
            return 1;
        m_thread = std::thread([this] {
            {
                std::unique_lock hold(m_mutex);
                m_wake.wait(hold, [this] { return m_stop; });
            }
            {
                CStoreLockGuard hold;
                ++g_linkWrites;
            }
            m_ended = true;
        });
        return 1;
    }
    int Stop(int word) override
    {
        {
            std::lock_guard hold(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        if (word && m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
            m_thread.join();
        return !m_thread.joinable() || m_ended ? 1 : 0;
    }
    int End() override
    {
        Stop(1);
        return 1;
    }
    int SetRecord(CDescribe*) override { return 1; }
    int CloseConnection() override { return End(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::atomic<bool> m_ended{false};
    std::thread m_thread;
};

int createLockingLink(int id, int, CDescribe*, void** out) { return CreateOnHeap<LockingLink>(id, out); }

// The registration links of this process are LockingLinks while it lives.
struct LockingLinks {
    LockingLinks() : real(InterClassCreator(IDO_ServerRegThread)) { RegisterInterClass(IDO_ServerRegThread, &createLockingLink); }
    ~LockingLinks() { RegisterInterClass(IDO_ServerRegThread, real); }
    InterCreator real;
};

// Runs `step` on a thread of its own; a step that has not ended within a generous deadline ends the
// binary with a message: a deadlock is a clear failure, never a run that hangs.
void bounded(const char* what, const std::function<void()>& step)
{
    std::promise<void> done;
    std::future<void> ended = done.get_future();
    std::thread runner([&] {
        step();
        done.set_value();
    });
    if (ended.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s did not end within 120 s\n", what);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}

} // namespace

// The link is asked to stop under the store lock and waited for, ended and released once the lock
// is left: by the delete itself, or by the caller that held the lock around it.
TEST_F(Faults, AConnectionRecordDeletedWhileItsLinkRunsEndsTheLinkOnceTheStoreLockIsLeft)
{
    LockingLinks links;
    Open();
    const CGID_List id = CGID_List::GetGID_ListOfRegistrator();
    CInterListItem* list = List(id);
    ASSERT_NE(list, nullptr);
    for (const bool callerHoldsLock : {false, true}) {
        SCOPED_TRACE(callerHoldsLock ? "the caller holds the store lock" : "the caller holds no lock");
        const int writes = g_linkWrites.load();
        Image c(IDI_EDescribeOfComputer);
        c.as<CDescribeOfComputer>()->type = CDescribeOfComputer::KindOutgoing;
        ASSERT_NE(Add(id, c.record), nullptr);
        ASSERT_EQ(Records(id).size(), 1u);
        const int number = static_cast<int>(Records(id).front()->idRecord);
        // Held while its link lives, as the data server holds the connection records it links.
        CDescribe* rec = list->GetRecord(number);
        ASSERT_NE(rec, nullptr);
        {
            CStoreLockGuard hold;
            static_cast<CDescribeOfComputer*>(rec)->type = CDescribeOfComputer::KindOutgoing;
            rec->status |= CDescribe::StatusEnableWork;
            ASSERT_EQ(recordtype::CreateRuntimeObject(rec), 1);
            ASSERT_EQ(recordtype::OpenRuntimeObject(rec), 1);
        }
        ASSERT_EQ(g_links.load(), 1) << "its link runs";
        int deleted = 0;
        bounded("deleting a connection record whose link runs", [&] {
            if (callerHoldsLock) {
                CStoreLockGuard hold;
                deleted = list->DeleteRecord(number, nullptr);
                EXPECT_EQ(g_links.load(), 1) << "never waited for while the lock is held";
            } else {
                deleted = list->DeleteRecord(number, nullptr);
            }
        });
        EXPECT_EQ(deleted, 1);
        list->ReleaseRecord(rec, 0);
        EXPECT_EQ(g_links.load(), 0) << "ended and released once the lock was left";
        EXPECT_EQ(g_linkWrites.load(), writes + 1) << "its thread wrote its record on its way out";
        EXPECT_TRUE(Records(id).empty());
    }
    Close();
}

// The same with this process's own registration link to a far server that does not answer.
TEST_F(Faults, AConnectionRecordDeletedWhileItsRegistrationLinkRunsIsDeletedAtOnce)
{
    ASSERT_NE(InterClassCreator(IDO_ServerRegThread), nullptr) << "the network part is in this process";
    Open();
    const CGID_List id = CGID_List::GetGID_ListOfRegistrator();
    CInterListItem* list = List(id);
    ASSERT_NE(list, nullptr);
    Image c(IDI_EDescribeOfComputer);
    ASSERT_NE(Add(id, c.record), nullptr);
    ASSERT_EQ(Records(id).size(), 1u);
    const int number = static_cast<int>(Records(id).front()->idRecord);
    CDescribe* rec = list->GetRecord(number);
    ASSERT_NE(rec, nullptr);
    {
        CStoreLockGuard hold;
        auto* far = static_cast<CDescribeOfComputer*>(rec);
        far->type = CDescribeOfComputer::KindOutgoing;
        far->gid = 3;
        far->ipPort = 1; // nothing listens there: the link keeps trying
        std::snprintf(far->ipAddress, sizeof far->ipAddress, "127.0.0.3");
        rec->status |= CDescribe::StatusEnableWork;
        ASSERT_EQ(recordtype::CreateRuntimeObject(rec), 1);
        ASSERT_EQ(recordtype::OpenRuntimeObject(rec), 1);
    }
    // Its thread runs once its mailbox is there (a stop asked before that is a matter of the link,
    // not of the store).
    auto* link = static_cast<CNetConnectionThread*>(static_cast<CStoreConnectionObject*>(GetRecordBlock(rec)->runtime[0]));
    ASSERT_NE(link, nullptr);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!link->Window() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NE(link->Window(), nullptr) << "the link runs";
    int deleted = 0;
    bounded("deleting a connection record whose registration link runs",
            [&] { deleted = list->DeleteRecord(number, nullptr); });
    EXPECT_EQ(deleted, 1);
    list->ReleaseRecord(rec, 0);
    EXPECT_TRUE(Records(id).empty());
    Close();
}

// A process killed while its store was open leaves committed changes in the journal that the
// record files do not have yet. When the next open finds a file damaged, the replay of that
// journal is taken back: the damaged file stays byte for byte as it was found, for the user to
// repair or restore, and the journal keeps the changes, which the open of the repaired store
// then brings in.
TEST_F(Faults, AJournalReplayedIntoADamagedStoreIsTakenBackAndKeptForTheRepairedStore)
{
    MakeParameters(6);
    Open(); // records normalised by the first open are written back once
    Close();
    const Bytes whole = readFile(folder, params());

    Open();
    CInterListItem* parameters = List(CGID_List::GetGID_ListOfParameter());
    ASSERT_NE(parameters, nullptr);
    const std::vector<CDescribe*> records = Records(CGID_List::GetGID_ListOfParameter());
    ASSERT_EQ(records.size(), 6u);
    const std::uint32_t key = static_cast<CDescribeOfParameter*>(records.front())->gid.AsValue();
    {
        CStoreLockGuard hold;
        auto* rec = static_cast<CDescribeOfParameter*>(parameters->FindByKey(key));
        ASSERT_NE(rec, nullptr);
        rec->SetName("Renamed before the kill");
        ASSERT_TRUE(parameters->CommitRecord(rec, 1));
        ASSERT_TRUE(hold.Release());
    }
    // The change is in the journal only.
    CloseAsAKillWould();
    ASSERT_EQ(readFile(folder, params()), whole) << "the record file got the change before a checkpoint";
    const Bytes journal = readFile(folder, "store.journal");

    Bytes damaged = whole;
    put32(damaged, 44, 70000); // the list head's last record past the end of the file
    writeFile(folder, params(), damaged);
    ExpectRefusedAndKept("record 70000");
    EXPECT_EQ(readFile(folder, "store.journal"), journal) << "the journal of the refused open is kept as it was";
    ExpectRefusedAndKept("record 70000"); // and so at every refused open

    writeFile(folder, params(), whole); // repaired
    Open();
    bool renamed = false;
    for (CDescribe* rec : Records(CGID_List::GetGID_ListOfParameter()))
        if (static_cast<CDescribeOfParameter*>(rec)->gid.AsValue() == key)
            renamed = recordtype::RecordName(rec) == "Renamed before the kill";
    EXPECT_TRUE(renamed) << "the change committed before the kill is lost";
}

// ---- a table of damaged parameter files: each refused with its reason, none crashes, none opens
// as an empty store

namespace {
struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;
    const char* reason; // a part of the refusal's text
};
} // namespace

TEST_F(Faults, EveryKindOfDamagedParameterFileIsRefusedWithItsReason)
{
    const std::vector<Damage> table = {
        {"the file cut inside its fourth record", [](Bytes& f) { f.resize(3 * 788 + 300); }, "missing"},
        {"the file cut to nothing but its list description", [](Bytes& f) { f.resize(788); }, "missing"},
        {"the list head's last record past the end", [](Bytes& f) { put32(f, 44, 70000); }, "missing"},
        {"the list head's count of billions", [](Bytes& f) { put32(f, 48, 0xFFFFFFF0u); }, "ring comes back"},
        {"the list head all 0xFF", [](Bytes& f) { std::memset(f.data() + 32, 0xFF, 32); }, "list"},
        {"the list description's header all zero", [](Bytes& f) { std::memset(f.data(), 0, 32); }, "list"},
        {"the list head says the list is empty", [](Bytes& f) { put32(f, 44, 0xFFFFFFFFu); put32(f, 48, 0); }, "no ring"},
        {"a record taken out of its ring", [](Bytes& f) {
             ParamRing r{f};
             const std::uint32_t first = r.next(static_cast<std::uint32_t>(r.last()));
             r.setNext(first, r.next(r.next(first)));
             r.setCount(r.count() - 1);
             f = r.file;
         }, "no ring"},
        {"a ring that loops", [](Bytes& f) {
             ParamRing r{f};
             const std::uint32_t first = r.next(static_cast<std::uint32_t>(r.last()));
             r.setNext(r.next(r.next(first)), r.next(first));
             f = r.file;
         }, "ring comes back"},
        {"a record pointing past the end", [](Bytes& f) {
             ParamRing r{f};
             r.setNext(r.next(static_cast<std::uint32_t>(r.last())), 5000);
             f = r.file;
         }, "missing"},
        {"a ring that runs into its own list description", [](Bytes& f) {
             ParamRing r{f};
             r.setNext(r.next(static_cast<std::uint32_t>(r.last())), 0);
             f = r.file;
         }, "belongs to the list"},
        {"a list description that names its own list of lists as the list it describes", [](Bytes& f) {
             std::memcpy(f.data() + 36, f.data() + 12, 8); // the list it describes: the one that holds it
             put32(f, 44, 0);                              // whose last record is this one
             put32(f, 48, 1);
         }, "record 0"},
        {"a parameter record of another type", [](Bytes& f) {
             ParamRing r{f};
             put32(r.file, r.next(static_cast<std::uint32_t>(r.last())) * 788 + 24, 105);
             f = r.file;
         }, "type 105"},
        {"a record whose list is another", [](Bytes& f) {
             ParamRing r{f};
             const std::uint32_t first = r.next(static_cast<std::uint32_t>(r.last()));
             put32(r.file, first * 788 + 12, 0x12345678u);
             f = r.file;
         }, "belongs to the list"},
    };
    MakeParameters(6);
    Open(); // records normalised by the first open are written back once
    Close();
    const Bytes whole = readFile(folder, params());
    for (const Damage& d : table) {
        SCOPED_TRACE(d.what);
        Bytes damaged = whole;
        d.apply(damaged);
        writeFile(folder, params(), damaged);
        const std::string reason = ExpectRefusedAndKept(d.reason);
        // Which file and which record: what a user needs to mend or restore it.
        EXPECT_NE(reason.find(params()), std::string::npos) << reason;
        EXPECT_NE(reason.find("record"), std::string::npos) << reason;
        writeFile(folder, params(), whole);
    }
    Open();
    EXPECT_EQ(Records(CGID_List::GetGID_ListOfParameter()).size(), 6u);
}

// ---- descriptions of record files with damaged counts, sizes, steps and classes: the description
// file's words decide no allocation, no growth and no class beyond what a whole store can hold

namespace {
constexpr std::size_t kDescSize = CDescribeOfDevice::kSizeInFile;
// The offset of the description of record file `device` in the file of record files.
std::size_t descriptionOf(const Bytes& devices, std::uint32_t device)
{
    for (std::size_t at = 0; at + kDescSize <= devices.size(); at += kDescSize)
        if (u32(devices, at + 24) == IDI_EDescribeOfDevice && u32(devices, at + 112) == device)
            return at;
    ADD_FAILURE() << "no description of device " << std::hex << device;
    return 0;
}
} // namespace

TEST_F(Faults, DamagedFileDescriptionsDecideNoAllocationGrowthOrClass)
{
    MakeParameters(6);
    const std::string devicesName = systemFile(1, 0xFFFD);
    const Bytes whole = readFile(folder, devicesName);
    const std::uint32_t stations = 0x00010001, connections = 0x00010002, parameters = 0x00010006;
    struct Case {
        const char* what;
        std::uint32_t device;
        std::size_t offset;
        std::uint32_t value;
        const char* reason; // refused with this; null: opens
    };
    const Case table[] = {
        {"the parameter file counts billions of records", parameters, 124, 0xFFFFFFFEu, "missing"},
        {"the parameter file counts one record more than it holds", parameters, 124, 101, "missing"},
        {"the stations file is of the start-up file's class", stations, 32, IDO_StartUpDevice, "start-up"},
        {"the connection file asks for records of 715 MB", connections, 128, 749745470u, nullptr},
        {"the parameter file grows by billions of records", parameters, 136, 2556389558u, nullptr},
    };
    for (const Case& c : table) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole;
        put32(damaged, descriptionOf(damaged, c.device) + c.offset, c.value);
        writeFile(folder, devicesName, damaged);
        if (c.reason) {
            const std::string reason = ExpectRefusedAndKept(c.reason);
            EXPECT_NE(reason.find("record"), std::string::npos) << reason;
        } else {
            Open();
            // Records of the kind's size, and a growth of the most a file grows by at once.
            for (int i = 0; i < 100; ++i) {
                Image p(IDI_EDescribeOfParameter);
                ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), p.record), nullptr);
            }
            Close();
            EXPECT_EQ(readFile(folder, systemFile(1, 2)).size() % 380, 0u);
            EXPECT_LE(readFile(folder, params()).size(), 300u * 788u);
        }
        for (const auto& e : std::filesystem::directory_iterator(folder))
            std::filesystem::remove_all(e.path());
        MakeParameters(6);
    }
}

// Words of every file damaged at random (a seeded sequence: the same cases in every run): each
// open is refused or succeeds, and none crashes, allocates without bound or grows a file without end.
TEST_F(Faults, RandomlyDamagedFilesAreRefusedOrOpenedAndNeverCrash)
{
    MakeParameters(6);
    Open();
    for (int i = 0; i < 3; ++i) {
        Image f(IDI_EDescribeOfFolder);
        ASSERT_NE(Add(CGID_List::GetGID_ListOfFolder(), f.record), nullptr);
    }
    Close();
    const auto whole = snapshot(folder);
    std::mt19937 random(45);
    int opened = 0, refused = 0;
    for (int round = 0; round < 600; ++round) {
        auto it = whole.begin();
        std::advance(it, random() % whole.size());
        Bytes damaged = it->second;
        const int kind = random() % 4;
        std::string what = it->first;
        if (kind == 0) {
            damaged.resize(random() % damaged.size());
            what += " cut to " + std::to_string(damaged.size());
        } else {
            for (int k = 1 + random() % 3; k > 0; --k) {
                std::size_t at = (random() % (damaged.size() / 4)) * 4;
                if (kind == 1) // a word of a record's header, where the links are
                    at = at / 268 * 268 + (random() % 16) * 4;
                if (at + 4 > damaged.size())
                    continue;
                const std::uint32_t v = kind == 3 ? random() : random() % 2 ? random() % 40 : 0xFFFFFFFFu - random() % 4;
                put32(damaged, at, v);
                what += " @" + std::to_string(at) + "=" + std::to_string(v);
            }
        }
        SCOPED_TRACE(what);
        writeFile(folder, it->first, damaged);
        std::string reason;
        store = CRecordStore::Open(StoreDurability::Normal, &reason);
        (store ? opened : refused) += 1;
        if (!store)
            EXPECT_FALSE(reason.empty());
        store.reset();
        for (const auto& e : std::filesystem::directory_iterator(folder)) {
            ASSERT_LT(e.file_size(), 16u << 20) << e.path() << " grew without end";
            std::filesystem::remove(e.path());
        }
        for (const auto& [name, bytes] : whole)
            writeFile(folder, name, bytes);
    }
    EXPECT_GT(opened, 0);
    EXPECT_GT(refused, 0);
}
