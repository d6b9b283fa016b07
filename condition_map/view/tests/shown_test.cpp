// The condition map as the operator sees it: IncidentChart.so loaded by name, its device opened
// and initialised by an owner, parameters of the real data server (a store in a private folder)
// handed to it by another device's context jump; its window in the GUI thread shows the map view
// with the day's cells, a cell's tooltip and the value pane with a tile per parameter (its tooltip
// the parameter's full name, escaped), the pane growing by a row when a fifth parameter comes;
// resized, the window's canvas lays out again.
// Under ULVO_TEST_XVFB the pictures are saved for review.
#include "core/model/describeparameter.h"
#include "core/plugin/contextjump.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

namespace {

constexpr qint64 kMinute = 600000000LL;
constexpr DWORD kIncidentChartInterface = 0x2000003;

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

void saveShot(QWidget& widget, const char* name)
{
    if (!std::getenv("ULVO_TEST_XVFB"))
        return;
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

QWidget* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

int colours(const QImage& image)
{
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

class ShownMap : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        for (std::uint16_t n = 10; n <= 14; ++n)
            add(n, CDescribeOfParameter::TypeOutflow, QStringLiteral("Нештатные <цеха> & \"%1\"").arg(n - 9), 0);
        add(1, CDescribeOfParameter::TypeAnalog, QStringLiteral("Давление <на входе> & выходе"), 10);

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
    void TearDown() override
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
        session.reset();
    }
    void add(std::uint16_t number, std::uint32_t type, const QString& name, std::uint16_t outflow)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = type;
        r->status |= CDescribe::StatusEnableWork;
        r->gidOutflow = outflow ? CGID_Par(1, outflow) : CGID_Par(0xFFFF, 0xFFFF);
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
        EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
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
    std::optional<realserver::Session> session;
    HMODULE module = nullptr;
    ContextJumperInterface* jumper = nullptr;
    IIUDevice* device = nullptr;
};

TEST_F(ShownMap, AJumpShowsTheDayTheTooltipAndAPaneThatGrowsByARowWithTheFifthParameter)
{
    // Two outflow parameters and an analog one whose outflow parameter is already there: two tiles.
    jump({10, 11, 1});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    QWidget* pane = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        pane = window ? window->findChild<QWidget*>(QStringLiteral("conditionValuePane")) : nullptr;
        return view && pane && pane->isVisible() && pane->height() > 0 && view->height() > 0;
    }));
    const int row = pane->height();
    EXPECT_GE(row, 24);
    // The canvas fills the window's centre, between the bars and the map-set pane.
    QWidget* area = window->findChild<QWidget*>(QStringLiteral("conditionMapCanvas"));
    ASSERT_NE(area, nullptr);
    // The pane below the view, the width of the canvas; the view takes the rest.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pane->width() == area->width(); }));
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);
    EXPECT_EQ(view->height(), area->height() - row);
    // The day is painted: the grid and its rulers, not a blank widget.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(view->grab().toImage()) > 3; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(pane->grab().toImage()) > 2; }));

    // Three more outflow parameters: five tiles in three columns, two rows; the canvas lays out
    // again for the height the pane now wants.
    jump({12, 13, 14});
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pane->height() == 2 * row; }));
    EXPECT_EQ(view->height(), area->height() - 2 * row);
    // The second row's tiles are painted (column after column: the second tile heads it).
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(pane->grab().toImage().copy(0, row, pane->width(), row)) > 2; }));
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);

    // The tooltip of a cell in the middle of the day's grid.
    const QPoint at(view->width() / 2, view->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QCoreApplication::sendEvent(view, &help);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip && w != window)
            tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->width(), 6);
    EXPECT_GE(tip->geometry().top(), view->mapToGlobal(at).y());
    saveShot(*window, "condition_map_shown_window");
    saveShot(*tip, "condition_map_shown_tooltip");
    saveShot(*pane, "condition_map_shown_pane");
    tip->hide();

    // The tooltip of the first tile: its parameter's full name.
    QHelpEvent onTile(QEvent::ToolTip, QPoint(5, 5), pane->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(pane, &onTile);
    QWidget* tileTip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip && w != window)
            tileTip = w;
    ASSERT_NE(tileTip, nullptr);
    EXPECT_GT(tileTip->width(), tip->width()); // a name, longer than the cell's time
    saveShot(*tileTip, "condition_map_shown_tile_tooltip");
    tileTip->hide();

    // A resized window: the canvas lays out for its new size.
    const QSize before = area->size();
    window->resize(window->width() - 240, window->height() - 180);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return area->size() != before && pane->width() == area->width() && view->height() == area->height() - pane->height();
    }));
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);
    saveShot(*window, "condition_map_shown_resized");
}

} // namespace
