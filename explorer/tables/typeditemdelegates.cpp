/*
 * Supplies table cells with combo box editors for typed fields, each delegate being a pair of
 * functions that select a cell's value in the box and read the chosen one back. ComboItemDelegate
 * carries the common course: createEditor connects the box's change signal when the kind commits
 * on change, setEditorData fills the box with that signal muted, and indexChanged commits what the
 * user picks. The kinds differ in their box, their icon and whether they commit at once. Most go
 * through typedBox and variantAs; those whose value is a position, a flag or a text have their own
 * lambdas.
 */
#include "explorer/tables/typeditemdelegates.h"

#include "explorer/tables/variantas_p.h"

#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"

#include "core/model/describeparameter.h"
#include "core/types/displaytext.h"

namespace {

// The model must answer the row's Describe under this number; ParameterTypeItemDelegate::paint
// depends on it.
constexpr int kRecordRole = Qt::UserRole + 2;

using tables::variantAs;

// The box `Box` whose value is of the one type T: `select` takes the cell's value as a T,
// `chosen` answers the box's value.
template <class Box, class T>
ComboItemDelegate::Editor typedBox(void (Box::*select)(const T&), T (Box::*chosen)() const)
{
    // T is deduced from both member pointers, so a setter and a getter of different types do not
    // compile. The pointers are captured by value because the editor functions are used long after
    // this call returns.
    return ComboItemDelegate::box<Box>([select](Box* b, const QVariant& v) { (b->*select)(variantAs<T>(v)); },
                                       [chosen](Box* b) { return QVariant::fromValue((b->*chosen)()); });
}

} // namespace

ComboItemDelegate::ComboItemDelegate(Editor box, QObject* parent, bool commitOnChange, CellIcon icon)
    : EditorItemDelegate(std::move(box), parent), m_commitOnChange(commitOnChange), m_icon(icon)
{
}

void ComboItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The icon comes from the edit value and not from Qt::DecorationRole, so a cell shows the icon
    // of its value whatever decoration the model gives. `of` is null for kinds built with the
    // default `{}`.
    if (m_icon.of)
        paintCell(painter, option, index, m_icon.of(index.data(Qt::EditRole)), CellFont::FontRole, true);
    else
        EditorItemDelegate::paint(painter, option, index);
}

QSize ComboItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Widening is a separate choice from painting: the access-level delegate paints an icon but
    // keeps the plain size hint.
    return m_icon.widen ? sizeHintWithIcon(option, index) : EditorItemDelegate::sizeHint(option, index);
}

void ComboItemDelegate::indexChanged(int)
{
    // Without this test, opening an editor would write the value just read straight back to the
    // model.
    if (!m_filling)
        commitSender();
}

QWidget* ComboItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = EditorItemDelegate::createEditor(parent, option, index);
    // The connection is made before the view fills the editor, which is why m_filling is needed.
    // An editor that is no combo box is returned unconnected.
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && m_commitOnChange)
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboItemDelegate::indexChanged);
    return editor;
}

void ComboItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // Selecting the cell's value emits currentIndexChanged synchronously, so the flag has to cover
    // the whole base call. It is mutable because the delegate interface makes this method const.
    m_filling = true;
    EditorItemDelegate::setEditorData(editor, index);
    m_filling = false;
}

// ---- access level

AccessLevelItemDelegate::AccessLevelItemDelegate(QObject* parent)
    : ComboItemDelegate(typedBox(&ComboBoxAccessLevel::setLevelAccess, &ComboBoxAccessLevel::levelAccess), parent, true,
                        {[](const QVariant& v) { return variantAs<LevelAccess>(v).toIcon(); }, false})
{
}

// ---- connection type

ConnectionTypeItemDelegate::ConnectionTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxConnectionType>(
                            [](ComboBoxConnectionType* b, const QVariant& v) {
                                const int type = v.toInt();
                                // The box is searched by type, not by position: with types 1 and 2
                                // at positions 0 and 1, the value 2 selects position 1. A value
                                // without an entry leaves -1, which clears the selection.
                                int found = -1;
                                for (int i = 0; i < b->count(); ++i)
                                    if (int(b->typeConnection(i)) == type)
                                        found = i;
                                b->setCurrentIndex(found);
                            },
                            [](ComboBoxConnectionType* b) { return QVariant::fromValue(b->typeConnection()); }),
                        parent)
{
}

// ---- data access

DataAccessItemDelegate::DataAccessItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxDataAccess>([](ComboBoxDataAccess* b, const QVariant& v) { b->setWriteOnly(v.toBool()); },
                                                [](ComboBoxDataAccess* b) { return b->isWriteOnly(); }),
                        parent)
{
}

// ---- data type

DataTypeItemDelegate::DataTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxDataType, QComboBox>(
                            [](QComboBox* b, const QVariant& v) { b->setCurrentText(v.toString()); },
                            [](QComboBox* b) { return b->currentText(); }),
                        parent, false)
{
}

// The list reaches an editor when it is created, so one that is already open keeps the list it was
// given.
void DataTypeItemDelegate::setTypeList(const QStringList& types)
{
    if (types != m_types)
        m_types = types;
}

QWidget* DataTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast relies on the constructor above, which makes a ComboBoxDataType even though its
    // functions read it as a plain QComboBox. The list is set before the view calls setEditorData,
    // so the cell's text is selected among the current types.
    auto* editor = static_cast<ComboBoxDataType*>(ComboItemDelegate::createEditor(parent, option, index));
    editor->setTypeList(m_types);
    return editor;
}

// ---- device type

DeviceTypeItemDelegate::DeviceTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(typedBox(&ComboBoxDeviceType::setTypeDevice, &ComboBoxDeviceType::typeDevice), parent, true,
                        {[](const QVariant& v) { return DescribeDevice::typeIcon(variantAs<DescribeDevice::Type>(v)); }, true})
{
}

// ---- parameter type

ParameterTypeItemDelegate::ParameterTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(typedBox(&ComboBoxParameterType::setTypeParameter, &ComboBoxParameterType::typeParameter),
                        parent, false)
{
}

// The icon depends on the row's record and not on the cell's value, which is all that CellIcon::of
// receives; hence this override and no CellIcon in the constructor.
void ParameterTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter(index.data(kRecordRole).value<Describe>());
    // A row without a parameter gets an empty icon, and its type is not asked for.
    const QIcon icon = parameter.isNull() ? QIcon() : QIcon(DescribeParameter::typeIcon(parameter.type()));
    paintCell(painter, option, index, icon, CellFont::Application);
}

// ---- station type

StationTypeItemDelegate::StationTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxStationType>(
                            [](ComboBoxStationType* b, const QVariant& v) {
                                const int position = v.toInt();
                                // With 4 entries, 3 selects the last one, while 4 and -1 clear the
                                // selection. A value that is not a number converts to 0 and
                                // selects the first entry.
                                b->setCurrentIndex(position >= 0 && position < b->count() ? position : -1);
                            },
                            [](ComboBoxStationType* b) { return QVariant::fromValue(b->typeStation()); }),
                        parent, true,
                        {[](const QVariant& v) { return DescribeStation::typeIcon(variantAs<DescribeStation::Type>(v)); }, true})
{
}

// ---- border algorithm

TypeBorderAlgorithmDelegate::TypeBorderAlgorithmDelegate(QObject* parent)
    : ComboItemDelegate(
          typedBox(&ComboBoxTypeBorderAlgorithm::setTypeBorderAlgorithm, &ComboBoxTypeBorderAlgorithm::typeBorderAlgorithm),
          parent)
{
}

// ---- user group

UserGroupItemDelegate::UserGroupItemDelegate(QObject* parent)
    : ComboItemDelegate(typedBox(&ComboBoxUserGroup::setGidUserGroup, &ComboBoxUserGroup::gidUserGroup), parent, true,
                        {[](const QVariant& v) { return userGroupToIcon(variantAs<GID_UserGroup>(v)); }, true})
{
}
