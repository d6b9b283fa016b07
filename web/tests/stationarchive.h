#pragma once
// The long-term storage of the web tests' station: the storage server (StorageServer.so, the
// platform's stand-in) holding the events a test stores, and the history assembler device
// (HistoryAssembler, loaded by name as a station loads it) answering the data server's history
// requests from it, connected as the station's server connects it. While an archive lives, the
// history the web server asks of a parameter comes through the whole real path: the parameter
// component, the data server's assembler client, the assembler's device thread, the storage
// server's queries.
//
//     rttesting::RealStation station;
//     rttesting::StationArchive archive;                 // after the station, before the server
//     archive.store(2, {{ticks, 0, 1}, ...});            // events of parameter 1.2
//
// Made, used and ended on the test's thread.
#include "runtime/events/valueevent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace rttesting {

class StationArchive {
public:
    StationArchive();
    ~StationArchive();
    StationArchive(const StationArchive&) = delete;
    StationArchive& operator=(const StationArchive&) = delete;

    // Whether the storage server and the assembler run and the data server is connected to it
    // (why not, in `reason`).
    bool ok() const { return m_reason.empty(); }
    const std::string& reason() const { return m_reason; }

    // Stores events of parameter 1.<number> as the history controller hands them to the storage.
    bool store(std::uint16_t number, const std::vector<CValueEvent>& events);
    // The storage server keeps the queries it is given without answering them (a silent storage).
    void hold(bool on);
    // Queries the storage server has taken and not answered.
    std::size_t pending() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m;
    std::string m_reason;
};

} // namespace rttesting
