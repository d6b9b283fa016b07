/*
 * Builds the shared fields of an input's form, places them on a caller's grid and refreshes them
 * as the choices change. make() has to run first, because the other methods use the widget
 * pointers it fills without checking them. The name editor is not kept in the form: make() hands
 * it to the caller, who passes it back to place(). After that, receiverFits() and showState() work
 * from what the widgets currently hold, so no copy of the choices is stored here.
 */
#include "explorer/dialogs/inputform_p.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/model/describeparameter.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/parameterreference.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace dialogs {

namespace {

// Looks the literal up in the "dialogs" translation context; with no translation installed the
// Russian source text itself is shown.
QString text(const char* source)
{
    return QCoreApplication::translate("dialogs", source);
}

} // namespace

void InputForm::make(QWidget* owner, QLineEdit*& name, const QString& placeholder)
{
    comboBoxType = named<ComboBoxInputType>("comboBoxType", owner);
    name = named<QLineEdit>("editName", owner);
    name->setPlaceholderText(placeholder);
    editDataAddress = named<QLineEdit>("editDataAddress", owner);
    editDataAddress->setPlaceholderText(text("<введите адрес>"));
    editDataType = named<ComboBoxDataType>("editDataType", owner);
    iconBadDataType = named<QLabel>("iconBadDataType", owner);
    iconBadDataType->setPixmap(QPixmap(QStringLiteral(":/Resources/exclamation.png")));
    iconBadDataType->setToolTip(text("Тип данных не соответствует типу входа"));
    checkBoxDataInverted = named<QCheckBox>("checkBoxDataInverted", text("Инвертировать"), owner);
    labelDataAccess = label(owner, "labelDataAccess", text("Доступ к данным:"));
    comboBoxDataAccess = named<ComboBoxDataAccess>("comboBoxDataAccess", owner);
    labelDeadbands = label(owner, "labelDeadbands", text("Порог нечувствительности:"));
    editDeadbands = named<QDoubleSpinBox>("editDeadbands", owner);
    // Shown in place of the number at the range's minimum, so this text means "off" only while the
    // range starts at 0. With three decimals, an entered 0.0004 rounds to 0 and also reads as off.
    editDeadbands->setSpecialValueText(text("отключено"));
    editDeadbands->setDecimals(3);
    editDeadbands->setRange(0, 999999);
    editDeadbands->setSingleStep(0.01);
    editDeadbands->setValue(0.01);
    labelDataGenerationPeriod = label(owner, "labelDataGenerationPeriod", text("Генерировать:"));
    spinBoxDataGenerationPeriod = named<QSpinBox>("spinBoxDataGenerationPeriod", owner);
    spinBoxDataGenerationPeriod->setPrefix(text(" через "));
    spinBoxDataGenerationPeriod->setSuffix(text(" сек."));
    // At 0 this text replaces prefix, number and suffix together; at 10 the box reads " через 10
    // сек.".
    spinBoxDataGenerationPeriod->setSpecialValueText(text("Отключено"));
    spinBoxDataGenerationPeriod->setRange(0, 99999);
    spinBoxDataGenerationPeriod->setValue(10);
    labelDataGenerationPeriod2 = label(owner, "labelDataGenerationPeriod2", text(", если данные не меняются"));
    editReceiver = named<ReceiverEditWidget>("editReceiver", owner);
}

// Each row's last widget advances `row`. Starting from 0, the type lands in row 0, the data type
// in 3, the receiver in 7, and 8 is returned.
int InputForm::place(QGridLayout* grid, int row, QWidget* owner, QLineEdit* name, const LabelNames& labels) const
{
    grid->addWidget(label(owner, labels.type, text("Тип:")), row, 0);
    grid->addWidget(comboBoxType, row++, 1, 1, 2);
    grid->addWidget(label(owner, labels.name, text("Имя:")), row, 0);
    grid->addWidget(name, row++, 1, 1, 2);
    grid->addWidget(label(owner, labels.address, text("Адрес данных:")), row, 0);
    grid->addWidget(editDataAddress, row++, 1, 1, 2);
    grid->addWidget(label(owner, labels.dataType, text("Тип данных:")), row, 0);
    grid->addWidget(editDataType, row, 1);
    // One grid cell has to hold both marks, hence the nested layout; the grid takes ownership of
    // it.
    auto* marks = new QHBoxLayout;
    marks->addWidget(iconBadDataType);
    marks->addWidget(checkBoxDataInverted);
    grid->addLayout(marks, row++, 2);
    grid->addWidget(labelDataAccess, row, 0);
    grid->addWidget(comboBoxDataAccess, row++, 1, 1, 2);
    grid->addWidget(labelDeadbands, row, 0);
    grid->addWidget(editDeadbands, row++, 1, 1, 2);
    grid->addWidget(labelDataGenerationPeriod, row, 0);
    grid->addWidget(spinBoxDataGenerationPeriod, row, 1);
    grid->addWidget(labelDataGenerationPeriod2, row++, 2);
    grid->addWidget(label(owner, labels.receiver, text("Связь:")), row, 0);
    grid->addWidget(editReceiver, row++, 1, 1, 2);
    return row;
}

bool InputForm::receiverFits() const
{
    const GID_Par gid = editReceiver->gidParameter();
    if (gid.isEmpty())
        return true;
    const DescribeParameter parameter = DescribeParameter::find(gid);
    // Without a record there is no kind to compare, so an unresolved identifier does not count as
    // a mismatch.
    if (!parameter.isValid())
        return true;
    if (comboBoxType->isAnalog())
        return parameter.isAnalog();
    if (comboBoxType->isDiscrete())
        return parameter.isDiscrete();
    return parameter.isString();
}

void InputForm::showState(bool typeFits, int action) const
{
    iconBadDataType->setVisible(!typeFits);
    const bool analog = comboBoxType->isAnalog();
    labelDeadbands->setEnabled(analog);
    editDeadbands->setEnabled(analog);
    const bool writeOnly = comboBoxDataAccess->isWriteOnly();
    // The casts give the braced list one element type, which the loop needs to deduce it.
    for (QWidget* w : {static_cast<QWidget*>(editDeadbands), static_cast<QWidget*>(labelDeadbands),
                       static_cast<QWidget*>(labelDataGenerationPeriod), static_cast<QWidget*>(labelDataGenerationPeriod2),
                       static_cast<QWidget*>(spinBoxDataGenerationPeriod)})
        w->setVisible(!writeOnly);
    const bool discreteData = editDataType->isDiscreteType();
    // An action of 4099 ticks the box only with discrete data; -1 and 4098 clear it. A change of
    // the tick emits toggled() from inside this call.
    checkBoxDataInverted->setChecked(action == kInputActionInverse && discreteData);
    checkBoxDataInverted->setVisible(comboBoxType->isDiscrete() && discreteData);
    editReceiver->setScopeParameter(comboBoxType->scopeParameter());
}

} // namespace dialogs
