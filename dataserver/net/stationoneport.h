#pragma once
// Station 1's link port. Every station looks for station 1 at 1001, whatever station 1's record
// says, and station 1 listens there. ULVO_STATION1_PORT (a port number) moves it for the processes
// that inherit it, all alike: a machine can then run several stations 1 side by side (the tests
// of the tools that each start a station of their own).
#include "dataserver/datanexus_api.h"

DATANEXUS_API unsigned StationOnePort();
