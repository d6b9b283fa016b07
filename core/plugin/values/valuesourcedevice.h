#pragma once
// ValueSourceDevice: a value source bound to one interface device (GID_Device); it reports the
// device's state as values and sends it commands.
#include "core/plugin/values/abstractvaluesource.h"

#ifndef Q_MOC_RUN
#include "core/model/describedevice.h"
#include "core/types/gid.h"
#endif

class ULVOCORE_API ValueSourceDevice : public AbstractValueSource {
    Q_OBJECT
public:
    enum Status : unsigned {
        Unknown = 0,
        FailClsid = 1,
        CantLoadDll = 2,
        CantFoundProc = 3,
        FailInterface = 4,
        FailCreateObject = 5,
        ThrowCreateObject = 6,
        Invalid = 7,
        Stoped = 8,
        Stop = 9,
        Error = 10,
        CriticalError = 11,
        Starting = 12,
        Running = 13,
        Silence = 14,
        Sleeping = 15,
        Activate = 16,
        Activated = 17,
        Hide = 18,
        Hided = 19,
    };
    Q_ENUM(Status)

    explicit ValueSourceDevice(QObject* parent = nullptr);
    ~ValueSourceDevice() override;

    using AbstractValueSource::open;
    bool open(const GID_Device& gid, const QFlags<Post>& posts);
    bool open(const QFlags<Post>& posts) override;

    void setGID(const GID_Device& gid);
    const GID_Device& gid() const { return gid_; }
    const DescribeDevice& describe() const { return describe_; }

    // Writes the status code as a value event with the server time and state 1.
    bool sendCommand(const Status& status);
    static QString statusToString(const Status& status);

protected:
    bool createChannel() override;

private:
    void onConnect();
    void onDisconnect();

    GID_Device gid_;
    DescribeDevice describe_;
};
