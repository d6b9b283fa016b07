/*
 * Serves the tables of complexes and of modules with one shared implementation. The shared class
 * reaches a record's identifier, name, diagnostic parameter and options only through the Fields
 * object given to its constructor, so it needs no knowledge of the record type. The status column
 * is fed by LiveValues, which holds an event source per node; statusCell turns the latest event
 * into text, icon and colours. The two derived classes choose the Fields, set up the clipboard
 * functions and fill the root with their records.
 */
#include "explorer/tables/diagnosticmodel.h"

#include "explorer/shell/eventsourcedebug.h"
#include "explorer/tables/livevalues.h"

#include "core/lists/describecomplexlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "platform/clipboard/clipboard.h"
#include "widgets/statusicons.h"

#include <QColor>
#include <QPixmap>

DiagnosticDescribeModel::DiagnosticDescribeModel(std::unique_ptr<const Fields> fields,
                                                 std::unique_ptr<ConfigIoDriver> config, QObject* parent)
    : BaseDescribeModel(parent), m_fields(std::move(fields)), m_config(std::move(config)),
      m_live(new LiveValues(this, ColumnDiagStatus))
{
    // The status column has a title but is not editable below, since its content comes from the
    // event source and not from the record.
    setOwnColumns({QT_TR_NOOP("Diag.parameter"), QT_TR_NOOP("Diag.status"), QT_TR_NOOP("Options")});
    setEditableColumns({ColumnDiagParameter, ColumnOptions});
}

// The live entries are cleared in the destructor body, while m_fields and the other members still
// exist; their sources were created with a pointer to this model.
DiagnosticDescribeModel::~DiagnosticDescribeModel() { m_live->clear(); }

int DiagnosticDescribeModel::liveSourceCount() const { return m_live->count(); }

QVariant DiagnosticDescribeModel::statusCell(NodeModelDescribe& node, int role) const
{
    const Describe record = node.describe();
    // The entry is requested before the isWorking test, so a record that is not working gets its
    // request too. The lambda makes the source: it follows the diagnostic parameter if one is set,
    // otherwise the record's own identifier. The const_cast is needed because cells are read
    // through a const method while the source takes a mutable model.
    const LiveValues::Entry* entry = m_live->entry(&node, [&](UINT key) {
        auto* self = const_cast<DiagnosticDescribeModel*>(this);
        constexpr auto posts = AbstractValueSource::Realtime | AbstractValueSource::ReflectFireEvent;
        const GID_Par diag = m_fields->diagParameter(record);
        if (!diag.isEmpty())
            return new EventSourceDebug(self, diag, key, posts);
        return new EventSourceDebug(self, m_fields->gid(record), key, posts);
    });
    // A record that is not working shows only dots; the empty answer for other roles keeps an old
    // icon or colour from suggesting a current state.
    if (!record.isWorking()) {
        if (role == Qt::DisplayRole)
            return QStringLiteral("...");
        return {};
    }
    // Without an entry the placeholder event is used, so the roles below need no null check.
    const ValueEvent event = entry ? entry->event : LiveValues::placeholder();
    switch (role) {
    case Qt::DisplayRole:
        return QStringLiteral("%1 (%2)").arg(event.state().toString(CStateObjectBase::EStateView(1)),
                                            event.time().toString(QStringLiteral("hh:mm:ss.zzz dd.MM.yyyy")));
    case Qt::DecorationRole:
        // Only the low five bits of the code select the icon: 0x25 gives 5.
        return getPixmapStatus(event.state().code() & 0x1F, true);
    case Qt::BackgroundRole: {
        const QColor front = event.state().colorFront();
        // Moves each channel nine tenths of the way to 1.0, which leaves a pale shade: 0 becomes
        // 0.9, 0.5 becomes 0.95 and 1 stays 1. Alpha takes the same path, so the result is nearly
        // opaque, and inputs from 0 to 1 stay within the range setRgbF accepts.
        auto tint = [](double f) { return 1.0 + (f - 1.0) * 0.1; };
        QColor c;
        c.setRgbF(tint(front.redF()), tint(front.greenF()), tint(front.blueF()), tint(front.alphaF()));
        return c;
    }
    case Qt::ForegroundRole:
        // The text takes the state's back colour, because the cell's background is made from its
        // front colour.
        return event.state().colorBack();
    case NameRole:
        return event.data();
    default:
        return {};
    }
}

QVariant DiagnosticDescribeModel::recordData(NodeModelDescribe& node, int column, int role) const
{
    const Describe& record = node.describe();
    switch (column) {
    case ColumnId:
        if (role == Qt::DisplayRole)
            return m_fields->gid(record).toString();
        if (role == Qt::DecorationRole)
            return node.baseImage();
        if (role == NameRole)
            return m_fields->gid(record).toUINT();
        return {};
    case ColumnDiagParameter:
        return parameterCell(m_fields->diagParameter(record), role);
    case ColumnDiagStatus:
        return statusCell(node, role);
    case ColumnOptions:
        return textCell(m_fields->options(record), role);
    default:
        return {};
    }
}

// Returns whether something was written. The name is stored without a comparison and so reports a
// change even when the text is the same.
bool DiagnosticDescribeModel::writeRecord(const Describe& record, int column, const QVariant& value)
{
    const Fields& f = *m_fields;
    switch (column) {
    case ColumnName:
        f.setName(record, value.toString());
        return true;
    case ColumnDiagParameter: {
        const GID_Par gid = parameterOf(value);
        if (gid == f.diagParameter(record))
            return false;
        f.setDiagParameter(record, gid);
        return true;
    }
    case ColumnOptions: {
        QString normal;
        // optionsDiffer also delivers the normal form, and that is what gets stored, not the text
        // as typed.
        if (!optionsDiffer(f.options(record), value.toString(), &normal))
            return false;
        f.setOptions(record, normal);
        return true;
    }
    default:
        return false;
    }
}

QVariant DiagnosticDescribeModel::replaceValue(const Describe& source, int column) const
{
    if (column == ColumnDiagParameter)
        return m_fields->diagParameter(source).toVariant();
    if (column == ColumnOptions)
        return m_fields->options(source);
    return {};
}

// ---- complexes

ComplexDescribeModel::ComplexDescribeModel(const DescribeDevice& device, QObject* parent)
    : DiagnosticDescribeModel(std::make_unique<FieldsOf<DescribeComplex>>(), std::make_unique<ConfigIoDriver>(device),
                              parent),
      m_device(device)
{
    // The insert functions need the target device, so they are lambdas that read m_device when
    // called. They capture this and must not be used after the model is gone.
    setClipboardKind(clipboardKind(
        &Clipboard::isDescribeComplexAvailable, &Clipboard::putListComplexFromClipboard,
        [this] { return Clipboard::putFromClipboardInsertToListComplex(m_device.gid()); },
        [this] { return Clipboard::putFromFileInsertToListComplex(m_device.gid()); }));
}

ComplexDescribeModel::~ComplexDescribeModel() = default;

void ComplexDescribeModel::initializeRoot()
{
    // The list of complexes spans all drivers, so the filter narrows it to this device. The local
    // reference keeps the filter alive during the call; after Release the pointer must not be used
    // here.
    auto* filter = new DescribeComplexList::FilterByIoDriver(m_device.gid());
    filter->AddRef();
    appendListComplex(rootItem(), GID_List::gidListComplex(), filter);
    filter->Release();
    BaseDescribeModel::initializeRoot();
}

// ---- modules

ModuleDescribeModel::ModuleDescribeModel(const DescribeComplex& complex, QObject* parent)
    : DiagnosticDescribeModel(std::make_unique<FieldsOf<DescribeModule>>(), std::make_unique<ConfigIoDriver>(complex),
                              parent),
      m_complex(complex)
{
    setClipboardKind(clipboardKind(
        &Clipboard::isDescribeModuleAvailable, &Clipboard::putListModuleFromClipboard,
        [this] { return Clipboard::putFromClipboardInsertToListModule(m_complex); },
        [this] { return Clipboard::putFromFileInsertToListModule(m_complex); }));
}

ModuleDescribeModel::~ModuleDescribeModel() = default;

void ModuleDescribeModel::initializeRoot()
{
    // The list already belongs to this one complex, so no filter is needed.
    appendListModule(rootItem(), m_complex.gidListModule(), nullptr);
    BaseDescribeModel::initializeRoot();
}

