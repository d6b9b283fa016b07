#pragma once
// The rules behind some of the "Applet" object's calls, apart from the window and the devices:
// the picker's scope flags of a filter text, where a program named by a page is found, how it is
// started, and the parameter list of an oscilloscope jump.
#include <QString>
#include <QStringList>

namespace applets {

// "ANALOG" 0x0001, "DISCRETE" 0x0002, "OUTFLOW" 0x0004, "STRING" 0x0008, "MULTIPLE" 0x8000,
// joined by "|" (blanks and letter case ignored, other words add nothing); an empty filter is
// 0x800F.
unsigned int pickerScope(const QString& filter);

// The program of `executeFile`: an absolute path as it is (empty when no such file exists); else
// the file below the applet folder, else below the application folder, else the name as given
// (found on the program search path when started).
QString programOf(const QString& executeFile, const QString& appletFolder, const QString& applicationFolder);

// Starts `program` detached with the arguments that `arg` holds by the usual command-line rules
// (quotes group blanks). The program is one argument-vector entry, never read by a shell, so a
// path with blanks works and no shell syntax in `arg` does anything. False when it did not start.
bool startProgram(const QString& program, const QString& arg, qint64* pid = nullptr);

// The items of a "," list in order, each once, empty items dropped (the identifiers of an
// oscilloscope jump before they are looked up).
QStringList distinctItems(const QString& list);

} // namespace applets
