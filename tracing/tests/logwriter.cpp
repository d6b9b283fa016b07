// A second process for the log file tests: a logger of program PROGRAM in ROOT/logs writes one line
// at the local minute MINUTE (yyyyMMddhhmm), so that its file has the name of that minute; then the
// program prints "1" and keeps the file open until it is killed (or its parent ends).
//
//   tracing_log_writer ROOT PROGRAM MINUTE
#include "tracing/localclock.h"
#include "tracing/logger.h"

#include <QString>

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

class FixedClock final : public traceulvo::Clock {
public:
    explicit FixedClock(traceulvo::LocalTicks at) : m_at(at) {}
    traceulvo::LocalTicks now() const override { return m_at; }

private:
    traceulvo::LocalTicks m_at;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4 || std::strlen(argv[3]) != 12) {
        std::fprintf(stderr, "usage: tracing_log_writer ROOT PROGRAM yyyyMMddhhmm\n");
        return 2;
    }
    // A test that fails before it ends this process leaves nothing running.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const QString minute = QString::fromLatin1(argv[3]);
    traceulvo::LocalFields at;
    at.year = minute.mid(0, 4).toInt();
    at.month = minute.mid(4, 2).toInt();
    at.day = minute.mid(6, 2).toInt();
    at.hour = minute.mid(8, 2).toInt();
    at.minute = minute.mid(10, 2).toInt();
    FixedClock clock(traceulvo::joinTicks(at));
    traceulvo::setClock(&clock);
    traceulvo::Logger logger(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]));
    logger.write(1, QStringLiteral("writer"), QStringLiteral("a line of another process"));
    if (logger.currentFile().isEmpty())
        return 1;
    std::printf("1\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
