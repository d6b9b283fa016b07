#pragma once
// The handle of an archive record (kind 106): the storage group of history events to which
// parameters are assigned, with its storage settings.
#include "core/model/describet.h"

class CDescribeOfArchive;

class ULVOCORE_API DescribeArchive
    : public DescribeT<DescribeArchive, CDescribeOfArchive, Describe::TypeDescribe::Archive, model::NameField> {
    Q_GADGET
    Q_PROPERTY(GID_Archive gid READ gid)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(uint eventPerRecord READ eventPerRecord)
    Q_PROPERTY(uint durationStore READ durationStore)
    Q_PROPERTY(uint periodSaveDuplicateEvent READ periodSaveDuplicateEvent)
public:
    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeArchive() = default;
    // The archive with that identifier (find).
    explicit DescribeArchive(const GID_Archive& gid);

    // The one archive record of the archive list with that identifier; a null handle for the
    // empty identifier (no list is opened then), for an unknown one and for one that several
    // records carry.
    static DescribeArchive find(const GID_Archive& gid);
    // The name of that archive, or "Archive is not exists".
    static QString nameArchive(const GID_Archive& gid);

    // ---- fields (null handle: the empty identifier, "Describe archive is null", 0)
    GID_Archive gid() const;
    void setGid(const GID_Archive& gid);
    uint eventPerRecord() const;
    void setEventPerRecord(const unsigned& count);
    // Days.
    uint durationStore() const;
    void setDurationStore(const unsigned& days);
    uint periodSaveDuplicateEvent() const;
    void setPeriodSaveDuplicateEvent(const unsigned& period);
    static int lenName() { return 60; }
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeArchive, CDescribeOfArchive, Describe::TypeDescribe::Archive, model::NameField>;
#endif

Q_DECLARE_METATYPE(DescribeArchive)
