#pragma once
// The handle of a module record (kind 115): a card or group of channels inside a complex
// (describecomplex.h), identified by its complex and module numbers with input 65535. A module
// names the list of its inputs and a diagnostic parameter.
#include "core/model/describet.h"

#include <QList>

#include <cstdint>

class CDescribeOfModul;

class ULVOCORE_API DescribeModule
    : public DescribeT<DescribeModule, CDescribeOfModul, Describe::TypeDescribe::Module,
                       model::NameField | model::OptionsField | model::DiagParameterField> {
    Q_GADGET
    Q_PROPERTY(GID_Module gid READ gid)
    Q_PROPERTY(GID_List gidListInput READ gidListInput)
    Q_PROPERTY(GID_Par gidDiagParameter READ gidDiagParameter)
    Q_PROPERTY(DescribeModule::Type type READ type)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString options READ options)
public:
    enum class Type : std::int32_t {
        Universal = 840,
        SM1810_ACP32 = 751,
        SM1810_ACP256 = 752,
        SM1810_MultiACP = 753,
        SM1810_DDIO = 800,
        SM1810_DO8 = 802,
        Fastwel_AI8S = 756,
        Fastwel_UNIO96 = 803,
        UnknownType = 750,
    };
    Q_ENUM(Type)

    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeModule() = default;
    // The module with that identifier (find).
    explicit DescribeModule(const GID_Module& gid);

    // The module record with that identifier; a null handle when there is none or the record of
    // that address is of another kind.
    static DescribeModule find(const GID_Module& gid);

    // ---- fields (null handle: empty identifiers, UnknownType (750), "Describe module is null")
    // The record's complex and module numbers with input 65535.
    GID_Module gid() const;
    // Writes the whole identifier word.
    void setGid(const GID_Module& gid);
    GID_List gidListInput() const;
    void setGidListInput(const GID_List& list);
    Type type() const;
    void setType(const Type& type);

    static int lenName() { return 80; }
    static int lenOptions() { return 1024; }

    // ---- type texts: the keys themselves (empty for a value that is no key)
    static QString typeString(const Type& type);
    QString typeString() const { return typeString(type()); }
    static QString typeStringTr(const Type& type) { return typeString(type); }
    QString typeStringTr() const { return typeStringTr(type()); }
    // The eight module types (UnknownType excluded), in declaration order.
    static const QList<Type>& types();
    static QStringList typesString();

    // Why a module that is enabled for work and not working does not work: its configuration
    // errors, or its complex that does not work. "Reason unknown" otherwise, on a null handle and
    // for a module that is not asked about.
    QString reasonNotWorking() const;
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeModule, CDescribeOfModul, Describe::TypeDescribe::Module,
                                model::NameField | model::OptionsField | model::DiagParameterField>;
#endif

Q_DECLARE_METATYPE(DescribeModule)
