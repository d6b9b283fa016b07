// Older sets from outside (the GraphModel stream of a structured-storage file): the archive of a
// whole set with its graphs (schemas 1 to 5) and their hot labels is read within the bytes given,
// and whatever it answers is a set or nothing.
#include "modelspace_mfc/persist/atlpersist.h"
#include "trendscope/model/fuzz/guiapp.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

#include <cstdint>
#include <memory>
#include <string>

using namespace trendscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)fuzz::guiApplication();
    static const bool ready = [] {
        // The classes the archive names, registered before the first read.
        (void)Model::legacyFactory();
        (void)ComponentAnalog::rtFactory();
        (void)ComponentLogic::rtFactory();
        return true;
    }();
    (void)ready;
    CMemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
    CArchPersist ar(&file, CArchPersist::load);
    std::unique_ptr<IPersistence> object = ar.ReadObject();
    if (auto* model = dynamic_cast<Model*>(object.get())) {
        object.release();
        ModelPtr held(model);
        held->clear();
    }
    return 0;
}
