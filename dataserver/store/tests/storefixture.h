#pragma once
// The record store's tests: a store in a folder of its own per test, a station identity, and
// readers of the record files as bytes.
#include "dataserver/store/listkinds.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storetrace.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace storetest {

using Bytes = std::vector<unsigned char>;

// A fresh empty folder below the test process's root, made the project folder.
std::string freshProject(const std::string& name);
// This process's station: its number, with registration records for it and for the configuration
// server (station 1) as the station entry would set them. Their addresses are loopback ones
// (127.0.0.<n>): a data server started on this identity links to no host outside this machine.
void setStation(unsigned number);
// The bytes of a file of the folder (empty when missing).
Bytes readFile(const std::string& folder, const std::string& name);
void writeFile(const std::string& folder, const std::string& name, const Bytes& bytes);
// The file name of a device number of this station's group 0 ("0001000N System.<Kind>.Dev").
std::string systemFile(std::uint16_t station, std::uint16_t device);

// The records of a list (null: none) in ring order, read under the store lock (no references kept).
std::vector<CDescribe*> recordsOf(CInterListItem* list);

// The lines the store traced while the capture lived.
class TraceCapture {
public:
    TraceCapture();
    ~TraceCapture();
    bool Contains(const std::string& part) const;
    std::vector<std::string> Lines() const;
};

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Opens the store of the test's folder (new or existing); fails the test when it does not.
    void Open(StoreDurability durability = StoreDurability::Normal);
    void Close();
    // Copies the folder of the open store as it stands (as a crash would leave it), closes the
    // store and opens the copy in the folder's place (its files name their folder).
    void OpenACopyTakenNow();
    // The same without the open: the folder is left as a kill of the open store would leave it.
    void CloseAsAKillWould();
    // A list of the store with one reference, released by the fixture.
    CInterListItem* List(const CGID_List& id);
    // Adds a copy of `image` to the list; the new record (the caller's reference is given back at
    // once: the list holds its records) or null.
    CDescribe* Add(const CGID_List& list, CDescribe* image);
    // The records of a list in ring order (no references kept).
    std::vector<CDescribe*> Records(const CGID_List& list);

    std::string folder;
    std::unique_ptr<CRecordStore> store;

private:
    std::vector<CInterListItem*> m_lists;
};

// A record image of the kind with its creation defaults (CDescribe::CreateDescribe), owned.
struct Image {
    explicit Image(EInterface kind);
    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;
    template <class T>
    T* as()
    {
        return static_cast<T*>(record);
    }
    CDescribe* record;
};

} // namespace storetest
