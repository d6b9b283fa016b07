// The child of the crash test: opens the store of a folder and changes it without end, writing one
// line to standard output after each change has returned ("add <list> <key>", "del <list> <key>"),
// until it is killed. Usage: crashchild FOLDER STATION SEED [KILL_AFTER_COMMITS | make:STEP]
// (make:STEP kills it at that step of making the store's record files).
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    const std::string folder = argv[1];
    const unsigned station = static_cast<unsigned>(std::atoi(argv[2]));
    std::mt19937 random(static_cast<unsigned>(std::atoi(argv[3])));
    project::SetDevices("/SyncRelay=0");
    try {
        project::SetPath(folder.c_str());
    } catch (...) {
    }
    CRegInfoStation self{};
    self.Ид = static_cast<INT>(station);
    self.m_Port = 1001;
    std::snprintf(self.m_Name, sizeof self.m_Name, "station%u", station);
    std::snprintf(self.m_Address, sizeof self.m_Address, "127.0.0.1");
    CGID_UserUlvo::sm_ConfigServerId = 1;
    CGID_UserUlvo::SetUser(station, &self, &self);
    // Both kill settings must be in place before Open, because the store's files are made, and its
    // first commit written, inside that call. The step number starts after the five characters of
    // the prefix: "make:12" gives 12.
    if (argc > 4 && std::string(argv[4]).rfind("make:", 0) == 0)
        StoreHooks().SetTestKillAtCreationStep(static_cast<unsigned>(std::strtoul(argv[4] + 5, nullptr, 10)));
    else if (argc > 4)
        StoreLock().SetTestKillAfterCommits(std::strtoull(argv[4], nullptr, 10));

    std::string reason;
    std::unique_ptr<CRecordStore> store = CRecordStore::Open(StoreDurability::Normal, &reason);
    if (!store) {
        // The crash test fails its round on a line that starts with "fail".
        std::printf("fail %s\n", reason.c_str());
        std::fflush(stdout);
        return 1;
    }
    std::printf("open\n");
    // Output to a pipe is buffered and SIGKILL discards the buffer, so without the flush the
    // parent might never learn that the store is open.
    std::fflush(stdout);
    CInterListItem* params = store->FindList(CGID_List::GetGID_ListOfParameter());
    CInterListItem* complexes = store->FindList(CGID_List::GetGID_ListOfComplex());
    // Keys of the parameters added by this run; deletes pick from these alone, so records of
    // earlier runs stay.
    std::vector<std::uint32_t> mine;
    for (unsigned n = 0;; ++n) {
        // 0 to 5 adds a parameter, 6 or 7 deletes one, 8 or 9 adds a complex. With no keys yet
        // every value adds, which also keeps the modulo by mine.size() below from dividing by
        // zero.
        const unsigned what = random() % 10;
        if (what < 6 || mine.empty()) {
            CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
            static_cast<CDescribeOfParameter*>(image)->SetName(("p" + std::to_string(n)).c_str());
            CDescribe* rec = params->AddNewObject(image);
            if (rec) {
                const std::uint32_t key = static_cast<CDescribeOfParameter*>(rec)->gid.AsValue();
                params->ReleaseRecord(rec, 0);
                mine.push_back(key);
                std::printf("add par %u\n", key);
            }
            CDescribe::ReleaseDescribe(image);
        } else if (what < 8) {
            const std::size_t at = random() % mine.size();
            const std::uint32_t key = mine[at];
            std::printf("try del par %u\n", key);
            // Flushed before the delete starts: if the kill comes after the delete but before its
            // "del" line, the parent knows that this key may be gone and looks it up instead of
            // expecting it.
            std::fflush(stdout);
            CDescribe* rec = params->FindByKey(key);
            int next = -1;
            if (rec && params->DeleteRecord(static_cast<int>(rec->idRecord), &next)) {
                // The key is dropped only once the delete has succeeded; after a failure it stays
                // and may be picked again.
                mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(at));
                std::printf("del par %u\n", key);
            }
        } else {
            // A complex with one module and its standard inputs: several lists in one commit.
            CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
            CDescribe* rec = complexes->AddNewObject(image);
            CDescribe::ReleaseDescribe(image);
            if (!rec)
                continue;
            // The list id and the key are copied out first because the record is released before
            // they are used.
            const CGID_List modules = static_cast<CDescribeOfComplex*>(rec)->gidListModule;
            const std::uint32_t key = static_cast<CDescribeOfComplex*>(rec)->gid.AsValue();
            complexes->ReleaseRecord(rec, 0);
            std::printf("add cpx %u\n", key);
            if (CInterListItem* list = store->FindList(modules)) {
                CDescribe* module = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
                static_cast<CDescribeOfModul*>(module)->type = EInterface(751);
                static_cast<CDescribeOfModul*>(module)->countInput = 4;
                if (CDescribe* m = list->AddNewObject(module)) {
                    std::printf("add mod %u\n", static_cast<CDescribeOfModul*>(m)->gid.AsValue());
                    list->ReleaseRecord(m, 0);
                }
                CDescribe::ReleaseDescribe(module);
                // This branch looks up a module list on each pass and so gives it back each time,
                // while params and complexes are kept until the kill.
                list->ReleaseObject();
            }
        }
        // One flush per pass keeps at most one parameter add unreported at the kill, which is what
        // the parent allows for: its count may exceed the reported keys by one. A complex and its
        // module go out together here.
        std::fflush(stdout);
    }
}
