#pragma once
// The handle of a station record (kind 105): one computer of the project that runs the suite, as
// client or server, with its name, note, options, address and port, its user group, its level of
// access and whether it shows refusals. Like every handle (describe.h) it is one pointer into the
// data server's record; setters change that record in memory and update() writes it back.
//
// A station's connections are records of their own (DescribeConnection), not fields of the
// station record.
#include "core/model/describet.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/levelaccess.h"
#endif

#include <QIcon>
#include <QList>

#include <cstdint>

class CDescribeOfStation;

class ULVOCORE_API DescribeStation
    : public DescribeT<DescribeStation, CDescribeOfStation, Describe::TypeDescribe::Station,
                       model::NameField | model::OptionsField> {
    Q_GADGET
    Q_PROPERTY(GID_Station gid READ gid)
    Q_PROPERTY(DescribeStation::Type type READ type)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString note READ note)
    Q_PROPERTY(QString ipAddress READ ipAddress)
    Q_PROPERTY(quint16 ipPort READ ipPort)
    Q_PROPERTY(bool isShowRefusal READ isShowRefusal)
    Q_PROPERTY(LevelAccess levelAccess READ levelAccess)
    Q_PROPERTY(GID_UserGroup gidUserGroup READ gidUserGroup)
    Q_PROPERTY(QString options READ options)
public:
    enum class Type : std::int32_t {
        Client = 0,
        Server = 1,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeStation() = default;
    // The station with that identifier (find).
    explicit DescribeStation(unsigned gid);

    // The station record with that identifier; a null handle when there is none.
    static DescribeStation find(const GID_Station& gid);
    // The station this process runs on; a null handle (and a critical line) when the
    // configuration has no record of it.
    static DescribeStation thisDescribeStation();
    // The value of the option "location" of station 1; empty when there is no station 1 or it has
    // no such option.
    static QString location();

    // ---- fields (null handle: empty identifiers, "Describe station is null", 0, false)
    GID_Station gid() const;
    void setGid(const GID_Station& gid);
    // Server when the record's server flag is set, Client otherwise; UnknownType on a null
    // handle. Any type but Server makes a client.
    Type type() const;
    void setType(const Type& type);
    bool isClient() const;
    bool isServer() const;
    QString note() const;
    void setNote(const QString& note);
    QString ipAddress() const;
    void setIpAddress(const QString& address);
    // The address as the solution's alias settings resolve it.
    QString realIpAddress() const;
    // A TCP port, 0 to 65535.
    quint16 ipPort() const;
    void setIpPort(quint16 port);
    // Kept inverted in the record: a new record hides refusals.
    bool isShowRefusal() const;
    void setShowRefusal(bool show);
    LevelAccess levelAccess() const;
    void setLevelAccess(const LevelAccess& level);
    GID_UserGroup gidUserGroup() const;
    void setGidUserGroup(const GID_UserGroup& group);

    // The texts in place (the null text on a null handle).
    const char* rawNote() const;
    const char* rawIpAddress() const;

    // Capacities of the text fields in bytes, terminator included.
    static int lenIpAddress() { return 30; }
    static int lenName() { return 80; }
    static int lenNote() { return 256; }
    static int lenOptions() { return 256; }

    // ---- type texts
    static QIcon typeIcon(const Type& type);
    QIcon typeIcon() const { return typeIcon(type()); }
    // The key of the type; empty for a value that is no key.
    static QString typeString(const Type& type);
    QString typeString() const { return typeString(type()); }
    static QString typeStringTr(const Type& type);
    QString typeStringTr() const { return typeStringTr(type()); }
    // Client, Server.
    static const QList<Type>& types();
    static QStringList typesString();
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeStation, CDescribeOfStation, Describe::TypeDescribe::Station,
                                model::NameField | model::OptionsField>;
#endif

Q_DECLARE_METATYPE(DescribeStation)
