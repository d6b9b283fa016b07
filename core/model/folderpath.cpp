// The folder of a path of folder names: a walk down the tree from the root, one filtered folder
// list per name, creating the missing folders when asked.
#include "core/lists/describefolderlist.h"
#include "core/model/describedummy.h"
#include "core/model/describefolder.h"

#include "core/types/corelog.h"

#include <QMessageLogger>

#include <unordered_set>

namespace {

constexpr const char* kFunction = "DescribeFolder::findFromPath";

QString joined(const QStringList& names) { return names.join(QLatin1Char('\\')); }

// One warning or information line with the location tail of the library's log lines.
void logLine(QtMsgType type, int line, const QString& text)
{
    const QString tail = QStringLiteral("(file: %1 line: %2 func: %3 )")
                             .arg(QLatin1String(ulvo::log::baseName(__FILE__)))
                             .arg(line)
                             .arg(QLatin1String(kFunction));
    const QMessageLogger logger(__FILE__, line, kFunction);
    if (type == QtInfoMsg)
        logger.info().noquote() << text << tail;
    else
        logger.warning().noquote() << text << tail;
}

} // namespace

DescribeFolder DescribeFolder::findFromPath(const QStringList& names, bool create)
{
    if (names.isEmpty())
        return {};
    GID_Folder parent; // the root
    DescribeFolder found;
    std::unordered_set<std::uint32_t> passed;
    for (const QString& name : names) {
        DescribeFolderList list(new DescribeFolderList::FilterByName(
            name, Qt::CaseSensitive, new DescribeFolderList::FilterByParent(parent)));
        if (list.isEmpty()) {
            if (!create)
                return {};
            DescribeFolderDummy folder;
            folder.setName(name);
            folder.setGidParent(parent);
            folder.setGid(GID_Folder());
            found = list.append(folder);
            if (found.isNull()) {
                logLine(QtWarningMsg, __LINE__,
                        QStringLiteral("Can't create folder with name <%1> from path <%2>").arg(name, joined(names)));
                return {};
            }
            logLine(QtInfoMsg, __LINE__, QStringLiteral("Create folder <%1> from path <%2>").arg(name, joined(names)));
        } else {
            if (list.count() > 1)
                logLine(QtWarningMsg, __LINE__,
                        QStringLiteral("Found %1 folder(s) with name <%2>").arg(list.count()).arg(name));
            found = list.last();
        }
        if (found.isNull()) {
            logLine(QtWarningMsg, __LINE__, QStringLiteral("Can't found folder from path '%1'").arg(joined(names)));
            return {};
        }
        // A damaged tree (a folder listed below itself or below one of its descendants) would
        // lead the walk round in a circle: a folder met a second time ends it.
        if (!passed.insert(found.gid().toUINT()).second) {
            logLine(QtWarningMsg, __LINE__,
                    QStringLiteral("Folder tree damaged: path '%1' leads back to folder <%2>")
                        .arg(joined(names), found.name()));
            return {};
        }
        parent = found.gid();
        // A folder without identifier (one the data server created without giving it one) has
        // no children: going on would put the rest of the path at the top of the tree.
        if (parent.isEmpty() && &name != &names.last()) {
            logLine(QtWarningMsg, __LINE__,
                    QStringLiteral("Folder <%1> from path '%2' has no identifier").arg(name, joined(names)));
            return {};
        }
    }
    return found;
}
