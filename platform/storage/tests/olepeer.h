#pragma once
// The independent peers of the storage tests: python3-olefile (Debian) reads what we write, npm's
// cfb (installed below the build folder on first use) writes what we read.
#include <cstdint>
#include <string>
#include <vector>

namespace oletest {

struct Run {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `args`, `input` on its standard input, within `seconds`.
Run run(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
        int seconds = 300);
// Runs a Python script (Debian's python3) with the arguments.
Run python(const std::string& script, const std::vector<std::string>& args = {});
// Runs a node script with npm's cfb reachable (installed first when missing); code -1 and the
// reason in `err` when node or the package is not to be had.
Run nodeCfb(const std::string& script, const std::vector<std::string>& args = {});

// A fresh path in the running test's private folder.
std::string tempPath(const std::string& name);
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);

// What olefile sees in a file: one line per element, "D <path>" for a storage and
// "S <path> <size> <sha1>" for a stream, paths joined with "/", sorted; or "ERROR ..." when it
// cannot read the file.
std::string oleListing(const std::string& path);

// Damages a compound file in memory: sets the 32-bit field at `field` (0x78 a stream's size, 0x4C
// a storage's child link) of the directory entry named `name`; false when no entry has that name.
bool setEntryField(std::string& bytes, const std::u16string& name, std::size_t field, std::uint32_t value);
// The 32-bit field at `field` of the entry named `name` (0x74 its first sector); false when no
// entry has that name.
bool entryField(const std::string& bytes, const std::u16string& name, std::size_t field, std::uint32_t* value);

} // namespace oletest
