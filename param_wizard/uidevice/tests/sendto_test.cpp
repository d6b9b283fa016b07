// The send-to sub-menu: the placeholder without receivers, receivers listed by name from 4000,
// all twenty a search can find choosable, fresh ids at every opening, and a jump to the chosen
// receiver only.
#include "param_wizard/uidevice/menusendtodevice.h"

#include "platform/mfc/qcodepage.h"
#include "tests/support/jumpreceiver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using testsupport::JumpDevices;
using testsupport::JumpReceiver;

namespace {

// Counts the choices that come through to the device step, so a test can tell an ignored command
// (sends stays 0) from one that was passed on.
class Sender : public MenuSendToDeviceBase {
public:
    Sender() : MenuSendToDeviceBase(nullptr) {}
    int sends = 0;

protected:
    void sendToDevice(unsigned id) override
    {
        ++sends;
        SendRequest(id, MakeRequest({}));
    }
};

// Holds one reference to each receiver it creates and keeps the names' order in list, so a test
// finds a receiver by the position of its name.
struct Receivers {
    explicit Receivers(const std::vector<QString>& names)
    {
        // The number goes up with each name, so receivers get distinct identifiers: two names take
        // 10 and 11.
        std::uint16_t n = 10;
        for (const QString& name : names) {
            JumpReceiver* receiver = JumpReceiver::create(GID_Device(1, n++), name);
            devices.add(receiver);
            list.push_back(receiver);
        }
    }
    ~Receivers()
    {
        // A receiver leaves the device list before its reference is given up, so the list is not
        // left pointing at a released one. The members are destroyed after this body, so devices
        // is still whole here.
        for (JumpReceiver* receiver : list) {
            devices.remove(receiver);
            receiver->Release();
        }
    }
    JumpDevices devices;
    std::vector<JumpReceiver*> list;
};

// Builds the pop-up as it stands while closed, with the placeholder as its one item.
// OnUninitMenuPopup brings it back to this state, which lets a test open the same pop-up again.
deviceaids::MenuPopup sendToMenu()
{
    deviceaids::MenuPopup popup;
    popup.text = cp1251::fromQString(QStringLiteral("Отправить в...")).c_str();
    popup.items.push_back(MenuSendToDeviceBase::Placeholder());
    return popup;
}

std::vector<std::pair<unsigned, QString>> shown(const deviceaids::MenuPopup& popup)
{
    std::vector<std::pair<unsigned, QString>> items;
    for (const auto& item : popup.items)
        items.emplace_back(item.id, cp1251::toQString(item.text.view()));
    return items;
}

const QString kPlaceholder = QStringLiteral("Нет доступных инструментов");

} // namespace

TEST(SendToMenu, WithoutReceiversOnlyTheGreyedPlaceholderShows)
{
    JumpDevices none;
    Sender sender;
    deviceaids::MenuPopup popup = sendToMenu();
    EXPECT_TRUE(sender.OnInitMenuPopup(popup));
    ASSERT_EQ(popup.items.size(), 1u);
    EXPECT_EQ(popup.items[0].id, 4000u);
    EXPECT_FALSE(popup.items[0].enabled);
    EXPECT_EQ(cp1251::toQString(popup.items[0].text.view()), kPlaceholder);
    // The placeholder's id lies in the command range, so the command counts as handled, but no
    // receiver stands behind it and sendToDevice is not reached.
    EXPECT_TRUE(sender.OnCommand(4000));
    EXPECT_EQ(sender.sends, 0);
}

TEST(SendToMenu, OtherPopupsAreLeftAlone)
{
    Receivers receivers({QStringLiteral("А")});
    Sender sender;
    deviceaids::MenuPopup other;
    other.items.push_back({57600, "x", true, false});
    EXPECT_FALSE(sender.OnInitMenuPopup(other));
    EXPECT_EQ(other.items.size(), 1u);
    // These are the neighbours of the twenty ids 4000 to 4019, one below and one above, and both
    // must be left to other handlers.
    EXPECT_FALSE(sender.OnCommand(3999));
    EXPECT_FALSE(sender.OnCommand(4020));
}

TEST(SendToMenu, ReceiversAreListedByNameFrom4000AndTheChosenOneAloneGetsTheJump)
{
    // The names are given against their sorted order: list[0] is Б and gets 4001, list[1] is А and
    // gets 4000. A menu in order of creation would fail here.
    Receivers receivers({QStringLiteral("Б"), QStringLiteral("А")});
    Sender sender;
    deviceaids::MenuPopup popup = sendToMenu();
    ASSERT_TRUE(sender.OnInitMenuPopup(popup));
    const std::vector<std::pair<unsigned, QString>> expected{{4000, QStringLiteral("А")}, {4001, QStringLiteral("Б")}};
    EXPECT_EQ(shown(popup), expected);

    // The menu closes before the command arrives: the items go, the map stays.
    EXPECT_TRUE(sender.OnUninitMenuPopup(popup));
    ASSERT_EQ(popup.items.size(), 1u);
    EXPECT_EQ(cp1251::toQString(popup.items[0].text.view()), kPlaceholder);
    EXPECT_TRUE(sender.OnCommand(4001));
    EXPECT_EQ(receivers.list[0]->requests().size(), 1u) << "Б was chosen";
    EXPECT_EQ(receivers.list[1]->requests().size(), 0u) << "А was not chosen";
}

TEST(SendToMenu, EveryOpeningListsAfreshFrom4000)
{
    Receivers receivers({QStringLiteral("Осциллограф")});
    Sender sender;
    deviceaids::MenuPopup popup = sendToMenu();
    // A second round shows whether ids went on to 4001 or items of the first opening were left
    // behind.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(sender.OnInitMenuPopup(popup));
        ASSERT_EQ(popup.items.size(), 1u);
        EXPECT_EQ(popup.items[0].id, 4000u);
        EXPECT_TRUE(popup.items[0].enabled);
        EXPECT_TRUE(sender.OnUninitMenuPopup(popup));
    }
}

TEST(SendToMenu, AllTwentyDevicesASearchFindsCanBeChosen)
{
    std::vector<QString> names;
    // Makes 21 receivers, with the letters A to U, one more than a search keeps; the twentieth
    // item has the id 4000 + 19 = 4019.
    for (int i = 0; i < 21; ++i)
        names.push_back(QStringLiteral("Прибор %1").arg(QChar(u'A' + i)));
    Receivers receivers(names);
    Sender sender;
    deviceaids::MenuPopup popup = sendToMenu();
    ASSERT_TRUE(sender.OnInitMenuPopup(popup));
    ASSERT_EQ(popup.items.size(), 20u) << "a search keeps at most twenty";
    EXPECT_EQ(popup.items.back().id, 4019u);
    sender.OnUninitMenuPopup(popup);
    EXPECT_TRUE(sender.OnCommand(4019));
    EXPECT_EQ(sender.sends, 1);
    // The test does not say which receiver was left out, so it adds up the requests of all 21 and
    // expects one in total.
    int reached = 0;
    for (JumpReceiver* receiver : receivers.list)
        reached += static_cast<int>(receiver->requests().size());
    EXPECT_EQ(reached, 1);
}

TEST(SendToMenu, AReceiverStoppedAfterTheMenuOpenedGetsNothing)
{
    auto receivers = std::make_unique<Receivers>(std::vector<QString>{QStringLiteral("А")});
    Sender sender;
    deviceaids::MenuPopup popup = sendToMenu();
    ASSERT_TRUE(sender.OnInitMenuPopup(popup));
    sender.OnUninitMenuPopup(popup);
    JumpReceiver* gone = receivers->list[0];
    // This reference keeps the receiver readable after the reset, which takes it off the device
    // list and releases the fixture's own reference.
    gone->AddRef();
    receivers.reset();
    EXPECT_TRUE(sender.OnCommand(4000));
    EXPECT_TRUE(gone->requests().empty());
    gone->Release();
}
