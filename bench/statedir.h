#pragma once
// Where a benchmark keeps what it installs and what it keeps from run to run (npm peers, working
// folders): a folder of the benchmarks' own, never the build folder, so that a build folder that
// another user made, or a read-only one, still runs them. ULVO_BENCH_STATE names it; by default it
// is ulvo/bench below the user's cache ($XDG_CACHE_HOME, else ~/.cache). Made private (0700).
//
//   const std::string peers = benchstate::folder("web_channel/node"); // made if missing
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace benchstate {

inline std::string root()
{
    if (const char* named = std::getenv("ULVO_BENCH_STATE"); named && *named)
        return named;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache)
        return std::string(cache) + "/ulvo/bench";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.cache/ulvo/bench";
}

// The folder `name` below the root, made (with the root) when missing; the program ends with the
// reason when it cannot be made.
inline std::string folder(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path base = root();
    const fs::path path = base / name;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec || !fs::is_directory(path)) {
        std::fprintf(stderr, "cannot make the benchmarks' folder %s (%s): set ULVO_BENCH_STATE to a folder of yours\n",
                     path.c_str(), ec.message().c_str());
        std::exit(1);
    }
    fs::permissions(base, fs::perms::owner_all, fs::perm_options::replace, ec);
    return path.string();
}

} // namespace benchstate
