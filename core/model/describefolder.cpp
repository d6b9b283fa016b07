// The folder handle: fields, lookup and the ancestry test (the path of names is in foldername.cpp).
#include "core/model/describefolder.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

#include <unordered_set>

namespace {
constexpr const char* kNull = "Describe folder is null";
} // namespace

using Record = CDescribeOfFolder;

template <>
const model::KindTexts model::kindTexts<DescribeFolder>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeFolder, CDescribeOfFolder, Describe::TypeDescribe::Folder, model::NameField>;

DescribeFolder::DescribeFolder(const GID_Folder& gid) : DescribeT(find(gid).ptr()) {}

DescribeFolder DescribeFolder::find(const GID_Folder& gid)
{
    return DescribeFolder(model::fields::findRecord(gid.toUINT(), UlvoGidFolder, IDI_EDescribeOfFolder));
}

GID_Folder DescribeFolder::gid() const { return value<GID_Folder, &Record::gid>("gid"); }

void DescribeFolder::setGid(const GID_Folder& gid) { setValue<&Record::gid>("setGid", gid.toCGID_Folder()); }

GID_Folder DescribeFolder::gidParent() const { return value<GID_Folder, &Record::gidParent>("gidParent"); }

void DescribeFolder::setGidParent(const GID_Folder& parent)
{
    setValue<&Record::gidParent>("setGidParent", parent.toCGID_Folder());
}

bool DescribeFolder::isChildFolderOf(const GID_Folder& child, const GID_Folder& parent)
{
    constexpr const char* kFunction = "DescribeFolder::isChildFolderOf";
    if (child.isEmpty())
        return false;
    std::unordered_set<std::uint32_t> seen;
    GID_Folder current = child;
    for (;;) {
        if (current == parent)
            return true;
        if (!seen.insert(current.toUINT()).second) {
            // A cycle of parents in a damaged tree: `parent` is not on it.
            ulvoCritical(kFunction) << "Folder list corrupted: a cycle of parents through folder gid"
                                    << qUtf8Printable(current.toString());
            return false;
        }
        const DescribeFolder folder = find(current);
        if (folder.isNull()) {
            ulvoCritical(kFunction) << "Can't find folder gid" << qUtf8Printable(current.toString());
            return false;
        }
        current = folder.gidParent();
        if (current.isEmpty())
            return false;
    }
}
