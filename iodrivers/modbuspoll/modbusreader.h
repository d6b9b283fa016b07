#pragma once
// The polling side of a Modbus complex: the requests (one per polled function and address of a
// node), the answers, and the reader thread that reads every request once per polling period and
// hands the answers to the device thread (signalReadyMessages, at most every 200 ms). Requests of
// a node and function at neighbouring addresses are read in one Modbus read and answered each
// apart, as if read alone: a read per register made a cycle of a thousand registers outlast its
// polling period. An answer
// the device thread was signalled for and has not taken when a newer answer to the same request
// comes is dropped (a failure only for a later failure): a device thread that keeps up gets every
// answer, one that falls behind the current values, and what waits for it stays bounded.
#include "core/types/timeulvo.h"
#include "iodrivers/core/pollthread.h"

#include <QByteArray>
#include <QHash>
#include <QPair>
#include <QList>
#include <QVector>

#include <atomic>
#include <memory>
#include <string>
#include <utility>

namespace modbuspoll {

class IoComplex;

struct ModBusRequest {
    int node = 0;
    int function = 0;  // 1 coils, 2 discrete inputs, 3 holding registers, 4 input registers
    quint16 address = 0;
    int count = 0;     // coils or registers
    bool operator==(const ModBusRequest& o) const
    {
        return node == o.node && function == o.function && address == o.address && count == o.count;
    }
};

inline uint qHash(const ModBusRequest& r, uint seed = 0)
{
    return ::qHash(qMakePair(qMakePair(r.node, r.function), qMakePair(int(r.address), r.count)), seed);
}

struct ModBusMessage {
    int node = 0;
    int function = 0;
    quint16 address = 0;
    bool ok = false; // the read answered exactly count items
    // count x 2 bytes: registers little-endian each; bits one byte each (0 or 1), the rest 0.
    // Held in place up to seven registers (every read an input makes), and moved, never copied,
    // on its way to the device thread: a reader makes thousands a cycle.
    std::string data;
    TimeUlvo time;
};

class ModBusReader : public iodrivers::PollThread<ModBusRequest, ModBusMessage> {
    Q_OBJECT
public:
    explicit ModBusReader(IoComplex* complex);
    ~ModBusReader() override;

    using PollThread::takeMessages;
    // The answers gathered so far, handed one by one to `deliver(ModBusMessage&)`.
    template <class Deliver>
    void takeMessages(Deliver&& deliver) { m_polls.takeEach(std::forward<Deliver>(deliver)); }
    // The answers waiting, and the cycles polled so far (for tests and benchmarks).
    int waitingMessages() const { return m_polls.waiting(); }
    quint64 cycles() const { return m_polls.cycles(); }

signals:
    void signalReadyMessages();

protected:
    void run() override;

private:
    // Requests of one node and function whose addresses touch or overlap, read as one (at most
    // what one Modbus read answers); `members` are their indices in the cycle's list. A span the
    // node refuses whole while it answers its members alone is read member by member from then on.
    struct Span {
        int node = 0;
        int function = 0;
        int address = 0;
        int count = 0;
        QVector<int> members;
        bool refused = false;
    };
    static QVector<Span> planReads(const QVector<ModBusRequest>& requests);
    // Reads the request at `index` alone and pushes its answer; true when it answered.
    bool readOne(quint64 version, int index, const ModBusRequest& r);
    // Pushes the members' answers out of one read of `span` (its registers or bits in `block`,
    // as ModBusMessage::data holds them), all taken at `time`.
    void pushSpan(quint64 version, const Span& span, const QVector<ModBusRequest>& requests, const char* block,
                  const TimeUlvo& time);

    IoComplex* m_complex;
    QVector<Span> m_plan;                    // reader thread only
    quint64 m_planVersion = ~quint64(0);     // the list of requests m_plan was made for
};

} // namespace modbuspoll
