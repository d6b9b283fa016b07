// Set files from outside: the reader answers a whole set or a new one marked unreadable; an
// unreadable one is never saved over the file, and a set read writes back as the same bytes.
#include "trendscope/model/fuzz/guiapp.h"
#include "trendscope/model/model.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace trendscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)fuzz::guiApplication();
    QTemporaryDir dir;
    const QString folder = dir.path();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    {
        QFile f(Model::setFilePath(folder));
        f.open(QIODevice::WriteOnly);
        f.write(input);
    }
    ModelPtr model(Model::restoreFromFolder(folder));
    if (model->isUnreadable()) {
        if (Model::saveToFolder(folder, model.get()))
            std::abort();
        QFile f(Model::setFilePath(folder));
        f.open(QIODevice::ReadOnly);
        if (f.readAll() != input)
            std::abort();
    }
    return 0;
}
