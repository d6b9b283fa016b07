// The readers of event train streams on arbitrary bytes: a read either takes exactly the prefix
// and the events it announces or takes nothing; what was read writes back to the same bytes; and
// a writer into any room announces exactly the events it writes. No vector is left behind.
#include "runtime/events/train.h"
#include "runtime/events/vectorregistry.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

std::uint32_t wordAt(const std::uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24; }

template <class Train>
void check(const std::uint8_t* data, std::size_t size, std::size_t writeRoom)
{
    Train train;
    Binary::stream in(static_cast<const void*>(data), size);
    in >> train;
    if (in.fail()) {
        if (in.offset() != 0 || !train.IsEmpty())
            std::abort();
        return;
    }
    if (size < 4)
        std::abort();
    const std::uint32_t prefix = wordAt(data);
    const std::uint32_t announced = std::is_same_v<Train, CShortTrainVectorEvent> ? prefix & 0xFFFF : prefix;
    if (in.offset() != 4 + 14 * std::size_t(announced))
        std::abort();
    if (announced == 0) {
        if (!train.IsEmpty())
            std::abort();
        return;
    }
    // Back to the same bytes.
    std::vector<std::uint8_t> again(in.offset());
    Binary::stream out(again.data(), again.size());
    out << train;
    if (out.fail() || out.offset() != again.size() || std::memcmp(again.data(), data, again.size()) != 0)
        std::abort();
    // Into any room: the prefix announces exactly what follows.
    std::vector<std::uint8_t> tight(writeRoom);
    Binary::stream part(tight.data(), tight.size());
    part << train;
    if (tight.size() >= 4) {
        const std::uint32_t written = wordAt(tight.data());
        const std::uint32_t events = std::is_same_v<Train, CShortTrainVectorEvent> ? written & 0xFFFF : written;
        if (part.offset() != 4 + 14 * std::size_t(events))
            std::abort();
    } else if (part.offset() != 0 || !part.fail()) {
        std::abort();
    }
    train.Release();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool installed = [] {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
        return true;
    }();
    (void)installed;
    if (size < 2)
        return 0;
    const bool longTrain = data[0] & 1;
    const std::size_t writeRoom = data[1] * 7u;
    if (longTrain)
        check<CTrainVectorEvent>(data + 2, size - 2, writeRoom);
    else
        check<CShortTrainVectorEvent>(data + 2, size - 2, writeRoom);
    if (runtime::registeredVectorCount() != 0)
        std::abort();
    return 0;
}
