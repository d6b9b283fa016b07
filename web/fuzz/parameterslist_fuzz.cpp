// The reading of the scheme parameter list on any bytes, twice in a row into one tree (the second
// reading compares versions with the first): it ends with a tree whose every id is found, and its
// published views agree with its schemes.
#include "web/schemes/conditionstree.h"
#include "web/schemes/conditiontreecreator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void check(ConditionsNode* node, ConditionsTree& tree)
{
    for (ConditionsNode* child : node->children()) {
        if (!tree.findNode(child->id()))
            std::abort();
        check(child, tree);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_web_parameterslist";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static QTemporaryDir folder;
    const QString file = folder.path() + QStringLiteral("/parameters.json");
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    ConditionsTree tree;
    for (int i = 0; i < 2; ++i) {
        ConditionTreeCreator creator(&tree);
        creator.read(file);
    }
    check(&tree, tree);
    if (tree.views().size() != tree.children().size())
        std::abort();
    return 0;
}
