#pragma once
// Trace pages of the test's own: a program that links fakepages.cpp (with its symbols exported)
// answers every ulvo::Tracer::createThreadPage with a page that keeps its lines and its table's
// values, so tests read what the storage proxy shows on its page.
#include <map>
#include <string>
#include <vector>

namespace fakepages {

struct Snapshot {
    bool exists = false;
    bool released = false;
    std::vector<std::string> lines;
    std::map<int, std::string> names;
    std::map<int, long long> values;
};

// The page created last under this name (Windows-1251).
Snapshot page(const std::string& name);
bool traced(const std::string& name, const std::string& part);
void clear();

} // namespace fakepages
