#pragma once
// What the tests of the shown map share: IncidentChart.so loaded by name and its device opened by
// an owner as the runtime opens it, another thread's context jump, the window's widgets found by
// name, pictures saved under ULVO_TEST_XVFB (screenshot.h) and the measures taken of them.
#include "condition_map/view/tests/screenshot.h"
#include "core/model/describeparameter.h"
#include "core/plugin/contextjump.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/events/stateobject.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QTime>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <thread>

namespace shownmap {

inline constexpr qint64 kMinute = 600000000LL;
inline constexpr DWORD kIncidentChartInterface = 0x2000003;

class Owner : public CUlvoComDevice {
public:
    Owner()
    {
        Describe().gid = CGID_IUDevice(1, 43);
        std::strncpy(Describe().name, "IncidentChart", sizeof Describe().name - 1);
    }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        if (result)
            *result = 1;
    }
    void NtfOwner_Executing() override {}
};

inline QWidget* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

inline int colours(const QImage& image)
{
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// The action of a command in the window's menu bar (at any depth), null when none.
// Waits until the map's window shows its view painted (more colours than background and grid);
// `window` and `view` are set then.
inline bool waitForPaintedMap(QWidget*& window, QWidget*& view)
{
    return testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        return view && view->height() > 0 && colours(view->grab().toImage()) > 3;
    });
}

inline QAction* menuAction(QWidget* window, unsigned id)
{
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar)
        return nullptr;
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* a : actions) {
            if (a->menu()) {
                if (QAction* inner = find(a->menu()->actions()))
                    return inner;
            } else if (!a->isSeparator() && a->data().toUInt() == id) {
                return a;
            }
        }
        return nullptr;
    };
    return find(bar->actions());
}

// IncidentChart.so loaded by name and its device opened and initialised by an owner, as the
// runtime does; closed again with the window going with its frame.
class MapDevice {
public:
    void open()
    {
        module = LoadLibraryA("IncidentChart");
        ASSERT_NE(module, nullptr) << "IncidentChart.so not found";
        auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
        ASSERT_NE(create, nullptr);
        IUlvoUnknown* out = nullptr;
        ASSERT_NE(create(CString("IncidentChart"), ULVOIID{kIncidentChartInterface},
                         static_cast<IOwnerIUDevice*>(&owner), &out),
                  0);
        jumper = static_cast<ContextJumperInterface*>(out);
        IUlvoUnknown* face = nullptr;
        ASSERT_NE(out->QueryInterface(ULVOIID{IID_IIUDeviceNumber}, &face), 0);
        device = static_cast<IIUDevice*>(face);
        ASSERT_EQ(device->ContinueOpenDevice(), 1);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsOpen() != 0; }));
        device->Initialize();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsInitialize() != 0; }));
    }
    void close()
    {
        if (device) {
            device->CloseDevice();
            EXPECT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsOpen() == 0; }));
            // The window goes with the frame.
            EXPECT_TRUE(testsupport::pumpUntil([] { return topLevel("conditionMapWindow") == nullptr; }));
            device->Release();
            jumper->Release();
        }
        device = nullptr;
        jumper = nullptr;
        // The library stays loaded, as the runtime keeps a component's library: the GUI thread's
        // caches (fonts of the pictures) may still hold what its code made.
    }
    // Another device's jump (from a thread of its own): the map "Цех 1", today, the parameters.
    void jump(std::initializer_list<std::uint16_t> numbers)
    {
        ContextJump request;
        request.text = CString(TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Цех 1")).constData());
        const qint64 now = TimeUlvo::systemTime().value();
        request.range = CTimeUlvoRange(CTimeUlvo(now - kMinute), CTimeUlvo(now + kMinute));
        for (std::uint16_t n : numbers)
            request.parameters.append(DescribeParameter::find(GID_Par(1, n)));
        std::atomic<int> answer{-1};
        std::thread other([&] { answer = jumper->jump(request); });
        ASSERT_TRUE(testsupport::pumpUntil([&] { return answer.load() != -1; }));
        other.join();
        EXPECT_EQ(answer.load(), 1);
    }

    Owner owner;
    HMODULE module = nullptr;
    ContextJumperInterface* jumper = nullptr;
    IIUDevice* device = nullptr;
};

// The colours of the state stripes of codes 1 to 8.
inline std::set<QRgb> stateColours()
{
    std::set<QRgb> out;
    for (int code = 1; code <= 8; ++code) {
        const COLORREF c = CStateObject(static_cast<std::uint8_t>(code)).Property().m_FrontColor;
        out.insert(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb());
    }
    return out;
}

inline int stateColourPixels(const QImage& image, const std::set<QRgb>& states)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += states.count(image.pixel(x, y) | 0xFF000000u) ? 1 : 0;
    return n;
}

// The view once nothing more comes to it (a snapshot of the frame, the history's answer): the same
// picture over half a second of its events.
inline QImage settledPicture(QWidget* view)
{
    QImage last;
    int same = 0;
    testsupport::pumpUntil([&] {
        const QImage now = view->grab().toImage();
        same = now == last ? same + 1 : 0;
        last = now;
        if (same < 5)
            QTest::qWait(100);
        return same >= 5;
    });
    return last;
}

// A measure of two pictures of the map falls within one minute: the current minute's mark, in a
// state colour too, moves at the minute's end.
inline void awayFromTheMinutesEnd()
{
    testsupport::pumpUntil([] { return QTime::currentTime().second() < 40; }, std::chrono::seconds(30));
}


// The window made active, as a user's click makes it: its accelerators answer only then.
inline bool activate(QWidget* window)
{
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window, 30000);
}

} // namespace shownmap
