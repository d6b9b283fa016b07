// TraceUlvo shows its viewer with Qt widgets: the factory is installed when the library is
// loaded, and asked only while a QApplication exists.
#include "tracing/qtviewer.h"

namespace {
const bool g_installed = [] {
    traceulvo::setViewerFactory(&traceulvo::makeQtViewer);
    return true;
}();
} // namespace
