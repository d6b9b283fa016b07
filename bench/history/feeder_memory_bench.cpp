// The history controller's memory per archived parameter, one run: 10,000 parameters (or the
// count given as the first argument) each receiving one value a second, handed over every 2 s as
// the controller's archive timer does (the held-point check first, then a flush of each
// container). A third of the parameters follow a sine (the door keeps nearly every point), a
// third step every 5 s (discrete), a third stay flat.
//
// Printed, in bytes per parameter:
//   - the parameter object (sizeof CPar: the subscription, what is kept of the record, the
//     container with its door) and the block its name takes;
//   - what the containers hold on the heap (vectors, their heap headers, the map nodes), measured
//     with mallinfo2() just before each hand-over (the most they hold) and just after it.
#include "bench/memory.h"
#include "history/feeder/containerevent.h"
#include "history/feeder/feeder.h"
#include "runtime/records/describe.h"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr int kSeconds = 120;
constexpr int kPassSeconds = 2;

using benchmemory::heapInUse;

// A parameter as the container sees it; trains are released as the controller does after
// writing them into the ring.
class Parameter final : public IContainerOwner {
public:
    Parameter(int index, std::uint32_t type)
        : m_Type(type), m_Name("Station1.Plant.Param" + std::to_string(index)), m_Container(this)
    {
        m_Container.Init(600);
    }
    std::uint32_t ContainerType() const override { return m_Type; }
    const char* ContainerName() const override { return m_Name.c_str(); }
    const char* ContainerShortName() const override { return m_Name.c_str(); }
    void SendTrain(CShortTrainVectorEvent& train) override
    {
        ++trains;
        train.Release();
    }
    CContainerEvent& container() { return m_Container; }

    std::size_t trains = 0;

private:
    std::uint32_t m_Type;
    std::string m_Name;
    CContainerEvent m_Container;
};

} // namespace

int main(int argc, char** argv)
{
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    std::vector<std::unique_ptr<Parameter>> pars;
    pars.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const std::uint32_t type = i % 3 == 1 ? CDescribeOfParameter::TypeDiscrete : CDescribeOfParameter::TypeAnalog;
        pars.push_back(std::make_unique<Parameter>(i, type));
    }
    // Times end near now: the held-point check reads the clock.
    const LONGLONG start = LONGLONG(_Now()) - (kSeconds + 5) * kSecond;
    const std::size_t base = heapInUse();
    std::size_t peak = 0, afterPass = 0, stored = 0;
    for (int s = 1; s <= kSeconds; ++s) {
        const LONGLONG t = start + s * kSecond;
        for (int i = 0; i < count; ++i) {
            float value = 0;
            switch (i % 3) {
            case 0:
                value = float(100.0 * std::sin(0.1 * s + 0.01 * i));
                break;
            case 1:
                value = float((s / 5 + i) % 2);
                break;
            default:
                value = 42.0f;
                break;
            }
            CValueEvent e(t, 0, 1, 0);
            e.SetFloat(value);
            stored += pars[std::size_t(i)]->container().Add(e, true);
        }
        if (s % kPassSeconds)
            continue;
        peak = std::max(peak, heapInUse() - base);
        for (auto& p : pars) {
            p->container().CheckTimeout();
            p->container().Flush(false);
        }
        afterPass = heapInUse() - base;
    }
    std::size_t trains = 0;
    for (auto& p : pars)
        trains += p->trains;

    const std::string sample = "Station1.Plant.Param" + std::to_string(count / 2);
    const std::size_t nameBlock = malloc_usable_size(std::make_unique<char[]>(2 * sample.size() + 2).get());
    std::printf("parameters %d, %d s of one value a second, hand-over every %d s: %zu points stored, %zu trains\n",
                count, kSeconds, kPassSeconds, stored, trains);
    std::printf("  parameter object (sizeof CPar)     %6zu bytes\n", sizeof(historyfeeder::CPar));
    std::printf("  its name block (name + short name) %6zu bytes\n", nameBlock);
    std::printf("  containers before a hand-over      %6zu bytes per parameter (the most held)\n", peak / std::size_t(count));
    std::printf("  containers after a hand-over       %6zu bytes per parameter\n", afterPass / std::size_t(count));
    std::printf("  total at the most                  %6zu bytes per parameter\n",
                sizeof(historyfeeder::CPar) + nameBlock + peak / std::size_t(count));
    return 0;
}
