// The journal under write failures: a commit whose journal write fails answers the failure to the
// operation that needed it, leaves no gap in the journal and keeps its records dirty, so every
// change that answered success is there after a kill (a copy of the folder taken while the store
// is open) and after a clean close.
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace storetest;

namespace {

// The list of this station's parameters (its identifier names the station set up by the fixture).
CGID_List parameterList() { return CGID_List::GetGID_ListOfParameter(); }

std::uint32_t keyOf(CDescribe* rec) { return static_cast<CDescribeOfParameter*>(rec)->gid.AsValue(); }

class Journal : public StoreTest {
protected:
    void TearDown() override
    {
        StoreLock().SetTestFailJournalWriteAfter(0);
        StoreLock().SetTestFailJournalHeaderAfter(0);
        StoreTest::TearDown();
    }

    // A parameter named `name`: its key, or none when the add answered failure.
    std::optional<std::uint32_t> AddParameter(const std::string& name)
    {
        Image image(IDI_EDescribeOfParameter);
        image.as<CDescribeOfParameter>()->SetName(name.c_str());
        CDescribe* rec = Add(parameterList(), image.record);
        if (!rec)
            return std::nullopt;
        return keyOf(rec);
    }
    bool Rename(std::uint32_t key, const std::string& name)
    {
        CInterListItem* params = List(parameterList());
        CStoreLockGuard hold;
        auto* rec = static_cast<CDescribeOfParameter*>(params->FindByKey(key));
        if (!rec)
            return false;
        rec->SetName(name.c_str());
        const int done = params->CommitRecord(rec, 1);
        return hold.Release() && done;
    }
    bool Delete(std::uint32_t key)
    {
        CInterListItem* params = List(parameterList());
        CDescribe* rec = params->FindByKey(key);
        int next = -1;
        return rec && params->DeleteRecord(static_cast<int>(rec->idRecord), &next);
    }
    // The parameters of the open store by key, with their names.
    std::map<std::uint32_t, std::string> Parameters()
    {
        std::map<std::uint32_t, std::string> out;
        for (CDescribe* rec : Records(parameterList()))
            out[keyOf(rec)] = recordtype::RecordName(rec);
        return out;
    }
};

// What answered success must be there; a change that answered failure may be there or not.
void expectKept(const std::map<std::uint32_t, std::string>& found, const std::map<std::uint32_t, std::string>& kept,
                const std::set<std::uint32_t>& gone, const std::set<std::uint32_t>& unsure)
{
    for (const auto& [key, name] : kept) {
        if (unsure.count(key))
            continue;
        auto it = found.find(key);
        ASSERT_NE(it, found.end()) << "parameter " << key << " (" << name << ") answered success but is lost";
        EXPECT_EQ(it->second, name) << "parameter " << key;
    }
    for (std::uint32_t key : gone)
        if (!unsure.count(key))
            EXPECT_EQ(found.count(key), 0u) << "parameter " << key << " was deleted but came back";
}

// A client of a list that changes one of the list's records when the list closes (as a station
// link resets its connection record when the store closes).
class ChangingAtClose final : public CInterCounted<CInterListClient> {
public:
    ChangingAtClose(std::uint32_t key, std::string name) : m_key(key), m_name(std::move(name)) {}
    int QueryObject(int id, void** out) override
    {
        if (!out)
            return 0;
        if (id == kIdListClient || id == kInterSelf)
            return Answer(static_cast<CInterListClient*>(this), out);
        return Refuse(out);
    }
    void OnAppend(CDescribe*) override {}
    void OnReattach(CDescribe*) override {}
    void OnChange(CDescribe*) override {}
    void OnDelete(CDescribe*) override {}
    void DetachList(CInterListItem* list) override
    {
        if (auto* rec = static_cast<CDescribeOfParameter*>(list->FindByKey(m_key))) {
            rec->SetName(m_name.c_str());
            changed = list->CommitRecord(rec, 1) != 0;
        }
        list->RemoveClient(this);
    }
    bool changed = false;

private:
    std::uint32_t m_key;
    std::string m_name;
};

bool holds(const std::vector<unsigned char>& bytes, const std::string& text)
{
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

} // namespace

TEST_F(Journal, ARecordThatChangesWhileItsFileClosesIsInTheFileWhole)
{
    Open();
    std::vector<std::uint32_t> keys;
    for (int n = 0; n < 5; ++n) {
        const auto key = AddParameter("p" + std::to_string(n));
        ASSERT_TRUE(key);
        keys.push_back(*key);
    }
    CDescribe* target = List(parameterList())->FindByKey(keys[2]);
    ASSERT_NE(target, nullptr);
    const std::uint32_t number = target->idRecord;
    CGID_Device device;
    ASSERT_TRUE(List(parameterList())->GetDeviceId(&device));
    auto* client = new (ObjectHeap()) ChangingAtClose(keys[2], "changed at close");
    client->AddRef(); // the test's own reference, past the list's
    ASSERT_EQ(List(parameterList())->AddClient(client), 1);
    Close();
    EXPECT_TRUE(client->changed) << "the list never closed with its client";
    client->ReleaseObject();

    // Read back without the store: every ring whole, the change in its record.
    const DiskStore disk = ReadDiskStore(folder);
    ASSERT_TRUE(disk.problems.empty()) << Problems(disk);
    const DiskList* ring = disk.List(std::uint32_t(parameterList().GIdDevice()), parameterList().LIdList());
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(ring->count, keys.size());
    EXPECT_TRUE(holds(disk.Record(std::uint32_t(device), number), "changed at close"));

    Open();
    const auto found = Parameters();
    ASSERT_EQ(found.count(keys[2]), 1u);
    EXPECT_EQ(found.at(keys[2]), "changed at close");
    EXPECT_EQ(found.size(), keys.size());
}

TEST_F(Journal, AFailedJournalWriteFailsItsChangeAndLosesNoLaterOne)
{
    Open();
    const auto a = AddParameter("A");
    ASSERT_TRUE(a) << List(parameterList())->LastError();
    const std::uint64_t failed = StoreLock().FailedCommits();
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_FALSE(AddParameter("B")) << "an add whose journal write failed must not answer success";
    EXPECT_EQ(StoreLock().FailedCommits(), failed + 1);
    EXPECT_NE(List(parameterList())->LastError().find("journal"), std::string::npos) << List(parameterList())->LastError();
    const auto c = AddParameter("C");
    const auto d = AddParameter("D");
    ASSERT_TRUE(c);
    ASSERT_TRUE(d);

    // A kill now: the folder as it stands.
    OpenACopyTakenNow();
    auto found = Parameters();
    EXPECT_EQ(found.count(*a), 1u);
    EXPECT_EQ(found.count(*c), 1u) << "the change after the failed write was lost at the kill";
    EXPECT_EQ(found.count(*d), 1u) << "the change after the failed write was lost at the kill";
    // The failed add stayed in memory and went with the next commit: memory and disk agree.
    EXPECT_EQ(found.size(), 4u);

    // Again, then a clean close.
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_FALSE(AddParameter("E"));
    const auto f = AddParameter("F");
    ASSERT_TRUE(f);
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    ASSERT_TRUE(disk.problems.empty()) << Problems(disk);
    Open();
    found = Parameters();
    for (std::uint32_t key : {*a, *c, *d, *f})
        EXPECT_EQ(found.count(key), 1u) << "parameter " << key << " lost after a clean close";
}

TEST_F(Journal, ADeleteAndAChangeWhoseJournalWriteFailsAnswerTheFailure)
{
    Open();
    const auto a = AddParameter("A");
    const auto b = AddParameter("B");
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_FALSE(Delete(*a));
    StoreLock().SetTestFailJournalWriteAfter(1);
    EXPECT_FALSE(Rename(*b, "renamed"));
    EXPECT_TRUE(Rename(*b, "renamed again"));
    OpenACopyTakenNow();
    const auto found = Parameters();
    EXPECT_EQ(found.count(*a), 0u) << "the failed delete stays in memory and goes with the next commit";
    ASSERT_EQ(found.count(*b), 1u);
    EXPECT_EQ(found.at(*b), "renamed again");
}

// The write of every commit in turn fails once in a run of adds, changes and deletes: whatever
// answered success is there after a kill and after a clean close, and every ring on disk is whole.
TEST_F(Journal, EachCommitInTurnFailingLosesNoAnsweredChange)
{
    constexpr int kSteps = 24;
    for (int failing = 1; failing <= kSteps; ++failing) {
        SCOPED_TRACE("the journal write of commit " + std::to_string(failing) + " fails");
        folder = freshProject("journal-" + std::to_string(failing));
        Open();
        std::map<std::uint32_t, std::string> kept;
        std::set<std::uint32_t> gone, unsure;
        std::vector<std::uint32_t> keys;
        const std::uint64_t failed = StoreLock().FailedCommits();
        StoreLock().SetTestFailJournalWriteAfter(static_cast<std::uint64_t>(failing));
        for (int step = 0; step < kSteps; ++step) {
            const std::string name = "p" + std::to_string(step);
            if (step % 4 == 3 && !keys.empty()) {
                const std::uint32_t key = keys[static_cast<std::size_t>(step) % keys.size()];
                if (Rename(key, name))
                    kept[key] = name;
                else
                    unsure.insert(key);
            } else if (step % 6 == 5 && keys.size() > 1) {
                const std::uint32_t key = keys.front();
                keys.erase(keys.begin());
                if (Delete(key)) {
                    kept.erase(key);
                    gone.insert(key);
                } else {
                    unsure.insert(key);
                }
            } else if (const auto key = AddParameter(name)) {
                kept[*key] = name;
                keys.push_back(*key);
            }
        }
        ASSERT_EQ(StoreLock().FailedCommits(), failed + 1) << "the failure was never injected";
        ASSERT_GT(kept.size(), 2u);
        StoreLock().SetTestFailJournalWriteAfter(0);
        // What a kill would leave, taken now; then the clean close of the store itself.
        const std::string killed = folder + "-killed";
        std::filesystem::remove_all(killed);
        std::filesystem::copy(folder, killed, std::filesystem::copy_options::recursive);
        std::filesystem::remove(killed + "/store.lock");
        Close();
        const DiskStore afterClose = ReadDiskStore(folder);
        ASSERT_TRUE(afterClose.problems.empty()) << "after the clean close: " << Problems(afterClose);
        Open();
        expectKept(Parameters(), kept, gone, unsure);
        Close();
        // The killed copy in the folder's place (its files name their folder).
        std::filesystem::remove_all(folder);
        std::filesystem::rename(killed, folder);
        Open();
        expectKept(Parameters(), kept, gone, unsure);
        Close();
        const DiskStore afterKill = ReadDiskStore(folder);
        ASSERT_TRUE(afterKill.problems.empty()) << "after the kill: " << Problems(afterKill);
    }
}

// A checkpoint whose new journal header cannot be written (torn on a failing disk): no change
// answered as saved may go behind a header that a replay cannot read.
TEST_F(Journal, ACheckpointWhoseHeaderWriteFailsLosesNoLaterChange)
{
    Open();
    std::map<std::uint32_t, std::string> kept;
    const std::uint64_t checkpoints = StoreLock().Checkpoints();
    StoreLock().SetTestFailJournalHeaderAfter(1);
    for (int i = 0; i < 5000 && StoreLock().Checkpoints() == checkpoints; ++i) {
        const std::string name = "before " + std::to_string(i);
        if (const auto key = AddParameter(name))
            kept[*key] = name;
    }
    ASSERT_GT(StoreLock().Checkpoints(), checkpoints) << "no checkpoint came";
    // The header is torn now; what follows must be saved behind a whole one, or answer failure.
    for (int i = 0; i < 20; ++i) {
        const std::string name = "after " + std::to_string(i);
        if (const auto key = AddParameter(name))
            kept[*key] = name;
    }
    // A kill now: the folder as it stands.
    OpenACopyTakenNow();
    expectKept(Parameters(), kept, {}, {});
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    ASSERT_TRUE(disk.problems.empty()) << Problems(disk);
}
