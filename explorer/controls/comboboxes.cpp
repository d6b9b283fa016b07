#include "explorer/controls/comboboxes.h"

#include "core/lists/describeusergrouplist.h"
#include "core/model/describeusergroup.h"
#include "core/types/displaytext.h"
#include "core/types/stringconvert.h"
#include "runtime/records/enumnames.h"
#include "widgets/statusicons.h"
#include "widgets/warningstyles.h"

#include <QLinearGradient>
#include <QMetaEnum>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// The first item whose data is `value` (exact, of the same meta-type), or -1.
int findValue(const QComboBox* box, const QVariant& value)
{
    for (int i = 0; i < box->count(); ++i) {
        const QVariant data = box->itemData(i);
        if (data.userType() == value.userType() && data == value)
            return i;
    }
    return -1;
}

QIcon iconOf(const QPixmap& pixmap)
{
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

// The 32 x 32 picture of an easing curve: a grey gradient, two faint axes, the curve from its red
// start to its blue end.
QIcon curveIcon(QEasingCurve::Type type, const QSize& size)
{
    QPixmap pixmap(size);
    QPainter painter(&pixmap);
    const qreal w = size.width();
    const qreal h = size.height();
    QLinearGradient gradient(0, 0, 0, h);
    gradient.setColorAt(0.0, QColor(240, 240, 240));
    gradient.setColorAt(1.0, QColor(224, 224, 224));
    painter.fillRect(QRectF(0, 0, w, h), gradient);

    painter.setPen(QColor(0, 0, 255, 64));
    const qreal y0 = h - h / 5;
    const qreal x0 = w / 5;
    painter.drawLine(QPointF(0, y0), QPointF(w, y0));
    painter.drawLine(QPointF(x0, 0), QPointF(x0, h));

    const QEasingCurve curve(type);
    const qreal s = h * 0.6;
    const QPointF start(x0, y0 - s * curve.valueForProgress(0));
    const QPointF end(x0 + s, y0 - s * curve.valueForProgress(1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::red);
    painter.drawRect(QRectF(start.x() - 1, start.y() - 1, 3, 3));
    painter.setBrush(Qt::blue);
    painter.drawRect(QRectF(end.x() - 1, end.y() - 1, 3, 3));

    QPainterPath path;
    path.moveTo(start);
    for (qreal t = 0; t <= 1.0; t += 1.0 / s)
        path.lineTo(x0 + s * t, y0 - s * curve.valueForProgress(t));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QColor(32, 32, 32));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.end();
    return QIcon(pixmap);
}

} // namespace

// ---- access level

ComboBoxAccessLevel::ComboBoxAccessLevel(QWidget* parent) : QComboBox(parent)
{
    for (int level = 0; level <= 4; ++level) {
        const LevelAccess value{ERTLevelAccess(level)};
        addItem(value.toIcon(), value.toString(), value.toVariant());
    }
    setCurrentIndex(-1);
}

ComboBoxAccessLevel::~ComboBoxAccessLevel() = default;

LevelAccess ComboBoxAccessLevel::levelAccess(int index) const
{
    const QVariant data = itemData(index);
    if (data.userType() == qMetaTypeId<LevelAccess>())
        return data.value<LevelAccess>();
    bool ok = false;
    const int level = data.toInt(&ok);
    return ok ? LevelAccess(ERTLevelAccess(level)) : LevelAccess();
}

void ComboBoxAccessLevel::setLevelAccess(const LevelAccess& level)
{
    setCurrentIndex(findValue(this, level.toVariant()));
}

void ComboBoxAccessLevel::setLevelAccess(int index, const LevelAccess& level)
{
    setItemData(index, level.toVariant());
}

// ---- easing curve

ComboBoxCurve::ComboBoxCurve(QWidget* parent) : QComboBox(parent)
{
    setIconSize(QSize(32, 32));
    const QMetaEnum names = QMetaEnum::fromType<QEasingCurve::Type>();
    for (int type = 0; type < kCurveCount; ++type)
        addItem(curveIcon(QEasingCurve::Type(type), iconSize()), QString::fromLatin1(names.valueToKey(type)),
                QVariant(type));
    setCurrentIndex(-1);
}

ComboBoxCurve::~ComboBoxCurve() = default;

QEasingCurve::Type ComboBoxCurve::curve(int index) const
{
    bool ok = false;
    const int type = itemData(index).toInt(&ok);
    return ok ? QEasingCurve::Type(type) : QEasingCurve::Linear;
}

void ComboBoxCurve::setCurve(const QEasingCurve::Type& type)
{
    const int index = findValue(this, QVariant(int(type)));
    if (index >= 0)
        setCurrentIndex(index);
}

void ComboBoxCurve::setCurve(int index, const QEasingCurve::Type& type)
{
    setItemData(index, QVariant(int(type)));
}

// ---- data access

ComboBoxDataAccess::ComboBoxDataAccess(QWidget* parent) : QComboBox(parent)
{
    addItem(tr("Read Only"));
    addItem(tr("Write Only"));
    setCurrentIndex(-1);
}

ComboBoxDataAccess::~ComboBoxDataAccess() = default;

// ---- device type

ComboBoxDeviceType::ComboBoxDeviceType(QWidget* parent) : EnumComboBox(parent)
{
    using T = DescribeDevice::Type;
    for (T type : {T::IoDriver, T::UserTool, T::UserService, T::SystemService})
        addItem(DescribeDevice::typeIcon(type), DescribeDevice::typeStringTr(type), QVariant::fromValue(type));
    setCurrentIndex(-1);
}

ComboBoxDeviceType::~ComboBoxDeviceType() = default;

// ---- input type

ComboBoxInputType::ComboBoxInputType(QWidget* parent) : EnumComboBox(parent)
{
    using T = DescribeInput::Type;
    for (T type : {T::DiscreteInput, T::AnalogInput, T::StringInput})
        addItem(iconOf(DescribeInput::typeIcon(type)), DescribeInput::typeStringTr(type), QVariant::fromValue(type));
    setCurrentIndex(-1);
}

ComboBoxInputType::~ComboBoxInputType() = default;

QIcon ComboBoxInputType::currentIcon() const
{
    return currentIndex() < 0 ? QIcon() : itemIcon(currentIndex());
}

bool ComboBoxInputType::isAnalog() const
{
    const auto t = typeInput();
    return t == DescribeInput::Type::AnalogInput || t == DescribeInput::Type::AnalogOutput;
}

bool ComboBoxInputType::isDiscrete() const
{
    const auto t = typeInput();
    return t == DescribeInput::Type::DiscreteInput || t == DescribeInput::Type::DiscreteOutput;
}

bool ComboBoxInputType::isString() const
{
    return typeInput() == DescribeInput::Type::StringInput;
}

unsigned ComboBoxInputType::scopeParameter() const
{
    if (isAnalog())
        return DescribeParameter::ShowFlagParameterAnalog;
    if (isDiscrete())
        return DescribeParameter::ShowFlagParameterDiscrete;
    if (isString())
        return DescribeParameter::ShowFlagParameterString;
    return 0;
}

// ---- module type

ComboBoxModuleType::ComboBoxModuleType(QWidget* parent) : EnumComboBox(parent)
{
    using T = DescribeModule::Type;
    for (T type : {T::Universal, T::SM1810_ACP32, T::SM1810_ACP256, T::SM1810_MultiACP, T::SM1810_DDIO,
                   T::SM1810_DO8, T::Fastwel_AI8S, T::Fastwel_UNIO96}) {
        const CString name = CreateNameInterface(EInterface(static_cast<int>(type)));
        addItem(TextCodecWindows1251::instance()->toUnicode(name.GetString(), name.GetLength()),
                QVariant::fromValue(type));
    }
    setCurrentIndex(-1);
}

ComboBoxModuleType::~ComboBoxModuleType() = default;

// ---- parameter type

ComboBoxParameterType::ComboBoxParameterType(QWidget* parent) : EnumComboBox(parent)
{
    setScopeParameter(DescribeParameter::ShowFlagParameterAnyType);
}

ComboBoxParameterType::~ComboBoxParameterType() = default;

void ComboBoxParameterType::setScopeParameter(unsigned scope)
{
    if (scope == m_scope)
        return;
    m_scope = scope;
    clear();
    using T = DescribeParameter::Type;
    const std::pair<unsigned, T> kinds[] = {
        {DescribeParameter::ShowFlagParameterDiscrete, T::Discrete},
        {DescribeParameter::ShowFlagParameterAnalog, T::Analog},
        {DescribeParameter::ShowFlagParameterOutflow, T::Outflow},
        {DescribeParameter::ShowFlagParameterString, T::String},
    };
    for (const auto& [bit, type] : kinds)
        if (scope & bit)
            addItem(iconOf(DescribeParameter::typeIcon(type)), DescribeParameter::typeStringTr(type),
                    QVariant::fromValue(type));
    setCurrentIndex(count() > 0 ? 0 : -1);
}

// ---- connection type

ComboBoxConnectionType::ComboBoxConnectionType(QWidget* parent) : EnumComboBox(parent)
{
    using T = DescribeConnection::Type;
    for (T type : {T::Outgoing, T::Incoming})
        addItem(DescribeConnection::typeIcon(type), DescribeConnection::typeStringTr(type),
                QVariant::fromValue(type));
    setCurrentIndex(-1);
}

ComboBoxConnectionType::~ComboBoxConnectionType() = default;

// ---- state

ComboBoxStateObject::ComboBoxStateObject(QWidget* parent) : QComboBox(parent)
{
    for (int code : {0, 1, 4, 5, 7}) {
        const StateObject state{StateObject::Status(code)};
        addItem(getIconStatus(code & 0x1f, false), state.name(), state.toVariant());
    }
}

ComboBoxStateObject::~ComboBoxStateObject() = default;

StateObject ComboBoxStateObject::stateObject(int index) const
{
    const QVariant data = itemData(index);
    if (!data.isValid())
        return StateObject();
    return StateObject::fromVariant(data);
}

void ComboBoxStateObject::setStateObject(const StateObject& state)
{
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (itemData(i).isValid() && stateObject(i) == state)
            found = i;
    setCurrentIndex(found);
}

// ---- station type

ComboBoxStationType::ComboBoxStationType(QWidget* parent) : EnumComboBox(parent)
{
    using T = DescribeStation::Type;
    for (T type : {T::Client, T::Server})
        addItem(DescribeStation::typeIcon(type), DescribeStation::typeStringTr(type), QVariant::fromValue(type));
    setCurrentIndex(-1);
}

ComboBoxStationType::~ComboBoxStationType() = default;

// ---- border algorithm

ComboBoxTypeBorderAlgorithm::ComboBoxTypeBorderAlgorithm(QWidget* parent) : EnumComboBox(parent)
{
    using T = BorderAlgorithm::Type;
    for (T type : {T::Nothing, T::Delay, T::Step, T::Hysteresis})
        addItem(BorderAlgorithm::typeToString(type), QVariant::fromValue(type));
    setCurrentIndex(-1);
    connect(this, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboBoxTypeBorderAlgorithm::updateWarning);
}

ComboBoxTypeBorderAlgorithm::~ComboBoxTypeBorderAlgorithm() = default;

void ComboBoxTypeBorderAlgorithm::setTypeBorderAlgorithm(const BorderAlgorithm::Type& type)
{
    const int index = indexOf(type);
    if (index >= 0) {
        setCurrentIndex(index);
        return;
    }
    if (m_hasUnknownItem)
        return;
    const auto unknown = BorderAlgorithm::Type::UnknownType;
    addItem(BorderAlgorithm::typeToString(unknown), QVariant::fromValue(unknown));
    m_hasUnknownItem = true;
    setCurrentIndex(count() - 1);
}

void ComboBoxTypeBorderAlgorithm::updateWarning()
{
    setStyleSheet(typeBorderAlgorithm() == BorderAlgorithm::Type::UnknownType ? styleWarningComboBox() : QString());
}

// ---- user group

ComboBoxUserGroup::ComboBoxUserGroup(QWidget* parent) : QComboBox(parent)
{
    const DescribeUserGroupList groups(static_cast<AbstractFilterDescibeList*>(nullptr));
    for (const DescribeUserGroup& group : groups.toList()) {
        if (!group.isValid())
            continue;
        const GID_UserGroup gid = group.gid();
        addItem(userGroupToIcon(gid), group.name(), gid.toVariant());
    }
    setCurrentIndex(-1);
}

ComboBoxUserGroup::~ComboBoxUserGroup() = default;

GID_UserGroup ComboBoxUserGroup::gidUserGroup(int index) const
{
    const QVariant data = itemData(index);
    if (data.userType() == qMetaTypeId<GID_UserGroup>())
        return data.value<GID_UserGroup>();
    bool ok = false;
    const uint number = data.toUInt(&ok);
    return ok ? GID_UserGroup(number) : GID_UserGroup();
}

void ComboBoxUserGroup::setGidUserGroup(const GID_UserGroup& gid)
{
    int found = -1;
    for (int i = 0; i < count() && found < 0; ++i)
        if (itemData(i).userType() == qMetaTypeId<GID_UserGroup>() && gidUserGroup(i) == gid)
            found = i;
    if (found >= 0) {
        setCurrentIndex(found);
        return;
    }
    if (!m_hasUnknownItem) {
        const GID_UserGroup none;
        addItem(QIcon(QStringLiteral(":/Resources/exclamation.png")), none.toString(), none.toVariant());
        m_hasUnknownItem = true;
    }
    setCurrentIndex(count() - 1);
}

void ComboBoxUserGroup::setGidUserGroup(int index, const GID_UserGroup& gid)
{
    setItemData(index, gid.toVariant());
}
