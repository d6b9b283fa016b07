#pragma once
// What the dialogs of objects served by an I/O driver (complexes, modules, inputs) take from the
// driver's manifest and configuration text: the protocol caption, the option scheme of the kind,
// the kind's alias for the title and the default name, and the input capabilities (the data types
// the driver decodes and whether it writes outputs).
//
// The configuration is read through ConfigIoDriver, which throws nothing; the dialogs' own reads of
// the input capabilities catch the configuration reader's exceptions and show one warning box, so
// a driver text of the wrong shape leaves the form at its defaults. GUI thread only.
#include <QString>
#include <QStringList>

#include <functional>
#include <initializer_list>

class ConfigIoDriver;
namespace libconfig {
class Setting;
} // namespace libconfig
class OptionsWidget;
class ReceiverEditWidget;
class QDialog;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSplitter;
class QWidget;

namespace dialogs {

enum class DriverKind { Complex, Module, Input };

// The unconfigured caption: "Unknown I/O protocol" in bold, colour #00007f.
QString unknownProtocolCaption();

// The kind's alias of a read configuration ("complex.alias", ... else the translated kind).
QString driverAlias(const ConfigIoDriver& config, DriverKind kind);

// Applies a valid manifest to a form: the caption shows the protocol (the manifest's title, escaped),
// the option table takes the kind's scheme when the configuration has one. False (nothing changed)
// when the manifest is not valid.
bool applyDriverCaption(const ConfigIoDriver& config, DriverKind kind, QLabel* caption, OptionsWidget* options);

// Applies a driver's configuration to a creation dialog: the caption and the option scheme as
// applyDriverCaption does, the window title "Create '<alias>'" when the manifest is valid, and
// the default name in `name`: the alias when the configuration text was read, else `unreadName`.
// True when the manifest was valid.
bool applyDriverToCreation(const ConfigIoDriver& config, DriverKind kind, QDialog* dialog, QLabel* caption,
                           OptionsWidget* options, QLineEdit* name, const QString& unreadName);

// The parts every creation form of a driver-served object has, made on `dialog`: the unconfigured
// caption ("labelCaption"), the name ("editName", showing `placeholder`), the option table
// ("editOptions") and the OK / Cancel box ("buttonBox") that accepts or rejects `dialog`.
void makeCreationParts(QDialog* dialog, const QString& placeholder, QLabel*& caption, QLineEdit*& name,
                       OptionsWidget*& options, QDialogButtonBox*& buttonBox);

// A row of a form: the label's object name and text, and the editor beside it.
struct FormRow {
    const char* labelName;
    QString text;
    QWidget* editor;
};

// The creation form of a complex or a module, laid out on `dialog`: the caption and a line, the
// kind's `rows` in order (the name's among them), the diagnostic parameter ("editDiagParameter",
// offering analog parameters and naming a parameter it creates after the name typed), the option
// table under `optionsText` (it takes the spare height) and the box. `changed` runs whenever the
// name or the diagnostic parameter changes. Called once the default name is in, so that only a
// name the user typed is handed to the diagnostic parameter.
void layOutUnitCreation(QDialog* dialog, QLabel* caption, std::initializer_list<FormRow> rows, QLineEdit* name,
                        ReceiverEditWidget* diagParameter, const QString& optionsText, OptionsWidget* options,
                        QDialogButtonBox* buttonBox, const std::function<void()>& changed);

// The input capabilities of a driver configuration: `types` receives "input.types_available"
// (texts only), `writeAvailable` is "input.write_available" (false without the key). A key of the
// wrong type costs one warning box over `parent` and leaves the defaults (no types, no writing).
// False when the configuration has no "input" setting (nothing changed).
bool readInputCapabilities(const ConfigIoDriver& config, QWidget* parent, QStringList* types, bool* writeAvailable);

// The reading above without the box: `input` is the "input" setting (may be null: false); a key of
// the wrong type leaves the defaults and puts the setting's path in `wrongSetting`.
bool readInputSetting(const libconfig::Setting* input, QStringList* types, bool* writeAvailable, QString* wrongSetting);

// Applies a device manifest's option schemes ("global_options", "local_options") to the two
// tables. A missing file or a manifest of another doctype changes nothing, silently; a file that
// cannot be read, does not parse or lacks a setting costs one warning box over `parent` ("Warning")
// and keeps the schemes applied before the failure.
void applyDeviceManifest(const QString& path, OptionsWidget* global, OptionsWidget* local, QWidget* parent);

// The object names of a splitter of two option tables and of its panes and their labels (the
// tables are "editGlobalOptions" and "editLocalOptions").
struct OptionsSplitterNames {
    const char* splitter;
    const char* globalPane;
    const char* globalLabel;
    const char* localPane;
    const char* localLabel;
};

// Two option tables, global above local, each under its label in a vertical splitter made on
// `parent`; the tables go to `global` and `local`.
QSplitter* makeOptionsSplitter(QWidget* parent, const OptionsSplitterNames& names, OptionsWidget** global,
                               OptionsWidget** local);
// The device dialogs' splitter ("splitterOptions").
QSplitter* makeDeviceOptionsSplitter(QWidget* parent, OptionsWidget** global, OptionsWidget** local);

} // namespace dialogs
