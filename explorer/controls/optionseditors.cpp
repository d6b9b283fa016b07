/*
 * Edits a set of named options either as one line of text or as a two-column table opened from a
 * drop-down. The table's delegates choose an editor by the type of the option's value and tune it
 * with attributes from the scheme. Text typed in the line goes through setOptions into the table,
 * while a table change comes back through widgetChanged as rebuilt text. Both paths share
 * m_options, and comparing with it ends the loop between them. The table is reloaded only after a
 * delegate has finished its commit.
 */
#include "explorer/controls/optionseditors.h"

#include "explorer/controls/editorfocus_p.h"
#include "explorer/controls/optionsmodel.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"

#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemEditorFactory>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QWidgetAction>

#include <limits>

namespace {

// Offers earlier entries as suggestions. A null editor, an editor that is not a line edit, or a
// missing history leaves everything unchanged, so callers need not check first.
void attachCompleter(QWidget* editor, const QVariant& history)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !history.isValid())
        return;
    // The line edit is the completer's parent, so both are deleted together when the cell's editor
    // closes.
    auto* completer = new QCompleter(history.toStringList(), line);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setWrapAround(false);
    line->setCompleter(completer);
}

// Creators of the value editors the platform's factory lacks.
template <class Editor>
class Creator final : public QItemEditorCreatorBase {
public:
    QWidget* createWidget(QWidget* parent) const override { return new Editor(parent); }
    // The editor class must declare a USER property: it is the one through which the value is
    // loaded into the editor and read back.
    QByteArray valuePropertyName() const override { return Editor::staticMetaObject.userProperty().name(); }
};

// Creates a frameless spin box that fits into a cell. Range and decimals are left at their
// defaults here; createEditor sets them for double options from the item's attributes.
class DecimalCreator final : public QItemEditorCreatorBase {
public:
    QWidget* createWidget(QWidget* parent) const override
    {
        auto* box = new QDoubleSpinBox(parent);
        box->setFrame(false);
        return box;
    }
    QByteArray valuePropertyName() const override { return QByteArrayLiteral("value"); }
};

} // namespace

// Turns words separated by "|" into a bit mask, ignoring case and surrounding spaces. "Analog |
// logic" gives 1 | 2 = 3. An empty text gives 0, which differs from an absent filter, for which
// createEditor uses 15.
unsigned stringFilterToScope(const QString& filter)
{
    unsigned scope = 0;
    for (const QString& word : filter.simplified().toLower().split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString w = word.trimmed();
        if (w == QLatin1String("any"))
            scope |= 15;
        else if (w == QLatin1String("analog"))
            scope |= 1;
        else if (w == QLatin1String("discrete") || w == QLatin1String("logic"))
            scope |= 2;
        else if (w == QLatin1String("outflow"))
            scope |= 4;
        else
            ulvo::log::WarningLine(__FILE__, __LINE__, Q_FUNC_INFO) << "unknown filter" << w;
    }
    return scope;
}

// ---- delegates

QWidget* OptionNameDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                          const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // The history of names is taken from the cell's user role; createEditor of the value delegate
    // does the same for values.
    attachCompleter(editor, index.data(Qt::UserRole));
    return editor;
}

OptionValueDelegate::OptionValueDelegate(QObject* parent)
    : QStyledItemDelegate(parent), m_factory(std::make_unique<QItemEditorFactory>())
{
    registerPathTypes();
    // The factory takes ownership of the creators, so they are not deleted here.
    m_factory->registerEditor(qMetaTypeId<GID_Par>(), new Creator<ReceiverEditWidget>());
    m_factory->registerEditor(qMetaTypeId<FilePath>(), new Creator<FilePathEdit>());
    m_factory->registerEditor(qMetaTypeId<DirPath>(), new Creator<DirPathEdit>());
    m_factory->registerEditor(QMetaType::Double, new DecimalCreator());
    m_factory->registerEditor(QMetaType::Float, new DecimalCreator());
    // Every other type falls back to the platform's default factory.
    setItemEditorFactory(m_factory.get());
}

OptionValueDelegate::~OptionValueDelegate()
{
    // The factory is a member and is destroyed before the base class, so the base must let go of
    // its pointer first.
    setItemEditorFactory(nullptr);
}

// Chooses the editor by the type of the option's value and applies the item's attributes. An
// attribute that is absent falls back to a default. The path and parameter editors are connected
// to commitEditor, so their choices are stored at once.
QWidget* OptionValueDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const
{
    // An index from another model, or one without an item, has no attributes to apply and gets the
    // platform's usual editor.
    const auto* model = qobject_cast<const OptionsModel*>(index.model());
    const OptionsModel::Item* item = model ? model->item(index) : nullptr;
    if (!item)
        return QStyledItemDelegate::createEditor(parent, option, index);
    const QVariant value = item->value();
    QWidget* editor = nullptr;
    const int type = value.userType();
    if (type == QMetaType::Bool) {
        editor = QItemEditorFactory::defaultFactory()->createEditor(type, parent);
    } else if (type == QMetaType::Int) {
        editor = QItemEditorFactory::defaultFactory()->createEditor(type, parent);
        if (auto* box = qobject_cast<QSpinBox*>(editor)) {
            const QVariant minimum = item->attribute(QStringLiteral("minimum"));
            const QVariant maximum = item->attribute(QStringLiteral("maximum"));
            // Without a stated limit the whole int range is opened, since a spin box starts with 0
            // to 99 and would clamp a value such as 500.
            box->setMinimum(minimum.isValid() ? minimum.toInt() : std::numeric_limits<int>::min());
            box->setMaximum(maximum.isValid() ? maximum.toInt() : std::numeric_limits<int>::max());
            box->setPrefix(item->attribute(QStringLiteral("prefix")).toString());
            box->setSuffix(item->attribute(QStringLiteral("suffix")).toString());
            // The special text replaces the number when the box stands at its minimum; an absent
            // attribute gives an empty text, which turns this off.
            box->setSpecialValueText(item->attribute(QStringLiteral("specialvaluetext")).toString());
        }
    } else if (type == QMetaType::Double) {
        editor = m_factory->createEditor(type, parent);
        if (auto* box = qobject_cast<QDoubleSpinBox*>(editor)) {
            const QVariant decimals = item->attribute(QStringLiteral("decimals"));
            const QVariant minimum = item->attribute(QStringLiteral("minimum"));
            const QVariant maximum = item->attribute(QStringLiteral("maximum"));
            // Set before the limits because the box rounds them to its decimals: with the default
            // of 2, a minimum of 0.001 would be stored as 0.
            box->setDecimals(decimals.isValid() ? decimals.toInt() : 3);
            // The lower limit is the negated maximum, as numeric_limits<double>::min() is the
            // smallest positive normal number.
            box->setMinimum(minimum.isValid() ? minimum.toDouble() : -std::numeric_limits<double>::max());
            box->setMaximum(maximum.isValid() ? maximum.toDouble() : std::numeric_limits<double>::max());
            box->setPrefix(item->attribute(QStringLiteral("prefix")).toString());
            box->setSuffix(item->attribute(QStringLiteral("suffix")).toString());
            box->setSpecialValueText(item->attribute(QStringLiteral("specialvaluetext")).toString());
        }
    } else if (type == QMetaType::QString) {
        // A string with a list of choices gets a closed drop-down; one without gets a plain text
        // field, which can also receive the completer below.
        const QVariant items = item->attribute(QStringLiteral("items"));
        if (items.isValid()) {
            auto* box = new QComboBox(parent);
            box->setEditable(false);
            box->addItems(items.toStringList());
            editor = box;
        } else {
            editor = QItemEditorFactory::defaultFactory()->createEditor(type, parent);
        }
    } else if (type == qMetaTypeId<FilePath>()) {
        auto* edit = new FilePathEdit(parent);
        edit->setFilter(item->attribute(QStringLiteral("filter")).toString());
        // Commits as soon as a path is chosen instead of waiting until the cell's editor closes.
        connect(edit, &FilePathEdit::filePathChanged, this, &OptionValueDelegate::commitEditor);
        editor = edit;
    } else if (type == qMetaTypeId<DirPath>()) {
        auto* edit = new DirPathEdit(parent);
        const QVariant relative = item->attribute(QStringLiteral("relative"));
        // The mode is passed in lower case, so the scheme may spell it in any case; without the
        // attribute it is "application".
        edit->setRelative(relative.isValid() ? relative.toString().toLower() : QStringLiteral("application"));
        connect(edit, &DirPathEdit::dirPathChanged, this, &OptionValueDelegate::commitEditor);
        editor = edit;
    } else if (type == qMetaTypeId<GID_Par>()) {
        auto* edit = new ReceiverEditWidget(parent);
        const QVariant filter = item->attribute(QStringLiteral("filter"));
        // A missing filter means all four scope bits, the same mask as the word "any".
        edit->setScopeParameter(filter.isValid() ? stringFilterToScope(filter.toString()) : 15);
        connect(edit, &ReceiverEditWidget::gidParameterChanged, this, &OptionValueDelegate::commitEditor);
        editor = edit;
    } else {
        ulvo::log::WarningLine(__FILE__, __LINE__, Q_FUNC_INFO) << "create editor for unknown type";
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    // Takes effect only for editors that are line edits themselves; spin boxes and drop-downs pass
    // through unchanged.
    attachCompleter(editor, index.data(Qt::UserRole));
    const QVariant description = item->attribute(QStringLiteral("description"));
    if (editor && description.isValid())
        editor->setToolTip(description.toString());
    return editor;
}

void OptionValueDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    // A drop-down of choices selects the current value by its text.
    if (auto* box = qobject_cast<QComboBox*>(editor); box && !box->isEditable() &&
                                                      index.data(Qt::EditRole).userType() == QMetaType::QString) {
        // A closed drop-down changes its index only if the text is among its entries; otherwise
        // the entry selected when it was filled stays.
        box->setCurrentText(index.data(Qt::EditRole).toString());
        return;
    }
    QStyledItemDelegate::setEditorData(editor, index);
}

// Shared by the path and parameter editors, so the one that changed is found through sender(). The
// view answers commitData by writing the editor's value to the model.
void OptionValueDelegate::commitEditor()
{
    if (auto* editor = qobject_cast<QWidget*>(sender()))
        emit commitData(editor);
}

// ---- table

OptionsWidget::OptionsWidget(QWidget* parent) : QTableView(parent), m_model(new OptionsModel(this))
{
    setModel(m_model);
    // A cell opens its editor on any trigger, including a mere change of the current cell.
    setEditTriggers(QAbstractItemView::AllEditTriggers);
    horizontalHeader()->setMinimumSectionSize(20);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setDefaultSectionSize(20);
    verticalHeader()->setMinimumSectionSize(20);
    // Column delegates are not owned by the view, so they are created as its children.
    setItemDelegateForColumn(0, new OptionNameDelegate(this));
    setItemDelegateForColumn(1, new OptionValueDelegate(this));
    connect(m_model, &QAbstractItemModel::dataChanged, this, &OptionsWidget::changed);
}

OptionsWidget::~OptionsWidget() = default;

void OptionsWidget::setScheme(const libconfig::Setting& scheme)
{
    m_model->setScheme(scheme);
    // The scheme can change the contents of both columns, so widths are measured after the model
    // has taken it.
    resizeToContents();
}

void OptionsWidget::setOptions(const QString& options)
{
    m_model->setOptions(options);
    resizeToContents();
}

QString OptionsWidget::options() const
{
    return m_model->options();
}

void OptionsWidget::resizeToContents()
{
    resizeColumnsToContents();
    // Adds 20 pixels to the fitted name column; the value column stretches over the rest.
    setColumnWidth(0, columnWidth(0) + 20);
}

// ---- cell editor

OptionsEdit::OptionsEdit(QWidget* parent) : EditorFrame(parent)
{
    m_edit = new QLineEdit(this);
    setUpField(m_edit, Qt::StrongFocus);
    m_button = new QToolButton(this);
    controls::setUpDropDownButton(m_button, this);
    m_menu = new QMenu(this);
    m_widget = new OptionsWidget(m_menu);
    auto* action = new QWidgetAction(m_menu);
    // The table is handed to the action, which owns it from then on and shows it in the menu.
    action->setDefaultWidget(m_widget);
    m_menu->addAction(action);
    m_button->setMenu(m_menu);
    arrangeRow({m_edit, m_button}, 0, 1, m_edit);
    // textEdited reports typing only. With textChanged, the setText in showText would lead back
    // into setOptions.
    connect(m_edit, &QLineEdit::textEdited, this, &OptionsEdit::setOptions);
    connect(m_edit, &QLineEdit::editingFinished, this, &OptionsEdit::editingFinished);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
    // The direct call runs inside the delegate's commit, so m_options and the line are up to date
    // before the table continues; for the same reason widgetChanged must not reload the model at
    // once.
    connect(m_widget, &OptionsWidget::changed, this, &OptionsEdit::widgetChanged, Qt::DirectConnection);
}

OptionsEdit::~OptionsEdit()
{
    // The line edit is the focus proxy: when the editor goes with the focus, QWidget's destructor
    // takes the focus away and the line edit reports editingFinished into this object's signal
    // after this destructor has run. A dying editor finishes nothing.
    disconnect(m_edit, nullptr, this, nullptr);
}

int OptionsEdit::maxLength() const
{
    return m_edit->maxLength();
}

void OptionsEdit::setMaxLength(int len)
{
    m_edit->setMaxLength(len);
}

void OptionsEdit::setSchemeOptions(const libconfig::Setting& scheme)
{
    m_widget->setScheme(scheme);
}

void OptionsEdit::showText(const QString& options)
{
    // While the user types, the line already holds this text; leaving it alone keeps its cursor,
    // selection and undo history.
    if (m_edit->text() == options)
        return;
    // setText moves the cursor to the end, so its position is put back. A position beyond the new
    // text is limited to its length: 5 in a text of 3 characters becomes 3.
    const int cursor = m_edit->cursorPosition();
    m_edit->setText(options);
    m_edit->setCursorPosition(cursor);
}

void OptionsEdit::setOptions(QString options)
{
    // An equal text is ignored and not announced, which stops an owner that writes back what
    // optionsChanged gave it from causing a loop.
    if (options == m_options)
        return;
    // Stored before the table is loaded, so a change reported during loading is compared with the
    // new text in widgetChanged.
    m_options = options;
    showText(m_options);
    m_widget->setOptions(m_options);
    emit optionsChanged(m_options);
}

void OptionsEdit::widgetChanged()
{
    const QString rebuilt = m_widget->options();
    // A table change that yields the same text ends here, without a signal or a reload.
    if (rebuilt == m_options)
        return;
    m_options = rebuilt;
    showText(m_options);
    // The table's editor may still be inside this change: reloading the model (which ends its
    // editing) waits until the delegate has returned.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Another setOptions may have come in before this queued call runs. The reload happens
            // only while the table and the stored text still agree. Since this object is the
            // call's context, the call is dropped if the editor is destroyed first.
            if (m_widget->options() == m_options)
                m_widget->setOptions(m_options);
        },
        Qt::QueuedConnection);
    // Sent at once, ahead of the queued reload, so owners have the new text before the table is
    // rebuilt.
    emit optionsChanged(m_options);
}

void OptionsEdit::updateUI() {}
