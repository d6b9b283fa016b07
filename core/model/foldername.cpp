// The path of names of a folder, from the top of the tree down.
#include "core/model/describefolder.h"

#include "core/types/corelog.h"

#include <QObject>

#include <unordered_set>

// Climbs from this folder to the top and puts each name in front, so folder C inside B inside A
// gives A, B, C.
QStringList DescribeFolder::path() const
{
    constexpr const char* kFunction = "FolderName::folderPath";
    if (isNull())
        return {QObject::tr("Unknown folder")};
    QStringList names;
    std::unordered_set<std::uint32_t> seen;
    DescribeFolder current = *this;
    for (;;) {
        const GID_Folder gid = current.gid();
        const GID_Folder parent = current.gidParent();
        // Tested before the name is added: a folder that is its own parent is left out of the
        // result, and the list is empty when the walk began there.
        if (gid == parent) {
            ulvoCritical(kFunction) << "Folder list corrupted. m_GidThis == m_GidParent. Folder name:"
                                    << qUtf8Printable(current.name()) << ", gid:" << qUtf8Printable(gid.toString());
            return names;
        }
        // insert() reports false for an identifier already met. With A under B and B under A, a
        // walk from A gathers B, A and stops on meeting A again.
        if (!seen.insert(gid.toUINT()).second) {
            // A longer cycle of parents: the names already gathered are the path.
            ulvoCritical(kFunction) << "Folder list corrupted. A cycle of parents at folder:"
                                    << qUtf8Printable(current.name()) << ", gid:" << qUtf8Printable(gid.toString());
            return names;
        }
        names.prepend(current.name());
        // An empty parent marks the top level. The name is added before this test, so the top
        // folder is part of the path.
        if (parent.isEmpty())
            return names;
        const DescribeFolder next = find(parent);
        if (next.isNull()) {
            // The placeholder stands where the missing ancestors would be, and the names found
            // below it are kept.
            names.prepend(QObject::tr("Unknown folder <ID %1>").arg(parent.toString()));
            return names;
        }
        current = next;
    }
}

QString DescribeFolder::fullName(const QString& separator) const { return path().join(separator); }

QString DescribeFolder::fullName(const GID_Folder& gid, const QString& separator)
{
    // The root is the empty identifier, so it is answered before the lookup that could report it
    // as unknown.
    if (gid.isEmpty())
        return QObject::tr("<root>");
    const DescribeFolder folder = find(gid);
    if (folder.isNull())
        return QObject::tr("Unknown folder <ID %1>").arg(gid.toString());
    return folder.fullName(separator);
}
