#pragma once
// The steps of the library start-up (librarystartup.cpp) that live in other files of the library.
namespace ulvo::startup {

// typeregistration.cpp: the conversions to QString of the identifier, access and record-kind
// types, in their fixed order; then the time meta-types "TimeUlvo" and "TimeUlvoRange"; then the
// meta-types of the value types ("StateObject", "VectorEventPtr", "ValueEvent").
void registerTextConversions();
void registerTimeMetaTypes();
void registerValueMetaTypes();

// The per-thread storage of the value sources' receiver hosts, made first at load. The value
// sources define this function (a strong definition replaces the weak default, which does
// nothing): it makes the storage through its accessor's function-local static, which is thus
// destroyed last at unload; each thread's host is deleted when that thread ends.
void createReceiverHostStorage();

} // namespace ulvo::startup
