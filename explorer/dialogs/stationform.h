#pragma once
// The station's fields that its creation and its property dialog share: the widgets (with their
// object names), their rows in the form's grid, the checks of the port and of the fields that the
// station's role asks for (the location on the configuration server, station 1; the project and
// the links elsewhere), and the options those editors and the blink box stand for ("location",
// "project", "link", "blink"). The dialogs hold the form and read its widgets directly; what
// differs between them (the identifiers offered, the tests of identifier and address, the options
// editor and the service tab of the property dialog) stays with each. GUI thread only.
class ComboBoxAccessLevel;
class ComboBoxStationType;
class ComboBoxUserGroup;
class Options;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSpinBox;
class QString;
class QWidget;

namespace dialogs {

struct StationForm {
    QComboBox* comboBoxID = nullptr;
    ComboBoxStationType* comboBoxType = nullptr;
    QLineEdit* editName = nullptr;
    QLineEdit* editIpAddress = nullptr;
    QLabel* labelPort = nullptr;
    QSpinBox* spinBoxIpPort = nullptr;
    ComboBoxAccessLevel* comboBoxAccessLevel = nullptr;
    ComboBoxUserGroup* comboBoxUserGroup = nullptr;
    QCheckBox* checkBoxShowRefusal = nullptr;
    QCheckBox* checkBoxEnableBlink = nullptr;
    QLabel* labelLocation = nullptr;
    QLineEdit* lineEditLocation = nullptr;
    QLabel* labelProject = nullptr;
    QLineEdit* lineEditProject = nullptr;
    QLabel* labelLink = nullptr;
    QLineEdit* lineEditLink = nullptr;
    QPlainTextEdit* editNote = nullptr;

    // Makes the widgets as children of `owner`; `portText` is the text of the port's label.
    void make(QWidget* owner, const QString& portText);
    // Puts the rows from the identifier to the links on `grid` from its top, `addressIcon` (may be
    // null) before the address; answers the first row left free.
    int place(QGridLayout* grid, QWidget* owner, QWidget* addressIcon) const;
    // The number the identifier's text reads as (0 when it is no number).
    unsigned identifier() const;
    // Shows the port only for a server and the rows of the station's role; marks the fields
    // that fail. True when the port (of a server) is not 0 and the role's fields are filled with
    // values that read back from the option string as typed.
    bool checkPortAndRole() const;
    // Writes the role's fields and the blink flag into `options` (and drops the other role's
    // keys); false when a value would not read back as typed (that option is then left out).
    bool writeOptions(Options& options) const;
    // Fills the role's fields and the blink box from `options` and takes their keys out of it.
    void readOptions(Options& options) const;
};

} // namespace dialogs
