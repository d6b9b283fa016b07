/*
 * Shows the inputs of one I/O module as table rows and writes edited cells back to their records.
 * recordData() answers reads by column and role, recordFlags() decides per row what can be edited,
 * and writeRecord() stores an edit and reports whether anything changed. The online column goes
 * through LiveValues instead: reading a cell in online mode opens an event source for its row, and
 * switching the mode drops them. The receiver column is one half of a link whose other half is the
 * parameter's source, so reading it checks both halves and writing it updates both.
 */
#include "explorer/tables/inputmodel.h"

#include "explorer/shell/eventsourcedebug.h"
#include "explorer/tables/livevalues.h"

#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/types/gidsource.h"
#include "platform/clipboard/clipboard.h"

#include <QColor>
#include <QRegularExpression>

#include <cmath>

namespace {

// Grey marks a cell that does not apply to the row's type, red an unknown type or a broken
// receiver link, yellow a receiver not set. kOff stands in for a zero deadband or period.
const QColor kGrey(240, 240, 240);
const QColor kRed(255, 211, 211);
const QColor kYellow(255, 255, 211);
const QString kOff = QStringLiteral("отключено");

// Gives the address without its leading area letters when digits follow them directly: "DBW12"
// becomes "12" and "dbx4.1" becomes "4.1". "DB5.DBW10" has a digit right after DB, does not match
// and is returned whole. The result stays text.
QString addressKey(const QString& address)
{
    static const QRegularExpression db(QStringLiteral("^DB[X|B|W|D](\\d{1,5}).*"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression head(QStringLiteral("^DB[X|B|W|D]"), QRegularExpression::CaseInsensitiveOption);
    if (!db.match(address).hasMatch())
        return address;
    QString key = address;
    return key.remove(head);
}

} // namespace

InputDescribeModel::InputDescribeModel(const DescribeModule& module, QObject* parent)
    : BaseDescribeModel(parent), m_module(module), m_config(std::make_unique<ConfigIoDriver>(module)),
      m_live(new LiveValues(this, ColumnOnline))
{
    setOwnColumns({QT_TR_NOOP("Type"), QT_TR_NOOP("Access"), QT_TR_NOOP("Data address"), QT_TR_NOOP("Data type"),
                   QT_TR_NOOP("Online value"), QT_TR_NOOP("Data deadband"), QT_TR_NOOP("Period generate"),
                   QT_TR_NOOP("Receiver"), QT_TR_NOOP("Options")});
    // Deadband and period are left out because their editability depends on the type of the row;
    // recordFlags() decides it.
    setEditableColumns({ColumnAccess, ColumnAddress, ColumnDataType, ColumnReceiver, ColumnOptions});
    // The two insert calls capture the model and put new records into its module's list.
    setClipboardKind(clipboardKind(
        &Clipboard::isDescribeInputAvailable, &Clipboard::putListInputFromClipboard,
        [this] { return Clipboard::putFromClipboardInsertToListInput(m_module); },
        [this] { return Clipboard::putFromFileInsertToListInput(m_module); }));
}

// The live entries are dropped while the model's own members still exist, not later during the
// destruction of the base class.
InputDescribeModel::~InputDescribeModel() { m_live->clear(); }

int InputDescribeModel::liveSourceCount() const { return m_live->count(); }

void InputDescribeModel::setOnlineMode(bool on)
{
    if (on == m_online)
        return;
    m_online = on;
    // Both directions start from no entries. The dataChanged below makes views read the column
    // again, and in online mode those reads open the sources anew.
    m_live->clear();
    // Without rows the last index would be row -1, so an empty table emits nothing.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColumnOnline), index(rowCount() - 1, ColumnOnline), {});
}

void InputDescribeModel::initializeRoot()
{
    // The rows are filled in before the base class does its own initialization.
    appendListInput(rootItem(), m_module.gidListInput(), nullptr);
    BaseDescribeModel::initializeRoot();
}

QVariant InputDescribeModel::onlineCell(NodeModelDescribe& node, int role) const
{
    const DescribeInput input(node.describe());
    const LiveValues::Entry* entry = nullptr;
    // A read of any role opens the source, even for an input that is not working, since
    // isWorking() is tested only afterwards. The const_cast is needed because this read method is
    // const while the source takes a non-const model.
    if (m_online) {
        entry = m_live->entry(&node, [&](UINT key) {
            return new EventSourceDebug(const_cast<InputDescribeModel*>(this), input.gid(), key,
                                        AbstractValueSource::Realtime | AbstractValueSource::ReflectFireEvent);
        });
    }
    const bool working = input.isWorking();
    // An input that is not working shows dots whether online mode is on or off; its other roles
    // stay empty.
    if (role == Qt::DisplayRole && !working)
        return QStringLiteral("...");
    if (!m_online || !working)
        return {};
    // Without an entry the placeholder event passes through the same formatting. Only the low five
    // bits of the code select the state, so 0x23 counts as 3 and 0x20 as 0, which displays as no
    // data.
    const ValueEvent event = entry ? entry->event : LiveValues::placeholder();
    const int state = event.state().code() & 0x1F;
    switch (role) {
    case Qt::DisplayRole:
        if (state == 0)
            return tr("No data");
        return QStringLiteral("%1 (%2)").arg(event.toString(QString(), input),
                                            event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy")));
    case NameRole:
        return event.data();
    case Qt::BackgroundRole: {
        if (state != 0 && state != 3 && state != 7)
            return {};
        const QColor front = event.state().colorFront();
        // Keeps a tenth of the distance from white: a channel of 0.0 becomes 0.9 and 1.0 stays
        // 1.0, so pure red turns into a pale pink and an opaque colour stays opaque.
        auto tint = [](double f) { return 1.0 + (f - 1.0) * 0.1; };
        QColor c;
        c.setRgbF(tint(front.redF()), tint(front.greenF()), tint(front.blueF()), tint(front.alphaF()));
        return c;
    }
    case Qt::ForegroundRole:
        if (state != 0 && state != 3 && state != 7)
            return {};
        return event.state().colorBack();
    default:
        return {};
    }
}

QVariant InputDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const DescribeInput input(node.describe());
    switch (column) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return input.gid().toString();
        if (role == NameRole)
            return input.gid().toNormUINT();
        break;
    case ColumnName:
        if (role == Qt::DecorationRole)
            return node.baseImage();
        break;
    case ColumnType:
        if (role == Qt::DisplayRole)
            return input.typeStringTr(input.type());
        if (role == Qt::DecorationRole)
            return node.baseImage();
        if (role == NameRole)
            return int(input.type());
        break;
    case ColumnAccess:
        if (role == Qt::DisplayRole)
            return input.isOutput() ? tr("Write Only") : tr("Read Only");
        // The edit value is the same bool that writeRecord() takes: true for an output.
        if (role == Qt::EditRole || role == NameRole)
            return input.isOutput();
        break;
    case ColumnAddress:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return input.extAddress();
        if (role == NameRole)
            return addressKey(input.extAddress());
        break;
    case ColumnDataType:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
            return input.extType();
        if (role == Qt::BackgroundRole && input.extType().contains(QStringLiteral("unknown"), Qt::CaseInsensitive))
            return kRed;
        break;
    case ColumnOnline:
        return onlineCell(node, role);
    case ColumnDeadband:
        // Only analog inputs show a deadband; other types get empty text on grey. A magnitude up
        // to 1.1920929e-7 counts as zero and reads as off, while 0.5 is shown as a number.
        if (role == Qt::DisplayRole) {
            if (!input.isAnalogInput())
                return QString();
            const float d = input.deadbands();
            return std::fabs(d) > 1.1920929e-7f ? QVariant(double(d)) : QVariant(kOff);
        }
        if (role == Qt::EditRole)
            return double(input.deadbands());
        // This test is wider than the one for display: analog outputs give their number here too,
        // and discrete types give an invalid value.
        if (role == NameRole)
            return input.isAnalog() ? QVariant(double(input.deadbands())) : QVariant();
        if (role == Qt::BackgroundRole && !input.isAnalogInput())
            return kGrey;
        break;
    case ColumnPeriod:
        if (role == Qt::DisplayRole) {
            if (!input.isInput())
                return QString();
            // A period of 5 displays as "через 5 сек." and 0 as off. Outputs have returned empty
            // text above.
            return input.periodGeneration() != 0 ? QStringLiteral("через %1 сек.").arg(input.periodGeneration()) : kOff;
        }
        if (role == Qt::EditRole || role == NameRole)
            return int(input.periodGeneration());
        if (role == Qt::BackgroundRole && input.isOutput())
            return kGrey;
        break;
    case ColumnReceiver: {
        const GID_Par receiver = input.gidParameter();
        if (role == Qt::DisplayRole)
            return receiver.toString();
        if (role == Qt::EditRole)
            return receiver.toVariant();
        if (role == NameRole)
            return receiver.toNormUINT();
        // Tooltip and background share one chain of cases so that colour and explanation agree: no
        // receiver is yellow, a receiver that is not found is red, one whose source is something
        // else is red, and a proper link has no colour.
        if (role == Qt::ToolTipRole || role == Qt::BackgroundRole) {
            if (receiver.isEmpty())
                return role == Qt::ToolTipRole ? QVariant(tr("Parameter is undefined")) : QVariant(kYellow);
            const DescribeParameter parameter = DescribeParameter::find(receiver);
            if (parameter.isNull())
                return role == Qt::ToolTipRole ? QVariant(tr("Unknown parameter <%1>").arg(receiver.toString()).toHtmlEscaped())
                                               : QVariant(kRed);
            const GID_Source source = parameter.gidSource();
            // The link holds only if the parameter names this very input as its source. The kind
            // is tested first because a source need not be an input.
            const bool bound = source.isInput() && source.gidInput().toUINT() == input.gid().toUINT();
            if (role == Qt::BackgroundRole)
                return bound ? QVariant() : QVariant(kRed);
            // Tooltips are rendered as rich text, so names are escaped; a name containing "<b>"
            // then appears literally.
            if (bound)
                return tr("GID: <b>%1</b><br>Name: <b>%2</b>")
                    .arg(receiver.toString().toHtmlEscaped(), parameter.name().toHtmlEscaped());
            return tr("<b>%1</b> is connected to parameter <b>%2</b> and the parameter is connected to <b>%3</b>")
                .arg(input.gid().toString().toHtmlEscaped(), receiver.toString().toHtmlEscaped(),
                     source.toString().toHtmlEscaped());
        }
        break;
    }
    case ColumnOptions:
        return textCell(input.options(), role);
    default:
        break;
    }
    return {};
}

// A deadband can be edited for analog inputs only, a period for analog and discrete inputs alike.
// The remaining columns follow the base class.
Qt::ItemFlags InputDescribeModel::recordFlags(const Describe& record, int column, Qt::ItemFlags f) const
{
    const DescribeInput input(record);
    switch (column) {
    case ColumnDeadband:
        return editableIf(input.isAnalogInput(), f);
    case ColumnPeriod:
        return editableIf(input.isInput(), f);
    default:
        return BaseDescribeModel::recordFlags(record, column, f);
    }
}

// False means the value was unchanged or the column cannot be written. The input itself is only
// modified here; update() is called just for the parameters relinked in the receiver case.
bool InputDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    DescribeInput input(record);
    using D = DescribeInput;
    switch (column) {
    case ColumnName:
        input.setName(value.toString());
        break;
    case ColumnAccess: {
        const bool write = value.toBool();
        if (write == input.isOutput())
            return false;
        using T = DescribeInput::Type;
        // Access changes the direction but keeps the kind: true turns an analog input into an
        // analog output and a discrete input into a discrete output.
        const bool analog = input.isAnalog();
        input.setType(write ? (analog ? T::AnalogOutput : T::DiscreteOutput) : (analog ? T::AnalogInput : T::DiscreteInput));
        break;
    }
    case ColumnAddress:
        return changeField(input, &D::extAddress, &D::setExtAddress, value.toString());
    case ColumnDataType:
        return changeField(input, &D::extType, &D::setExtType, value.toString());
    case ColumnDeadband: {
        const float n = value.toFloat();
        const float o = input.deadbands();
        // Equality is relative, about one part in 100000, because values pass through double and
        // float. From 1.0 to 1.000005 gives 0.5 <= 1 and is no change; from 1.0 to 1.1 gives 10000
        // and is written. From 0 to 0.5 the smaller magnitude is 0, so the change is stored.
        if (std::fabs(n - o) * 100000.0f <= std::min(std::fabs(n), std::fabs(o)) || (n == 0.0f && o == 0.0f))
            return false;
        input.setDeadbands(n);
        break;
    }
    case ColumnPeriod:
        return changeField(input, &D::periodGeneration, &D::setPeriodGeneration, value.toUInt());
    case ColumnReceiver: {
        const GID_Par receiver = parameterOf(value);
        const GID_Par current = input.gidParameter();
        if (receiver == current)
            return false;
        // The previous parameter is released before the new one is linked; otherwise it would go
        // on naming this input as its source after the input has left it.
        if (!current.isEmpty()) {
            DescribeParameter old = DescribeParameter::find(current);
            if (!old.isNull()) {
                old.setGidSource(GID_Source());
                old.update();
            }
        }
        // An empty receiver only unlinks. A receiver that is not found is still stored below, and
        // its cell then turns red as an unknown parameter.
        if (!receiver.isEmpty()) {
            DescribeParameter now = DescribeParameter::find(receiver);
            if (!now.isNull()) {
                now.setGidSource(input.gid());
                now.update();
            }
        }
        input.setGidParameter(receiver);
        break;
    }
    case ColumnOptions:
        return changeOptions(input, &D::options, &D::setOptions, value);
    default:
        return false;
    }
    return true;
}

// The values have the forms writeRecord() accepts, so one record's cell can be written to another.
// Access carries only the direction: taken from an analog output and written to a discrete input,
// it gives a discrete output. Columns not listed yield an invalid value.
QVariant InputDescribeModel::replaceValue(const Describe& record, int column) const
{
    const DescribeInput s(record);
    switch (column) {
    case ColumnAccess: return s.isOutput();
    case ColumnAddress: return s.extAddress();
    case ColumnDataType: return s.extType();
    case ColumnDeadband: return double(s.deadbands());
    case ColumnPeriod: return s.periodGeneration();
    case ColumnReceiver: return s.gidParameter().toVariant();
    case ColumnOptions: return s.options();
    default: return {};
    }
}
