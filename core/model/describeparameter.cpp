// The parameter handle: lookup, fields, types, texts, folder names and property views.
#include "core/model/describeparameter.h"
#include "core/model/describefolder.h"
#include "core/model/dataserverlink_p.h"
#include "core/model/modeltext_p.h"
#include "core/model/otherkinds_p.h"

#include "core/types/corelog.h"
#include "dataserver/store/ulvoserverdata.h"

#include <QCoreApplication>

#include <cstring>

namespace {

// Gives typed access to one parameter record through the handle's single pointer. find() gets that
// pointer from the data server's records and checks its kind; the accessors then go through
// PARAMETER_PRESENT, which logs a missing record and lets the method fall back to a default. The
// record's type word steers the rest: infoOf() turns it into text, icon and scope, and the analog
// and string property setters compare it before copying a block. Setters change the record itself,
// so another handle with the same pointer sees the change.
constexpr const char* kNull = "Describe parameter is null";

// What the reference getters answer on a null handle.
const CDescribeOfParameter& zeros()
{
    // Static storage keeps the references handed out by the getters valid after they return; all
    // null handles share this one record.
    static const CDescribeOfParameter none{};
    return none;
}

} // namespace

// The null-handle check of an accessor: logs with the caller's place; true when the record is
// there.
#define PARAMETER_PRESENT(function) \
    (checkDescribePtr(Describe::ptr(), kNull, __FILE__, __LINE__, function), Describe::ptr() != nullptr)

// ---- construction and lookup

DescribeParameter::DescribeParameter(const GID_Par& gid) : Describe(find(gid).ptr()) {}

DescribeParameter& DescribeParameter::operator=(const Describe& describe)
{
    Describe::operator=(describe);
    return *this;
}

DescribeParameter& DescribeParameter::operator=(CDescribe* describe)
{
    Describe::operator=(describe);
    return *this;
}

DescribeParameter& DescribeParameter::operator=(CDescribeOfParameter* describe)
{
    // The cast picks the CDescribe* overload of the base. No check of the record's kind is added
    // here, so the caller must pass a parameter record.
    Describe::operator=(static_cast<CDescribe*>(describe));
    return *this;
}

DescribeParameter DescribeParameter::find(const GID_Par& gid)
{
    if (gid.isEmpty())
        return DescribeParameter();
    CDescribe* record = model::detail::findObject(gid.toUINT(), UlvoGidParameter);
    // ptr() casts to CDescribeOfParameter without a check, so a record of another kind has to be
    // turned away here, before its bytes could be read as parameter fields.
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
        return DescribeParameter();
    return DescribeParameter(record);
}

DescribeParameter DescribeParameter::find(const GID_Par& gid, const Type& type)
{
    const DescribeParameter found = find(gid);
    // Tests the pointer, not isNull(), which would also count a placeholder as missing. The
    // placeholder returned here has readable fields although isNull() is true for it; a type
    // outside the enumeration still ends in a null handle.
    return found.ptr() ? found : getNullDescribe(type);
}

// ---- fields

GID_Par DescribeParameter::gid() const
{
    // The macro logs first and then yields the test result, so ptr() is dereferenced only when a
    // record exists. It looks at the raw pointer: a placeholder record passes without a log and
    // its own fields are read.
    return PARAMETER_PRESENT("DescribeParameter::gid") ? GID_Par(ptr()->gid) : GID_Par();
}

void DescribeParameter::setGid(const GID_Par& gid)
{
    if (PARAMETER_PRESENT("DescribeParameter::setGid"))
        ptr()->gid = gid.toCGID_Par();
}

GID_Folder DescribeParameter::gidFolder() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidFolder") ? GID_Folder(ptr()->gidFolder) : GID_Folder();
}

void DescribeParameter::setGidFolder(const GID_Folder& folder)
{
    if (PARAMETER_PRESENT("DescribeParameter::setGidFolder"))
        ptr()->gidFolder = folder.toCGID_Folder();
}

GID_Archive DescribeParameter::gidArchive() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidArchive") ? GID_Archive(ptr()->gidArchive) : GID_Archive();
}

void DescribeParameter::setGidArchive(const GID_Archive& archive)
{
    // The archive identifier is stored as a plain number, unlike the other identifiers set here,
    // which are stored in their CGID form.
    if (PARAMETER_PRESENT("DescribeParameter::setGidArchive"))
        ptr()->gidArchive = archive.toUINT();
}

GID_Par DescribeParameter::gidOutflow() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidOutflow") ? GID_Par(ptr()->gidOutflow) : GID_Par();
}

void DescribeParameter::setGidOutflow(const GID_Par& outflow)
{
    if (PARAMETER_PRESENT("DescribeParameter::setGidOutflow"))
        ptr()->gidOutflow = outflow.toCGID_Par();
}

GID_Par DescribeParameter::gidDonor() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidDonor") ? GID_Par(ptr()->gidDonor) : GID_Par();
}

void DescribeParameter::setGidDonor(const GID_Par& donor)
{
    if (PARAMETER_PRESENT("DescribeParameter::setGidDonor"))
        ptr()->gidDonor = donor.toCGID_Par();
}

GID_Input DescribeParameter::gidInput() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidInput") ? GID_Input(ptr()->gidInput) : GID_Input();
}

GID_List DescribeParameter::gidListInput() const
{
    return PARAMETER_PRESENT("DescribeParameter::gidListInput") ? GID_List(ptr()->gidListInput) : GID_List();
}

const CArrayEnableBlinkByChangeState& DescribeParameter::ruleEnableBlink() const
{
    // The reference follows later changes of the record and lives no longer than it does; copy the
    // value to keep an old state.
    return PARAMETER_PRESENT("DescribeParameter::ruleEnableBlink") ? ptr()->ruleEnableBlink : zeros().ruleEnableBlink;
}

void DescribeParameter::setRuleEnableBlink(const CArrayEnableBlinkByChangeState& rule)
{
    if (PARAMETER_PRESENT("DescribeParameter::setRuleEnableBlink"))
        ptr()->ruleEnableBlink = rule;
}

const CStreamEnable& DescribeParameter::streamEnableAlert() const
{
    return PARAMETER_PRESENT("DescribeParameter::streamEnableAlert") ? ptr()->streamEnableAlert
                                                                     : zeros().streamEnableAlert;
}

void DescribeParameter::setStreamEnableAlert(const CStreamEnable& stream)
{
    if (PARAMETER_PRESENT("DescribeParameter::setStreamEnableAlert"))
        ptr()->streamEnableAlert = stream;
}

const CStreamEnable& DescribeParameter::streamEnableBlink() const
{
    return PARAMETER_PRESENT("DescribeParameter::streamEnableBlink") ? ptr()->streamEnableBlink
                                                                     : zeros().streamEnableBlink;
}

void DescribeParameter::setStreamEnableBlink(const CStreamEnable& stream)
{
    if (PARAMETER_PRESENT("DescribeParameter::setStreamEnableBlink"))
        ptr()->streamEnableBlink = stream;
}

// ---- types

DescribeParameter::Type DescribeParameter::type() const
{
    // Type has int as its fixed underlying type, so a word that matches no enumerator survives the
    // cast and reaches the caller. A switch over the result needs a default branch.
    return PARAMETER_PRESENT("DescribeParameter::type") ? static_cast<Type>(ptr()->type) : Type::UnknownType;
}

void DescribeParameter::setType(const Type& type)
{
    // The cast through int makes UnknownType (-1) the word 0xFFFFFFFF. The property block is not
    // touched, so after a change of type it still holds what was there before.
    if (PARAMETER_PRESENT("DescribeParameter::setType"))
        ptr()->type = static_cast<std::uint32_t>(static_cast<int>(type));
}

bool DescribeParameter::isAnalog() const
{
    return PARAMETER_PRESENT("DescribeParameter::isAnalog") && ptr()->type == CDescribeOfParameter::TypeAnalog;
}

bool DescribeParameter::isDiscrete() const
{
    return PARAMETER_PRESENT("DescribeParameter::isDiscrete") && ptr()->type == CDescribeOfParameter::TypeDiscrete;
}

bool DescribeParameter::isOutflow() const
{
    return PARAMETER_PRESENT("DescribeParameter::isOutflow") && ptr()->type == CDescribeOfParameter::TypeOutflow;
}

bool DescribeParameter::isString() const
{
    return PARAMETER_PRESENT("DescribeParameter::isString") && ptr()->type == CDescribeOfParameter::TypeString;
}

namespace {

// One row of what depends on the type. The text serves twice, as the source string for translation
// and as the name that fromString() accepts, so rewording it changes both.
struct TypeInfo {
    DescribeParameter::Type type;
    const char* text;
    const char* icon;
    int scope;
};

// Rows are found by type, so their order is free. A new type needs a row here and an entry in
// types(), which keeps its own list.
constexpr TypeInfo kTypes[] = {
    {DescribeParameter::Type::Analog, "Analog", ":/Resources/parameter_analog.png",
     DescribeParameter::ShowFlagParameterAnalog},
    {DescribeParameter::Type::Discrete, "Discrete", ":/Resources/parameter_logic.png",
     DescribeParameter::ShowFlagParameterDiscrete},
    {DescribeParameter::Type::Outflow, "Outflow", ":/Resources/parameter_outflow.png",
     DescribeParameter::ShowFlagParameterOutflow},
    {DescribeParameter::Type::String, "String", ":/Resources/parameter_string.png",
     DescribeParameter::ShowFlagParameterString},
};
// The fallback row stays outside the table that is searched. Its scope 0 shares no bit with any
// ShowFlag, so even ShowFlagParameterAnyType (15) masks it to 0.
constexpr TypeInfo kUnknownType{DescribeParameter::Type::UnknownType, "Unknown type", ":/Resources/cancel_gray.png", 0};

// Always answers a row with static lifetime, so callers may use the text and icon pointers without
// a null check or a copy.
const TypeInfo& infoOf(DescribeParameter::Type type)
{
    for (const TypeInfo& info : kTypes)
        if (info.type == type)
            return info;
    return kUnknownType;
}

} // namespace

QString DescribeParameter::typeString(const Type& type) { return model::detail::enumKey(type); }

QString DescribeParameter::typeStringTr(const Type& type)
{
    return QCoreApplication::translate("DescribeParameter", infoOf(type).text);
}

QLatin1String DescribeParameter::typeIconPath(const Type& type)
{
    return QLatin1String(infoOf(type).icon);
}

QPixmap DescribeParameter::typeIcon(const Type& type)
{
    return QPixmap(QString(typeIconPath(type)));
}

QList<DescribeParameter::Type> DescribeParameter::types()
{
    static const QList<Type> list{Type::Analog, Type::Discrete, Type::Outflow, Type::String};
    // Returned by value, yet cheap: QList shares its data until a copy is modified.
    return list;
}

QStringList DescribeParameter::typesString() { return model::detail::enumKeys(types()); }

DescribeParameter::Type DescribeParameter::fromString(const QString& text)
{
    // Both sides are lowered, so "ANALOG" becomes "analog" and matches the first row. Spaces are
    // not trimmed and translated names are not compared: " analog" gives UnknownType.
    const QString wanted = text.toLower();
    for (const TypeInfo& info : kTypes)
        if (wanted == QString::fromLatin1(info.text).toLower())
            return info.type;
    return Type::UnknownType;
}

int DescribeParameter::scopeFromType() const
{
    // On a null handle type() logs and answers UnknownType, which leads to scope 0; a discrete
    // record gives 2.
    return infoOf(type()).scope;
}

// ---- texts

QString DescribeParameter::name() const
{
    // A null handle yields a non-empty text, so an empty result means an empty field, never a
    // missing record.
    return PARAMETER_PRESENT("DescribeParameter::name") ? model::detail::fieldText(ptr()->name) : QString::fromLatin1(kNull);
}

QString DescribeParameter::shortName() const
{
    return PARAMETER_PRESENT("DescribeParameter::shortName") ? model::detail::fieldText(ptr()->shortName)
                                                             : QString::fromLatin1(kNull);
}

QString DescribeParameter::units() const
{
    if (!PARAMETER_PRESENT("DescribeParameter::units"))
        return QString::fromLatin1(kNull);
    QString units = model::detail::fieldText(ptr()->units);
    // Each occurrence is replaced, wherever it stands: "м3/ч" reads as "м³/ч" and "км2" as "км²".
    units.replace(QStringLiteral("м2"), QStringLiteral("м²"));
    units.replace(QStringLiteral("м3"), QStringLiteral("м³"));
    return units;
}

QString DescribeParameter::sourceInfo() const
{
    return PARAMETER_PRESENT("DescribeParameter::sourceInfo") ? model::detail::fieldText(ptr()->sourceInfo)
                                                              : QString::fromLatin1(kNull);
}

const char* DescribeParameter::rawName() const
{
    // Points into the record, in its 8-bit encoding: the caller must not free it, and a later
    // setName() changes what it shows.
    return PARAMETER_PRESENT("DescribeParameter::rawName") ? ptr()->name : kNull;
}

const char* DescribeParameter::rawShortName() const
{
    return PARAMETER_PRESENT("DescribeParameter::rawShortName") ? ptr()->shortName : kNull;
}

const char* DescribeParameter::rawUnits() const
{
    return PARAMETER_PRESENT("DescribeParameter::rawUnits") ? ptr()->units : kNull;
}

const char* DescribeParameter::rawSourceInfo() const
{
    return PARAMETER_PRESENT("DescribeParameter::rawSourceInfo") ? ptr()->sourceInfo : kNull;
}

void DescribeParameter::setName(const QString& name)
{
    if (PARAMETER_PRESENT("DescribeParameter::setName"))
        model::detail::storeText(ptr()->name, name);
}

void DescribeParameter::setShortName(const QString& name)
{
    if (PARAMETER_PRESENT("DescribeParameter::setShortName"))
        model::detail::storeText(ptr()->shortName, name);
}

void DescribeParameter::setUnits(const QString& units)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setUnits"))
        return;
    QString plain = units;
    if (!plain.isEmpty()) {
        // Windows-1251 has no superscript two or three, so the signs must become digits before the
        // text is encoded. units() reverses this on reading.
        plain.replace(QStringLiteral("м²"), QStringLiteral("м2"));
        plain.replace(QStringLiteral("м³"), QStringLiteral("м3"));
    }
    model::detail::storeText(ptr()->units, plain);
}

void DescribeParameter::setSourceInfo(const QString& info)
{
    if (PARAMETER_PRESENT("DescribeParameter::setSourceInfo"))
        model::detail::storeText(ptr()->sourceInfo, info);
}

QString DescribeParameter::nameFolder(const QString& separator) const
{
    const GID_Folder folder = gidFolder();
    // An empty identifier skips the lookup and takes the same path as a folder that is not found.
    // A null handle ends there too, because gidFolder() then answers an empty identifier.
    const DescribeFolder record = folder.isEmpty() ? DescribeFolder() : DescribeFolder::find(folder);
    if (record.isNull())
        return QObject::tr("Unknown folder <ID %1>").arg(folder.toString());
    return record.fullName(separator);
}

QString DescribeParameter::nameWithoutFolder(const QString& separator) const
{
    const GID_Folder folder = gidFolder();
    QString out = name();
    if (separator.isEmpty() || folder.isEmpty())
        return out;
    const DescribeFolder record = DescribeFolder::find(folder);
    if (record.isNull())
        return out;
    // Removes the folders one by one in the order of path(). With the path "Plant", "Pump" and the
    // separator "/", "Plant/Pump/Flow" becomes "Pump/Flow" and then "Flow". The match is
    // case-sensitive and not tied to the start of the name, so a repeated occurrence goes as well.
    for (const QString& folderName : record.path())
        out.remove(folderName + separator, Qt::CaseSensitive);
    return out;
}

// ---- property block

PropertyAnalogParameter DescribeParameter::propertyAnalog() const
{
    // The view is built without looking at the record's type; a caller that does not know the type
    // should ask isAnalog() first.
    return PARAMETER_PRESENT("DescribeParameter::propertyAnalog") ? PropertyAnalogParameter(ptr()->propertyAnalog)
                                                                  : PropertyAnalogParameter();
}

PropertyDiscreteParameter DescribeParameter::propertyDiscrete() const
{
    return PARAMETER_PRESENT("DescribeParameter::propertyDiscrete") ? PropertyDiscreteParameter(ptr()->propertyLogic)
                                                                    : PropertyDiscreteParameter();
}

PropertyOutflowParameter DescribeParameter::propertyOutflow() const
{
    return PARAMETER_PRESENT("DescribeParameter::propertyOutflow") ? PropertyOutflowParameter(ptr()->propertyOutflow)
                                                                   : PropertyOutflowParameter();
}

PropertyStringParameter DescribeParameter::propertyString() const
{
    return PARAMETER_PRESENT("DescribeParameter::propertyString") ? PropertyStringParameter(ptr()->propertyString)
                                                                  : PropertyStringParameter();
}

void DescribeParameter::setPropertyDiscrete(const PropertyDiscreteParameter& property)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setPropertyDiscrete"))
        return;
    // The local object is a view over this record's block, so the assignment writes the states
    // into the record and the view itself can then go out of scope.
    PropertyDiscreteParameter own(ptr()->propertyLogic);
    own = property;
}

void DescribeParameter::setPropertyAnalog(const PropertyAnalogParameter& property)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setPropertyAnalog"))
        return;
    // Both conditions must hold before the copy: the analog block has meaning only in an analog
    // record, and a null view has no block to read from.
    if (ptr()->type != CDescribeOfParameter::TypeAnalog || !property.ptr()) {
        ulvoCritical("DescribeParameter::setPropertyAnalog")
            << "Not an analog parameter or no property, type:" << ptr()->type;
        return;
    }
    // A view taken from this same record points at the destination itself, as in
    // p.setPropertyAnalog(p.propertyAnalog()). memcpy must not be given overlapping memory, and
    // there is nothing to copy then.
    if (property.ptr() != &ptr()->propertyAnalog)
        std::memcpy(&ptr()->propertyAnalog, property.ptr(), sizeof(CPropertyAnalogParameter));
}

void DescribeParameter::setPropertyOutflow(const PropertyOutflowParameter&)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setPropertyOutflow"))
        return;
    // Only reports a record of the wrong type; the argument is not read and the record stays as it
    // is.
    if (ptr()->type != CDescribeOfParameter::TypeOutflow)
        ulvoCritical("DescribeParameter::setPropertyOutflow") << "Not an outflow parameter, type:" << ptr()->type;
}

void DescribeParameter::setPropertyString(const PropertyStringParameter& property)
{
    if (!PARAMETER_PRESENT("DescribeParameter::setPropertyString"))
        return;
    if (ptr()->type != CDescribeOfParameter::TypeString || !property.ptr()) {
        ulvoCritical("DescribeParameter::setPropertyString")
            << "Not a string parameter or no property, type:" << ptr()->type;
        return;
    }
    // Skips a view of this very block, for the same overlap reason as in setPropertyAnalog().
    if (property.ptr() != &ptr()->propertyString)
        std::memcpy(&ptr()->propertyString, property.ptr(), sizeof(CPropertyStringParameter));
}

void DescribeParameter::defineState(CValueEvent& event) const
{
    // On a null handle the event keeps the state it came with, so the caller should set a sensible
    // one beforehand.
    if (PARAMETER_PRESENT("DescribeParameter::defineState"))
        ptr()->DefineState(event);
}

QStringList DescribeParameter::fields()
{
    // The names come from the gadget's meta-object, so a new Q_PROPERTY in the class joins the
    // list by itself. "property" is no Q_PROPERTY and is added by hand, which keeps it last.
    QStringList names = model::detail::ownPropertyNames(staticMetaObject);
    names << QStringLiteral("property");
    return names;
}
