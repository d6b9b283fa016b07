// The input handle.
#include "core/model/describeinput.h"
#include "core/model/describecomplex.h"
#include "core/model/describemodule.h"
#include "core/model/describet_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QFile>
#include <QObject>

#include <limits>

namespace {
constexpr const char* kNull = "Describe input is null";
} // namespace

using Record = CDescribeOfInput;

template <>
const model::KindTexts model::kindTexts<DescribeInput>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeInput, CDescribeOfInput, Describe::TypeDescribe::Input,
                         model::NameField | model::OptionsField>;

DescribeInput::DescribeInput(const GID_Input& gid) : DescribeT(find(gid).ptr()) {}

DescribeInput DescribeInput::find(const GID_Input& gid)
{
    return DescribeInput(model::detail::findAddressRecord(gid, TypeDescribe::Input));
}

// ---- fields

DescribeInput::Type DescribeInput::type() const
{
    return value<DescribeInput::Type, &Record::type>("type", Type::UnknownType);
}

void DescribeInput::setType(const Type& type) { setValue<&Record::type>("setType", static_cast<EInterface>(type)); }

GID_Input DescribeInput::gid() const { return value<GID_Input, &Record::gid>("gid"); }

void DescribeInput::setGid(const GID_Input& gid) { setValue<&Record::gid>("setGid", gid.toCGID_Input()); }

GID_Par DescribeInput::gidParameter() const { return value<GID_Par, &Record::gidParameter>("gidParameter"); }

void DescribeInput::setGidParameter(const GID_Par& parameter)
{
    setValue<&Record::gidParameter>("setGidParameter", parameter.toCGID_Par());
}

QString DescribeInput::extAddress() const { return text<&Record::extAddress>("extAddress"); }

void DescribeInput::setExtAddress(const QString& address) { setText<&Record::extAddress>("setExtAddress", address); }

QString DescribeInput::extType() const { return text<&Record::extType>("extType"); }

void DescribeInput::setExtType(const QString& type) { setText<&Record::extType>("setExtType", type); }

bool DescribeInput::lockStream() const { return value<bool, &Record::lockStream>("lockStream"); }

void DescribeInput::setLockStream(bool lock) { setValue<&Record::lockStream>("setLockStream", lock ? 1 : 0); }

ERefusal DescribeInput::typeRefusal() const
{
    return value<ERefusal, &Record::typeRefusal>("typeRefusal", ERefusal(-1));
}

void DescribeInput::setTypeRefusal(ERefusal refusal) { setValue<&Record::typeRefusal>("setTypeRefusal", refusal); }

EAction DescribeInput::typeAction() const { return value<EAction, &Record::typeAction>("typeAction", EAction(-1)); }

void DescribeInput::setTypeAction(EAction action) { setValue<&Record::typeAction>("setTypeAction", action); }

float DescribeInput::deadbands() const
{
    return value<float, &Record::deadbands>("deadbands", std::numeric_limits<float>::max());
}

void DescribeInput::setDeadbands(const float& deadbands) { setValue<&Record::deadbands>("setDeadbands", deadbands); }

uint DescribeInput::periodGeneration() const { return value<uint, &Record::periodGeneration>("periodGeneration"); }

void DescribeInput::setPeriodGeneration(const unsigned& seconds)
{
    setValue<&Record::periodGeneration>("setPeriodGeneration", seconds);
}

IoExternalData DescribeInput::ioExternalData() const
{
    return value<IoExternalData, &Record::ioExternalData>("ioExternalData");
}

void DescribeInput::setIoExternalData(const IoExternalData& data)
{
    setValue<&Record::ioExternalData>("setIoExternalData", static_cast<unsigned int>(data));
}

float DescribeInput::minValue() const { return value<float, &Record::minValue>("minValue", 0.0f); }

void DescribeInput::setMinValue(const float& value) { setValue<&Record::minValue>("setMinValue", value); }

float DescribeInput::maxValue() const { return value<float, &Record::maxValue>("maxValue", 0.0f); }

void DescribeInput::setMaxValue(const float& value) { setValue<&Record::maxValue>("setMaxValue", value); }

const char* DescribeInput::rawExtAddress() const { return raw<&Record::extAddress>("rawExtAddress"); }

const char* DescribeInput::rawExtType() const { return raw<&Record::extType>("rawExtType"); }

// ---- type

bool DescribeInput::isType(Type type) const
{
    const CDescribeOfInput* r = ptr();
    return r && static_cast<Type>(r->type) == type;
}

QString DescribeInput::typeString(const Type& type) { return model::detail::enumKey(type); }

QString DescribeInput::typeStringTr(const Type& type)
{
    switch (type) {
    case Type::AnalogInput: return QObject::tr("Analog input", "DescribeInput");
    case Type::DiscreteInput: return QObject::tr("Discrete input", "DescribeInput");
    case Type::StringInput: return QObject::tr("String input", "DescribeInput");
    case Type::AnalogOutput: return QObject::tr("Analog output", "DescribeInput");
    case Type::DiscreteOutput: return QObject::tr("Discrete output", "DescribeInput");
    default: return QObject::tr("Unknown type", "DescribeInput");
    }
}

QPixmap DescribeInput::typeIcon(const Type& type)
{
    const char* path = nullptr;
    switch (type) {
    case Type::AnalogInput: path = ":/Resources/input_analog2.png"; break;
    case Type::DiscreteInput: path = ":/Resources/input_logic2.png"; break;
    case Type::StringInput: path = ":/Resources/input_string2.png"; break;
    case Type::AnalogOutput: path = ":/Resources/output_analog2.png"; break;
    case Type::DiscreteOutput: path = ":/Resources/output_logic2.png"; break;
    default: return QPixmap();
    }
    return QPixmap(QString::fromLatin1(path));
}

const QList<DescribeInput::Type>& DescribeInput::types()
{
    static const QList<Type> list{Type::AnalogInput, Type::AnalogOutput, Type::DiscreteInput, Type::DiscreteOutput,
                                  Type::StringInput};
    return list;
}

QStringList DescribeInput::typesString() { return model::detail::enumKeys(types()); }

// ---- why an input does not work

QString DescribeInput::reasonNotWorking() const
{
    const QString unknown = QObject::tr("Reason unknown");
    // Asked only of an input that should work and does not.
    if (isNull() || !isEnableWork() || isWorking())
        return unknown;
    if (isError())
        return QObject::tr("There are configuration errors");
    const GID_Input address(ptr()->gid);
    // Whether the complex works is not asked: its own reason is shown beside it.
    if (DescribeComplex::find(GID_Complex(address.idComplex(), 0xFF, 0xFFFF)).isNull())
        return unknown;
    const DescribeModule module = DescribeModule::find(GID_Module(address.idComplex(), address.idModule(), 0xFFFF));
    if (module.isValid() && !module.isWorking())
        return QObject::tr("Module %1 is not working").arg(module.name());
    return unknown;
}
