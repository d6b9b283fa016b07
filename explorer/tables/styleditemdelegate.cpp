/*
 * Common ground for painting and editing table cells, with delegates for numbers, addresses,
 * libraries, options and permissions. Painting mostly runs the steps of paintCell: fill a style
 * option from the model, override text, font and icon, let the style draw it. Editing follows the
 * view's order: createEditor makes the widget, setEditorData loads it, setModelData stores it, and
 * the commitData signal asks for the storing while the editor is open. EditorItemDelegate leaves
 * these three steps to functions given to its constructor.
 */
#include "explorer/tables/styleditemdelegate.h"

#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"

#include "explorer/controls/librarydevice.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/shell/configiodriver.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/tables/devicemodel.h"

#include "core/model/describedevice.h"
#include "core/types/network.h"
#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <libconfig.h++>

#include <QAbstractProxyModel>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QPainter>
#include <QRegularExpression>
#include <QSpinBox>
#include <QStyle>
#include <QTextDocument>
#include <QToolButton>

namespace {

constexpr int kRecordRole = Qt::UserRole + 2;

QStyle* styleOf(const QStyleOptionViewItem& option)
{
    // An option without a widget is drawn with the application's style.
    return option.widget ? option.widget->style() : QApplication::style();
}

void copyDynamicProperties(const QObject& from, QWidget* to)
{
    // setProperty writes a declared property of the editor when the name matches one and otherwise
    // adds a dynamic one. So maximum set to 100 on the delegate limits a spin box it makes to 100.
    for (const QByteArray& name : from.dynamicPropertyNames())
        to->setProperty(name.constData(), from.property(name.constData()));
}

} // namespace

StyledItemDelegate::StyledItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void StyledItemDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                   const QIcon& icon, CellFont font, bool alwaysDecorate) const
{
    paintCell(painter, option, index, icon, index.data(Qt::DisplayRole).toString(), font, alwaysDecorate);
}

void StyledItemDelegate::paintCell(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                                   const QIcon& icon, const QString& text, CellFont font, bool alwaysDecorate) const
{
    QStyleOptionViewItem copy(option);
    // initStyleOption comes first because it fills text, font and icon from the model and would
    // overwrite the values set below.
    initStyleOption(&copy, index);
    copy.text = text;
    // Without a font in Qt::FontRole value() gives a default-made QFont, which is the
    // application's default and not the view's font.
    copy.font = font == CellFont::Application ? QApplication::font() : index.data(Qt::FontRole).value<QFont>();
    // A null icon leaves the decoration that initStyleOption took from the model, unless
    // alwaysDecorate forces it out.
    if (!icon.isNull() || alwaysDecorate) {
        copy.icon = icon;
        // actualSize may be smaller than the size asked for: a 16 by 16 picture in a 32 by 32
        // decoration is laid out as 16 by 16.
        copy.decorationSize = icon.actualSize(copy.decorationSize, QIcon::Normal,
                                              (copy.state & QStyle::State_Open) ? QIcon::On : QIcon::Off);
        // The style draws the icon only with this flag, which is not set yet when the model has no
        // decoration.
        copy.features |= QStyleOptionViewItem::HasDecoration;
    }
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &copy, painter, option.widget);
}

QSize StyledItemDelegate::sizeHintWithIcon(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The class is named to avoid the virtual call: a subclass whose sizeHint calls this method,
    // as FolderItemDelegate does, would otherwise recurse without end. A width of 80 measured by
    // Qt becomes 90 there, and 106 here with a decoration 16 wide.
    QSize size = StyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + option.decorationSize.width());
    return size;
}

void StyledItemDelegate::commitSender()
{
    // To be run by a signal of the editor itself: sender() is then the editor, from which the view
    // finds the index to store. In a direct call sender() would be null.
    emit commitData(qobject_cast<QWidget*>(sender()));
}

QSize StyledItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + 10);
    return size;
}

CustomEditItemDelegate::CustomEditItemDelegate(QObject* parent) : StyledItemDelegate(parent) {}

QWidget* CustomEditItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QWidget* editor = StyledItemDelegate::createEditor(parent, option, index);
    if (!editor)
        return nullptr;
    // Qt's default editor factory makes these widgets frameless. QDoubleSpinBox does not derive
    // from QSpinBox, so DoublePrecisionItemDelegate sets its frame itself.
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setFrame(true);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setFrame(true);
    // Copied last, so a property set on the delegate, frame for instance, wins over the lines
    // above.
    copyDynamicProperties(*this, editor);
    return editor;
}

DoublePrecisionItemDelegate::DoublePrecisionItemDelegate(QObject* parent) : CustomEditItemDelegate(parent) {}

QWidget* DoublePrecisionItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    QWidget* editor = CustomEditItemDelegate::createEditor(parent, option, index);
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        // The precision has to be set before setEditorData loads the value, as the box rounds to
        // its decimals: 1.2345 in a box with the default 2 decimals becomes 1.23, and storing it
        // would lose the rest.
        const DescribeParameter parameter(index.data(Qt::UserRole + 2).value<Describe>());
        if (!parameter.isNull() && parameter.isAnalog())
            spin->setDecimals(parameter.propertyAnalog().precision());
        spin->setFrame(true);
    }
    return editor;
}

IpAddressItemDelegate::IpAddressItemDelegate(QObject* parent) : StyledItemDelegate(parent) {}

QWidget* IpAddressItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const
{
    QWidget* editor = StyledItemDelegate::createEditor(parent, option, index);
    // textChanged fires for typing and for setText alike, so an address that is already invalid is
    // marked as soon as setEditorData loads it.
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        connect(line, &QLineEdit::textChanged, this, &IpAddressItemDelegate::textChanged);
    return editor;
}

void IpAddressItemDelegate::textChanged(const QString& text)
{
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        editor->setStyleSheet(isValidIpAddress(text) ? QString() : styleWarningLineEdit());
}

DeviceLibraryItemDelegate::DeviceLibraryItemDelegate(QObject* parent) : CustomEditItemDelegate(parent) {}

QWidget* DeviceLibraryItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&,
                                                 const QModelIndex& index) const
{
    // A row without a device record still gets an editor, with UnknownType. The base createEditor
    // is bypassed, so the properties are copied here.
    const DescribeDevice device(index.data(kRecordRole).value<Describe>());
    const auto type = device.isNull() ? DescribeDevice::Type::UnknownType : device.type();
    auto* editor = new LibraryDeviceEdit(parent, type);
    copyDynamicProperties(*this, editor);
    return editor;
}

OptionsDelegate::OptionsDelegate(QObject* parent) : CustomEditItemDelegate(parent) {}

void OptionsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The steps of paintCell without its icon part, so the model's own decoration is kept.
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    copy.text = index.data(Qt::DisplayRole).toString();
    copy.font = index.data(Qt::FontRole).value<QFont>();
    styleOf(option)->drawControl(QStyle::CE_ItemViewItem, &copy, painter, option.widget);
}

namespace {

// The device table model behind the index, through one proxy or none.
const DeviceDescribeModel* deviceModelOf(const QModelIndex& index)
{
    const QAbstractItemModel* model = index.model();
    if (auto* proxy = qobject_cast<const QAbstractProxyModel*>(model))
        model = proxy->sourceModel();
    return qobject_cast<const DeviceDescribeModel*>(model);
}

// Through the message-box service, so that a test's sink answers it; the texts are rich text with
// every outside piece (path, libconfig's message) escaped.
void warnManifest(QWidget* parent, const QString& text)
{
    win::messageBoxOver(parent, text, QCoreApplication::translate("OptionsDelegate", "Warning"), MB_OK | MB_ICONWARNING);
}

// The option scheme of the device table's options columns from the device's manifest.
void applyManifestScheme(OptionsEdit* editor, QWidget* parent, const DescribeDevice& device, const QModelIndex& index)
{
    // Columns 12 and 13 have their meaning below only in the device table, hence the check of the
    // model. The number is the index's own, so a proxy in between has to keep the column order.
    const bool found = deviceModelOf(index) != nullptr;
    const int column = index.column();
    if (device.isIoDriver()) {
        const QString path = ConfigIoDriver::manifestPathOfDevice(device);
        // A manifest that does not exist is passed over without a message: the editor works
        // without a scheme.
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        ConfigIoDriver config(path);
        if (!config.isValidManifest() || !found)
            return;
        // Column 12 takes the global options and 13 the local ones; a null pointer, from another
        // column or from the manifest, sets no scheme.
        const libconfig::Setting* scheme =
            column == 12 ? config.globalOptions() : column == 13 ? config.localOptions() : nullptr;
        if (scheme)
            editor->optionsWidget()->setScheme(*scheme);
        return;
    }
    const QString path = TreeObjectModel::deviceManifestPath(device);
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    try {
        // Inside the try block because libconfig reports unreadable files, syntax errors and
        // absent settings by exception. After a warning the editor still opens, without a scheme.
        DeviceManifest manifest(path);
        if (!manifest.isValid() || !found)
            return;
        if (column == 12)
            editor->optionsWidget()->setScheme(manifest.globalOptions());
        else if (column == 13)
            editor->optionsWidget()->setScheme(manifest.localOptions());
    } catch (const libconfig::FileIOException&) {
        warnManifest(parent, QCoreApplication::translate("OptionsDelegate", "I/O error while reading file <b>%1</b>")
                                 .arg(path.toHtmlEscaped()));
    } catch (const libconfig::ParseException& e) {
        // getFile() is null when the parsed text did not come from a file, hence the fallback. A
        // message reads like: Parse error at a.cfg:12 - syntax error.
        warnManifest(parent, QCoreApplication::translate("OptionsDelegate", "Parse error at %1:%2 - %3")
                                 .arg(QString::fromUtf8(e.getFile() ? e.getFile() : "").toHtmlEscaped())
                                 .arg(e.getLine())
                                 .arg(QString::fromUtf8(e.getError()).toHtmlEscaped()));
    } catch (const libconfig::SettingNotFoundException& e) {
        warnManifest(parent, QCoreApplication::translate("OptionsDelegate",
                                                         "No <b>'%1'</b> setting in config file <b>%2</b>.")
                                 .arg(QString::fromUtf8(e.getPath()).toHtmlEscaped(), path.toHtmlEscaped()));
    } catch (const libconfig::ConfigException&) {
        // This handler has to stay last: the exceptions caught above derive from ConfigException
        // and would otherwise end here.
        warnManifest(parent, QCoreApplication::translate("OptionsDelegate", "I/O error while reading file <b>%1</b>")
                                 .arg(path.toHtmlEscaped()));
    }
}

} // namespace

QWidget* OptionsDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    auto* editor = new OptionsEdit(parent);
    editor->button()->setAutoRaise(false);
    const Describe record = index.data(kRecordRole).value<Describe>();
    if (record.isDescribeDevice())
        applyManifestScheme(editor, parent, DescribeDevice(record), index);
    connect(editor, &OptionsEdit::editingFinished, this, &OptionsDelegate::commitAndCloseEditor);
    copyDynamicProperties(*this, editor);
    return editor;
}

void OptionsDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<OptionsEdit*>(editor))
        edit->setOptions(index.data(Qt::EditRole).toString());
}

void OptionsDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<OptionsEdit*>(editor))
        model->setData(index, edit->options(), Qt::EditRole);
}

void OptionsDelegate::commitAndCloseEditor()
{
    auto* editor = qobject_cast<QWidget*>(sender());
    // The commit has to come first, since closing lets the view dispose of the editor together
    // with its text.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

PermissionItemDelegate::PermissionItemDelegate(QObject* parent)
    : StyledItemDelegate(parent), m_document(std::make_unique<QTextDocument>())
{
}

// Defined here, where QTextDocument is a complete type, as unique_ptr needs for the deletion.
PermissionItemDelegate::~PermissionItemDelegate() = default;

void PermissionItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem copy(option);
    initStyleOption(&copy, index);
    QStyle* style = copy.widget ? copy.widget->style() : QApplication::style();
    // With the text emptied the style draws only background, selection and icon; the HTML is drawn
    // over them below.
    copy.text = QString();
    style->drawControl(QStyle::CE_ItemViewItem, &copy, painter, nullptr);

    QString html = index.data(Qt::DisplayRole).toString();
    QAbstractTextDocumentLayout::PaintContext context;
    context.cursorPosition = -1;
    if (!(copy.state & QStyle::State_Enabled)) {
        const QColor disabled = copy.palette.color(QPalette::Disabled, QPalette::WindowText);
        context.palette.setColor(QPalette::Text, disabled);
        // The last colour of the text turns to the disabled text colour.
        static const QRegularExpression colour(QStringLiteral("(.*)(#[0-9a-fA-F]{6})(.*)"),
                                               QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = colour.match(html);
        // The greedy first group runs on to the last colour, and replace then changes each place
        // where that colour occurs. With #112233 followed by #ff0000 only #ff0000 changes.
        if (match.hasMatch())
            html.replace(match.captured(2), disabled.name(), Qt::CaseSensitive);
    }
    // The text rectangle is measured with the cell's plain text: measured on the cleared copy the
    // style answers a rectangle a few pixels wide, which would clip the text away.
    m_document->setHtml(html);
    copy.text = m_document->toPlainText();
    const QRect text = style->subElementRect(QStyle::SE_ItemViewItemText, &copy, copy.widget);
    painter->save();
    painter->translate(text.topLeft());
    // The clip is given in coordinates already moved by translate: a text rectangle at 40, 60
    // sized 100 by 20 is clipped from 0, 0. save and restore keep both changes away from the next
    // cell.
    painter->setClipRect(text.translated(-text.topLeft()));
    m_document->documentLayout()->draw(painter, context);
    painter->restore();
}

QSize PermissionItemDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // m_document is shared with paint, so each use sets its HTML anew and must not count on what
    // it held.
    m_document->setHtml(index.data(Qt::DisplayRole).toString());
    return m_document->documentLayout()->documentSize().toSize();
}

QWidget* PermissionItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new PermissionEditWidget(parent);
    connect(editor, &PermissionEditWidget::valueChanged, this, &PermissionItemDelegate::commitSender);
    return editor;
}

void PermissionItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<PermissionEditWidget*>(editor)) {
        const QVariant value = index.data(Qt::EditRole);
        // A value that is no Permission loads a default-made one.
        edit->setValue(value.canConvert<Permission>() ? value.value<Permission>() : Permission());
    }
}

void PermissionItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<PermissionEditWidget*>(editor))
        model->setData(index, QVariant::fromValue(edit->value()), Qt::EditRole);
}


EditorItemDelegate::EditorItemDelegate(Editor editor, QObject* parent)
    : StyledItemDelegate(parent), m_editor(std::move(editor))
{
}

QWidget* EditorItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    // The functions are called without a test, so a subclass has to supply all three.
    return m_editor.make(parent, index);
}

void EditorItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const { m_editor.show(editor, index); }

void EditorItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    const QVariant value = m_editor.value(editor);
    // An invalid variant means that there is nothing to store, and the model keeps its value.
    if (value.isValid())
        model->setData(index, value, Qt::EditRole);
}
