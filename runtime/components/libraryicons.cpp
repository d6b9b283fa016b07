// The icons in a component library's file (see libraryicons.h for the layout).
#include "runtime/components/libraryicons.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace runtime {
namespace {

// Each lookup opens the file anew and narrows it in stages: File does range-checked reads,
// readSection finds the icon section through the ELF section table and copies it out, and
// libraryIcons splits that copy into entries. libraryIcon then picks one entry from the resulting
// list. Nothing is cached between calls, and a failure at any stage ends as an empty list or
// false, without a reason.
constexpr char kSection[] = ".ulvo_icons";
constexpr char kMagic[8] = {'U', 'L', 'V', 'O', 'I', 'C', 'O', 'N'};
// No real icon section comes near this; a larger one is not read.
constexpr std::uint64_t kMaxSection = 16u << 20;
constexpr std::uint64_t kMaxNames = 1u << 20;

class File {
public:
    explicit File(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        struct stat st {};
        // For anything but a regular file m_size stays 0, so read refuses every non-empty range.
        if (m_fd >= 0 && ::fstat(m_fd, &st) == 0 && S_ISREG(st.st_mode))
            m_size = static_cast<std::uint64_t>(st.st_size);
    }
    ~File()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Exactly `length` bytes at `offset`, all inside the file.
    bool read(std::uint64_t offset, void* buffer, std::uint64_t length) const
    {
        // Subtracting after the offset check cannot wrap, while offset + length could. With 100
        // bytes, offset 90 and length 20, 20 > 10 refuses the read.
        if (m_fd < 0 || offset > m_size || length > m_size - offset)
            return false;
        auto* p = static_cast<char*>(buffer);
        // pread may return fewer bytes than asked; 0 means the file has shrunk since its size was
        // taken.
        while (length > 0) {
            const ssize_t n = ::pread(m_fd, p, length, static_cast<off_t>(offset));
            if (n <= 0)
                return false;
            p += n;
            offset += static_cast<std::uint64_t>(n);
            length -= static_cast<std::uint64_t>(n);
        }
        return true;
    }

private:
    int m_fd;
    std::uint64_t m_size = 0;
};

// Works byte by byte because a PNG of odd length leaves the next entry unaligned.
std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The bytes of the icon section, or nothing.
bool readSection(const File& file, std::vector<unsigned char>& out)
{
    Elf64_Ehdr header;
    if (!file.read(0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != ELFDATA2LSB ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_shnum == 0 || header.e_shstrndx >= header.e_shnum)
        return false;
    // e_shnum has 16 bits, so this is at most 65535 headers of 64 bytes, about 4 MB.
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    if (!file.read(header.e_shoff, sections.data(), std::uint64_t(sections.size()) * sizeof(Elf64_Shdr)))
        return false;
    const Elf64_Shdr& names = sections[header.e_shstrndx];
    if (names.sh_type != SHT_STRTAB || names.sh_size == 0 || names.sh_size > kMaxNames)
        return false;
    std::vector<char> nameTable(names.sh_size);
    if (!file.read(names.sh_offset, nameTable.data(), names.sh_size))
        return false;
    nameTable.back() = '\0'; // every name ends inside the table
    for (const Elf64_Shdr& s : sections) {
        if (s.sh_name >= nameTable.size() || std::strcmp(&nameTable[s.sh_name], kSection) != 0)
            continue;
        // The first section with the name decides; a later one is not tried.
        if (s.sh_type != SHT_PROGBITS || s.sh_size > kMaxSection)
            return false;
        out.resize(s.sh_size);
        return file.read(s.sh_offset, out.data(), s.sh_size);
    }
    return false;
}

} // namespace

std::vector<LibraryIcon> libraryIcons(const std::string& path)
{
    std::vector<unsigned char> section;
    if (!readSection(File(path), section) || section.size() < sizeof kMagic + 4 ||
        std::memcmp(section.data(), kMagic, sizeof kMagic) != 0)
        return {};
    const unsigned char* p = section.data() + sizeof kMagic;
    const unsigned char* const end = section.data() + section.size();
    const std::uint32_t count = le32(p);
    p += 4;
    std::vector<LibraryIcon> icons;
    // count is only an upper limit checked entry by entry, so nothing is reserved from it. Bytes
    // after the last entry are ignored.
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end - p < 12)
            return {};
        LibraryIcon icon;
        icon.index = le32(p);
        icon.size = le32(p + 4);
        const std::uint32_t length = le32(p + 8);
        p += 12;
        // Compares lengths, so no pointer past the end is formed. If 50 bytes are announced and 40
        // remain, the entries already parsed are dropped too.
        if (static_cast<std::uint64_t>(end - p) < length)
            return {};
        icon.png.assign(p, p + length);
        p += length;
        icons.push_back(std::move(icon));
    }
    return icons;
}

bool libraryIcon(const std::string& path, unsigned index, unsigned size, LibraryIcon& out)
{
    const LibraryIcon* best = nullptr;
    auto distance = [size](unsigned s) { return s > size ? s - size : size - s; };
    const std::vector<LibraryIcon> icons = libraryIcons(path);
    for (const LibraryIcon& icon : icons) {
        // The strict comparison keeps the earlier entry on a tie: for size 24, pictures of 16 and
        // 32 are both 8 away, and the first in the file wins.
        if (icon.index == index && !icon.png.empty() && (!best || distance(icon.size) < distance(best->size)))
            best = &icon;
    }
    if (!best)
        return false;
    out = *best;
    return true;
}

} // namespace runtime
