// The service parameter text on arbitrary input: the record is filled without reading outside the
// text, and the start type stays one of its three values.
#include "station/service/hostoptions.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace stationservice;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    ServiceInfo info = ServiceInfo::defaults("Device", "/opt/ulvo/StationService");
    info.apply(CString(text.c_str()));
    if (info.startType != 2 && info.startType != 3 && info.startType != 4)
        std::abort();
    return 0;
}
