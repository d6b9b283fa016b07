#pragma once
// Elements: text buffers from one process-wide private heap, each of which can become an output
// stream writing into its own buffer. The pattern of report and trace lines:
//
//     char* line = static_cast<char*>(elem_alloc(256));
//     *static_cast<std::ostream*>(elem_bufer_to_stream(line)) << "value " << 42;
//     use(line);                       // a zero-terminated text of at most 255 characters
//     elem_release_stream(line);
//     elem_free(line);
//
// The stream never grows its buffer: output beyond the room is dropped and the stream enters its
// failure state, so the text stays terminated. Elements may be allocated and freed on any thread;
// one element and its stream belong to one thread at a time. A pointer that is not a live element
// is refused (null answer, nothing done), never dereferenced.
//
// Also the bounded copies with which records fill their fixed-size text fields, and the bounded
// reading of such a field.
#include "runtime/basetypes/basetypes_api.h"

#include <cstddef>
#include <cstring>
#include <string_view>

// A zero-filled buffer of `size` bytes (room for size - 1 characters and the terminator), or null
// when the heap cannot supply it. A size of 0 gives an element of one byte whose stream accepts
// nothing.
BASETYPES_API void* elem_alloc(unsigned int size);
// The element's output stream (a std::ostream*), made on the first call and the same stream, with
// its write position, on every later call. Null for a null pointer, a pointer that is not an
// element, or an element whose stream was released.
BASETYPES_API void* elem_bufer_to_stream(char* data);
// Ends the element's stream without freeing the buffer; afterwards the element may only be freed.
BASETYPES_API void elem_release_stream(char* data);
// Frees the element (and its stream if it was not released). Null does nothing.
BASETYPES_API void elem_free(void* data);

// When `source` is not null and `count` is above zero: writes a terminator at target[count],
// copies the first min(strlen(source), count) characters and terminates the copy right behind
// them. `target` must hold count + 1 bytes. Otherwise the target is left untouched.
BASETYPES_API void CharXCopy(char* target, const char* source, const int& count);
// When `count` is above zero: copies exactly `count` bytes (zero bytes included) and writes a
// terminator at target[count]. A null target or source leaves the target untouched.
BASETYPES_API void CharXCopyCharX(char* target, const char* source, const int& count);

// The text of a fixed-size text field of a record: its bytes up to the first terminator, or all
// `size` bytes when there is none. A field read from a file or from a peer need not be terminated,
// so it is never read with strlen. The view points into the field; a null field is empty.
inline std::string_view fieldText(const char* field, std::size_t size)
{
    return field ? std::string_view(field, ::strnlen(field, size)) : std::string_view();
}
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return fieldText(field, N);
}
