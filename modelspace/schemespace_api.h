#pragma once
// Export attribute of SchemeSpace.so, the model space of the Qt generation. The library is built
// with hidden visibility and exports only what the viewers call.
//
// The older generation (SchemeSpaceMfc) defines classes of the same names in `phm`; each library
// wraps its own in an inline namespace of its own, so code writes `phm::Model` and the symbols of
// the two libraries never meet when both are loaded into one process.
#define SCHEMESPACE_API __attribute__((visibility("default")))

// Every file of this library opens `namespace phm { inline namespace PHM_GENERATION {` in full (the
// meta-object compiler must see it).
