#pragma once
// Ids of the vectors that are linked into trains. A link word of a vector header holds the id
// that the process-wide handle table gave the linked vector, so the word stays 32-bit and never
// holds an address. An id is given on the first link and taken back when the vector is released.
#include "platform/win/wintypes.h"

class CVectorEvent;

namespace runtime::detail {
// The vector's id (given now when it has none); 0 for null or a full table.
DWORD vectorLinkId(CVectorEvent* vector);
// The live vector that carries `id`, or null.
CVectorEvent* vectorFromLinkId(DWORD id);
// Takes the vector's id back (nothing when it has none).
void forgetVectorLink(const CVectorEvent* vector);
// Takes every id back (the vector heap is being destroyed).
void forgetAllVectorLinks();
} // namespace runtime::detail
