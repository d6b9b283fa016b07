// A child that saves a report set's profile over and over until it is killed: the set lives in a
// space under the folder given, its parameter list grows by one on each save. It prints the
// profile's path first, then the number of each save done.
#include "modelspace/tests/testspace.h"
#include "report_wizard/model.h"

#include <cstdio>

int main(int argc, char** argv)
{
    testspace::app();
    if (argc != 2)
        return 1;
    testspace::TestSpace space(QString::fromLocal8Bit(argv[1]));
    phm::RootModelPtr root(new phm::RootModel(QStringLiteral("Boiler1"), phm::UniqueId(3)));
    space.children().append(root);
    space.children().Create(&space, nullptr);
    auto* model = new report::Model;
    model->AddRef();
    std::printf("%s\n", (root->pathStorage() + QStringLiteral("/.ReportComposer")).toLocal8Bit().constData());
    std::fflush(stdout);
    QList<GID_Par> parameters;
    for (long long n = 1;; ++n) {
        parameters.append(GID_Par(std::uint16_t(n % 7), std::uint16_t(n % 65536)));
        // A large list makes each save take long enough to be cut.
        if (parameters.size() > 20000)
            parameters.clear();
        model->setParameters(parameters);
        if (!report::Model::saveToProfile(root.get(), model))
            return 2;
        std::printf("%lld\n", n);
        std::fflush(stdout);
    }
}
