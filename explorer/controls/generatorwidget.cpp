/*
 * Lays out the panel, copies the generator's settings into the boxes and then ties the two
 * together with signals in both directions. A value from the generator goes through showGenerated
 * to the display, the dial and valueChanged; a turn of the dial goes through showManual to the
 * display and valueChanged and leaves the generator alone. The on/off button holds the panel's
 * running state, and updateUI derives from it which boxes are enabled. Both conversions between
 * value and dial position read the limits afresh from the generator.
 */
#include "explorer/controls/generatorwidget.h"

#include "explorer/controls/comboboxes.h"
#include "core/plugin/signalgenerator.h"

#include <QDial>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>

#include <algorithm>
#include <cmath>

namespace {

QLabel* formLabel(QWidget* parent, const char* name, const QString& text)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QDoubleSpinBox* limitBox(QWidget* parent, const char* name)
{
    auto* box = new QDoubleSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setDecimals(1);
    box->setRange(-999999, 999999);
    return box;
}

} // namespace

GeneratorWidget::GeneratorWidget(QWidget* parent) : QWidget(parent), m_generator(new SignalGenerator(this))
{
    setWindowTitle(tr("Generator"));
    resize(419, 197);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    // The layout keeps the panel at its size hint, so it cannot be stretched by hand.
    grid->setSizeConstraint(QLayout::SetFixedSize);

    grid->addWidget(formLabel(this, "label_2", tr("Значение:")), 0, 0, 1, 1);
    m_display = new QLCDNumber(this);
    m_display->setObjectName(QStringLiteral("lcdGenegatorValue"));
    m_display->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_display->setMinimumSize(0, 40);
    // The two selectors follow the setEnabled call in updateUI: the display takes the paler
    // colours while the generator is off.
    m_display->setStyleSheet(QStringLiteral(":enabled\n{\n\tbackground-color: rgb(128, 128, 128);\n\tcolor: rgb(170, "
                                            "255, 127);\n\tpadding: 10px;\n}\n\n:disabled\n{\n\tbackground-color: "
                                            "rgb(140, 140, 140);\n\tcolor: rgb(160, 200, 160);\n\tpadding: 10px;\n}"));
    m_display->setFrameShape(QFrame::NoFrame);
    // The point takes a digit of its own, so -999999.0 fills nine of the ten places.
    m_display->setSmallDecimalPoint(false);
    m_display->setDigitCount(10);
    m_display->setSegmentStyle(QLCDNumber::Flat);
    m_display->display(0);
    grid->addWidget(m_display, 0, 1, 1, 3);

    m_dial = new QDial(this);
    m_dial->setObjectName(QStringLiteral("dialGeneratorValue"));
    m_dial->setMinimumSize(127, 127);
    m_dial->setWrapping(false);
    m_dial->setNotchTarget(3.7);
    m_dial->setNotchesVisible(true);
    grid->addWidget(m_dial, 0, 4, 5, 1);

    grid->addWidget(formLabel(this, "labelCurve", tr("Форма:")), 1, 0, 1, 1);
    m_curve = new ComboBoxCurve(this);
    m_curve->setObjectName(QStringLiteral("comboBoxCurve"));
    m_curve->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(m_curve, 1, 1, 1, 3);

    grid->addWidget(formLabel(this, "label_7", tr("Период:")), 2, 0, 1, 1);
    m_period = new QSpinBox(this);
    m_period->setObjectName(QStringLiteral("spinBoxGeneratePerion"));
    m_period->setRange(1, 99999);
    m_period->setSingleStep(1);
    m_period->setValue(10);
    m_period->setSuffix(tr(" сек."));
    grid->addWidget(m_period, 2, 1, 1, 3);

    grid->addWidget(formLabel(this, "label_10", tr("Минимум:")), 3, 0, 1, 1);
    m_minimum = limitBox(this, "spinBoxGenerateMin");
    grid->addWidget(m_minimum, 3, 1, 1, 3);
    grid->addWidget(formLabel(this, "label_9", tr("Максимум:")), 4, 0, 1, 1);
    m_maximum = limitBox(this, "spinBoxGenerateMax");
    grid->addWidget(m_maximum, 4, 1, 1, 3);

    m_onOff = new QPushButton(tr("Включить"), this);
    m_onOff->setObjectName(QStringLiteral("buttonGeneratorOnOff"));
    m_onOff->setCheckable(true);
    m_onOff->setChecked(false);
    m_onOff->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    grid->addWidget(m_onOff, 5, 1, 1, 2);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 5, 3);
    auto* manual = formLabel(this, "label", tr("Manual control"));
    manual->setAlignment(Qt::AlignCenter);
    grid->addWidget(manual, 5, 4, 1, 1);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 9, 0, 1, 6);

    // The boxes are filled before the connections exist, so this first copy writes nothing back to
    // the generator.
    m_curve->setCurve(m_generator->curve());
    m_period->setValue(m_generator->period());
    m_minimum->setValue(m_generator->minimum());
    m_maximum->setValue(m_generator->maximum());

    // The curve's number is used as the row here, so the combo box must list the curves in the
    // order of their enum values.
    connect(m_generator, &SignalGenerator::curveChanged, this,
            [this] { m_curve->setCurrentIndex(static_cast<int>(m_generator->curve())); });
    connect(m_curve, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { m_generator->setCurve(m_curve->curve()); });
    connect(m_generator, &SignalGenerator::periodChanged, this, [this] { m_period->setValue(m_generator->period()); });
    connect(m_period, qOverload<int>(&QSpinBox::valueChanged), m_generator, &SignalGenerator::setPeriod);
    // The two-way connections come to rest because a spin box emits nothing when its value stays
    // the same. A minimum of 2.34 moves a box at 0 to 2.3, the box sends 2.3 to the generator, and
    // a further minimumChanged finds 2.3 already there.
    connect(m_generator, &SignalGenerator::minimumChanged, this, [this] { m_minimum->setValue(m_generator->minimum()); });
    connect(m_minimum, qOverload<double>(&QDoubleSpinBox::valueChanged), m_generator, &SignalGenerator::setMinimum);
    connect(m_generator, &SignalGenerator::maximumChanged, this, [this] { m_maximum->setValue(m_generator->maximum()); });
    connect(m_maximum, qOverload<double>(&QDoubleSpinBox::valueChanged), m_generator, &SignalGenerator::setMaximum);
    // Uses clicked, not toggled: setChecked from code would change the button without starting or
    // stopping the generator.
    connect(m_onOff, &QPushButton::clicked, this, &GeneratorWidget::switched);
    connect(m_generator, &SignalGenerator::valueChanged, this, &GeneratorWidget::showGenerated);
    connect(m_dial, &QDial::valueChanged, this, &GeneratorWidget::showManual);

    updateUI();
}

// The generator is also a child of this widget; deleting it here takes it off the child list, so
// QWidget's destructor does not delete it again.
GeneratorWidget::~GeneratorWidget()
{
    // The generator goes first, so that no step of its time line reaches the half-destroyed
    // panel.
    delete m_generator;
}

QByteArray GeneratorWidget::save() const
{
    return m_generator->save();
}

bool GeneratorWidget::restore(const QByteArray& bytes)
{
    return m_generator->restore(bytes);
}

bool GeneratorWidget::status() const
{
    return m_onOff->isChecked();
}

// The curve box and the dial stay enabled in both states, so the form can be changed and a value
// set by hand during a run.
void GeneratorWidget::updateUI()
{
    const bool on = m_onOff->isChecked();
    m_period->setEnabled(!on);
    m_minimum->setEnabled(!on);
    m_maximum->setEnabled(!on);
    m_display->setEnabled(on);
}

// The button has already changed its state when clicked arrives, so status() agrees with `on`.
// statusChanged goes out last, when the generator, the text and the boxes have all been switched.
void GeneratorWidget::switched(bool on)
{
    if (on)
        m_generator->start();
    else
        m_generator->stop();
    m_onOff->setText(on ? tr("Shut down") : tr("Turn on"));
    updateUI();
    emit statusChanged(on);
}

// Keeps the unrounded value so that setDecimals can format it again. A plain %1 formats in the C
// locale, which gives a decimal point whatever the user's language.
void GeneratorWidget::showValue(double value)
{
    m_shown = value;
    m_display->display(QStringLiteral("%1").arg(value, 0, 'f', m_decimals, QLatin1Char(' ')));
}

void GeneratorWidget::showGenerated(double value)
{
    showValue(value);
    const double low = m_generator->minimum();
    const double high = m_generator->maximum();
    int position = m_dial->minimum();
    // Equal limits would divide by zero, so the dial then rests at its minimum.
    if (high != low) {
        const double span = m_dial->maximum() - m_dial->minimum();
        // Rounds to the nearest step. With limits 0 and 10 and the dial's default range 0..99, the
        // value 2.5 gives 0.25 * 99 + 0.5 = 25.25, so position 25. The result counts from 0, as
        // does showManual, so both rely on a dial that starts at 0.
        position = static_cast<int>(std::floor((value - low) / (high - low) * span + 0.5));
    }
    {
        // Without the blocker the dial would call showManual, which would replace 2.5 by the value
        // of step 25, about 2.525, and emit valueChanged a second time.
        const QSignalBlocker quiet(m_dial);
        m_dial->setValue(position);
    }
    emit valueChanged(value);
}

void GeneratorWidget::showManual(int position)
{
    const double low = m_generator->minimum();
    const double high = m_generator->maximum();
    const double span = m_dial->maximum() - m_dial->minimum();
    // The span is a double, so the division keeps its fraction: limits -50 and 50 at position 33
    // of 99 give about -16.7.
    const double value = low + (high - low) * position / span;
    showValue(value);
    emit valueChanged(value);
}

// Only the display is redrawn; valueChanged is not emitted, since the value itself stays the same.
// m_decimals starts at -1, outside the clamped range, so the first call does not return early.
void GeneratorWidget::setDecimals(int decimals)
{
    decimals = std::clamp(decimals, 0, 6);
    if (decimals == m_decimals)
        return;
    m_decimals = decimals;
    showValue(m_shown);
}
