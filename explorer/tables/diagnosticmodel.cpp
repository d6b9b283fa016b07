#include "explorer/tables/diagnosticmodel.h"

#include "explorer/shell/eventsourcedebug.h"
#include "explorer/tables/livevalues.h"

#include "core/lists/describecomplexlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/types/options.h"
#include "platform/clipboard/clipboard.h"
#include "widgets/statusicons.h"

#include <QColor>
#include <QPixmap>

DiagnosticDescribeModel::DiagnosticDescribeModel(QObject* parent)
    : BaseDescribeModel(parent), m_live(new LiveValues(this, ColumnDiagStatus))
{
}

DiagnosticDescribeModel::~DiagnosticDescribeModel() { m_live->clear(); }

int DiagnosticDescribeModel::columnCount(const QModelIndex&) const { return ColumnCount; }

int DiagnosticDescribeModel::liveSourceCount() const { return m_live->count(); }

QVariant DiagnosticDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    const QVariant frame = BaseDescribeModel::headerData(section, orientation, role);
    if (frame.isValid() || orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return frame;
    switch (section) {
    case ColumnDiagParameter:
        return tr("Diag.parameter");
    case ColumnDiagStatus:
        return tr("Diag.status");
    case ColumnOptions:
        return tr("Options");
    default:
        return {};
    }
}

QVariant DiagnosticDescribeModel::statusCell(NodeModelDescribe* node, int role) const
{
    const Describe record = node->describe();
    const LiveValues::Entry* entry = m_live->entry(node, [&](UINT key) {
        auto* self = const_cast<DiagnosticDescribeModel*>(this);
        constexpr auto posts = AbstractValueSource::Realtime | AbstractValueSource::ReflectFireEvent;
        const GID_Par diag = diagParameterOf(record);
        if (!diag.isEmpty())
            return new EventSourceDebug(self, diag, key, posts);
        return new EventSourceDebug(self, gidOf(record), key, posts);
    });
    if (!record.isWorking()) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("...");
        return {};
    }
    const ValueEvent event = entry ? entry->event : LiveValues::placeholder();
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1 (%2)").arg(event.state().toString(CStateObjectBase::EStateView(1)),
                                            event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy")));
    case Qt::DecorationRole:
        return getPixmapStatus(event.state().code() & 0x1F, true);
    case Qt::BackgroundRole: {
        const QColor front = event.state().colorFront();
        auto tint = [](double f) { return 1.0 + (f - 1.0) * 0.1; };
        QColor c;
        c.setRgbF(tint(front.redF()), tint(front.greenF()), tint(front.blueF()), tint(front.alphaF()));
        return c;
    }
    case Qt::ForegroundRole:
        return event.state().colorBack();
    case NameRole:
        return event.data();
    default:
        return {};
    }
}

QVariant DiagnosticDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.column() >= ColumnCount)
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return BaseDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return {};
    const Describe record = node->describe();
    switch (index.column()) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return gidOf(record).toString();
        if (role == Qt::DecorationRole)
            return node->baseImage();
        if (role == NameRole)
            return gidOf(record).toUINT();
        break;
    case ColumnDiagParameter: {
        const QVariant cell = parameterCell(diagParameterOf(record), role);
        if (cell.isValid())
            return cell;
        break;
    }
    case ColumnDiagStatus: {
        const QVariant value = statusCell(node, role);
        if (value.isValid())
            return value;
        break;
    }
    case ColumnOptions:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
            return optionsOf(record);
        break;
    default:
        break;
    }
    return BaseDescribeModel::data(index, role);
}

Qt::ItemFlags DiagnosticDescribeModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = BaseDescribeModel::flags(index);
    if (index.isValid() && (index.column() == ColumnDiagParameter || index.column() == ColumnOptions))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DiagnosticDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (BaseDescribeModel::setData(index, value, role))
        return true;
    if (!index.isValid() || index.row() < 0 || role != Qt::EditRole)
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    Describe record = node->describe();
    switch (index.column()) {
    case ColumnName:
        if (value.toString() == node->name())
            return false;
        setName(record, value.toString());
        break;
    case ColumnDiagParameter: {
        const GID_Par gid = value.canConvert<GID_Par>() ? value.value<GID_Par>() : GID_Par();
        if (gid == diagParameterOf(record))
            return false;
        setDiagParameter(record, gid);
        break;
    }
    case ColumnOptions: {
        const Options wanted(value.toString());
        if (wanted == Options(optionsOf(record)))
            return false;
        setOptions(record, wanted.toString());
        break;
    }
    default:
        return false;
    }
    if (!updateDescribe(record))
        return false;
    emit dataChanged(index, index);
    return true;
}

bool DiagnosticDescribeModel::replaceFromClipboard(const QModelIndexList& indexes)
{
    if (indexes.isEmpty())
        return false;
    const Describe source = clipboardSource();
    if (source.isNull())
        return false;
    return replaceCells(indexes, [&](const QModelIndex& index) {
        switch (index.column()) {
        case ColumnName:
            setData(index, NodeModelDescribe::nameDescribe(source));
            break;
        case ColumnStatus:
            setData(index, source.isEnableWork() ? 2 : 0);
            break;
        case ColumnDiagParameter:
            setData(index, diagParameterOf(source).toVariant());
            break;
        case ColumnOptions:
            setData(index, optionsOf(source));
            break;
        default:
            break;
        }
        return true;
    });
}

// ---- complexes

ComplexDescribeModel::ComplexDescribeModel(const DescribeDevice& device, QObject* parent)
    : DiagnosticDescribeModel(parent), m_device(device), m_config(std::make_unique<ConfigIoDriver>(device))
{
    setClipboardKind({[] { return Clipboard::isDescribeComplexAvailable(); },
                      [] { return int(Clipboard::putListComplexFromClipboard().size()); },
                      [this] { return Clipboard::putFromClipboardInsertToListComplex(m_device.gid()); },
                      [this] { return Clipboard::putFromFileInsertToListComplex(m_device.gid()); }});
}

ComplexDescribeModel::~ComplexDescribeModel() = default;

void ComplexDescribeModel::initializeRoot()
{
    auto* filter = new DescribeComplexList::FilterByIoDriver(m_device.gid());
    filter->AddRef();
    appendListComplex(rootItem(), GID_List::gidListComplex(), filter);
    filter->Release();
    BaseDescribeModel::initializeRoot();
}

GID_Input ComplexDescribeModel::gidOf(const Describe& record) const { return DescribeComplex(record).gid(); }
GID_Par ComplexDescribeModel::diagParameterOf(const Describe& record) const
{
    return DescribeComplex(record).gidDiagParameter();
}
QString ComplexDescribeModel::optionsOf(const Describe& record) const { return DescribeComplex(record).options(); }
void ComplexDescribeModel::setName(Describe& record, const QString& name) const { DescribeComplex(record).setName(name); }
void ComplexDescribeModel::setDiagParameter(Describe& record, const GID_Par& gid) const
{
    DescribeComplex(record).setGidDiagParameter(gid);
}
void ComplexDescribeModel::setOptions(Describe& record, const QString& options) const
{
    DescribeComplex(record).setOptions(options);
}
Describe ComplexDescribeModel::clipboardSource() const
{
    m_source = Clipboard::putListComplexFromClipboard();
    return m_source.isEmpty() ? Describe() : Describe(m_source.first());
}
// ---- modules

ModuleDescribeModel::ModuleDescribeModel(const DescribeComplex& complex, QObject* parent)
    : DiagnosticDescribeModel(parent), m_complex(complex), m_config(std::make_unique<ConfigIoDriver>(complex))
{
    setClipboardKind({[] { return Clipboard::isDescribeModuleAvailable(); },
                      [] { return int(Clipboard::putListModuleFromClipboard().size()); },
                      [this] { return Clipboard::putFromClipboardInsertToListModule(m_complex); },
                      [this] { return Clipboard::putFromFileInsertToListModule(m_complex); }});
}

ModuleDescribeModel::~ModuleDescribeModel() = default;

void ModuleDescribeModel::initializeRoot()
{
    appendListModule(rootItem(), m_complex.gidListModule(), nullptr);
    BaseDescribeModel::initializeRoot();
}

GID_Input ModuleDescribeModel::gidOf(const Describe& record) const { return DescribeModule(record).gid(); }
GID_Par ModuleDescribeModel::diagParameterOf(const Describe& record) const
{
    return DescribeModule(record).gidDiagParameter();
}
QString ModuleDescribeModel::optionsOf(const Describe& record) const { return DescribeModule(record).options(); }
void ModuleDescribeModel::setName(Describe& record, const QString& name) const { DescribeModule(record).setName(name); }
void ModuleDescribeModel::setDiagParameter(Describe& record, const GID_Par& gid) const
{
    DescribeModule(record).setGidDiagParameter(gid);
}
void ModuleDescribeModel::setOptions(Describe& record, const QString& options) const
{
    DescribeModule(record).setOptions(options);
}
Describe ModuleDescribeModel::clipboardSource() const
{
    m_source = Clipboard::putListModuleFromClipboard();
    return m_source.isEmpty() ? Describe() : Describe(m_source.first());
}
