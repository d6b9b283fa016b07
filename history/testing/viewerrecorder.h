#pragma once
// Records what the history devices ask of the trace viewer and the pages they make: thread pages
// (with their names, icons and lines), child pages, the viewer's caption and tray icon. A test
// program that links viewerrecorder.cpp stands in for these calls of the tracing library (the
// dynamic linker resolves the libraries' calls to the program first); link it together with the
// runtime's tracerecorder.cpp, which records the messages of the common and thread pages.
#include "platform/win/wintypes.h"

#include <string>
#include <vector>

namespace viewerrecorder {

struct Page {
    int id = 0;            // order of creation, from 1
    int parent = 0;        // 0 for a thread page
    std::string name;      // the last name given (Windows-1251 or UTF-8 as the caller wrote it)
    bool threadPage = false;
    bool withIcon = false;
    unsigned thread = 0;   // the creating thread
    int released = 0;      // releases of the owning handle
};

struct Line {
    int page = 0;
    std::string text;
    std::string text2;
    unsigned color = 0;
};

std::vector<Page> pages();
std::vector<Line> lines();
// Lines of the pages whose name is `name` (the last name given).
std::vector<Line> linesOf(const std::string& name);
bool anyLineContains(const std::string& part);
std::vector<std::string> captions();
int trayIcons();
void clear();

} // namespace viewerrecorder
