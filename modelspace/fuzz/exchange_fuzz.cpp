// Model exchange files of the older generation from outside (plain, named after the device, or
// zipped): loading one writes nothing outside the space's storage folder and the private
// temporary folder, and leaves the register naming only models of the trees.
#include "modelspace/fuzz/fuzzapp.h"
#include "modelspace/fuzz/fuzzspace.h"
#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

namespace {
const bool g_quiet = fuzzapp::silenceAll();
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    fuzzapp::app();
    // The first byte chooses the form of the exchange file, the rest is its content.
    static const char* const kNames[] = {"input.Mnemoscheme4", "input.Mnemoscheme3", "input.Mnemoscheme4.zip"};
    const char* const name = kNames[data[0] % 3];
    QTemporaryDir dir;
    const QString project = dir.path() + QStringLiteral("/project");
    FuzzSpace space(project);
    space.load();
    const QString file = dir.path() + QLatin1Char('/') + QString::fromLatin1(name);
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            return 0;
        f.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1));
    }
    if (!space.isLegacyModelFile(file, false))
        std::abort();
    space.loadModelFromCompressFile(file, nullptr);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    // The register names only models of the trees (a model of a partly read tree would dangle).
    const phm::ModelVector all = space.allModels();
    for (auto it = space.regObjects().cbegin(); it != space.regObjects().cend(); ++it) {
        bool found = false;
        for (const phm::ModelPtr& model : all)
            found = found || model.get() == it.value();
        if (!found)
            std::abort();
    }
    for (const QString& path : fuzzapp::everything(dir.path()))
        if (path != project && !path.startsWith(project + QLatin1Char('/')) && path != file)
            std::abort();
    return 0;
}
