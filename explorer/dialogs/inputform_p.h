#pragma once
// The input's fields that its creation and its property dialog share: the widgets (with their
// object names and ranges), the check of the receiver against the input type, and what the form
// shows for the type, the data type and the access chosen. The dialogs hold the form and read its
// widgets directly; the rows of their grids, the data-type rule and the rest of each form stay with
// each dialog. GUI thread only.
class ComboBoxDataAccess;
class ComboBoxDataType;
class ComboBoxInputType;
class QCheckBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class QString;
class QWidget;
class ReceiverEditWidget;

namespace dialogs {

// The reactions the invert box stands for (an input's action word).
constexpr int kInputActionDirect = 4098;
constexpr int kInputActionInverse = 4099;

struct InputForm {
    ComboBoxInputType* comboBoxType = nullptr;
    QLineEdit* editDataAddress = nullptr;
    ComboBoxDataType* editDataType = nullptr;
    QLabel* iconBadDataType = nullptr;
    QCheckBox* checkBoxDataInverted = nullptr;
    QLabel* labelDataAccess = nullptr;
    ComboBoxDataAccess* comboBoxDataAccess = nullptr;
    QLabel* labelDeadbands = nullptr;
    QDoubleSpinBox* editDeadbands = nullptr;
    QLabel* labelDataGenerationPeriod = nullptr;
    QSpinBox* spinBoxDataGenerationPeriod = nullptr;
    QLabel* labelDataGenerationPeriod2 = nullptr;
    ReceiverEditWidget* editReceiver = nullptr;

    // Makes the widgets as children of `owner`, and the name ("editName", showing `placeholder`)
    // between the type and the address, so that the focus goes down the form.
    void make(QWidget* owner, QLineEdit*& name, const QString& placeholder);
    // The object names of the labels of the type, name, address, data type and receiver rows.
    struct LabelNames {
        const char* type;
        const char* name;
        const char* address;
        const char* dataType;
        const char* receiver;
    };
    // Puts the rows from the type to the receiver on `grid` from `row` over three columns (the
    // data type's marks in the third), with `name` in the second row; answers the first row left free.
    int place(QGridLayout* grid, int row, QWidget* owner, QLineEdit* name, const LabelNames& labels) const;
    // Whether the receiver (none, or one no record answers, fits) is of the input type's kind:
    // analog for the analog types, discrete for the discrete ones, string otherwise.
    bool receiverFits() const;
    // Shows the form for the type, data type and access chosen: the bad-type mark unless
    // `typeFits`, the dead band only for analog types, the dead band and generation rows hidden for
    // write access, the invert box only for discrete data of a discrete type (checked when `action`
    // is the inverse reaction), and the receivers offered by the type's kind.
    void showState(bool typeFits, int action) const;
};

} // namespace dialogs
