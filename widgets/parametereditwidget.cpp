/*
 * Edits a reference to a parameter record, by typed name, by a picker or by an identifier set from
 * code, and keeps m_gid, m_name and m_describe in step. Typing changes only the name and the
 * record shown; the identifier follows, with gidParameterChanged, when editing ends.
 * setGidParameter and setNameParameter call each other, and their early return on an equal value
 * ends the circle. Name look-ups go through a chain of filters. An event filter on the line edit
 * and the button turns their focus changes into one focus-out of the whole widget.
 */
#include "widgets/parametereditwidget.h"

#include "widgets/hintlineedit.h"
#include "widgets/warningstyles.h"

#include "core/plugin/managerparameterinterface.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "platform/ui/messagebox.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCompleter>
#include <QDebug>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

// Qt must know a type under its name before a queued connection can carry it as an argument, so
// both are registered during static initialisation.
const int kFilterType = qRegisterMetaType<SmartPtr<AbstractFilterDescibeList>>("SmartPtr<AbstractFilterDescibeList>");
const int kGidType = qRegisterMetaType<GID_Par>("GID_Par");

void criticalBox(const QString& text)
{
    win::messageBox(nullptr, text, QCoreApplication::applicationName(), MB_OK | MB_ICONERROR);
}

// True when a kind of the record has its bit in the scope; a record of none of the four kinds is
// outside every scope.
bool inScope(const DescribeParameter& d, unsigned scope)
{
    return (d.isDiscrete() && (scope & DescribeParameter::ShowFlagParameterDiscrete)) ||
           (d.isAnalog() && (scope & DescribeParameter::ShowFlagParameterAnalog)) ||
           (d.isOutflow() && (scope & DescribeParameter::ShowFlagParameterOutflow)) ||
           (d.isString() && (scope & DescribeParameter::ShowFlagParameterString));
}

} // namespace

// ---- ParameterListModel

ParameterListModel::ParameterListModel(QObject* parent) : QAbstractListModel(parent)
{
    // The list is a snapshot taken at construction; nothing in the model refreshes it.
    const DescribeParameterList all;
    m_parameters = all.toList();
    // Items whose record has gone are not offered.
    m_parameters.removeAll(DescribeParameter());
}

ParameterListModel::~ParameterListModel() = default;

int ParameterListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_parameters.size(); }

QVariant ParameterListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_parameters.size())
        return QVariant();
    const DescribeParameter& parameter = m_parameters.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return parameter.name();
    case Qt::DecorationRole: return parameter.typeIcon();
    default: return QVariant();
    }
}

// ---- ParameterEditWidget

ParameterEditWidget::ParameterEditWidget(QWidget* parent) : QFrame(parent)
{
    (void)kFilterType;
    (void)kGidType;
    // Must come before any look-up or scope change, as both dereference the filters.
    rebuildFilters();

    m_icon = new QLabel(this);
    m_edit = new HintLineEdit(this);
    m_edit->setObjectName(QStringLiteral("editName"));
    m_edit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_edit->setFont(QApplication::font());
    m_edit->setFocusPolicy(Qt::StrongFocus);
    m_edit->setPlaceholderText(tr("<select parameter>"));
    m_edit->setFrame(false);
    m_edit->installEventFilter(this);

    // The completer offers the model's whole list; scope and filter take effect only when the name
    // is looked up.
    auto* completer = new QCompleter(new ParameterListModel(this), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionRole(Qt::DisplayRole);
    completer->popup()->setTextElideMode(Qt::ElideNone);
    m_edit->setCompleter(completer);

    m_button = new QToolButton(this);
    m_button->setObjectName(QStringLiteral("buttonMenu"));
    m_button->setAutoRaise(true);
    m_button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { width: 0px; }"));
    m_button->setIcon(QIcon(QStringLiteral(":/Resources/arrow-down-thin.png")));
    m_button->setPopupMode(QToolButton::InstantPopup);
    m_button->setToolTip(QString());
    m_button->installEventFilter(this);

    auto* menu = new QMenu(m_button);
    m_actionSelect = menu->addAction(QIcon(QStringLiteral(":/Resources/plug.png")), tr("Select..."));
    m_actionClear = menu->addAction(QIcon(QStringLiteral(":/Resources/cross.png")), tr("Clear"));
    menu->addSeparator();
    m_actionProperty = menu->addAction(QIcon(QStringLiteral(":/Resources/property.png")), tr("Property"));
    m_button->setMenu(menu);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_icon);
    layout->addWidget(m_edit);
    layout->addWidget(m_button);
    // setFocus() on this widget therefore lands in the line edit, which actionSelect relies on.
    setFocusProxy(m_edit);

    // Needs the icon, the line edit and both actions to exist already.
    updateUI();
    connect(m_edit, &QLineEdit::textChanged, this, &ParameterEditWidget::nameChanged);
    connect(m_edit, &QLineEdit::editingFinished, this, &ParameterEditWidget::nameEditingFinished);
    connect(m_actionSelect, &QAction::triggered, this, &ParameterEditWidget::actionSelect);
    connect(m_actionClear, &QAction::triggered, this, &ParameterEditWidget::actionClear);
    connect(m_actionProperty, &QAction::triggered, this, &ParameterEditWidget::actionShowProperty);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
}

ParameterEditWidget::~ParameterEditWidget()
{
    // As the focus proxy the line edit loses the focus in QWidget's destructor, after this one,
    // and reports editingFinished then: no slot of this object may hear it.
    disconnect(m_edit, nullptr, this, nullptr);
}

void ParameterEditWidget::rebuildFilters()
{
    // A filter's next link is fixed when it is made: a changed link means new filters. The old
    // ones go with their last reference.
    m_filterByType = new DescribeParameterList::FilterByType(m_scope, m_filter.get());
    // Made second because it links to the type filter made just before. It is the head of the
    // chain: name, then type, then m_filter.
    m_filterByName = new DescribeParameterList::FilterByName(m_name, m_filterByType.get());
}

DescribeParameter ParameterEditWidget::lookUpName() const
{
    // The filter keeps its own copy of the name to match, so it is brought up to date at each
    // look-up and m_name can change freely in between.
    m_filterByName->setName(m_name);
    return DescribeParameterList::find(m_filterByName.get());
}

// Setting the present identifier again does nothing and emits nothing. Otherwise the record's name
// goes to setNameParameter, which looks it up and comes back here. For a record A that its own
// name finds, that second call sees m_gid == A and stops; another result is taken over as the new
// identifier, with its own signal.
void ParameterEditWidget::setGidParameter(const GID_Par& value)
{
    if (value == m_gid)
        return;
    m_gid = value;
    m_describe = m_gid.isEmpty() ? DescribeParameter() : DescribeParameter::find(m_gid);
    updateUI();
    emit gidParameterChanged(m_gid);
    setNameParameter(m_describe.isNull() ? QString() : m_describe.name());
}

// Unlike typing, a name set from code is turned into an identifier at once.
void ParameterEditWidget::setNameParameter(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    {
        // setText() would otherwise emit textChanged and run nameChanged in the middle of this
        // update.
        const QSignalBlocker quiet(m_edit);
        m_edit->setText(m_name);
    }
    m_describe = lookUpName();
    updateUI();
    setGidParameter(m_describe.isNull() ? GID_Par() : m_describe.gid());
}

void ParameterEditWidget::setScopeParameter(UINT scopeParameter)
{
    const unsigned scope = scopeParameter & DescribeParameter::ShowFlagParameterMask;
    if (scope == m_scope)
        return;
    m_scope = scope;
    // Changed in place, so the name filter's link to it stays good and no rebuild is needed. The
    // identifier is kept; only its marking may change.
    m_filterByType->setType(m_scope);
    updateUI();
}

// Takes effect at the next look-up or picker call; the present identifier and its display stay as
// they are.
void ParameterEditWidget::setFilter(const SmartPtr<AbstractFilterDescibeList>& filter)
{
    m_filter = filter;
    rebuildFilters();
}

// Runs at each change of the text. m_gid stays behind on purpose of the flow: with A set and the
// name of B typed, the icon and tip show B while m_gid is still A until nameEditingFinished.
void ParameterEditWidget::nameChanged(const QString& text)
{
    if (text == m_name)
        return;
    m_name = text;
    m_describe = lookUpName();
    updateUI();
}

void ParameterEditWidget::nameEditingFinished()
{
    qDebug() << "ParameterEditWidget::nameEditingFinished()";
    // Looked up afresh, since the scope or filter may have changed after the last keystroke left
    // its result in m_describe.
    const DescribeParameter found = lookUpName();
    setGidParameter(found.isNull() ? GID_Par() : found.gid());
}

void ParameterEditWidget::actionSelect()
{
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        criticalBox(tr("Can't create manager parameter"));
        return;
    }
    // The picker runs a nested event loop: this widget may be gone when it returns.
    QPointer<ParameterEditWidget> self(this);
    // Keeps eventFilter quiet while the picker has the focus; a focus-out sent now would tell an
    // item delegate that editing is over.
    m_selecting = true;
    const QList<DescribeParameter> chosen =
        picker->selectParameters((m_scope & DescribeParameter::ShowFlagParameterMask) | kManagerParameterSingleSelection,
                                 m_filter.get(), this);
    if (!self)
        return;
    // An empty answer leaves the identifier unchanged.
    if (!chosen.isEmpty())
        setGidParameter(chosen.first().gid());
    m_selecting = false;
    setFocus();
}

void ParameterEditWidget::actionClear() { setGidParameter(GID_Par()); }

void ParameterEditWidget::actionShowProperty()
{
    if (m_gid.isEmpty())
        return;
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    if (!explorer) {
        criticalBox(tr("Can't create property parameter dialog"));
        return;
    }
    // Found by m_gid and not taken from m_describe, which may already follow a name still being
    // typed.
    explorer->showProperty(DescribeParameter::find(m_gid), this);
}

void ParameterEditWidget::updateUI()
{
    // Both actions work on m_gid, so they stay disabled while it is empty, even when the typed
    // name already matches a record and its icon is shown.
    const bool none = m_gid.isEmpty() || m_describe.isNull();
    m_actionClear->setEnabled(!none);
    m_actionProperty->setEnabled(!none);

    if (none && m_edit->text().isEmpty()) {
        m_icon->hide();
        // Clears a warning style left by an earlier state.
        m_edit->setStyleSheet(QString());
        m_icon->setStyleSheet(QString());
        const QString tip = tr("Parameter is not specified");
        m_icon->setToolTip(tip);
        m_edit->setToolTip(tip);
        return;
    }
    m_icon->show();
    QString tip;
    if (m_describe.isValid()) {
        m_icon->setPixmap(m_describe.typeIcon());
        // Record texts are escaped before they enter the rich text.
        tip = tr("GID: <b>%1</b><br>Name: <b>%2</b>")
                  .arg(m_describe.gid().toString().toHtmlEscaped(), m_describe.name().toHtmlEscaped());
        // Happens, for example, when an analog parameter is set and the scope is then narrowed to
        // discrete ones: the record stays, marked with a warning.
        if (!inScope(m_describe, m_scope)) {
            tip += tr("<br>Type parameter is not corrected!");
            m_edit->setStyleSheet(styleWarningLineEdit());
        } else {
            m_edit->setStyleSheet(QString());
        }
    } else {
        m_icon->setPixmap(QPixmap(QStringLiteral(":/Resources/warning.png")));
        m_edit->setStyleSheet(styleWarningLineEdit());
        // The whole message is escaped, since its own angle brackets would otherwise be read as a
        // tag in the rich text.
        tip = patternRedText().arg(tr("Parameter <%1> is not found").arg(m_gid.toString()).toHtmlEscaped());
    }
    m_icon->setToolTip(tip);
    m_edit->setToolTip(tip);
}

bool ParameterEditWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusOut && (watched == m_edit || watched == m_button)) {
        // Qt has already moved the focus when FocusOut arrives, so this is the widget that
        // receives it, or null when none does. Steps between the line edit and the button stay
        // inside the editor and are ignored.
        const QWidget* now = QApplication::focusWidget();
        if (now != m_edit && now != m_button && now != this && !m_selecting) {
            // The typed name is taken before the editor reports its end (the field's own
            // editingFinished comes only after this filter), so a delegate commits the
            // identifier of that name; the field's later signal then changes nothing.
            if (watched == m_edit)
                nameEditingFinished();
            // One focus-out of the whole editor, which an item delegate takes as the end of
            // editing.
            QFocusEvent out(QEvent::FocusOut, static_cast<QFocusEvent*>(event)->reason());
            // sendEvent() delivers at once and takes no ownership, so the event may live on the
            // stack.
            QApplication::sendEvent(this, &out);
        }
    }
    // The original event is passed on, so the line edit still handles its own loss of focus.
    return QFrame::eventFilter(watched, event);
}
