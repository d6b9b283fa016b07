// A child that saves a large set over and over until it is killed: 64 groups of 32 graphs, the
// current time counting the saves. After each save it prints the count on stdout.
#include "fixture.h"

#include "trendscope/model/model.h"

#include <QCoreApplication>

#include <cstdio>

using namespace trendscope;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 1;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    ModelPtr model(new Model);
    for (int g = 0; g < 64; ++g) {
        GroupPtr group(new Group);
        for (int c = 0; c < 32; ++c) {
            const auto kind = c % 4 == 0 ? Component::Kind::Logic : Component::Kind::Analog;
            group->appendComponent(new fixture::FakeGraph(kind, QStringLiteral("graph %1.%2").arg(g).arg(c)));
        }
        model->appendGroupForLoading(group.get());
    }
    for (qint64 n = 1;; ++n) {
        model->setCurrentTime(TimeUlvo(n));
        if (!Model::saveToFolder(folder, model.get()))
            return 2;
        std::printf("%lld\n", static_cast<long long>(n));
        std::fflush(stdout);
    }
}
