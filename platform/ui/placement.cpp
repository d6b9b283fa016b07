/*
 * Carries a window's position and show state between a live Qt window, a WINDOWPLACEMENT and its
 * stored bytes. Saving goes from windowPlacement() through placementFromState() to
 * placementBytes(); restoring goes from placementFromBytes() to setWindowPlacement(), which asks
 * stateFromPlacement(). The functions share no state, and a malformed record is refused before the
 * window is touched.
 */
#include "platform/ui/placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QtEndian>

#include <cstring>

namespace win {

WINDOWPLACEMENT placementFromState(const WindowShowState& state)
{
    WINDOWPLACEMENT p{};
    p.length = sizeof(WINDOWPLACEMENT);
    // Full screen is stored as maximized, so it comes back maximized.
    const bool maximized = state.states & (Qt::WindowMaximized | Qt::WindowFullScreen);
    // Hidden is tested first: a window both hidden and minimized is stored as SW_HIDE and loses
    // the minimized part.
    if (!state.visible) {
        p.showCmd = SW_HIDE;
        p.flags = maximized ? WPF_RESTORETOMAXIMIZED : 0;
    } else if (state.states & Qt::WindowMinimized) {
        p.showCmd = SW_SHOWMINIMIZED;
        p.flags = maximized ? WPF_RESTORETOMAXIMIZED : 0;
    } else {
        p.showCmd = maximized ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
    }
    // These positions are not taken from the window, and stateFromPlacement() does not read them.
    p.ptMinPosition = {-1, -1};
    p.ptMaxPosition = {-1, -1};
    const QRect& r = state.normalGeometry;
    // Right and bottom lie one past the last pixel, unlike QRect::right(). With x 100 and width
    // 640 the right edge is 740, and reading back gives 740 - 100 = 640.
    p.rcNormalPosition = {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
    return p;
}

std::optional<WindowShowState> stateFromPlacement(const WINDOWPLACEMENT& p)
{
    if (p.length != sizeof(WINDOWPLACEMENT))
        return std::nullopt;
    WindowShowState state;
    const RECT& r = p.rcNormalPosition;
    state.normalGeometry = QRect(QPoint(r.left, r.top), QSize(r.right - r.left, r.bottom - r.top));
    // Counts only for the hidden and minimized commands; the others set their state without it.
    const Qt::WindowStates restored = (p.flags & WPF_RESTORETOMAXIMIZED) ? Qt::WindowMaximized : Qt::WindowNoState;
    switch (p.showCmd) {
    case SW_HIDE:
        state.visible = false;
        state.states = restored;
        break;
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
        state.states = restored | Qt::WindowMinimized;
        break;
    case SW_SHOWMAXIMIZED:
        state.states = Qt::WindowMaximized;
        break;
    case SW_SHOWNORMAL:
    case SW_SHOWNOACTIVATE:
    case SW_SHOW:
    case SW_SHOWNA:
    case SW_RESTORE:
    case SW_SHOWDEFAULT:
        state.states = Qt::WindowNoState;
        break;
    default:
        return std::nullopt;
    }
    return state;
}

QByteArray placementBytes(const WINDOWPLACEMENT& p)
{
    // Written field by field so the bytes come out the same on any host byte order. A coordinate
    // of -1 becomes 0xFFFFFFFF, and signedWord() in placementFromBytes() turns it back.
    const quint32 words[11] = {p.length,
                               p.flags,
                               p.showCmd,
                               static_cast<quint32>(p.ptMinPosition.x),
                               static_cast<quint32>(p.ptMinPosition.y),
                               static_cast<quint32>(p.ptMaxPosition.x),
                               static_cast<quint32>(p.ptMaxPosition.y),
                               static_cast<quint32>(p.rcNormalPosition.left),
                               static_cast<quint32>(p.rcNormalPosition.top),
                               static_cast<quint32>(p.rcNormalPosition.right),
                               static_cast<quint32>(p.rcNormalPosition.bottom)};
    QByteArray bytes(44, '\0');
    for (int i = 0; i < 11; ++i)
        qToLittleEndian<quint32>(words[i], bytes.data() + 4 * i);
    return bytes;
}

std::optional<WINDOWPLACEMENT> placementFromBytes(const QByteArray& bytes)
{
    // Must come before word(), which reads up to byte 43 without a check.
    if (bytes.size() != 44)
        return std::nullopt;
    auto word = [&](int i) { return qFromLittleEndian<quint32>(bytes.constData() + 4 * i); };
    auto signedWord = [&](int i) { return static_cast<LONG>(word(i)); };
    WINDOWPLACEMENT p{};
    p.length = word(0);
    if (p.length != sizeof(WINDOWPLACEMENT))
        return std::nullopt;
    p.flags = word(1);
    p.showCmd = word(2);
    p.ptMinPosition = {signedWord(3), signedWord(4)};
    p.ptMaxPosition = {signedWord(5), signedWord(6)};
    p.rcNormalPosition = {signedWord(7), signedWord(8), signedWord(9), signedWord(10)};
    return p;
}

WINDOWPLACEMENT windowPlacement(const QWidget* window)
{
    // For a null window the defaults stand: SW_SHOWNORMAL with a rectangle of zeros, which
    // setWindowPlacement() takes as no geometry.
    WindowShowState state;
    if (window) {
        state.normalGeometry = window->normalGeometry();
        state.states = window->windowState();
        state.visible = window->isVisible();
    }
    return placementFromState(state);
}

bool setWindowPlacement(QWidget* window, const WINDOWPLACEMENT& placement)
{
    const auto state = stateFromPlacement(placement);
    if (!window || !state)
        return false;
    QRect geometry = state->normalGeometry;
    if (geometry.isValid()) {
        bool onScreen = false;
        // A single shared pixel with a screen's available area is enough to leave the rectangle
        // where it is.
        for (const QScreen* screen : QGuiApplication::screens())
            onScreen = onScreen || screen->availableGeometry().intersects(geometry);
        const QScreen* primary = QGuiApplication::primaryScreen();
        if (!onScreen && primary) {
            const QRect area = primary->availableGeometry();
            // An 800x600 window stored for a screen that is gone keeps its size and moves to the
            // corner of the primary area; one 2560 wide is cut to 1920 if the area is that wide.
            geometry.setSize(geometry.size().boundedTo(area.size()));
            geometry.moveTopLeft(area.topLeft());
        }
        window->setGeometry(geometry);
    }
    // Geometry goes in first, so a maximized or minimized window has a rectangle to return to. The
    // state precedes setVisible(), so a hidden window appears directly in it.
    window->setWindowState(state->states);
    window->setVisible(state->visible);
    return true;
}

} // namespace win
