#pragma once
// The records that travel from the calling threads to the trace thread through the page space's
// two queues.
#include "tracing/msg.h"
#include "tracing/pendingqueue.h"

#include <QString>

#include <cstdint>

namespace traceulvo {

class PageModel;
class TableModel;

// A trace message on its way to its page. The page is named by its address and its serial: the
// trace thread hands the message over only to a page that still lives and has that serial.
class PendingReport final : public MsgReport {
public:
    // Stamped now; the target is set when it is known (under the tracer lock).
    PendingReport(const QString& text, ulvo::TraceColor color) : MsgReport(text, nullptr, color) {}
    void setPage(PageModel* page, quint64 pageSerial)
    {
        MsgReport::setPage(page);
        m_pageSerial = pageSerial;
    }
    quint64 pageSerial() const { return m_pageSerial; }

private:
    quint64 m_pageSerial = 0;
};

// A change of a table item, or the removal of all items, on its way to its table.
struct TransportMsgTable {
    enum Kind : int {
        RemoveAll = 0,
        ItemName = 1135,
        ItemValue = 1136,
        ItemValueSuffix = 1137,
    };
    TableModel* table = nullptr;
    quint64 tableSerial = 0;
    int item = 0;
    QString text;
    int kind = ItemName;
};

using MessageQueue = PendingQueue<PendingReport>;
using TableQueue = PendingQueue<TransportMsgTable>;

} // namespace traceulvo
