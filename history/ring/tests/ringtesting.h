#pragma once
// What the ring's tests read from outside the writer and the reader: a file's header as it lies on
// disk, and the resident part of this process's mappings (/proc/self/smaps).
#include "history/ring/ringformat.h"

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ringtest {

// The header of a ring file; all zero when it cannot be read whole.
inline norvane::communication::mmf::datastream_header readHeader(const std::string& path)
{
    norvane::communication::mmf::datastream_header h{};
    std::ifstream in(path, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(&h), sizeof h))
        h = {};
    return h;
}

struct Mapping {
    std::uintptr_t start = 0;
    std::string path; // empty for an anonymous mapping
    std::uint64_t rss = 0; // resident bytes
};

// Every mapping of this process, in the order smaps lists them.
inline std::vector<Mapping> mappings()
{
    std::vector<Mapping> out;
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    while (std::getline(smaps, line)) {
        std::istringstream fields(line);
        std::string first;
        fields >> first;
        const auto dash = first.find('-');
        if (dash != std::string::npos && first.back() != ':') { // a mapping's first line
            Mapping m;
            m.start = std::stoull(first.substr(0, dash), nullptr, 16);
            for (std::string field; fields >> field;)
                m.path = field; // the last field; a path with blanks keeps its last word
            out.push_back(std::move(m));
        } else if (!out.empty() && first == "Rss:") {
            std::uint64_t kib = 0;
            fields >> kib;
            out.back().rss = kib * 1024;
        }
    }
    return out;
}

} // namespace ringtest
