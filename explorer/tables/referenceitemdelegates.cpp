/*
 * Paints and edits table cells that refer to another record, a script file or a display
 * conversion. Each constructor hands EditorItemDelegate three lambdas: one makes the editor, one
 * fills it from Qt::EditRole, one reads its value back. Painting is separate: a paint method works
 * out the state of the reference, picks an icon and in some cases a text, and passes them to
 * paintCell. The row's own record comes from the model under kRecordRole. Lookups are repeated at
 * each paint, so a record deleted meanwhile shows as missing at the next repaint.
 */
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
    // The wrapper stands outside the unnamed namespace because Q_INIT_RESOURCE declares an
    // external function; inside a namespace that declaration would name a different, undefined
    // symbol.
    Q_INIT_RESOURCE(tablesimages);
}

namespace {

void registerImages()
{
    // The local static is initialised on the first call only, so the resource is registered once
    // however many delegates are built; the comma expression runs the registration and then yields
    // true.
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
    // An absent record gives a default-made Describe, so the callers ask isNull() before they rely
    // on the parameter.
    return DescribeParameter(index.data(kRecordRole).value<Describe>());
}

QIcon typeIconOf(const DescribeParameter& parameter)
{
    return QIcon(DescribeParameter::typeIcon(parameter.type()));
}

} // namespace

// ---- archive

ArchiveItemDelegate::ArchiveItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<ArchiveEditWidget>(
                             [this](QWidget* parent, const QModelIndex&) -> QWidget* {
                                 // The lambdas are built before the base class is constructed, but
                                 // this is used only later: EditorItemDelegate stores them and
                                 // runs them from createEditor, setEditorData and setModelData.
                                 auto* editor = new ArchiveEditWidget(parent);
                                 editor->button()->setAutoRaise(false);
                                 editor->setFrameShape(QFrame::StyledPanel);
                                 commitOn(editor, &ArchiveEditWidget::gidArchiveChanged);
                                 return editor;
                             },
                             [](ArchiveEditWidget* edit, const QModelIndex& index) {
                                 const DescribeParameter parameter = rowParameter(index);
                                 // Only an external parameter marks the editor: its archive is shown, not edited.
                                 if (!parameter.isNull() && !parameter.gid().isMy())
                                     edit->setExternalArchive(true);
                                 edit->setGidArchive(variantAs<GID_Archive>(index.data(Qt::EditRole)));
                             },
                             [](ArchiveEditWidget* edit) { return edit->gidArchive().toVariant(); }),
                         parent),
      m_external(icon(":/Resources/external_database.png")),
      m_archive(icon(":/Resources/database.png")), m_none(icon(":/Resources/cancel_gray.png"))
{
    registerImages();
    // Member initialisers run before the constructor body, so the first m_external was built
    // before registerImages; it is built again now that the resource is registered.
    m_external = icon(":/Resources/external_database.png");
}

void ArchiveItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The picture depends on the row's parameter record, not on the cell's value. A row without
    // one, or an archive that is set but not found, leaves shown null and falls back to the
    // model's decoration.
    const DescribeParameter parameter = rowParameter(index);
    QIcon shown;
    if (!parameter.isNull()) {
        const GID_Archive archive = parameter.gidArchive();
        // Ownership is tested first, so another station's parameter gets the external picture even
        // when its archive is empty; only own parameters reach the other two tests.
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
    // This cell takes the application font and passes over Qt::FontRole, unlike the other
    // paintCell calls here.
    paintCell(painter, option, index, shown, CellFont::Application);
}

// ---- folder

FolderItemDelegate::FolderItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<FolderEditWidget>(
                             [this](QWidget* parent, const QModelIndex&) -> QWidget* {
                                 auto* editor = new FolderEditWidget(parent);
                                 editor->button()->setAutoRaise(false);
                                 editor->setFrameShape(QFrame::StyledPanel);
                                 // Without this connection a picked folder would reach the model
                                 // only when the view ends the editing.
                                 commitOn(editor, &FolderEditWidget::gidFolderChanged);
                                 return editor;
                             },
                             [](FolderEditWidget* edit, const QModelIndex& index) {
                                 edit->setGidFolder(variantAs<GID_Folder>(index.data(Qt::EditRole)));
                             },
                             [](FolderEditWidget* edit) { return edit->gidFolder().toVariant(); }),
                         parent),
      m_folder(icon(":/Resources/folder.png")), m_none(icon(":/Resources/folder_gray.png")),
      m_missing(icon(":/Resources/exclamation.png"))
{
    registerImages();
    // Built again after registerImages, for the same reason as the external picture of the archive
    // delegate.
    m_none = icon(":/Resources/folder_gray.png");
}

void FolderItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const GID_Folder folder = variantAs<GID_Folder>(index.data(Qt::EditRole));
    // An empty gid gives the grey folder, a gid that find() knows gives the folder, and a gid left
    // over from a deleted folder gives the exclamation picture.
    const QIcon& shown = folder.isEmpty() ? m_none : !DescribeFolder::find(folder).isNull() ? m_folder : m_missing;
    paintCell(painter, option, index, shown, CellFont::FontRole);
}

QSize FolderItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The picture is chosen in paint, so the width measured from the model's data is widened to
    // leave room for it.
    return sizeHintWithIcon(option, index);
}

// ---- outflow

OutflowItemDelegate::OutflowItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<OutflowEditWidget>(
                             [this](QWidget* parent, const QModelIndex&) -> QWidget* {
                                 auto* editor = new OutflowEditWidget(parent);
                                 editor->button()->setAutoRaise(false);
                                 commitOn(editor, &OutflowEditWidget::gidParameterChanged);
                                 return editor;
                             },
                             [](OutflowEditWidget* edit, const QModelIndex& index) {
                                 edit->setGidParameter(variantAs<GID_Par>(index.data(Qt::EditRole)));
                             },
                             [](OutflowEditWidget* edit) { return edit->gidParameter().toVariant(); }),
                         parent),
      m_none(icon(":/Resources/warning.png")), m_missing(icon(":/Resources/exclamation.png"))
{
}

void OutflowItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter = rowParameter(index);
    // Checked before the reference is read: an outflow's own row with an empty gid would otherwise
    // be painted as a missing assignment.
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
    // The lookup decides picture and text together: a found parameter shows its type's icon with
    // the model's text, a lost one shows its identifier, so the user can still tell what the row
    // refers to.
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

// ---- receiver

ReceiverItemDelegate::ReceiverItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<ReceiverEditWidget>(
                             [this](QWidget* parent, const QModelIndex& index) -> QWidget* { return makeEditor(parent, index); },
                             [](ReceiverEditWidget* edit, const QModelIndex& index) {
                                 edit->setGidParameter(variantAs<GID_Par>(index.data(Qt::EditRole)));
                             },
                             [](ReceiverEditWidget* edit) {
                                 // Read by name through Qt's property system. The string has to
                                 // match the property exactly: for an unknown name property()
                                 // returns an invalid variant, and the result would be a
                                 // default-made GID_Par.
                                 return edit->property("gidParameter").value<GID_Par>().toVariant();
                             }),
                         parent),
      m_none(icon(":/Resources/warning.png")), m_missing(icon(":/Resources/exclamation.png"))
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
    // The new filter is referenced before the old one is released: if the old one held the last
    // reference to the new, releasing it first would destroy both. Null is accepted and leaves the
    // delegate without a filter.
    if (filter)
        filter->AddRef();
    if (m_filter)
        m_filter->Release();
    // Editors already open keep the filter they were given; makeEditor hands this one to those
    // made later.
    m_filter = filter;
}

QString ReceiverItemDelegate::receiverText(const QVariant& value) const
{
    const GID_Par gid = variantAs<GID_Par>(value);
    if (gid.isEmpty())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter is not specified");
    // The lookup is made in both display modes, so a lost receiver reads as not found even where
    // only its identifier would be shown.
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter <%1> is not found").arg(gid.toString());
    return displayMode == 1 ? parameter.name() : gid.toString();
}

void ReceiverItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const QVariant value = index.data(Qt::EditRole);
    // The exact type is asked for, so a cell without a GID_Par is not mistaken for an unset
    // receiver. An invalid variant is painted as the model gives it, while an empty GID_Par goes
    // on to the warning picture and text.
    if (value.userType() != qMetaTypeId<GID_Par>()) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const GID_Par gid = value.value<GID_Par>();
    // receiverText repeats these tests for the wording, so a change to the cases here has to be
    // made there too.
    QIcon shown = m_none;
    if (!gid.isEmpty()) {
        const DescribeParameter parameter = DescribeParameter::find(gid);
        shown = parameter.isNull() ? m_missing : typeIconOf(parameter);
    }
    paintCell(painter, option, index, shown, receiverText(value), CellFont::FontRole);
}

QWidget* ReceiverItemDelegate::makeEditor(QWidget* parent, const QModelIndex& index) const
{
    auto* editor = new ReceiverEditWidget(parent);
    editor->setFrameShape(QFrame::StyledPanel);
    // The editor's scope follows from the kind of record in the row. An invalid record sets
    // neither scope nor name, and the editor stays as constructed.
    const Describe record = index.data(kRecordRole).value<Describe>();
    if (record.isValid()) {
        if (record.isDescribeDevice() || record.isDescribeAlgorithm() || record.isDescribeComplex() ||
            record.isDescribeModule()) {
            editor->setNameNewReceiver(NodeModelDescribe::nameDescribe(record));
            editor->setScopeParameter(2);
        } else if (record.isDescribeInput()) {
            const DescribeInput input(record);
            editor->setNameNewReceiver(NodeModelDescribe::nameDescribe(record));
            // An analog input gives scope 1, a discrete one 2 and a string one 8. An input that is
            // none of these keeps the editor's initial scope but still has the name set.
            if (input.isAnalog())
                editor->setScopeParameter(1);
            else if (input.isDiscrete())
                editor->setScopeParameter(2);
            else if (input.isString())
                editor->setScopeParameter(8);
        } else {
            // A record of another kind is logged but not refused: the editor opens with scope 15
            // and without a name for a new receiver.
            ulvoWarning("ReceiverItemDelegate::createEditor")
                << "Use unsupported type describe" << record.typeDescribeString();
            editor->setScopeParameter(15);
        }
    }
    editor->setFilterParameter(m_filter);
    editor->button()->setAutoRaise(false);
    commitOn(editor, &ReceiverEditWidget::gidParameterChanged);
    return editor;
}

// ---- source

SourceItemDelegate::SourceItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<SourceEditWidget>(
                             [this](QWidget* parent, const QModelIndex& index) -> QWidget* {
                                 auto* editor = new SourceEditWidget(parent);
                                 editor->setFrameShape(QFrame::StyledPanel);
                                 const DescribeParameter parameter = rowParameter(index);
                                 // The scope comes from the type of the row's parameter; a row
                                 // without a parameter leaves the editor's own default.
                                 if (!parameter.isNull())
                                     editor->setScopeParameter(unsigned(parameter.scopeFromType()));
                                 editor->button()->setAutoRaise(false);
                                 commitOn(editor, &SourceEditWidget::sourceChanged);
                                 return editor;
                             },
                             [](SourceEditWidget* edit, const QModelIndex& index) {
                                 edit->setSource(variantAs<GID_Source>(index.data(Qt::EditRole)));
                             },
                             [](SourceEditWidget* edit) { return QVariant::fromValue(edit->source()); }),
                         parent),
      m_missing(icon(":/Resources/exclamation.png")), m_none(icon(":/Resources/warning.png")),
      m_external(icon(":/Resources/external_source.png"))
{
}

// Tests the broad states first (nothing to show, invalid, empty) and then the kind of source. A
// null result means that the delegate brings no picture of its own.
QIcon SourceItemDelegate::sourceIcon(const QModelIndex& index) const
{
    const DescribeParameter parameter = rowParameter(index);
    if (parameter.isNull() || parameter.isOutflow())
        return {};
    // Validity is asked before ownership, so an invalid source shows the exclamation picture for
    // own and external parameters alike.
    if (!parameter.isValidGidSource())
        return m_missing;
    const bool own = parameter.gid().isMy();
    const GID_Source source = parameter.gidSource();
    if (source.isEmpty())
        return own ? m_none : m_external;
    if (source.isInput()) {
        const GID_Input address = source.gidInput();
        // Complex and module addresses are recognised from the GID_Input itself, before ownership
        // and lookup, so their pictures also appear for external parameters and when no input
        // record is found.
        if (address.isComplex())
            return icon(":/Resources/complex.png");
        if (address.isModule())
            return icon(":/Resources/module.png");
        // Another station's input is not looked up, since failing to find it here would show the
        // exclamation picture.
        if (!own)
            return m_external;
        const DescribeInput input = DescribeInput::find(address);
        return input.isNull() ? m_missing : QIcon(DescribeInput::typeIcon(input.type()));
    }
    if (source.isParameter()) {
        // The donor is looked up whoever owns the row's parameter, so ownership does not alter
        // this picture.
        const DescribeParameter donor = DescribeParameter::find(source.gidParameter());
        return donor.isNull() ? m_missing : typeIconOf(donor);
    }
    return {};
}

void SourceItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, sourceIcon(index), CellFont::FontRole);
}

// ---- script file

ScriptFileDelegate::ScriptFileDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<ScriptFileEdit>(
                             [this](QWidget* parent, const QModelIndex&) -> QWidget* {
                                 auto* editor = new ScriptFileEdit(parent);
                                 editor->button()->setAutoRaise(false);
                                 commitOn(editor, &ScriptFileEdit::fileNameChanged);
                                 return editor;
                             },
                             [](ScriptFileEdit* edit, const QModelIndex& index) {
                                 edit->setFileName(index.data(Qt::EditRole).toString());
                             },
                             [](ScriptFileEdit* edit) { return edit->fileName(); }),
                         parent)
{
}

void ScriptFileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The null icon means no picture of the delegate's; the text comes from Qt::DisplayRole and
    // the font from Qt::FontRole.
    paintCell(painter, option, index, QIcon(), CellFont::FontRole);
}

// ---- display conversion of a logic parameter

ConversionLogicParameterItemDelegate::ConversionLogicParameterItemDelegate(QObject* parent)
    : EditorItemDelegate(editorOf<ConversionLogicParameterEditor>(
                             [](QWidget* parent, const QModelIndex&) -> QWidget* {
                                 // No commitOn here, so the conversion reaches the model when the
                                 // view calls setModelData, not after each change.
                                 auto* editor = new ConversionLogicParameterEditor(parent);
                                 editor->setFrameShape(QFrame::StyledPanel);
                                 return editor;
                             },
                             [](ConversionLogicParameterEditor* edit, const QModelIndex& index) {
                                 edit->setConversion(variantAs<ConversionDiscreteParameter>(index.data(Qt::EditRole)));
                             },
                             [](ConversionLogicParameterEditor* edit) {
                                 return QVariant::fromValue(edit->widget()->conversion());
                             }),
                         parent)
{
}

