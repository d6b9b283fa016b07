#pragma once
// The address text of the parameter an input feeds: "<complex>.<module>.<input address>", so that
// an engineer reading the parameter sees where its value comes from. The text is kept in the
// parameter record's address field; when it changes, the record's change is told to its list and,
// while the synchronisation service has a session, the record is sent to it as well, so that the
// service's copy shows the same text.
//
// Threads: any thread that holds no tree lock (the store lock is taken here, before the tree's); the
// server thread calls them without the store lock, so that nothing is sent with it held.
#include "dataserver/datanexus_api.h"
#include "platform/win/wintypes.h"

#include <string>

// The text for the names given: each name right-trimmed and cut to 29 characters, "plc??." for a
// missing complex and "DB??." for a missing module, the input's address cut to 19 characters;
// the parts joined by "." where both sides are not empty (a fallback name brings its own point),
// the whole at most 79 characters.
DATANEXUS_API std::string InputAddressText(const char* complexName, const char* moduleName, const char* inputAddress);

// Brings the address text of the parameter that the input `inputId` (a CGID_Input word) names up to
// date. Only a parameter of this station is touched. True when the text changed.
DATANEXUS_API bool UpdateInputParameterAddress(DWORD inputId);

// The diagnostic parameter of a complex or a module (the parameter its record names) shows which
// one it watches: the complex's name, or "<complex>.<module>" for a module ("plc??." for a complex
// without record), names right-trimmed and cut to 29 characters. `moduleName` null: a complex's.
DATANEXUS_API std::string DiagnosticAddressText(const char* complexName, const char* moduleName);
// Brings that text up to date for the complex or module at `address` (a CGID_Input word whose input
// part is 0xFFFF); told and sent as for inputs. True when the text changed.
DATANEXUS_API bool UpdateDiagnosticParameterAddress(DWORD address);
