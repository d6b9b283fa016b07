// A viewer process that saves its space without end, for the tests that kill it while it saves:
//   schemespace_test_saver <project folder> <models>
// Prints "saving <n>" before each save and changes every model's name between saves.
//   schemespace_test_saver <project folder> <models> pack <file>
// Packs the first model into the file without end, printing "packing <n>" before each packing
// and changing the model's content between them.
#include "testspace.h"

#include <QFile>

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
    if (argc >= 5 && QByteArray(argv[3]) == "pack") {
        const phm::ModelPtr model = space.children().first();
        const QString target = QString::fromLocal8Bit(argv[4]);
        for (int n = 0;; ++n) {
            QFile content(model->pathStorage() + QStringLiteral("/content.bin"));
            if (content.open(QIODevice::WriteOnly))
                content.write(QByteArray(200000 + n % 5 * 1000, char('a' + n % 26)));
            content.close();
            std::printf("packing %d\n", n);
            std::fflush(stdout);
            space.saveToFile(target, model);
        }
    }
    for (int n = 0;; ++n) {
        for (const phm::ModelPtr& model : space.children())
            model->setProperty("generation", QString::number(n).repeated(n % 7 + 1));
        std::printf("saving %d\n", n);
        std::fflush(stdout);
        space.save();
    }
}
