#pragma once
// Identifiers of the MFC layer: small fixed-width values that name the objects of the
// configuration (categories, system list devices, devices, lists, access scopes, parameters,
// hardware inputs, folders, user groups and the current user). Their bytes are their stored and
// transmitted form: packed, little-endian, no padding. They are plain values: no heap, no virtual
// operations, no exceptions; a text that cannot be read gives the empty value.
//
// Text forms are Windows-1251. Empty identifiers print "NULL", except CGID_IUDevice and
// CGID_Location, which print "Null".
#include "runtime/devruntime_api.h"
#include "platform/mfc/cstring.h"

#include <atomic>
#include <bit>
#include <compare>
#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <utility>

static_assert(std::endian::native == std::endian::little, "identifiers are stored little-endian as laid out in memory");

struct CRegInfoStation;

namespace runtime::detail {
// Views of an identifier's bytes as one word. They may alias the identifier's own fields and may sit
// at any address (identifiers live inside packed records).
using AnyWord32 = std::uint32_t __attribute__((may_alias, aligned(1)));
} // namespace runtime::detail

// ---------------------------------------------------------------------------------------------
// The user (station) number of the process and of list identifiers.
class DEVRUNTIME_API CGID_UserUlvo {
public:
    constexpr CGID_UserUlvo() = default;
    // From any integer: the low 16 bits are kept.
    template <std::integral I>
    constexpr CGID_UserUlvo(I user) : m_user(static_cast<std::uint16_t>(user))
    {
    }

    template <std::integral I>
    CGID_UserUlvo& operator=(I user)
    {
        m_user = static_cast<std::uint16_t>(user);
        return *this;
    }

    constexpr operator std::uint16_t() const { return m_user; }
    constexpr operator std::uint32_t() const { return m_user; }

    constexpr bool operator==(const CGID_UserUlvo& other) const { return m_user == other.m_user; }
    constexpr bool operator==(std::uint16_t user) const { return m_user == user; }
    // The zero-extended user number against the full 32-bit value.
    constexpr bool operator==(std::uint32_t value) const { return std::uint32_t(m_user) == value; }
    // Any other integer: 16-bit types as a user number, wider ones by their value.
    template <std::integral I>
    constexpr bool operator==(I value) const
    {
        if constexpr (sizeof(I) <= 2)
            return m_user == static_cast<std::uint16_t>(value);
        else
            return std::cmp_equal(m_user, value);
    }

    class Current;
    // The user of this process; 0xFFFF until the station entry sets it.
    static Current CurUserUlvo;
    // The user number of the configuration server (1).
    static CGID_UserUlvo sm_ConfigServerId;
    // Copies of this station's and the configuration server's registration records, or null.
    static CRegInfoStation* sm_pInfoThis;
    static CRegInfoStation* sm_pInfoConfig;

    // Sets the user of the process: keeps copies of the given registration records (null clears
    // a copy) and stores them as the file values "InfoThis.<instance>" and "InfoConfig.<instance>"
    // of the topic "CLSID_StationGate", puts the user's low 16 bits into every system identifier
    // and into CurUserUlvo. Answers 1. Called during start-up, without a lock.
    static int SetUser(unsigned user, const CRegInfoStation* infoThis, const CRegInfoStation* infoConfig);
    // Frees both record copies; the user number stays. Answers 1.
    static int ResetUser();

private:
    std::uint16_t m_user = 0xFFFF;
};
static_assert(sizeof(CGID_UserUlvo) == 2);

// The process's user: set by the station entry's thread and read by every other one (the data
// server waits for it), so it is held atomically; it reads and compares as a CGID_UserUlvo. Setting
// it publishes what was written before (the record copies and the system identifiers).
class CGID_UserUlvo::Current {
public:
    constexpr Current() = default;

    CGID_UserUlvo get() const { return CGID_UserUlvo(m_user.load(std::memory_order_acquire)); }
    void set(CGID_UserUlvo user) { m_user.store(std::uint16_t(user), std::memory_order_release); }

    Current& operator=(CGID_UserUlvo user)
    {
        set(user);
        return *this;
    }
    template <std::integral I>
    Current& operator=(I user)
    {
        set(CGID_UserUlvo(user));
        return *this;
    }
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

    operator CGID_UserUlvo() const { return get(); }
    operator std::uint16_t() const { return get(); }
    operator std::uint32_t() const { return get(); }

    bool operator==(const CGID_UserUlvo& other) const { return get() == other; }
    template <std::integral I>
    bool operator==(I value) const
    {
        return get() == value;
    }

private:
    std::atomic<std::uint16_t> m_user{0xFFFF};
};

namespace runtime {
// Takes the process back to the identity it has when the library is loaded, before it learns its
// user: no record copies, CurUserUlvo 0xFFFF, the system identifiers with user part 0 and the list
// of lists and the list of devices all bits set. For a host that starts over, and for tests that
// must not hand one test's station to the next. Called without a lock, like SetUser.
DEVRUNTIME_API void forgetProcessUser();
} // namespace runtime

// ---------------------------------------------------------------------------------------------
// A parameter category: one byte per level of the category tree, b0 first. All bytes 0xFF is the
// null category.
class DEVRUNTIME_API CGID_Categ {
public:
    constexpr CGID_Categ() = default;
    constexpr CGID_Categ(std::uint32_t raw)
        : m_b{static_cast<std::uint8_t>(raw), static_cast<std::uint8_t>(raw >> 8),
              static_cast<std::uint8_t>(raw >> 16), static_cast<std::uint8_t>(raw >> 24)}
    {
    }
    // Each value is truncated to a byte; the first is b0.
    constexpr CGID_Categ(unsigned b0, unsigned b1, unsigned b2, unsigned b3)
        : m_b{static_cast<std::uint8_t>(b0), static_cast<std::uint8_t>(b1), static_cast<std::uint8_t>(b2),
              static_cast<std::uint8_t>(b3)}
    {
    }

    constexpr CGID_Categ(const CGID_Categ&) = default;
    CGID_Categ& operator=(const CGID_Categ&) = default;
    // Stores the raw value. (Also keeps `categ = 0` from silently meaning a null text.)
    CGID_Categ& operator=(std::uint32_t raw) { return *this = CGID_Categ(raw); }
    // Reads "b0.b1.b2.b3" (see the parsing rules in gid.cpp); "NULL" or an empty text give the
    // null category; a null pointer changes nothing.
    CGID_Categ& operator=(const char* text);

    constexpr bool IsNull() const { return raw() == 0xFFFFFFFFu; }
    void Empty() { *this = CGID_Categ(); }
    // A category of this station only: a byte with its top bit set.
    constexpr bool IsLocal() const { return (raw() & 0x80808080u) != 0; }

    // The byte (index AND 3): any index wraps into the four bytes.
    std::uint8_t& operator[](int index) { return m_b[index & 3]; }
    constexpr std::uint8_t operator[](int index) const { return m_b[index & 3]; }

    constexpr operator std::uint32_t() const { return raw(); }
    // "b0.b1.b2.b3" in decimal, or "NULL".
    operator CString() const;

    friend constexpr bool operator==(const CGID_Categ& a, const CGID_Categ& b) { return a.raw() == b.raw(); }
    friend constexpr std::strong_ordering operator<=>(const CGID_Categ& a, const CGID_Categ& b)
    {
        return a.raw() <=> b.raw();
    }

private:
    constexpr std::uint32_t raw() const
    {
        return std::uint32_t(m_b[0]) | std::uint32_t(m_b[1]) << 8 | std::uint32_t(m_b[2]) << 16 |
               std::uint32_t(m_b[3]) << 24;
    }

    std::uint8_t m_b[4] = {0xFF, 0xFF, 0xFF, 0xFF};
};
static_assert(sizeof(CGID_Categ) == 4);

// ---------------------------------------------------------------------------------------------
// The device (record store) of a system list: device number first, then the user number.
class DEVRUNTIME_API CGID_Device {
public:
    constexpr CGID_Device() = default;
    constexpr CGID_Device(std::uint32_t raw)
        : m_device(static_cast<std::uint16_t>(raw)), m_user(static_cast<std::uint16_t>(raw >> 16))
    {
    }
    // The user number first, the device number second.
    constexpr CGID_Device(std::uint16_t user, std::uint16_t device) : m_device(device), m_user(user) {}

    constexpr CGID_Device(const CGID_Device&) = default;
    CGID_Device& operator=(const CGID_Device&) = default;
    // Stores the raw value and answers it.
    std::uint32_t operator=(std::uint32_t raw)
    {
        *this = CGID_Device(raw);
        return raw;
    }
    void Init(std::uint16_t user, std::uint16_t device) { *this = CGID_Device(user, device); }
    // Reads the whole value as a decimal unsigned number (a text without digits changes nothing).
    // 0 for a null text, else 1.
    int Init(const char* text);

    constexpr bool IsNull() const { return m_device == 0xFFFF; }
    constexpr bool IsDeviceStartUp() const { return m_device == 0xFFFE; }
    constexpr bool IsDeviceForDescDev() const { return m_device == 0xFFFD; }
    constexpr bool IsDeviceForDescList() const { return m_device == 0; }

    constexpr std::uint16_t IdDevice() const { return m_device; }
    constexpr std::uint16_t IdUser() const { return m_user; }
    // Puts the current user (CGID_UserUlvo::CurUserUlvo) in place of the user number.
    void CorrectUser() { m_user = CGID_UserUlvo::CurUserUlvo; }

    constexpr operator std::uint32_t() const { return std::uint32_t(m_device) | std::uint32_t(m_user) << 16; }
    friend constexpr bool operator==(const CGID_Device& a, const CGID_Device& b)
    {
        return a.m_device == b.m_device && a.m_user == b.m_user;
    }

    // "Null", "StartUp" or "DevDev" for the special device numbers, else the whole value as "%5X".
    operator CString() const;
    // The name of the store's record file and of its link file, e.g. "00010006 System.Parameters.Dev"
    // (at most 40 bytes with the terminator). 0 for a null buffer, else 1.
    int GetNameDevice(char* buffer) const;
    int GetNameLnkDevice(char* buffer) const;

    // The fixed devices of the data server (their user part follows the process's user).
    static CGID_Device GID_DevStartUp;
    static CGID_Device GID_DevForDescDev;
    static CGID_Device GID_DevForDescList;
    static CGID_Device GID_Null_Device;

private:
    std::uint16_t m_device = 0xFFFF;
    std::uint16_t m_user = 0xFFFF;
};
static_assert(sizeof(CGID_Device) == 4);

// ---------------------------------------------------------------------------------------------
// A device instance of the configuration: registrator number first, then the device number.
// Ordered by device number first, then by registrator (the 32-bit word device << 16 | registrator).
class DEVRUNTIME_API CGID_IUDevice {
public:
    constexpr CGID_IUDevice() = default;
    constexpr CGID_IUDevice(const std::uint16_t& registrator, const std::uint16_t& device)
        : m_registrator(registrator), m_device(device)
    {
    }

    constexpr bool IsEmpty() const { return m_registrator == 0xFFFF; }
    void Empty() { *this = CGID_IUDevice(); }

    std::uint16_t& GetIdRegistrator() { return m_registrator; }
    constexpr const std::uint16_t& GetIdRegistrator() const { return m_registrator; }
    std::uint16_t& GetIdDevice() { return m_device; }
    constexpr const std::uint16_t& GetIdDevice() const { return m_device; }

    // The whole word: registrator in the low half, device in the high half.
    constexpr std::uint32_t AsValue() const { return std::uint32_t(m_registrator) | std::uint32_t(m_device) << 16; }
    runtime::detail::AnyWord32& AsRef() { return reinterpret_cast<runtime::detail::AnyWord32&>(*this); }

    // "registrator.device" in decimal, or "Null".
    CString& String(CString& out) const;
    CString String() const;
    void Stream(std::ostream& out) const;

    friend constexpr bool operator==(const CGID_IUDevice& a, const CGID_IUDevice& b)
    {
        return a.AsValue() == b.AsValue();
    }
    friend constexpr std::strong_ordering operator<=>(const CGID_IUDevice& a, const CGID_IUDevice& b)
    {
        return a.AsValue() <=> b.AsValue();
    }

private:
    std::uint16_t m_registrator = 0xFFFF;
    std::uint16_t m_device = 0xFFFF;
};
static_assert(sizeof(CGID_IUDevice) == 4);

// ---------------------------------------------------------------------------------------------
// One list of records: the list's system device, then the list number.
class DEVRUNTIME_API CGID_List {
public:
    static constexpr std::uint32_t kNullList = 0xFFFFFFFFu;
    static constexpr std::uint32_t kAllocator = 0xFFFFFFF9u;

    constexpr CGID_List() = default;
    constexpr CGID_List(std::uint32_t deviceWord, std::uint32_t list) : m_device(deviceWord), m_list(list) {}
    constexpr CGID_List(const CGID_Device& device, std::uint32_t list) : m_device(device), m_list(list) {}

    // Only the list number decides: any device with the null list number is a null list.
    constexpr bool IsNull() const { return m_list == kNullList; }

    CGID_Device& GIdDevice() { return m_device; }
    constexpr const CGID_Device& GIdDevice() const { return m_device; }
    std::uint32_t& LIdList() { return m_list; }
    constexpr const std::uint32_t& LIdList() const { return m_list; }

    constexpr bool IsAllocator() const { return m_list == kAllocator; }
    // The allocator list of one of the fixed devices (the user number is not looked at).
    constexpr bool AllocatorForDevStartUp() const { return IsAllocator() && m_device.IdDevice() == 0xFFFE; }
    constexpr bool AllocatorForDevForDescDev() const { return IsAllocator() && m_device.IdDevice() == 0xFFFD; }
    constexpr bool AllocatorForDevForDescList() const { return IsAllocator() && m_device.IdDevice() == 0; }

    // The list belongs to the current user (CGID_UserUlvo::CurUserUlvo).
    bool IsCurUser() const { return m_device.IdUser() == std::uint16_t(CGID_UserUlvo::CurUserUlvo); }
    void CorrectUser() { m_device.CorrectUser(); }

    bool IsMainListOfList() const { return *this == GID_ListOfList; }
    bool IsMainListOfDevice() const { return *this == GID_ListOfDevice; }

    // Makes the identifier equal to GID_Null_List.
    void Empty() { *this = GID_Null_List; }
    // The device text, then ".Null", ".Allocator" or the list number as ".%4X".
    operator CString() const;

    friend constexpr bool operator==(const CGID_List& a, const CGID_List& b)
    {
        return a.m_device == b.m_device && a.m_list == b.m_list;
    }

    // The fixed lists of the data server (their user part follows the process's user).
    static CGID_List GID_Null_List;
    static CGID_List GID_ListOfList;
    static CGID_List GID_ListOfDevice;
    static CGID_List GID_ListOfRegistrator;
    static CGID_List GID_ListOfStation;
    static CGID_List GID_ListOfAlgorithm;
    static CGID_List GID_ListOfCategory;
    static CGID_List GID_ListOfCategory1;
    static CGID_List GID_ListOfCategory2;
    static CGID_List GID_ListOfCategory3;
    static CGID_List GID_ListOfComplex;
    static CGID_List GID_ListOfParameter;
    static CGID_List GID_ListOfArchive;
    static CGID_List GID_ListOfIUDevice;
    static CGID_List GID_ListOfGroupUser;
    static CGID_List GID_ListOfFolder;

    static const CGID_List& GetGID_Null_List() { return GID_Null_List; }
    static const CGID_List& GetGID_ListOfList() { return GID_ListOfList; }
    static const CGID_List& GetGID_ListOfDevice() { return GID_ListOfDevice; }
    static const CGID_List& GetGID_ListOfRegistrator() { return GID_ListOfRegistrator; }
    static const CGID_List& GetGID_ListOfStation() { return GID_ListOfStation; }
    static const CGID_List& GetGID_ListOfAlgorithm() { return GID_ListOfAlgorithm; }
    static const CGID_List& GetGID_ListOfCategory() { return GID_ListOfCategory; }
    static const CGID_List& GetGID_ListOfCategory1() { return GID_ListOfCategory1; }
    static const CGID_List& GetGID_ListOfCategory2() { return GID_ListOfCategory2; }
    static const CGID_List& GetGID_ListOfCategory3() { return GID_ListOfCategory3; }
    static const CGID_List& GetGID_ListOfComplex() { return GID_ListOfComplex; }
    static const CGID_List& GetGID_ListOfParameter() { return GID_ListOfParameter; }
    static const CGID_List& GetGID_ListOfArchive() { return GID_ListOfArchive; }
    static const CGID_List& GetGID_ListOfIUDevice() { return GID_ListOfIUDevice; }
    static const CGID_List& GetGID_ListOfGroupUser() { return GID_ListOfGroupUser; }
    static const CGID_List& GetGID_ListOfFolder() { return GID_ListOfFolder; }

    // Puts `user` in the user part of every fixed device and list identifier (the null ones stay),
    // the list of lists and the list of devices taking their device numbers 0xFFFD and 0xFFFE.
    // Part of setting the process's user; CurUserUlvo is left to the caller.
    static void SetUserOfSystemIdentifiers(std::uint16_t user);

private:
    CGID_Device m_device;
    std::uint32_t m_list = kNullList;
};
static_assert(sizeof(CGID_List) == 8);

// ---------------------------------------------------------------------------------------------
// An access scope: where a device or an object is allowed.
//   bit 31      negation (the scope is excluded)
//   bits 29-30  kind: 01 everywhere, 10 a user group, 00 a single user, 11 unset
//   bits 0-15   the user or group number, 0xFFFF empty
class DEVRUNTIME_API CGID_Location {
public:
    static constexpr std::uint32_t kNegative = 0x80000000u;
    static constexpr std::uint32_t kKindMask = 0x60000000u;
    static constexpr std::uint32_t kKindAll = 0x20000000u;
    static constexpr std::uint32_t kKindGroup = 0x40000000u;
    static constexpr std::uint32_t kEmpty = 0xE000FFFFu;

    constexpr CGID_Location() = default;

    void Empty() { m_word = kEmpty; }
    constexpr bool IsEmpty() const { return GetId() == 0xFFFF; }
    constexpr bool IsAll() const { return (m_word & kKindMask) == kKindAll; }
    constexpr bool IsGroup() const { return (m_word & kKindMask) == kKindGroup; }
    constexpr bool IsNegative() const { return (m_word & kNegative) != 0; }
    constexpr std::uint16_t GetId() const { return static_cast<std::uint16_t>(m_word); }

    constexpr std::uint32_t AsValue() const { return m_word; }
    std::uint32_t& AsRef() { return m_word; }

    // Everywhere: keeps the negation, the number becomes 0.
    void SetAll() { m_word = (m_word & kNegative) | kKindAll; }
    // A user group: clears bit 29 and the number, sets bit 30 and the number.
    void SetIdGroup(std::uint16_t id) { m_word = (m_word & ~(kKindAll | 0xFFFFu)) | kKindGroup | id; }
    // A single user: clears the kind and the number, sets the number.
    void SetIdUser(std::uint16_t id) { m_word = (m_word & ~(kKindMask | 0xFFFFu)) | id; }
    void SetNegative(bool negative) { m_word = negative ? (m_word | kNegative) : (m_word & ~kNegative); }

    // Whether a station (a CDescribeOfStation record) lies in this scope: never for an empty
    // scope or a null record; everywhere, the station's user group (group scope) or the station
    // itself; the negation inverts the answer.
    int IsCompatible(const void* station) const;
    // The same for this station (CGID_UserUlvo::sm_pInfoThis); a single-station scope is not
    // compatible while no record is set, a group scope never.
    int IsCompatible() const;

    // "Null" when empty; otherwise "-" or "+", then "[Везде]", "[Группа N]" or "[N]".
    CString& String(CString& out) const;
    CString String() const;
    void Stream(std::ostream& out) const;

    friend constexpr bool operator==(const CGID_Location& a, const CGID_Location& b) { return a.m_word == b.m_word; }

private:
    std::uint32_t m_word = kEmpty;
};
static_assert(sizeof(CGID_Location) == 4);

// ---------------------------------------------------------------------------------------------
// A parameter: registrator number first, then the parameter number. Empty when the registrator
// number is 0xFFFF.
class DEVRUNTIME_API CGID_Par {
public:
    constexpr CGID_Par() = default;
    constexpr CGID_Par(std::uint16_t registrator, std::uint16_t parameter)
        : m_registrator(registrator), m_parameter(parameter)
    {
    }

    constexpr CGID_Par(const CGID_Par&) = default;
    CGID_Par& operator=(const CGID_Par&) = default;
    // Reads "registrator.parameter"; "NULL" or an empty text give the empty value; a null pointer
    // changes nothing.
    CGID_Par& operator=(const char* text);

    constexpr bool IsEmpty() const { return m_registrator == 0xFFFF; }
    void Empty() { *this = CGID_Par(); }

    std::uint16_t& GetIdRegistrator() { return m_registrator; }
    constexpr const std::uint16_t& GetIdRegistrator() const { return m_registrator; }
    std::uint16_t& GetIdParameter() { return m_parameter; }
    constexpr const std::uint16_t& GetIdParameter() const { return m_parameter; }

    // The whole word: registrator in the low half, parameter in the high half.
    constexpr std::uint32_t AsValue() const { return std::uint32_t(m_registrator) | std::uint32_t(m_parameter) << 16; }
    runtime::detail::AnyWord32& AsRef() { return reinterpret_cast<runtime::detail::AnyWord32&>(*this); }

    // "registrator.parameter" in decimal, or "NULL".
    CString& String(CString& out) const;

    friend constexpr bool operator==(const CGID_Par& a, const CGID_Par& b) { return a.AsValue() == b.AsValue(); }

private:
    std::uint16_t m_registrator = 0xFFFF;
    std::uint16_t m_parameter = 0xFFFF;
};
static_assert(sizeof(CGID_Par) == 4);

// ---------------------------------------------------------------------------------------------
// A hardware input address: complex, module, input. 0xFF (complex, module) and 0xFFFF (input)
// mean "not given"; all bytes 0xFF is the empty value. A complex address gives only the complex,
// a module address the complex and the module.
class DEVRUNTIME_API CGID_Input {
public:
    constexpr CGID_Input() = default;
    constexpr CGID_Input(std::uint8_t complex, std::uint8_t module, std::uint16_t input)
        : m_complex(complex), m_module(module), m_input(input)
    {
    }

    constexpr CGID_Input(const CGID_Input&) = default;
    CGID_Input& operator=(const CGID_Input&) = default;
    // Reads "Вход c.m.i", "Модуль c.m", "Комплекс c" or the bare numbers; "NULL" or an empty
    // text give the empty value; a null pointer changes nothing.
    CGID_Input& operator=(const char* text);

    constexpr bool IsEmpty() const { return AsValue() == 0xFFFFFFFFu; }
    void Empty() { *this = CGID_Input(); }

    std::uint8_t& GetIdComplex() { return m_complex; }
    constexpr const std::uint8_t& GetIdComplex() const { return m_complex; }
    std::uint8_t& GetIdModule() { return m_module; }
    constexpr const std::uint8_t& GetIdModule() const { return m_module; }
    std::uint16_t& GetIdInput() { return m_input; }
    constexpr const std::uint16_t& GetIdInput() const { return m_input; }

    // The whole word: complex in bits 0-7, module in bits 8-15, input in bits 16-31.
    constexpr std::uint32_t AsValue() const
    {
        return std::uint32_t(m_complex) | std::uint32_t(m_module) << 8 | std::uint32_t(m_input) << 16;
    }
    runtime::detail::AnyWord32& AsRef() { return reinterpret_cast<runtime::detail::AnyWord32&>(*this); }

    // "Вход c.m.i", "Модуль c.m", "Комплекс c" or "NULL".
    CString& String(CString& out) const;

    friend constexpr bool operator==(const CGID_Input& a, const CGID_Input& b) { return a.AsValue() == b.AsValue(); }

private:
    std::uint8_t m_complex = 0xFF;
    std::uint8_t m_module = 0xFF;
    std::uint16_t m_input = 0xFFFF;
};
static_assert(sizeof(CGID_Input) == 4);

// ---------------------------------------------------------------------------------------------
// A parameter folder: a signed number, -1 for the root (no folder).
class DEVRUNTIME_API CGID_Folder {
public:
    constexpr CGID_Folder() = default;
    constexpr explicit CGID_Folder(std::int32_t id) : m_id(id) {}

    constexpr bool IsEmpty() const { return m_id == -1; }
    void Empty() { m_id = -1; }
    constexpr std::int32_t AsValue() const { return m_id; }
    std::int32_t& AsRef() { return m_id; }

    friend constexpr bool operator==(const CGID_Folder& a, const CGID_Folder& b) { return a.m_id == b.m_id; }

private:
    std::int32_t m_id = -1;
};
static_assert(sizeof(CGID_Folder) == 4);

// ---------------------------------------------------------------------------------------------
// A user group: an unsigned number, all ones for none.
class DEVRUNTIME_API CGID_GroupUser {
public:
    constexpr CGID_GroupUser() = default;
    constexpr explicit CGID_GroupUser(std::uint32_t id) : m_id(id) {}

    constexpr bool IsEmpty() const { return m_id == 0xFFFFFFFFu; }
    void Empty() { m_id = 0xFFFFFFFFu; }
    constexpr std::uint32_t AsValue() const { return m_id; }
    std::uint32_t& AsRef() { return m_id; }

    friend constexpr bool operator==(const CGID_GroupUser& a, const CGID_GroupUser& b) { return a.m_id == b.m_id; }

private:
    std::uint32_t m_id = 0xFFFFFFFFu;
};
static_assert(sizeof(CGID_GroupUser) == 4);
