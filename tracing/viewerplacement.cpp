/*
 * Carries the viewer window's placement and tool bar layout between the window and two registry
 * subkeys under HKEY_CURRENT_USER. Saving collects the window's state into a StoredPlacement
 * together with the present screen size and writes it; restoring reads it back, scales it to the
 * screen of today and puts it on the window. Reading treats a missing or malformed value as not
 * stored, so each part can be absent independently of the others.
 */
#include "tracing/viewerplacement.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>

#include <cmath>
#include <string>

namespace traceulvo {
namespace {

// Owns one registry key handle for the length of a scope. The reading methods check m_ok
// themselves and answer "nothing" without a key; the writing ones do not, so ask ok() before
// calling them.
class Key {
public:
    // With `create` the key is opened for writing and made when missing. Without it a missing key
    // stays missing and m_ok is false, so merely reading leaves no empty keys behind.
    Key(const QString& path, bool create)
    {
        const std::string p = cp1251::fromQString(path);
        if (create)
            m_ok = RegCreateKeyExA(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                   KEY_READ | KEY_WRITE, nullptr, &m_key, nullptr) == ERROR_SUCCESS;
        else
            m_ok = RegOpenKeyExA(HKEY_CURRENT_USER, p.c_str(), 0, KEY_READ, &m_key) == ERROR_SUCCESS;
    }
    ~Key()
    {
        if (m_ok)
            RegCloseKey(m_key);
    }
    // A copy would close the same handle a second time.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    bool ok() const { return m_ok; }

    std::optional<DWORD> dword(const char* name) const
    {
        DWORD type = REG_NONE;
        DWORD value = 0;
        DWORD size = sizeof value;
        // The buffer holds exactly four bytes, so a longer value fails with ERROR_MORE_DATA and
        // counts as absent, as does a value of another type.
        if (!m_ok ||
            RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value)
            return std::nullopt;
        return value;
    }
    QByteArray binary(const char* name) const
    {
        DWORD type = REG_NONE;
        // The first call, without a buffer, only asks for type and size; the second fetches the
        // bytes. A value that grew in between makes the second call fail and reads as empty.
        DWORD size = 0;
        if (!m_ok || RegQueryValueExA(m_key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
            type != REG_BINARY)
            return {};
        QByteArray bytes(static_cast<int>(size), '\0');
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(bytes.data()), &size) !=
            ERROR_SUCCESS)
            return {};
        // The second call sets `size` to what it really copied, which is less when the value
        // shrank in between.
        bytes.resize(static_cast<int>(size));
        return bytes;
    }
    bool setDword(const char* name, DWORD value)
    {
        return RegSetValueExA(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
               ERROR_SUCCESS;
    }
    bool setBinary(const char* name, const QByteArray& bytes)
    {
        return RegSetValueExA(m_key, name, 0, REG_BINARY, reinterpret_cast<const BYTE*>(bytes.constData()),
                              static_cast<DWORD>(bytes.size())) == ERROR_SUCCESS;
    }

private:
    HKEY m_key = nullptr;
    bool m_ok = false;
};

QString sub(const QString& keyPath, const char* name) { return keyPath + QLatin1Char('\\') + QLatin1String(name); }

// Rounds to the nearest whole pixel instead of cutting off: 100.6 gives 101.
LONG scaled(LONG value, double scale) { return static_cast<LONG>(std::lround(value * scale)); }

} // namespace

StoredPlacement readPlacement(const QString& keyPath)
{
    StoredPlacement stored;
    const Key general(sub(keyPath, "General"), false);
    const auto cx = general.dword("SM_CXSCREEN");
    const auto cy = general.dword("SM_CYSCREEN");
    // One dimension alone is not used: `screen` then stays invalid (-1 x -1), which scalePlacement
    // takes as scale 1 on both axes.
    if (cx && cy)
        stored.screen = QSize(static_cast<int>(*cx), static_cast<int>(*cy));
    const Key window(sub(keyPath, "MainWindow"), false);
    stored.placement = win::placementFromBytes(window.binary("placement"));
    stored.bars = window.binary("band0");
    return stored;
}

bool writePlacement(const QString& keyPath, const StoredPlacement& stored)
{
    Key general(sub(keyPath, "General"), true);
    Key window(sub(keyPath, "MainWindow"), true);
    // Both keys are needed before anything is written, so a placement is not stored without a
    // place for its screen size.
    if (!general.ok() || !window.ok())
        return false;
    bool ok = true;
    if (stored.screen.isValid()) {
        // The call stands before `&& ok` so that it still runs after an earlier failure; one
        // failed value does not keep the rest from being written.
        ok = general.setDword("SM_CXSCREEN", static_cast<DWORD>(stored.screen.width())) && ok;
        ok = general.setDword("SM_CYSCREEN", static_cast<DWORD>(stored.screen.height())) && ok;
    }
    // A part that is absent leaves the value already in the registry untouched.
    if (stored.placement)
        ok = window.setBinary("placement", win::placementBytes(*stored.placement)) && ok;
    if (!stored.bars.isEmpty())
        ok = window.setBinary("band0", stored.bars) && ok;
    return ok;
}

WINDOWPLACEMENT scalePlacement(const WINDOWPLACEMENT& placement, QSize storedScreen, QSize screen)
{
    const double sx = storedScreen.width() > 0 && screen.width() > 0
                          ? double(screen.width()) / double(storedScreen.width())
                          : 1.0;
    const double sy = storedScreen.height() > 0 && screen.height() > 0
                          ? double(screen.height()) / double(storedScreen.height())
                          : 1.0;
    // Example: stored on 1920 x 1080, now 2560 x 1440, both scales are 4/3. Left 300 and right
    // 1500 become 400 and 2000, so the width grows from 1200 to 1600 along with the position.
    WINDOWPLACEMENT p = placement;
    auto point = [&](POINT& pt) {
        // (-1, -1) means that no position is set. Scaled by 2 it would turn into (-2, -2), a real
        // position, so it passes unchanged.
        if (pt.x != -1 || pt.y != -1)
            pt = {scaled(pt.x, sx), scaled(pt.y, sy)};
    };
    point(p.ptMinPosition);
    point(p.ptMaxPosition);
    RECT& r = p.rcNormalPosition;
    r = {scaled(r.left, sx), scaled(r.top, sy), scaled(r.right, sx), scaled(r.bottom, sy)};
    return p;
}

QSize screenSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize(0, 0);
}

bool restorePlacement(QMainWindow& window, const QString& keyPath)
{
    const StoredPlacement stored = readPlacement(keyPath);
    // The tool bar layout does not depend on the placement: it is restored even when the function
    // then answers false.
    if (!stored.bars.isEmpty())
        window.restoreState(stored.bars);
    if (!stored.placement)
        return false;
    WINDOWPLACEMENT p = scalePlacement(*stored.placement, stored.screen, screenSize());
    // The trace thread decides whether the window is shown; only the place and size, and
    // whether it comes back maximised, are taken from here.
    const bool maximized = p.showCmd == SW_SHOWMAXIMIZED || (p.flags & WPF_RESTORETOMAXIMIZED);
    // The maximised state moves from the show command into the flag, because the show command has
    // to be SW_HIDE here.
    p.showCmd = SW_HIDE;
    p.flags = maximized ? WPF_RESTORETOMAXIMIZED : 0;
    const bool wasVisible = window.isVisible();
    if (!win::setWindowPlacement(&window, p))
        return false;
    // The placement just applied carries SW_HIDE, so a window that was visible before is shown
    // again.
    if (wasVisible)
        window.setVisible(true);
    return true;
}

void savePlacement(const QMainWindow& window, const QString& keyPath)
{
    StoredPlacement stored;
    win::WindowShowState state;
    state.normalGeometry = window.normalGeometry();
    // Dropping only the minimised bit keeps a maximised window maximised even if it was minimised
    // when saved.
    state.states = window.windowState() & ~Qt::WindowMinimized;
    state.visible = false;
    stored.placement = win::placementFromState(state);
    stored.screen = screenSize();
    stored.bars = window.saveState();
    writePlacement(keyPath, stored);
}

} // namespace traceulvo
