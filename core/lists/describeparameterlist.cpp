// The parameter list, its filters and the spare parameters.
#include "core/lists/describeparameterlist.h"

#include "core/model/describefolder.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"
#include "core/types/gidsource.h"

#include <QSet>

using PL = DescribeParameterList;

// ---- archive and folder filters

PL::FilterByArchive::FilterByArchive(const GID_Archive& archive, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), archive_(archive)
{
}

bool PL::FilterByArchive::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).gidArchive() == archive_;
}

bool PL::FilterByArchive::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByArchive*>(other)->archive_ == archive_;
}

PL::FilterByFolder::FilterByFolder(const GID_Folder& folder, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), folder_(folder)
{
}

bool PL::FilterByFolder::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).gidFolder() == folder_;
}

bool PL::FilterByFolder::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByFolder*>(other)->folder_ == folder_;
}

PL::FilterByFolderContents::FilterByFolderContents(const GID_Folder& folder, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), folder_(folder)
{
}

bool PL::FilterByFolderContents::accepts(const Describe& describe) const
{
    if (folder_.isEmpty())
        return true;
    const GID_Folder own = DescribeParameter(describe).gidFolder();
    return own == folder_ || isChildNodeOf(own, folder_);
}

bool PL::FilterByFolderContents::isChildNodeOf(const GID_Folder& folder, const GID_Folder& ancestor) const
{
    constexpr const char* kFunction = "DescribeParameterList::FilterByFolderContents::isChildNodeOf";
    GID_Folder current = folder;
    QSet<std::uint32_t> seen;
    while (current != ancestor) {
        if (current.isEmpty())
            return false;
        const DescribeFolder record = DescribeFolder::find(current);
        if (record.isNull())
            return false;
        const GID_Folder parent = record.gidParent();
        seen.insert(current.toUINT());
        if (parent == current || seen.contains(parent.toUINT())) {
            // A damaged parent chain: it never reaches the root.
            ulvoCritical(kFunction) << "Folder list corrupted. m_GidThis == m_GidParent. Folder name:"
                                    << qUtf8Printable(record.name()) << ", gid:" << qUtf8Printable(current.toString());
            return false;
        }
        current = parent;
    }
    return true;
}

bool PL::FilterByFolderContents::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByFolderContents*>(other)->folder_ == folder_;
}

PL::FilterByFolderUnknown::FilterByFolderUnknown(AbstractFilterDescibeList* next) : AbstractFilterDescibeList(next) {}

bool PL::FilterByFolderUnknown::accepts(const Describe& describe) const
{
    const GID_Folder folder = DescribeParameter(describe).gidFolder();
    return folder.isEmpty() || DescribeFolder::find(folder).isNull();
}

// ---- text filters

PL::FilterByText::FilterByText(const QString& text, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), text_(text), case_(sensitivity)
{
}

bool PL::FilterByText::isEqual(const AbstractFilterDescibeList* other) const
{
    if (!sameClass(other))
        return false;
    const auto* o = static_cast<const FilterByText*>(other);
    return o->text_ == text_ && o->case_ == case_;
}

PL::FilterByName::FilterByName(AbstractFilterDescibeList* next) : FilterByText(QString(), Qt::CaseSensitive, next) {}
PL::FilterByName::FilterByName(const QString& name, AbstractFilterDescibeList* next)
    : FilterByText(name, Qt::CaseSensitive, next)
{
}
PL::FilterByName::FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : FilterByText(name, sensitivity, next)
{
}

bool PL::FilterByName::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).name().compare(text_, case_) == 0;
}

PL::FilterByPrefixName::FilterByPrefixName(AbstractFilterDescibeList* next)
    : FilterByText(QString(), Qt::CaseSensitive, next)
{
}
PL::FilterByPrefixName::FilterByPrefixName(const QString& prefix, AbstractFilterDescibeList* next)
    : FilterByText(prefix, Qt::CaseSensitive, next)
{
}
PL::FilterByPrefixName::FilterByPrefixName(const QString& prefix, Qt::CaseSensitivity sensitivity,
                                           AbstractFilterDescibeList* next)
    : FilterByText(prefix, sensitivity, next)
{
}

bool PL::FilterByPrefixName::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).name().startsWith(text_, case_);
}

PL::FilterByShortName::FilterByShortName(AbstractFilterDescibeList* next)
    : FilterByText(QString(), Qt::CaseSensitive, next)
{
}
PL::FilterByShortName::FilterByShortName(const QString& name, AbstractFilterDescibeList* next)
    : FilterByText(name, Qt::CaseSensitive, next)
{
}
PL::FilterByShortName::FilterByShortName(const QString& name, Qt::CaseSensitivity sensitivity,
                                         AbstractFilterDescibeList* next)
    : FilterByText(name, sensitivity, next)
{
}

bool PL::FilterByShortName::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).shortName().compare(text_, case_) == 0;
}

// ---- identifier, type and source filters

PL::FilterByOwner::FilterByOwner(const GID_Station& station, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), owner_(station.toUINT())
{
}

bool PL::FilterByOwner::accepts(const Describe& describe) const
{
    const unsigned int registrator = DescribeParameter(describe).gid().idRegistrator();
    return registrator == owner_ || registrator == 0;
}

bool PL::FilterByOwner::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByOwner*>(other)->owner_ == owner_;
}

PL::FilterByRegistrator::FilterByRegistrator(unsigned short registrator, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), registrator_(registrator)
{
}

bool PL::FilterByRegistrator::accepts(const Describe& describe) const
{
    return registrator_ == 0xFFFF || DescribeParameter(describe).gid().idRegistrator() == registrator_;
}

bool PL::FilterByRegistrator::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByRegistrator*>(other)->registrator_ == registrator_;
}

PL::FilterByType::FilterByType(unsigned int flags, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), flags_(flags)
{
}

bool PL::FilterByType::accepts(const Describe& describe) const
{
    const DescribeParameter p(describe);
    return ((flags_ & DescribeParameter::ShowFlagParameterAnalog) && p.isAnalog()) ||
           ((flags_ & DescribeParameter::ShowFlagParameterDiscrete) && p.isDiscrete()) ||
           ((flags_ & DescribeParameter::ShowFlagParameterOutflow) && p.isOutflow()) ||
           ((flags_ & DescribeParameter::ShowFlagParameterString) && p.isString());
}

bool PL::FilterByType::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByType*>(other)->flags_ == flags_;
}

PL::FilterWithoutSource::FilterWithoutSource(AbstractFilterDescibeList* next) : AbstractFilterDescibeList(next) {}

bool PL::FilterWithoutSource::accepts(const Describe& describe) const
{
    return DescribeParameter(describe).gidSource().isEmpty();
}

// ---- the lists

DescribeParameterList::DescribeParameterList(const CFilterUINT& filter)
    : DescribeListT(GID_List::gidListParameter(), filter)
{
}

DescribeParameterList::DescribeParameterList(AbstractFilterDescibeList* filter)
    : DescribeListT(GID_List::gidListParameter(), filter)
{
}

DescribeParameterList::~DescribeParameterList() = default;

DescribeParameter DescribeParameterList::append(const DescribeParameterDummy& describe)
{
    return appendT(describe);
}

DescribeParameter DescribeParameterList::find(AbstractFilterDescibeList* filter)
{
    const DescribeParameterList list(filter);
    for (int i = 0, n = list.count(); i < n; ++i) {
        const Describe d = list.DescribeList::at(i);
        if (d.isValid())
            return DescribeParameter(d);
    }
    return DescribeParameter();
}

namespace {
AbstractFilterDescibeList* spareFilter(const GID_Station& station)
{
    return new DescribeParameterList::FilterByPrefixName(SpareDescribeParameterList::signSpareParameter(),
                                                         Qt::CaseSensitive,
                                                         new DescribeParameterList::FilterByOwner(station));
}
} // namespace

SpareDescribeParameterList::SpareDescribeParameterList(const GID_Station& station)
    : DescribeParameterList(spareFilter(station))
{
}

SpareDescribeParameterList::SpareDescribeParameterList()
    : DescribeParameterList(spareFilter(GID_Station::gidThisStation()))
{
}

SpareDescribeParameterList::~SpareDescribeParameterList() = default;

const QString& SpareDescribeParameterList::signSpareParameter()
{
    static const QString sign = QStringLiteral("я_резерв");
    return sign;
}
