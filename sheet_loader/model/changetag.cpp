// A second download of a workbook: the rows whose input and parameter exist already bring those
// records in line with the row, writing a record back only when something differs; and the
// pairing of an input with its parameter.
//
// Records are edited as stand-alone copies and written back through the download's lists, so that
// a copy that is not written leaves the data server's record as it was. A write the data server
// refuses (its rights check, a record that went away) is reported on the row and in the log.
#include "sheet_loader/model/downloadmodel.h"

#include "core/lists/describelistt.h"
#include "core/model/describedummy.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/plugin/projectconfig.h"
#include "core/types/corelog.h"
#include "core/types/gidsource.h"
#include "core/types/options.h"
#include "modelspace/phspace.h"
#include "runtime/environment/projectenv.h"
#include "sheet_loader/model/tagsyntax.h"
#include "xlsx_bridge/xlsxbridge.h"

#include <QRegularExpression>

#include <cmath>

using namespace sheetloader;

namespace {

// Single-precision values of the analog record: equal within a relative 1e-5.
bool floatDiffers(double a, double b)
{
    // The limit grows with the larger magnitude: 100 and 100.0005 count as equal (0.0005 against a
    // limit of 0.001), 100 and 100.002 differ. Two zeros are equal because the comparison is
    // strict, while zero differs from every other finite value, however small.
    const double scale = std::max(std::abs(a), std::abs(b));
    return std::abs(a - b) > 1e-5 * scale;
}

// What a record's text field keeps of a text: one character less than its size.
QString fieldText(const QString& text, int size) { return text.left(size - 1); }

DescribeParameter::Type parameterTypeOf(int inputType)
{
    switch (inputType) {
    case InputTypeAnalog:
        return DescribeParameter::Type::Analog;
    case InputTypeDiscrete:
        return DescribeParameter::Type::Discrete;
    case InputTypeString:
        return DescribeParameter::Type::String;
    default:
        return DescribeParameter::Type::UnknownType;
    }
}

} // namespace

void DownloadModel::setProjectType(int type) { m_projectType = type; }

int DownloadModel::projectTypeOf(const phm::Space& space)
{
    // The accessor throws for a setting the file lacks, and a space without a project file has
    // none at all.
    try {
        const int type = space.config().typeProject();
        // An unknown type in the file is treated like a missing one: the runtime's own project
        // type decides below.
        if (type != ProjectConfig::TypeProjectUnknown)
            return type;
    } catch (...) {
    }
    switch (project::GetType()) {
    case 1: return ProjectConfig::TypeProjectServerConfiguration;
    case 2: return ProjectConfig::TypeProjectServerRegistration;
    case 4: return ProjectConfig::TypeProjectClient;
    default: return ProjectConfig::TypeProjectUnknown;
    }
}

bool DownloadModel::isProjectCreatingAllowed() const
{
    // The type given to setProjectType counts only while there is no space; an open space
    // overrides it, even when its type turns out to be unknown.
    int type = m_projectType;
    if (phm::Space* space = phSpace())
        type = projectTypeOf(*space);
    // A client project or an unknown type is refused, and changeTag then stops before it touches a
    // record.
    return type == ProjectConfig::TypeProjectServerRegistration || type == ProjectConfig::TypeProjectServerConfiguration;
}

// The kind check the transfers share: the system Type cell marked when unknown, else given its
// column colour back.
int DownloadModel::checkedRowKind(int row)
{
    const int type = sheetloader::inputTypeOfKind(systemText(Type, row));
    // Giving the colour back matters on a repeated run: a cell corrected since the last one would
    // otherwise stay marked.
    setSystemColour(Type, row, type < 0 ? MarkColour : systemColour(Type));
    return type;
}

bool DownloadModel::acceptsParameter(const DescribeParameter& parameter) const
{
    // A row may name only a parameter of this station whose source is empty or an input of the
    // workbook's module: an identifier typed into the sheet must not take over another signal.
    // This station's parameters: those it registered itself (the data server gives a new one the
    // station's number) and local ones.
    if (parameter.gid().idRegistrator() != 0 && !parameter.gid().isMyGlobal())
        return false;
    const GID_Source source = parameter.gidSource();
    if (source.isEmpty())
        return true;
    // Without a module identifier there is nothing to compare the input with, so a parameter that
    // already has a source is refused.
    if (!source.isInput() || m_gidModule.isEmpty())
        return false;
    const GID_Input input = source.gidInput();
    // Only complex and module are compared. A parameter bound to a different input of the same
    // module is therefore accepted, and connectInputParameter can move it to the row's input.
    return input.idComplex() == m_gidModule.idComplex() && input.idModule() == m_gidModule.idModule();
}

namespace {

// The list writes only the data server's own record: the copy's image goes onto it and is written;
// a refused write puts the old image back, so that the record in memory stays what the data
// server holds.
template <class Handle, class List>
bool commitCopy(List* list, const Handle& copy, QString& reason)
{
    // Each failure leaves its text in `reason`, which the callers pass on to refused().
    if (!list) {
        reason = QStringLiteral("List is not created");
        return false;
    }
    // The copy finds its record by identifier, so an edit must leave the copy's gid alone. The
    // record may also have gone since the copy was taken.
    Handle live = Handle::find(copy.gid());
    if (!live.isValid()) {
        reason = QStringLiteral("the record does not exist");
        return false;
    }
    // Here the handle is the live record itself, so there is no separate image to lay over it.
    if (live.ptr() == copy.ptr())
        return list->update(live, &reason);
    // Copies the record itself, not the pointer, and must do so before the assignment below, which
    // overwrites the only old image.
    const auto saved = *live.ptr();
    *live.ptr() = *copy.ptr();
    if (list->update(live, &reason))
        return true;
    *live.ptr() = saved;
    return false;
}

} // namespace

// Carries an edited copy over to the live record and tells whether the data server took it. If the
// journal entry fails, the record is not touched. Without a list the journal is skipped and
// commitCopy refuses the write with a reason.
bool DownloadModel::writeInput(const DescribeInput& input)
{
    QString reason;
    // While a download's change set is given, the record's old image is journalled first.
    if (m_listInputs && !journalChange(*m_listInputs, DescribeInput::find(input.gid())))
        return false;
    if (commitCopy(m_listInputs.get(), input, reason))
        return true;
    refused(QStringLiteral("Вход GID %1 <%2> не изменён").arg(input.gid().toString(), input.name()), reason);
    return false;
}

bool DownloadModel::writeParameter(const DescribeParameter& parameter)
{
    QString reason;
    // The journal has to come before commitCopy, which overwrites the live record: find() still
    // gives the old image at this point.
    if (m_listParameters && !journalChange(*m_listParameters, DescribeParameter::find(parameter.gid())))
        return false;
    if (commitCopy(m_listParameters.get(), parameter, reason))
        return true;
    refused(QStringLiteral("Параметр GID %1 <%2> не изменён").arg(parameter.gid().toString(), parameter.name()), reason);
    return false;
}

// Brings the records of one row in line with it, then pairs them. changeInput compares and writes
// the input itself, whereas the change methods for parameters only edit the copy and the write
// happens here. Every early return comes before the pairing, so the links between the two records
// stay as they were. Both identifiers must be non-empty.
void DownloadModel::changeTag(int row, const GID_Input& gidInput, const GID_Par& gidParam)
{
    ULVO_ASSERT(!gidInput.isEmpty() && !gidParam.isEmpty(), "DownloadModel::changeTag");
    const int kind = checkedRowKind(row);
    if (kind < 0) {
        errorAt(row, -1, 101, QStringLiteral("Неизвестный тип входа"));
        return;
    }
    if (!isProjectCreatingAllowed()) {
        error(QStringLiteral("Тип проекта не предусматривает создание входа"));
        return;
    }

    const DescribeInput liveInput = DescribeInput::find(gidInput);
    // A missing input does not end the row. The parameter is still brought up to date, and
    // connectInputParameter then finds no input and takes the parameter's source away.
    if (liveInput.isValid()) {
        // Removes the mark that an earlier run may have left on the identifier.
        systemCell(GidInput, row)->setBackgroundStyle(ExcelRangeWrapper::FillNone);
        DescribeInputDummy input(liveInput);
        if (changeInput(input, row))
            logInfo(QStringLiteral("Изменил свойства входа GID %1 <%2>").arg(gidInput.toString(), input.name()));
    } else {
        setSystemColour(GidInput, row, MarkColour);
        error(QStringLiteral("Вход gid<%1> задан, но объекта с таким gid не существует").arg(gidInput.toString()));
    }

    DescribeParameter live = DescribeParameter::find(gidParam);
    // Checked before the parameter is edited or its source changed, so a foreign record keeps its
    // contents. The input has been handled by then and keeps its new properties.
    if (live.isValid() && !acceptsParameter(live)) {
        setSystemColour(GidParam, row, MarkColour);
        errorAt(row, -1, 101,
                QStringLiteral("В строке %1 параметр GID %2 <%3> принадлежит другому источнику")
                    .arg(QString::number(row + 1), gidParam.toString(), live.name()));
        return;
    }
    // A parameter that does not exist is created by the method for the row's kind and then
    // compared with the row like an existing one. Only a failed creation ends the row here.
    if (!live.isValid()) {
        switch (kind) {
        case InputTypeAnalog:
            live = createAnalogParameter(row, gidParam);
            break;
        case InputTypeDiscrete:
            live = createDiscreteParameter(row, gidParam);
            break;
        // Negative kinds have returned above, so whatever is neither analog nor discrete is
        // handled as a string, here and in the switch below.
        default:
            live = createStringParameter(row, gidParam);
            break;
        }
        if (!live.isValid()) {
            setSystemColour(GidParam, row, MarkColour);
            return;
        }
    }
    // Reached only with a valid parameter that may be changed, so a mark from an earlier run can
    // go.
    systemCell(GidParam, row)->setBackgroundStyle(ExcelRangeWrapper::FillNone);

    DescribeParameterDummy parameter(live);
    bool changed = false;
    // Keeps its two placeholders until the write has succeeded; only then are the identifier and
    // the name filled in for the log.
    QString what;
    switch (kind) {
    case InputTypeAnalog:
        changed = changeAnalogParameter(parameter, row);
        what = QStringLiteral("Изменил свойства аналогового параметра GID %1 <%2>");
        break;
    case InputTypeDiscrete:
        changed = changeDiscreteParameter(parameter, row);
        what = QStringLiteral("Изменил свойства дискретного параметра GID %1 <%2>");
        break;
    default:
        changed = changeStringParameter(parameter, row);
        what = QStringLiteral("Изменил свойства строкового параметра GID %1 <%2>");
        break;
    }
    if (changed) {
        // The change method must have left the copy with the type that belongs to the row's kind,
        // converting it where it was of another type.
        ULVO_ASSERT(parameter.type() == parameterTypeOf(kind), "DownloadModel::changeTag");
        if (writeParameter(parameter))
            logInfo(what.arg(gidParam.toString(), parameter.name()));
    }
    // Runs even when no property changed, since two correct records may still not name each other.
    // It must follow writeParameter: the copy above holds the old source, and writing it after the
    // pairing would undo the link.
    connectInputParameter(qMakePair(gidInput, gidParam));
}

// Compares the copy with the row field by field, sets what differs and writes once at the end, so
// a row without differences causes no write. The result is true when some field differed.
bool DownloadModel::changeInput(DescribeInput& input, int row)
{
    bool changed = false;
    const int kind = checkedRowKind(row);
    if (kind < 0)
        return false;
    const auto type = static_cast<DescribeInput::Type>(kind);
    if (input.type() != type) {
        input.setType(type);
        changed = true;
    }
    // The text is cut before the comparison. With a field size of 8, a name of 10 characters is
    // stored as 7; compared uncut, it would differ on every download and be written each time.
    const QString name = fieldText(systemText(Name, row), DescribeInput::lenName());
    if (input.name() != name) {
        input.setName(name);
        changed = true;
    }

    ::Options options(userText(sheetloader::Options, row));
    // A scale of 1 is left out of the stored options: "1" and "1.0" go, "0.1" and a value that is
    // not a number stay. The cell keeps its text; only the record is affected.
    if (options.hasOption(QStringLiteral("scale"))) {
        bool ok = false;
        const double scale = options.option(QStringLiteral("scale")).toDouble(&ok);
        if (ok && std::abs(scale - 1.0) <= 1e-12) {
            options.removeOption(QStringLiteral("scale"));
            logInfo(QStringLiteral("Удалил опцию '/scale=1' в строке %1").arg(row + 1));
        }
    }
    const QString optionText = fieldText(options.toString(), DescribeInput::lenOptions());
    if (input.options() != optionText) {
        input.setOptions(optionText);
        changed = true;
    }
    const QString extType = fieldText(systemText(DataType, row), DescribeInput::lenExtType());
    if (input.extType() != extType) {
        input.setExtType(extType);
        changed = true;
    }

    // These patterns repair addresses that carry a bit number although the value takes whole
    // bytes. "DBD12.0" matches the first and loses its final zero, giving "DBD12". "DBX4.0"
    // matches the third and is rebuilt from its byte offset. "DBX4.3" matches none and stays as
    // typed.
    static const QRegularExpression wholeValue(QStringLiteral("(?i)^DB(B|W|D)\\d{1,5}(\\.0)"));
    static const QRegularExpression finalZero(QStringLiteral("\\.0$"));
    static const QRegularExpression firstBit(QStringLiteral("(?i)^DBX\\d{1,5}\\.0"));
    const QString source = userText(PlcDB, row);
    QString address;
    bool hasAddress = true;
    if (isDbSource(source)) {
        address = userText(PlcAddressDB, row);
        // A discrete input is left out because it reads a single bit, for which "DBX4.0" is a
        // proper address.
        if (type == DescribeInput::Type::AnalogInput || type == DescribeInput::Type::StringInput) {
            if (wholeValue.match(address).hasMatch())
                address.remove(finalZero);
            if (firstBit.match(address).hasMatch()) {
                bool ok = false;
                const int offset = s7ByteOffset(address, &ok);
                // The area comes from the row's data type: if it is "DBD", then "DBX4.0" with
                // offset 4 becomes "DBD4". When the offset or the area cannot be found, the row
                // gets an error and the address goes on as typed.
                const QString area = s7AreaOfType(systemText(DataType, row)).toUpper();
                if (ok && !area.isEmpty()) {
                    address = area + QString::number(offset);
                    // This correction is written back to the user sheet, unlike the final zero
                    // dropped above, which changes only the stored address.
                    setUserText(PlcAddressDB, row, address);
                } else {
                    const QString msg = QStringLiteral("В строке %1 не удалось скорректировать адрес %2")
                                            .arg(QString::number(row + 1), address);
                    errorAt(row, PlcAddressDB, 213, msg);
                    ulvoCritical("DownloadModel::changeInput") << msg;
                }
            }
        }
    } else if (isOpcSource(source)) {
        // For an OPC source the address is the variable name, not the address column.
        address = userText(ShortName, row);
    } else if (isTcpSource(source)) {
        address = userText(PlcAddressDB, row);
    } else {
        // For any other source the record keeps the address it has; setting an empty one would
        // erase it.
        hasAddress = false;
    }
    if (hasAddress) {
        address = fieldText(address, DescribeInput::lenExtAddress());
        if (input.extAddress() != address) {
            input.setExtAddress(address);
            changed = true;
        }
    }
    if (changed)
        writeInput(input);
    return changed;
}

// Sets the fields that analog, discrete and string parameters share. It edits only the copy and
// reports whether something differed; the caller adds its own result, and changeTag does the
// write.
bool DownloadModel::changeParameterCommon(DescribeParameter& parameter, int row)
{
    bool changed = false;
    const QString name = fieldText(systemText(Name, row), DescribeParameter::lenName());
    if (parameter.name() != name) {
        parameter.setName(name);
        changed = true;
    }
    const QString shortName = fieldText(userText(ShortName, row), DescribeParameter::lenShortName());
    if (parameter.shortName() != shortName) {
        parameter.setShortName(shortName);
        changed = true;
    }
    const DescribeFolder folder = folderByPath(folderPathParts(row));
    // If no folder is found for the row's path, the parameter stays in its present folder.
    if (folder.isValid() && parameter.gidFolder() != folder.gid()) {
        parameter.setGidFolder(folder.gid());
        changed = true;
    }
    // Reads the kind without touching the cell colour, which the calling change method has already
    // set through checkedRowKind.
    const int kind = sheetloader::inputTypeOfKind(systemText(Type, row));
    GID_Archive archive;
    if (kind == InputTypeAnalog)
        archive = archiveAnalog();
    else if (kind == InputTypeDiscrete)
        archive = archiveDiscrete();
    // An empty archive means "leave as is", not "remove": string parameters get none here, and
    // neither does a kind whose archive is not set.
    if (!archive.isEmpty() && parameter.gidArchive() != archive) {
        parameter.setGidArchive(archive);
        changed = true;
    }
    return changed;
}

bool DownloadModel::changeAnalogParameter(DescribeParameter& parameter, int row)
{
    if (checkedRowKind(row) < 0)
        return false;
    bool changed = changeParameterCommon(parameter, row);
    // The conversion has to come before propertyAnalog() is read below, so that the borders and
    // ranges are compared on a record that is already analog.
    if (!parameter.isAnalog()) {
        DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Analog, parameter);
        changed = true;
    }

    QString units = userText(ValueUnits, row);
    // A single space or a dash stands for "no units". Other text has its white space tidied, and
    // the tidied form is put back into the sheet.
    if (units == QLatin1String(" ") || units == QLatin1String("-")) {
        units.clear();
    } else {
        const QString simple = units.simplified();
        if (simple != units) {
            units = simple;
            setUserText(ValueUnits, row, units);
        }
    }
    // Done after the sheet was updated, so the superscript reaches only the record: the cell keeps
    // "м3/ч" while the parameter gets "м³/ч". Later downloads convert again before comparing and
    // find no difference.
    units.replace(QStringLiteral("м2"), QStringLiteral("м²"));
    units.replace(QStringLiteral("м3"), QStringLiteral("м³"));
    units = fieldText(units, DescribeParameter::lenUnits());
    if (parameter.units() != units) {
        parameter.setUnits(units);
        changed = true;
    }

    PropertyAnalogParameter analog = parameter.propertyAnalog();
    // The pair holds the upper end first: `second` is the minimum and `first` the maximum.
    const QPair<double, double> range = valueRange(row);
    if (floatDiffers(analog.minViewport(), range.second)) {
        analog.setMinViewport(range.second);
        changed = true;
    }
    if (floatDiffers(analog.maxViewport(), range.first)) {
        analog.setMaxViewport(range.first);
        changed = true;
    }
    // toInt gives 0 for an empty cell or for text that is not a whole number, so such a row sets
    // the precision to 0.
    const int precision = userText(ValuePresition, row).toInt();
    if (analog.precision() != precision) {
        analog.setPrecision(precision);
        changed = true;
    }

    // Ties a sheet column to the flag and the accessors of its border, so that the loops below
    // treat the four borders alike.
    struct Border {
        int kind;
        PropertyAnalogParameter::BorderFlag flag;
        double (PropertyAnalogParameter::*get)() const;
        void (PropertyAnalogParameter::*set)(const double&);
    };
    static const Border kBorders[] = {
        {HH_Alarm, PropertyAnalogParameter::BorderFlagHH, &PropertyAnalogParameter::borderHH, &PropertyAnalogParameter::setBorderHH},
        {H_Alarm, PropertyAnalogParameter::BorderFlagH, &PropertyAnalogParameter::borderH, &PropertyAnalogParameter::setBorderH},
        {L_Alarm, PropertyAnalogParameter::BorderFlagL, &PropertyAnalogParameter::borderL, &PropertyAnalogParameter::setBorderL},
        {LL_Alarm, PropertyAnalogParameter::BorderFlagLL, &PropertyAnalogParameter::borderLL, &PropertyAnalogParameter::setBorderLL},
    };
    // Both arrays follow the order of kBorders; index k means the same border in all three.
    double values[4] = {0, 0, 0, 0};
    bool active[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k) {
        // A decimal comma is accepted: "12,5" becomes 12.5. An empty cell or one without a number
        // clears active[k], which switches the border off.
        QString text = userText(kBorders[k].kind, row);
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        values[k] = text.toDouble(&active[k]);
        // A failed conversion can still return an infinity, for example for "1e999", so the value
        // is set to 0 explicitly.
        if (!active[k])
            values[k] = 0;
    }
    bool maskDiffers = false;
    for (int k = 0; k < 4; ++k)
        maskDiffers = maskDiffers || analog.isActivedBorder(kBorders[k].flag) != active[k];
    // One differing flag is enough to set all four, which leaves the record with exactly the
    // borders that the row fills in.
    if (maskDiffers) {
        for (int k = 0; k < 4; ++k)
            analog.setActivedBorder(kBorders[k].flag, active[k]);
        changed = true;
    }
    // Inactive borders are compared as well. If a cell that held 80 is emptied, its flag goes off
    // above and the stored 80 becomes 0 here.
    for (int k = 0; k < 4; ++k) {
        // The cell's value is narrowed to float first, so that it is compared at the precision the
        // record keeps.
        if (floatDiffers((analog.*kBorders[k].get)(), static_cast<float>(values[k]))) {
            (analog.*kBorders[k].set)(values[k]);
            changed = true;
        }
    }
    return changed;
}

bool DownloadModel::changeDiscreteParameter(DescribeParameter& parameter, int row)
{
    if (checkedRowKind(row) < 0)
        return false;
    bool changed = changeParameterCommon(parameter, row);
    if (!parameter.isDiscrete()) {
        DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::Discrete, parameter);
        changed = true;
    }
    PropertyDiscreteParameter discrete = parameter.propertyDiscrete();
    // The count must be two before the loops below address items 0 and 1.
    if (discrete.count() != 2) {
        discrete.setCount(2);
        changed = true;
    }
    const QString units = userText(ValueUnits, row).simplified();
    // A display format in the units column replaces the captions and states of the row: the two
    // items become "0" and "1" in the normal state, and the value and status columns are not read.
    if (isDisplayFormat(units)) {
        if (parameter.units() != units) {
            parameter.setUnits(units);
            changed = true;
        }
        for (unsigned k = 0; k < 2; ++k) {
            const PropertyDiscreteParameter::StateItem wanted{QString::number(k), StateObject(StateObject::Normal)};
            if (discrete.item(k) != wanted) {
                discrete.setItem(k, wanted);
                changed = true;
            }
        }
        return changed;
    }
    // Without a display format a discrete parameter has no units, whatever text the cell holds.
    if (!parameter.units().isEmpty()) {
        parameter.setUnits(QString());
        changed = true;
    }
    const int captionKinds[2] = {Value0, Value1};
    const int statusKinds[2] = {Status0, Status1};
    for (unsigned k = 0; k < 2; ++k) {
        QString caption = userText(captionKinds[k], row);
        // The first letter is raised, so "открыт" is stored as "Открыт"; the emptiness test guards
        // the access to character 0.
        if (!caption.isEmpty())
            caption[0] = caption.at(0).toUpper();
        PropertyDiscreteParameter::StateItem item = discrete.item(k);
        if (item.caption != caption) {
            item.caption = caption;
            discrete.setItem(k, item);
            // A caption the field cannot hold whole is kept in the copy without forcing a write.
            if (caption.size() < static_cast<int>(PropertyDiscreteParameter::lenStateCaption()))
                changed = true;
        }
        const StateObject state = stateOfStatusLetter(userText(statusKinds[k], row).simplified().toUpper());
        item = discrete.item(k);
        // A status cell that gives no known state leaves the item's present state alone instead of
        // overwriting it with Unknown.
        if (state != StateObject(StateObject::Unknown) && item.state != state) {
            item.state = state;
            discrete.setItem(k, item);
            changed = true;
        }
    }
    return changed;
}

bool DownloadModel::changeStringParameter(DescribeParameter& parameter, int row)
{
    if (checkedRowKind(row) < 0)
        return false;
    const bool changed = changeParameterCommon(parameter, row);
    // A string parameter has no properties beyond the common ones, but a change of type must be
    // written even if all those were equal.
    if (!parameter.isString()) {
        DescribeParameter::initializeDescribeParameterForType(DescribeParameter::Type::String, parameter);
        return true;
    }
    return changed;
}

// Makes the two records name each other, or takes the remaining link away when only one of them
// exists. Returns false when there was nothing to do. The records are looked up anew, so the edits
// that changeTag has just written are part of the copies made here. The parameter list must exist.
bool DownloadModel::connectInputParameter(const QPair<GID_Input, GID_Par>& pair)
{
    ULVO_ASSERT(m_listParameters, "DownloadModel::connectInputParameter");
    const DescribeParameter liveParameter = DescribeParameter::find(pair.second);
    const DescribeInput liveInput = DescribeInput::find(pair.first);
    if (liveParameter.isValid() && liveInput.isValid()) {
        const GID_Source inputSource(liveInput.gid());
        // Both directions must agree; a link held by one side only is set again on both. A pair
        // that already agrees is left alone, including its work flags.
        if (liveParameter.gidSource() == inputSource && liveInput.gidParameter() == liveParameter.gid())
            return false;
        DescribeParameterDummy parameter(liveParameter);
        parameter.setGidSource(liveInput.gid());
        parameter.setEnableWork(true);
        writeParameter(parameter);
        // Copied only after the parameter was written, so that the copy starts from what the input
        // record holds at that moment.
        DescribeInputDummy input(DescribeInput::find(pair.first));
        input.setEnableWork(true);
        input.setGidParameter(liveParameter.gid());
        writeInput(input);
        return true;
    }
    // Only the parameter exists: it loses its source and is taken out of work. With an empty
    // source there is nothing to undo.
    if (liveParameter.isValid()) {
        if (liveParameter.gidSource().isEmpty())
            return false;
        DescribeParameterDummy parameter(liveParameter);
        parameter.setGidSource(GID_Source());
        parameter.setEnableWork(false);
        writeParameter(parameter);
        return true;
    }
    if (liveInput.isValid()) {
        const DescribeParameter named = DescribeParameter::find(liveInput.gidParameter());
        // Only the input exists. The parameter it names is released first, but only if that
        // parameter names this input in return; one that has another source keeps it.
        if (named.isValid() && named.gidSource() == GID_Source(liveInput.gid())) {
            DescribeParameterDummy other(named);
            other.setGidSource(GID_Source());
            other.setEnableWork(false);
            writeParameter(other);
        }
        DescribeInputDummy input(DescribeInput::find(pair.first));
        input.setGidParameter(GID_Par());
        input.setEnableWork(false);
        writeInput(input);
        return true;
    }
    // Neither record exists, so there is no link to set or remove.
    return false;
}
