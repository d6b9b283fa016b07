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
#include <QtEndian>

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

// Zero bytes appended to a file that failed, to tell a file that ends too early (its reader
// then runs on past the file's end) from one that lies inside (its reader stops where it did).
constexpr int kTruncationProbeBytes = 1 << 20;

// The reason found while one set file is read on this thread: the head of an envelope that its
// reader will refuse (a class that is not registered, a version newer than the registered one).
struct FaultProbe {
    Model::ReadFault fault = Model::ReadFault::None;
    QString className;
};
thread_local FaultProbe* t_probe = nullptr;

// Looks at the head of the envelope at the reading position, without consuming it.
void probeEnvelopeHead(QDataStream& in)
{
    if (!t_probe || t_probe->fault != Model::ReadFault::None || in.status() != QDataStream::Ok || !in.device())
        return;
    const QByteArray word = in.device()->peek(4);
    if (word.size() < 4)
        return;
    const quint32 length = qFromBigEndian<quint32>(word.constData());
    if (length == 0xFFFFFFFFu || length > 4096)
        return;
    const QByteArray head = in.device()->peek(4 + qint64(length) + 2);
    if (head.size() < 4 + qint64(length) + 2)
        return;
    const QByteArray name = head.mid(4, int(length));
    if (name == "NullObject")
        return;
    const quint16 version = qFromBigEndian<quint16>(head.constData() + 4 + length);
    const phm::QPersistenceClassFactory* factory = phm::findClassFactory(name);
    if (!factory) {
        t_probe->fault = Model::ReadFault::Unknown;
        t_probe->className = QString::fromLatin1(name.toPercentEncoding(" _.:<>"));
    } else if (factory->version < version) {
        t_probe->fault = Model::ReadFault::Newer;
        t_probe->className = QStringLiteral("%1 %2").arg(QString::fromLatin1(name)).arg(version);
    }
}

// Every envelope of a set (the model, its groups, their graphs) is read here.
phm::QPersistence* restoreEnvelope(QDataStream& in)
{
    probeEnvelopeHead(in);
    return phm::restoreObject(in);
}

struct SetRead {
    std::unique_ptr<phm::QPersistence> object;
    QDataStream::Status status = QDataStream::Ok;
    qint64 stoppedAt = 0; // the reading position where the reader stopped
};

// The format id and the model's envelope of a set file's bytes.
SetRead readSetBytes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QDataStream in(&buffer);
    in.setVersion(kStreamVersion);
    SetRead read;
    QByteArray id;
    if (phm::persist::readByteArray(in, id))
        read.object.reset(restoreEnvelope(in));
    read.status = in.status();
    read.stoppedAt = buffer.pos();
    if (read.status != QDataStream::Ok)
        read.object.reset();
    return read;
}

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
        std::unique_ptr<phm::QPersistence> object(restoreEnvelope(in));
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
        std::unique_ptr<phm::QPersistence> object(restoreEnvelope(in));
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

QString Model::besideFilePath(const QString& folder, int index)
{
    const QString first = setFilePath(folder) + QStringLiteral(".new");
    return index == 0 ? first : first + QLatin1Char('.') + QString::number(index);
}

QString Model::readFaultText() const
{
    switch (m_readFault) {
    case ReadFault::None:
        return QString();
    case ReadFault::Unopened:
        return QStringLiteral("файл не открывается (%1)").arg(m_readFaultDetail);
    case ReadFault::Damaged:
        return QStringLiteral("файл повреждён");
    case ReadFault::Truncated:
        return QStringLiteral("файл обрезан (его конец утерян)");
    case ReadFault::Newer:
        return QStringLiteral("набор записан более новой версией программы (%1); обновите программу").arg(m_readFaultDetail);
    case ReadFault::Unknown:
        return QStringLiteral("в файле неизвестный класс «%1»").arg(m_readFaultDetail);
    }
    return QString();
}

namespace {

bool writeSetFile(const QString& path, const Model* model, const char* func)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(kStreamVersion);
        out << kFormatId;
        phm::storeObject(out, model);
    }
    win::ReplaceStep failed = win::ReplaceStep::None;
    const QByteArray name = QFile::encodeName(path);
    if (!win::replaceFile(name.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), {}, &failed)) {
        const int error = errno;
        ulvoCritical(func) << "cannot save" << name << "step" << static_cast<int>(failed) << std::strerror(error);
        return false;
    }
    return true;
}

// A set file that exists and is not empty, read whole: the model, or null with the reason why
// not in `fault` (None for "NullObject" or an object of another class: a new set) and its
// detail in `detail`.
Model* readSetFile(QFile& file, Model::ReadFault& fault, QString& detail)
{
    fault = Model::ReadFault::None;
    if (!file.open(QIODevice::ReadOnly)) {
        fault = Model::ReadFault::Unopened;
        detail = file.errorString();
        return nullptr;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    FaultProbe probe;
    t_probe = &probe;
    SetRead read = readSetBytes(bytes);
    t_probe = nullptr;
    if (read.status == QDataStream::Ok) {
        if (auto* model = dynamic_cast<Model*>(read.object.get())) {
            read.object.release();
            return model;
        }
        return nullptr;
    }
    if (probe.fault != Model::ReadFault::None) {
        fault = probe.fault;
        detail = probe.className;
    } else if (read.status == QDataStream::ReadPastEnd) {
        fault = Model::ReadFault::Truncated;
    } else {
        // A count or a length beyond what is left: a file cut short, or one that lies. Given
        // more bytes, the reader of a cut file runs on past the end of what it had.
        const SetRead probed = readSetBytes(bytes + QByteArray(kTruncationProbeBytes, '\0'));
        fault = probed.status == QDataStream::Ok || probed.stoppedAt > bytes.size() ? Model::ReadFault::Truncated
                                                                                     : Model::ReadFault::Damaged;
    }
    return nullptr;
}

} // namespace

bool Model::saveToFolder(const QString& folder, const Model* model)
{
    if (model && model->isUnreadable()) {
        ulvoCritical("trendscope::Model::saveToFolder") << "the set in" << folder << "could not be read; it is not saved over";
        return false;
    }
    if (!QDir().mkpath(folder)) {
        ulvoWarning("trendscope::Model::saveToFolder") << QStringLiteral("QDir().mkpath(%1)").arg(folder);
        return false;
    }
    return writeSetFile(setFilePath(folder), model, "trendscope::Model::saveToFolder");
}

bool Model::saveBesideUnreadable(const QString& folder, const Model* model)
{
    if (!model || !model->isUnreadable()) {
        ulvoCritical("trendscope::Model::saveBesideUnreadable") << "nothing to save beside the set file in" << folder;
        return false;
    }
    if (!QDir().mkpath(folder)) {
        ulvoWarning("trendscope::Model::saveBesideUnreadable") << QStringLiteral("QDir().mkpath(%1)").arg(folder);
        return false;
    }
    QString target = model->m_besidePath;
    if (target.isEmpty() || QFileInfo(target).path() != QFileInfo(setFilePath(folder)).path())
        target = besideFilePath(folder);
    // A file that appeared there since the set was read, where a free name was chosen, is some
    // other work: kept, and this work goes to the next free name.
    if (!model->m_besideOwned && QFileInfo(target).size() > 0) {
        int index = 0;
        while (QFileInfo(besideFilePath(folder, index)).size() > 0)
            ++index;
        target = besideFilePath(folder, index);
    }
    if (!writeSetFile(target, model, "trendscope::Model::saveBesideUnreadable"))
        return false;
    model->m_besidePath = target;
    model->m_besideOwned = true;
    ulvoWarning("trendscope::Model::saveBesideUnreadable") << "the set in" << folder << "could not be read; the work on it is saved in"
                                                           << target;
    return true;
}

Model* Model::restoreFromFolder(const QString& folder)
{
    registerStreamClasses();
    QDir().mkpath(folder);
    QFile file(setFilePath(folder));
    if (!file.exists() || file.size() == 0)
        return new Model;
    ReadFault fault = ReadFault::None;
    QString detail;
    if (Model* model = readSetFile(file, fault, detail))
        return model;
    if (fault == ReadFault::None)
        return new Model; // "NullObject" or an object of another class: a new set
    // The files beside, in turn: the first readable one is shown (and saved over), the first
    // free one takes the work; a damaged one is kept as it is, never written over.
    Model* shown = nullptr;
    QString besidePath;
    bool besideOwned = false;
    for (int index = 0;; ++index) {
        QFile beside(besideFilePath(folder, index));
        besidePath = beside.fileName();
        if (!beside.exists() || beside.size() == 0)
            break;
        ReadFault besideFault = ReadFault::None;
        QString besideDetail;
        shown = readSetFile(beside, besideFault, besideDetail);
        if (besideFault == ReadFault::None) {
            besideOwned = true; // a set, or "NullObject" (nothing of the user's to keep)
            break;
        }
        ulvoCritical("trendscope::Model::restoreFromFolder") << "the set saved beside it," << beside.fileName() << ", is unreadable too";
    }
    const bool restoredBeside = shown != nullptr;
    if (!shown)
        shown = new Model;
    shown->m_readFault = fault;
    shown->m_readFaultDetail = detail;
    shown->m_unreadableFile = file.fileName();
    shown->m_restoredBeside = restoredBeside;
    shown->m_besidePath = besidePath;
    shown->m_besideOwned = besideOwned;
    ulvoCritical("trendscope::Model::restoreFromFolder") << "the set" << file.fileName() << "is unreadable:" << shown->readFaultText()
                                                        << (restoredBeside ? "; the set saved beside it is shown" : "");
    return shown;
}

bool Model::saveToStorage(phm::Model* space, const Model* model)
{
    if (!space)
        return false;
    if (model && model->isUnreadable())
        return saveBesideUnreadable(space->pathStorage(), model);
    return saveToFolder(space->pathStorage(), model);
}

Model* Model::restoreFromStorage(phm::Model* space)
{
    if (!space)
        return new Model;
    return restoreFromFolder(space->pathStorage());
}

} // namespace trendscope
