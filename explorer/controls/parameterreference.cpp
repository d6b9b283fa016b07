/*
 * Shows a referenced parameter or value source as an icon, a name and a tooltip, and lets the user
 * change it from a drop-down menu. A menu action runs a dialog or the picker, the picked id goes
 * to the setter, and the change signal is emitted only when store() returns true. The widgets keep
 * just the id: refresh() looks the record up again each time, so a missing record appears as a
 * message and the id stays. Dialogs and the picker are handed m_busy and may outlast the editor,
 * so members are touched afterwards only once the editor is known to be alive.
 */
#include "explorer/controls/parameterreference.h"

#include "explorer/controls/editorfocus_p.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/plugin/managerparameterinterface.h"
#include "core/types/corelog.h"
#include "platform/ui/messagebox.h"
#include "widgets/dialogs/archivedialog.h"
#include "widgets/dialogs/recorddialogs.h"
#include "widgets/warningstyles.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QToolButton>

namespace {

constexpr unsigned kAnalog = DescribeParameter::ShowFlagParameterAnalog;
constexpr unsigned kDiscrete = DescribeParameter::ShowFlagParameterDiscrete;
constexpr unsigned kOutflow = DescribeParameter::ShowFlagParameterOutflow;
// Cuts a scope down to its parameter kind bits, so that other flags in the same word are not taken
// for a kind.
constexpr unsigned kKinds = DescribeParameter::ShowFlagParameterMask;

// Keeps the complex part of an input id and fills the other two parts with ones, so that all ids
// within one complex give the same key for the DescribeComplex lookup.
GID_Input complexOf(const GID_Input& gid) { return GID_Input(CGID_Input(gid.idComplex(), 0xFF, 0xFFFF)); }
// Keeps the complex and module parts; ids that differ only in the last part give the same key for
// the DescribeModule lookup.
GID_Input moduleOf(const GID_Input& gid) { return GID_Input(CGID_Input(gid.idComplex(), gid.idModule(), 0xFFFF)); }

// The tip is rich text, so both values are escaped and a name with an angle bracket or ampersand
// is shown as typed. Both placeholders are filled by one arg() call, so a percent sequence inside
// the id is not replaced by the name.
QString gidTip(const QString& gid, const QString& name)
{
    return QObject::tr("GID: <b>%1</b><br>Name: <b>%2</b>").arg(gid.toHtmlEscaped(), name.toHtmlEscaped());
}

} // namespace

namespace controls {

// The return value says whether the editor still exists, not whether something was picked. True
// with an empty `chosen` covers a cancelled pick as well as a missing picker, so callers need both
// tests: first the result, then chosen.isEmpty().
bool pickParameter(QWidget* editor, bool& busy, unsigned flags, AbstractFilterDescibeList* filter, GID_Par& chosen)
{
    chosen = GID_Par();
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    const QPointer<QWidget> alive(editor);
    // The old value is restored later instead of plain false: if the editor was already busy when
    // this was called, it stays busy afterwards.
    const bool before = busy;
    busy = true;
    if (!picker) {
        win::messageBoxOver(editor, QObject::tr("Can't create manager parameter"), QObject::tr("Error"),
                            MB_OK | MB_ICONERROR);
        // `busy` refers to a member of the editor, so it must not be written once the editor is
        // gone. The message box runs its own event loop, in which that can happen, hence the test
        // before the restore.
        if (!alive)
            return false;
        busy = before;
        return true;
    }
    // The filter lives through the call even when the caller drops its reference meanwhile.
    const FilterDescibeListPtr keep(filter);
    const QList<DescribeParameter> result = picker->selectParameters(flags, filter, editor);
    if (!alive)
        return false;
    busy = before;
    // Only the first record counts, and an invalid one is treated like an empty result.
    if (!result.isEmpty() && result.first().isValid())
        chosen = result.first().gid();
    return true;
}

} // namespace controls

// ---- outflow

OutflowEditWidget::OutflowEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    addMenuActions(
        {{&m_create, ":/Resources/parameter_outflow_add.png", tr("Create outflow..."), [this] { actionCreateOutflow(); }},
         {&m_connect, ":/Resources/parameter_outflow.png", tr("Connect outflow..."), [this] { actionConnectOutflow(); }},
         {},
         {&m_disconnect, ":/Resources/cross.png", tr("Disconnect outflow"), [this] { actionDisconnectOutflow(); }},
         {},
         {&m_property, ":/Resources/property.png", tr("Property outflow"), [this] { actionPropertyOutflow(); }}});
    // Must come after addMenuActions(): refresh() enables m_disconnect and m_property, and these
    // pointers have no value until then.
    refresh();
}

OutflowEditWidget::~OutflowEditWidget() = default;

void OutflowEditWidget::setGidParameter(GID_Par gidParameter)
{
    if (store(m_gid, gidParameter))
        emit gidParameterChanged(m_gid);
}

// Four cases are told apart: no id, an id without a record, an outflow, and a parameter of another
// kind. Only the outflow case sets a tooltip, so the old one is cleared first and cannot stay
// behind from the previous parameter.
void OutflowEditWidget::refresh()
{
    setToolTips(QString());
    if (m_gid.isEmpty()) {
        showMessage(QStringLiteral(":/Resources/warning.png"), tr("Outflow is not defined"));
    } else {
        const DescribeParameter parameter = DescribeParameter::find(m_gid);
        if (!parameter.isValid()) {
            // The message is escaped as a whole, because its own angle brackets around the id
            // would be read as a tag in rich text.
            showRed(QStringLiteral(":/Resources/cross-circle.png"),
                    tr("<%1>. Parameter is not found").arg(m_gid.toString()).toHtmlEscaped());
        } else if (parameter.isOutflow()) {
            showPixmap(parameter.typeIcon(), parameter.name());
            setToolTips(gidTip(m_gid.toString(), parameter.name()));
        } else {
            showRed(QStringLiteral(":/Resources/warning.png"), tr("Parameter is not outflow").toHtmlEscaped());
        }
    }
    // The test is on the id and not on the record, so a reference to a parameter that no longer
    // exists can still be disconnected.
    m_disconnect->setEnabled(!m_gid.isEmpty());
    m_property->setEnabled(!m_gid.isEmpty());
}

void OutflowEditWidget::actionCreateOutflow()
{
    GID_Par created;
    // The chooser's result is tested before anything else, so no member is touched when it returns
    // false. An empty id leaves the present connection as it is.
    if (controls::runChooser(this, m_busy, new CreateParameterDialog(QString(), GID_Folder(), kOutflow, this),
                             &CreateParameterDialog::describe, created) &&
        !created.isEmpty())
        setGidParameter(created);
}

void OutflowEditWidget::actionConnectOutflow()
{
    GID_Par chosen;
    // False means that the editor is gone, so even m_gid is out of reach. An empty `chosen` below
    // is a cancelled pick and must not be passed on, since setting an empty id would disconnect
    // the outflow.
    if (!controls::pickParameter(this, m_busy, kOutflow | kManagerParameterSingleSelection, nullptr, chosen))
        return;
    if (!chosen.isEmpty())
        setGidParameter(chosen);
}

void OutflowEditWidget::actionDisconnectOutflow()
{
    setGidParameter(GID_Par());
}

void OutflowEditWidget::actionPropertyOutflow()
{
    controls::runProperty<PropertyParameterDialog, DescribeParameter>(this, m_busy, m_gid, this);
}

// ---- receiver

ReceiverEditWidget::ReceiverEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    addMenuActions({{&m_create, ":/Resources/plug-plus.png", tr("Create parameter..."), [this] { createReceiver(); }},
                    {&m_connect, ":/Resources/plug.png", tr("Connect parameter..."), [this] { connectReceiver(); }},
                    {},
                    {&m_disconnect, ":/Resources/cross.png", tr("Disconnect parameter"), [this] { disconnectReceiver(); }},
                    {},
                    {&m_property, ":/Resources/property.png", tr("Property parameter"), [this] { propertyReceiver(); }}});
    refresh();
}

ReceiverEditWidget::~ReceiverEditWidget() = default;

void ReceiverEditWidget::setGidParameter(GID_Par value)
{
    if (store(m_gid, value))
        emit gidParameterChanged(m_gid);
}

void ReceiverEditWidget::setScopeParameter(unsigned scopeParameter)
{
    // A narrower scope never drops the connected parameter: m_gid stays, and refresh() marks it
    // when its kind no longer fits.
    store(m_scope, scopeParameter);
}

void ReceiverEditWidget::setFilterParameter(AbstractFilterDescibeList* filterParameter)
{
    // Takes effect at the next pick in connectReceiver(); the parameter already connected is not
    // tested against the filter.
    m_filter = filterParameter;
}

void ReceiverEditWidget::setNameNewReceiver(QString name)
{
    m_nameNew = name;
}

// A parameter of the wrong kind is still shown with its icon and name, and is marked by the
// warning style and an extra line in the tip.
void ReceiverEditWidget::refresh()
{
    setToolTips(QString());
    // The warning style is set only on a mismatch below, so it has to be removed here or it would
    // stick to the next parameter.
    m_text->setStyleSheet(QString());
    if (m_gid.isEmpty()) {
        showMessage(QStringLiteral(":/Resources/warning.png"), tr("Parameter is not specified"));
    } else {
        const DescribeParameter parameter = DescribeParameter::find(m_gid);
        if (!parameter.isValid()) {
            showRed(QStringLiteral(":/Resources/exclamation.png"),
                    tr("Parameter GID:%1 is not found").arg(m_gid.toString()).toHtmlEscaped());
        } else {
            showPixmap(parameter.typeIcon(), parameter.name());
            QString tip = QStringLiteral("<table border='0' cellspacing='0' cellpadding='3'><tr><td><p>Тип</p></td><td><b>"
                                         "%1</b></td></tr><tr><td><p>Имя</p></td><td><b>%2</b></td></tr><tr><td>GID</"
                                         "td><td><b>%3</b></td></tr></table> ")
                              .arg(parameter.typeStringTr().toHtmlEscaped(), parameter.name().toHtmlEscaped(),
                                   m_gid.toString().toHtmlEscaped());
            // The kind the scope asks for, first in this order; a scope of several kinds accepts
            // a parameter of any of them.
            using T = DescribeParameter::Type;
            const unsigned kinds = m_scope & kKinds;
            T required = T::UnknownType;
            const std::pair<unsigned, T> order[] = {{kDiscrete, T::Discrete},
                                                    {kAnalog, T::Analog},
                                                    {kOutflow, T::Outflow},
                                                    {DescribeParameter::ShowFlagParameterString, T::String}};
            for (const auto& [bit, type] : order)
                if ((kinds & bit) && required == T::UnknownType)
                    required = type;
            // A scope without a kind bit is logged and then counts as a mismatch for every
            // parameter, with `required` left at UnknownType.
            if (kinds == 0)
                ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO) << "Unsupported scope parameter";
            // One shared bit is enough. With the scope kAnalog | kDiscrete an analog parameter
            // matches, while a string parameter does not, and the tip then names Discrete, the
            // first entry of `order` that is in the scope.
            const bool matches = kinds != 0 && (unsigned(parameter.scopeFromType()) & kinds) != 0;
            if (!matches) {
                tip += QStringLiteral("<br><font color=red><b>%1</b></font>")
                           .arg(tr("The type of parameter does not match the required type '%1'!")
                                    .arg(DescribeParameter::typeString(required))
                                    .toHtmlEscaped());
                m_text->setStyleSheet(styleWarningWidget());
            }
            setToolTips(tip);
        }
    }
    m_disconnect->setEnabled(!m_gid.isEmpty());
    m_property->setEnabled(!m_gid.isEmpty());
}

void ReceiverEditWidget::createReceiver()
{
    GID_Par created;
    // m_nameNew and m_scope are handed over when the dialog is built, so later changes to them
    // matter only for the next creation.
    if (!controls::runChooser(this, m_busy, new CreateParameterDialog(m_nameNew, GID_Folder(), m_scope, this),
                              &CreateParameterDialog::describe, created))
        return;
    if (!created.isEmpty())
        setGidParameter(created);
    // Reached also when the chooser gave no parameter, so the focus comes back to the editor
    // either way. After a false result the method has already returned without touching the
    // widget.
    setFocus();
}

void ReceiverEditWidget::connectReceiver()
{
    GID_Par chosen;
    // The scope is masked to its kind bits before the selection flag is added, so no other bit of
    // m_scope can change how the picker behaves. m_filter may be null, which means no filter.
    if (!controls::pickParameter(this, m_busy, (m_scope & kKinds) | kManagerParameterSingleSelection, m_filter.get(),
                                 chosen))
        return;
    if (!chosen.isEmpty())
        setGidParameter(chosen);
}

void ReceiverEditWidget::disconnectReceiver()
{
    setGidParameter(GID_Par());
}

void ReceiverEditWidget::propertyReceiver()
{
    controls::runProperty<PropertyParameterDialog, DescribeParameter>(this, m_busy, m_gid, this);
}

// ---- source

SourceEditWidget::SourceEditWidget(QWidget* parent) : ReferenceEditFrame(parent)
{
    addMenuActions(
        {{&m_input, ":/Resources/input_add.png", tr("Connect input..."), [this] { actionConnectInput(); }},
         {&m_module, ":/Resources/module_add.png", tr("Connect module..."), [this] { actionConnectModule(); }},
         {&m_complex, ":/Resources/complex_add.png", tr("Connect complex..."), [this] { actionConnectComplex(); }},
         {},
         {&m_parameter, ":/Resources/connect_creating.png", tr("Connect parameter..."), [this] { actionConnectParameter(); }},
         {},
         {&m_clear, ":/Resources/cross.png", tr("Disconnect source"), [this] { actionClearSource(); }},
         {},
         {&m_property, ":/Resources/property.png", tr("Property source"), [this] { actionPropertySource(); }}});
    refresh();
}

SourceEditWidget::~SourceEditWidget() = default;

void SourceEditWidget::setSource(GID_Source source)
{
    if (store(m_source, source))
        emit sourceChanged(m_source);
}

void SourceEditWidget::setExternalSource(bool externalSource)
{
    store(m_external, externalSource);
}

void SourceEditWidget::setScopeParameter(unsigned scope)
{
    store(m_scope, scope);
}

// One GID_Input can address a complex, a module or a single input, so the input branch splits
// three ways and looks up a different record in each. A record that is found gives the name even
// for an external source; only when the lookup fails does m_external choose between "External"
// with the id and an "Unknown" text. m_source is not changed by a failed lookup.
void SourceEditWidget::refresh()
{
    setToolTips(QString());
    if (m_source.isEmpty()) {
        if (m_external)
            showPlain(QStringLiteral(":/Resources/external_source.png"), tr("External source"));
        else
            showMessage(QStringLiteral(":/Resources/warning.png"), tr("Source is not assigned"));
    } else if (m_source.isInput()) {
        const GID_Input gid = m_source.gidInput();
        const QString external = tr("External %1").arg(gid.toString().toLower());
        QString name;
        if (gid.isComplex()) {
            // The lookup needs the trimmed id from complexOf(), while the tooltip below shows the
            // id as it is stored.
            const DescribeComplex complex = DescribeComplex::find(GID_Complex(complexOf(gid)));
            name = complex.isValid() ? complex.name() : m_external ? external : tr("Unknown complex");
            showPlain(QStringLiteral(":/Resources/complex.png"), name);
        } else if (gid.isModule()) {
            const DescribeModule module = DescribeModule::find(GID_Module(moduleOf(gid)));
            name = module.isValid() ? module.name() : m_external ? external : tr("Unknown module");
            showPlain(QStringLiteral(":/Resources/module.png"), name);
        } else {
            const DescribeInput input = DescribeInput::find(gid);
            name = input.isValid() ? input.name() : m_external ? external : tr("Unknown input");
            showPixmap(input.isValid() ? input.typeIcon()
                       : m_external    ? QPixmap(QStringLiteral(":/Resources/external_source.png"))
                                       : QPixmap(),
                       name);
        }
        setToolTips(gidTip(gid.toString(), name));
    } else {
        const GID_Par gid = m_source.gidParameter();
        const DescribeParameter parameter = DescribeParameter::find(gid);
        const QString name = parameter.isValid() ? parameter.name() : tr("Unknown parameter");
        showPixmap(parameter.isValid() ? parameter.typeIcon() : QPixmap(), name);
        setToolTips(gidTip(gid.toString(), name));
    }
    // InputDialog offers analog or discrete inputs only: without either bit there is nothing to
    // offer.
    m_input->setEnabled((m_scope & (kAnalog | kDiscrete)) != 0);
    // Modules and complexes need the discrete bit. With an analog-only scope "Connect input..."
    // stays enabled and these two are disabled; with a string-only scope all three are.
    m_module->setEnabled((m_scope & kDiscrete) != 0);
    m_complex->setEnabled((m_scope & kDiscrete) != 0);
    m_clear->setEnabled(!m_source.isEmpty());
    m_property->setEnabled(!m_source.isEmpty());
    // Locks the drop-down button while the source is external; the states of the single actions
    // are set regardless.
    m_button->setEnabled(!m_external);
}

void SourceEditWidget::actionConnectParameter()
{
    GID_Par chosen;
    // The local smart pointer owns the new filter, and pickParameter() takes a further reference
    // for the time of the call.
    const FilterDescibeListPtr filter(new DescribeParameterList::FilterWithoutSource());
    if (!controls::pickParameter(this, m_busy, m_scope | kManagerParameterSingleSelection, filter.get(), chosen))
        return;
    if (!chosen.isEmpty())
        setSource(GID_Source(chosen));
}

void SourceEditWidget::connectInput(const GID_Input& current, const GID_Input& chosen)
{
    // Confirming a dialog without changing the selection gives the same id as `current` and is
    // dropped here, as is a cancelled dialog's empty id.
    if (!chosen.isEmpty() && chosen != current)
        setSource(GID_Source(chosen));
}

void SourceEditWidget::actionConnectInput()
{
    // The same condition that enables m_input in refresh(). It is repeated because the choice
    // below would give 4 for a scope that has neither bit.
    if (!(m_scope & (kAnalog | kDiscrete)))
        return;
    // Analog takes precedence: a scope with both bits gives 3, a scope with only the discrete bit
    // gives 4.
    const unsigned kind = (m_scope & kAnalog) ? 3 : 4;
    const GID_Input current = m_source.isInput() ? m_source.gidInput() : GID_Input();
    GID_Input chosen;
    if (controls::runChooser(this, m_busy, new InputDialog(current, kind, this), &InputDialog::currentDescribe, chosen))
        connectInput(current, chosen);
}

void SourceEditWidget::actionConnectModule()
{
    // Only a source that is already a module is used as the starting point. If the source is a
    // complex or a single input, `current` is empty, so any module picked counts as a change in
    // connectInput().
    const GID_Input current = m_source.isInput() && m_source.gidInput().isModule() ? m_source.gidInput() : GID_Input();
    GID_Input chosen;
    if (controls::runChooser(this, m_busy, new ModuleDialog(current, this), &ModuleDialog::currentDescribe, chosen))
        connectInput(current, chosen);
}

void SourceEditWidget::actionConnectComplex()
{
    const GID_Input current = m_source.isInput() && m_source.gidInput().isComplex() ? m_source.gidInput() : GID_Input();
    GID_Input chosen;
    if (controls::runChooser(this, m_busy, new ComplexDialog(current, this), &ComplexDialog::currentDescribe, chosen))
        connectInput(current, chosen);
}

void SourceEditWidget::actionClearSource()
{
    setSource(GID_Source());
}

void SourceEditWidget::actionPropertySource()
{
    if (m_source.isEmpty())
        return;
    bool accepted = false;
    // The result goes into a local variable, so recording it does not touch the editor, which may
    // be gone by then.
    auto note = [&](int result, QDialog&) { accepted = result == QDialog::Accepted; };
    // Starts as true because no dialog runs when the record is missing; `accepted` is then still
    // false and nothing is refreshed.
    bool alive = true;
    if (m_source.isInput()) {
        // The dialogs are given only records that exist.
        const GID_Input gid = m_source.gidInput();
        if (gid.isComplex()) {
            const DescribeComplex complex = DescribeComplex::find(GID_Complex(complexOf(gid)));
            if (complex.isValid())
                alive = controls::runModal(this, m_busy, new PropertyComplexDialog(complex, nullptr), note);
        } else if (gid.isModule()) {
            const DescribeModule module = DescribeModule::find(GID_Module(moduleOf(gid)));
            if (module.isValid())
                alive = controls::runModal(this, m_busy, new PropertyModuleDialog(module, nullptr), note);
        } else {
            const DescribeInput input = DescribeInput::find(gid);
            if (input.isValid())
                alive = controls::runModal(this, m_busy, new PropertyInputDialog(input, nullptr), note);
        }
        // An accepted dialog may have changed the name on display while the id stayed the same, so
        // the setter would not bring the change in. `alive` must be tested first, since refresh()
        // works on members.
        if (alive && accepted)
            refresh();
        return;
    }
    const DescribeParameter parameter = DescribeParameter::find(m_source.gidParameter());
    if (parameter.isValid())
        controls::runModal(this, m_busy, new PropertyParameterDialog(parameter, this), note);
}
