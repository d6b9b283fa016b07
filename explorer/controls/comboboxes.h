#pragma once
// The typed combo boxes of the explorer's editors: each offers the values of one enumerated or
// identifier type of the object model with the type's own text and icon, and keeps the value in
// its item's Qt::UserRole data as a variant of the type's registered meta-type. The boxes of an
// enumeration read and write their items through one frame (EnumComboBox).
//
// A new box has no current item (it shows empty) except ComboBoxStateObject (first item) and
// ComboBoxParameterType (first item after every refill). A getter answers the type's zero value
// for an empty box or foreign data; typeDevice, typeParameter and typeBorderAlgorithm answer
// UnknownType (-1) there. A setter of a value no item holds makes no item current, except:
//   ComboBoxCurve                 keeps the current item
//   ComboBoxTypeBorderAlgorithm   appends one "Unknown algorithm" item (once) and selects it,
//                                 framed with the warning style
//   ComboBoxUserGroup             appends one "null" item for the empty group (once) and selects
//                                 the last item
// Callers follow QComboBox::currentIndexChanged. GUI thread only.
#include "core/model/borderalgorithm.h"
#include "core/model/describeconnection.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/describestation.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#include "core/types/levelaccess.h"
#include "core/types/stateobject.h"
#endif

#include <QComboBox>
#include <QEasingCurve>

// The frame of the boxes of one enumeration E: reading, finding and writing the items' values.
// `None` is the current value of a box without a current item, `Zero` the value of an item whose
// data is neither an E nor a number.
template <class E, E None = E(0), E Zero = E(0)>
class EnumComboBox : public QComboBox {
public:
    using QComboBox::QComboBox;

    E valueAt(int index) const
    {
        const QVariant data = itemData(index);
        if (!data.isValid())
            return Zero;
        if (data.userType() == qMetaTypeId<E>())
            return data.value<E>();
        bool ok = false;
        const int number = data.toInt(&ok);
        return ok ? static_cast<E>(number) : Zero;
    }
    E currentValue() const { return currentIndex() < 0 ? None : valueAt(currentIndex()); }
    // The first item that holds `value` as an E, or -1.
    int indexOf(E value) const
    {
        for (int i = 0; i < count(); ++i) {
            const QVariant data = itemData(i);
            if (data.isValid() && data.userType() == qMetaTypeId<E>() && data.value<E>() == value)
                return i;
        }
        return -1;
    }
    // Makes the item of `value` current; none when no item holds it.
    void selectValue(E value) { setCurrentIndex(indexOf(value)); }
    void setValueAt(int index, E value) { setItemData(index, QVariant::fromValue(value)); }
};

class ComboBoxAccessLevel : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxAccessLevel(QWidget* parent = nullptr);
    ~ComboBoxAccessLevel() override;
    LevelAccess levelAccess() const { return levelAccess(currentIndex()); }
    LevelAccess levelAccess(int index) const;
    void setLevelAccess(const LevelAccess& level);
    void setLevelAccess(int index, const LevelAccess& level);
};

class ComboBoxCurve : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxCurve(QWidget* parent = nullptr);
    ~ComboBoxCurve() override;
    QEasingCurve::Type curve() const { return curve(currentIndex()); }
    QEasingCurve::Type curve(int index) const;
    void setCurve(const QEasingCurve::Type& type);
    void setCurve(int index, const QEasingCurve::Type& type);
    // The number of curve types offered (Linear 0 .. SineCurve 43).
    static constexpr int kCurveCount = 44;
};

class ComboBoxDataAccess : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxDataAccess(QWidget* parent = nullptr);
    ~ComboBoxDataAccess() override;
    bool isReadOnly() const { return currentIndex() == 0; }
    bool isWriteOnly() const { return currentIndex() == 1; }
    void setWriteOnly(bool writeOnly) { setCurrentIndex(writeOnly ? 1 : 0); }
};

class ComboBoxDeviceType : public EnumComboBox<DescribeDevice::Type, DescribeDevice::Type::UnknownType> {
    Q_OBJECT
public:
    explicit ComboBoxDeviceType(QWidget* parent = nullptr);
    ~ComboBoxDeviceType() override;
    DescribeDevice::Type typeDevice() const { return currentValue(); }
    DescribeDevice::Type typeDevice(int index) const { return valueAt(index); }
    void setTypeDevice(const DescribeDevice::Type& type) { selectValue(type); }
    void setTypeDevice(int index, const DescribeDevice::Type& type) { setValueAt(index, type); }
};

class ComboBoxInputType : public EnumComboBox<DescribeInput::Type> {
    Q_OBJECT
public:
    explicit ComboBoxInputType(QWidget* parent = nullptr);
    ~ComboBoxInputType() override;
    DescribeInput::Type typeInput() const { return currentValue(); }
    DescribeInput::Type typeInput(int index) const { return valueAt(index); }
    void setTypeInput(const DescribeInput::Type& type) { selectValue(type); }
    void setTypeInput(int index, const DescribeInput::Type& type) { setValueAt(index, type); }
    QIcon currentIcon() const;
    bool isAnalog() const;
    bool isDiscrete() const;
    bool isString() const;
    // The parameter kinds that can be bound to the current input type (1, 2, 8 or 0).
    unsigned scopeParameter() const;
};

class ComboBoxModuleType : public EnumComboBox<DescribeModule::Type> {
    Q_OBJECT
public:
    explicit ComboBoxModuleType(QWidget* parent = nullptr);
    ~ComboBoxModuleType() override;
    DescribeModule::Type typeModule() const { return currentValue(); }
    DescribeModule::Type typeModule(int index) const { return valueAt(index); }
    void setTypeModule(const DescribeModule::Type& type) { selectValue(type); }
    void setTypeModule(int index, const DescribeModule::Type& type) { setValueAt(index, type); }
};

class ComboBoxParameterType : public EnumComboBox<DescribeParameter::Type, DescribeParameter::Type::UnknownType> {
    Q_OBJECT
public:
    explicit ComboBoxParameterType(QWidget* parent = nullptr);
    ~ComboBoxParameterType() override;
    DescribeParameter::Type typeParameter() const { return currentValue(); }
    DescribeParameter::Type typeParameter(int index) const { return valueAt(index); }
    void setTypeParameter(const DescribeParameter::Type& type) { selectValue(type); }
    void setTypeParameter(int index, const DescribeParameter::Type& type) { setValueAt(index, type); }
    bool isAnalog() const { return typeParameter() == DescribeParameter::Type::Analog; }
    bool isDiscrete() const { return typeParameter() == DescribeParameter::Type::Discrete; }
    bool isOutflow() const { return typeParameter() == DescribeParameter::Type::Outflow; }
    // Refills the items (Discrete, Analog, Outflow, String, each when its bit is set) and makes
    // the first current; the same scope again changes nothing.
    void setScopeParameter(unsigned scope);
    unsigned scopeParameter() const { return m_scope; }

private:
    unsigned m_scope = 0;
};

class ComboBoxConnectionType : public EnumComboBox<DescribeConnection::Type> {
    Q_OBJECT
public:
    explicit ComboBoxConnectionType(QWidget* parent = nullptr);
    ~ComboBoxConnectionType() override;
    DescribeConnection::Type typeConnection() const { return currentValue(); }
    DescribeConnection::Type typeConnection(int index) const { return valueAt(index); }
    void setTypeConnection(const DescribeConnection::Type& type) { selectValue(type); }
    void setTypeConnection(int index, const DescribeConnection::Type& type) { setValueAt(index, type); }
};

class ComboBoxStateObject : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxStateObject(QWidget* parent = nullptr);
    ~ComboBoxStateObject() override;
    StateObject stateObject() const { return stateObject(currentIndex()); }
    StateObject stateObject(int index) const;
    void setStateObject(const StateObject& state);
};

class ComboBoxStationType : public EnumComboBox<DescribeStation::Type> {
    Q_OBJECT
public:
    explicit ComboBoxStationType(QWidget* parent = nullptr);
    ~ComboBoxStationType() override;
    DescribeStation::Type typeStation() const { return currentValue(); }
    DescribeStation::Type typeStation(int index) const { return valueAt(index); }
    void setTypeStation(const DescribeStation::Type& type) { selectValue(type); }
    void setTypeStation(int index, const DescribeStation::Type& type) { setValueAt(index, type); }
};

class ComboBoxTypeBorderAlgorithm
    : public EnumComboBox<BorderAlgorithm::Type, BorderAlgorithm::Type::UnknownType, BorderAlgorithm::Type::UnknownType> {
    Q_OBJECT
public:
    explicit ComboBoxTypeBorderAlgorithm(QWidget* parent = nullptr);
    ~ComboBoxTypeBorderAlgorithm() override;
    BorderAlgorithm::Type typeBorderAlgorithm() const { return currentValue(); }
    BorderAlgorithm::Type typeBorderAlgorithm(int index) const { return valueAt(index); }
    void setTypeBorderAlgorithm(const BorderAlgorithm::Type& type);
    void setTypeBorderAlgorithm(int index, const BorderAlgorithm::Type& type) { setValueAt(index, type); }

private slots:
    void updateWarning();

private:
    bool m_hasUnknownItem = false;
};

// The project's user groups, read once when the box is made.
class ComboBoxUserGroup : public QComboBox {
    Q_OBJECT
public:
    explicit ComboBoxUserGroup(QWidget* parent = nullptr);
    ~ComboBoxUserGroup() override;
    GID_UserGroup gidUserGroup() const { return gidUserGroup(currentIndex()); }
    GID_UserGroup gidUserGroup(int index) const;
    void setGidUserGroup(const GID_UserGroup& gid);
    void setGidUserGroup(int index, const GID_UserGroup& gid);

private:
    bool m_hasUnknownItem = false;
};
