// The entry messages as both sides read them, on arbitrary bytes from arbitrary hosts: the reader
// stays within the message, and the registrator answers only with whole messages of its kinds
// (permission, refusal, correction, session query) to hosts it was given; the time module's
// evaluator takes the same bytes as time packets and gives only clamped values.
#include "station/gate/entrymessages.h"
#include "station/registry/registrar.h"

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <string>

using namespace stationentry;
using namespace stationregistry;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    // First byte: which host sends it and how many messages the rest holds (cut evenly).
    static const char* const hosts[] = {"10.0.0.5", "127.0.0.1", "auto", "10.9.9.9"};
    const std::string host = hosts[data[0] & 3];
    const std::size_t parts = 1 + ((data[0] >> 2) & 3);
    const std::string all(reinterpret_cast<const char*>(data + 1), size - 1);

    (void)parseEntryMessage(all);

    Registrar registrar{ServerInfo{1001, "p"}};
    Actions out;
    registrar.setStation(StationInfo{5, "10.0.0.5", 1005, "S5", true}, out);
    registrar.setStation(StationInfo{7, "127.0.0.1", 1007, "S7", true}, out);
    registrar.setStation(StationInfo{300, "10.9.9.9", 1300, "S300", false}, out);
    registrar.setBareModules({{9, "M9"}});
    TimePacketEvaluator packets;
    const std::size_t step = all.size() / parts + 1;
    for (std::size_t at = 0; at < all.size(); at += step) {
        const std::int64_t received = 130000000000000000LL + std::int64_t(at) * 10000000;
        registrar.message(all.substr(at, step), host, received, out);
        registrar.tick(out);
        for (int i = 0; i < 61; ++i) // to the mean and past it
            if (const auto r = packets.evaluate(all.substr(at, step), received))
                if ((r->difference && std::abs(*r->difference) > 1000) || (r->mean && std::abs(*r->mean) > 1000))
                    std::abort();
    }
    for (const Outgoing& o : out.send) {
        const std::size_t n = o.bytes.size();
        if (n != 179 && n != 7 && n != 14 && n != 6)
            std::abort();
        if (o.host != host && o.host != "10.0.0.5" && o.host != "127.0.0.1" && o.host != "10.9.9.9" && o.host != "auto")
            std::abort();
    }
    for (const InputValue& v : out.inputs)
        if (v.input < 1 || v.input > 6 || (v.isFloat && (v.value > 1000 || v.value < -1000)))
            std::abort();
    return 0;
}
