// The input handle.
#include "core/model/describeinput.h"
#include "core/model/describecomplex.h"
#include "core/model/describemodule.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QFile>
#include <QMetaEnum>
#include <QObject>

#include <limits>

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe input is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeInput> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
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
    const auto* r = RECORD("DescribeInput::type");
    return r ? static_cast<Type>(r->type) : Type::UnknownType;
}

void DescribeInput::setType(const Type& type)
{
    if (auto* r = RECORD("DescribeInput::setType"))
        r->type = static_cast<EInterface>(type);
}

GID_Input DescribeInput::gid() const
{
    const auto* r = RECORD("DescribeInput::gid");
    return r ? GID_Input(r->gid) : GID_Input();
}

void DescribeInput::setGid(const GID_Input& gid)
{
    if (auto* r = RECORD("DescribeInput::setGid"))
        r->gid = gid.toCGID_Input();
}

GID_Par DescribeInput::gidParameter() const
{
    const auto* r = RECORD("DescribeInput::gidParameter");
    return r ? GID_Par(r->gidParameter) : GID_Par();
}

void DescribeInput::setGidParameter(const GID_Par& parameter)
{
    if (auto* r = RECORD("DescribeInput::setGidParameter"))
        r->gidParameter = parameter.toCGID_Par();
}

QString DescribeInput::extAddress() const
{
    const auto* r = RECORD("DescribeInput::extAddress");
    return r ? readText(r->extAddress) : QString::fromLatin1(kNull);
}

void DescribeInput::setExtAddress(const QString& address)
{
    if (auto* r = RECORD("DescribeInput::setExtAddress"))
        writeText(r->extAddress, address);
}

QString DescribeInput::extType() const
{
    const auto* r = RECORD("DescribeInput::extType");
    return r ? readText(r->extType) : QString::fromLatin1(kNull);
}

void DescribeInput::setExtType(const QString& type)
{
    if (auto* r = RECORD("DescribeInput::setExtType"))
        writeText(r->extType, type);
}

bool DescribeInput::lockStream() const
{
    const auto* r = RECORD("DescribeInput::lockStream");
    return r && r->lockStream != 0;
}

void DescribeInput::setLockStream(bool lock)
{
    if (auto* r = RECORD("DescribeInput::setLockStream"))
        r->lockStream = lock ? 1 : 0;
}

ERefusal DescribeInput::typeRefusal() const
{
    const auto* r = RECORD("DescribeInput::typeRefusal");
    return r ? r->typeRefusal : ERefusal(-1);
}

void DescribeInput::setTypeRefusal(ERefusal refusal)
{
    if (auto* r = RECORD("DescribeInput::setTypeRefusal"))
        r->typeRefusal = refusal;
}

EAction DescribeInput::typeAction() const
{
    const auto* r = RECORD("DescribeInput::typeAction");
    return r ? r->typeAction : EAction(-1);
}

void DescribeInput::setTypeAction(EAction action)
{
    if (auto* r = RECORD("DescribeInput::setTypeAction"))
        r->typeAction = action;
}

float DescribeInput::deadbands() const
{
    const auto* r = RECORD("DescribeInput::deadbands");
    return r ? r->deadbands : std::numeric_limits<float>::max();
}

void DescribeInput::setDeadbands(const float& deadbands)
{
    if (auto* r = RECORD("DescribeInput::setDeadbands"))
        r->deadbands = deadbands;
}

uint DescribeInput::periodGeneration() const
{
    const auto* r = RECORD("DescribeInput::periodGeneration");
    return r ? r->periodGeneration : 0;
}

void DescribeInput::setPeriodGeneration(const unsigned& seconds)
{
    if (auto* r = RECORD("DescribeInput::setPeriodGeneration"))
        r->periodGeneration = seconds;
}

IoExternalData DescribeInput::ioExternalData() const
{
    const auto* r = RECORD("DescribeInput::ioExternalData");
    return r ? IoExternalData(r->ioExternalData) : IoExternalData();
}

void DescribeInput::setIoExternalData(const IoExternalData& data)
{
    if (auto* r = RECORD("DescribeInput::setIoExternalData"))
        r->ioExternalData = static_cast<unsigned int>(data);
}

float DescribeInput::minValue() const
{
    const auto* r = RECORD("DescribeInput::minValue");
    return r ? r->minValue : 0.0f;
}

void DescribeInput::setMinValue(const float& value)
{
    if (auto* r = RECORD("DescribeInput::setMinValue"))
        r->minValue = value;
}

float DescribeInput::maxValue() const
{
    const auto* r = RECORD("DescribeInput::maxValue");
    return r ? r->maxValue : 0.0f;
}

void DescribeInput::setMaxValue(const float& value)
{
    if (auto* r = RECORD("DescribeInput::setMaxValue"))
        r->maxValue = value;
}

const char* DescribeInput::rawExtAddress() const
{
    const auto* r = RECORD("DescribeInput::rawExtAddress");
    return r ? r->extAddress : kNull;
}

const char* DescribeInput::rawExtType() const
{
    const auto* r = RECORD("DescribeInput::rawExtType");
    return r ? r->extType : kNull;
}

// ---- type

bool DescribeInput::isType(Type type) const
{
    const CDescribeOfInput* r = ptr();
    return r && static_cast<Type>(r->type) == type;
}

QString DescribeInput::typeString(const Type& type)
{
    return QString::fromLatin1(QMetaEnum::fromType<Type>().valueToKey(static_cast<int>(type)));
}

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

QStringList DescribeInput::typesString()
{
    QStringList out;
    for (const Type type : types())
        out << typeString(type);
    return out;
}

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
