#pragma once
// The persistent settings of the trace viewer of one host program, kept in the registry under
// HKEY_CURRENT_USER "SOFTWARE\<organisation>\Tracer\hostApplication_<program>" as five REG_DWORD
// values 0 or 1: "Logging", "LoggingToFile", "ShowTimeStamp", "HideAsMinimize", "AutoScroll".
// Every process of the same host program shares them.
#include <QString>

namespace traceulvo {

// The bits that announce a changed setting (NotifySpaceChangeProperty).
enum SettingBit : unsigned {
    kLoggingBit = 1,
    kLoggingToFileBit = 2,
    kShowTimeStampBit = 4,
    kHideAsMinimizeBit = 8,
    kAutoScrollBit = 16,
    kVisibleBit = 32, // the viewer's tray icon; not persistent
};

struct ViewerSettings {
    bool logging = true;
    bool loggingToFile = false; // on in a program that has no viewer to show (MainFrame::create)
    bool showTimeStamp = true;
    bool hideAsMinimize = false;
    bool autoScroll = true;
    bool operator==(const ViewerSettings&) const = default;
};

// "SOFTWARE\%1\Tracer\hostApplication_%2": %1 the organisation name of the running Qt
// application when there is one and it is not empty, else "Norvane"; %2 the host program's file
// name up to its first dot.
QString settingsKeyPath();

// Reads the values below the key, creating the key when it is missing. A value that is missing
// or cannot be read (or a key that cannot be opened) keeps its value of `defaults`, so the first
// start of a host program traces; a value that is there is on only when it is a REG_DWORD other
// than 0 (a value of another type reads as off). `complete` tells whether all five values were
// there.
//
// An existing key is only read, never opened for writing: the viewer reads its settings again
// every second in every process of the program, and a reading that needs no write lets the
// registry answer from what it already holds while nothing has changed.
ViewerSettings readSettings(const QString& keyPath, const ViewerSettings& defaults, bool* complete);
// Writes the five values into the key when it can be opened; false when it cannot. A value the
// key already holds as that REG_DWORD is not written again (the key's time of last writing stays).
bool writeSettings(const QString& keyPath, const ViewerSettings& settings);

} // namespace traceulvo
