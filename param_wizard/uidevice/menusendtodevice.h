#pragma once
// The send-to sub-menu of a viewer's parameter menu ("Отправить в..."): when it opens it lists the
// running devices that take a context jump (core/plugin/contextjump.h), sorted by name; choosing
// one sends that device alone a jump with the viewer's selected parameters.
//
// The sub-menu is recognised by its first item, id 4000: the disabled placeholder "Нет доступных
// инструментов" while nothing is listed. A search finds at most 20 devices, and every one of them
// can be chosen: ids 4000 to 4019 in name order. The map from id to the device's identifier stays
// after the menu closes, so that a command arriving after the close still finds its device; a
// send searches again, so a device that stopped meanwhile gets nothing.
//
// MenuSendToDeviceBase handles the menu; MenuSendToDeviceT<Frame> sends with the selection of a
// frame that offers `QList<DescribeParameter> SelectedParameters() const`. All calls on the
// viewer's device thread; the searches and the jumps are synchronous calls from it.
#include "core/model/describeparameter.h"
#include "core/plugin/contextjump.h"
#include "runtime/aids/menumodel.h"
#include "runtime/records/gid.h"

#include <QList>
#include <QString>

#include <map>

struct IOwnerIUDevice;

class MenuSendToDeviceBase {
public:
    static constexpr unsigned IdFirst = 4000;
    static constexpr unsigned IdLast = 4019; // kMaxDevices of the search

    // What an item shows. The icon is the component library's (DescribeDevice::icon of
    // `library`), loaded by the view on the GUI thread: pixmaps belong to that thread.
    struct Item {
        QString text;
        QString library;
    };

    // `owner`: the viewer's own device, asked for the running devices (its owner answers); null
    // asks the device runtime directly.
    explicit MenuSendToDeviceBase(IOwnerIUDevice* owner);
    virtual ~MenuSendToDeviceBase();
    MenuSendToDeviceBase(const MenuSendToDeviceBase&) = delete;
    MenuSendToDeviceBase& operator=(const MenuSendToDeviceBase&) = delete;

    // The placeholder item (4000, disabled).
    static deviceaids::MenuItem Placeholder();

    // A pop-up opens: one whose first item is 4000 is filled with the devices found now (true:
    // consumed); any other is left alone (false).
    bool OnInitMenuPopup(deviceaids::MenuPopup& popup);
    // The pop-up it filled closes: its device items go and the placeholder comes back (true).
    bool OnUninitMenuPopup(deviceaids::MenuPopup& popup);
    // A command 4000-4019: sent to its device when the map knows it (true: consumed).
    bool OnCommand(unsigned id);

    // The devices of the last filling: id to identifier, and what each item shows.
    const std::map<unsigned, GID_Device>& Targets() const { return m_Targets; }
    const std::map<unsigned, Item>& Items() const { return m_Items; }

protected:
    // Sends to the device of `id`; nothing here.
    virtual void sendToDevice(unsigned id) {}
    // The jump request for the parameters: each identifier once, in the given order.
    static ContextJump MakeRequest(const QList<DescribeParameter>& selection);
    // Sends `request` to the device of `id` only (searched again); false when none took it.
    bool SendRequest(unsigned id, const ContextJump& request);

    IOwnerIUDevice* m_pOwner;

private:
    deviceaids::MenuPopup* m_pFilled = nullptr;
    std::map<unsigned, GID_Device> m_Targets;
    std::map<unsigned, Item> m_Items;
};

template <class Frame>
class MenuSendToDeviceT : public MenuSendToDeviceBase {
public:
    MenuSendToDeviceT(IOwnerIUDevice* owner, Frame* frame) : MenuSendToDeviceBase(owner), m_pFrame(frame) {}

protected:
    void sendToDevice(unsigned id) override
    {
        if (m_pFrame)
            SendRequest(id, MakeRequest(m_pFrame->SelectedParameters()));
    }

private:
    Frame* m_pFrame;
};
