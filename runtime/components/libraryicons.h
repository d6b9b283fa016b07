#pragma once
// The icons a component library carries in its file, as a Windows library carries icon
// resources; tools show them beside a device's name. They are read from the file without loading
// the library (no code of it runs), the way the shell extracts an icon.
//
// A library gets its icons from the build (ulvo_library_icons in cmake/Ulvo.cmake): each icon,
// numbered from 0, in a 16-pixel and a 32-pixel picture (PNG), kept in the ELF section
// ".ulvo_icons" of the file:
//
//   OFFSET  SIZE  DESCRIPTION
//   0       8     "ULVOICON"
//   8       4     entry count (little-endian, as every number here)
//   12      ...   entries, one after another:
//                   +0 icon index, +4 size in pixels, +8 PNG length n, +12 the n bytes of the PNG
//
// The file is not trusted: its header, its section table and the entries are checked against
// the file's size before they are used; a file that fails a check carries no icons.
#include "runtime/devruntime_api.h"

#include <string>
#include <vector>

namespace runtime {

struct LibraryIcon {
    unsigned index = 0;
    unsigned size = 0; // pixels (width and height)
    std::vector<unsigned char> png;
};

// Every picture of the library at `path`, in the file's order; empty when the file cannot be
// read, is no 64-bit little-endian ELF file, has no icon section, or the section is damaged.
// Any thread.
DEVRUNTIME_API std::vector<LibraryIcon> libraryIcons(const std::string& path);

// The picture of icon `index` in `size` pixels, or else of that icon in the size nearest to it;
// false when the library has no such icon.
DEVRUNTIME_API bool libraryIcon(const std::string& path, unsigned index, unsigned size, LibraryIcon& out);

} // namespace runtime
