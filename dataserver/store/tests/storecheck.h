#pragma once
// An independent reader of a store's files on disk: it follows the start-up file to the file of
// record files and to every record file, walks every ring of every file from its head, and checks
// that each ring closes after exactly its count, that its records name its list and that every
// record of a file lies in exactly one ring (a list's or the allocator's). It uses nothing of the
// store's code but the record layouts.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace storetest {

struct DiskList {
    std::uint32_t file = 0;       // device identifier of the file holding the ring
    std::uint32_t listDevice = 0; // the list identifier
    std::uint32_t listNumber = 0;
    std::uint32_t kind = 0;
    std::uint32_t count = 0;
    std::vector<std::uint32_t> records; // in ring order, first to last
};

struct DiskStore {
    // Problems found; empty when the store is consistent.
    std::vector<std::string> problems;
    std::map<std::uint32_t, std::string> files; // device identifier -> file name
    std::vector<DiskList> lists;                // every ring, allocators included
    // The bytes of a record (empty when there is none).
    std::vector<unsigned char> Record(std::uint32_t device, std::uint32_t number) const;
    // The ring of a list identifier, or null.
    const DiskList* List(std::uint32_t listDevice, std::uint32_t listNumber) const;

    std::string folder;
    std::map<std::uint32_t, std::uint32_t> recordSize;
};

DiskStore ReadDiskStore(const std::string& folder);
// The problems as one text (for a failure message).
std::string Problems(const DiskStore& store);

} // namespace storetest
