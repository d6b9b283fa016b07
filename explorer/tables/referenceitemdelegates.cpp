#include "explorer/tables/referenceitemdelegates.h"

#include "explorer/tables/variantas_p.h"

#include "explorer/controls/logicvalue.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/referenceedit.h"

#include "core/lists/filterdescribelist.h"
#include "core/model/conversiondiscrete.h"
#include "core/model/describearchive.h"
#include "core/model/describefolder.h"
#include "core/model/describeinput.h"
#include "core/model/describeparameter.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"
#include "core/types/gidsource.h"
#include "widgets/describe/nodemodeldescribe.h"

#include <QCoreApplication>
#include <QToolButton>

// The tables' own pictures live in a static library: their resource is registered by hand.
static void initTablesImages()
{
    Q_INIT_RESOURCE(tablesimages);
}

namespace {

void registerImages()
{
    static const bool once = (initTablesImages(), true);
    (void)once;
}

constexpr int kRecordRole = Qt::UserRole + 2;

using tables::variantAs;

QIcon icon(const char* path)
{
    return QIcon(QString::fromLatin1(path));
}

DescribeParameter rowParameter(const QModelIndex& index)
{
    return DescribeParameter(index.data(kRecordRole).value<Describe>());
}

QIcon typeIconOf(const DescribeParameter& parameter)
{
    return QIcon(DescribeParameter::typeIcon(parameter.type()));
}

} // namespace

// ---- archive

ArchiveItemDelegate::ArchiveItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_external(icon(":/Resources/external_database.png")),
      m_archive(icon(":/Resources/database.png")), m_none(icon(":/Resources/cancel_gray.png"))
{
    registerImages();
    m_external = icon(":/Resources/external_database.png");
}

void ArchiveItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter = rowParameter(index);
    QIcon shown;
    if (!parameter.isNull()) {
        const GID_Archive archive = parameter.gidArchive();
        if (!parameter.gid().isMy())
            shown = m_external;
        else if (archive.isEmpty())
            shown = m_none;
        else if (!DescribeArchive::find(archive).isNull())
            shown = m_archive;
    }
    if (shown.isNull()) {
        // The model's decoration stays.
        QStyleOptionViewItem copy(option);
        initStyleOption(&copy, index);
        shown = copy.icon;
    }
    paintCell(painter, option, index, shown, CellFont::Application);
}

QWidget* ArchiveItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ArchiveEditWidget(parent);
    editor->button()->setAutoRaise(false);
    editor->setFrameShape(QFrame::StyledPanel);
    connect(editor, &ArchiveEditWidget::gidArchiveChanged, this, &ArchiveItemDelegate::commitSender);
    return editor;
}

void ArchiveItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* edit = qobject_cast<ArchiveEditWidget*>(editor);
    if (!edit)
        return;
    const DescribeParameter parameter = rowParameter(index);
    // Only an external parameter marks the editor: its archive is shown, not edited.
    if (!parameter.isNull() && !parameter.gid().isMy())
        edit->setExternalArchive(true);
    edit->setGidArchive(variantAs<GID_Archive>(index.data(Qt::EditRole)));
}

void ArchiveItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ArchiveEditWidget*>(editor))
        model->setData(index, edit->gidArchive().toVariant(), Qt::EditRole);
}

// ---- folder

FolderItemDelegate::FolderItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_folder(icon(":/Resources/folder.png")), m_none(icon(":/Resources/folder_gray.png")),
      m_missing(icon(":/Resources/exclamation.png"))
{
    registerImages();
    m_none = icon(":/Resources/folder_gray.png");
}

void FolderItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GID_Folder folder = variantAs<GID_Folder>(index.data(Qt::EditRole));
    const QIcon& shown = folder.isEmpty() ? m_none : !DescribeFolder::find(folder).isNull() ? m_folder : m_missing;
    paintCell(painter, option, index, shown, CellFont::FontRole);
}

QSize FolderItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

QWidget* FolderItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new FolderEditWidget(parent);
    editor->button()->setAutoRaise(false);
    editor->setFrameShape(QFrame::StyledPanel);
    connect(editor, &FolderEditWidget::gidFolderChanged, this, &FolderItemDelegate::commitSender);
    return editor;
}

void FolderItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<FolderEditWidget*>(editor))
        edit->setGidFolder(variantAs<GID_Folder>(index.data(Qt::EditRole)));
}

void FolderItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<FolderEditWidget*>(editor))
        model->setData(index, edit->gidFolder().toVariant(), Qt::EditRole);
}

// ---- outflow

OutflowItemDelegate::OutflowItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_none(icon(":/Resources/warning.png")), m_missing(icon(":/Resources/exclamation.png"))
{
}

void OutflowItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter = rowParameter(index);
    if (!parameter.isNull() && parameter.isOutflow()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const GID_Par out = variantAs<GID_Par>(index.data(Qt::EditRole));
    if (out.isEmpty()) {
        paintCell(painter, option, index, m_none,
                  QCoreApplication::translate("OutflowItemDelegate", "Outflow is not assigned"), CellFont::FontRole);
        return;
    }
    const DescribeParameter found = DescribeParameter::find(out);
    if (!found.isNull())
        paintCell(painter, option, index, typeIconOf(found), index.data(Qt::DisplayRole).toString(), CellFont::FontRole);
    else
        paintCell(painter, option, index, m_missing,
                  QCoreApplication::translate("OutflowItemDelegate", "Outflow <%1> is not found").arg(out.toString()),
                  CellFont::FontRole);
}

QSize OutflowItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

QWidget* OutflowItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new OutflowEditWidget(parent);
    editor->button()->setAutoRaise(false);
    connect(editor, &OutflowEditWidget::gidParameterChanged, this, &OutflowItemDelegate::commitSender);
    return editor;
}

void OutflowItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<OutflowEditWidget*>(editor))
        edit->setGidParameter(variantAs<GID_Par>(index.data(Qt::EditRole)));
}

void OutflowItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<OutflowEditWidget*>(editor))
        model->setData(index, edit->gidParameter().toVariant(), Qt::EditRole);
}

// ---- receiver

ReceiverItemDelegate::ReceiverItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_none(icon(":/Resources/warning.png")), m_missing(icon(":/Resources/exclamation.png"))
{
}

ReceiverItemDelegate::~ReceiverItemDelegate()
{
    if (m_filter)
        m_filter->Release();
}

void ReceiverItemDelegate::setFilterParameter(AbstractFilterDescibeList* filter)
{
    if (filter == m_filter)
        return;
    if (filter)
        filter->AddRef();
    if (m_filter)
        m_filter->Release();
    m_filter = filter;
}

QString ReceiverItemDelegate::receiverText(const QVariant& value) const
{
    const GID_Par gid = variantAs<GID_Par>(value);
    if (gid.isEmpty())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter is not specified");
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter <%1> is not found").arg(gid.toString());
    return displayMode == 1 ? parameter.name() : gid.toString();
}

void ReceiverItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    if (value.userType() != qMetaTypeId<GID_Par>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const GID_Par gid = value.value<GID_Par>();
    QIcon shown = m_none;
    if (!gid.isEmpty()) {
        const DescribeParameter parameter = DescribeParameter::find(gid);
        shown = parameter.isNull() ? m_missing : typeIconOf(parameter);
    }
    paintCell(painter, option, index, shown, receiverText(value), CellFont::FontRole);
}

QWidget* ReceiverItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new ReceiverEditWidget(parent);
    editor->setFrameShape(QFrame::StyledPanel);
    const Describe record = index.data(kRecordRole).value<Describe>();
    if (record.isValid()) {
        if (record.isDescribeDevice() || record.isDescribeAlgorithm() || record.isDescribeComplex() ||
            record.isDescribeModule()) {
            editor->setNameNewReceiver(NodeModelDescribe::nameDescribe(record));
            editor->setScopeParameter(2);
        } else if (record.isDescribeInput()) {
            const DescribeInput input(record);
            editor->setNameNewReceiver(NodeModelDescribe::nameDescribe(record));
            if (input.isAnalog())
                editor->setScopeParameter(1);
            else if (input.isDiscrete())
                editor->setScopeParameter(2);
            else if (input.isString())
                editor->setScopeParameter(8);
        } else {
            ulvoWarning("ReceiverItemDelegate::createEditor")
                << "Use unsupported type describe" << record.typeDescribeString();
            editor->setScopeParameter(15);
        }
    }
    editor->setFilterParameter(m_filter);
    editor->button()->setAutoRaise(false);
    connect(editor, &ReceiverEditWidget::gidParameterChanged, this, &ReceiverItemDelegate::commitSender);
    return editor;
}

void ReceiverItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ReceiverEditWidget*>(editor))
        edit->setGidParameter(variantAs<GID_Par>(index.data(Qt::EditRole)));
}

void ReceiverItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ReceiverEditWidget*>(editor))
        model->setData(index, edit->property("gidParameter").value<GID_Par>().toVariant(), Qt::EditRole);
}

// ---- source

SourceItemDelegate::SourceItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_missing(icon(":/Resources/exclamation.png")), m_none(icon(":/Resources/warning.png")),
      m_external(icon(":/Resources/external_source.png"))
{
}

QIcon SourceItemDelegate::sourceIcon(const QModelIndex& index) const
{
    const DescribeParameter parameter = rowParameter(index);
    if (parameter.isNull() || parameter.isOutflow())
        return {};
    if (!parameter.isValidGidSource())
        return m_missing;
    const bool own = parameter.gid().isMy();
    const GID_Source source = parameter.gidSource();
    if (source.isEmpty())
        return own ? m_none : m_external;
    if (source.isInput()) {
        const GID_Input address = source.gidInput();
        if (address.isComplex())
            return icon(":/Resources/complex.png");
        if (address.isModule())
            return icon(":/Resources/module.png");
        if (!own)
            return m_external;
        const DescribeInput input = DescribeInput::find(address);
        return input.isNull() ? m_missing : QIcon(DescribeInput::typeIcon(input.type()));
    }
    if (source.isParameter()) {
        const DescribeParameter donor = DescribeParameter::find(source.gidParameter());
        return donor.isNull() ? m_missing : typeIconOf(donor);
    }
    return {};
}

void SourceItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, sourceIcon(index), CellFont::FontRole);
}

QWidget* SourceItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new SourceEditWidget(parent);
    editor->setFrameShape(QFrame::StyledPanel);
    const DescribeParameter parameter = rowParameter(index);
    if (!parameter.isNull())
        editor->setScopeParameter(unsigned(parameter.scopeFromType()));
    editor->button()->setAutoRaise(false);
    connect(editor, &SourceEditWidget::sourceChanged, this, &SourceItemDelegate::commitSender);
    return editor;
}

void SourceItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<SourceEditWidget*>(editor))
        edit->setSource(variantAs<GID_Source>(index.data(Qt::EditRole)));
}

void SourceItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<SourceEditWidget*>(editor))
        model->setData(index, QVariant::fromValue(edit->source()), Qt::EditRole);
}

// ---- script file

void ScriptFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, QIcon(), CellFont::FontRole);
}

QWidget* ScriptFileDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ScriptFileEdit(parent);
    editor->button()->setAutoRaise(false);
    connect(editor, &ScriptFileEdit::fileNameChanged, this, &ScriptFileDelegate::commitSender);
    return editor;
}

void ScriptFileDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ScriptFileEdit*>(editor))
        edit->setFileName(index.data(Qt::EditRole).toString());
}

void ScriptFileDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ScriptFileEdit*>(editor))
        model->setData(index, edit->fileName(), Qt::EditRole);
}

// ---- display conversion of a logic parameter

QWidget* ConversionLogicParameterItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                            const QModelIndex&) const
{
    auto* editor = new ConversionLogicParameterEditor(parent);
    editor->setFrameShape(QFrame::StyledPanel);
    return editor;
}

void ConversionLogicParameterItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ConversionLogicParameterEditor*>(editor))
        edit->setConversion(variantAs<ConversionDiscreteParameter>(index.data(Qt::EditRole)));
}

void ConversionLogicParameterItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                                        const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ConversionLogicParameterEditor*>(editor))
        model->setData(index, QVariant::fromValue(edit->widget()->conversion()), Qt::EditRole);
}
