#pragma once
// The viewer window's place and size, kept below the viewer's settings key: the subkey
// "General" holds the screen size when it was saved (REG_DWORD "SM_CXSCREEN", "SM_CYSCREEN"),
// the subkey "MainWindow" the window placement (REG_BINARY "placement", the 44-byte
// WINDOWPLACEMENT record) and the tool bar's layout (REG_BINARY "band0"). On restore each axis
// is scaled by the present screen size over the stored one.
#include "platform/ui/placement.h"

#include <QByteArray>
#include <QSize>
#include <QString>

#include <optional>

class QMainWindow;

namespace traceulvo {

struct StoredPlacement {
    std::optional<WINDOWPLACEMENT> placement;
    QSize screen;    // invalid when it was not stored
    QByteArray bars; // the tool bar's layout; empty when not stored
};

StoredPlacement readPlacement(const QString& keyPath);
// False when the keys cannot be written.
bool writePlacement(const QString& keyPath, const StoredPlacement& stored);

// The placement with its positions scaled from the stored screen to the present one (an axis
// whose stored size is unknown or 0 keeps its scale 1).
WINDOWPLACEMENT scalePlacement(const WINDOWPLACEMENT& placement, QSize storedScreen, QSize screen);

// The present screen size (the primary screen's; 0 x 0 without one).
QSize screenSize();

// Puts the stored place, size and maximised state on the window without showing it; false when
// nothing usable was stored (the window keeps its size and stays as it is).
bool restorePlacement(QMainWindow& window, const QString& keyPath);
// Stores the window's place and size with the hidden show command (the viewer always starts
// hidden or minimised, whatever it was when it ended).
void savePlacement(const QMainWindow& window, const QString& keyPath);

} // namespace traceulvo
