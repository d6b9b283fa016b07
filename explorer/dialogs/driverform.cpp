/*
 * Carries what driver and device manifests say into the dialogs, and builds the form parts those
 * dialogs share. ConfigIoDriver or DeviceManifest supplies titles, aliases and option schemes; the
 * apply functions put them into captions, names and option tables, and wrongly typed settings end
 * in a warning box with the form still usable. Creation forms of complexes and modules are made by
 * makeUnitParts and then layOutUnitForm. Property forms go through makeUnitParts, layOutUnitForm
 * and connectUnitForm, since the later steps use the widgets the first one makes.
 */
#include "explorer/dialogs/driverform_p.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/shell/configiodriver.h"
#include "explorer/shell/shellutils.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QSplitter>
#include <QVBoxLayout>

#include <libconfig.h++>

namespace dialogs {

namespace {

// Escapes both arguments itself, so callers pass plain text. The two-argument arg() fills both
// places in one pass, so a "%2" inside the setting's path is not taken for a placeholder.
QString wrongTypeText(const QString& setting, const QString& file)
{
    return QCoreApplication::translate("QObject", "Wrong type of <b>'%1'</b> setting in config file <b>%2</b>.")
        .arg(setting.toHtmlEscaped(), file.toHtmlEscaped());
}

} // namespace

QString unknownProtocolCaption()
{
    return QStringLiteral("<html><head/><body><p><span style=\" font-weight:600; color:#00007f;\">%1</span></p></body></html>")
        .arg(QCoreApplication::translate("QObject", "Unknown I/O protocol"));
}

QString driverAlias(const ConfigIoDriver& config, DriverKind kind)
{
    switch (kind) {
    case DriverKind::Complex:
        return config.complexAlias();
    case DriverKind::Module:
        return config.moduleAlias();
    case DriverKind::Input:
        return config.inputAlias();
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // that checks switches can point out a kind added later.
    return QString();
}

// `options` may be null when only the caption is wanted, while `caption` must exist. A manifest
// without a scheme for the kind still counts as applied: the table keeps the scheme it had and the
// result is true.
bool applyDriverCaption(const ConfigIoDriver& config, DriverKind kind, QLabel* caption, OptionsWidget* options)
{
    if (!config.isValidManifest())
        return false;
    // The title is the driver's text: shown as rich text, it must not carry markup of its own.
    caption->setText(templateProtocol().arg(config.title().toHtmlEscaped()));
    const libconfig::Setting* scheme = nullptr;
    switch (kind) {
    case DriverKind::Complex:
        scheme = config.complexOptions();
        break;
    case DriverKind::Module:
        scheme = config.moduleOptions();
        break;
    case DriverKind::Input:
        scheme = config.inputOptions();
        break;
    }
    if (scheme && options)
        options->setScheme(*scheme);
    return true;
}

// True means that the "input" setting exists, not that it was read well; a failed reading shows in
// a non-empty `wrongSetting`. All three outputs must be non-null once `input` is.
bool readInputSetting(const libconfig::Setting* input, QStringList* types, bool* writeAvailable, QString* wrongSetting)
{
    if (!input)
        return false;
    // The defaults go in before reading, so an absent key leaves no types and no writing instead
    // of whatever the caller's variables held.
    types->clear();
    *writeAvailable = false;
    wrongSetting->clear();
    try {
        if (!input->isGroup())
            throw libconfig::SettingTypeException(*input);
        if (input->exists("types_available")) {
            const libconfig::Setting& list = (*input)["types_available"];
            // Both libconfig sequences are accepted: an array holds one scalar type, a list may
            // mix them, which is why each element's type is checked below.
            if (!list.isArray() && !list.isList())
                throw libconfig::SettingTypeException(list);
            // Collected aside and handed over only when every element is text.
            QStringList read;
            const int n = list.getLength();
            read.reserve(n);
            for (int i = 0; i < n; ++i) {
                const libconfig::Setting& item = list[i];
                if (item.getType() != libconfig::Setting::TypeString)
                    throw libconfig::SettingTypeException(item);
                read << QString::fromUtf8(static_cast<const char*>(item));
            }
            *types = read;
        }
        if (input->exists("write_available")) {
            const libconfig::Setting& write = (*input)["write_available"];
            if (write.getType() != libconfig::Setting::TypeBoolean)
                throw libconfig::SettingTypeException(write);
            *writeAvailable = bool(write);
        }
    } catch (const libconfig::SettingException& e) {
        // A failure drops everything, including what was read before it. With a good
        // "types_available" followed by a "write_available" of 1 instead of true, the types are
        // cleared too and the path of "write_available" is reported.
        types->clear();
        *writeAvailable = false;
        *wrongSetting = QString::fromUtf8(e.getPath());
        // An empty path would look like success to readInputCapabilities, which tests only whether
        // this text is empty, so a name is put in.
        if (wrongSetting->isEmpty())
            *wrongSetting = QStringLiteral("input");
    }
    return true;
}

// Without an "input" setting it returns before the outputs are touched, so the caller's values
// stand. After a wrong type it still returns true, with the defaults in place and the warning
// already shown.
bool readInputCapabilities(const ConfigIoDriver& config, QWidget* parent, QStringList* types, bool* writeAvailable)
{
    QString wrong;
    if (!readInputSetting(config.input(), types, writeAvailable, &wrong))
        return false;
    if (!wrong.isEmpty())
        win::messageBoxOver(parent, wrongTypeText(wrong, config.library()),
                            QCoreApplication::translate("QObject", "Warning"), MB_OK | MB_ICONWARNING);
    return true;
}

void applyDeviceManifest(const QString& path, OptionsWidget* global, OptionsWidget* local, QWidget* parent)
{
    if (path.isEmpty() || !QFileInfo(path).isFile())
        return;
    // Captures by reference, which is fine because it is called only within this function. The
    // text is shown as rich text, so each caller escapes what it inserts.
    auto warn = [&](const QString& text) {
        win::messageBoxOver(parent, text, QCoreApplication::translate("QObject", "Warning"), MB_OK | MB_ICONWARNING);
    };
    const QString file = path.toHtmlEscaped();
    try {
        const DeviceManifest manifest(path);
        if (!manifest.isValid())
            return;
        // The global scheme is applied before the local one is asked for, so an exception from
        // localOptions() leaves the global table filled and the local one as it was.
        global->setScheme(manifest.globalOptions());
        local->setScheme(manifest.localOptions());
    } catch (const libconfig::FileIOException&) {
        warn(QCoreApplication::translate("QObject", "I/O error while reading file <b>%1</b>").arg(file));
    } catch (const libconfig::ParseException& e) {
        // getFile() may give null when the parser has no file name to report, and an empty text
        // then stands in its place.
        warn(QCoreApplication::translate("QObject", "Parse error at %1:%2 - %3")
                 .arg(QString::fromUtf8(e.getFile() ? e.getFile() : "").toHtmlEscaped())
                 .arg(e.getLine())
                 .arg(QString::fromUtf8(e.getError()).toHtmlEscaped()));
    } catch (const libconfig::SettingNotFoundException& e) {
        // Must stay ahead of the SettingException handler: SettingNotFoundException derives from
        // it, and in the other order a missing setting would be reported as one of the wrong type.
        warn(QCoreApplication::translate("QObject", "No <b>'%1'</b> setting in config file <b>%2</b>.")
                 .arg(QString::fromUtf8(e.getPath()).toHtmlEscaped(), file));
    } catch (const libconfig::SettingException& e) {
        // Takes the raw `path`, not `file`, because wrongTypeText escapes it; escaping twice would
        // show "a&b" with a visible "&amp;".
        warn(wrongTypeText(QString::fromUtf8(e.getPath()), path));
    }
}

bool applyDriverToCreation(const ConfigIoDriver& config, DriverKind kind, QDialog* dialog, QLabel* caption,
                           OptionsWidget* options, QLineEdit* name, const QString& unreadName)
{
    const bool valid = applyDriverCaption(config, kind, caption, options);
    if (valid)
        dialog->setWindowTitle(QCoreApplication::translate("dialogs", "Create '%1'").arg(driverAlias(config, kind)));
    // Depends on isOpened(), not on `valid`: a text that was read but is no valid manifest still
    // gives the alias as default name, while the caption and the window title stay as they were.
    name->setText(config.isOpened() ? driverAlias(config, kind) : unreadName);
    return valid;
}

// The pointers are references to the caller's members and are overwritten; the widgets are made on
// `dialog`, so the caller does not delete them.
void makeCreationParts(QDialog* dialog, const QString& placeholder, QLabel*& caption, QLineEdit*& name,
                       OptionsWidget*& options, QDialogButtonBox*& buttonBox)
{
    caption = label(dialog, "labelCaption", unknownProtocolCaption());
    caption->setTextFormat(Qt::RichText);
    name = named<QLineEdit>("editName", dialog);
    name->setPlaceholderText(placeholder);
    options = named<OptionsWidget>("editOptions", dialog);
    buttonBox = named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    // accept() is virtual, so connecting the base class's slot still runs the accept() of the
    // concrete dialog, where the record is appended.
    QObject::connect(buttonBox, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttonBox, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
}

}

// Comes before layOutUnitForm, which places these parts. The members of the base class are reached
// through this-> because the base depends on Record and plain names would not be looked up in it.
template <typename Record>
void CreateDriverUnitDialog<Record>::makeUnitParts(const QString& placeholder)
{
    this->makeCreationParts(placeholder);
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
}

template <typename Record>
void CreateDriverUnitDialog<Record>::layOutUnitForm(std::initializer_list<dialogs::FormRow> rows,
                                                    const QString& optionsText)
{
    // Used twice: on every change of the form through layOutUnitCreation, and once directly below,
    // since no signal has come yet and a form with an empty name must open with OK disabled.
    auto showState = [this] { dialogs::showNameRequired(this->m_editName, this->m_buttonBox); };
    dialogs::layOutUnitCreation(this, this->m_labelCaption, rows, this->m_editName, m_editDiagParameter, optionsText,
                                this->m_editOptions, this->m_buttonBox, showState);
    showState();
}

// The two kinds built on the frame.
template class CreateDriverUnitDialog<DescribeComplex>;
// The bodies of these member templates stand in a source file, so other sources link only to the
// kinds instantiated here; a further Record type needs its own line.
template class CreateDriverUnitDialog<DescribeModule>;

namespace dialogs {

// `rows` is read only during the call, so a braced list at the call site is enough. `changed` is
// copied into the connections and runs later, so whatever it captures must live as long as the
// dialog.
void layOutUnitCreation(QDialog* dialog, QLabel* caption, std::initializer_list<FormRow> rows, QLineEdit* name,
                        ReceiverEditWidget* diagParameter, const QString& optionsText, OptionsWidget* options,
                        QDialogButtonBox* buttonBox, const std::function<void()>& changed)
{
    auto* grid = new QGridLayout(dialog);
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(horizontalLine(dialog), 1, 0, 1, 2);
    // Rows 0 and 1 are the caption and the line. With two kind rows, those take 2 and 3, the
    // diagnostic parameter 4, the options text 5, the table 6 and the box 7.
    int row = 2;
    for (const FormRow& r : rows) {
        grid->addWidget(label(dialog, r.labelName, r.text), row, 0);
        grid->addWidget(r.editor, row++, 1);
    }
    grid->addWidget(label(dialog, "label_8", QCoreApplication::translate("dialogs", "Диагностический параметр:")), row, 0);
    grid->addWidget(diagParameter, row++, 1);
    grid->addWidget(label(dialog, "label_2", optionsText), row++, 0, 1, 2);
    grid->addWidget(options, row, 0, 1, 2);
    grid->setRowStretch(row++, 1);
    grid->addWidget(buttonBox, row, 0, 1, 2);
    // The focus goes down the form as it is laid out.
    QWidget* previous = nullptr;
    for (const FormRow& r : rows) {
        // The first editor has no predecessor; the test also covers an empty `rows`, where the
        // chain starts at the diagnostic parameter.
        if (previous)
            QWidget::setTabOrder(previous, r.editor);
        previous = r.editor;
    }
    for (QWidget* next : {static_cast<QWidget*>(diagParameter), static_cast<QWidget*>(options),
                          static_cast<QWidget*>(buttonBox)}) {
        if (previous)
            QWidget::setTabOrder(previous, next);
        previous = next;
    }

    diagParameter->setScopeParameter(2);
    // Passing `dialog` as the context ends the connection when the dialog is destroyed, so
    // `changed` is not called after that.
    QObject::connect(name, &QLineEdit::textChanged, dialog, changed);
    QObject::connect(name, &QLineEdit::textChanged, diagParameter, &ReceiverEditWidget::setNameNewReceiver);
    QObject::connect(diagParameter, &ReceiverEditWidget::gidParameterChanged, dialog, changed);
}

QSplitter* makeOptionsSplitter(QWidget* parent, const OptionsSplitterNames& names, OptionsWidget** global,
                               OptionsWidget** local)
{
    auto* splitter = dialogs::named<QSplitter>(names.splitter, Qt::Vertical, parent);
    // Builds one pane and stores its table through `edit`. The pane's own margins are zero, so its
    // label and table line up with the edges of the splitter.
    auto optionsPane = [&](const char* name, const char* labelName, const QString& text, OptionsWidget** edit,
                           const char* editName) {
        auto* pane = dialogs::named<QWidget>(name, splitter);
        auto* v = new QVBoxLayout(pane);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(dialogs::label(pane, labelName, text));
        *edit = dialogs::named<OptionsWidget>(editName, pane);
        v->addWidget(*edit);
        splitter->addWidget(pane);
    };
    // The order of the two calls is the order on screen: the splitter is vertical and addWidget
    // appends, so the global pane comes out on top.
    optionsPane(names.globalPane, names.globalLabel, QCoreApplication::translate("dialogs", "Глобальные опции:"), global,
                "editGlobalOptions");
    optionsPane(names.localPane, names.localLabel, QCoreApplication::translate("dialogs", "Локальные опции:"), local,
                "editLocalOptions");
    return splitter;
}

QSplitter* makeDeviceOptionsSplitter(QWidget* parent, OptionsWidget** global, OptionsWidget** local)
{
    return makeOptionsSplitter(parent,
                               {"splitterOptions", "widgetGlobalOptions", "labelGlobalOptions", "widgetLocalOptions",
                                "labelLocalOptions"},
                               global, local);
}

} // namespace dialogs

// Sets m_labelCaption, which applyDriverManifest writes to without a test, so this must run first.
// The line is only returned, not kept; the caller places it under the caption.
QFrame* DriverObjectPropertyDialog::makeCaption(QWidget* owner)
{
    m_labelCaption = dialogs::label(owner, "labelCaption", dialogs::unknownProtocolCaption());
    m_labelCaption->setTextFormat(Qt::RichText);
    return dialogs::horizontalLine(owner);
}

// The returned line has to be passed on to layOutUnitForm, which puts it below the caption.
QFrame* DriverUnitPropertyDialog::makeUnitParts(const QString& placeholder)
{
    QFrame* line = makeCaption(this);
    m_labelGID = dialogs::identifierLabel(this, QString());
    makeWorkControls(this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(placeholder);
    m_diagnostic.make(this, {true, true});
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    return line;
}

void DriverUnitPropertyDialog::layOutUnitForm(QFrame* line, std::initializer_list<dialogs::FormRow> rows,
                                              const QString& optionsText)
{
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    int row = 0;
    grid->addWidget(m_labelCaption, row++, 0, 1, 2);
    grid->addWidget(line, row++, 0, 1, 2);
    // addWorkRows, like m_diagnostic.place below, returns the row to go on with, so either may add
    // rows without the code here counting them.
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    for (const dialogs::FormRow& r : rows) {
        grid->addWidget(label(r.labelName, r.text), row, 0);
        grid->addWidget(r.editor, row++, 1);
    }
    row = m_diagnostic.place(grid, row, this, "label_8");
    grid->addWidget(label("label_2", optionsText), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row, 0, 1, 2);
    // The row is not advanced past the table: it is the grid's last one and takes the spare
    // height, while addFormFoot adds its part to the outer layout below the grid.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid, 1);
    addFormFoot(layout);
    // The focus goes from the work box to the name, the kind's other editors, the status and the
    // diagnostic parameter.
    QWidget* previous = m_checkBoxWork;
    auto next = [&](QWidget* widget) {
        setTabOrder(previous, widget);
        previous = widget;
    };
    next(m_editName);
    // The name is already in the chain and is normally among `rows` too, so it is skipped here.
    // With rows for the name and one other editor the focus goes work box, name, that editor,
    // status, diagnostic parameter, options.
    for (const dialogs::FormRow& r : rows)
        if (r.editor != m_editName)
            next(r.editor);
    next(m_widgetDescribeStatus);
    next(m_diagnostic.editDiagParameter);
    next(m_editOptions);
}

// Called after makeUnitParts, as it connects the widgets made there. textChanged is also emitted
// by setText, so a name set by code after this call runs setModified as well.
void DriverUnitPropertyDialog::connectUnitForm()
{
    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &DriverUnitPropertyDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &DriverUnitPropertyDialog::setModified);
    m_diagnostic.connect(this, m_editName, [this] { setModified(); });
}

void DriverUnitPropertyDialog::showDiagnostic(const GID_Par& gid, const GID_Input& unit, const QString& name)
{
    m_diagnostic.load(gid, name);
    // Without a diagnostic parameter the widget is given the unit's own input identifier instead.
    // This follows load(), which has then already dealt with the empty identifier.
    if (gid.isEmpty())
        m_diagnostic.widgetDiagnosticParameter->setGidInput(unit);
}

bool DriverObjectPropertyDialog::applyDriverManifest(const QString& path, dialogs::DriverKind kind,
                                                     const QString& fallback, OptionsWidget* options,
                                                     const std::function<void(const ConfigIoDriver&)>& more)
{
    // Caption and title pattern go back to the neutral state before anything can fail, so an empty
    // path or an invalid manifest does not leave the previous driver's protocol showing.
    m_labelCaption->setText(dialogs::unknownProtocolCaption());
    // The "%1" stays in the pattern as the place for a later argument: a fallback of Module gives
    // Module "%1".
    m_titlePattern = fallback + QStringLiteral(" \"%1\"");
    if (path.isEmpty())
        return false;
    const ConfigIoDriver config(path);
    if (!dialogs::applyDriverCaption(config, kind, m_labelCaption, options))
        return false;
    // The second "%1" is appended after arg() has run. In one string, arg() would fill both places
    // with the alias and leave none for later.
    m_titlePattern = tr("Property '%1'").arg(dialogs::driverAlias(config, kind)) + QStringLiteral(" \"%1\"");
    // `config` is local, so `more` may use the reference only during the call. It runs only for a
    // valid manifest, after the caption and pattern are set, and may be empty.
    if (more)
        more(config);
    return true;
}
