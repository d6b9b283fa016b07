#pragma once
// Where an object (a device) may be used: at any place, at one station or for one user group,
// each enabled or disabled. The word is the MFC layer's CGID_Location (runtime/records/gid.h):
//   bits 0-15   the station or user-group number
//   bits 16-28  unused, kept by every setter
//   bits 29-30  kind: 0 one station, 1 any place, 2 one user group, 3 nothing
//   bit 31      negation: disabled there
// The default permission, 0xA0000000, is "disabled at any place". A Qt meta-type ("Permission").
#include "core/types/gidnumber.h"
#include "core/ulvocore_api.h"
#include "runtime/records/gid.h"

#include <QMetaType>
#include <QString>

#include <cstdint>

class ULVOCORE_API Permission {
public:
    Permission() = default;
    Permission(const CGID_Location& location) : word_(location.AsValue()) {}
    Permission(const Permission&) = default;
    Permission& operator=(const Permission&) = default;
    Permission& operator=(const CGID_Location& location)
    {
        word_ = location.AsValue();
        return *this;
    }
    ~Permission() = default;

    bool operator==(const Permission& other) const { return word_ == other.word_; }
    bool operator!=(const Permission& other) const { return word_ != other.word_; }
    bool operator==(const CGID_Location& location) const { return word_ == location.AsValue(); }
    bool operator!=(const CGID_Location& location) const { return word_ != location.AsValue(); }

    bool isAll() const { return kind() == kAll; }
    bool isStation() const { return kind() == kStation; }
    bool isUserGroup() const { return kind() == kUserGroup; }
    bool isNegative() const { return (word_ & kNegative) != 0; }

    // Any place (the number becomes 0).
    void setAll() { setKind(kAll, 0); }
    // The low 16 bits of the station or group number.
    void setStation(const GID_Station& station) { setKind(kStation, station.toUINT() & 0xFFFFu); }
    void setUserGroup(const GID_UserGroup& group) { setKind(kUserGroup, group.toUINT() & 0xFFFFu); }
    void setNegative(bool negative) { word_ = negative ? (word_ | kNegative) : (word_ & ~kNegative); }

    // The number, whatever the kind (callers test the kind first).
    GID_Station station() const { return GID_Station(word_ & 0xFFFFu); }
    GID_UserGroup userGroup() const { return GID_UserGroup(word_ & 0xFFFFu); }

    CGID_Location toCGID_Location() const
    {
        CGID_Location location;
        location.AsRef() = word_;
        return location;
    }

    // The word as eight lower-case hexadecimal digits ("a0000000").
    QString toString() const;
    // A rich text for item views: the verb ("Enable" in green, "Disable" in red) as an underlined
    // link, then the place ("at any place", "at station <b>name</b>", "for user group
    // <b>name</b>"; nothing for a station or group without a record).
    QString toStringHTML() const;

private:
    static constexpr std::uint32_t kNegative = 0x80000000u;
    static constexpr std::uint32_t kKindMask = 0x60000000u;
    static constexpr std::uint32_t kStation = 0;
    static constexpr std::uint32_t kAll = 0x20000000u;
    static constexpr std::uint32_t kUserGroup = 0x40000000u;

    std::uint32_t kind() const { return word_ & kKindMask; }
    void setKind(std::uint32_t kind, std::uint32_t id) { word_ = (word_ & ~(kKindMask | 0xFFFFu)) | kind | id; }

    std::uint32_t word_ = 0xA0000000u;
};

Q_DECLARE_METATYPE(Permission)
