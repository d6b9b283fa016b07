#pragma once
// The list of the station's parameters (DescribeParameterList) with its filters, and the list of
// the spare parameters of one station (SpareDescribeParameterList).
//
// Filters (filterdescribelist.h; each takes the next filter of its chain as last argument):
//   FilterByArchive        its archive is the given one
//   FilterByFolder         its folder is the given one
//   FilterByFolderContents the given folder is the root, or its folder is the given one or lies
//                          below it (a damaged parent chain with a cycle counts as not below)
//   FilterByFolderUnknown  its folder is the root, or no folder record of its folder exists
//   FilterByName           name() equals the text (case sensitivity as given; sensitive by default)
//   FilterByPrefixName     name() starts with the text
//   FilterByShortName      shortName() equals the text
//   FilterByOwner          the registrator word of its identifier is the station's number, or 0
//   FilterByRegistrator    the registrator word is the given one (0xFFFF: any)
//   FilterByType           its type is one of the ShowFlag bits (no bit: nothing passes)
//   FilterWithoutSource    it has no source
//   FilterByPattern        the search text's words or identifier (parameterpatternfilter.h)
#include "core/lists/describelistt.h"
#include "core/lists/filterdescribelist.h"
#include "core/lists/parameterpatternfilter.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparameterdummy.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#endif

#include <QString>

class ULVOCORE_API DescribeParameterList : public DescribeListT<DescribeParameter> {
public:
    class ULVOCORE_API FilterByArchive : public AbstractFilterDescibeList {
    public:
        explicit FilterByArchive(const GID_Archive& archive, AbstractFilterDescibeList* next = nullptr);
        void setIdArchive(const GID_Archive& archive) { archive_ = archive; }
        const GID_Archive& idArchive() const { return archive_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Archive archive_;
    };

    class ULVOCORE_API FilterByFolder : public AbstractFilterDescibeList {
    public:
        explicit FilterByFolder(const GID_Folder& folder, AbstractFilterDescibeList* next = nullptr);
        void setGidFolder(const GID_Folder& folder) { folder_ = folder; }
        const GID_Folder& gidFolder() const { return folder_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        GID_Folder folder_;
    };

    class ULVOCORE_API FilterByFolderContents : public AbstractFilterDescibeList {
    public:
        explicit FilterByFolderContents(const GID_Folder& folder, AbstractFilterDescibeList* next = nullptr);
        void setGidFolder(const GID_Folder& folder) { folder_ = folder; }
        const GID_Folder& gidFolder() const { return folder_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;
        // Whether `folder` is `ancestor` or lies below it. The walk up the parent chain ends at
        // the root, at a folder that does not exist (false) and at a cycle (logged, false).
        bool isChildNodeOf(const GID_Folder& folder, const GID_Folder& ancestor) const;

    private:
        GID_Folder folder_;
    };

    class ULVOCORE_API FilterByFolderUnknown : public AbstractFilterDescibeList {
    public:
        explicit FilterByFolderUnknown(AbstractFilterDescibeList* next = nullptr);
        bool accepts(const Describe& describe) const override;
    };

    // The text filters: a text and its case sensitivity.
    class ULVOCORE_API FilterByText : public AbstractFilterDescibeList {
    public:
        void setCase(const Qt::CaseSensitivity& sensitivity) { case_ = sensitivity; }
        Qt::CaseSensitivity caseSensitivity() const { return case_; }
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    protected:
        FilterByText(const QString& text, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next);
        QString text_;
        Qt::CaseSensitivity case_;
    };

    class ULVOCORE_API FilterByName : public FilterByText {
    public:
        explicit FilterByName(AbstractFilterDescibeList* next = nullptr);
        explicit FilterByName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next = nullptr);
        void setName(const QString& name) { text_ = name; }
        const QString& name() const { return text_; }
        bool accepts(const Describe& describe) const override;
    };

    class ULVOCORE_API FilterByPrefixName : public FilterByText {
    public:
        explicit FilterByPrefixName(AbstractFilterDescibeList* next = nullptr);
        explicit FilterByPrefixName(const QString& prefix, AbstractFilterDescibeList* next = nullptr);
        FilterByPrefixName(const QString& prefix, Qt::CaseSensitivity sensitivity,
                           AbstractFilterDescibeList* next = nullptr);
        void setPrefix(const QString& prefix) { text_ = prefix; }
        const QString& prefix() const { return text_; }
        bool accepts(const Describe& describe) const override;
    };

    class ULVOCORE_API FilterByShortName : public FilterByText {
    public:
        explicit FilterByShortName(AbstractFilterDescibeList* next = nullptr);
        explicit FilterByShortName(const QString& name, AbstractFilterDescibeList* next = nullptr);
        FilterByShortName(const QString& name, Qt::CaseSensitivity sensitivity,
                          AbstractFilterDescibeList* next = nullptr);
        void setName(const QString& name) { text_ = name; }
        const QString& name() const { return text_; }
        bool accepts(const Describe& describe) const override;
    };

    class ULVOCORE_API FilterByOwner : public AbstractFilterDescibeList {
    public:
        explicit FilterByOwner(const GID_Station& station, AbstractFilterDescibeList* next = nullptr);
        void setIdOwner(unsigned short station) { owner_ = station; }
        unsigned int idOwner() const { return owner_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        unsigned int owner_;
    };

    class ULVOCORE_API FilterByRegistrator : public AbstractFilterDescibeList {
    public:
        explicit FilterByRegistrator(unsigned short registrator, AbstractFilterDescibeList* next = nullptr);
        void setIdRegistrator(unsigned short registrator) { registrator_ = registrator; }
        unsigned short idRegistrator() const { return registrator_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        unsigned short registrator_;
    };

    class ULVOCORE_API FilterByType : public AbstractFilterDescibeList {
    public:
        explicit FilterByType(unsigned int flags, AbstractFilterDescibeList* next = nullptr);
        void setType(unsigned int flags) { flags_ = flags; }
        unsigned int flags() const { return flags_; }
        bool accepts(const Describe& describe) const override;
        bool isEqual(const AbstractFilterDescibeList* other) const override;

    private:
        unsigned int flags_;
    };

    class ULVOCORE_API FilterWithoutSource : public AbstractFilterDescibeList {
    public:
        explicit FilterWithoutSource(AbstractFilterDescibeList* next = nullptr);
        bool accepts(const Describe& describe) const override;
    };

    // The search box's filter: word stems and identifier texts (parameterpatternfilter.h).
    using FilterByPattern = ParameterPatternFilter;

    explicit DescribeParameterList(const CFilterUINT& filter);
    explicit DescribeParameterList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeParameterList() override;

    // Adds a copy of the parameter; its handle in the list, or a null handle.
    DescribeParameter append(const DescribeParameterDummy& describe);

    // The first parameter that passes `filter` (taken over as by create), or a null handle.
    static DescribeParameter find(AbstractFilterDescibeList* filter);
};

class ULVOCORE_API SpareDescribeParameterList : public DescribeParameterList {
public:
    // The spare parameters of the station: names beginning with signSpareParameter()
    // (case-sensitive) and registrator word the station's number or 0.
    explicit SpareDescribeParameterList(const GID_Station& station);
    // The same for this station.
    SpareDescribeParameterList();
    ~SpareDescribeParameterList() override;

    // "я_резерв"
    static const QString& signSpareParameter();
};
