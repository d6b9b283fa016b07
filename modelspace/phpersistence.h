#pragma once
// Model trees as Qt data streams. Each persistent class writes its records after an object
// reference head (its class name as a QByteArray and its record version as quint16); a reader
// finds the class by that name in a process-wide registry, builds an empty object and lets it read
// its fields with the version found in the stream. An empty reference is the class name
// "NullObject" alone.
//
// Streams are QDataStream version 17 in their default big-endian order; blocks marked raw
// (identities, parameters, value events) are copied as they lie in memory: little-endian. No record
// carries its length, so a reader must understand every record to find the next one.
//
// Failure: a reader that meets something it cannot take (a class that is not registered, a version
// newer than its own, a negative count, a count or a length that the rest of the stream cannot
// hold, an unknown variant type, a tree nested deeper than kMaxDepth) sets the stream's status to
// ReadCorruptData and logs why once; every reader stops at a status that is not Ok, so the caller
// checks `status()` after reading and keeps either a whole tree or nothing.
//
// Threads: the registry is filled while the library loads and only read afterwards.
#include "modelspace/schemespace_api.h"

#include <QByteArray>
#include <QDataStream>
#include <QString>

class QVariant;

namespace phm {
inline namespace PHM_GENERATION {

class QPersistence;

// One per persistent class: its stream name, its current record version and its constructor.
struct SCHEMESPACE_API QPersistenceClassFactory {
    QByteArray className;
    quint16 version;
    QPersistence* (*construct)();
};

class SCHEMESPACE_API QPersistence {
public:
    virtual ~QPersistence() = default;
    virtual const QPersistenceClassFactory& classFactory() const = 0;
    virtual void store(QDataStream& out) const = 0;
    // Reads the class's record as written at `version` (at most the registered version).
    virtual void restore(QDataStream& in, quint16 version) = 0;
};

// Registry. Adding a name again replaces its entry. Find answers null for an unknown name.
SCHEMESPACE_API void registerClassFactory(const QPersistenceClassFactory* factory);
SCHEMESPACE_API const QPersistenceClassFactory* findClassFactory(const QByteArray& className);

// The heads of a space profile and of a packed model stream.
SCHEMESPACE_API const QByteArray& spaceStreamHead();  // "Ulvo:phSpace"
SCHEMESPACE_API const QByteArray& modelStreamHead();  // "Ulvo:phModel"

// Writes an object reference; null writes "NullObject".
SCHEMESPACE_API void storeObject(QDataStream& out, const QPersistence* object);
// A new object that owns nothing yet, or null for "NullObject" and on failure (then the stream's
// status is not Ok). The caller takes ownership.
SCHEMESPACE_API QPersistence* restoreObject(QDataStream& in);

// Deepest nesting of models a reader accepts.
inline constexpr int kMaxDepth = 256;

// Bounded readers shared by the records: each answers false (and marks the stream corrupt) when the
// stream cannot hold what it announces.
namespace persist {
// Marks the stream corrupt and logs `why` once (a stream already failed stays quiet).
SCHEMESPACE_API void fail(QDataStream& in, const char* func, const QString& why);
SCHEMESPACE_API qint64 bytesLeft(const QDataStream& in);
SCHEMESPACE_API bool readRaw(QDataStream& in, void* data, int size);
SCHEMESPACE_API void writeRaw(QDataStream& out, const void* data, int size);
// A count of entries of at least `minEntryBytes` each.
SCHEMESPACE_API bool readCount(QDataStream& in, qint32& count, int minEntryBytes);
SCHEMESPACE_API bool readByteArray(QDataStream& in, QByteArray& out);
SCHEMESPACE_API bool readString(QDataStream& in, QString& out);
// Scalars, texts, byte arrays, dates and times, and registered user types; other types (whose Qt
// readers would trust their counts) are refused.
SCHEMESPACE_API bool readVariant(QDataStream& in, QVariant& out);
// The nesting level of the reader running on this thread (models inside models).
struct SCHEMESPACE_API DepthGuard {
    explicit DepthGuard(QDataStream& in);
    ~DepthGuard();
    bool ok;
};

// A vector of object references (smart pointers with get(), null allowed) as the records store
// it: the count, then each reference as storeObject writes it.
template <class Vector>
void storeObjects(QDataStream& out, const Vector& objects)
{
    out << qint32(objects.size());
    for (const auto& object : objects)
        storeObject(out, object.get());
}

// Appends the references of such a vector, each of at least `minObjectBytes`: "NullObject" as a
// null entry, an object of class `Object` as its reference. A reference to another class is
// deleted and fails the stream with `what` for `func`; a stream that fails stops the reading
// (what was read before stays appended).
template <class Object, class Vector>
void restoreObjects(QDataStream& in, Vector& objects, int minObjectBytes, const char* func, const char* what)
{
    using Reference = typename Vector::value_type;
    qint32 count = 0;
    if (!readCount(in, count, minObjectBytes))
        return;
    objects.reserve(objects.size() + count);
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        QPersistence* object = restoreObject(in);
        if (in.status() != QDataStream::Ok) {
            delete object;
            return;
        }
        if (!object) {
            objects.append(Reference());
            continue;
        }
        Object* typed = dynamic_cast<Object*>(object);
        if (!typed) {
            delete object;
            fail(in, func, QString::fromLatin1(what));
            return;
        }
        objects.append(Reference(typed));
    }
}
} // namespace persist

} // namespace PHM_GENERATION
} // namespace phm
