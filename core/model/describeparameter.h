#pragma once
// The handle of a parameter record (CDescribeOfParameter, runtime/records/describe.h): one pointer into
// the data server's record, as every handle (describe.h). A parameter is a named value (analog,
// discrete, outflow or string) that the data server keeps, stores in an archive, files in a folder
// and takes from a source: another parameter, a hardware address (a complex, a module or an input)
// or an algorithm.
//
// The handle reads and writes the record's fields, encodes and decodes the source, links the
// parameter to a source object (connectToSource), converts the record's 8-bit texts, splits a name
// into folder path and short name, and hands out views of the type-dependent property block
// (propertyanalog.h, propertydiscrete.h, propertytext.h). Every accessor used on a null handle
// logs "Describe parameter is null" with its place and answers its default; raw texts then answer
// that very text.
//
// Stand-alone copies are DescribeParameterDummy (describeparameterdummy.h). For parameters that
// cannot be found there are four process-wide placeholder records, one per type
// (getNullDescribe); isNull() counts them as null, while isValid() is true for them.
//
// A Qt gadget (read-only properties) and meta-type ("DescribeParameter").
#include "core/model/describe.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/model/propertytext.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#include "core/types/gidsource.h"
#include "runtime/records/describe.h"
#endif

#include <QFlags>
#include <QLatin1String>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QString>
#include <QStringList>

class ULVOCORE_API DescribeParameter : public Describe {
    Q_GADGET
    Q_PROPERTY(GID_Par gid READ gid)
    Q_PROPERTY(GID_Folder gidFolder READ gidFolder)
    Q_PROPERTY(GID_Par gidOutflow READ gidOutflow)
    Q_PROPERTY(GID_Archive gidArchive READ gidArchive)
    Q_PROPERTY(GID_Source gidSource READ gidSource)
    Q_PROPERTY(QString name READ name)
    Q_PROPERTY(QString shortName READ shortName)
    Q_PROPERTY(QString units READ units)
    Q_PROPERTY(DescribeParameter::Type type READ type)
    Q_PROPERTY(QString sourceInfo READ sourceInfo)
public:
    // The record's type word. A new record holds 65522, none of these: type() then answers that
    // raw value.
    enum class Type : int {
        Analog = 56,
        Discrete = 57,
        Outflow = 54,
        String = 71,
        UnknownType = -1,
    };
    Q_ENUM(Type)

    // Which types a chooser shows.
    enum ShowFlag {
        ShowFlagParameterAnalog = 1,
        ShowFlagParameterDiscrete = 2,
        ShowFlagParameterOutflow = 4,
        ShowFlagParameterString = 8,
        ShowFlagParameterAnyType = 15,
        ShowFlagParameterMask = 15,
    };
    Q_DECLARE_FLAGS(ShowFlags, ShowFlag)
    Q_FLAG(ShowFlags)

    // ---- construction: the pointer is copied without checking the record's kind
    DescribeParameter() = default;
    DescribeParameter(const DescribeParameter&) = default;
    DescribeParameter(const Describe& describe) : Describe(describe) {}
    DescribeParameter(CDescribe* describe) : Describe(describe) {}
    DescribeParameter(CDescribeOfParameter* describe) : Describe(describe) {}
    // find(gid).
    explicit DescribeParameter(const GID_Par& gid);
    DescribeParameter& operator=(const DescribeParameter&) = default;
    DescribeParameter& operator=(const Describe& describe);
    DescribeParameter& operator=(CDescribe* describe);
    DescribeParameter& operator=(CDescribeOfParameter* describe);
    ~DescribeParameter() = default;

    bool operator==(const DescribeParameter& other) const { return ptr() == other.ptr(); }
    bool operator!=(const DescribeParameter& other) const { return ptr() != other.ptr(); }

    CDescribeOfParameter* ptr() const { return static_cast<CDescribeOfParameter*>(Describe::ptr()); }

    static TypeDescribe typeDescribe() { return TypeDescribe::Parameter; }
    using Describe::typeDescribeString;

    // A null handle, or one of the placeholder records.
    bool isNull() const { return isNullDescribe(*this); }

    // ---- lookup
    // The data server's parameter record with that identifier; a null handle for the empty
    // identifier (without asking the data server) or when there is none.
    static DescribeParameter find(const GID_Par& gid);
    // As find(gid), or the placeholder record of `type` when there is none.
    static DescribeParameter find(const GID_Par& gid, const Type& type);

    // ---- placeholder records for parameters that do not exist
    static DescribeParameter getNullAnalogDescribe();
    static DescribeParameter getNullDiscreteDescribe();
    static DescribeParameter getNullOutflowDescribe();
    static DescribeParameter getNullStringDescribe();
    // The placeholder of the type; UnknownType gives the discrete one, any other value a null
    // handle.
    static DescribeParameter getNullDescribe(Type type);
    // A null handle, or a handle to the placeholder record of its own type.
    static bool isNullDescribe(const DescribeParameter& describe);

    // ---- fields
    GID_Par gid() const;
    void setGid(const GID_Par& gid);
    GID_Folder gidFolder() const;
    void setGidFolder(const GID_Folder& folder);
    GID_Archive gidArchive() const;
    void setGidArchive(const GID_Archive& archive);
    GID_Par gidOutflow() const;
    void setGidOutflow(const GID_Par& outflow);

    // ---- types
    // UnknownType on a null handle.
    Type type() const;
    // Stores the value as it is (DescribeParameterDummy::setType also applies the type's defaults).
    void setType(const Type& type);
    bool isAnalog() const;
    bool isDiscrete() const;
    bool isOutflow() const;
    bool isString() const;
    // "Analog", "Discrete", "Outflow", "String", "UnknownType"; empty for other values.
    static QString typeString(const Type& type);
    // "Analog", "Discrete", "Outflow", "String", else "Unknown type"; translated in the context
    // "DescribeParameter".
    static QString typeStringTr(const Type& type);
    static QLatin1String typeIconPath(const Type& type);
    // Needs a QGuiApplication.
    static QPixmap typeIcon(const Type& type);
    QString typeString() const { return typeString(type()); }
    QString typeStringTr() const { return typeStringTr(type()); }
    QLatin1String typeIconPath() const { return typeIconPath(type()); }
    QPixmap typeIcon() const { return typeIcon(type()); }
    // Analog, Discrete, Outflow, String.
    static QList<Type> types();
    static QStringList typesString();
    // The type whose name equals the text without regard to case ("ANALOG"); UnknownType
    // otherwise.
    static Type fromString(const QString& text);
    // The type's ShowFlag; 0 for other values.
    int scopeFromType() const;

    // ---- source
    // The source as the record holds it: a parameter, an algorithm or an address; an empty
    // (null) source when there is none or the record holds both a parameter and an address.
    GID_Source gidSource() const;
    bool isValidGidSource() const;
    // Encode the source into this record only; an empty source clears it.
    void setGidSource(const GID_Source& source);
    void setGidSource(const GID_Par& source) { setGidSource(GID_Source(source)); }
    void setGidSource(const GID_Input& source) { setGidSource(GID_Source(source)); }
    void setGidSource(const GID_Algorithm& source) { setGidSource(GID_Source(source)); }
    // Links the parameter to a new source: the old source object (a complex, module or input that
    // names this parameter) no longer names it, the new one does, and this record takes the new
    // source with an empty sourceInfo. Every record involved changes, or none does: the source
    // objects are written back at once, and so is this record when it is one of the data
    // server's (it has a record identifier); when the data server refuses any of them, those
    // already written are restored and the answer is false with the reason in `reason`. A new
    // record (a stand-alone copy without identifier) is changed in memory only and reaches the
    // data server when it is appended. False, changing nothing, when the source is the current
    // one.
    bool connectToSource(const GID_Source& source, QString* reason = nullptr);
    bool connectToSource(const GID_Par& source, QString* reason = nullptr)
    {
        return connectToSource(GID_Source(source), reason);
    }
    bool connectToSource(const GID_Input& source, QString* reason = nullptr)
    {
        return connectToSource(GID_Source(source), reason);
    }
    bool connectToSource(const GID_Algorithm& source, QString* reason = nullptr)
    {
        return connectToSource(GID_Source(source), reason);
    }
    bool disconnectFromSource(QString* reason = nullptr) { return connectToSource(GID_Source(), reason); }

    // ---- texts (Windows-1251 in the record; over-long texts are cut, never refused)
    QString name() const;
    QString shortName() const;
    // "м2" and "м3" read as "м²" and "м³".
    QString units() const;
    QString sourceInfo() const;
    const char* rawName() const;
    const char* rawShortName() const;
    const char* rawUnits() const;
    const char* rawSourceInfo() const;
    // At most 255, 59, 15 and 79 bytes; setUnits stores "м²" and "м³" as "м2" and "м3".
    void setName(const QString& name);
    void setShortName(const QString& name);
    void setUnits(const QString& units);
    void setSourceInfo(const QString& info);
    // Field sizes in bytes, terminator included.
    static int lenName() { return 256; }
    static int lenShortName() { return 60; }
    static int lenUnits() { return 16; }

    // The path of the parameter's folder joined with `separator`; "Unknown folder <ID %1>"
    // (translated) when the folder does not exist.
    QString nameFolder(const QString& separator) const;
    // The name without the names of its folders each followed by `separator`; the whole name for
    // an empty separator, a parameter without folder or a folder that does not exist.
    QString nameWithoutFolder(const QString& separator) const;

    // ---- blink rule and streams (references into the record; zeros on a null handle)
    const CArrayEnableBlinkByChangeState& ruleEnableBlink() const;
    void setRuleEnableBlink(const CArrayEnableBlinkByChangeState& rule);
    const CStreamEnable& streamEnableAlert() const;
    void setStreamEnableAlert(const CStreamEnable& stream);
    const CStreamEnable& streamEnableBlink() const;
    void setStreamEnableBlink(const CStreamEnable& stream);

    // ---- property block: views over the record's block (null views on a null handle), meant
    // for a record of the matching type; they write through to the record.
    PropertyAnalogParameter propertyAnalog() const;
    PropertyDiscreteParameter propertyDiscrete() const;
    PropertyOutflowParameter propertyOutflow() const;
    PropertyStringParameter propertyString() const;
    // Copies the state table of `property` into the record's block.
    void setPropertyDiscrete(const PropertyDiscreteParameter& property);
    // Copy the block of `property` into a record of the matching type (a record of another type,
    // or a null view, is logged and left as it is). The outflow block has nothing to copy.
    void setPropertyAnalog(const PropertyAnalogParameter& property);
    void setPropertyOutflow(const PropertyOutflowParameter& property);
    void setPropertyString(const PropertyStringParameter& property);

    // Sets the event's state from the record's properties.
    void defineState(CValueEvent& event) const;

    // The ten property names, then "property".
    static QStringList fields();

    // ---- defaults of a new parameter of a type: setType, then the type's defaults
    static void initializeDescribeParameterForType(const Type& type, DescribeParameter& describe);
    // Precision 1, viewport -1000 to 1000, borders LL -800, L -600, H 600, HH 800 all inactive,
    // no border algorithm, no legacy code scaling.
    static void initializeAsDescribeParameterAnalog(DescribeParameter& describe);
    // Two states "#0" and "#1", both Normal.
    static void initializeAsDescribeParameterDiscrete(DescribeParameter& describe);
    static void initializeAsDescribeParameterOutflow(DescribeParameter& describe);
    static void initializeAsDescribeParameterString(DescribeParameter& describe);

protected:
    GID_Par gidDonor() const;
    void setGidDonor(const GID_Par& donor);
    GID_Input gidInput() const;
    // Stores the address with the list in which the addressed object lives (the complex's list,
    // the module's list, or the module's list of inputs); the empty address clears both. An
    // address whose complex or module cannot be found is logged and leaves both cleared.
    void setGidInput(const GID_Input& address);
    GID_List gidListInput() const;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(DescribeParameter::ShowFlags)
Q_DECLARE_METATYPE(DescribeParameter)
