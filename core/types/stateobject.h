#pragma once
// The state of a value: whether the equipment behind it works normally, on reserve, is blocked,
// near or in an emergency, shows an impossible combination of signals, or has a failed measuring
// channel. One byte, the MFC layer's CStateObject (runtime/events/stateobject.h): the code in bits 0-4,
// flags above (a value event's blink mark is 0x40). Names and colours come from the MFC layer's
// fixed state table by the code's low five bits; comparisons take the whole byte.
//
// A Qt meta-type ("StateObject") and a gadget whose meta-object knows the enumeration Status.
#include "core/ulvocore_api.h"
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in, and
// needs none of them.
#ifndef Q_MOC_RUN
#include "runtime/events/stateobject.h"
#endif

#include <QColor>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>
#include <type_traits>

class ULVOCORE_API StateObject {
    Q_GADGET
public:
    enum Status {
        Unknown = 0,
        Normal = 1,
        Reserve = 2,
        Blocked = 3,
        Preemergency = 4,
        Emergency = 5,
        Undefined = 6,
        Refusal = 7,
    };
    Q_ENUM(Status)

    StateObject(Status status = Unknown) : code_(static_cast<std::uint8_t>(status)) {}
    // The low byte of the code.
    StateObject(CStateObjectBase::EStateObject state) : code_(static_cast<std::uint8_t>(state)) {}
    StateObject(const CStateObject& state) : code_(state.m_State) {}
    StateObject(const StateObject&) = default;
    StateObject& operator=(const StateObject&) = default;
    StateObject& operator=(Status status) { return *this = StateObject(status); }
    StateObject& operator=(CStateObjectBase::EStateObject state) { return *this = StateObject(state); }
    StateObject& operator=(const CStateObject& state) { return *this = StateObject(state); }
    ~StateObject() = default;

    // The whole byte, flags included.
    std::uint8_t code() const { return code_; }
    CStateObject toCStateObject() const { return CStateObject(code_); }

    bool operator==(const StateObject& other) const { return code_ == other.code_; }
    bool operator!=(const StateObject& other) const { return code_ != other.code_; }
    // Only a CStateObject itself: a Status compares as a StateObject.
    template <typename Legacy, std::enable_if_t<std::is_same_v<Legacy, CStateObject>, int> = 0>
    bool operator==(const Legacy& other) const
    {
        return code_ == other.m_State;
    }
    template <typename Legacy, std::enable_if_t<std::is_same_v<Legacy, CStateObject>, int> = 0>
    bool operator!=(const Legacy& other) const
    {
        return code_ != other.m_State;
    }

    QString name() const;
    QString shortName() const;
    QString largeName() const;
    QColor colorBack() const;
    QColor colorFront() const;

    // The MFC layer's text in a view (-1: its default view): flag 2 the short name, else flag 4
    // without flag 1 the large name, else the name; at most 50 characters.
    QString toString(CStateObjectBase::EStateView view) const;

    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }
    // The state the variant holds or converts to; Unknown for anything else.
    static StateObject fromVariant(const QVariant& variant);

    // The eight states Unknown to Refusal, one list for the process.
    static const QList<StateObject>& states();

private:
    std::uint8_t code_;
};

Q_DECLARE_METATYPE(StateObject)
