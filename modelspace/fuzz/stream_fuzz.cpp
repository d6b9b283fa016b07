// Model streams from outside: the reader ends on every input, keeps a whole tree or none, and a
// tree it read writes back to bytes that read back to the same bytes.
#include "modelspace/phmodel.h"

#include <QCoreApplication>
#include <QDataStream>

#include <cstdint>
#include <cstdlib>

namespace {
const bool g_quiet = [] {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return true;
}();

QByteArray store(const phm::QPersistence* object)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(17);
    phm::storeObject(out, object);
    return bytes;
}

// Trees from streams are never created in a space: their parent links are cut here.
void release(const phm::ModelPtr& model)
{
    if (!model)
        return;
    for (const phm::ModelPtr& child : model->children())
        release(child);
    model->setChild(phm::ModelVector());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    QDataStream in(input);
    in.setVersion(17);
    phm::QPersistence* object = phm::restoreObject(in);
    if (in.status() != QDataStream::Ok && object)
        std::abort(); // a failed read hands out nothing
    phm::ModelPtr model(dynamic_cast<phm::Model*>(object));
    if (object && !model)
        delete object;
    if (model) {
        const QByteArray once = store(model.get());
        QDataStream again(once);
        again.setVersion(17);
        phm::ModelPtr back(dynamic_cast<phm::Model*>(phm::restoreObject(again)));
        if (!back || store(back.get()) != once)
            std::abort();
        release(back);
    }
    release(model);
    return 0;
}
