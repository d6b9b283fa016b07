#pragma once
// ulvo_device: the device object of the library lgst.so (component "lgst"). The service host
// creates it through CreateObject, opens it (ContinueOpenDevice starts the device thread, whose
// event loop then runs), initialises it (Initialize, handled on the device thread) and closes it
// (CloseDevice).
//
// Initialisation starts a 2000 ms heartbeat (NtfOwner_Executing to the owner, and the gauges
// "Mem usage, MB" and "Avail disk, MB" in the tracer's common table) and then the two workers on
// threads of their own: the channel manager ("channel_manager") and the service point client
// ("servicepoint_client"); it waits until the client has started and lets the manager register
// with its master. The device thread never waits for the event ring: the ring reader waits for
// its first file on its own thread, so the heartbeat goes on.
//
// Close: the heartbeat stops, the event loop ends, then the service point client is deleted
// ("ulvo_device::run() -> spc deleted"), then the channel manager ("... -> cm deleted"), then the
// worker threads end and the device thread ends.
//
// Threads: CreateObject and the IIUDevice operations on the owner's thread; Initialize and
// CloseDevice only post to the device thread; OnDestroyObject waits for the device thread.
#include "runtime/components/iudevice.h"

#include <QThread>

#include <memory>

namespace ulvo {
class ITraceTable;
}
namespace norvane::lgst::channel {
class lgst_channel_manager;
}
namespace norvane::lgst::communication::servicepoint {
class servicepoint_client;
}

namespace norvane::device {

class ulvo_device : public QThread, public IIUDeviceImp {
public:
    ulvo_device(IUlvoUnknown* outer, const char* name);
    ~ulvo_device() override;

    // The IIUDeviceImp part of the device constructed last in this process, or null.
    static IIUDeviceImp* current();

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int DeviceIsOpen() override;
    int DeviceIsInitialize() override { return 1; }
    int ContinueOpenDevice() override;
    int Initialize() override;
    int CloseDevice() override;
    void OnDestroyObject() override;
    void DeleteObject() override;

protected:
    void run() override;
    void timerEvent(QTimerEvent* event) override;

private:
    void slot_initialize();
    void slot_close();
    void start_workers();
    void stop_workers();
    void show_gauges();

    lgst::channel::lgst_channel_manager* m_cm = nullptr;
    lgst::communication::servicepoint::servicepoint_client* m_spc = nullptr;
    int m_timer_id = 0;
    std::shared_ptr<ulvo::ITraceTable> m_gauges;
    QThread* m_cm_thread = nullptr;
    QThread* m_spc_thread = nullptr;
};

} // namespace norvane::device
