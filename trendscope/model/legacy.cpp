// Sets stored by the older generation in its tagged archive: converted once into a model.
//
// "CGraphModel" record (little-endian, read only):
//   graph vector (DWORD count, tagged objects) | DWORD unused | 8-byte current time | DWORD mode
//   | DWORD unused | int32 marker x, int32 marker y | schema > 1: DWORD count, 8-byte times
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include "core/types/corelog.h"
#include "platform/storage/storage.h"

#include <QCoreApplication>

#include <memory>

namespace trendscope {

namespace {
IPersistence* createLegacyModel() { return new Model; }
CRTFactory g_legacyModel{"CGraphModel", 2, &createLegacyModel};
const CRTFactory& g_registered = RegisterFactory(g_legacyModel);
} // namespace

const CRTFactory& Model::legacyFactory() { return g_registered; }

Model* Model::restoreFromLegacyStorage(stg::Storage& storage)
{
    std::unique_ptr<stg::Stream> stream;
    if (FAILED(storage.openStream(u"GraphModel", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &stream)) || !stream)
        return nullptr;
    std::uint64_t size = 0;
    if (FAILED(stream->size(&size)) || size == 0)
        return nullptr;
    CStreamFile file(std::move(stream));
    CArchPersist ar(&file, CArchPersist::load);
    std::unique_ptr<IPersistence> object = ar.ReadObject();
    if (ar.Failed()) {
        ulvoWarning("trendscope::Model::restoreFromLegacyStorage")
            << "the older set is damaged:" << QString::fromStdString(ar.FailReason());
        return nullptr;
    }
    auto* model = dynamic_cast<Model*>(object.get());
    if (!model) {
        ulvoWarning("trendscope::Model::restoreFromLegacyStorage") << "the older set's stream holds no set";
        return nullptr;
    }
    object.release();
    return model;
}

void ComponentVector::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    DWORD n = 0;
    if (!ar.ReadCount(&n))
        return;
    for (DWORD i = 0; i < n && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> object = ar.ReadObject();
        if (ar.Failed())
            return;
        if (auto* c = dynamic_cast<Component*>(object.get())) {
            object.release();
            if (Component* kept = checkKindOfRead(c))
                append(ComponentPtr(kept));
        }
    }
}

void Model::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    const WORD schema = ar.GetSchema();
    ComponentVector graphs;
    graphs.Serialize(ar);
    DWORD unused = 0, mode = 0, unused2 = 0;
    qint64 time = 0;
    std::int32_t x = 0, y = 0;
    if (ar.Failed() || !ar.ReadValue(unused) || !ar.ReadValue(time) || !ar.ReadValue(mode) || !ar.ReadValue(unused2) ||
        !ar.ReadValue(x) || !ar.ReadValue(y))
        return;
    BookmarkList bookmarks;
    if (schema > 1) {
        DWORD count = 0;
        if (!ar.ReadValue(count))
            return;
        const std::uint64_t left = ar.GetFile() ? ar.GetFile()->Remaining() : 0;
        if (count > left / 8) {
            ar.Fail("bookmark count beyond the data");
            return;
        }
        std::vector<qint64> times(count);
        for (DWORD i = 0; i < count; ++i)
            if (!ar.ReadValue(times[i]))
                return;
        // Comments in the stored order, so they read Bookmark_1, Bookmark_2, ... by time.
        for (qint64 t : times)
            bookmarks.add(Bookmark{bookmarks.uniqueComment(QCoreApplication::translate("trendscope::Model", "Bookmark")), TimeUlvo(t)});
    }
    m_currentTime = TimeUlvo(time);
    m_mode = static_cast<ModeModel>(mode);
    m_bookmarks = bookmarks;
    layoutLogicLanes(graphs);
    GroupPtr group(new Group);
    for (const ComponentPtr& c : graphs)
        group->appendComponent(c.get());
    group->setMarkerPoint(QPoint(x, y));
    m_groups.append(group);
}

} // namespace trendscope
