#pragma once
// ValueEvent: one value event of a record (a value, its time and its state) as a Qt value.
//
// The runtime's event (CValueEvent, runtime/events/valueevent.h) carries its value in one 32-bit word
// whose meaning depends on the record: a float, an unsigned number, a parameter identifier or the
// handle-table id of a Windows-1251 text. A ValueEvent resolves that word with the record's handle
// into a typed QVariant, converts back to the runtime's form for sending, and renders controller
// values as text for diagnostics. The value has one of four forms:
//   analog parameter, analog input or output               double (QVariant Double)
//   discrete parameter, discrete input or output,
//   module, complex                                         unsigned int (QVariant UInt)
//   outflow parameter                                       GID_Par
//   string parameter, string input                          QByteArray of Windows-1251 text
// An event made from three values or with setData(QVariant) holds the variant it was given.
//
// The state is the whole state byte of the runtime's event (bits 0-4 the code, flags above, 0x40
// the blink mark); only the code goes back into a runtime event.
//
// Failures (a null handle, a value of a type that has no runtime form) are logged at critical
// level and never thrown: a setter keeps the previous value, a conversion gives a value word 0.
//
// A plain value (not shared between threads) and a Qt meta-type ("ValueEvent").
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/types/timeulvo.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "runtime/events/valueevent.h"
#endif

#include <QByteArray>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>
#include <QVariant>

class DescribeComplex;
class DescribeInput;
class DescribeModule;
class DescribeParameter;

class ULVOCORE_API ValueEvent {
public:
    // A null value, time 0, state 0.
    ValueEvent() = default;
    ValueEvent(const QVariant& data, const TimeUlvo& time, const StateObject& state);
    // A null value, time 0 and state 0, then set(event, describe).
    ValueEvent(const CValueEvent& event, const DescribeParameter& describe);
    ValueEvent(const CValueEvent& event, const DescribeInput& describe);
    ValueEvent(const CValueEvent& event, const DescribeModule& describe);
    ValueEvent(const CValueEvent& event, const DescribeComplex& describe);
    ValueEvent(const ValueEvent&) = default;
    ValueEvent& operator=(const ValueEvent&) = default;
    ~ValueEvent() = default;

    // setData(event, describe), then the event's time and whole state byte.
    void set(const CValueEvent& event, const DescribeParameter& describe);
    void set(const CValueEvent& event, const DescribeInput& describe);
    void set(const CValueEvent& event, const DescribeModule& describe);
    void set(const CValueEvent& event, const DescribeComplex& describe);

    // The value word read by the record's type. A null handle logs and changes nothing. A
    // parameter or input of a type outside the known ones takes the word as an unsigned number,
    // as the runtime does.
    void setData(const CValueEvent& event, const DescribeParameter& describe);
    void setData(const CValueEvent& event, const DescribeInput& describe);
    void setData(const CValueEvent& event, const DescribeModule& describe);
    void setData(const CValueEvent& event, const DescribeComplex& describe);
    // The variant converted to the record's form (likewise for null handles and other types).
    void setData(const QVariant& value, const DescribeParameter& describe);
    void setData(const QVariant& value, const DescribeInput& describe);
    void setData(const QVariant& value, const DescribeModule& describe);
    void setData(const QVariant& value, const DescribeComplex& describe);

    void setData(unsigned int value) { data_ = QVariant(value); }
    void setData(double value) { data_ = QVariant(value); }
    void setData(const GID_Par& value) { data_ = value.toVariant(); }
    void setData(const QByteArray& value) { data_ = QVariant(value); }
    // Stored as Windows-1251 bytes, not as the QString.
    void setData(const QString& value);
    void setData(const QVariant& value) { data_ = value; }

    void setTime(const TimeUlvo& time) { time_ = time; }
    void setTime(const CTimeUlvo& time) { time_ = TimeUlvo(time); }
    void setState(const StateObject& state) { state_ = state; }
    void setState(const CStateObject& state) { state_ = StateObject(state); }
    // The low byte of the enumeration value.
    void setState(CStateObjectBase::EStateObject state) { state_ = StateObject(state); }

    const TimeUlvo& time() const { return time_; }
    const StateObject& state() const { return state_; }

    // A byte-array value as its text (dataString()); any other value as stored.
    QVariant data() const;
    float dataAnalog() const { return data_.toFloat(); }
    unsigned int dataDiscrete() const { return data_.toUInt(); }
    // The Windows-1251 bytes of the value decoded.
    QString dataString() const;
    QByteArray dataByteArray() const { return data_.toByteArray(); }
    // The stored identifier, or the value's conversion to one; empty when it does not convert.
    GID_Par dataOutflow() const;

    bool isAnalog() const { return data_.userType() == QMetaType::Double; }
    bool isDiscrete() const { return data_.userType() == QMetaType::UInt; }
    bool isOutflow() const;
    bool isString() const { return data_.userType() == QMetaType::QByteArray; }

    // Equal values (QVariant::operator==), state bytes and times.
    bool operator==(const ValueEvent& other) const;
    bool operator!=(const ValueEvent& other) const { return !(*this == other); }

    // The runtime's form: state code and time copied, the value word filled by the value's type
    // and, when given, the record's type. A text value word is a handle-table id of bytes that
    // this event keeps lent (its copies too) while it lives unchanged; a value that has no form
    // for the record logs at critical level and gives the word 0.
    CValueEvent toValueEvent() const;
    CValueEvent toValueEvent(const DescribeParameter& describe) const;
    CValueEvent toValueEvent(const DescribeInput& describe) const;

    // The event as text through the template `format` ("{value}", "{units}"): valueEventToString
    // (displaytext.h) of toValueEvent(describe). A null handle gives "Describe parameter is
    // invalid".
    QString toString(const QString& format, const DescribeParameter& describe) const;
    // The controller value as text, by the input's controller data type ("-2 / 0xFFFE",
    // "TimeOfDay:1000", a string between double quotation marks). `text` is not used.
    QString toString(const QString& text, const DescribeInput& describe) const;

private:
    // How the value word of a runtime event is to be read or filled.
    enum class Form { None, Analog, Discrete, String, Outflow, Zero };
    // The form of the record's value, with `kindForUnknown` for a type outside the known ones.
    static Form formOf(const DescribeParameter& describe, Form kindForUnknown);
    static Form formOf(const DescribeInput& describe, Form kindForUnknown);
    // The form `setData` uses for the record; None, with a critical line, for a null handle.
    static Form dataForm(const DescribeParameter& describe);
    static Form dataForm(const DescribeInput& describe);
    static Form dataForm(const DescribeModule& describe);
    static Form dataForm(const DescribeComplex& describe);
    void setWord(const CValueEvent& event, Form form);
    void setVariant(const QVariant& value, Form form);
    // setData of either value for any record: in the record's form; nothing for a null handle.
    template <class Describe>
    void setInForm(const CValueEvent& event, const Describe& describe);
    template <class Describe>
    void setInForm(const QVariant& value, const Describe& describe);
    CValueEvent toValueEvent(Form form) const;
    // Lends bytes to the handle table for a text value word (see toValueEvent).
    std::uint32_t lendText(const QByteArray& bytes) const;

    class LentText;

    QVariant data_;
    TimeUlvo time_;
    StateObject state_;
    mutable QSharedPointer<const LentText> lent_;
};

Q_DECLARE_METATYPE(ValueEvent)
