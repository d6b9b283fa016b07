// The viewer window's place and size in the registry: saved when the window goes, restored (and
// scaled to the present screen) when it comes back.
#include "tracing/tests/viewertest.h"
#include "tracing/viewerframe.h"
#include "tracing/viewerplacement.h"

#include "platform/mfc/qcodepage.h"
#include "platform/winreg/winreg.h"

#include <QToolBar>

namespace traceulvo::test {
namespace {

// Checks the placement through the registry itself, under HKEY_CURRENT_USER. A window writes its
// placement when it is destroyed, and the next one opened on the same key reads it, so the first
// must be gone before the value is read or a second window opens. The scaling is checked both
// directly on a structure and through a stored placement with a made-up screen size. The first
// test needs the key to hold no placement when it starts.
const QString kKey = QStringLiteral("SOFTWARE\\ViewerTest\\Tracer\\hostApplication_placement");

using ViewerPlacement = AppTest;

// Opens a window with one page; a stored placement has been applied by the time it returns. The
// caller's frame must outlive the window, so the tests declare it first.
std::unique_ptr<ViewerFrame> openWindow(FakeFrame& frame)
{
    auto window = std::make_unique<ViewerFrame>(frame.hwnd(), nullptr, kKey);
    ViewerUpdate all;
    all.pagesAdded = {pageInfo(1, u8("Общая"))};
    all.state = state(1);
    window->attach(all);
    return window;
}

// Reads one value from a subkey of the viewer's key. A missing key or value, a type other than
// REG_BINARY and a value over 256 bytes all give an empty array, so callers check the size or the
// parsed result.
QByteArray binaryValue(const char* subKey, const char* name)
{
    HKEY key = nullptr;
    const std::string path = cp1251::fromQString(kKey) + "\\" + subKey;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    QByteArray bytes(256, '\0');
    // Goes in as the room in the buffer and comes back as the length of the value: a placement of
    // 44 bytes cuts the array from 256 to 44 below.
    DWORD size = 256;
    DWORD type = 0;
    const bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_BINARY;
    RegCloseKey(key);
    bytes.resize(ok ? static_cast<int>(size) : 0);
    return bytes;
}

TEST_F(ViewerPlacement, IsSavedWhenTheWindowGoesAndRestoredWhenItComes)
{
    FakeFrame frame;
    {
        auto window = openWindow(frame);
        // Without a stored placement the window keeps its size and stays hidden.
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(window->size(), QSize(800, 500));
        // The inner block ends right after this, and destroying the window there is what saves the
        // placement.
        window->setGeometry(60, 70, 510, 320);
    }
    const QByteArray bytes = binaryValue("MainWindow", "placement");
    // The size of a WINDOWPLACEMENT: three 4-byte fields, two points of 8 bytes and a rectangle of
    // 16.
    ASSERT_EQ(bytes.size(), 44);
    const auto placement = win::placementFromBytes(bytes);
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->showCmd, SW_HIDE);
    EXPECT_EQ(placement->rcNormalPosition.left, 60);
    EXPECT_EQ(placement->rcNormalPosition.top, 70);
    // A Windows rectangle ends one past its last pixel: 60 + 510 = 570, where QRect::right() would
    // give 569.
    EXPECT_EQ(placement->rcNormalPosition.right, 570);
    EXPECT_EQ(placement->rcNormalPosition.bottom, 390);
    EXPECT_FALSE(binaryValue("MainWindow", "band0").isEmpty());
    const StoredPlacement stored = readPlacement(kKey);
    // The screen size is stored along with the placement, as the base for scaling on the next
    // start.
    EXPECT_EQ(stored.screen, screenSize());

    auto again = openWindow(frame);
    EXPECT_EQ(again->geometry(), QRect(60, 70, 510, 320));
    EXPECT_FALSE(again->isVisible());
    // isVisible() would be false for any child of a hidden window; isVisibleTo asks whether the
    // tool bar would show along with it.
    EXPECT_TRUE(again->toolBar()->isVisibleTo(again.get()));
}

TEST_F(ViewerPlacement, ScalesToThePresentScreen)
{
    WINDOWPLACEMENT p{};
    p.length = sizeof p;
    p.showCmd = SW_SHOWNORMAL;
    p.ptMinPosition = {-1, -1};
    p.ptMaxPosition = {10, 20};
    p.rcNormalPosition = {100, 50, 300, 250};
    // Both axes scale by 2 (1600/800 and 1200/600), so the left edge goes from 100 to 200 and the
    // right from 300 to 600.
    const WINDOWPLACEMENT doubled = scalePlacement(p, QSize(800, 600), QSize(1600, 1200));
    EXPECT_EQ(doubled.rcNormalPosition.left, 200);
    EXPECT_EQ(doubled.rcNormalPosition.top, 100);
    EXPECT_EQ(doubled.rcNormalPosition.right, 600);
    EXPECT_EQ(doubled.rcNormalPosition.bottom, 500);
    EXPECT_EQ(doubled.ptMaxPosition.x, 20);
    EXPECT_EQ(doubled.ptMinPosition.x, -1); // not set stays not set
    // An unknown stored size keeps the scale 1.
    const WINDOWPLACEMENT same = scalePlacement(p, QSize(), QSize(1600, 1200));
    EXPECT_EQ(same.rcNormalPosition.right, 300);

    // Restored on a screen twice as wide as the stored one.
    FakeFrame frame;
    StoredPlacement stored;
    p.rcNormalPosition = {10, 20, 210, 220};
    stored.placement = p;
    // Half the width but the full height gives a scale of 2 across and 1 down: left 10 becomes 20
    // and width 200 becomes 400, while top 20 and height 200 stay.
    stored.screen = QSize(screenSize().width() / 2, screenSize().height());
    ASSERT_TRUE(writePlacement(kKey, stored));
    auto window = openWindow(frame);
    EXPECT_EQ(window->geometry().left(), 20);
    EXPECT_EQ(window->geometry().width(), 400);
    EXPECT_EQ(window->geometry().top(), 20);
    EXPECT_EQ(window->geometry().height(), 200);
}

TEST_F(ViewerPlacement, AWindowThatWasMaximisedComesBackMaximisedWhenShown)
{
    FakeFrame frame;
    {
        auto window = openWindow(frame);
        window->setGeometry(30, 40, 300, 200);
        window->showMaximized();
        // A hidden window keeps its maximised state. The saved value therefore has SW_HIDE as its
        // command, and the maximising survives only in the WPF_RESTORETOMAXIMIZED flag.
        window->hide();
    }
    const auto placement = win::placementFromBytes(binaryValue("MainWindow", "placement"));
    ASSERT_TRUE(placement);
    EXPECT_EQ(placement->showCmd, SW_HIDE);
    EXPECT_EQ(placement->flags & WPF_RESTORETOMAXIMIZED, WPF_RESTORETOMAXIMIZED);
    auto again = openWindow(frame);
    EXPECT_FALSE(again->isVisible());
    // The state is set while the window is still hidden, so that showing it later brings it up
    // maximised.
    EXPECT_TRUE(again->windowState() & Qt::WindowMaximized);
}

} // namespace
} // namespace traceulvo::test
