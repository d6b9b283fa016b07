#pragma once
// The handle of an input record (kind 114): one channel of a module (describemodule.h), an analog
// or discrete input or output or a string input, identified by its full address (complex, module
// and input numbers). An input names the parameter that carries its values, its place in the
// controller (address text, data type, packed address word), the refusal check and action that the
// I/O driver applies to its values, and the driver's value filter.
#include "core/model/describet.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "core/types/inputexterndata.h"
#include "runtime/records/enumnames.h"
#endif

#include <QList>
#include <QPixmap>

#include <cstdint>

class CDescribeOfInput;

class ULVOCORE_API DescribeInput
    : public DescribeT<DescribeInput, CDescribeOfInput, Describe::TypeDescribe::Input,
                       model::NameField | model::OptionsField> {
    Q_GADGET
    Q_PROPERTY(DescribeInput::Type type READ type)
    Q_PROPERTY(GID_Input gid READ gid)
    Q_PROPERTY(GID_Par gidParameter READ gidParameter)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString extAddress READ extAddress)
    Q_PROPERTY(QString extType READ extType)
    Q_PROPERTY(bool lockStream READ lockStream)
    // Plain enumerations of the device runtime, unknown to the meta-type system: these two
    // properties cannot be read through the meta-object.
    Q_PROPERTY(ERefusal typeRefusal READ typeRefusal)
    Q_PROPERTY(EAction typeAction READ typeAction)
    Q_PROPERTY(float deadbands READ deadbands)
    Q_PROPERTY(uint periodGeneration READ periodGeneration)
    Q_PROPERTY(QString options READ options)
public:
    enum class Type : std::int32_t {
        AnalogInput = 851,
        DiscreteInput = 852,
        StringInput = 855,
        AnalogOutput = 853,
        DiscreteOutput = 854,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeInput() = default;
    // The input with that identifier (find).
    explicit DescribeInput(const GID_Input& gid);

    // The input record with that identifier; a null handle when there is none or the record of
    // that address is of another kind.
    static DescribeInput find(const GID_Input& gid);

    // ---- fields (null handle: UnknownType, empty identifiers, "Describe input is null", false,
    // -1 for the refusal and action, the largest float for the dead band, 0)
    Type type() const;
    void setType(const Type& type);
    GID_Input gid() const;
    void setGid(const GID_Input& gid);
    GID_Par gidParameter() const;
    void setGidParameter(const GID_Par& parameter);
    // Where the value sits in the controller.
    QString extAddress() const;
    void setExtAddress(const QString& address);
    // The name of the value's data type in the controller.
    QString extType() const;
    void setExtType(const QString& type);
    // Whether the input's value stream is blocked.
    bool lockStream() const;
    void setLockStream(bool lock);
    ERefusal typeRefusal() const;
    void setTypeRefusal(ERefusal refusal);
    EAction typeAction() const;
    void setTypeAction(EAction action);
    // The driver's value filter: dead band and period in seconds.
    float deadbands() const;
    void setDeadbands(const float& deadbands);
    uint periodGeneration() const;
    void setPeriodGeneration(const unsigned& seconds);
    // The packed controller address; a default IoExternalData on a null handle.
    IoExternalData ioExternalData() const;
    void setIoExternalData(const IoExternalData& data);
    // Bounds of the value (0 on a null handle).
    float minValue() const;
    void setMinValue(const float& value);
    float maxValue() const;
    void setMaxValue(const float& value);

    const char* rawExtAddress() const;
    const char* rawExtType() const;

    static int lenName() { return 256; }
    static int lenOptions() { return 512; }
    static int lenExtAddress() { return 256; }
    static int lenExtType() { return 32; }

    // ---- type (false on a null handle)
    bool isAnalogInput() const { return isType(Type::AnalogInput); }
    bool isDiscreteInput() const { return isType(Type::DiscreteInput); }
    bool isStringInput() const { return isType(Type::StringInput); }
    bool isAnalogOutput() const { return isType(Type::AnalogOutput); }
    bool isDiscreteOutput() const { return isType(Type::DiscreteOutput); }
    bool isAnalog() const { return isAnalogInput() || isAnalogOutput(); }
    bool isDiscrete() const { return isDiscreteInput() || isDiscreteOutput(); }
    bool isInput() const { return isAnalogInput() || isDiscreteInput() || isStringInput(); }
    bool isOutput() const { return isAnalogOutput() || isDiscreteOutput(); }
    bool isString() const { return isStringInput(); }
    static QString typeString(const Type& type);
    QString typeString() const { return typeString(type()); }
    // "Analog input" ...; "Unknown type" for any other value.
    static QString typeStringTr(const Type& type);
    QString typeStringTr() const { return typeStringTr(type()); }
    // The picture of the type; a null pixmap for any other value. Needs the program's
    // application object, as every pixmap does.
    static QPixmap typeIcon(const Type& type);
    QPixmap typeIcon() const { return typeIcon(type()); }
    // AnalogInput, AnalogOutput, DiscreteInput, DiscreteOutput, StringInput.
    static const QList<Type>& types();
    static QStringList typesString();

    // Why an input that is enabled for work and not working does not work: its configuration
    // errors, or its module that does not work (when its complex exists). "Reason unknown"
    // otherwise, on a null handle and for an input that is not asked about.
    QString reasonNotWorking() const;

private:
    bool isType(Type type) const;
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeInput, CDescribeOfInput, Describe::TypeDescribe::Input,
                                model::NameField | model::OptionsField>;
#endif

Q_DECLARE_METATYPE(DescribeInput)
