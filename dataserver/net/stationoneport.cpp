#include "dataserver/net/stationoneport.h"

#include <cstdlib>

unsigned StationOnePort()
{
    // Read once: the environment is the process's from its start; later changes are not seen.
    static const unsigned port = [] {
        const char* text = std::getenv("ULVO_STATION1_PORT");
        if (!text || !*text)
            return 1001u;
        char* end = nullptr;
        const unsigned long value = std::strtoul(text, &end, 10);
        return (*end == '\0' && value > 0 && value <= 0xFFFF) ? unsigned(value) : 1001u;
    }();
    return port;
}
