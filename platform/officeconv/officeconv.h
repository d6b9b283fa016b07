#pragma once
// The Office converter on this system: "excelcnv.exe" is our own program (excelcnv.cpp beside
// this file) that reads an ".xls" workbook through the xlsx engine's libfreexl path and writes it
// as ".xlsx" through the engine's save (a temporary file beside the target, renamed over it, so a
// target is either whole or absent). This facade finds the program and runs it.
//
// Finding: the registry value kSettingValue of kSettingKey when it names an existing file, then
// "excelcnv.exe" in the Office folders below the drive of the environment variable "SystemDrive"
// (the seven folders in the order the loader has always searched them).
//
// Running: an argument vector, never a command line through a shell: the program, "-oice", the
// source and the target, each passed as it is. The wait serves the calling thread's events (a
// local event loop) and ends when the program ends or `timeoutMs` have passed; a program still
// running then is killed and waited for. Unless the program ended by itself with code 0 and the
// target exists, a target that was not there before the run is removed: a converter that hung,
// crashed or failed leaves nothing that could be taken for a result.
//
// Threads: any thread; a call blocks it for at most about `timeoutMs`.
#include "platform/officeconv/officeconv_api.h"

#include <QString>
#include <QStringList>

namespace officeconv {

constexpr const char* kProgramName = "excelcnv.exe";
constexpr const char* kSettingKey = "HKEY_CURRENT_USER\\Software\\Ulvo\\OfficeConverter";
constexpr const char* kSettingValue = "Path";
// The loader's limit for one conversion; a wait on an outside program, so not on the time scale.
constexpr int kTimeoutMs = 30000;

// The Office folders, relative to the system drive, in search order.
OFFICECONV_API QStringList officeFolders();
// Every place looked at, in order (the setting first when it is set).
OFFICECONV_API QStringList candidates();
// The first candidate that is an existing file; empty when there is none.
OFFICECONV_API QString findConverter();

struct Result {
    enum Outcome {
        Converted, // ended with 0 and the target exists
        NotStarted,
        TimedOut,  // killed at the limit
        Failed,    // ended by itself without a target, with another code, or by a signal
    };
    Outcome outcome = NotStarted;
    int exitCode = -1;
    QString output; // what the program wrote (standard output and error), at most 64 KiB
};
OFFICECONV_API Result run(const QString& converter, const QString& source, const QString& target,
                          int timeoutMs = kTimeoutMs);

} // namespace officeconv
