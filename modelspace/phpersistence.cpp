/*
 * Writes trees of persistent objects to a data stream and rebuilds them, checking counts and
 * lengths against the bytes left before acting on them. storeObject puts a class head before the
 * object's own fields; restoreObject reads that head, asks the registry for a factory and hands
 * the rest of the reading to the new object. The readers in persist peek at a length word first,
 * so a bad one is refused before Qt reads it. The stream's status is their shared error state:
 * once it is not Ok, later reads return at once.
 */
#include "modelspace/phpersistence.h"

#include "core/types/corelog.h"

#include <QHash>
#include <QIODevice>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

// The table is built on the first call, so a factory registered during another unit's static
// initialisation already finds it. It keeps bare pointers: a factory must live as long as lookups
// can return it.
QHash<QByteArray, const QPersistenceClassFactory*>& registry()
{
    static QHash<QByteArray, const QPersistenceClassFactory*> table;
    return table;
}

const QByteArray kNullObject = QByteArrayLiteral("NullObject");

thread_local int t_depth = 0;

// The 32-bit big-endian word at the reading position, without consuming it.
bool peekWord(const QDataStream& in, quint32& word, qint64 offset = 0)
{
    QIODevice* device = in.device();
    if (!device)
        return false;
    const QByteArray bytes = device->peek(offset + 4);
    if (bytes.size() < offset + 4)
        return false;
    // Unsigned bytes keep values above 127 from being sign-extended. The most significant byte
    // comes first on any machine: 00 00 01 02 gives 258.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + offset);
    word = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | quint32(p[3]);
    return true;
}

} // namespace

void registerClassFactory(const QPersistenceClassFactory* factory)
{
    if (factory)
        registry().insert(factory->className, factory);
}

const QPersistenceClassFactory* findClassFactory(const QByteArray& className)
{
    return registry().value(className, nullptr);
}

const QByteArray& spaceStreamHead()
{
    static const QByteArray head = QByteArrayLiteral("Ulvo:phSpace");
    return head;
}

const QByteArray& modelStreamHead()
{
    static const QByteArray head = QByteArrayLiteral("Ulvo:phModel");
    return head;
}

void storeObject(QDataStream& out, const QPersistence* object)
{
    if (!object) {
        out << kNullObject;
        return;
    }
    const QPersistenceClassFactory& factory = object->classFactory();
    // The version goes out as quint16, the width restoreObject reads back; changing one side alone
    // shifts everything after it.
    out << factory.className << quint16(factory.version);
    object->store(out);
}

QPersistence* restoreObject(QDataStream& in)
{
    if (in.status() != QDataStream::Ok)
        return nullptr;
    QByteArray className;
    if (!persist::readByteArray(in, className))
        return nullptr;
    // A null reference has no version after its name, so this return must come before the version
    // is read, or two bytes of the next record would be lost.
    if (className == kNullObject)
        return nullptr;
    quint16 version = 0;
    in >> version;
    if (in.status() != QDataStream::Ok) {
        persist::fail(in, "phm::restoreObject", QStringLiteral("truncated object head"));
        return nullptr;
    }
    const QPersistenceClassFactory* factory = findClassFactory(className);
    if (!factory) {
        persist::fail(in, "phm::restoreObject",
                      QStringLiteral("unknown class %1").arg(QString::fromLatin1(className.toPercentEncoding())));
        return nullptr;
    }
    // An older record is accepted and its version handed to restore(). With version 3 registered,
    // 2 passes and 4 is refused.
    if (factory->version < version) {
        ulvoCritical("phm::restoreObject")
            << "Restored old version from archive with new version. To need update of application!"
            << className << version;
        in.setStatus(QDataStream::ReadCorruptData);
        return nullptr;
    }
    QPersistence* object = factory->construct ? factory->construct() : nullptr;
    if (!object) {
        persist::fail(in, "phm::restoreObject", QStringLiteral("no memory for %1").arg(QString::fromLatin1(className)));
        return nullptr;
    }
    object->restore(in, version);
    // restore() returns nothing, so the status is the only sign of failure. A half-read object is
    // deleted here and does not reach the caller.
    if (in.status() != QDataStream::Ok) {
        delete object;
        return nullptr;
    }
    return object;
}

namespace persist {

void fail(QDataStream& in, const char* func, const QString& why)
{
    // Tested before setStatus, so an error passed up through nested readers is logged with its
    // first reason only. QDataStream ignores setStatus once a failure is set.
    if (in.status() == QDataStream::Ok)
        ulvoCritical(func) << "stream refused:" << why;
    in.setStatus(QDataStream::ReadCorruptData);
}

qint64 bytesLeft(const QDataStream& in)
{
    QIODevice* device = in.device();
    return device ? device->bytesAvailable() : 0;
}

bool readRaw(QDataStream& in, void* data, int size)
{
    if (in.status() != QDataStream::Ok)
        return false;
    if (in.readRawData(static_cast<char*>(data), size) != size) {
        fail(in, "phm::persist::readRaw", QStringLiteral("truncated"));
        return false;
    }
    return true;
}

void writeRaw(QDataStream& out, const void* data, int size)
{
    out.writeRawData(static_cast<const char*>(data), size);
}

bool readCount(QDataStream& in, qint32& count, int minEntryBytes)
{
    count = 0;
    if (in.status() != QDataStream::Ok)
        return false;
    qint32 n = 0;
    in >> n;
    if (in.status() != QDataStream::Ok) {
        fail(in, "phm::persist::readCount", QStringLiteral("truncated count"));
        return false;
    }
    if (n < 0) {
        fail(in, "phm::persist::readCount", QStringLiteral("negative count %1").arg(n));
        return false;
    }
    // The product is taken in 64 bits because a large count times the entry size can overflow 32.
    // A count of 1000 with entries of 8 bytes needs 8000; with 500 left it is refused before the
    // caller reserves memory. A minEntryBytes of 0 switches this bound off.
    if (minEntryBytes > 0 && qint64(n) * minEntryBytes > bytesLeft(in)) {
        fail(in, "phm::persist::readCount",
             QStringLiteral("count %1 exceeds the %2 bytes left").arg(n).arg(bytesLeft(in)));
        return false;
    }
    count = n;
    return true;
}

bool readByteArray(QDataStream& in, QByteArray& out)
{
    out.clear();
    if (in.status() != QDataStream::Ok)
        return false;
    quint32 length = 0;
    if (!peekWord(in, length)) {
        fail(in, "phm::persist::readByteArray", QStringLiteral("truncated length"));
        return false;
    }
    // 0xFFFFFFFF is Qt's mark for a null array, with no bytes after it. The length word was only
    // peeked, so bytesLeft still counts its 4 bytes: length 10 passes with 14 left and fails with
    // 13.
    if (length != 0xFFFFFFFFu && qint64(length) > bytesLeft(in) - 4) {
        fail(in, "phm::persist::readByteArray", QStringLiteral("length %1 exceeds the stream").arg(length));
        return false;
    }
    in >> out;
    return in.status() == QDataStream::Ok;
}

bool readString(QDataStream& in, QString& out)
{
    out.clear();
    if (in.status() != QDataStream::Ok)
        return false;
    quint32 length = 0;
    if (!peekWord(in, length)) {
        fail(in, "phm::persist::readString", QStringLiteral("truncated length"));
        return false;
    }
    // The text is streamed as UTF-16 and its length counts bytes, so an odd length cannot be
    // right: 6 gives three code units, 7 is refused.
    if (length != 0xFFFFFFFFu && (qint64(length) > bytesLeft(in) - 4 || (length & 1u))) {
        fail(in, "phm::persist::readString", QStringLiteral("length %1 does not fit the stream").arg(length));
        return false;
    }
    in >> out;
    if (in.status() != QDataStream::Ok) {
        fail(in, "phm::persist::readString", QStringLiteral("truncated text"));
        return false;
    }
    return true;
}

bool readVariant(QDataStream& in, QVariant& out)
{
    out = QVariant();
    if (in.status() != QDataStream::Ok)
        return false;
    quint32 type = 0;
    if (!peekWord(in, type)) {
        fail(in, "phm::persist::readVariant", QStringLiteral("truncated variant"));
        return false;
    }
    // Nothing has been consumed yet: the cases only look ahead, and the read after the switch
    // starts again at the type word.
    switch (type) {
    case QMetaType::UnknownType:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QChar:
    case QMetaType::QDate:
    case QMetaType::QTime:
    case QMetaType::QDateTime:
    case QMetaType::Long:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::ULong:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::Float:
    case QMetaType::SChar:
    case QMetaType::QUuid:
        break;
    case QMetaType::QString:
    case QMetaType::QByteArray: {
        // type, null flag, then the length word of the text or the bytes
        quint32 length = 0;
        if (!peekWord(in, length, 5)) {
            fail(in, "phm::persist::readVariant", QStringLiteral("truncated variant"));
            return false;
        }
        // The 9 bytes are the type (4), the null flag (1) and the length (4), all still unread: a
        // text of 6 bytes needs 15 left.
        if (length != 0xFFFFFFFFu && qint64(length) > bytesLeft(in) - 9) {
            fail(in, "phm::persist::readVariant", QStringLiteral("variant length %1 exceeds the stream").arg(length));
            return false;
        }
        break;
    }
    case QMetaType::User: {
        // type, null flag, then the type's name: only types this process knows, whose own
        // readers are trusted
        quint32 length = 0;
        if (!peekWord(in, length, 5) || length == 0xFFFFFFFFu || length > 256) {
            fail(in, "phm::persist::readVariant", QStringLiteral("bad user type name"));
            return false;
        }
        const QByteArray head = in.device()->peek(9 + qint64(length));
        if (head.size() < 9 + qint64(length)) {
            fail(in, "phm::persist::readVariant", QStringLiteral("truncated variant"));
            return false;
        }
        const QByteArray name = head.mid(9);
        // The name is passed as a C string, so a terminating zero counted in the stored length
        // does not disturb the lookup.
        const int id = QMetaType::type(name.constData());
        if (id == QMetaType::UnknownType || !QMetaType::isRegistered(id)) {
            fail(in, "phm::persist::readVariant",
                 QStringLiteral("unknown variant type %1").arg(QString::fromLatin1(name.toPercentEncoding())));
            return false;
        }
        break;
    }
    default:
        fail(in, "phm::persist::readVariant", QStringLiteral("variant type %1 is not accepted").arg(type));
        return false;
    }
    in >> out;
    if (in.status() != QDataStream::Ok) {
        fail(in, "phm::persist::readVariant", QStringLiteral("unreadable variant"));
        return false;
    }
    return true;
}

// Counts first and compares afterwards: at a limit of 256 the 256th nested guard is still ok and
// the 257th fails the stream. A constructor cannot stop its caller, so the reader has to test ok
// or the status.
DepthGuard::DepthGuard(QDataStream& in) : ok(++t_depth <= kMaxDepth)
{
    if (!ok)
        fail(in, "phm::persist::DepthGuard", QStringLiteral("models nested deeper than %1").arg(kMaxDepth));
}

// Runs for a refused guard too, because the constructor counted that one as well; otherwise the
// thread's depth would stay too high for later reads.
DepthGuard::~DepthGuard() { --t_depth; }

} // namespace persist

} // namespace PHM_GENERATION
} // namespace phm
