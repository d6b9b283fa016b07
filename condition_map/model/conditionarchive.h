#pragma once
// The map's stream "ConditionModel" in the sub-storage of a space model, and the class registry
// of this library (its own: the tags "CConditionModel", "CConditionComp" and "CNumberComp" are
// known to the map's archives only, and the space's tags are not).
#include "condition_map/model/conditionmodel.h"

#include <string>

namespace stg {
class Storage;
}

namespace cmap {

inline constexpr const char* kStreamName = "ConditionModel";

// The registry of the map's classes.
const CClassRegistry& MapClasses();

// Reads the map stored in `storage` under `name`. No stream, an empty one, or one the archive
// refuses (a short read, an unknown tag, a lying count) gives a fresh model; the reason is put in
// `reason` (when given) and traced, and the stored stream is left as it is.
ConditionModelPtr LoadConditionModel(stg::Storage* storage, const char* name = kStreamName, std::string* reason = nullptr);
// Writes `model` (or the null tag for none) as the stream `name`, replacing it. False when the
// stream could not be made (reported, nothing written).
bool SaveConditionModel(stg::Storage* storage, const char* name, CConditionModel* model);

// The same over bytes, for tests and the fuzz target.
ConditionModelPtr ReadConditionModel(const std::string& bytes, std::string* reason = nullptr);
std::string WriteConditionModel(CConditionModel* model);

} // namespace cmap
