// The module handle.
#include "core/model/describemodule.h"
#include "core/model/describecomplex.h"
#include "core/model/describet_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QObject>

namespace {
// Reads and writes one module record through a handle, with the field helpers of DescribeT doing
// the null check and supplying defaults. Lookup by identifier happens in find(), and the
// identifier constructor just keeps the pointer it returns. reasonNotWorking() goes one level up,
// from the module's address to its complex, to explain a stopped module.
constexpr const char* kNull = "Describe module is null";
} // namespace

using Record = CDescribeOfModul;

template <>
const model::KindTexts model::kindTexts<DescribeModule>{kNull, __FILE__, __LINE__};
// The header's extern template stops other sources from instantiating this base, so the members
// they use come from here; without this line they would not link.
template class DescribeT<DescribeModule, CDescribeOfModul, Describe::TypeDescribe::Module,
                         model::NameField | model::OptionsField | model::DiagParameterField>;

DescribeModule::DescribeModule(const GID_Module& gid) : DescribeT(find(gid).ptr()) {}

DescribeModule DescribeModule::find(const GID_Module& gid)
{
    return DescribeModule(model::detail::findAddressRecord(gid, TypeDescribe::Module));
}

GID_Module DescribeModule::gid() const
{
    const auto* r = record("gid");
    // The input part is forced to 0xFFFF, so gid() can differ from the word that setGid() stored.
    return r ? GID_Module(model::detail::addressWord(r->gid, 0xFFFFu)) : GID_Module();
}

void DescribeModule::setGid(const GID_Module& gid) { setValue<&Record::gid>("setGid", gid.toCGID_Input()); }

GID_List DescribeModule::gidListInput() const { return value<GID_List, &Record::gidListInput>("gidListInput"); }

void DescribeModule::setGidListInput(const GID_List& list)
{
    setValue<&Record::gidListInput>("setGidListInput", list.toCGID_List());
}

DescribeModule::Type DescribeModule::type() const
{
    return value<DescribeModule::Type, &Record::type>("type", Type::UnknownType);
}

void DescribeModule::setType(const Type& type) { setValue<&Record::type>("setType", static_cast<EInterface>(type)); }

QString DescribeModule::typeString(const Type& type) { return model::detail::enumKey(type); }

const QList<DescribeModule::Type>& DescribeModule::types()
{
    static const QList<Type> list{Type::Universal,   Type::SM1810_ACP32, Type::SM1810_ACP256,
                                  Type::SM1810_MultiACP, Type::SM1810_DDIO, Type::SM1810_DO8,
                                  Type::Fastwel_AI8S, Type::Fastwel_UNIO96};
    return list;
}

QStringList DescribeModule::typesString() { return model::detail::enumKeys(types()); }

QString DescribeModule::reasonNotWorking() const
{
    const QString unknown = QObject::tr("Reason unknown");
    // Asked only of a module that should work and does not.
    if (isNull() || !isEnableWork() || isWorking())
        return unknown;
    // The module's own errors are tested first and hide a stopped complex.
    if (isError())
        return QObject::tr("There are configuration errors");
    const GID_Input address(ptr()->gid);
    // A complex is addressed by its number with 0xFF and 0xFFFF in the other parts: a module of
    // complex 3 looks up (3, 0xFF, 0xFFFF).
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(address.idComplex(), 0xFF, 0xFFFF));
    if (complex.isValid() && !complex.isWorking())
        return QObject::tr("Complex %1 is not working").arg(complex.name());
    return unknown;
}
