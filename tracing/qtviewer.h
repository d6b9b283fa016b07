#pragma once
// The trace viewer with Qt widgets: the IViewer that the trace thread feeds (viewerfeed.h). Its
// calls come from the trace thread and only queue work for the GUI thread, where the window
// (ViewerFrame) is made, fed and deleted; nothing here ever waits for the GUI thread. When the
// application ends first, its windows are deleted with it (their places saved).
#include "tracing/viewerfeed.h"

#include <QList>

#include <memory>

namespace traceulvo {

class ViewerFrame;

// A new viewer (the factory that TraceUlvo installs). Puts the default page picture into image 0
// of the page images when it is attached.
std::unique_ptr<IViewer> makeQtViewer();

// The viewer windows that exist now (GUI thread).
QList<ViewerFrame*> viewerFrames();

} // namespace traceulvo
