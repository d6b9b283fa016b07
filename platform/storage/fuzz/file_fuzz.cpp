// Whole compound files from anywhere: parsed, walked and written again without harm.
#include "platform/storage/storage_p.h"

#include <cstddef>
#include <cstdint>

namespace {
void walk(const stg::Node& node)
{
    for (const auto& [name, kid] : node.kids)
        if (kid->storage)
            walk(*kid);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::shared_ptr<stg::Node> tree;
    if (SUCCEEDED(stg::parseCompound(std::string(reinterpret_cast<const char*>(data), size), &tree))) {
        walk(*tree);
        std::string again;
        stg::writeCompound(*tree, &again);
    }
    return 0;
}
