// Archives from anywhere: a stream of tagged objects read by class tag without harm.
#include "modelspace_mfc/persist/atlpersist.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CMemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
    CArchPersist ar(&file, CArchPersist::load);
    CString text;
    while (!ar.Failed() && file.Remaining()) {
        ar.ReadObject();
        ar.ReadString(text);
    }
    return 0;
}
