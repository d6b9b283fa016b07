#pragma once
// The identifiers that are one number (station, folder, archive, algorithm, user group; all ones
// is empty) and the identifier of a list of records. Their text is the number in decimal, "null"
// when empty; there is no reading of a text. Each is a Qt meta-type under its own name.
#include "core/ulvocore_api.h"
#include "runtime/records/gid.h"

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <cstdint>

// ---------------------------------------------------------------------------------------------
// A station. Valid numbers are 0 to 127 (and the empty identifier); station 1 is the
// configuration server.
class ULVOCORE_API GID_Station {
public:
    GID_Station() = default;
    GID_Station(const std::uint32_t& number) : word_(number) {}
    GID_Station& operator=(const std::uint32_t& number)
    {
        word_ = number;
        return *this;
    }

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }
    bool isValid() const { return word_ == kEmpty || word_ <= 127; }
    // This station (CGID_UserUlvo::CurUserUlvo, widened to 32 bits).
    bool isSelf() const;
    bool isServerConfig() const { return word_ == 1; }
    // Both answer this station.
    static GID_Station gidThisStation();
    static GID_Station gidSelfStation();

    std::uint32_t toUINT() const { return word_; }
    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Station& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Station& other) const { return word_ != other.word_; }
    bool operator<(const GID_Station& other) const { return word_ < other.word_; }
    bool operator>(const GID_Station& other) const { return word_ > other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// A parameter folder; the empty identifier is the root (no folder).
class ULVOCORE_API GID_Folder {
public:
    GID_Folder() = default;
    GID_Folder(const std::uint32_t& number) : word_(number) {}
    GID_Folder(const CGID_Folder& legacy) : word_(static_cast<std::uint32_t>(legacy.AsValue())) {}
    GID_Folder& operator=(const CGID_Folder& legacy)
    {
        word_ = static_cast<std::uint32_t>(legacy.AsValue());
        return *this;
    }

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }
    std::uint32_t toUINT() const { return word_; }
    CGID_Folder toCGID_Folder() const { return CGID_Folder(static_cast<std::int32_t>(word_)); }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Folder& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Folder& other) const { return word_ != other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// An archive.
class ULVOCORE_API GID_Archive {
public:
    GID_Archive() = default;
    GID_Archive(const std::uint32_t& number) : word_(number) {}
    GID_Archive& operator=(const std::uint32_t& number)
    {
        word_ = number;
        return *this;
    }

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }
    std::uint32_t toUINT() const { return word_; }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Archive& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Archive& other) const { return word_ != other.word_; }
    bool operator<(const GID_Archive& other) const { return word_ < other.word_; }
    bool operator>(const GID_Archive& other) const { return word_ > other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// An algorithm.
class ULVOCORE_API GID_Algorithm {
public:
    GID_Algorithm() = default;
    GID_Algorithm(const std::uint32_t& number) : word_(number) {}
    GID_Algorithm& operator=(const std::uint32_t& number)
    {
        word_ = number;
        return *this;
    }

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }
    std::uint32_t toUINT() const { return word_; }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_Algorithm& other) const { return word_ == other.word_; }
    bool operator!=(const GID_Algorithm& other) const { return word_ != other.word_; }
    bool operator<(const GID_Algorithm& other) const { return word_ < other.word_; }
    bool operator>(const GID_Algorithm& other) const { return word_ > other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// A user group.
class ULVOCORE_API GID_UserGroup {
public:
    GID_UserGroup() = default;
    GID_UserGroup(const std::uint32_t& number) : word_(number) {}
    GID_UserGroup(const CGID_GroupUser& legacy) : word_(legacy.AsValue()) {}
    GID_UserGroup& operator=(const std::uint32_t& number)
    {
        word_ = number;
        return *this;
    }
    GID_UserGroup& operator=(const CGID_GroupUser& legacy)
    {
        word_ = legacy.AsValue();
        return *this;
    }

    void clear() { word_ = kEmpty; }
    bool isEmpty() const { return word_ == kEmpty; }
    const std::uint32_t& toUINT() const { return word_; }
    CGID_GroupUser toCGID_GroupUser() const { return CGID_GroupUser(word_); }

    QString toString() const;
    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    bool operator==(const GID_UserGroup& other) const { return word_ == other.word_; }
    bool operator!=(const GID_UserGroup& other) const { return word_ != other.word_; }
    bool operator<(const GID_UserGroup& other) const { return word_ < other.word_; }
    bool operator<=(const GID_UserGroup& other) const { return word_ <= other.word_; }
    bool operator>(const GID_UserGroup& other) const { return word_ > other.word_; }
    bool operator>=(const GID_UserGroup& other) const { return word_ >= other.word_; }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    std::uint32_t word_ = kEmpty;
};

// ---------------------------------------------------------------------------------------------
// A list of records: the owner word (low 16 bits the list kind, high 16 bits the owning station)
// and the list number. Empty when the list number is all ones.
class ULVOCORE_API GID_List {
public:
    GID_List() = default;
    GID_List(const CGID_List& legacy) : list_(legacy) {}
    GID_List& operator=(const CGID_List& legacy)
    {
        list_ = legacy;
        return *this;
    }

    void clear() { list_ = CGID_List(); }
    bool isEmpty() const { return list_.IsNull(); }
    const CGID_List& toCGID_List() const { return list_; }

    // The MFC layer's list text: the owner ("Null", "StartUp", "DevDev" or "%5X" of the owner
    // word), then ".Null", ".Allocator" or ".%4X" of the list number. Never "null".
    QString toString() const;

    bool operator==(const GID_List& other) const { return list_ == other.list_; }
    bool operator!=(const GID_List& other) const { return !(list_ == other.list_); }

    // The data server's fixed lists.
    static const CGID_List& gidListAlgorithm() { return CGID_List::GetGID_ListOfAlgorithm(); }
    static const CGID_List& gidListArchive() { return CGID_List::GetGID_ListOfArchive(); }
    static const CGID_List& gidListComplex() { return CGID_List::GetGID_ListOfComplex(); }
    // The registrators, that is the connections.
    static const CGID_List& gidListConnection() { return CGID_List::GetGID_ListOfRegistrator(); }
    static const CGID_List& gidListDevice() { return CGID_List::GetGID_ListOfIUDevice(); }
    static const CGID_List& gidListFolder() { return CGID_List::GetGID_ListOfFolder(); }
    static const CGID_List& gidListParameter() { return CGID_List::GetGID_ListOfParameter(); }
    static const CGID_List& gidListStation() { return CGID_List::GetGID_ListOfStation(); }
    static const CGID_List& gidListUserGroup() { return CGID_List::GetGID_ListOfGroupUser(); }

private:
    CGID_List list_;
};

// Station identifiers as keys of Qt's hashed containers.
inline uint qHash(const GID_Station& gid, uint seed = 0) noexcept { return ::qHash(gid.toUINT(), seed); }

Q_DECLARE_METATYPE(GID_Station)
Q_DECLARE_METATYPE(GID_Folder)
Q_DECLARE_METATYPE(GID_Archive)
Q_DECLARE_METATYPE(GID_Algorithm)
Q_DECLARE_METATYPE(GID_UserGroup)
Q_DECLARE_METATYPE(GID_List)
