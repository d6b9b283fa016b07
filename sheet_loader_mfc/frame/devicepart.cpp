/*
 * Implements the device frame's part on top of CUIDeviceFrameWindowImpl and supplies its starting
 * menu. Window messages and device events go to that base class first, and the overrides then add
 * library pictures, notifications and the showing of a frame opened by itself. State that others
 * read is gathered by publish into one View under a mutex, and onChanged is called after the lock
 * is released. Readers call view() for a copy and so do not touch the window themselves.
 */
#include "sheet_loader_mfc/frame/devicepart.h"

#include "dataserver/store/ulvoparameter.h"
#include "param_wizard/uidevice/uideviceframewindowimpl.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"

#include <cstring>

#include <mutex>

namespace sheetloader {

namespace {

using runtime::detail::cp1251;

deviceaids::MenuItem item(unsigned id, const CString& text, bool enabled = true)
{
    deviceaids::MenuItem entry;
    entry.id = id;
    entry.text = text;
    entry.enabled = enabled;
    return entry;
}

deviceaids::MenuItem separator()
{
    deviceaids::MenuItem entry;
    entry.separator = true;
    return entry;
}

class Part final : public DeviceFramePart, private CUIDeviceFrameWindowImpl {
public:
    // Publishing at once lets view() return the menu even before a window is attached.
    Part()
    {
        SetMenu(menu128());
        publish();
    }
    ~Part() override = default;

    void attach(HWND hwnd) override { AttachWindow(hwnd); }
    bool dispatch(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        // The base class handles the message first, and its answer is returned unchanged whether
        // or not the frame is shown afterwards.
        const bool consumed = DispatchWindowMessage(message, wParam, lParam, result);
        // The frame activates its own device at 1427 and shows itself when that command comes
        // back. Opened by itself (the host's /debug= run: its device is no device of the
        // station's list, so no command reaches it and no other tool asks), it would never be
        // shown: it shows itself as the activation would.
        if (message == MessageActivateFrame && !reachesOwnDevice())
            showAsActivated();
        return consumed;
    }
    // A minimised window needs SW_RESTORE, as SW_SHOW would leave it an icon. Hiding takes
    // precedence, so minimised has no effect when visible is false.
    void setShown(bool visible, bool minimised) override
    {
        if (!visible)
            ShowWindow(SW_HIDE);
        else if (minimised)
            ShowWindow(SW_MINIMIZE);
        else
            ShowWindow(IsIconic() ? SW_RESTORE : SW_SHOW);
    }
    void setTitle(const CString& title) override { SetWindowText(title); }
    void setStatusBar(CDateTimeStatusBarImpl* bar) override { SetStatusBar(bar); }

    View view() const override
    {
        // The copy is made under the lock, so a reader gets the menu, icons and tips of the same
        // publish and never a half-filled View.
        std::lock_guard lock(m_lock);
        return m_view;
    }

private:
    void CreateDeviceItem(CPDevice* device) override
    {
        // The picture of an interface device's record is its library's; any other has none.
        CString library;
        if (device && device->m_pParameter) {
            CDescribe* record = nullptr;
            device->m_pParameter->GetDescribe(&record);
            // The type tag is checked before the cast, because only this kind of record has the
            // nameDevice field read below.
            if (record && record->typeDescribe == IDI_EDescribeOfIUDevice) {
                const auto* describe = static_cast<const CDescribeOfIUDevice*>(record);
                // The length is bounded by the array, so a name that fills it without a
                // terminating zero is still read correctly.
                library = CString(describe->nameDevice, int(strnlen(describe->nameDevice, sizeof describe->nameDevice)));
            }
        }
        CUIDeviceFrameWindowImpl::CreateDeviceItem(device);
        // The command number is read after the base call, so it is the one the base class leaves
        // in the device. Devices outside the command range get no picture.
        if (device && IsDeviceCommand(device->m_IdCommand) && !library.IsEmpty()) {
            m_icons[device->m_IdCommand] = library;
            // The picture is added after the base call, so anything published during that call
            // lacks it; this second publish brings it in.
            publish();
        }
    }
    void ReleaseDeviceItem(CPDevice* device) override
    {
        // The number is saved and the picture dropped before the base class releases the item, so
        // a publish from inside that call no longer carries the picture.
        const unsigned id = device ? device->m_IdCommand : NoCommand;
        m_icons.erase(id);
        CUIDeviceFrameWindowImpl::ReleaseDeviceItem(device);
    }
    // The changes are a bit mask. Only a rename of the frame's own device is reported, and only
    // after the base class has dealt with it.
    void ModifyDeviceItem(CPDevice* device, const unsigned& changes) override
    {
        CUIDeviceFrameWindowImpl::ModifyDeviceItem(device, changes);
        if (device && IsOwnDevice(device) && (changes & DeviceItemNameChanged) && onOwnNameChanged)
            onOwnNameChanged();
    }
    void OnModifyLevelAccess(ERTLevelAccess level) override
    {
        CUIDeviceFrameWindowImpl::OnModifyLevelAccess(level);
        // The View is refreshed before the callback, so a listener that calls view() from it does
        // not get the earlier snapshot.
        publish();
        if (onLevelAccess)
            onLevelAccess(static_cast<int>(level));
    }
    void OnStateChanged() override { publish(); }

    // Whether the command to the frame's own device can reach it: the device is one of the
    // station's list.
    bool reachesOwnDevice() const { return !m_GidThis.IsEmpty() && GetDeviceByGid(m_GidThis) != nullptr; }

    // What the activation of the own device does (CUIDeviceFrameWindowImpl::ActivateDevice).
    void showAsActivated()
    {
        if (!IsWindow())
            return;
        // A minimised window still counts as visible, so it skips this step and is brought back by
        // the restore below; a hidden one is shown first and restored only if it is an icon.
        if (!IsWindowVisible())
            ShowWindow(SW_SHOW);
        if (IsIconic())
            ShowWindow(SW_RESTORE);
        SetForegroundWindow();
        publish();
    }

    // Rebuilds the snapshot from the window, the menu and m_icons, then announces it. It must run
    // after each change that readers should see.
    void publish()
    {
        {
            // The inner block ends the lock before onChanged is called. A listener may call
            // view(), which takes the same non-recursive mutex and would otherwise deadlock.
            std::lock_guard lock(m_lock);
            m_view.menu = GetMenu();
            m_view.visible = IsWindowVisible() != FALSE;
            m_view.minimised = IsIconic() != FALSE;
            m_view.title = GetWindowText();
            m_view.level = static_cast<int>(LevelAccess());
            m_view.icons = m_icons;
            // Tips are collected anew each time, so those of commands no longer in the menu
            // disappear. Separators, commands outside the device range and entries without a tip
            // text get none.
            m_view.tips.clear();
            for (const auto& popup : m_view.menu.popups)
                for (const auto& entry : popup.items) {
                    CString tip;
                    if (!entry.separator && IsDeviceCommand(entry.id) && GetToolTipText(entry.id, tip))
                        m_view.tips[entry.id] = tip;
                }
        }
        if (onChanged)
            onChanged();
    }

    // Mutable because view() is const but still has to lock.
    mutable std::mutex m_lock;
    View m_view;
    // Library names by command number; the copy in m_view is the one for readers, so changes here
    // stay unseen until the next publish.
    std::map<unsigned, CString> m_icons; // device thread
};

} // namespace

std::unique_ptr<DeviceFramePart> DeviceFramePart::create() { return std::make_unique<Part>(); }

// Builds a new menu bar on each call, so a caller can alter its copy freely.
deviceaids::MenuBar DeviceFramePart::menu128()
{
    static constexpr auto kFile = cp1251(u8"&Файл");
    static constexpr auto kCreate = cp1251(u8"Создать корневую модель");
    static constexpr auto kLoad = cp1251(u8"Загрузить корневую модель");
    static constexpr auto kFromRepository = cp1251(u8"Загрузить из репозитария");
    static constexpr auto kToRepository = cp1251(u8"Сохранить в репозитарии...");
    static constexpr auto kClose = cp1251(u8"Закрыть");
    static constexpr auto kTools = cp1251(u8"&Инструменты");
    static constexpr auto kHelp = cp1251(u8"&Помощь");
    static constexpr auto kAbout = cp1251(u8"о Системе \"SheetLoader\"....");

    // The menu's ellipsis (Windows-1251 0x85) is outside the letters the literals convert.
    const CString ellipsis("\x85");
    deviceaids::MenuBar bar;
    deviceaids::MenuPopup file;
    file.text = kFile.data();
    // The ellipsis is joined on as a single byte, so the entry with id 500 is the converted text
    // plus 0x85, while 520 has three plain dots in its literal.
    file.items = {item(500, CString(kCreate.data()) + ellipsis), item(506, CString(kLoad.data()) + ellipsis), separator(),
                  item(521, CString(kFromRepository.data()) + ellipsis),
                  item(520, kToRepository.data()), separator(), item(57665, kClose.data())};
    deviceaids::MenuPopup tools;
    tools.text = kTools.data();
    // The popup and its single entry both start disabled, so nothing can be chosen from it in this
    // initial menu.
    tools.enabled = false;
    tools.items = {item(kFirstDeviceCommand, CString("ID_VIEW_DEVICE_BEGIN"), false)};
    deviceaids::MenuPopup help;
    help.text = kHelp.data();
    help.items = {item(57664, kAbout.data())};
    bar.popups = {file, tools, help};
    return bar;
}

} // namespace sheetloader
