#pragma once
// The private folder of one benchmark run, so that a benchmark leaves nothing behind: made below
// $TMPDIR (else /tmp), it holds the registry, the runtime folder (named objects), the data,
// temporary, project and log folders (the environment roots point into it) and whatever the
// benchmark writes itself; it is removed with all it holds when the run ends.
//
//   int main(int argc, char** argv)
//   {
//       benchscratch::Folder scratch; // first, before anything reads the roots
//       ...
//   }
//
// or ULVO_BENCHMARK_MAIN() in place of BENCHMARK_MAIN().
#include "platform/win/envnames.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace benchscratch {

class Folder {
public:
    Folder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-bench-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("cannot create the benchmark's folder");
            std::exit(1);
        }
        m_path = pattern;
        ::setenv(win::env::kRegistry, (m_path + "/registry.db").c_str(), 1);
        for (const char* name : {win::env::kRuntimeDir, win::env::kAppData, win::env::kUserData, win::env::kTemp,
                                 win::env::kLogDir, win::env::kProjects}) {
            const std::string folder = m_path + "/" + name;
            ::mkdir(folder.c_str(), 0700);
            ::setenv(name, folder.c_str(), 1);
        }
    }
    ~Folder()
    {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace benchscratch

#define ULVO_BENCHMARK_MAIN()                                                                                    \
    int main(int argc, char** argv)                                                                               \
    {                                                                                                              \
        benchscratch::Folder scratch;                                                                              \
        benchmark::Initialize(&argc, argv);                                                                        \
        if (benchmark::ReportUnrecognizedArguments(argc, argv))                                                    \
            return 1;                                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                                       \
        benchmark::Shutdown();                                                                                     \
        return 0;                                                                                                  \
    }
