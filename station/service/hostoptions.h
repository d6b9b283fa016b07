#pragma once
// What the service host reads from its command line and from a service's parameter text, kept
// apart from the program so that the rules can be checked case by case.
//
// Command-line keys are "/key=value" (or "--key=value"), found as the device runtime finds them
// (GetValueEnvironment): case ignored in the key, "##" for "%", percent escapes decoded, an empty
// value counts as absent.
#include "platform/mfc/cstring.h"

#include <map>
#include <string>
#include <vector>

namespace stationservice {

enum class Mode { None, Spy, Child, Debug, Service };

// The mode the arguments choose, and its device name (empty for the spy and for none). The mode
// keys are tested in the order "process" (first for "spyproject"), "debug", "device"; the first
// present one wins.
struct ModeChoice {
    Mode mode = Mode::None;
    CString device;
};
ModeChoice chooseMode();

// The hosted device's option texts: the values of "lpdevice" and "gpdevice" when at least one is
// present (a missing one empty), otherwise local options built from the arguments after the
// program name (every argument that does not name one of the host's own keys right behind its
// first character, followed by one blank, cut to 79 characters) and the global options
// "/oldstyle".
struct DeviceOptions {
    CString local;
    CString global;
};
DeviceOptions deviceOptions(const std::vector<std::string>& arguments);

// A service's installation record, filled from its defaults and a parameter text.
struct ServiceInfo {
    CString name;
    CString imagePath;
    CString displayName;
    CString description;
    CString account;
    CString password; // kept in memory only: never written to a trace or a record
    CString dependencies;
    unsigned startType = 3;

    // The defaults for a device name and the full path of the running program.
    static ServiceInfo defaults(const CString& device, const CString& program);
    // Applies the parameter text: "#" is a blank; parts cut at every "/" and "-", trimmed, empty
    // ones skipped; "KEY=value" (key upper-cased, first occurrence counts) or a bare key with an
    // empty value; the keys are applied in the fixed order NAME, DISPLNAME, EXEPATH, PARAMS,
    // STARTTYPE, DESCRIPTION, USER, PASSWORD, DEPENDENCIES. `program` is the path EXEPATH replaces.
    void apply(const CString& text);
};

// The control key of the service mode: "uninstall", "install", "stop", "start", "tool" (the first
// with a non-empty value), or none.
enum class ControlKey { None, Uninstall, Install, Stop, Start, Tool };
ControlKey chooseControlKey(CString& value);

// The value of the control key "tool": "open:NAME" or "close:NAME" (the word in any letter case,
// the name trimmed and not empty); false for anything else.
bool parseToolRequest(const CString& value, bool& open, CString& tool);

// One entry of the spy's process list, followed by "<br>":
// "<item><image>%s<image><id>%d</id><arg>%s</arg></item>" with the program's file name, its process
// id and its command-line arguments (those after the program, each followed by nothing but the
// blank that separates it from the next).
CString processListEntry(const std::string& image, unsigned long pid, const std::vector<std::string>& argv);

// The spy's watch over the processes it may end (error reports left open): each process with the
// time it was first seen in an unbroken run of scans. One missing from a scan is forgotten. Each
// process keeps a time of its own, so a short-lived one of the same program (a report's fork that
// has not yet started a program of its own is listed as the report) neither starts another's
// time again nor hides a second report.
class SeenProcesses {
public:
    // The ids found by one scan at `now` (ticks of 100 ns); answers, by increasing id, those seen
    // for more than `limitSeconds` whole seconds.
    std::vector<unsigned long> scan(const std::vector<unsigned long>& found, long long now, long long limitSeconds);

private:
    std::map<unsigned long, long long> m_first;
};

} // namespace stationservice
