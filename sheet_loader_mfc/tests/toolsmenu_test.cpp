// The loader's main frame as its device runs it: the Tools sub-menu of the station's other
// devices, the start of a device from it, and the owner's notices of how the frame is shown.
#include "sheet_loader_mfc/tests/loaderowner.h"

#include <set>

using namespace loadertest;

namespace {

class ToolsMenu : public LoaderFrameTest {};

} // namespace

TEST_F(ToolsMenu, TheMenuIsMenu128AndTheToolsStayGrayedWithoutOtherDevices)
{
    start();
    // The owner's notices: opened and initialised once each, the level of the station passed on.
    EXPECT_EQ(m_owner.opened.load(), 1);
    EXPECT_EQ(m_owner.initialized.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return m_owner.view().level == 2; }));
    const auto bar = m_owner.view().menu;
    ASSERT_EQ(bar.popups.size(), 3u);
    EXPECT_EQ(text(bar.popups[0].text), "&Файл");
    EXPECT_EQ(text(bar.popups[1].text), "&Инструменты");
    EXPECT_EQ(text(bar.popups[2].text), "&Помощь");
    std::vector<unsigned> file;
    for (const auto& item : bar.popups[0].items)
        file.push_back(item.separator ? 0u : item.id);
    EXPECT_EQ(file, (std::vector<unsigned>{500, 506, 0, 521, 520, 0, 57665}));
    EXPECT_EQ(bar.popups[0].items[0].text, CString(cp("Создать корневую модель").c_str()) + "\x85");
    EXPECT_EQ(text(bar.popups[2].items.at(0).text), "о Системе \"SheetLoader\"....");
    // The own device is in the list and never gets an item.
    const auto tools = m_owner.tools();
    EXPECT_FALSE(tools.enabled);
    ASSERT_EQ(tools.items.size(), 1u);
    EXPECT_EQ(tools.items[0].id, 34000u);
    EXPECT_EQ(text(tools.items[0].text), "ID_VIEW_DEVICE_BEGIN");
    EXPECT_FALSE(tools.items[0].enabled);
}

TEST_F(ToolsMenu, OneDeviceTakesThePlaceholdersIdAndChoosingItStartsIt)
{
    addDevice(1, "Осциллограф");
    start();
    ASSERT_TRUE(waitUntil([&] {
        const auto tools = m_owner.tools();
        return tools.enabled && tools.items.size() == 1 && tools.items[0].id == 34000 && tools.items[0].enabled;
    }));
    EXPECT_EQ(text(m_owner.tools().items[0].text), "Осциллограф");
    // 1427 activated the frame's own device (state 16 to itself): the frame showed itself and
    // answered 17 "Активизировано".
    CValueEvent last;
    ASSERT_TRUE(waitUntil([&] {
        return store().lastEvent(ObjectKind::IUDevice, deviceGid(kOwnDevice).AsValue(), &last) && last.m_Value == 17;
    }));
    EXPECT_TRUE(m_owner.view().visible);

    // Choosing the item sends that device the command 16, again on every choice.
    PostMessageA(m_owner.window(), WM_COMMAND, 34000, 0);
    ASSERT_TRUE(waitUntil([&] {
        return store().lastEvent(ObjectKind::IUDevice, deviceGid(1).AsValue(), &last) && last.m_Value == 16;
    }));

    // A new name becomes the item's text; the device gone, the sub-menu is grayed again with its
    // placeholder, and the next device takes 34000 again.
    ASSERT_TRUE(store().change(CGID_List::GID_ListOfIUDevice, recordOf(1), [](CDescribe& r) {
        std::strncpy(static_cast<CDescribeOfIUDevice&>(r).name, cp("Тренды").c_str(), 20);
    }));
    ASSERT_TRUE(waitUntil([&] { return text(m_owner.tools().items.at(0).text) == "Тренды"; }));
    ASSERT_TRUE(store().remove(CGID_List::GID_ListOfIUDevice, recordOf(1)));
    ASSERT_TRUE(waitUntil([&] {
        const auto tools = m_owner.tools();
        return !tools.enabled && tools.items.size() == 1 && !tools.items[0].enabled &&
               text(tools.items[0].text) == "Нет доступных инструментов";
    }));
    addDevice(2, "Отчёты");
    ASSERT_TRUE(waitUntil([&] {
        const auto tools = m_owner.tools();
        return tools.enabled && tools.items.size() == 1 && tools.items[0].id == 34000 &&
               text(tools.items[0].text) == "Отчёты";
    }));
}

TEST_F(ToolsMenu, SixtyFourDevicesFillTheIdsAndASixtyFifthIsLeftOutAndTraced)
{
    for (std::uint16_t d = 1; d <= 64; ++d)
        addDevice(d, "Прибор " + std::to_string(d));
    start();
    ASSERT_TRUE(waitUntil([&] { return m_owner.tools().items.size() == 64; }));
    std::set<unsigned> ids;
    std::set<std::string> names;
    for (const auto& item : m_owner.tools().items) {
        ids.insert(item.id);
        names.insert(text(item.text));
    }
    EXPECT_EQ(ids.size(), 64u);
    EXPECT_EQ(*ids.begin(), 34000u);
    EXPECT_EQ(*ids.rbegin(), 34063u);
    EXPECT_EQ(names.size(), 64u);
    EXPECT_EQ(names.count("Загрузчик"), 0u) << "the own device is never listed";
    EXPECT_EQ(countTraced("не добавлено в меню инструментов"), 0);

    addDevice(65, "Прибор 65");
    ASSERT_TRUE(waitUntil([] {
        return tracedOn(true, "Устройство <Прибор 65> не добавлено в меню инструментов: все 64 команды заняты");
    }));
    EXPECT_EQ(m_owner.tools().items.size(), 64u);

    // Once an id is free again, the next device takes it.
    ASSERT_TRUE(store().remove(CGID_List::GID_ListOfIUDevice, recordOf(10)));
    ASSERT_TRUE(waitUntil([&] { return m_owner.tools().items.size() == 63; }));
    addDevice(66, "Прибор 66");
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& item : m_owner.tools().items)
            if (text(item.text) == "Прибор 66")
                return true;
        return false;
    }));
    EXPECT_EQ(m_owner.tools().items.size(), 64u);
}

TEST_F(ToolsMenu, TheOwnerHearsHowTheFrameIsShownAndTheCloseBoxOnlyAsksIt)
{
    start();
    // The frame's own activation at the start shows it: executing.
    ASSERT_TRUE(waitUntil([&] { return m_owner.executing.load() > 0; }));
    EXPECT_TRUE(m_owner.view().visible);
    // Its window hidden: hiding; shown again and minimised: sleeping.
    PostMessageA(m_owner.window(), WM_SHOWWINDOW, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return m_owner.hiding.load() > 0; }));
    EXPECT_FALSE(m_owner.view().visible);
    PostMessageA(m_owner.window(), WM_SHOWWINDOW, 1, 0);
    PostMessageA(m_owner.window(), WM_SIZE, 1, 0);
    ASSERT_TRUE(waitUntil([&] { return m_owner.sleeping.load() > 0; }));
    EXPECT_TRUE(m_owner.view().minimised);

    PostMessageA(m_owner.window(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return m_owner.wantClose.load() == 1; }));
    EXPECT_EQ(m_owner.GetInner()->DeviceIsOpen(), 1) << "the close box does not close the frame";
}
