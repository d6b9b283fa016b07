#pragma once
// Which stations this data server links to, and the connection records of the registrator list
// that follow from the station list: this station's listener (kind 6) and a link to the server of
// every linked far station (kind 8).
//
// A station needs a connection record when this station is not the configuration station and the
// station is the configuration station, this station, or a server, or its real address contains
// one of the installation's link address prefixes (read only while the project runs in one of its
// compatibility modes); on the configuration station only station 1 needs one. A record is enabled as StationLinked says:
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
    // The installation's link address prefixes (at most two; none by default): a station whose
    // real address contains one needs a connection record.
    std::vector<std::string> addressPrefixes;
};

// The deployment setting that holds the link address prefixes (HKEY_LOCAL_MACHINE
// "Software\ulvo\Deployment"): up to two texts separated by commas, semicolons or blanks.
inline constexpr const char* kLinkAddressPrefixesSetting = "LinkAddressPrefixes";
// The prefixes of such a setting text: empty entries dropped, at most the first two kept.
DATANEXUS_API std::vector<std::string> ParseAddressPrefixes(const std::string& setting);

DATANEXUS_API bool StationLinked(const StationLinkView& view, unsigned station, bool stationIsServer);
// `realAddress` is the station's real address, or empty where it is not read.
DATANEXUS_API bool NeedsConnectionRecord(const StationLinkView& view, unsigned station, bool stationIsServer,
                                         const std::string& realAddress = {});

// Brings the registrator list in step with the station list (the records' enable flags and
// addresses, each change told to the list; new records for stations without one). The records added are appended to `added`,
// each with the reference the list gave (a connection record lives while it is held).
DATANEXUS_API int KeepConnectionRecords(CInterListItem* stations, CInterListItem* registrators,
                                        std::vector<CDescribe*>& added);
