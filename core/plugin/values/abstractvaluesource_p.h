#pragma once
// The private part of a value source: its legacy subscriber (which owns the data server's
// parameter component) and its receiver, registered with the receiver host of the source's
// thread.
#include "core/plugin/values/abstractvaluesource.h"
#include "core/plugin/values/ireceiver.h"
#include "runtime/aids/parameter.h"

class ReceiverHostPrivate;

class AbstractValueSourcePrivate : public CParameter, public IReceiver {
public:
    explicit AbstractValueSourcePrivate(AbstractValueSource* q) : q_ptr(q) {}
    ~AbstractValueSourcePrivate() override = default;

    // Accepts without opening the component: open() sets the target and mode first.
    int AfterCreate(void* user) override;

    void OnConnect(const CDescribe* record) override;
    void OnDisconnect(const CDescribe* record) override;
    void OnChgProperty(const CDescribe* record) override;
    void OnChgVector(CVectorEvent* vector) override;
    void OnChgValue(CValueEvent* event) override;
    void OnChgState(CValueEvent* event) override;
    void OnResetBlink(CValueEvent* event) override;
    void OnReplyHistory(CVectorEvent* vector) override;
    void OnEndHistory(UINT idRequest) override;
    void OnReplyLastEvent(CValueEvent** holder) override;
    EventSource* eventSource() override { return nullptr; }

    AbstractValueSource* q_ptr;
    // The host the receiver is registered with (the host of the source's thread), or null.
    ReceiverHostPrivate* host = nullptr;
    AbstractValueSource::Observer* observer = nullptr;

private:
    bool inOwnThread(const char* func) const;
};
