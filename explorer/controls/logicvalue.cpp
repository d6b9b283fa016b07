/*
 * Edits a discrete parameter's display through a three-column table model, a view that guards its
 * row limits, a form around that view and a one-line cell editor with the form in a drop-down. An
 * edit runs from a delegate to the model's setData, whose dataChanged becomes the view's
 * valueChanged; the form then copies the table into its own property and announces
 * propertyChanged. Kind, width, upper case and unit text go straight into the form's conversion.
 * Values set from outside enter through setConversion, which blocks the controls' signals while it
 * loads them. refresh derives what is visible and enabled from that state and emits nothing, so
 * callers announce changes themselves.
 */
#include "explorer/controls/logicvalue.h"

#include "explorer/controls/comboboxes.h"
#include "explorer/controls/editorfocus_p.h"
#include "core/model/describeparameter.h"
#include "widgets/statusicons.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// The row limits are enforced by the view's canAppendValue and canRemoveValue; the model itself
// accepts a table of any size.
constexpr int kMaxRows = static_cast<int>(PropertyDiscreteParameter::maxCountState());
constexpr int kMinRows = 2;
// One less than lenStateCaption(); a line edit's maximum length counts visible characters.
constexpr int kCaptionLength = static_cast<int>(PropertyDiscreteParameter::lenStateCaption()) - 1;

} // namespace

// ---- model

TableParameterLogicValueModel::TableParameterLogicValueModel(QObject* parent) : QAbstractTableModel(parent) {}

TableParameterLogicValueModel::~TableParameterLogicValueModel() = default;

int TableParameterLogicValueModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent, which would be a cell, has no children.
    return parent.isValid() ? 0 : m_rows.size();
}

int TableParameterLogicValueModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant TableParameterLogicValueModel::data(const QModelIndex& index, int role) const
{
    // Column and row are checked against the current contents, so an index kept from a longer
    // table yields an empty value instead of reading past the list.
    if (!index.isValid() || index.column() >= 3 || index.row() >= m_rows.size())
        return {};
    const auto& row = m_rows.at(index.row());
    switch (index.column()) {
    case 0:
        // The value is the row's position and is not stored anywhere; moving or removing a row
        // therefore renumbers the captions and states around it.
        return role == Qt::DisplayRole ? QVariant(index.row()) : QVariant();
    case 1:
        return role == Qt::DisplayRole || role == Qt::EditRole ? QVariant(row.caption) : QVariant();
    default:
        if (role == Qt::DisplayRole)
            return row.state.name();
        // The edit role carries the whole state rather than its name; StateObjectDelegate reads
        // this role both to paint the cell and to load its combo box.
        if (role == Qt::EditRole)
            return row.state.toVariant();
        return {};
    }
}

bool TableParameterLogicValueModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Returns true and signals only for a real change. The state combo box commits on each choice
    // and the view may commit the same state again when the editor closes; the second write finds
    // an equal state and stays silent.
    if (role != Qt::EditRole || !index.isValid() || index.row() >= m_rows.size())
        return false;
    auto& row = m_rows[index.row()];
    if (index.column() == 1) {
        const QString caption = value.toString();
        if (caption == row.caption)
            return false;
        row.caption = caption;
    } else if (index.column() == 2) {
        const StateObject state = StateObject::fromVariant(value);
        if (state == row.state)
            return false;
        row.state = state;
    } else {
        return false;
    }
    // The view forwards this signal as valueChanged, which is how a cell edit reaches the form.
    emit dataChanged(index, index);
    return true;
}

QVariant TableParameterLogicValueModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role == Qt::DisplayRole) {
        if (orientation == Qt::Vertical)
            return QStringLiteral("%1").arg(section);
        switch (section) {
        case 0: return tr("Value");
        case 1: return tr("Text");
        case 2: return tr("Status");
        default: return {};
        }
    }
    if (role == Qt::TextAlignmentRole && orientation == Qt::Horizontal)
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    return {};
}

Qt::ItemFlags TableParameterLogicValueModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    // Column 0 stays read-only because its number follows from the row's position.
    if (index.column() == 1 || index.column() == 2)
        f |= Qt::ItemIsEditable;
    return f;
}

void TableParameterLogicValueModel::setItems(const PropertyDiscreteParameter::StateItems& items)
{
    // A reset drops the view's current cell and open editors, so setPropertyDiscrete saves the
    // position before calling this and restores it afterwards. No dataChanged is emitted, so
    // loading a table is not reported as a user's edit.
    beginResetModel();
    m_rows = items;
    endResetModel();
}

void TableParameterLogicValueModel::appendRow()
{
    // The old size is both the new row's index and the number in its caption: a table of 2 rows
    // gets a row with the value 2 and, untranslated, the caption "Value 2". The upper limit is not
    // checked here but in the view's appendValue.
    const int row = m_rows.size();
    beginInsertRows(QModelIndex(), row, row);
    m_rows.append({tr("Value") + QStringLiteral(" %1").arg(row), StateObject(StateObject::Unknown)});
    endInsertRows();
}

void TableParameterLogicValueModel::removeRowAt(int row)
{
    // A row of -1, as an invalid index reports, is ignored here. The check must come before
    // beginRemoveRows, which may be called only for rows that exist.
    if (row < 0 || row >= m_rows.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_rows.removeAt(row);
    endRemoveRows();
}

void TableParameterLogicValueModel::swapDown(int row)
{
    // The last row has no neighbour below, hence row + 1 in the test: with 3 rows, 0 and 1 are
    // accepted and 2 is not.
    if (row < 0 || row + 1 >= m_rows.size())
        return;
    // Persistent indexes are not remapped, so the current cell stays at its position while the
    // contents change places. The view's move methods shift the current cell themselves to follow
    // the moved row.
    emit layoutAboutToBeChanged();
    m_rows.swapItemsAt(row, row + 1);
    emit layoutChanged();
}

// ---- delegates

QWidget* NameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The base class picks the editor by the cell's type, so the cast may yield null and the limit
    // is then left out. The limit is in place before the view loads the caption into the editor.
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setMaxLength(kCaptionLength);
    return editor;
}

// Draws the cell as a standard item with the state's name and icon filled in, so selection and
// alternating colours still come from the style.
void StateObjectDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const StateObject state = StateObject::fromVariant(index.data(Qt::EditRole));
    opt.text = state.name();
    // Keeps the low five bits of the code for the icon lookup: a code of 0x25 asks for the icon of
    // 0x05.
    opt.icon = getIconStatus(state.code() & 0x1f, false);
    opt.features |= QStyleOptionViewItem::HasDecoration;
    // The icon is drawn at the first size it offers; if it lists none, the decoration size set by
    // initStyleOption stays.
    const QList<QSize> sizes = opt.icon.availableSizes();
    if (!sizes.isEmpty())
        opt.decorationSize = sizes.first();
    opt.font = QApplication::font();
    // The option may carry no widget, in which case the application's style draws the cell.
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
}

QWidget* StateObjectDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* box = new ComboBoxStateObject(parent);
    // Connected before the view calls setEditorData, which is why that method has to silence the
    // box while it loads the state.
    connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &StateObjectDelegate::indexChanged);
    return box;
}

void StateObjectDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxStateObject*>(editor)) {
        // Without the blocker, loading the current state would raise currentIndexChanged, and
        // indexChanged would commit a choice that the user never made.
        const QSignalBlocker quiet(box);
        box->setStateObject(StateObject::fromVariant(index.data(Qt::EditRole)));
    }
}

void StateObjectDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    // A state equal to the stored one is dropped by the model's setData, so committing the same
    // choice twice announces it once.
    if (auto* box = qobject_cast<ComboBoxStateObject*>(editor))
        model->setData(index, box->stateObject().toVariant(), Qt::EditRole);
}

// The slot serves all boxes this delegate creates, so sender() tells which one changed. commitData
// makes the view call setModelData while the editor stays open; the choice is thus stored without
// waiting for the cell to lose focus.
void StateObjectDelegate::indexChanged(int)
{
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        emit commitData(editor);
}

// ---- view

TableParameterLogicValueView::TableParameterLogicValueView(QWidget* parent)
    : QTableView(parent), m_model(new TableParameterLogicValueModel(this))
{
    // Installing the model also creates the selection model that the form later connects to;
    // setting another model here afterwards would cut that connection off from the current cell.
    setModel(m_model);
    // The view does not take ownership of column delegates, so they are made its children to be
    // deleted with it.
    setItemDelegateForColumn(1, new NameDelegate(this));
    setItemDelegateForColumn(2, new StateObjectDelegate(this));
    verticalHeader()->hide();
    // Covers cell edits only. Appending, removing and swapping rows raise other model signals, so
    // those methods emit valueChanged themselves.
    connect(m_model, &QAbstractItemModel::dataChanged, this, &TableParameterLogicValueView::valueChanged);
}

TableParameterLogicValueView::~TableParameterLogicValueView() = default;

void TableParameterLogicValueView::setPropertyDiscrete(const PropertyDiscreteParameter& property)
{
    // Row and column are read before setItems because the reset clears the current index. With no
    // current cell both are -1, which yields an invalid index below.
    const int row = currentIndex().row();
    const int column = currentIndex().column();
    // An invalid property empties the table.
    m_model->setItems(property.isValid() ? property.items() : PropertyDiscreteParameter::StateItems());
    const QModelIndex again = m_model->index(row, column);
    // The position is restored only if it still exists: with the cursor on row 4 and a new table
    // of 3 rows, no cell becomes current.
    if (again.isValid())
        setCurrentIndex(again);
}

PropertyDiscreteParameterDummy TableParameterLogicValueView::propertyDiscrete() const
{
    PropertyDiscreteParameterDummy dummy;
    dummy.setItems(m_model->items());
    return dummy;
}

bool TableParameterLogicValueView::canAppendValue() const { return m_model->rowCount() < kMaxRows; }
// Removal is possible from 3 rows upwards, so a table that has reached 2 rows cannot shrink
// further by this path.
bool TableParameterLogicValueView::canRemoveValue() const { return m_model->rowCount() > kMinRows; }
bool TableParameterLogicValueView::canMoveUpValue() const
{
    return currentIndex().isValid() && currentIndex().row() > 0;
}
bool TableParameterLogicValueView::canMoveDownValue() const
{
    // The bound is the last row's index: with 4 rows, rows 0 to 2 can move down and row 3 cannot.
    return currentIndex().isValid() && currentIndex().row() < m_model->rowCount() - 1;
}

void TableParameterLogicValueView::appendValue()
{
    // The limit is checked again although the button is disabled at the limit, since this method
    // is public and can be called without the button.
    if (!canAppendValue())
        return;
    m_model->appendRow();
    emit valueChanged();
}

void TableParameterLogicValueView::removeValue()
{
    if (!canRemoveValue())
        return;
    // The rows below move up and take lower values: removing row 1 of 4 turns the former values 2
    // and 3 into 1 and 2.
    if (currentIndex().isValid())
        m_model->removeRowAt(currentIndex().row());
    emit valueChanged();
}

void TableParameterLogicValueView::moveDownValue()
{
    if (!canMoveDownValue())
        return;
    // Kept as a copy, because the target position is computed from it after the swap.
    const QModelIndex current = currentIndex();
    m_model->swapDown(current.row());
    // Listeners see the new order while the current cell is still the old position. The
    // setCurrentIndex that follows raises currentChanged, and the form refreshes again with the
    // right row: moving row 2 of 4 down ends on row 3, where the down button is disabled.
    emit valueChanged();
    setCurrentIndex(m_model->index(current.row() + 1, current.column()));
}

void TableParameterLogicValueView::moveUpValue()
{
    if (!canMoveUpValue())
        return;
    const QModelIndex current = currentIndex();
    // Moving up is the same exchange seen from the row above: row 3 moves up through swapDown(2),
    // which swaps rows 2 and 3.
    m_model->swapDown(current.row() - 1);
    emit valueChanged();
    setCurrentIndex(m_model->index(current.row() - 1, current.column()));
}

// ---- conversion form

namespace {

// Builds one of the flat buttons below the table. The text is set but not drawn, since the style
// shows the icon alone.
QToolButton* logicButton(QWidget* parent, const char* name, const char* icon, const QString& text)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setText(text);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

} // namespace

// Builds the controls first, then connects them, then calls refresh. Filling a combo box selects
// its first entry, so connecting earlier would run the handlers during construction, while later
// members such as the table are still unset.
ConversionLogicParameterWidget::ConversionLogicParameterWidget(QWidget* parent) : QWidget(parent)
{
    using Type = ConversionDiscreteParameter::Type;
    using Width = ConversionDiscreteParameter::NumberWidth;
    setWindowTitle(QStringLiteral("ConversionLogicParameterWidget"));
    controls::useImages();
    resize(493, 299);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);

    auto* label12 = new QLabel(tr("Значение показывать как:"), this);
    label12->setObjectName(QStringLiteral("label_12"));
    grid->addWidget(label12, 0, 0, 1, 2);
    m_comboKind = new QComboBox(this);
    m_comboKind->setObjectName(QStringLiteral("comboBoxViewLogicValue"));
    m_comboKind->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Each entry carries its kind as item data; selectKind and the handlers compare that data, so
    // the order of the entries is free.
    for (const auto& [text, type] : ConversionDiscreteParameter::items())
        m_comboKind->addItem(text, QVariant::fromValue(type));
    grid->addWidget(m_comboKind, 0, 2, 1, 2);

    m_labelWidth = new QLabel(tr("Размер:"), this);
    m_labelWidth->setObjectName(QStringLiteral("labelWidthNumber"));
    grid->addWidget(m_labelWidth, 1, 0);
    m_widgetWidth = new QWidget(this);
    m_widgetWidth->setObjectName(QStringLiteral("widgetWidthNumber"));
    m_widgetWidth->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* row = new QHBoxLayout(m_widgetWidth);
    row->setObjectName(QStringLiteral("horizontalLayout_2"));
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    m_comboWidth = new QComboBox(m_widgetWidth);
    m_comboWidth->setObjectName(QStringLiteral("comboBoxWidthNumber"));
    // setConversion selects an entry here by the numeric value of NumberWidth, so the entries must
    // stay in the order of that enumeration, with Auto first.
    m_comboWidth->addItem(tr("Auto"), QVariant::fromValue(Width::Auto));
    const std::pair<const char*, Width> widths[] = {
        {"8 %1", Width::Byte}, {"16 %1", Width::Word}, {"32 %1", Width::DWord}, {"64 %1", Width::QWord}};
    // The unit is translated separately and inserted into the pattern, so "16 %1" becomes "16
    // bits" when untranslated.
    for (const auto& [text, width] : widths)
        m_comboWidth->addItem(QString::fromLatin1(text).arg(tr("bits")), QVariant::fromValue(width));
    row->addWidget(m_comboWidth);
    m_uppercase = new QCheckBox(tr("ПРОПИСНЫЕ БУКВЫ (ABCDEF)"), m_widgetWidth);
    m_uppercase->setObjectName(QStringLiteral("checkBoxUppercase"));
    m_uppercase->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    row->addWidget(m_uppercase);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    grid->addWidget(m_widgetWidth, 1, 2, 1, 2);

    m_labelUnits = new QLabel(tr("Единицы измерения:"), this);
    m_labelUnits->setObjectName(QStringLiteral("labelUnits"));
    grid->addWidget(m_labelUnits, 2, 0, 1, 2);
    m_units = new QLineEdit(this);
    m_units->setObjectName(QStringLiteral("lineEditUnits"));
    // The limit is the one DescribeParameter states for units, so a longer text cannot be typed
    // here.
    m_units->setMaxLength(DescribeParameter::lenUnits());
    grid->addWidget(m_units, 2, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 2, 3);

    m_table = new TableParameterLogicValueView(this);
    m_table->setObjectName(QStringLiteral("tableLogicValue"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Lets the table take the spare height of the form when it is shown.
    policy.setVerticalStretch(1);
    m_table->setSizePolicy(policy);
    m_table->setProperty("showDropIndicator", true);
    m_table->setAlternatingRowColors(true);
    // One row at a time, matching the remove and move actions, which work on the current row
    // alone.
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setCornerButtonEnabled(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->setDefaultSectionSize(22);
    m_table->verticalHeader()->setMinimumSectionSize(22);
    m_table->verticalHeader()->setCascadingSectionResizes(false);
    grid->addWidget(m_table, 3, 0, 1, 4);

    auto* buttons = new QHBoxLayout();
    buttons->setObjectName(QStringLiteral("horizontalLayout"));
    buttons->setSpacing(6);
    m_add = logicButton(this, "buttonAddLogicValue", ":/Resources/plus.png", tr("Plus"));
    m_remove = logicButton(this, "buttonRemoveLogicValue", ":/Resources/minus.png", tr("Minus"));
    m_up = logicButton(this, "buttonUpLogicValue", ":/Resources/arrow-up.png", tr("Up"));
    m_down = logicButton(this, "buttonDownLogicValue", ":/Resources/arrow-down.png", tr("down"));
    buttons->addWidget(m_add);
    buttons->addWidget(m_remove);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    buttons->addWidget(m_up);
    buttons->addWidget(m_down);
    grid->addLayout(buttons, 4, 0, 1, 4);
    // Takes up the spare height when the table is hidden, so the upper controls stay together at
    // the top.
    grid->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), 5, 1, 1, 2);

    connect(m_comboKind, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { kindChosen(); });
    connect(m_comboWidth, qOverload<int>(&QComboBox::currentIndexChanged), this, [this] { widthChosen(); });
    connect(m_uppercase, &QCheckBox::toggled, this, &ConversionLogicParameterWidget::uppercaseToggled);
    connect(m_units, &QLineEdit::textChanged, this, &ConversionLogicParameterWidget::unitsEdited);
    // The buttons act on the table directly; the form learns of the result through valueChanged,
    // just as it does for a cell edit.
    connect(m_add, &QToolButton::clicked, m_table, &TableParameterLogicValueView::appendValue);
    connect(m_remove, &QToolButton::clicked, m_table, &TableParameterLogicValueView::removeValue);
    connect(m_up, &QToolButton::clicked, m_table, &TableParameterLogicValueView::moveUpValue);
    connect(m_down, &QToolButton::clicked, m_table, &TableParameterLogicValueView::moveDownValue);
    connect(m_table, &TableParameterLogicValueView::valueChanged, this, &ConversionLogicParameterWidget::tableChanged);
    // Whether a row can move depends on which one is current, so the buttons must be updated on a
    // cursor move even though no data changed.
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { refresh(); });
    (void)Type::Table;
    // Brings visibility and button states in line with the default conversion before the first
    // setConversion.
    refresh();
}

ConversionLogicParameterWidget::~ConversionLogicParameterWidget() = default;

// Selects the first entry whose data equals the kind. If none matches, the index becomes -1 and
// the box shows no choice. Unless the caller blocks the box, a changed index runs kindChosen, and
// kindChosen relies on that.
void ConversionLogicParameterWidget::selectKind(ConversionDiscreteParameter::Type type)
{
    int found = -1;
    for (int i = 0; i < m_comboKind->count() && found < 0; ++i)
        if (m_comboKind->itemData(i).value<ConversionDiscreteParameter::Type>() == type)
            found = i;
    m_comboKind->setCurrentIndex(found);
}

void ConversionLogicParameterWidget::setConversion(const ConversionDiscreteParameter& conversion)
{
    using Type = ConversionDiscreteParameter::Type;
    const DescribeParameter& parameter = conversion.describe();
    // Stays empty for an invalid or non-discrete parameter, so a table left from an earlier
    // parameter is cleared.
    PropertyDiscreteParameterDummy table;
    if (parameter.isValid() && parameter.isDiscrete())
        table = parameter.propertyDiscrete();
    // The table is compared on its own, before the conversion, so an equal conversion with a
    // different table still updates the view. propertyChanged goes out while conversion() still
    // returns the previous value.
    if (table != m_property) {
        m_property = table;
        m_table->setPropertyDiscrete(m_property);
        emit propertyChanged();
    }
    if (conversion == m_conversion)
        return;
    m_conversion = conversion;
    {
        // The controls show the new value without their own handlers, which would read half of
        // it back (the kind before the unit text) and announce it several times.
        const QSignalBlocker kind(m_comboKind);
        const QSignalBlocker width(m_comboWidth);
        const QSignalBlocker units(m_units);
        const QSignalBlocker upper(m_uppercase);
        selectKind(conversion.type());
        // The width box is touched only for the kinds that show it; for others it keeps its last
        // choice. The index is the enumeration's number.
        if (conversion.type() == Type::Hex || conversion.type() == Type::Bin)
            m_comboWidth->setCurrentIndex(static_cast<int>(conversion.numberWidth()));
        // For other kinds the field keeps its earlier unit text, which kindChosen picks up if the
        // user later chooses the decimal kind.
        if (conversion.type() == Type::Dec)
            m_units->setText(conversion.custom());
        m_uppercase->setChecked(conversion.isUppercase());
    }
    // The blocked handlers did not run, so visibility is updated here, followed by a single
    // announcement for the whole change.
    refresh();
    emit conversionChanged();
}

// Applies the chosen kind. For the decimal kind, a text already in the unit field is taken along,
// and it has to be parsed first because a unit text can itself denote another kind.
void ConversionLogicParameterWidget::kindChosen()
{
    using Type = ConversionDiscreteParameter::Type;
    const int index = m_comboKind->currentIndex();
    if (index < 0)
        return;
    const auto kind = m_comboKind->itemData(index).value<Type>();
    if (kind == Type::Dec && !m_units->text().isEmpty()) {
        const ConversionDiscreteParameter read(m_units->text());
        if (read.type() == Type::Dec) {
            m_conversion.setCustom(m_units->text());
            refresh();
            emit conversionChanged();
        } else {
            m_conversion.setCustom(m_units->text());
            // The box is not blocked here on purpose of the flow: changing its index re-enters
            // this method with the other kind, and that inner call sets the type, refreshes and
            // emits. This branch therefore emits nothing itself.
            selectKind(read.type());
            // The field is brought in line with the conversion's own text without running
            // unitsEdited, which would apply it a second time.
            const QSignalBlocker quiet(m_units);
            m_units->setText(m_conversion.custom());
        }
        return;
    }
    // Reached for the other kinds, and for the decimal kind with an empty unit field.
    m_conversion.setType(kind);
    refresh();
    emit conversionChanged();
}

void ConversionLogicParameterWidget::widthChosen()
{
    const int index = m_comboWidth->currentIndex();
    if (index < 0)
        return;
    m_conversion.setNumberWidth(m_comboWidth->itemData(index).value<ConversionDiscreteParameter::NumberWidth>());
    refresh();
    emit conversionChanged();
}

void ConversionLogicParameterWidget::uppercaseToggled(bool on)
{
    m_conversion.setUppercase(on);
    refresh();
    emit conversionChanged();
}

void ConversionLogicParameterWidget::unitsEdited(const QString& text)
{
    // The text may change the conversion's kind as well as its unit, so the kind shown in the box
    // has to be compared afterwards.
    m_conversion.setCustom(text);
    const int index = m_comboKind->currentIndex();
    const auto shown = index < 0 ? ConversionDiscreteParameter::Type::UnknownType
                                 : m_comboKind->itemData(index).value<ConversionDiscreteParameter::Type>();
    if (m_conversion.type() != shown) {
        // The box only follows here. Unblocked, it would run kindChosen, which would apply the
        // kind again and emit a second conversionChanged.
        const QSignalBlocker quiet(m_comboKind);
        selectKind(m_conversion.type());
    }
    refresh();
    emit conversionChanged();
}

void ConversionLogicParameterWidget::tableChanged()
{
    // The table is copied out whole but not loaded back: that would reset the model and close the
    // editor that is still making the change. It also lets setConversion recognise an equal table
    // and leave the view alone.
    m_property = m_table->propertyDiscrete();
    refresh();
    emit propertyChanged();
}

// Derives visibility from the conversion's kind and the enabled state from the table. It changes
// no data and emits nothing, so it may be called after any change.
void ConversionLogicParameterWidget::refresh()
{
    using Type = ConversionDiscreteParameter::Type;
    const Type type = m_conversion.type();
    m_labelUnits->setVisible(type == Type::Dec);
    m_units->setVisible(type == Type::Dec);
    const bool width = type == Type::Hex || type == Type::Bin;
    m_labelWidth->setVisible(width);
    m_widgetWidth->setVisible(width);
    // The check box lies inside the width widget, which binary shares with hexadecimal; hiding it
    // separately leaves binary with the width alone.
    m_uppercase->setVisible(type == Type::Hex);
    const bool table = type == Type::Table;
    for (QWidget* w : {static_cast<QWidget*>(m_table), static_cast<QWidget*>(m_add), static_cast<QWidget*>(m_remove),
                       static_cast<QWidget*>(m_up), static_cast<QWidget*>(m_down)})
        w->setVisible(table);
    m_add->setEnabled(m_table->canAppendValue());
    m_remove->setEnabled(m_table->canRemoveValue());
    m_up->setEnabled(m_table->canMoveUpValue());
    m_down->setEnabled(m_table->canMoveDownValue());
}

// ---- cell editor

ConversionLogicParameterEditor::ConversionLogicParameterEditor(QWidget* parent) : EditorFrame(parent)
{
    m_label = new QLabel(this);
    setUpField(m_label, Qt::NoFocus);
    m_label->setTextFormat(Qt::PlainText);
    m_button = new QToolButton(this);
    controls::setUpDropDownButton(m_button, this);
    arrangeRow({m_label, m_button}, 3, 0, m_button);

    m_page = new QWidget(this);
    auto* grid = new QGridLayout(m_page);
    m_widget = new ConversionLogicParameterWidget(m_page);
    grid->addWidget(m_widget);
    m_menu = new QMenu(this);
    auto* action = new QWidgetAction(m_menu);
    // The action takes ownership of the page and shows it inside the menu.
    action->setDefaultWidget(m_page);
    m_menu->addAction(action);
    m_button->setMenu(m_menu);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
    // A change of kind shows or hides parts of the form, so an open pop-up has to be resized:
    // first the page, then the menu that is laid out around it.
    connect(m_widget, &ConversionLogicParameterWidget::conversionChanged, this, [this] {
        m_page->adjustSize();
        m_menu->adjustSize();
    });
}

ConversionLogicParameterEditor::~ConversionLogicParameterEditor() = default;

ConversionDiscreteParameter ConversionLogicParameterEditor::conversion() const
{
    // Read from the form, so a choice made in the pop-up is returned at once.
    return m_widget->conversion();
}

QString ConversionLogicParameterEditor::summary() const
{
    return m_label->text();
}

void ConversionLogicParameterEditor::setConversion(ConversionDiscreteParameter conv)
{
    m_widget->setConversion(conv);
    // The label is built from what the form now holds. setConversion has to run first, because the
    // captions come from the table it loads.
    const ConversionDiscreteParameter& shown = m_widget->conversion();
    // A table is summarised by its captions joined with slashes, for example "Off/On" for two
    // rows; other kinds use the description of their text form.
    if (shown.isTypeTable())
        m_label->setText(m_widget->propertyDiscrete().captions().join(QLatin1Char('/')));
    else
        m_label->setText(ConversionDiscreteParameter::descriptionItem(shown.toString()));
}
