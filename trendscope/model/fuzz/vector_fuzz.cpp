// Graph vectors and bookmark lists from outside (clipboard, drags, set files): the readers stay
// within the bytes given and mark the stream when they stop early.
#include "trendscope/model/bookmark.h"
#include "trendscope/model/component.h"
#include "trendscope/model/fuzz/guiapp.h"

#include <QDataStream>

#include <cstdint>

using namespace trendscope;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    (void)fuzz::guiApplication();
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<int>(size));
    for (int version : {17, static_cast<int>(QDataStream::Qt_DefaultCompiledVersion)}) {
        QDataStream in(input);
        in.setVersion(version);
        ComponentVector v;
        v.restore(in);
        QDataStream again(input);
        again.setVersion(version);
        BookmarkList list;
        again >> list;
        if (again.status() == QDataStream::Ok) {
            QByteArray out;
            QDataStream w(&out, QIODevice::WriteOnly);
            w.setVersion(version);
            w << list;
            BookmarkList back;
            QDataStream r(out);
            r.setVersion(version);
            r >> back;
            if (r.status() != QDataStream::Ok || back.size() != list.size())
                __builtin_trap();
        }
    }
    return 0;
}
