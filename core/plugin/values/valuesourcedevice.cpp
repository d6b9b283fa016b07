/*
 * Binds a value source to one device identifier and turns each change of identifier into close,
 * store, reopen. The channel is created from gid_, so the identifier has to be in place before the
 * base class opens. The base's connect signal refreshes the device record, and commands travel the
 * other way as ordinary value events. Opening by identifier, changing it and sending commands do
 * nothing when checkThread() refuses the calling thread.
 */
#include "core/plugin/values/valuesourcedevice.h"

#include "runtime/aids/parameter.h"

#include <QThread>

ValueSourceDevice::ValueSourceDevice(QObject* parent) : AbstractValueSource(parent)
{
    connect(this, &AbstractValueSource::describeConnected, this, &ValueSourceDevice::onConnect);
    connect(this, &AbstractValueSource::describeDisconnected, this, &ValueSourceDevice::onDisconnect);
}

// Closed here, while the source is still a ValueSourceDevice: the base destructor would report
// the disconnection into this class's slots after this part of the object has gone.
ValueSourceDevice::~ValueSourceDevice()
{
    // From another thread the base destructor reports the misuse and takes the subscription down
    // without a signal.
    if (isOpened() && thread() == QThread::currentThread())
        close();
}

bool ValueSourceDevice::createChannel()
{
    if (gid_.isEmpty())
        return false;
    return getChannel()->Create(gid_.toCGID_IUDevice(), nullptr) != 0;
}

bool ValueSourceDevice::open(const QFlags<Post>& posts) { return AbstractValueSource::open(posts); }

// Refuses the identifier that is already open even when the posts differ, so new posts need a
// close() first.
bool ValueSourceDevice::open(const GID_Device& gid, const QFlags<Post>& posts)
{
    if (!checkThread("ValueSourceDevice::open"))
        return false;
    if (gid.isEmpty() || (gid.toUINT() == gid_.toUINT() && isOpened()))
        return false;
    // The old subscription ends while gid_ still names its device.
    if (isOpened())
        close();
    gid_ = gid;
    return open(posts);
}

void ValueSourceDevice::setGID(const GID_Device& gid)
{
    if (!checkThread("ValueSourceDevice::setGID") || gid.toUINT() == gid_.toUINT())
        return;
    const bool wasOpened = isOpened();
    // Read before close(), so that the reopened source asks for the same posts.
    const QFlags<Post> current = posts();
    if (wasOpened)
        close();
    gid_ = gid;
    if (wasOpened)
        open(current);
}

// Replaces the record only while open; onDisconnect() leaves it, so describe() still gives the
// last known device after a close.
void ValueSourceDevice::onConnect()
{
    if (checkThread("ValueSourceDevice::onConnect") && isOpened())
        describe_ = DescribeDevice(AbstractValueSource::describe());
}

void ValueSourceDevice::onDisconnect() { checkThread("ValueSourceDevice::onDisconnect"); }

bool ValueSourceDevice::sendCommand(const Status& status)
{
    if (!checkThread("ValueSourceDevice::sendCommand"))
        return false;
    return AbstractValueSource::fireEvent(
        CValueEvent(CTimeUlvo::GetServerTime(), static_cast<std::uint32_t>(status), CStateObject::StateNormal));
}

QString ValueSourceDevice::statusToString(const Status& status)
{
    switch (status) {
    case Unknown: return tr("Unknown");
    case FailClsid: return tr("Fail clsid");
    case CantLoadDll: return tr("Can't load dll");
    case CantFoundProc: return tr("Can't found proc");
    case FailInterface: return tr("Fail interface");
    case FailCreateObject: return tr("Fail create object");
    case ThrowCreateObject: return tr("Throw create object");
    case Invalid: return tr("Invalid");
    case Stoped: return tr("Stoped");
    case Stop: return tr("Stop");
    case Error: return tr("Error");
    case CriticalError: return tr("Critical error");
    case Starting: return tr("Starting");
    case Running: return tr("Running");
    case Silence: return tr("Silence");
    case Sleeping: return tr("Sleeping");
    case Activate: return tr("Activate");
    case Activated: return tr("Activated");
    case Hide: return tr("Hide");
    case Hided: return tr("Hided");
    }
    // Reached only by a number outside the enumeration, such as 20 cast to Status.
    return QStringLiteral("UnknownStatusDevice");
}
