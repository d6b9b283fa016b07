// A viewer process that saves its space without end, for the tests that kill it while it saves:
//   schemespace_test_saver <project folder> <models>
// Prints "saving <n>" before each save and changes every model's name between saves.
#include "testspace.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    testspace::app();
    testspace::TestSpace space(QString::fromLocal8Bit(argv[1]));
    space.load();
    const int models = QString::fromLocal8Bit(argv[2]).toInt();
    while (space.children().size() < models) {
        phm::ModelPtr root(new phm::RootModel(QStringLiteral("Model %1").arg(space.children().size()), phm::UniqueId::generate()));
        space._slotCreateModel(root, nullptr);
    }
    for (int n = 0;; ++n) {
        for (const phm::ModelPtr& model : space.children())
            model->setProperty("generation", QString::number(n).repeated(n % 7 + 1));
        std::printf("saving %d\n", n);
        std::fflush(stdout);
        space.save();
    }
}
