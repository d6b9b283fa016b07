#pragma once
// Trace lines of the record store: the common trace page, the shared page "profile" with one page
// "device" per record file, and a sink through which tests read every line the store writes.
#include "dataserver/datanexus_api.h"
#include "tracing/itracepage.h"

#include <cstdint>
#include <string>

namespace storetrace {

// Colours (0x00BBGGRR).
constexpr std::uint32_t kFailure = 0x008080FF;       // (255, 128, 128): failures and warnings
constexpr std::uint32_t kCreated = 0x00FFFF00;       // (0, 255, 255): a file created
constexpr std::uint32_t kRecordFailure = 0x000000FF; // (255, 0, 0): record access failures
constexpr std::uint32_t kInfo = 0x00000000;          // black
constexpr std::uint32_t kList = 0x008080FF;          // the lists' lines on the common page
constexpr std::uint32_t kFound = 0x0000FF00;         // green

// A line on the common page.
DATANEXUS_API void Common(const char* text, std::uint32_t color);
// A line on a record file's page (`file` its name, for the sink).
DATANEXUS_API void Page(ulvo::ITracePage* page, const char* file, const char* text, std::uint32_t color);

// A new "device" page under the shared "profile" page (made with the first one and released with
// the last); null while no trace thread runs.
ulvo::TracePagePtr NewFilePage();

// Every line goes to the sink too: `where` is "common" or the record file's name.
using Sink = void (*)(const char* where, const char* text, std::uint32_t color);
DATANEXUS_API void SetSink(Sink sink);

} // namespace storetrace
