/*
 * Plays the part of running devices for tests: counted receivers record the context jumps sent to
 * them, and a directory hands them out to whoever asks the device runtime. The directory registers
 * itself when constructed, and its QueryInterface walks the listed receivers, lets the selector
 * judge each by its record and returns the accepted ones with a reference each. A sender then
 * calls jump, and the test reads the copies through requests(). Receivers and directory each guard
 * their own list with a mutex.
 */
#include "tests/support/jumpreceiver.h"

#include "core/types/stringconvert.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

JumpReceiver* JumpReceiver::create(const GID_Device& gid, const QString& name)
{
    return new JumpReceiver(gid, name);
}

JumpReceiver::JumpReceiver(const GID_Device& gid, const QString& name) : m_gid(gid)
{
    m_record = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    m_record->gid = CGID_IUDevice(std::uint16_t(gid.idRegistrator()), std::uint16_t(gid.idDevice()));
    const QByteArray text = TextCodecWindows1251::instance()->fromUnicode(name);
    std::strncpy(m_record->name, text.constData(), sizeof m_record->name - 1);
    std::strncpy(m_record->nameDevice, "JumpReceiver", sizeof m_record->nameDevice - 1);
}

JumpReceiver::~JumpReceiver()
{
    CDescribe* record = m_record;
    CDescribe::ReleaseDescribe(record);
}

std::vector<ContextJump> JumpReceiver::requests() const
{
    std::lock_guard guard(m_lock);
    return m_requests;
}

int JumpReceiver::AddRef()
{
    return ++m_refs;
}

int JumpReceiver::Release()
{
    // The count is kept in a local because the member no longer exists after the delete.
    const int left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

int JumpReceiver::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    // Each cast picks one of the two interface bases, since the receiver inherits from both and
    // their pointers may differ. An unknown identifier leaves out null and takes no reference.
    if (iid.number == IID_IUlvoUnknownNumber || iid.number == IID_ContextJumperNumber)
        *out = static_cast<ContextJumperInterface*>(this);
    else if (iid.number == IID_IOwnerIUDeviceNumber)
        *out = static_cast<IOwnerIUDevice*>(this);
    else
        return 0;
    AddRef();
    return 1;
}

int JumpReceiver::jump(const ContextJump& request)
{
    std::lock_guard guard(m_lock);
    m_requests.push_back(request);
    return 1;
}

int JumpReceiver::GetMyDescribe(CDescribeOfIUDevice** out)
{
    if (!out)
        return 0;
    *out = m_record;
    return 1;
}

int JumpReceiver::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    return UlvoQueryInterface(iid, out, count, selector);
}

JumpDevices::JumpDevices()
{
    UlvoRegisterCreatorDevice(this);
}

JumpDevices::~JumpDevices()
{
    // Unregistering comes first, so the runtime no longer holds this directory as its creator
    // while the receivers are released.
    UlvoRegisterCreatorDevice(nullptr);
    for (JumpReceiver* receiver : m_receivers)
        receiver->Release();
}

void JumpDevices::add(JumpReceiver* receiver)
{
    std::lock_guard guard(m_lock);
    receiver->AddRef();
    m_receivers.push_back(receiver);
}

void JumpDevices::remove(JumpReceiver* receiver)
{
    std::lock_guard guard(m_lock);
    const auto it = std::find(m_receivers.begin(), m_receivers.end(), receiver);
    if (it == m_receivers.end())
        return;
    // Removes one entry and its one reference; a receiver added twice stays listed once.
    m_receivers.erase(it);
    receiver->Release();
}

int JumpDevices::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    if (!out || !count)
        return 0;
    // On entry count is the room in out, on return the number filled. With room for 2 and
    // receivers A, B and C, a selector that refuses only A yields B and C, a count of 2 and a
    // result of 1.
    const unsigned room = *count;
    unsigned found = 0;
    if (iid.number == IID_ContextJumperNumber) {
        std::lock_guard guard(m_lock);
        int goOn = 1;
        for (JumpReceiver* receiver : m_receivers) {
            // The stop flag is tested on the next turn, so a receiver accepted in the same call
            // that clears it is still returned.
            if (found >= room || !goOn)
                break;
            if (selector && !selector->IsSelect(receiver->record(), &goOn))
                continue;
            IUlvoUnknown* answer = nullptr;
            if (receiver->QueryInterface(iid, &answer) && answer)
                out[found++] = answer;
        }
    }
    *count = found;
    return found != 0;
}

} // namespace testsupport
