#pragma once
// The namespace of a model-space generation.
//
// Both model-space libraries (SchemeSpaceMfc of the MFC generation, SchemeSpace of the Qt one)
// compile the sources they share from this folder, and each defines classes of the same names.
// Each library builds them inside an inline namespace of its own, named by PHM_GENERATION (set
// by the CMake function ulvo_phm_generation for the library and its users): the code keeps
// writing `phm::Model` or `CArchPersist`, while the symbols of the two libraries stay apart.
//
//   PHM_BEGIN_NAMESPACE           // namespace phm { inline namespace <generation> {
//   class Model { ... };
//   PHM_END_NAMESPACE
//
//   PHM_BEGIN_GENERATION          // inline namespace <generation> {   (names outside phm)
//   class CArchPersist { ... };
//   PHM_END_GENERATION
#ifndef PHM_GENERATION
#error "PHM_GENERATION is not defined: build through ulvo_phm_generation()"
#endif

#define PHM_BEGIN_NAMESPACE                                                                                    \
    namespace phm {                                                                                            \
    inline namespace PHM_GENERATION {
#define PHM_END_NAMESPACE                                                                                      \
    }                                                                                                          \
    }
#define PHM_BEGIN_GENERATION inline namespace PHM_GENERATION {
#define PHM_END_GENERATION }

// Export attribute of what a model-space library gives its users (each library exports its own
// generation's copy; the symbols differ by the inline namespace).
#define PHM_API __attribute__((visibility("default")))
