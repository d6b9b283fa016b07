#pragma once
// The two small streams around a model saved for transfer (a model file, the repository, the
// update folder, the clipboard):
//   "_Version_"  one QWORD, the save time in 100-ns ticks since 1601 (written raw);
//   "_Group_"    DWORD 0x312, the String name of the sibling sub-storage that holds a copy of
//                the model's own storage, the tagged model (or the null reference).
// A missing "_Version_" reads as 0; a missing "_Group_" means no model.
#include "modelspace_mfc/persist/atlpersist.h"

#include <cstdint>
#include <memory>
#include <string>

namespace stg {
class Storage;
}

PHM_BEGIN_GENERATION

class CStoragePersist;

// Writes "_Version_" into `storage` (replacing it); a failing create is reported (target 7).
PHM_API bool WriteVersionStream(stg::Storage& storage, std::uint64_t ticks);
// The stored version, 0 when the stream is missing or short.
PHM_API std::uint64_t ReadVersionStream(stg::Storage& storage);
// Whether `offered` is later than `stored`: the high DWORDs compared as signed numbers, the low
// ones as unsigned when the high ones are equal.
PHM_API bool IsLaterVersion(std::uint64_t offered, std::uint64_t stored);

// Writes "_Group_" into `destination`: the magic, `storageName` and the tagged `model`.
PHM_API bool WriteGroupStream(stg::Storage& destination, const CString& storageName, const IPersistence* model);

struct GroupStream {
    bool present = false;              // the stream exists
    CString storageName;               // the sibling sub-storage with the model's storage
    std::unique_ptr<IPersistence> model; // none for the null reference or a failure
    std::string failure;               // why the stream could not be read (empty: it could)
};
// Reads "_Group_" from `source`. A damaged stream, or a storage name that is no valid element
// name (a name from a file is never taken for a path), gives no model and one failure.
PHM_API GroupStream ReadGroupStream(stg::Storage& source);

PHM_END_GENERATION
