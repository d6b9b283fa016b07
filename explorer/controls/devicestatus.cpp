/*
 * Shows a device's run state with Run and Stop buttons, and edits one stream-enable condition of a
 * parameter. In the device widget, value events write m_status and updateUI() derives the label
 * and buttons from it and the device record; the buttons only send commands. In the condition
 * widget, m_stream is the one stored state: each edit handler drops an equal value, writes its
 * word, refreshes the editors and then emits streamEnableChanged. Refreshes run with the editors'
 * signals blocked, so they do not come back as edits.
 */
#include "explorer/controls/devicestatus.h"

#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/plugin/values/valuesourcedevice.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/enumnames.h"
#include "widgets/parametereditwidget.h"
#include "widgets/statusicons.h"

#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QToolButton>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

// ---- device status

DeviceStatusWidget::DeviceStatusWidget(QWidget* parent) : QFrame(parent), m_source(new ValueSourceDevice())
{
    setAutoFillBackground(true);
    m_label = new QLabel(this);
    m_label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    m_label->setFont(QApplication::font());
    m_label->setFocusPolicy(Qt::NoFocus);
    setFocusProxy(m_label);
    m_run = new QToolButton(this);
    m_run->setIcon(QIcon(QStringLiteral(":/Resources/bullet_play.png")));
    m_run->setText(tr("Run"));
    m_stop = new QToolButton(this);
    m_stop->setIcon(QIcon(QStringLiteral(":/Resources/bullet_stop.png")));
    m_stop->setText(tr("Stop"));
    for (QToolButton* button : {m_run, m_stop})
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(3, 0, 0, 0);
    layout->setSpacing(3);
    layout->addWidget(m_label);
    layout->addWidget(m_run);
    layout->addWidget(m_stop);

    connect(m_source, &ValueSourceDevice::describeChanged, this, &DeviceStatusWidget::updateUI);
    connect(m_source, &ValueSourceDevice::dataValueChanged, this, &DeviceStatusWidget::valueEvent);
    connect(m_run, &QToolButton::clicked, this, &DeviceStatusWidget::run);
    connect(m_stop, &QToolButton::clicked, this, &DeviceStatusWidget::stop);
    updateUI();
}

DeviceStatusWidget::~DeviceStatusWidget()
{
    // The source has no QObject parent, so it is closed and deleted here. The label and buttons
    // are deleted later, by the QWidget base, so a signal sent while closing still finds them.
    m_source->close();
    delete m_source;
}

void DeviceStatusWidget::setGidDevice(GID_Device gidDevice)
{
    if (m_source->gid() == gidDevice)
        return;
    m_source->open(gidDevice, AbstractValueSource::Value);
    updateUI();
}

void DeviceStatusWidget::setExtendMode(bool b)
{
    if (b == m_extendMode)
        return;
    m_extendMode = b;
    m_run->setText(b ? tr("Run") : QString());
    m_stop->setText(b ? tr("Stop") : QString());
}

void DeviceStatusWidget::valueEvent(const CValueEvent& event)
{
    const unsigned status = event.m_Value;
    if (status == m_status)
        return;
    m_status = status;
    updateUI();
}

void DeviceStatusWidget::run()
{
    // m_status is not touched here: the buttons keep their state until a value event reports
    // another status.
    m_source->sendCommand(ValueSourceDevice::Activate);
    updateUI();
}

void DeviceStatusWidget::stop()
{
    m_source->sendCommand(ValueSourceDevice::Stop);
    updateUI();
}

void DeviceStatusWidget::updateUI()
{
    const DescribeDevice& device = m_source->describe();
    const bool ok = device.isValid() && device.isWorking();
    m_run->setEnabled(ok && m_status == ValueSourceDevice::Stoped);
    m_stop->setEnabled(ok && m_status == ValueSourceDevice::Running);
    m_label->setText(ValueSourceDevice::statusToString(ValueSourceDevice::Status(m_status)));
}

// ---- filter

FilterParameterByExcludeGid::FilterParameterByExcludeGid(const GID_Par& excluded, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), m_excluded(excluded)
{
}

FilterParameterByExcludeGid::~FilterParameterByExcludeGid() = default;

bool FilterParameterByExcludeGid::accepts(const Describe& describe) const
{
    // With nothing to exclude, even an invalid or non-parameter record passes; once a parameter is
    // set, such records are rejected before the conversion below.
    if (m_excluded.isEmpty())
        return true;
    if (!describe.isValid() || !describe.isDescribeParameter())
        return false;
    return DescribeParameter(describe).gid() != m_excluded;
}

// ---- stream enable

namespace {

constexpr std::uint32_t kEmptyGid = 0xFFFFFFFFu;

bool sameCondition(const CStreamEnable& a, const CStreamEnable& b)
{
    // Compares bits, not numbers: thresholds 0.0 and -0.0 count as different, and a NaN equals
    // itself if its bits match.
    return std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

// The value word holds the float's bit pattern, not a converted integer: 0x3FC00000 reads as 1.5.
// Use it only when the control parameter is analog; for a discrete one the same word is a state
// index.
float floatOf(const CStreamEnable& s) { return std::bit_cast<float>(s.words[2]); }

// Two values that differ by less than one part in 10^12 are the same.
bool fuzzyEqual(double n, double o)
{
    // The smaller magnitude sets the tolerance: near 1000 it is about 1e-9. If either value is 0
    // the right side is 0, so only an exact 0 matches it.
    return std::abs(n - o) * 1e12 <= std::min(std::abs(n), std::abs(o));
}

} // namespace

StreamEnableWidget::StreamEnableWidget(QWidget* parent) : QWidget(parent)
{
    // words[0] is the comparison code, words[1] the control parameter's handle and words[2] the
    // value. Code 0 is not among the combo box's 1 to 4, so no comparison is selected at first and
    // picking the first entry still counts as a change.
    m_stream.words[0] = 0;
    m_stream.words[1] = kEmptyGid;
    m_stream.words[2] = 0;
    setWindowTitle(QStringLiteral("StreamEnableWidget"));
    resize(352, 46);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSizeConstraint(QLayout::SetFixedSize);
    auto* labelParameter = new QLabel(tr("Упр.Параметр:"), this);
    labelParameter->setObjectName(QStringLiteral("labelGidParameter"));
    grid->addWidget(labelParameter, 0, 0);
    m_edit = new ParameterEditWidget(this);
    m_edit->setObjectName(QStringLiteral("editGidParameter"));
    m_edit->setMinimumHeight(20);
    m_edit->setFrameShape(QFrame::StyledPanel);
    m_edit->setFrameShadow(QFrame::Plain);
    grid->addWidget(m_edit, 0, 1, 1, 4);
    auto* labelComparison = new QLabel(tr("Условие:"), this);
    labelComparison->setObjectName(QStringLiteral("labelComparison"));
    grid->addWidget(labelComparison, 1, 0);
    m_comparison = new QComboBox(this);
    m_comparison->setObjectName(QStringLiteral("comboBoxComparison"));
    grid->addWidget(m_comparison, 1, 1);
    m_spin = new QDoubleSpinBox(this);
    m_spin->setObjectName(QStringLiteral("spinBoxValue"));
    grid->addWidget(m_spin, 1, 2);
    m_values = new QComboBox(this);
    m_values->setObjectName(QStringLiteral("comboBoxValue"));
    grid->addWidget(m_values, 1, 3);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 4);

    m_edit->setScopeParameter(DescribeParameter::ShowFlagParameterAnalog | DescribeParameter::ShowFlagParameterDiscrete);
    for (int code = 1; code <= 4; ++code)
        m_comparison->addItem(TextCodecWindows1251::instance()->toUnicode(CreateNameComparison(EComparison(code)), -1),
                              QVariant(code));
    m_comparison->setCurrentIndex(0);
    const double range = std::numeric_limits<float>::max();
    // The spin box's default range is 0 to 99.99, which would clamp stored thresholds. The limits
    // are those of float, so the narrowing in spinChanged() cannot overflow.
    m_spin->setRange(-range, range);

    // Connected only after the list is filled: adding the first entry to an empty combo box
    // selects it and emits currentIndexChanged, which would store code 1 as if the user had chosen
    // it.
    connect(m_edit, &ParameterEditWidget::gidParameterChanged, this, &StreamEnableWidget::controlChanged);
    connect(m_comparison, qOverload<int>(&QComboBox::currentIndexChanged), this, &StreamEnableWidget::comparisonChanged);
    connect(m_spin, qOverload<double>(&QDoubleSpinBox::valueChanged), this, &StreamEnableWidget::spinChanged);
    connect(m_values, qOverload<int>(&QComboBox::currentIndexChanged), this, &StreamEnableWidget::valueIndexChanged);
    updateUI();
}

StreamEnableWidget::~StreamEnableWidget() = default;

GID_Par StreamEnableWidget::controlGid() const
{
    return GID_Par(m_stream.words[1]);
}

void StreamEnableWidget::setGidParameter(const GID_Par& gid)
{
    if (gid == m_gidParameter)
        return;
    m_gidParameter = gid;
    m_edit->setFilter(SmartPtr<AbstractFilterDescibeList>(new FilterParameterByExcludeGid(gid)));
}

void StreamEnableWidget::setStreamEnable(const CStreamEnable& stream)
{
    if (sameCondition(stream, m_stream))
        return;
    // The order matters: the helpers read the control handle from m_stream, and the list and the
    // precision must be in place before updateUI() selects a state or sets a value, since a spin
    // box rounds to its current decimals (0.125 at two decimals loses its last digit). The signal
    // goes last, so listeners find the editors and the condition in agreement.
    m_stream = stream;
    fillValueEditors();
    updateUI();
    emit streamEnableChanged();
}

void StreamEnableWidget::controlChanged(const GID_Par& gid)
{
    if (gid == controlGid())
        return;
    m_stream.words[1] = gid.toUINT();
    fillValueEditors();
    updateUI();
    emit streamEnableChanged();
}

void StreamEnableWidget::comparisonChanged(int index)
{
    bool ok = false;
    const int code = m_comparison->itemData(index).toInt(&ok);
    // An index of -1 (no selection) has no item data, so ok is false and the stored code stays.
    if (!ok || std::uint32_t(code) == m_stream.words[0])
        return;
    m_stream.words[0] = std::uint32_t(code);
    updateUI();
    emit streamEnableChanged();
}

void StreamEnableWidget::spinChanged(double value)
{
    // The control parameter's type decides how words[2] is read, so a value may be written only by
    // the editor of that type.
    const DescribeParameter control = DescribeParameter::find(controlGid());
    if (!control.isValid() || !control.isAnalog()) {
        ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO) << "describe is not analog type";
        return;
    }
    if (fuzzyEqual(value, floatOf(m_stream)))
        return;
    m_stream.words[2] = std::bit_cast<std::uint32_t>(static_cast<float>(value));
    updateUI();
    emit streamEnableChanged();
}

void StreamEnableWidget::valueIndexChanged(int index)
{
    const DescribeParameter control = DescribeParameter::find(controlGid());
    if (!control.isValid() || !control.isDiscrete()) {
        ulvo::log::CriticalLine(__FILE__, __LINE__, Q_FUNC_INFO) << "describe is not logic type";
        return;
    }
    bool ok = false;
    const int value = m_values->itemData(index).toInt(&ok);
    if (!ok || std::uint32_t(value) == m_stream.words[2])
        return;
    m_stream.words[2] = std::uint32_t(value);
    updateUI();
    emit streamEnableChanged();
}

void StreamEnableWidget::fillValueEditors()
{
    const DescribeParameter control = DescribeParameter::find(controlGid());
    if (!control.isValid())
        return;
    if (control.isAnalog()) {
        const QSignalBlocker quiet(m_spin);
        m_spin->setDecimals(control.propertyAnalog().precision());
    } else if (control.isDiscrete()) {
        // Unblocked, clear() and the first addItem() would emit index changes, and
        // valueIndexChanged() would overwrite the stored state with 0 before updateUI() could
        // select it.
        const QSignalBlocker quiet(m_values);
        m_values->clear();
        const auto items = control.propertyDiscrete().items();
        // The item's position is the state index that gets stored. The mask keeps the low five
        // bits of the state code: 0x25 gives 5. The caption is substituted last, so a percent sign
        // in it is not taken for a placeholder.
        for (int i = 0; i < items.size(); ++i)
            m_values->addItem(getIconStatus(items.at(i).state.code() & 0x1f, false),
                              QStringLiteral("%1 / '%2'").arg(i).arg(items.at(i).caption), QVariant(i));
    }
}

void StreamEnableWidget::updateUI()
{
    // The editors show the stored condition; their handlers then find nothing changed.
    const QSignalBlocker quietEdit(m_edit);
    const QSignalBlocker quietComparison(m_comparison);
    const QSignalBlocker quietSpin(m_spin);
    const QSignalBlocker quietValues(m_values);
    m_edit->setGidParameter(controlGid());
    m_comparison->setCurrentIndex(m_comparison->findData(QVariant(int(m_stream.words[0]))));
    const DescribeParameter control = DescribeParameter::find(controlGid());
    const bool valid = control.isValid();
    if (valid && control.isAnalog())
        m_spin->setValue(floatOf(m_stream));
    if (valid && control.isDiscrete())
        m_values->setCurrentIndex(m_values->findData(QVariant(int(m_stream.words[2]))));
    m_spin->setEnabled(valid);
    // Without a control parameter the disabled spin box holds the place and the list is hidden.
    // With one, only the editor of its type shows.
    m_spin->setVisible(!valid || control.isAnalog());
    m_values->setEnabled(valid);
    m_values->setVisible(valid && control.isDiscrete());
}
