// Space records and whole model files from anywhere: read by the library's own classes without
// harm. Two entries: the bytes as the space record stream (restore), and the bytes as a model file
// (loadModelFromStorage of a compound file).
#include "modelspace_mfc/space/space.h"
#include "platform/storage/storage.h"
#include "platform/win/pathsfolders.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// A space bound to no device, over a temporary storage of its own.
phm::Space& scratchSpace()
{
    static phm::Space* space = [] {
        auto* s = new phm::Space;
        phm::Model::InitEmptyModel(s);
        s->Storage().CreateFile(CString());
        return s;
    }();
    return *space;
}

} // namespace

// The bytes as a space record.
extern "C" int SpaceRecordFuzzOne(const std::uint8_t* data, std::size_t size)
{
    phm::Space& space = scratchSpace();
    CMemoryFile file(std::string(reinterpret_cast<const char*>(data), size));
    CArchPersist ar(&file, CArchPersist::load);
    phm::ModelVector roots;
    DWORD reserved = 0;
    if (ar.ReadValue(reserved))
        roots.Serialize(ar);
    (void)space;
    return 0;
}

// The bytes as a model file.
extern "C" int ModelFileFuzzOne(const std::uint8_t* data, std::size_t size)
{
    phm::Space& space = scratchSpace();
    static const std::string path = win::privateTempFolder() + "/fuzz-model-" + std::to_string(::getpid()) + ".storage";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    CRootStoragePersist file;
    if (file.OpenFile(CString(path.c_str()), stg::STGM_READ)) {
        SmartPtr<phm::Model> model = space.loadModelFromStorage(file, nullptr);
        if (model)
            model->Destroy(true);
        file.Close();
    }
    return 0;
}

#ifndef SPACEFILE_FUZZ_NO_MAIN
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses the entry.
    if (size == 0)
        return 0;
    return data[0] & 1 ? ModelFileFuzzOne(data + 1, size - 1) : SpaceRecordFuzzOne(data + 1, size - 1);
}
#endif
