#pragma once
// What pages and tables need of the space that holds them (the trace viewer's page space):
// - the sets of live models: a model enters in its constructor and leaves in its destructor, and
//   the trace thread delivers a queued message or table update only to a model still in them;
// - the space's observers, told about tables made and destroyed and about page renames;
// - the log file, written when logging and logging to file are both on (the host decides).
// The host outlives every page and table made with it. Everything here runs on the trace thread.
#include "platform/win/wintypes.h"

#include <QString>

namespace mvc {
class MvcCommand;
}

namespace traceulvo {

class PageModel;
class TableModel;

class ModelHost {
public:
    virtual void addLivePage(PageModel* page) = 0;
    virtual void removeLivePage(PageModel* page) = 0;
    virtual void addLiveTable(TableModel* table) = 0;
    virtual void removeLiveTable(TableModel* table) = 0;

    // Delivers the command to the observers of the space.
    virtual void notifySpace(mvc::MvcCommand& command) = 0;

    // Told after a page's messages changed (a message came, or the page was cleared) and after a
    // table's items changed, once the model's own observers heard it: one listener follows every
    // model of the space without an observer entry in each.
    virtual void pageUpdated(PageModel*) {}
    virtual void tableUpdated(TableModel*) {}

    // Whether lines go to the log file now (logging and logging to file both on): pages build
    // a line only then.
    virtual bool logsToFile() const = 0;
    // One line for the log file, when logging and logging to file are both on.
    virtual void writeLogLine(DWORD threadId, const QString& source, const QString& text) = 0;

protected:
    ~ModelHost() = default;
};

} // namespace traceulvo
