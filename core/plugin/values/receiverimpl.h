#pragma once
// ReceiverImpl: the default IReceiver. Every notification gives back what it carries (a value
// event to the value-event heap, a vector released, a last-event reply freed) and does nothing
// else; a receiver overrides the notifications it wants and keeps this rule for the rest.
#include "core/plugin/values/ireceiver.h"
#include "runtime/events/vector.h"

class ReceiverImpl : public IReceiver {
public:
    void OnConnect(const CDescribe*) override {}
    void OnDisconnect(const CDescribe*) override {}
    void OnChgProperty(const CDescribe*) override {}
    void OnChgVector(CVectorEvent* vector) override { CVectorEvent::Release(&vector, "ReceiverImpl::OnChgVector"); }
    void OnChgValue(CValueEvent* event) override { ulvo::values::freeEventBlock(event); }
    void OnChgState(CValueEvent* event) override { ulvo::values::freeEventBlock(event); }
    void OnResetBlink(CValueEvent* event) override { ulvo::values::freeEventBlock(event); }
    void OnReplyHistory(CVectorEvent* vector) override
    {
        CVectorEvent::Release(&vector, "ReceiverImpl::OnReplyHistory");
    }
    void OnEndHistory(UINT) override {}
    void OnReplyLastEvent(CValueEvent** holder) override { ulvo::values::freeReplyBlock(holder); }
    EventSource* eventSource() override { return nullptr; }
    virtual ~ReceiverImpl() = default;
};
