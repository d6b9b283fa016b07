#pragma once
// What the supervision does with one record beyond making its runtime object: the one-shot
// commands that engineers write into option texts (parameters, modules, this station's copy
// options) and this station's settings. The address texts it keeps are in inputaddress.h.
//
// Parameter commands (the record's command text, at most 15 characters, "/key=value ..."):
//   - a discrete parameter whose units ask for a "hex" or "bin" form loses its format flag (the
//     state table's captions do not apply to such a value);
//   - "sd=<station.number>": the record takes that identifier, when it is of this station, differs
//     from its own and no other parameter has it; "/sd=" becomes "/id=";
//   - "ss=<station.number>": that parameter becomes the record's source (and lends it its name and
//     short name when its node has a record); "/ss=" becomes "/s=";
//   - "se=analog|discret|outflow": the record's type; "/se=" becomes "/type=";
//   - "service=set": the record takes type and identifier from the input it is bound to (type 56
//     for an analog input, 57 otherwise); "/service=set" becomes "/service=ok".
// A command rewrites the text when it takes effect, so that it never runs twice; a value that
// cannot be read leaves the command where it is, without effect. Texts are written back within
// their field.
//
// Threads: the caller holds the store lock (the records are read and written under it); the
// functions take the tree lock themselves where they read nodes.
#include "dataserver/datanexus_api.h"
#include "platform/win/wintypes.h"

#include <cstddef>
#include <functional>
#include <string>

class CDescribeOfModul;
class CDescribeOfParameter;
class CDescribeOfStation;
class CTreeObject;
struct IRuntimeRecords;

// The format flag of a discrete parameter: the last byte of its property area, which a new
// parameter record starts with 1 (its value shown through the state table's captions); the units
// text is its format text.
constexpr std::size_t kDiscreteFormatFlagOffset = 399;

// Runs the record's commands; true when the record changed (the caller announces the change).
// `trace` (may be null) receives a line per command that ran, as "sd <value>".
DATANEXUS_API bool ApplyParameterCommands(CDescribeOfParameter* record, CTreeObject& tree, IRuntimeRecords& records,
                                          std::string* trace = nullptr);

// The module's "delete" option (its option text, at most 1023 characters): a value naming "inputs"
// or "parameters" empties the module's input list (its numbering starts again from 0) and unbinds
// every parameter those inputs fed; with "parameters" those parameters are disabled and deleted
// too, and the parameter list's next identifier follows the highest number this station still
// uses. `releaseObject` is called first with the module's address (its runtime object goes while
// its inputs do; the module's change, which is told at the end, makes it again). The option is
// left bare ("/delete"), so it runs once. True when it ran. Takes the store lock.
DATANEXUS_API bool RunModuleDeleteCommand(CDescribeOfModul* module, const std::function<void(DWORD)>& releaseObject);

// This station's settings from its own record (when it is added and when it changes):
//   - its refusal translation setting becomes the process-wide one, its group the own group;
//   - its options "alarm" and "blink" (default 1) become the tree's switches;
//   - "/guid=?" is filled in with the solution's identifier;
//   - on station 1 its state word ("active") is cleared;
//   - the copy options "copy", "copyreg" and "copyclient" are read into `copy` (in this order) for
//     the migration into the synchronisation service, and consumed: "/copyreg=" and "/copyclient="
//     unless this is station 1 with its parameters open (the server built), "/copy=" only while
//     they are not open yet.
// True when the record changed (the caller announces it). The caller holds the store lock.
struct StationCopyOptions {
    std::string copy, registrators, clients;
};
DATANEXUS_API bool ApplyStationSettings(CDescribeOfStation* station, CTreeObject& tree, bool parametersOpen,
                                        StationCopyOptions* copy);
// The group of this station's record (-1 until its settings were applied).
DATANEXUS_API int OwnGroupUser();

// Option-text helpers shared by the commands of parameters, modules and stations. Keys are matched
// whole and without regard to case, as GetValueString reads them.
//
// Replaces the first `from` (such as "/sd=") that begins the text or follows a blank by `to`; the
// text is cut to `limit` characters. True when it was there.
DATANEXUS_API bool ReplaceOptionToken(std::string& text, const std::string& from, const std::string& to,
                                      std::size_t limit);
// Removes every "/key=value" of the text (the value up to the next blank) with the blank before it.
DATANEXUS_API bool RemoveOption(std::string& text, const std::string& key);
