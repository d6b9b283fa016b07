// Streams "ConditionModel" from anywhere: read without harm; what reads as a map writes back to
// bytes that read as the same map.
#include "condition_map/model/conditionarchive.h"
#include "condition_map/model/conditioncomp.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int ConditionModelFuzzOne(const std::uint8_t* data, std::size_t size)
{
    std::string reason;
    cmap::ConditionModelPtr model = cmap::ReadConditionModel(std::string(reinterpret_cast<const char*>(data), size), &reason);
    if (!model)
        std::abort();
    if (!reason.empty())
        return 0;
    const std::string once = cmap::WriteConditionModel(model.get());
    std::string again;
    cmap::ConditionModelPtr back = cmap::ReadConditionModel(once, &again);
    if (!again.empty() || cmap::WriteConditionModel(back.get()) != once)
        std::abort();
    return 0;
}

#ifndef CONDITIONMODEL_FUZZ_NO_MAIN
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return ConditionModelFuzzOne(data, size);
}
#endif
