// Text forms of the system list identifiers and the names of the record and link files of a
// store.
#include "runtime/records/gid.h"

#include <cstdio>
#include <cstring>

namespace {

// Reached only when the top four bits of the device number are zero, so numbers 10 to 0xFFF fall
// to the default. Number 9 has a name for its record file but none for its link file.
const char* storeName(std::uint16_t device, bool link)
{
    switch (device) {
    case 0: return "ListsOfUser";
    case 1: return "Stations";
    case 2: return "Connections";
    case 3: return "Algorithm";
    case 4: return "Category";
    case 5: return "Complex";
    case 6: return "Parameters";
    case 7: return "Archives";
    case 8: return "UIDevice";
    case 9: return link ? "Undefine" : "Folder";
    default: return "Undefine";
    }
}

// "%08x " and the file name of the store's kind (the top four bits of the device number).
int fileName(const CGID_Device& id, char* buffer, bool link)
{
    if (!buffer)
        return 0;
    // The caller passes a bare pointer, so its buffer must hold at least 40 bytes.
    constexpr std::size_t kRoom = 40;
    const char* ext = link ? ".Lnk" : ".Dev";
    const std::uint32_t value = id;
    const std::uint16_t device = id.IdDevice();
    // Eight hex digits and a space give n = 9, leaving 31 bytes for the name. The longest,
    // "System.Connections.Dev", needs 23 with its terminator.
    int n = std::snprintf(buffer, kRoom, "%08x ", value);
    char* tail = buffer + n;
    const std::size_t room = kRoom - static_cast<std::size_t>(n);
    // Device 0x1005, for example, gives 1 and so "Archive(Refs)".
    switch (device >> 12) {
    case 0: std::snprintf(tail, room, "System.%s%s", storeName(device, link), ext); break;
    case 1: std::snprintf(tail, room, "Archive(Refs)%s", ext); break;
    case 2: std::snprintf(tail, room, "Archive(Data)%s", ext); break;
    case 3: std::snprintf(tail, room, "Albome%s", ext); break;
    case 4: std::snprintf(tail, room, "User%s", ext); break;
    case 15:
        // Compared with the live statics, which change when the user is set. Another number of
        // this kind keeps just the hex prefix, already terminated by the first snprintf.
        if (id == CGID_Device::GID_DevStartUp)
            std::snprintf(tail, room, "StartUp%s", ext);
        else if (id == CGID_Device::GID_DevForDescDev)
            std::snprintf(tail, room, "Devices%s", ext);
        break;
    default: std::snprintf(tail, room, "Undefine%s", ext); break;
    }
    return 1;
}

} // namespace

// The three reserved device numbers print as words whatever the user part. Others print the whole
// 32-bit value in hex, padded with spaces to five places and never cut.
CGID_Device::operator CString() const
{
    switch (m_device) {
    case 0xFFFF: return CString("Null");
    case 0xFFFE: return CString("StartUp");
    case 0xFFFD: return CString("DevDev");
    default: {
        CString s;
        s.Format("%5X", static_cast<unsigned>(std::uint32_t(*this)));
        return s;
    }
    }
}

int CGID_Device::GetNameDevice(char* buffer) const { return fileName(*this, buffer, false); }

int CGID_Device::GetNameLnkDevice(char* buffer) const { return fileName(*this, buffer, true); }

// Reads a decimal number as the whole 32-bit identifier, not just its device number. Null returns
// 0; text without a leading digit returns 1 and leaves the identifier unchanged.
int CGID_Device::Init(const char* text)
{
    if (!text)
        return 0;
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f')
        ++p;
    if (*p == '+')
        ++p;
    if (*p < '0' || *p > '9')
        return 1;
    // Unsigned arithmetic wraps modulo 2^32, and reading stops at the first non-digit, so "12abc"
    // gives 12.
    std::uint32_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value * 10 + static_cast<std::uint32_t>(*p - '0');
    *this = CGID_Device(value);
    return 1;
}

// Joins the device text and the list number with a dot. An ordinary list number is padded to four
// places, so 0x1F becomes ".  1F".
CGID_List::operator CString() const
{
    CString s = m_device.operator CString();
    if (m_list == kNullList)
        s += ".Null";
    else if (m_list == kAllocator)
        s += ".Allocator";
    else
        s.AppendFormat(".%4X", static_cast<unsigned>(m_list));
    return s;
}
