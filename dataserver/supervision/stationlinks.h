#pragma once
// Which stations this data server links to, and the connection records of the registrator list
// that follow from the station list: this station's listener (kind 6) and a link to the server of
// every linked far station (kind 8).
//
// A station needs a connection record when this station is not the configuration station and the
// station is the configuration station, this station, or a server; on the configuration station
// only station 1 needs one. A record is enabled as StationLinked says:
//   - station 1 is linked at once, except on a station 1 that is not the configuration station;
//   - otherwise this station's option "link" decides: empty is not linked; "all" links every
//     server station; else the list of numbers (commas) names the linked stations;
//   - a linked station is dropped again by the option "nolink" of this station or of station 1
//     ("all" or the number in the list).
// Options are read from the station's option text ("/key=value ..."), keys matched whole and
// without regard to case.
#include "dataserver/datanexus_api.h"

#include <string>
#include <vector>

class CDescribe;
class CDescribeOfStation;
class CInterListItem;

// The value of option `key` in an option text "/key=value /other=value" (empty when missing).
DATANEXUS_API std::string StationOption(const char* text, const char* key);

struct StationLinkView {
    unsigned own = 0;          // this station's number
    unsigned config = 1;       // the configuration station's number
    std::string ownLink;       // this station's option "link"
    std::string ownNoLink;     // this station's option "nolink"
    std::string station1NoLink; // station 1's option "nolink"
};

DATANEXUS_API bool StationLinked(const StationLinkView& view, unsigned station, bool stationIsServer);
DATANEXUS_API bool NeedsConnectionRecord(const StationLinkView& view, unsigned station, bool stationIsServer);

// Brings the registrator list in step with the station list (the records' enable flags and
// addresses, each change told to the list; new records for stations without one). The records added are appended to `added`,
// each with the reference the list gave (a connection record lives while it is held).
DATANEXUS_API int KeepConnectionRecords(CInterListItem* stations, CInterListItem* registrators,
                                        std::vector<CDescribe*>& added);
