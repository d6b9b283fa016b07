// The send-to sub-menu: filling, emptying and sending.
#include "param_wizard/uidevice/menusendtodevice.h"

#include "platform/mfc/qcodepage.h"
#include "runtime/cp1251literal.h"

#include <algorithm>
#include <vector>

namespace {

constexpr auto kNoDevices = runtime::detail::cp1251(u8"Нет доступных инструментов");

// DeviceContextJumpByGID asks the runtime only; a viewer asks through its own device.
class SearchByGid : public ulvocore::ContextJumperEnum {
public:
    SearchByGid(IOwnerIUDevice* owner, const GID_Device& gid) : m_gid(gid)
    {
        setOwner(owner);
        enumerate();
    }

protected:
    bool select(const DescribeDevice& device) override { return !device.isNull() && device.gid() == m_gid; }

private:
    GID_Device m_gid;
};

class SearchAll : public ulvocore::ContextJumperEnum {
public:
    explicit SearchAll(IOwnerIUDevice* owner)
    {
        setOwner(owner);
        enumerate();
    }
};

} // namespace

MenuSendToDeviceBase::MenuSendToDeviceBase(IOwnerIUDevice* owner) : m_pOwner(owner) {}

MenuSendToDeviceBase::~MenuSendToDeviceBase() = default;

deviceaids::MenuItem MenuSendToDeviceBase::Placeholder()
{
    deviceaids::MenuItem item;
    item.id = IdFirst;
    item.text = kNoDevices.data();
    item.enabled = false;
    return item;
}

bool MenuSendToDeviceBase::OnInitMenuPopup(deviceaids::MenuPopup& popup)
{
    if (popup.items.empty() || popup.items.front().id != IdFirst)
        return false;
    m_pFilled = &popup;
    SearchAll search(m_pOwner);
    struct Found {
        QString name;
        GID_Device gid;
        QString library;
    };
    std::vector<Found> found;
    for (const auto& device : search.devices()) {
        if (!device.jumper)
            continue;
        const DescribeDevice record = device.describe();
        if (record.isNull())
            continue;
        found.push_back({record.name(), record.gid(), record.nameDevice()});
    }
    if (found.empty())
        return true;
    popup.items.erase(popup.items.begin());
    m_Targets.clear();
    m_Items.clear();
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.name < b.name; });
    unsigned id = IdFirst;
    for (const Found& device : found) {
        if (id > IdLast)
            break;
        m_Targets[id] = device.gid;
        m_Items[id] = {device.name, device.library};
        deviceaids::MenuItem item;
        item.id = id;
        item.text = cp1251::fromQString(device.name).c_str();
        popup.items.push_back(item);
        ++id;
    }
    return true;
}

bool MenuSendToDeviceBase::OnUninitMenuPopup(deviceaids::MenuPopup& popup)
{
    if (&popup != m_pFilled)
        return false;
    for (const auto& [id, gid] : m_Targets)
        popup.Remove(id);
    m_Items.clear();
    if (popup.items.empty() || popup.items.front().id != IdFirst || popup.items.front().enabled)
        popup.items.insert(popup.items.begin(), Placeholder());
    m_pFilled = nullptr;
    return true;
}

bool MenuSendToDeviceBase::OnCommand(unsigned id)
{
    if (id < IdFirst || id > IdLast)
        return false;
    if (m_Targets.count(id))
        sendToDevice(id);
    return true;
}

ContextJump MenuSendToDeviceBase::MakeRequest(const QList<DescribeParameter>& selection)
{
    ContextJump request;
    std::vector<GID_Par> seen;
    for (const DescribeParameter& parameter : selection) {
        if (parameter.isNull())
            continue;
        const GID_Par gid = parameter.gid();
        if (std::find(seen.begin(), seen.end(), gid) != seen.end())
            continue;
        seen.push_back(gid);
        request.parameters.append(parameter);
    }
    return request;
}

bool MenuSendToDeviceBase::SendRequest(unsigned id, const ContextJump& request)
{
    const auto target = m_Targets.find(id);
    if (target == m_Targets.end())
        return false;
    SearchByGid search(m_pOwner, target->second);
    bool sent = false;
    for (const auto& device : search.devices()) {
        if (device.jumper) {
            device.jumper->jump(request);
            sent = true;
        }
    }
    return sent;
}
