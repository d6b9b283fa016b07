/*
 * Checks window placement records in three stages: as stored bytes, as Qt window states, and
 * applied to real widgets. The first two need no application, as they only convert values. Both
 * conversions are run there and back, and records of a wrong size or with an unknown show command
 * must be refused. The last test sets a placement on a window and reads it back, so that a saved
 * position survives maximizing and hiding.
 */
#include "platform/ui/placement.h"
#include "qtapp.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>

TEST(WindowPlacement, StoredFormIsElevenLittleEndianWords)
{
    const WINDOWPLACEMENT p{44, WPF_RESTORETOMAXIMIZED, SW_SHOWMINIMIZED, {-1, -1}, {-1, -1}, {10, 20, 410, 320}};
    const QByteArray bytes = win::placementBytes(p);
    ASSERT_EQ(bytes.size(), 44);
    // Each field is four bytes, lowest byte first. The right edge 410 is 0x019A and is stored as
    // 9A 01 00 00, the bottom edge 320 is 0x0140 and is stored as 40 01 00 00, and each -1 becomes
    // four FF bytes.
    const unsigned char expected[44] = {44, 0, 0, 0,   2, 0, 0, 0,   2, 0, 0, 0,   0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF,      0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF,      10, 0, 0, 0,  20, 0, 0, 0,
                                        0x9A, 1, 0, 0,               0x40, 1, 0, 0};
    EXPECT_EQ(0, std::memcmp(bytes.constData(), expected, 44));
    // This holds because the fields are eleven four-byte values with no padding between them, and
    // because the host is little-endian.
    EXPECT_EQ(0, std::memcmp(bytes.constData(), &p, 44)); // the record's own memory is the stored form

    const auto back = win::placementFromBytes(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(std::memcmp(&*back, &p, 44), 0);

    // The size must match exactly: one byte too few and one too many are both refused.
    EXPECT_FALSE(win::placementFromBytes(bytes.left(43)));
    EXPECT_FALSE(win::placementFromBytes(bytes + '\0'));
    QByteArray wrongLength = bytes;
    // The array still has 44 bytes, but the length field at its start now says 40. The two must
    // agree.
    wrongLength[0] = 40;
    EXPECT_FALSE(win::placementFromBytes(wrongLength));
}

TEST(WindowPlacement, ShowCommandsMapToQtStates)
{
    struct Case {
        UINT showCmd;
        UINT flags;
        Qt::WindowStates states;
        bool visible;
    };
    const Qt::WindowStates minMax = Qt::WindowMinimized | Qt::WindowMaximized;
    // The flags matter for a hidden or minimized window: WPF_RESTORETOMAXIMIZED is what remembers
    // that it returns to the maximized state.
    for (const Case& c : {
             Case{SW_HIDE, 0, Qt::WindowNoState, false},
             Case{SW_HIDE, WPF_RESTORETOMAXIMIZED, Qt::WindowMaximized, false},
             Case{SW_SHOWNORMAL, 0, Qt::WindowNoState, true},
             Case{SW_SHOWMINIMIZED, 0, Qt::WindowMinimized, true},
             Case{SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED, minMax, true},
             Case{SW_SHOWMAXIMIZED, 0, Qt::WindowMaximized, true},
             Case{SW_SHOWNOACTIVATE, 0, Qt::WindowNoState, true},
             Case{SW_SHOW, 0, Qt::WindowNoState, true},
             Case{SW_MINIMIZE, 0, Qt::WindowMinimized, true},
             Case{SW_SHOWMINNOACTIVE, 0, Qt::WindowMinimized, true},
             Case{SW_SHOWNA, 0, Qt::WindowNoState, true},
             Case{SW_RESTORE, 0, Qt::WindowNoState, true},
             Case{SW_SHOWDEFAULT, 0, Qt::WindowNoState, true},
             Case{SW_FORCEMINIMIZE, 0, Qt::WindowMinimized, true},
         }) {
        // The right and bottom edges are exclusive, so the width is 105 - 5 = 100 and the height
        // 206 - 6 = 200.
        const WINDOWPLACEMENT p{44, c.flags, c.showCmd, {-1, -1}, {-1, -1}, {5, 6, 105, 206}};
        const auto state = win::stateFromPlacement(p);
        ASSERT_TRUE(state) << c.showCmd;
        EXPECT_EQ(state->states, c.states) << c.showCmd;
        EXPECT_EQ(state->visible, c.visible) << c.showCmd;
        EXPECT_EQ(state->normalGeometry, QRect(5, 6, 100, 200)) << c.showCmd;
    }
    // 12 is one past SW_FORCEMINIMIZE, the highest command in the table. The next record has a
    // valid command but a wrong length.
    EXPECT_FALSE(win::stateFromPlacement({44, 0, 12, {}, {}, {}}));
    EXPECT_FALSE(win::stateFromPlacement({40, 0, SW_SHOWNORMAL, {}, {}, {}}));

    // And back: each state gives one show command.
    struct Back {
        Qt::WindowStates states;
        bool visible;
        UINT showCmd;
        UINT flags;
    };
    // Several commands share a state, so the way back must settle on one: a minimized window gives
    // SW_SHOWMINIMIZED, whether it came from that, SW_MINIMIZE, SW_SHOWMINNOACTIVE or
    // SW_FORCEMINIMIZE.
    for (const Back& b : {Back{Qt::WindowNoState, true, SW_SHOWNORMAL, 0},
                          Back{Qt::WindowMaximized, true, SW_SHOWMAXIMIZED, 0},
                          Back{Qt::WindowMinimized, true, SW_SHOWMINIMIZED, 0},
                          Back{minMax, true, SW_SHOWMINIMIZED, WPF_RESTORETOMAXIMIZED},
                          Back{Qt::WindowNoState, false, SW_HIDE, 0},
                          Back{Qt::WindowMaximized, false, SW_HIDE, WPF_RESTORETOMAXIMIZED}}) {
        const WINDOWPLACEMENT p = win::placementFromState({QRect(5, 6, 100, 200), b.states, b.visible});
        EXPECT_EQ(p.length, 44u);
        EXPECT_EQ(p.showCmd, b.showCmd);
        EXPECT_EQ(p.flags, b.flags);
        EXPECT_EQ(p.rcNormalPosition, (RECT{5, 6, 105, 206}));
        EXPECT_EQ(p.ptMinPosition, (POINT{-1, -1}));
        // The record just made is read again, so no state may be lost on the round trip even where
        // the commands are fewer than the states.
        const auto state = win::stateFromPlacement(p);
        ASSERT_TRUE(state);
        EXPECT_EQ(state->states, b.states);
        EXPECT_EQ(state->visible, b.visible);
    }
}

TEST(WindowPlacement, AppliedToAndReadFromAWindow)
{
    auto app = uitest::makeApp<QApplication>();
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget window;
    // Offset from the available area, so that the window lies on the screen wherever that area
    // begins and is not moved.
    const QRect normal(area.x() + 30, area.y() + 40, 300, 200);
    const WINDOWPLACEMENT shown{44, 0, SW_SHOWNORMAL, {-1, -1}, {-1, -1},
                                {normal.left(), normal.top(), normal.left() + 300, normal.top() + 200}};
    ASSERT_TRUE(win::setWindowPlacement(&window, shown));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.geometry(), normal);
    WINDOWPLACEMENT read = win::windowPlacement(&window);
    EXPECT_EQ(read.showCmd, SW_SHOWNORMAL);
    EXPECT_EQ(read.rcNormalPosition, shown.rcNormalPosition);

    WINDOWPLACEMENT maximized = shown;
    maximized.showCmd = SW_SHOWMAXIMIZED;
    ASSERT_TRUE(win::setWindowPlacement(&window, maximized));
    EXPECT_TRUE(window.windowState() & Qt::WindowMaximized);
    read = win::windowPlacement(&window);
    EXPECT_EQ(read.showCmd, SW_SHOWMAXIMIZED);
    // While maximized, the record must still carry the rectangle to return to, not the one that
    // fills the screen.
    EXPECT_EQ(read.rcNormalPosition, shown.rcNormalPosition);

    WINDOWPLACEMENT hidden = shown;
    hidden.showCmd = SW_HIDE;
    ASSERT_TRUE(win::setWindowPlacement(&window, hidden));
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(win::windowPlacement(&window).showCmd, SW_HIDE);

    // A rectangle outside every screen is brought back onto the primary screen.
    QWidget lost;
    WINDOWPLACEMENT far = shown;
    // 300 wide and 200 high, like the others. The size must survive the move, while the new
    // position is only required to touch the available area.
    far.rcNormalPosition = {-5000, -5000, -4700, -4800};
    ASSERT_TRUE(win::setWindowPlacement(&lost, far));
    EXPECT_TRUE(area.intersects(lost.geometry()));
    EXPECT_EQ(lost.geometry().size(), QSize(300, 200));

    // An empty rectangle keeps the geometry; a refused record changes nothing.
    const QRect before = lost.geometry();
    WINDOWPLACEMENT empty = shown;
    // Width and height are both 0, so there is no rectangle to apply; the call still succeeds.
    empty.rcNormalPosition = {0, 0, 0, 0};
    ASSERT_TRUE(win::setWindowPlacement(&lost, empty));
    EXPECT_EQ(lost.geometry(), before);
    WINDOWPLACEMENT bad = shown;
    // 99 is not a show command, so the call must answer false.
    bad.showCmd = 99;
    EXPECT_FALSE(win::setWindowPlacement(&lost, bad));
}
