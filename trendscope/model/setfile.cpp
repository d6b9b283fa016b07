// The set file and the stream records of the model, its groups and the graph vector.
//
// File (Qt data stream, version 17, big-endian except the raw fields):
//   QByteArray "Ulvo.Oscillograph"
//   envelope: QByteArray class name ("NullObject" alone for none), quint16 version, record
//
// "OscillographModel" 1        | "Group" 1
//   qint32 n, n group envelopes |   qint32 n, n graph envelopes
//   current time: 8 raw bytes   |   qint64 scale
//   quint32 mode                |   qint32 marker x, qint32 marker y
//   bookmark list               |   quint32 n, n qint32 marker positions
//   bool fastenTime             |   bool expanded
//   bool showMarkers            |   qint32 panel height
#include "core/types/corelog.h"
#include "platform/win/replacefile.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <memory>

namespace trendscope {

namespace {

constexpr int kStreamVersion = 17; // QDataStream::Qt_5_6
const QByteArray kFormatId = QByteArrayLiteral("Ulvo.Oscillograph");
// The fewest bytes an envelope takes: the length word of its class name.
constexpr int kMinEnvelopeBytes = 4;

phm::QPersistence* constructGroup() { return new Group; }
phm::QPersistence* constructModel() { return new Model; }

const phm::QPersistenceClassFactory kGroupFactory{QByteArrayLiteral("Group"), 1, &constructGroup};
const phm::QPersistenceClassFactory kModelFactory{QByteArrayLiteral("OscillographModel"), 1, &constructModel};

// Registered as the library is loaded, before any set is read.
const bool kRegistered = [] {
    Model::registerStreamClasses();
    return true;
}();

} // namespace

void Model::registerStreamClasses()
{
    phm::registerClassFactory(&kGroupFactory);
    phm::registerClassFactory(&kModelFactory);
    registerGraphClasses();
}

const phm::QPersistenceClassFactory& Group::factory() { return kGroupFactory; }
const phm::QPersistenceClassFactory& Model::factory() { return kModelFactory; }

// ---------------------------------------------------------------------------------------------
void ComponentVector::store(QDataStream& out) const
{
    out << static_cast<qint32>(size());
    for (const ComponentPtr& c : *this)
        phm::storeObject(out, c.get());
}

void ComponentVector::restore(QDataStream& in)
{
    qint32 n = 0;
    if (!phm::persist::readCount(in, n, kMinEnvelopeBytes))
        return;
    reserve(size() + n);
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        std::unique_ptr<phm::QPersistence> object(phm::restoreObject(in));
        if (!object || in.status() != QDataStream::Ok)
            continue;
        if (auto* c = dynamic_cast<Component*>(object.get())) {
            object.release();
            if (Component* kept = checkKindOfRead(c))
                append(ComponentPtr(kept));
        }
    }
}

// ---------------------------------------------------------------------------------------------
void Group::store(QDataStream& out) const
{
    m_graphs.store(out);
    out << static_cast<qint64>(m_scaleTime);
    out << static_cast<qint32>(m_marker.x()) << static_cast<qint32>(m_marker.y());
    out << static_cast<quint32>(m_markers.positions.size());
    for (int x : m_markers.positions)
        out << static_cast<qint32>(x);
    out << m_expandedPanel << static_cast<qint32>(m_heightPanel);
}

void Group::restore(QDataStream& in, quint16)
{
    // A vector may hold envelopes of any class, groups and models too: hostile nesting is
    // bounded before it can exhaust the stack.
    const phm::persist::DepthGuard depth(in);
    if (!depth.ok)
        return;
    ComponentVector graphs;
    graphs.restore(in);
    qint64 scale = 0;
    qint32 x = 0, y = 0;
    quint32 count = 0;
    in >> scale >> x >> y >> count;
    if (in.status() != QDataStream::Ok) {
        phm::persist::fail(in, "trendscope::Group::restore", QStringLiteral("truncated group"));
        return;
    }
    if (count > static_cast<quint64>(phm::persist::bytesLeft(in)) / 4) {
        phm::persist::fail(in, "trendscope::Group::restore", QStringLiteral("marker count %1 beyond the data").arg(count));
        return;
    }
    QVector<int> positions;
    positions.reserve(static_cast<int>(count));
    for (quint32 i = 0; i < count; ++i) {
        qint32 p = 0;
        in >> p;
        positions.append(p);
    }
    bool expanded = true;
    qint32 height = 0;
    in >> expanded >> height;
    if (in.status() != QDataStream::Ok) {
        phm::persist::fail(in, "trendscope::Group::restore", QStringLiteral("truncated group"));
        return;
    }
    m_graphs = graphs;
    m_scaleTime = clampScaleTime(scale);
    m_marker = QPoint(x, y);
    m_markers.positions = positions;
    m_markers.current = -1;
    m_expandedPanel = expanded;
    m_heightPanel = height;
}

// ---------------------------------------------------------------------------------------------
void Model::store(QDataStream& out) const
{
    out << static_cast<qint32>(m_groups.size());
    for (const GroupPtr& g : m_groups)
        phm::storeObject(out, g.get());
    const qint64 time = m_currentTime.value();
    phm::persist::writeRaw(out, &time, 8);
    out << static_cast<quint32>(m_mode);
    out << m_bookmarks;
    out << m_fastenTime << m_showMarkers;
}

void Model::restore(QDataStream& in, quint16)
{
    const phm::persist::DepthGuard depth(in);
    if (!depth.ok)
        return;
    qint32 n = 0;
    if (!phm::persist::readCount(in, n, kMinEnvelopeBytes))
        return;
    QList<GroupPtr> groups;
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        std::unique_ptr<phm::QPersistence> object(phm::restoreObject(in));
        if (!object || in.status() != QDataStream::Ok)
            continue;
        if (auto* g = dynamic_cast<Group*>(object.get())) {
            object.release();
            groups.append(GroupPtr(g));
        }
    }
    qint64 time = 0;
    if (in.status() != QDataStream::Ok || !phm::persist::readRaw(in, &time, 8))
        return;
    quint32 mode = 0;
    in >> mode;
    BookmarkList bookmarks;
    in >> bookmarks;
    bool fasten = true, show = false;
    in >> fasten >> show;
    if (in.status() != QDataStream::Ok) {
        phm::persist::fail(in, "trendscope::Model::restore", QStringLiteral("truncated model"));
        return;
    }
    m_groups = groups;
    m_currentTime = TimeUlvo(time);
    m_mode = static_cast<ModeModel>(mode);
    m_bookmarks = bookmarks;
    m_fastenTime = fasten;
    m_showMarkers = show;
}

// ---------------------------------------------------------------------------------------------
QString Model::setFilePath(const QString& folder) { return folder + QDir::separator() + QStringLiteral(".Oscillograph"); }

bool Model::saveToFolder(const QString& folder, const Model* model)
{
    if (model && model->m_unreadable) {
        ulvoCritical("trendscope::Model::saveToFolder") << "the set in" << folder << "could not be read; it is not saved over";
        return false;
    }
    if (!QDir().mkpath(folder)) {
        ulvoWarning("trendscope::Model::saveToFolder") << QStringLiteral("QDir().mkpath(%1)").arg(folder);
        return false;
    }
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << kFormatId;
        phm::storeObject(out, model);
    }
    win::ReplaceStep failed = win::ReplaceStep::None;
    const QByteArray path = QFile::encodeName(setFilePath(folder));
    if (!win::replaceFile(path.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), {}, &failed)) {
        const int error = errno;
        ulvoCritical("trendscope::Model::saveToFolder") << "cannot save" << path << "step" << static_cast<int>(failed) << std::strerror(error);
        return false;
    }
    return true;
}

Model* Model::restoreFromFolder(const QString& folder)
{
    registerStreamClasses();
    QDir().mkpath(folder);
    QFile file(setFilePath(folder));
    if (!file.exists() || file.size() == 0)
        return new Model;
    auto unreadable = [&](const QString& why) {
        ulvoCritical("trendscope::Model::restoreFromFolder") << "the set" << file.fileName() << "is unreadable:" << why;
        auto* fresh = new Model;
        fresh->m_unreadable = true;
        return fresh;
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    const QByteArray bytes = file.readAll();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(kStreamVersion);
    QByteArray id;
    if (!phm::persist::readByteArray(in, id))
        return unreadable(QStringLiteral("no format id"));
    std::unique_ptr<phm::QPersistence> object(phm::restoreObject(in));
    if (in.status() != QDataStream::Ok)
        return unreadable(QStringLiteral("damaged, truncated, newer or unknown contents"));
    if (auto* model = dynamic_cast<Model*>(object.get())) {
        object.release();
        return model;
    }
    // "NullObject" or an object of another class: a new set.
    return new Model;
}

bool Model::saveToStorage(phm::Model* space, const Model* model)
{
    if (!space)
        return false;
    return saveToFolder(space->pathStorage(), model);
}

Model* Model::restoreFromStorage(phm::Model* space)
{
    if (!space)
        return new Model;
    return restoreFromFolder(space->pathStorage());
}

} // namespace trendscope
