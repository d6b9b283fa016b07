// A process that adds a parameter to a map and saves it, again and again, until it is killed:
// the map is the stream "ConditionModel" of storage "1" in the compound file named by its
// argument. It prints the number of components after each finished save.
#include "condition_map/model/conditionarchive.h"
#include "condition_map/model/conditioncomp.h"
#include "platform/storage/storage.h"

#include <cstdio>
#include <memory>

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    std::unique_ptr<stg::Storage> root;
    if (FAILED(stg::openFile(argv[1], stg::STGM_READWRITE | stg::STGM_TRANSACTED, &root)) &&
        FAILED(stg::createFile(argv[1], stg::STGM_READWRITE | stg::STGM_TRANSACTED | stg::STGM_CREATE, &root)))
        return 3;
    std::unique_ptr<stg::Storage> sub;
    if (FAILED(root->openStorage(u"1", stg::STGM_READWRITE | stg::STGM_TRANSACTED, &sub)) &&
        FAILED(root->createStorage(u"1", stg::STGM_READWRITE | stg::STGM_TRANSACTED | stg::STGM_CREATE, &sub)))
        return 4;
    cmap::ConditionModelPtr map = cmap::LoadConditionModel(sub.get());
    for (;;) {
        const auto next = static_cast<std::uint16_t>(map->Components().size() + 1);
        map->Components().push_back(SmartPtr<cmap::CConditionComp>(new cmap::CConditionComp(GID_Par(1, next))));
        if (!cmap::SaveConditionModel(sub.get(), cmap::kStreamName, map.get()) || FAILED(sub->commit()) || FAILED(root->commit()))
            return 5;
        std::printf("%u\n", unsigned(next));
        std::fflush(stdout);
    }
}
