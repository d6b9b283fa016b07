#pragma once
// EventSource: the lightweight, non-Qt subscriber to one parameter that older drawing components
// and report tools use. It holds the parameter's identifier and record, one cached value event
// with a blink mark, and the data server's parameter component while it is open. Its
// notifications go to an IReceiver through a receiver host (ReceiverHost::openSource and
// closeSource); the history engine asks history through it and switches its live delivery.
//
// An event source belongs to the thread that opened it.
#include "core/model/describeparameter.h"
#include "core/types/gid.h"
#include "core/types/stateobject.h"
#include "core/ulvocore_api.h"
#include "runtime/aids/parameter.h"
#include "runtime/events/valueevent.h"

class CVectorEvent;

class ULVOCORE_API EventSource : public CParameter {
public:
    EventSource();
    ~EventSource() override;
    EventSource(const EventSource&) = delete;
    EventSource& operator=(const EventSource&) = delete;

    // Creates the component for gid(), sets its mode (posts with batched delivery added) and its
    // notification target, binds it and reloads the record. False for an empty identifier, an
    // open source or a component that cannot be made. Live delivery (isEnableRTE) is on when
    // posts hold both the value and the vector bits.
    bool open(UINT posts, HWND window, UINT message, UINT_PTR word);
    // The same without notifications.
    bool open();
    // Unbinds and releases the component; false when not open.
    bool close();

    // The receiver host calls these before the receiver's OnConnect and OnDisconnect.
    void onConnect();
    void onDisconnect();

    // Stamps the caller's event with the server time and state code 1 and writes it.
    void fireEvent(CValueEvent& event);
    // A value by the parameter's type (analog as a float, discrete as an unsigned number); false
    // (nothing written) without a record of one of these two types.
    bool fireEvent(UINT value);
    bool fireEvent(float value);
    void fireEvent(CVectorEvent* vector);
    void fireBlink(bool on);

    // History of the range; the answers arrive at the receiver (OnReplyHistory, OnEndHistory).
    bool requestHistory(const CTimeUlvoRange& range, const long& idRequest) const;
    int queryIoInfo(UINT item);
    // When open: the component's last event into `out`; otherwise `out` is unchanged.
    void getLastEvent(CValueEvent& out);
    void lockStream(int word);
    // Unlocks a stream whose last event is in state 3, locks it otherwise (state 0: nothing).
    void toggleLockStream();
    // Recomputes the cached event's state from the record.
    void recalcState();

    // Switches live delivery (vectors and values) of an open source.
    void setEnableRTE(bool on);
    bool isEnableRTE() const { return enableRTE_; }

    const GID_Par& gid() const { return gid_; }
    void setGID(const GID_Par& gid) { gid_ = gid; }
    const DescribeParameter& describe() const { return describe_; }
    DescribeParameter::Type preferType() const { return preferType_; }
    void setPreferType(const DescribeParameter::Type& type) { preferType_ = type; }
    const CValueEvent& event() const { return event_; }
    CValueEvent& event() { return event_; }
    StateObject state() const { return StateObject(event_.m_State); }
    void setState(const StateObject& state) { event_.m_State = state.code(); }
    bool isBlink() const { return (event_.m_State & kBlinkBit) != 0; }
    void setBlink(bool on);
    IUlvoParameter* getInterface() const { return m_pParameter; }

protected:
    int AfterCreate(void* user) override;

private:
    static constexpr std::uint8_t kBlinkBit = 0x40;
    bool fireNumber(std::uint32_t analogBits, std::uint32_t discrete);

    GID_Par gid_;
    DescribeParameter::Type preferType_ = DescribeParameter::Type::UnknownType;
    DescribeParameter describe_;
    CValueEvent event_{0, 0, 0, 0};
    bool enableRTE_ = false;
};
