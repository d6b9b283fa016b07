#pragma once
// The service host's runs in the explorer's tests: its trace written to log files, those files
// read back, and the demonstration's project prepared by DemoStation with free station ports.
#include <QString>

#include <filesystem>
#include <string>

namespace hosttest {

// The host's trace goes to log files (where it has a trace window nobody sees it offscreen).
void traceToFile();

// Every trace log of the running test, concatenated.
std::string traceLogs();

// The demonstration's project in the test's folder with free station ports (never the
// machine's 1001), prepared by DemoStation: its records made, the host's station project set.
// Answers the project's folder, or an empty text with what DemoStation said in `said`.
QString prepareProject(QString* said);

// The folder prepareProject() prepares (below the running test's own).
QString projectFolder();

// The programs' folder again below the test's own: hard links where the file system allows,
// copies elsewhere. The libraries find each other and their folder from where they are, so a
// test adds files (a driver, assets) to its copy without touching the build's.
bool mirrorPrograms(const std::filesystem::path& from, const std::filesystem::path& to);

} // namespace hosttest
