// report_writer_child REPORT_PATH: writes a table of values of 100,000 lines (one analog parameter
// at 1 s over 99,999 s) from the in-memory data server's history to REPORT_PATH, as the wizard's
// report task runs it; prints "writing" when the history has been answered and "done" at the end.
// The kill test ends it with SIGKILL at random moments.
#include "report_wizard/buildertests/buildertesting.h"
#include "report_wizard/builders/parsertxt.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    QCoreApplication app(argc, argv);
    DevRuntimeInstall();
    inmemory::store().reset();
    inmemory::registerWithRuntime();
    {
        inmemory::ModelSession session(false);
        buildertesting::addParameter(1, CDescribeOfParameter::TypeAnalog, "Давление", "P1", 2, "МПа");
        const qint64 t0 = buildertesting::kMarch2024;
        buildertesting::ModelRef model = buildertesting::makeModel({buildertesting::gid(1)}, t0, t0 + 99'999 * buildertesting::kSecond);
        TxtReportTableValue builder(model.get());
        builder.setReportFile(QString::fromLocal8Bit(argv[1]));
        std::atomic<bool> done{false};
        QObject::connect(&builder, &Parser::finished, &builder, [&] { done = true; }, Qt::DirectConnection);
        QThreadPool::globalInstance()->start([&builder] { builder.run(); });
        bool answered = false;
        testsupport::pumpUntil([&] {
            if (!answered) {
                for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory()) {
                    const CValueEvent events[] = {buildertesting::analog(t0 - 1, 1.5f), buildertesting::analog(t0 + 50'000 * buildertesting::kSecond, 2.5f)};
                    inmemory::store().answerHistory(r.serial, events, 2);
                    inmemory::store().endHistory(r.serial);
                    answered = true;
                    std::printf("writing\n");
                    std::fflush(stdout);
                }
            }
            return done.load();
        }, std::chrono::minutes(5));
        QThreadPool::globalInstance()->waitForDone();
    }
    inmemory::registerWithRuntime(false);
    std::printf("done\n");
    std::fflush(stdout);
    return 0;
}
