#pragma once
// The handle of a folder record (kind 862): one folder of the project's parameter tree. Folders
// form a tree through their parent identifiers; the root is no record and is written as the empty
// identifier (-1). Besides its fields a folder gives its path of names from the root and tells
// whether it lies inside another folder.
//
// The records normally form a tree. A damaged one (a folder that is its own parent, or a longer
// cycle of parents) ends every walk with a critical log line instead of running forever.
#include "core/model/describet.h"

class CDescribeOfFolder;

class ULVOCORE_API DescribeFolder
    : public DescribeT<DescribeFolder, CDescribeOfFolder, Describe::TypeDescribe::Folder, model::NameField> {
    Q_GADGET
    Q_PROPERTY(GID_Folder gid READ gid)
    Q_PROPERTY(GID_Folder gidParent READ gidParent)
    Q_PROPERTY(QString name READ name)
public:
    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeFolder() = default;
    // The folder with that identifier (find).
    explicit DescribeFolder(const GID_Folder& gid);

    // The folder record with that identifier; a null handle when there is none.
    static DescribeFolder find(const GID_Folder& gid);

    // ---- fields (null handle: the empty identifier and "Describe folder is null")
    GID_Folder gid() const;
    void setGid(const GID_Folder& gid);
    // The empty identifier for a folder directly under the root.
    GID_Folder gidParent() const;
    void setGidParent(const GID_Folder& parent);
    static int lenName() { return 512; }

    // The names from the top of the tree down to this folder; the root is never part of it. A
    // parent that does not exist ends the path with "Unknown folder <ID n>"; a null handle gives
    // "Unknown folder" alone.
    QStringList path() const;
    // path() joined with the separator.
    QString fullName(const QString& separator) const;
    // "<root>" for the empty identifier, "Unknown folder <ID n>" for a folder that does not
    // exist, otherwise the folder's full name.
    static QString fullName(const GID_Folder& gid, const QString& separator);
    // Whether `parent` is `child` itself or one of its ancestors; false for the empty child and
    // for the root as parent.
    static bool isChildFolderOf(const GID_Folder& child, const GID_Folder& parent);
    // The folder reached by following `names` down from the root (names compared with regard to
    // case; of several folders of one name under one parent the last is taken). With `create`,
    // missing folders are created on the way. A null handle for an empty path, a missing folder
    // (without `create`), a refused creation or a damaged tree that leads back to a folder already
    // passed (folderpath.cpp).
    static DescribeFolder findFromPath(const QStringList& names, bool create);
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeFolder, CDescribeOfFolder, Describe::TypeDescribe::Folder, model::NameField>;
#endif

Q_DECLARE_METATYPE(DescribeFolder)
