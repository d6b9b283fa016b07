#pragma once
// A fake running device that serves the context jump (interface 0x200000B), for the tests of
// every sender of context jumps (the tables' "Send to", the parameter wizard, the oscilloscope).
//
//   JumpReceiver   one device: its record (a GID_Device, a name), its owner interface (id 2)
//                  answering that record, and the copies of every request it was handed
//   JumpDevices    the running devices of a test: registered with the device runtime as its
//                  external device creator while it lives (one at a time), it answers
//                  UlvoQueryInterface for 0x200000B with the receivers the selector accepts, in the
//                  order added, each with one reference for the caller
//
// The receivers are counted objects that the directory keeps alive while they are listed; a test
// may keep its own reference past the directory. Any thread.
#include "core/plugin/contextjump.h"
#include "runtime/components/components.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <vector>

namespace testsupport {

class JumpReceiver final : public ContextJumperInterface, public IOwnerIUDevice {
public:
    // A receiver with one reference (the creator's).
    static JumpReceiver* create(const GID_Device& gid, const QString& name);

    // The requests handed to jump, copied, in order.
    std::vector<ContextJump> requests() const;
    const GID_Device& gid() const { return m_gid; }

    // IUlvoUnknown
    int AddRef() override;
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int Release() override;
    // ContextJumperInterface
    int jump(const ContextJump& request) override;
    // IOwnerIUDevice
    int GetMyDescribe(CDescribeOfIUDevice** out) override;
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;
    void NtfOwner_WantOpen(IUlvoUnknown*, int* result) override
    {
        if (result)
            *result = 0;
    }
    void NtfOwner_Opened() override {}
    void NtfOwner_Initialized() override {}
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        if (result)
            *result = 0;
    }
    void NtfOwner_Hiding() override {}
    void NtfOwner_Sleeping() override {}
    void NtfOwner_Executing() override {}
    void NtfOwner_Error() override {}
    void NtfOwner_CriticalError() override {}
    void NtfOwner_WantClose() override {}
    void NtfOwner_Closed() override {}

    // The record the selector is asked with.
    CDescribeOfIUDevice* record() const { return m_record; }

private:
    JumpReceiver(const GID_Device& gid, const QString& name);
    ~JumpReceiver();

    std::atomic<int> m_refs{1};
    GID_Device m_gid;
    CDescribeOfIUDevice* m_record = nullptr;
    mutable std::mutex m_lock;
    std::vector<ContextJump> m_requests;
};

class JumpDevices : public IExternCreatorDevice {
public:
    JumpDevices();
    ~JumpDevices();
    JumpDevices(const JumpDevices&) = delete;
    JumpDevices& operator=(const JumpDevices&) = delete;

    // Lists the receiver (the directory takes a reference) / drops it.
    void add(JumpReceiver* receiver);
    void remove(JumpReceiver* receiver);

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;

private:
    std::mutex m_lock;
    std::vector<JumpReceiver*> m_receivers;
};

} // namespace testsupport
