/*
 * Presents parameter records as an editable table, one record per row and one property per column.
 * Reads enter through data(), which leaves name and status to the base class, takes the sort keys
 * of top-level rows from a one-column cache and sends the rest to cell(), with live values coming
 * from onlineCell(). Edits enter through setData(), which changes the record, commits it with
 * updateDescribe() and emits dataChanged. That signal also clears the affected sort keys, through
 * connections made in the constructor, so a change that is not signalled leaves old keys in the
 * cache. Pasting over selected cells goes through setData() as well.
 */
#include "explorer/tables/parametermodel.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/borderalgorithm.h"
#include "core/model/conversiondiscrete.h"
#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/types/corelog.h"
#include "core/types/gidsource.h"
#include "explorer/shell/eventsourcedebug.h"
#include "explorer/tables/livevalues.h"
#include "platform/clipboard/clipboard.h"
#include "widgets/statusicons.h"

#include <QColor>
#include <QPixmap>
#include <QTimer>

#include <cmath>
#include <cstddef>
#include <limits>

// The raw 8-bit texts sort in their byte form (the sorting proxy knows the type by this name).
Q_DECLARE_METATYPE(const char*)

namespace {

// The ends of the finite double range serve as sort keys for rows that have no such limit: the
// lowest for minimum and low borders, the highest for maximum and high borders. In ascending order
// such rows gather at the start or at the end.
constexpr double kLowest = -1.7976931348623157e308;
constexpr double kHighest = 1.7976931348623157e308;
const QString kBackslash = QStringLiteral("\\");

// Wraps the pointer, not a copy of the text, so the result is good only as long as the record's
// own text. sortKey() copies the bytes before it keeps such a key. A null pointer becomes an empty
// text, so a comparison gets a readable string.
QVariant rawText(const char* text)
{
    // The static makes the registration run once, at the first call.
    static const int registered = qRegisterMetaType<const char*>("const char*");
    (void)registered;
    return QVariant::fromValue(text ? text : "");
}

// Builds rich text, so both parts are escaped: a name such as "a<b" is shown as written instead of
// being read as a tag. The two-argument arg() fills both places in one pass, so a "%2" inside the
// id is not replaced by the name.
QString idAndName(const QString& id, const QString& name)
{
    return ParameterDescribeModel::tr("GID: <b>%1</b><br>Name: <b>%2</b>").arg(id.toHtmlEscaped(), name.toHtmlEscaped());
}

// The border of a column 15..18.
struct Border {
    double value;
    // Taken from the activity flag alone; an inactive border still has its value and its check
    // result.
    bool active;
    bool valid;
    QString message;
};

// The real fields of an analog parameter by column (viewport limits, then the four borders), and
// the borders' activity flags and checks.
using Analog = PropertyAnalogParameter;
// Pointers to the getter and setter of a column let borderOf() and setData() handle six columns
// with one piece of code. A new real-valued column needs a row here, because fieldOf() answers
// with the last row for a column it does not find.
struct RealField {
    int column;
    double (Analog::*get)() const;
    void (Analog::*set)(const double&);
};
// The order matters only for the last row, which fieldOf() uses as its fallback.
const RealField kRealFields[] = {
    {ParameterDescribeModel::ColumnViewportMin, &Analog::minViewport, &Analog::setMinViewport},
    {ParameterDescribeModel::ColumnViewportMax, &Analog::maxViewport, &Analog::setMaxViewport},
    {ParameterDescribeModel::ColumnBorderLL, &Analog::borderLL, &Analog::setBorderLL},
    {ParameterDescribeModel::ColumnBorderL, &Analog::borderL, &Analog::setBorderL},
    {ParameterDescribeModel::ColumnBorderH, &Analog::borderH, &Analog::setBorderH},
    {ParameterDescribeModel::ColumnBorderHH, &Analog::borderHH, &Analog::setBorderHH},
};
// Ties a border column to its activity flag and to the check that fills in a message.
struct BorderField {
    int column;
    Analog::BorderFlag flag;
    bool (Analog::*valid)(QString*) const;
};
// HH must stay last here too, so that the fallback of fieldOf() is the same border in both tables.
const BorderField kBorderFields[] = {
    {ParameterDescribeModel::ColumnBorderLL, Analog::BorderFlagLL, &Analog::isValidBorderLL},
    {ParameterDescribeModel::ColumnBorderL, Analog::BorderFlagL, &Analog::isValidBorderL},
    {ParameterDescribeModel::ColumnBorderH, Analog::BorderFlagH, &Analog::isValidBorderH},
    {ParameterDescribeModel::ColumnBorderHH, Analog::BorderFlagHH, &Analog::isValidBorderHH},
};

// The field of `column`; a column that is none of them stands for the last (HH).
template <class Field, std::size_t N>
const Field& fieldOf(const Field (&fields)[N], int column)
{
    for (const Field& field : fields)
        if (field.column == column)
            return field;
    return fields[N - 1];
}

// Resolves the column in the border table first and then looks up the value by the column of the
// row found. Value, flag and check therefore belong to the same border even when the given column
// is not a border and falls back to HH.
Border borderOf(const PropertyAnalogParameter& analog, int column)
{
    const BorderField& field = fieldOf(kBorderFields, column);
    Border b{};
    QString message;
    b.value = (analog.*fieldOf(kRealFields, field.column).get)();
    b.active = analog.isActivedBorder(field.flag);
    b.valid = (analog.*field.valid)(&message);
    // The message is the check's only when it fails.
    b.message = b.valid ? QString() : message;
    return b;
}

// A table conversion is described by its captions, so "Off" and "On" give "Off/On"; the other
// types have a fixed description. The cell shows this text and sorts by it.
QString conversionText(const DescribeParameter& parameter)
{
    const ConversionDiscreteParameter conversion(parameter);
    if (conversion.isTypeTable())
        return parameter.propertyDiscrete().captions().join(QLatin1Char('/'));
    return ConversionDiscreteParameter::descriptionItem(conversion.type());
}

// A value of a foreign type yields a default-constructed T, so callers that must tell the two
// apart test canConvert() themselves, as the type column does in setData().
template <class T>
T valueAs(const QVariant& value)
{
    if (value.canConvert<T>())
        return value.value<T>();
    return T();
}

} // namespace

// Background of cells that do not apply to the parameter, such as analog limits of a discrete one,
// and of sources of parameters that are not own. The colour is built at the first call and shared
// by reference, like the four below.
const QColor& ParameterDescribeModel::colourGrey()
{
    static const QColor c(240, 240, 240, 255);
    return c;
}
// Background of an assignment that is still empty: the outflow, or the source of an own parameter.
const QColor& ParameterDescribeModel::colourYellow()
{
    static const QColor c(255, 255, 211, 255);
    return c;
}
// Background of an inconsistency: an id that finds no record, a link that is not mutual, a border
// that fails its check, an unknown algorithm or an empty caption.
const QColor& ParameterDescribeModel::colourPink()
{
    static const QColor c(255, 211, 211, 255);
    return c;
}
// Background of a source that is a whole complex or module rather than a single input.
const QColor& ParameterDescribeModel::colourGreen()
{
    static const QColor c(211, 255, 211, 255);
    return c;
}
// Background of a source that is another parameter.
const QColor& ParameterDescribeModel::colourBlue()
{
    static const QColor c(211, 211, 255, 255);
    return c;
}

// The live-value table is made as a child of the model and repaints the online column only. The
// filter is counted by reference and may be null; the reference taken here is given back in the
// destructor.
ParameterDescribeModel::ParameterDescribeModel(const GID_Folder& folder, AbstractFilterDescibeList* filter, QObject* parent)
    : BaseDescribeModel(parent), m_folder(folder), m_filter(filter),
      m_invalidBorder(QStringLiteral(":/Resources/exclamation.png")), m_live(new LiveValues(this, ColumnOnline))
{
    if (m_filter)
        m_filter->AddRef();
    // These functions tell the base class how to test, count and insert copied parameters. The
    // insertions read m_folder when they run, so pasted records go to the folder this table shows.
    setClipboardKind({[] { return Clipboard::isDescribeParameterAvailable(); },
                      [] { return int(Clipboard::putListParameterFromClipboard().size()); },
                      [this] { return Clipboard::putFromClipboardInsertToListParameter(m_folder); },
                      [this] { return Clipboard::putFromFileInsertToListParameter(m_folder); }});
    // Keys are stored by row number, so a change in the set or order of rows puts them in the
    // wrong place. The node pointer kept with a key does not cover this alone, since a new node
    // may get the address of a deleted one. Qt calls slots in the order of connection, so views
    // and proxies attached later read after the keys are gone.
    connect(this, &QAbstractItemModel::rowsInserted, this, [this] { dropSortKeys(); });
    connect(this, &QAbstractItemModel::rowsRemoved, this, [this] { dropSortKeys(); });
    connect(this, &QAbstractItemModel::rowsMoved, this, [this] { dropSortKeys(); });
    connect(this, &QAbstractItemModel::modelReset, this, [this] { dropSortKeys(); });
    connect(this, &QAbstractItemModel::layoutChanged, this, [this] { dropSortKeys(); });
    // An edit touches known cells, so only their keys are dropped and a sort after it reads few
    // records again.
    connect(this, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) { dropSortKeysOf(topLeft, bottomRight); });
}

// Column -1 equals no real column, so the next sortKey() call sizes the cache anew. The method is
// const because reads through data() share this cache.
void ParameterDescribeModel::dropSortKeys() const
{
    m_sortKeyColumn = -1;
    m_sortKeys.clear();
}

// Clears just the keys of the changed rows, and only when the cached column lies within the
// changed range. With keys of column 4, a change of columns 3 to 20 counts, while a repaint of
// column 5 leaves them alone.
void ParameterDescribeModel::dropSortKeysOf(const QModelIndex& topLeft, const QModelIndex& bottomRight) const
{
    if (m_sortKeyColumn < 0 || m_sortKeyColumn < topLeft.column() || m_sortKeyColumn > bottomRight.column())
        return;
    // Rows below another row have numbers that do not match the cache, which is indexed by
    // top-level row, so the whole cache goes.
    if (topLeft.parent().isValid()) {
        dropSortKeys();
        return;
    }
    // The range is cut to the keys that exist: a change of rows 0 to 9 with five keys clears rows
    // 0 to 4.
    const int last = std::min(bottomRight.row(), int(m_sortKeys.size()) - 1);
    for (int row = std::max(0, topLeft.row()); row <= last; ++row)
        m_sortKeys[std::size_t(row)] = SortKey();
}

// Holds the keys of one column at a time and fills them as rows are asked for. A sort compares
// each row many times, and this way the record is read once per row. Asking for another column
// discards the keys, so alternating between two columns gains nothing.
QVariant ParameterDescribeModel::sortKey(const QModelIndex& index) const
{
    if (index.column() != m_sortKeyColumn) {
        m_sortKeyColumn = index.column();
        m_sortKeys.assign(std::size_t(rowCount()), SortKey());
    }
    const int row = index.row();
    // A row beyond the cache, for instance while rows are being added, is answered directly and
    // not kept.
    if (row < 0 || std::size_t(row) >= m_sortKeys.size())
        return cell(index, NameRole);
    SortKey& kept = m_sortKeys[std::size_t(row)];
    // An empty slot or a slot filled for another node is read anew, so a key is not handed to a
    // different record.
    if (!kept.node || kept.node != index.internalPointer()) {
        kept.node = index.internalPointer();
        kept.key = cell(index, NameRole);
        static const int text = qMetaTypeId<const char*>();
        if (kept.key.userType() == text) {
            // The key from cell() points into the record's text, which an edit may replace. The
            // bytes are copied and the key is rebuilt to point at the copy. The returned pointer
            // therefore lasts until this slot is cleared or refilled, and a caller must not store
            // it.
            kept.bytes = QByteArray(kept.key.value<const char*>());
            kept.key = QVariant::fromValue(kept.bytes.constData());
        } else {
            kept.bytes.clear();
        }
    }
    return kept.key;
}

ParameterDescribeModel::~ParameterDescribeModel()
{
    // The sources are closed here, while the model is still complete; the table itself is a child
    // object and goes later, with the QObject part.
    m_live->clear();
    if (m_filter)
        m_filter->Release();
}

void ParameterDescribeModel::setOnlineMode(bool on)
{
    if (on == m_online)
        return;
    m_online = on;
    // Sources are closed before the signal below, because that signal makes views read the column
    // again and, in online mode, open new ones. In the other order the fresh sources would be
    // deleted at once.
    m_live->clear();
    // Column 5 shows "..." or nothing now, or opens its sources at the next paint.
    if (rowCount() > 0)
        emit dataChanged(index(0, ColumnOnline), index(rowCount() - 1, ColumnOnline), {});
}

int ParameterDescribeModel::liveSourceCount() const { return m_live->count(); }

// Answers the live cell and opens its source as a side effect of reading it, so only rows that are
// really read cost a source. The order of the tests matters: a parameter that is not working shows
// "..." in either mode, and with online mode off nothing gets past the second test.
QVariant ParameterDescribeModel::onlineCell(const QModelIndex& index, int role) const
{
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    const DescribeParameter p(node->describe());
    const bool working = p.isWorking();
    if (role == Qt::DisplayRole && !working)
        return QStringLiteral("...");
    if (!m_online) {
        return role == Qt::DisplayRole ? QVariant(QString()) : QVariant();
    }
    // Other roles, such as a tooltip, leave here, so they do not open a source.
    if (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::BackgroundRole &&
        role != Qt::ForegroundRole && role != NameRole)
        return {};
    // A source is opened at the first read for a parameter whose work is enabled.
    const bool enabled = p.isEnableWork();
    // The function runs only when the node has no entry yet. Returning null from it makes entry()
    // return null and store nothing, so a parameter whose work is disabled is asked again at the
    // next read.
    const LiveValues::Entry* entry = m_live->entry(node, [&](UINT key) -> EventSourceDebug* {
        if (!enabled)
            return nullptr;
        return new EventSourceDebug(const_cast<ParameterDescribeModel*>(this), p.gid(), key,
                                    AbstractValueSource::Realtime | AbstractValueSource::ReflectFireEvent);
    });
    // Tested after the entry was requested: a parameter that is enabled but not yet working has
    // its source ready, while its cell stays without icon and colours.
    if (!working)
        return {};
    // Without an entry a substitute event with state 0 is used, which leads to "No data" below, so
    // the code after this needs no null test except for the sort key.
    const ValueEvent event = entry ? entry->event
                                   : ValueEvent(QVariant(), TimeUlvo(qint64(0)), StateObject(StateObject::Status(0)));
    const int code = event.state().code();
    // The low five bits are the state and bit 0x40 is the blink flag: code 0x43 gives state 3 with
    // blinking.
    const int state = code & 0x1F;
    const bool blink = code & 0x40;
    switch (role) {
    case Qt::DisplayRole: {
        // State 0 is handled before the value is formatted, so the zero of the placeholder is not
        // shown as a measured value.
        if (state == 0)
            return tr("No data");
        const QString suffix = blink ? QStringLiteral(" (Миг.)") : QString();
        const QString time = event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy"));
        if (event.isAnalog())
            return QStringLiteral("%1 %2(%3)").arg(event.toString(QStringLiteral("{value} {units}"), p), suffix, time);
        if (event.isDiscrete()) {
            // Without units the raw number is added to the text, as in "On (#1)"; with units the
            // text and its units are enough.
            if (p.units().isEmpty())
                return QStringLiteral("%1 (#%2) %3(%4)")
                    .arg(event.toString(QStringLiteral("{value}"), p), QString::number(event.dataDiscrete()), suffix, time);
            return QStringLiteral("%1 %2(%3)").arg(event.toString(QStringLiteral("{value} {units}"), p), suffix, time);
        }
        if (event.isString())
            return QStringLiteral("\"%1\" %2(%3)").arg(event.toString(QStringLiteral("{value}"), p), suffix, time);
        if (event.isOutflow())
            return QStringLiteral("GID:%1 %2(%3)").arg(event.toString(QStringLiteral("{value}"), p), suffix, time);
        return tr("Type of describe is unknown");
    }
    case Qt::DecorationRole:
        if (blink)
            return createIconWithBullet(getIconStatus(state, true), QIcon(QStringLiteral(":/Resources/bullet_bell.png")),
                                        QPoint(0, 0));
        return getPixmapStatus(state, true);
    case Qt::BackgroundRole: {
        const QColor front = event.state().colorFront();
        // Keeps one twentieth of the distance from full intensity: a component of 0 becomes 0.95
        // and 1 stays 1. The cell gets a pale shade of the state colour and its text remains
        // readable.
        auto tint = [](double f) { return 1.0 + (f - 1.0) * 0.05; };
        QColor c;
        c.setRgbF(tint(front.redF()), tint(front.greenF()), tint(front.blueF()), tint(front.alphaF()));
        return c;
    }
    case Qt::ForegroundRole:
        return event.state().colorBack();
    // Sorting uses the bare value in its own type, so numbers sort as numbers and not by the
    // formatted text with its time. Each repaint by the live table emits dataChanged for this
    // cell, which also drops the cached key.
    case NameRole:
        if (!entry)
            return {};
        if (event.isAnalog())
            return event.dataAnalog();
        if (event.isDiscrete())
            return event.dataDiscrete();
        if (event.isString())
            return event.dataString();
        if (event.isOutflow())
            return event.dataOutflow().toNormUINT();
        return {};
    default:
        return {};
    }
}

int ParameterDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

// An empty folder id lists all parameters that pass the caller's filter. Any other folder combines
// its own test with that filter, which may be null.
void ParameterDescribeModel::initializeRoot()
{
    if (m_folder.isEmpty()) {
        appendListParameter(rootItem(), GID_List::gidListParameter(), m_filter);
    } else {
        auto* filter = new DescribeParameterList::FilterByFolderContents(m_folder, m_filter);
        // This reference keeps the combined filter alive during the call below; Release() then
        // gives it up, and the filter must not be used here afterwards.
        filter->AddRef();
        appendListParameter(rootItem(), GID_List::gidListParameter(), filter);
        filter->Release();
    }
    BaseDescribeModel::initializeRoot();
}

// The base class answers first, and only horizontal display texts it leaves open are taken from
// the table. The table is indexed by column number, so its order must follow the Column
// enumeration.
QVariant ParameterDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    // The three null entries hold the places of the columns before ColumnType and keep the index
    // equal to the column.
    static const char* const texts[] = {
        nullptr, nullptr, nullptr, QT_TR_NOOP("Type"), QT_TR_NOOP("Short name"), QT_TR_NOOP("Online value"),
        QT_TR_NOOP("Folder"), QT_TR_NOOP("Outflow"), QT_TR_NOOP("Archive"), QT_TR_NOOP("Source"),
        QT_TR_NOOP("HW address"), QT_TR_NOOP("Units"), QT_TR_NOOP("Viewport min"), QT_TR_NOOP("Viewport max"),
        QT_TR_NOOP("Precision"), QT_TR_NOOP("Border LL"), QT_TR_NOOP("Border L"), QT_TR_NOOP("Border H"),
        QT_TR_NOOP("Border HH"), QT_TR_NOOP("Borders algorithm"), QT_TR_NOOP("Conversion discrete parameter"),
    };
    // Keeps the null entries away from tr() and the index inside the table.
    if (section < ColumnType || section >= ColumnCount)
        return {};
    // QT_TR_NOOP only marks the texts; translating at each call lets a header follow a change of
    // language when it is read again.
    return tr(texts[section]);
}

// Routes each read to the base class, the key cache or cell(). An invalid answer from cell() means
// that the column has nothing for this role.
QVariant ParameterDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    // These roles concern the row's node and record, not a column, so they skip the column code.
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    // Columns 1 and 2 are the frame's (the name is cached in the node: sorting and filtering by
    // it build no record handle).
    if (index.column() == ColumnName || index.column() == ColumnStatus) {
        // The icon beside the name is the node's base image; the other roles of this column stay
        // with the base class.
        if (index.column() == ColumnName && role == Qt::DecorationRole) {
            auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
            return node ? QVariant(node->baseImage()) : QVariant();
        }
        return BaseDescribeModel::data(index, role);
    }
    // Keys are kept for the table's own rows (children of the root) only.
    const QVariant value =
        role == NameRole && index.internalPointer() && static_cast<NodeModelDescribe*>(index.internalPointer())->parent() == rootItem()
            ? sortKey(index)
            : cell(index, role);
    // For the online and address columns the base class gets a second chance below. For the rest
    // an invalid answer is final, so a missing colour or tooltip stays missing.
    if (value.isValid())
        return value;
    // The roles a column does not name are the frame's.
    if (index.column() == ColumnOnline || index.column() == ColumnHwAddress)
        return BaseDescribeModel::data(index, role);
    return {};
}

// Computes one role of one cell from the record, without caching. Views ask for many roles per
// cell, so lookups in other lists are made only in the branch that needs them.
QVariant ParameterDescribeModel::cell(const QModelIndex& index, int role) const
{
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    // A row holds a live record of the list, never one of the placeholders that find() gives
    // for a missing parameter: a null check of the handle is enough (the placeholder test looks
    // the placeholder of the record's type up on every read, a sort's reads of every row).
    if (node->describe().isNull())
        return {};
    const DescribeParameter p(node->describe());
    // Read only by the cells that need them: a sort or a filter reads one role of one column
    // of every row.
    const GID_Par gid = p.gid();
    const int column = index.column();
    // The column test stands first, so the type is not queried for other columns. Outside its
    // range each flag is false whatever the parameter is; a new column that uses one of them must
    // be added to its condition, or its cells will behave as not applicable.
    const bool analog = column >= ColumnUnits && column <= ColumnBordersAlgorithm && p.isAnalog();
    const bool discrete = column == ColumnConversion && p.isDiscrete();
    const bool outflow = (column == ColumnOutflow || column == ColumnSource) && p.isOutflow();
    const bool own = (column == ColumnArchive || column == ColumnSource) && gid.isMy();

    switch (column) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return gid.toString();
        // The sort key is the number, since as text "10" would come before "9".
        if (role == NameRole)
            return gid.toNormUINT();
        return {};
    case ColumnType:
        if (role == Qt::DisplayRole)
            return p.typeStringTr();
        if (role == Qt::EditRole)
            return QVariant::fromValue(p.type());
        if (role == NameRole)
            return int(p.type());
        return {};
    case ColumnShortName:
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return p.shortName();
        // The raw bytes spare a conversion to QString for every row of a sort.
        if (role == NameRole)
            return rawText(p.rawShortName());
        return {};
    case ColumnOnline:
        return onlineCell(index, role);
    case ColumnFolder: {
        const GID_Folder folder = p.gidFolder();
        switch (role) {
        case Qt::DisplayRole:
            return DescribeFolder::fullName(folder, kBackslash);
        case Qt::EditRole:
            return folder.toVariant();
        case NameRole:
            // The column sorts by folder id, not by the path shown, so rows of one folder stand
            // together but folders are not in alphabetical order.
            return folder.toUINT();
        case Qt::ToolTipRole: {
            if (folder.isEmpty())
                return tr("Folder is not attached");
            const DescribeFolder found = DescribeFolder::find(folder);
            if (found.isNull())
                return tr("Unknown folder ID %1").arg(folder.toString().toHtmlEscaped());
            return tr("Folder ID: <b>%1</b><br>Name: <b>%2</b>")
                .arg(folder.toString().toHtmlEscaped(), found.fullName(kBackslash).toHtmlEscaped());
        }
        case Qt::BackgroundRole:
            // An empty folder is a normal state and gets no colour; only an id that finds no
            // folder is marked.
            if (!folder.isEmpty() && DescribeFolder::find(folder).isNull())
                return colourPink();
            return {};
        default:
            return {};
        }
    }
    case ColumnOutflow: {
        const GID_Par out = p.gidOutflow();
        switch (role) {
        case Qt::DisplayRole:
            // A parameter that is itself an outflow has none assigned to it: the cell is blank,
            // grey and, by flags(), closed.
            if (outflow)
                return {};
            return out.isEmpty() ? tr("Outflow is not assigned") : out.toString();
        case Qt::EditRole:
            return out.toVariant();
        case NameRole:
            return out.toNormUINT();
        case Qt::ToolTipRole: {
            if (out.isEmpty())
                return tr("Outflow is not assigned");
            const DescribeParameter found = DescribeParameter::find(out);
            if (found.isNull())
                return tr("Unknown parameter GID<%1>").arg(out.toString()).toHtmlEscaped();
            return idAndName(out.toString(), found.name());
        }
        case Qt::BackgroundRole:
            if (outflow)
                return colourGrey();
            // Emptiness is tested before the lookup, so yellow means nothing assigned and pink
            // means assigned but not found.
            if (out.isEmpty())
                return colourYellow();
            if (DescribeParameter::find(out).isNull())
                return colourPink();
            return {};
        default:
            return {};
        }
    }
    case ColumnArchive: {
        const GID_Archive archive = p.gidArchive();
        switch (role) {
        case Qt::DisplayRole:
            // Ownership comes before the archive id: for a parameter that is not own the cell says
            // "External archive" whatever id the record holds.
            if (!own)
                return tr("External archive");
            if (archive.isEmpty())
                return tr("Archive is not assigned");
            return DescribeArchive::nameArchive(archive);
        case Qt::EditRole:
            return archive.toVariant();
        case NameRole:
            // Parameters that are not own share one large key, so they form a single group behind
            // archives with smaller ids.
            return own ? archive.toUINT() : 4294967294u;
        case Qt::ToolTipRole:
            if (!own)
                return tr("External archive");
            if (archive.isEmpty())
                return tr("Archive is not assigned");
            return idAndName(archive.toString(), DescribeArchive::nameArchive(archive));
        case Qt::ForegroundRole:
            if (!own)
                return QColor(Qt::gray);
            // Red covers both an unassigned archive and an id without a record; the text or
            // tooltip tells which.
            if (archive.isEmpty() || DescribeArchive::find(archive).isNull())
                return QColor(Qt::red);
            return {};
        default:
            return {};
        }
    }
    case ColumnSource: {
        const GID_Source source = p.gidSource();
        switch (role) {
        case Qt::DisplayRole: {
            if (outflow)
                return {};
            // A missing source is a gap to fill only for an own parameter; otherwise it is just
            // external, here and in the tooltip and colours below.
            if (source.isEmpty())
                return own ? tr("Source is not assigned") : tr("External source");
            if (source.isInput()) {
                const GID_Input address = source.gidInput();
                // The address is shown without looking the input up when the parameter is not own
                // or when it names a complex or module. Only an own parameter's single input is
                // checked for existence.
                if (!own || address.isComplex() || address.isModule())
                    return address.toString();
                if (address.isInput()) {
                    const DescribeInput input = DescribeInput::find(address);
                    if (input.isNull())
                        return tr("Unknown input");
                    if (input.isInput() || input.isOutput())
                        return address.toString();
                    return QString();
                }
                return {};
            }
            if (source.isParameter()) {
                const GID_Par donor = source.gidParameter();
                // The id of the other parameter is shown only when its record is found.
                return DescribeParameter::find(donor).isNull() ? tr("Unknown parameter") : donor.toString();
            }
            return tr("Unknown source");
        }
        case Qt::EditRole:
            return QVariant::fromValue(source);
        case NameRole:
            return source.toNormUINT();
        case Qt::ToolTipRole: {
            // The consistency test of the record comes first, because the texts below describe a
            // single source and would hide the double connection.
            if (!p.isValidGidSource())
                return tr("Parameter connected to input and parameter !");
            if (source.isEmpty())
                return own ? tr("Source is not assigned") : tr("External source");
            if (source.isInput()) {
                const GID_Input address = source.gidInput();
                if (address.isComplex()) {
                    const DescribeComplex complex = DescribeComplex::find(GID_Complex(address));
                    return idAndName(address.toString(), complex.isNull() ? tr("Unknown complex") : complex.name());
                }
                if (address.isModule()) {
                    const DescribeModule module = DescribeModule::find(GID_Module(address));
                    return idAndName(address.toString(), module.isNull() ? tr("Unknown module") : module.name());
                }
                if (address.isInput()) {
                    const DescribeInput input = DescribeInput::find(address);
                    if (input.isNull())
                        return idAndName(address.toString(), tr("Unknown input"));
                    if (input.gidParameter() == gid)
                        return idAndName(address.toString(), input.name());
                    return tr("Parameter <b>%1</b> is connected to <b>%2</b> and the input is connected to parameter "
                              "<b>%3</b>")
                        .arg(gid.toString().toHtmlEscaped(), address.toString().toHtmlEscaped(),
                             input.gidParameter().toString().toHtmlEscaped());
                }
                return QString();
            }
            if (source.isParameter()) {
                const GID_Par donor = source.gidParameter();
                const DescribeParameter found = DescribeParameter::find(donor);
                return idAndName(donor.toString(), found.isNull() ? tr("Unknown parameter") : found.name());
            }
            return tr("Unknown source");
        }
        case Qt::BackgroundRole: {
            // The first matching case decides the colour, so the order is a ranking: not
            // applicable, contradictory, empty, then the kind of source.
            if (outflow)
                return colourGrey();
            if (!p.isValidGidSource())
                return colourPink();
            if (source.isEmpty())
                return own ? QVariant(colourYellow()) : QVariant();
            if (source.isInput()) {
                const GID_Input address = source.gidInput();
                if (address.isComplex() || address.isModule())
                    return colourGreen();
                // Grey is given before the lookup, so an input of a parameter that is not own is
                // not reported as missing.
                if (!own)
                    return colourGrey();
                const DescribeInput input = DescribeInput::find(address);
                // A missing input and an input that names another receiver are marked alike; the
                // tooltip tells them apart.
                if (input.isNull() || input.gidParameter() != gid)
                    return colourPink();
                return {};
            }
            if (source.isParameter())
                return colourBlue();
            return {};
        }
        case Qt::ForegroundRole:
            if (source.isEmpty() && !own)
                return QColor(Qt::gray);
            return {};
        default:
            return {};
        }
    }
    case ColumnHwAddress:
        if (role == Qt::DisplayRole)
            return p.sourceInfo();
        if (role == NameRole)
            return rawText(p.rawSourceInfo());
        return {};
    case ColumnUnits:
        // The text is shown for every type although the cell is grey unless analog: for a discrete
        // parameter setData() stores the conversion's text in the units.
        if (role == Qt::DisplayRole || role == Qt::EditRole)
            return p.units();
        if (role == NameRole)
            return rawText(p.rawUnits());
        if (role == Qt::BackgroundRole && !analog)
            return colourGrey();
        return {};
    case ColumnViewportMin:
    case ColumnViewportMax:
    case ColumnPrecision: {
        if (role == Qt::BackgroundRole)
            return analog ? QVariant() : QVariant(colourGrey());
        const bool shown = role == Qt::DisplayRole || role == Qt::EditRole;
        if (!shown && role != NameRole)
            return {};
        if (!analog) {
            if (role != NameRole)
                return {};
            // Every row needs a comparable key, so parameters that are not analog sort with the
            // lowest minimum, the highest maximum and precision 0.
            return column == ColumnViewportMin ? QVariant(kLowest)
                   : column == ColumnViewportMax ? QVariant(kHighest)
                                                 : QVariant(0);
        }
        const PropertyAnalogParameter a = p.propertyAnalog();
        if (column == ColumnViewportMin)
            return a.minViewport();
        if (column == ColumnViewportMax)
            return a.maxViewport();
        return a.precision();
    }
    case ColumnBorderLL:
    case ColumnBorderL:
    case ColumnBorderH:
    case ColumnBorderHH: {
        const bool low = column == ColumnBorderLL || column == ColumnBorderL;
        if (!analog) {
            if (role == Qt::BackgroundRole)
                return colourGrey();
            // Low borders take the lowest key and high borders the highest, as for the viewport.
            if (role == NameRole)
                return low ? kLowest : kHighest;
            return {};
        }
        // Value, activity and check are gathered together for whichever role is asked; the check
        // also runs for an inactive border, which can therefore turn pink.
        const Border b = borderOf(p.propertyAnalog(), column);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
        case NameRole:
            return b.value;
        case Qt::ToolTipRole:
            return b.message.isEmpty() ? QVariant() : QVariant(b.message);
        case Qt::DecorationRole:
            return b.valid ? QVariant() : QVariant(m_invalidBorder);
        case Qt::BackgroundRole:
            return b.valid ? QVariant() : QVariant(colourPink());
        case Qt::ForegroundRole:
            // Switching a border off keeps its number, which is then shown in light grey beside an
            // empty check box.
            return b.active ? QVariant() : QVariant(QColor(Qt::lightGray));
        case Qt::CheckStateRole:
            return b.active ? Qt::Checked : Qt::Unchecked;
        default:
            return {};
        }
    }
    case ColumnBordersAlgorithm: {
        if (!analog) {
            if (role == Qt::BackgroundRole)
                return colourGrey();
            // The largest int puts rows that are not analog behind every algorithm code.
            if (role == NameRole)
                return 2147483647;
            return {};
        }
        const BorderAlgorithm algorithm = p.propertyAnalog().bordersAlgorithm();
        switch (role) {
        case Qt::DisplayRole:
            return BorderAlgorithm::typeToStringTr(algorithm.type());
        case Qt::EditRole:
            return QVariant::fromValue(algorithm.type());
        case NameRole:
            return int(algorithm.type());
        case Qt::BackgroundRole:
            return algorithm.type() == BorderAlgorithm::Type::UnknownType ? QVariant(colourPink()) : QVariant();
        default:
            return {};
        }
    }
    case ColumnConversion: {
        if (!discrete)
            return role == Qt::BackgroundRole ? QVariant(colourGrey()) : QVariant();
        switch (role) {
        case Qt::DisplayRole:
        case NameRole:
            return conversionText(p);
        case Qt::EditRole:
            return ConversionDiscreteParameter(p).toVariant();
        case Qt::ToolTipRole: {
            const ConversionDiscreteParameter conversion(p);
            // For a table conversion the tooltip breaks the list at ", " so that each entry gets
            // its own line.
            if (conversion.isTypeTable())
                return p.propertyDiscrete()
                    .toString(CStateObjectBase::EStateView(-1))
                    .replace(QStringLiteral(", "), QStringLiteral("\n"));
            return ConversionDiscreteParameter::descriptionItem(conversion.type());
        }
        case Qt::BackgroundRole:
            return p.propertyDiscrete().hasEmptyCaptions() ? QVariant(colourPink()) : QVariant();
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

// Starts from the base class's flags and opens or closes cells by type, ownership and state. The
// rules mirror the guards in setData() in part, so a change in one place usually needs a look at
// the other.
Qt::ItemFlags ParameterDescribeModel::flags(const QModelIndex& index) const
{
    const Qt::ItemFlags frame = BaseDescribeModel::flags(index);
    // The root (the invalid index) is asked by Qt's views, proxies and model tester for drops:
    // a legal question, answered without a log line.
    if (!index.isValid())
        return frame;
    // The internal pointer of another model's index, such as a proxy's, is not one of this model's
    // nodes, so the cast below must not be reached with it.
    if (index.model() != this) {
        ulvoCritical("ParameterDescribeModel::flags") << "this != index.model()";
        return frame;
    }
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    const DescribeParameter p(node ? node->describe() : Describe());
    if (p.isNull())
        return frame;
    // A closed cell loses the enabled flag too, so views show it as disabled and not merely
    // read-only.
    const Qt::ItemFlags closed = frame & ~(Qt::ItemIsEditable | Qt::ItemIsEnabled);
    const Qt::ItemFlags editable = frame | Qt::ItemIsEditable;
    const bool own = p.gid().isMy();
    switch (index.column()) {
    case ColumnType:
        // The type is locked while work is enabled, as in setData(), but the cell stays enabled
        // and can still be selected or copied if the base class permits it.
        return p.isEnableWork() ? frame : editable;
    case ColumnShortName:
    case ColumnFolder:
        return editable;
    case ColumnOutflow:
        return p.isOutflow() ? closed : editable;
    case ColumnArchive:
        return own ? editable : closed;
    case ColumnSource:
        return (!own || p.isOutflow()) ? closed : editable;
    case ColumnUnits:
    case ColumnViewportMin:
    case ColumnViewportMax:
    case ColumnPrecision:
    case ColumnBordersAlgorithm:
        return p.isAnalog() ? editable : closed;
    case ColumnBorderLL:
    case ColumnBorderL:
    case ColumnBorderH:
    case ColumnBorderHH:
        // The check box switches the border on and off and comes in addition to editing the
        // number.
        return p.isAnalog() ? (editable | Qt::ItemIsUserCheckable) : closed;
    case ColumnConversion:
        return p.isDiscrete() ? editable : closed;
    default:
        return frame;
    }
}

// Compares with a relative tolerance of 1e-12, which absorbs rounding from a trip through an
// editor. For 100 and 100.00000000005 the scaled difference is about 50, not above 100, so they
// are equal; for 100 and 100.001 it is about 1e9, so they differ. Zero equals only zero, however
// small the other number is.
bool ParameterDescribeModel::sameReal(double a, double b)
{
    return std::fabs(a - b) * 1e12 <= std::min(std::fabs(a), std::fabs(b)) || (a == 0.0 && b == 0.0);
}

// Each case compares the new value with the stored one and sets changed only for a real
// difference. The commit and the signal follow once at the end. The base class is asked first, and
// whatever it accepts is finished there.
bool ParameterDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    DescribeParameter p(node->describe());
    bool changed = false;
    // The range of columns to repaint; cases whose edit shows in other columns widen it.
    int first = index.column();
    int last = index.column();
    const int column = index.column();
    const bool check = role == Qt::CheckStateRole;
    // Only borders have a check box; without this test a check state would be written as a value
    // into other columns.
    if (check && (column < ColumnBorderLL || column > ColumnBorderHH))
        return false;

    switch (column) {
    case ColumnName:
        if (value.toString() != node->name()) {
            p.setName(value.toString());
            changed = true;
        }
        break;
    case ColumnType: {
        if (p.isEnableWork())
            break;
        const auto type = valueAs<DescribeParameter::Type>(value);
        // The value may hold the enumeration itself or a plain number, and both are brought to an
        // integer code.
        const int code = value.canConvert<DescribeParameter::Type>() ? int(type) : value.toInt();
        const auto wanted = DescribeParameter::Type(code);
        // A number may name no type at all, so only these four are let through; any other leaves
        // the record as it is.
        const bool known = wanted == DescribeParameter::Type::Analog || wanted == DescribeParameter::Type::Discrete ||
                           wanted == DescribeParameter::Type::Outflow || wanted == DescribeParameter::Type::String;
        if (!known || wanted == p.type())
            break;
        p.setType(wanted);
        // Runs after setType() to give the record the settings of its new type. Nearly every
        // following column depends on the type, so the repaint reaches up to the conversion.
        DescribeParameter::initializeDescribeParameterForType(wanted, p);
        changed = true;
        first = ColumnType;
        last = ColumnConversion;
        break;
    }
    case ColumnShortName:
        if (value.toString() != p.shortName()) {
            p.setShortName(value.toString());
            changed = true;
        }
        break;
    case ColumnFolder: {
        // A value that does not convert counts as a default-constructed id; the outflow, archive
        // and source cases below do the same.
        const GID_Folder folder = value.canConvert<GID_Folder>() ? value.value<GID_Folder>() : GID_Folder();
        if (folder.toUINT() != p.gidFolder().toUINT()) {
            p.setGidFolder(folder);
            changed = true;
        }
        break;
    }
    case ColumnOutflow: {
        const GID_Par out = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (out != p.gidOutflow()) {
            p.setGidOutflow(out);
            changed = true;
        }
        break;
    }
    case ColumnArchive: {
        const GID_Archive archive = value.canConvert<GID_Archive>() ? value.value<GID_Archive>() : GID_Archive();
        if (archive.toUINT() != p.gidArchive().toUINT()) {
            p.setGidArchive(archive);
            changed = true;
        }
        break;
    }
    case ColumnSource: {
        const GID_Source source = value.canConvert<GID_Source>() ? value.value<GID_Source>() : GID_Source();
        // Unlike the other cases there is no comparison here: the answer of connectToSource()
        // decides whether anything is committed and repainted.
        changed = p.connectToSource(source);
        break;
    }
    case ColumnUnits:
        if (value.toString() != p.units()) {
            p.setUnits(value.toString());
            changed = true;
            // A discrete parameter keeps its conversion text in the units, so this edit can change
            // the conversion cell as well.
            if (p.isDiscrete()) {
                first = ColumnType;
                last = ColumnConversion;
            }
        }
        break;
    case ColumnViewportMin:
    case ColumnViewportMax:
    case ColumnPrecision:
    case ColumnBorderLL:
    case ColumnBorderL:
    case ColumnBorderH:
    case ColumnBorderHH:
    case ColumnBordersAlgorithm: {
        if (!p.isAnalog())
            break;
        PropertyAnalogParameter a = p.propertyAnalog();
        if (column == ColumnPrecision) {
            if (value.toInt() != a.precision()) {
                a.setPrecision(value.toInt());
                changed = true;
            }
        } else if (column == ColumnBordersAlgorithm) {
            const auto type = value.canConvert<BorderAlgorithm::Type>() ? value.value<BorderAlgorithm::Type>()
                                                                        : BorderAlgorithm::Type::Nothing;
            BorderAlgorithm algorithm = a.bordersAlgorithm();
            if (type != algorithm.type()) {
                algorithm.setType(type);
                changed = true;
            }
        } else if (check) {
            // Qt::Checked is 2, so 1, the partially checked state, counts as off.
            const bool on = value.toInt() == Qt::Checked;
            const Border b = borderOf(a, column);
            if (on != b.active) {
                a.setActivedBorder(fieldOf(kBorderFields, column).flag, on);
                changed = true;
            }
        } else {
            const double v = value.toDouble();
            const RealField& field = fieldOf(kRealFields, column);
            // An editor that is closed without a real change causes no commit, even if the number
            // was rounded on the way.
            if (!sameReal(v, (a.*field.get)())) {
                (a.*field.set)(v);
                changed = true;
            }
        }
        break;
    }
    case ColumnConversion: {
        if (!p.isDiscrete())
            break;
        const ConversionDiscreteParameter now(p);
        const ConversionDiscreteParameter wanted = value.canConvert<ConversionDiscreteParameter>()
                                                       ? value.value<ConversionDiscreteParameter>()
                                                       : ConversionDiscreteParameter();
        if (wanted != now) {
            // The conversion is stored in two places: its text goes to the units, and the captions
            // are taken over only when the new conversion carries a record that has them.
            p.setUnits(wanted.toString());
            if (!wanted.describe().isNull())
                p.setPropertyDiscrete(wanted.describe().propertyDiscrete());
            changed = true;
            first = ColumnType;
            last = ColumnConversion;
        }
        break;
    }
    default:
        break;
    }
    // An edit that changes nothing ends here, without a commit or a signal.
    if (!changed)
        return false;
    // The cells are refreshed either way: they show what the record holds. A refusal answers false.
    const bool committed = updateDescribe(p);
    emit dataChanged(this->index(index.row(), first), this->index(index.row(), last), {});
    return committed;
}

// Writes the properties of the first copied parameter into the selected cells, each cell taking
// the property of its own column. Further copies are ignored. Every write goes through setData(),
// so its type and lock checks apply and each one is committed separately.
bool ParameterDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const QList<DescribeParameterDummy> copies = Clipboard::putListParameterFromClipboard();
    if (copies.isEmpty())
        return false;
    const DescribeParameter donor = copies.first();
    return replaceCells(indexes, [&](const QModelIndex& index) {
        auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
        const DescribeParameter target(node ? node->describe() : Describe());
        // A cell without a record is skipped. The function answers true in every case, so a value
        // that setData() refuses is not reported through it.
        if (target.isNull())
            return true;
        // Type-specific properties pass only between two parameters of the same kind; for a mixed
        // pair the cell keeps its content.
        const bool analog = donor.isAnalog() && target.isAnalog();
        const bool discrete = donor.isDiscrete() && target.isDiscrete();
        switch (index.column()) {
        case ColumnName:
            setData(index, donor.name());
            break;
        case ColumnStatus:
            // The switch in setData() has no case for the status column, so this write is left to
            // the base class.
            setData(index, donor.isEnableWork() ? 2 : 0);
            break;
        case ColumnType:
            setData(index, QVariant::fromValue(donor.type()));
            break;
        case ColumnShortName:
            setData(index, donor.shortName());
            break;
        case ColumnFolder:
            setData(index, donor.gidFolder().toVariant());
            break;
        case ColumnOutflow:
            setData(index, donor.gidOutflow().toVariant());
            break;
        case ColumnArchive:
            setData(index, donor.gidArchive().toVariant());
            break;
        case ColumnUnits:
            setData(index, donor.units());
            break;
        case ColumnViewportMin:
            if (analog)
                setData(index, donor.propertyAnalog().minViewport());
            break;
        case ColumnViewportMax:
            if (analog)
                setData(index, donor.propertyAnalog().maxViewport());
            break;
        case ColumnPrecision:
            if (analog)
                setData(index, donor.propertyAnalog().precision());
            break;
        case ColumnBordersAlgorithm:
            if (analog)
                setData(index, QVariant::fromValue(donor.propertyAnalog().bordersAlgorithm().type()));
            break;
        case ColumnBorderLL:
        case ColumnBorderL:
        case ColumnBorderH:
        case ColumnBorderHH:
            if (analog) {
                const Border b = borderOf(donor.propertyAnalog(), index.column());
                // A border takes two writes, the number and then the check state: a donor border
                // of 10 that is off leaves 10 in the cell with the box empty.
                setData(index, b.value);
                setData(index, b.active ? 2 : 0, Qt::CheckStateRole);
            }
            break;
        case ColumnConversion:
            if (discrete)
                setData(index, ConversionDiscreteParameter(donor).toVariant());
            break;
        // Id, online value, source and hardware address are not taken from the copy, so pasting
        // does not connect an input to a second parameter.
        default:
            break;
        }
        return true;
    });
}
