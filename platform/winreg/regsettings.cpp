/*
 * Lets QSettings work on a registry subtree. The file it opens is only a small marker naming a
 * registry path, and the format's read and write functions turn to the registry instead.
 * registrySettingsFile makes the marker and moves its modification time unless the last read is
 * known to be current, so that QSettings calls readSettings again. That fills the map and leaves a
 * snapshot for the marker; writeSettings compares the new map with the snapshot and writes the
 * differences in one transaction. The per-marker state is shared under one mutex, which is not
 * held while a transaction runs.
 */
#include "platform/winreg/regsettings.h"

#include "platform/mfc/qcodepage.h"

#include "platform/win/errors.h"
#include "platform/win/replacefile.h"
#include "platform/winreg/regdb.h"
#include "platform/winreg/regname.h"
#include "platform/winreg/winreg.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDataStream>
#include <QFile>
#include <QFileDevice>
#include <QStringList>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unordered_map>

namespace win {
namespace {

using reg::Base;
using reg::KeyId;
using reg::Query;
using reg::Tx;

// Begins REG_BINARY data that holds a streamed QVariant instead of plain bytes. encode and decode
// must agree on it: if it changed, variants already stored would read back as raw byte arrays.
constexpr char kVariantMagic[8] = {'\0', 'Q', 'V', 'a', 'r', 'n', 't', '\1'};
constexpr char kMarkerHeader[] = "ulvo registry settings\n";
// Fixed for writing and reading alike, so that data stored under one Qt version can be read under
// another.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_5_15;

// Windows-1251 through the code-page tables: the text codecs of Qt open a converter for every
// call, which would cost more than the registry itself.
QString from1251(std::string_view bytes) { return cp1251::toQString(bytes); }
QString from1251(const QByteArray& bytes) { return from1251(std::string_view(bytes.constData(), bytes.size())); }

// The Windows-1251 form of `s`; false when a character has none or is NUL.
bool to1251(const QString& s, std::string& out)
{
    out.clear();
    out.reserve(static_cast<std::size_t>(s.size()));
    for (QChar ch : s) {
        char16_t u = ch.unicode();
        if (u > 0 && u < 0x80) {
            out.push_back(static_cast<char>(u));
            continue;
        }
        // NUL is refused because it ends a string in REG_SZ and REG_MULTI_SZ data; a text holding
        // one would come back cut short.
        int byte = u ? cp1251::fromUnicode(u) : -1;
        if (byte < 0)
            return false;
        out.push_back(static_cast<char>(byte));
    }
    return true;
}

bool fits1251(const QString& s)
{
    std::string ignored;
    return to1251(s, ignored);
}

// When a character has no form, this gives just the part before it, so callers check first with
// fits1251, splitSettingsKey or Target::valid.
std::string bytes1251(const QString& s)
{
    std::string out;
    to1251(s, out);
    return out;
}

// ---- values ---------------------------------------------------------------------------------

QByteArray variantBytes(const QVariant& v, bool* ok)
{
    // QVariant's stream operator only warns for a type without stream operators; ask first.
    QByteArray probe;
    {
        QDataStream s(&probe, QIODevice::WriteOnly);
        s.setVersion(kStreamVersion);
        *ok = QMetaType::save(s, v.userType(), v.constData());
    }
    // The length is given because the first byte is NUL; taken as a C string the magic would be
    // empty.
    QByteArray out(kVariantMagic, sizeof kVariantMagic);
    if (*ok) {
        // Append puts the stream behind the magic; plain WriteOnly would overwrite it.
        QDataStream s(&out, QIODevice::WriteOnly | QIODevice::Append);
        s.setVersion(kStreamVersion);
        s << v;
        *ok = s.status() == QDataStream::Ok;
    }
    return out;
}

// Picks a native registry type where there is a fitting one and otherwise falls through to the
// streamed variant at the end. False means the type cannot be streamed, and data must then not be
// stored. The native forms do not keep the exact Qt type: a bool true becomes REG_DWORD 1 and
// decodes as the int 1.
bool encode(const QVariant& v, DWORD& type, QByteArray& data)
{
    auto dword = [&](quint32 x) {
        type = REG_DWORD;
        data = QByteArray(4, '\0');
        // Lowest byte first whatever the host's byte order: 0x01020304 is stored as 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<char>(x >> (8 * i));
        return true;
    };
    auto qword = [&](quint64 x) {
        type = REG_QWORD;
        data = QByteArray(8, '\0');
        for (int i = 0; i < 8; ++i)
            data[i] = static_cast<char>(x >> (8 * i));
        return true;
    };
    switch (v.userType()) {
    case QMetaType::UnknownType:
        type = REG_NONE;
        data.clear();
        return true;
    case QMetaType::QString:
        if (fits1251(v.toString())) {
            type = REG_SZ;
            data = QByteArray::fromStdString(bytes1251(v.toString()));
            // Registry strings carry their terminator inside the data; decode cuts it off again.
            data.append('\0');
            return true;
        }
        break;
    case QMetaType::QStringList: {
        const QStringList list = v.toStringList();
        // An empty string inside the list would look like its end: "a", "", "b" would read back as
        // just "a". Such lists, and those with characters outside the code page, are streamed
        // instead. A plain "a", "b" is stored as a NUL b NUL NUL, and an empty list as one NUL.
        bool plain = true;
        for (const QString& s : list)
            plain = plain && !s.isEmpty() && fits1251(s);
        if (plain) {
            type = REG_MULTI_SZ;
            data.clear();
            for (const QString& s : list)
                data.append(QByteArray::fromStdString(bytes1251(s))).append('\0');
            data.append('\0');
            return true;
        }
        break;
    }
    case QMetaType::QByteArray:
        // A byte array that itself begins with the magic would be taken for a variant on reading,
        // so it is wrapped in one.
        if (!v.toByteArray().startsWith(QByteArray(kVariantMagic, sizeof kVariantMagic))) {
            type = REG_BINARY;
            data = v.toByteArray();
            return true;
        }
        break;
    case QMetaType::Bool: return dword(v.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::SChar:
    case QMetaType::Long:
    case QMetaType::LongLong: {
        qlonglong x = v.toLongLong();
        // decode reads a REG_DWORD as a signed int, so the int range decides: -1 is stored as
        // FFFFFFFF and comes back as -1, while 2147483648 needs a REG_QWORD.
        return x >= INT_MIN && x <= INT_MAX ? dword(static_cast<quint32>(x)) : qword(static_cast<quint64>(x));
    }
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::UChar:
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        qulonglong x = v.toULongLong();
        if (x <= UINT_MAX)
            return dword(static_cast<quint32>(x));
        // REG_QWORD is read back signed, so larger numbers are streamed; 18446744073709551615
        // would otherwise return as -1.
        if (x <= static_cast<qulonglong>(LLONG_MAX))
            return qword(x);
        break;
    }
    default: break;
    }
    bool ok = false;
    type = REG_BINARY;
    data = variantBytes(v, &ok);
    return ok;
}

// Reads what any program may have stored, so nothing about the data is assumed: a number of the
// wrong size, an unknown type or a damaged variant comes back as the raw bytes, not as an error.
QVariant decode(DWORD type, const QByteArray& data)
{
    auto number = [&](int size) {
        quint64 x = 0;
        for (int i = size - 1; i >= 0; --i)
            x = (x << 8) | static_cast<quint8>(data[i]);
        return x;
    };
    switch (type) {
    case REG_NONE:
        return data.isEmpty() ? QVariant() : QVariant(data);
    case REG_SZ:
    case REG_EXPAND_SZ: {
        // Everything after the first NUL is dropped, and a missing terminator is tolerated.
        // REG_EXPAND_SZ text is returned with its variables unexpanded.
        int end = data.indexOf('\0');
        return from1251(end < 0 ? data : data.left(end));
    }
    case REG_MULTI_SZ: {
        QStringList list;
        int start = 0;
        while (start < data.size()) {
            int end = data.indexOf('\0', start);
            // The last string may lack its terminator; it then runs to the end of the data.
            if (end < 0)
                end = data.size();
            // An empty string marks the end of the list, and bytes behind it are ignored.
            if (end == start)
                break;
            list.append(from1251(data.mid(start, end - start)));
            start = end + 1;
        }
        return list;
    }
    case REG_DWORD:
        if (data.size() == 4)
            return static_cast<int>(static_cast<quint32>(number(4)));
        break;
    case REG_QWORD:
        if (data.size() == 8)
            return static_cast<qlonglong>(number(8));
        break;
    case REG_BINARY:
        if (data.startsWith(QByteArray(kVariantMagic, sizeof kVariantMagic))) {
            QDataStream s(data.mid(sizeof kVariantMagic));
            s.setVersion(kStreamVersion);
            QVariant v;
            s >> v;
            // Accepted only when the stream read without error and used up all the bytes; trailing
            // or missing bytes make it plain binary data.
            if (s.status() == QDataStream::Ok && s.atEnd())
                return v;
        }
        break;
    default: break;
    }
    return data;
}

// ---- paths ----------------------------------------------------------------------------------

struct Target {
    // Must be checked first: when it is false the other members may be empty or filled only up to
    // the part that failed.
    bool valid = false;
    Base base;
    std::vector<std::string> parts; // Windows-1251
    QString canonical;              // root name and parts, "\" between them
};

// Accepts both slashes, any case of the root's name and surplus separators.
// "hkey_classes_root/.txt//shell" gives the local machine root with prefix Software, Classes, the
// parts ".txt" and "shell", and canonical "HKEY_CLASSES_ROOT\.txt\shell". Only the root's spelling
// is normalised; the parts keep their case, so canonical paths have to be folded before they are
// compared.
Target parseTarget(const QString& path)
{
    Target t;
    QStringList parts = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\')).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return t;
    static const struct {
        const char* name;
        KeyId id;
        bool classes;
    } roots[] = {{"HKEY_CURRENT_USER", reg::kCurrentUser, false},
                 {"HKEY_LOCAL_MACHINE", reg::kLocalMachine, false},
                 {"HKEY_CLASSES_ROOT", reg::kLocalMachine, true},
                 {"HKEY_USERS", reg::kUsers, false}};
    const QString rootName = parts.takeFirst();
    for (const auto& r : roots) {
        if (rootName.compare(QLatin1String(r.name), Qt::CaseInsensitive) != 0)
            continue;
        t.base.id = r.id;
        t.base.predefined = true;
        if (r.classes)
            t.base.prefix = {"Software", "Classes"};
        t.canonical = QLatin1String(r.name);
        for (const QString& p : parts) {
            std::string bytes;
            // A part without a Windows-1251 form cannot name a key, so the target stays invalid.
            if (!to1251(p, bytes))
                return t;
            t.parts.push_back(std::move(bytes));
            t.canonical += QLatin1Char('\\') + p;
        }
        t.valid = true;
        break;
    }
    return t;
}

QString markerFolder() { return QString::fromStdString(registryPath()) + QStringLiteral("-qsettings"); }

QByteArray markerContent(const QString& path) { return QByteArray(kMarkerHeader) + path.toUtf8() + '\n'; }

Target targetOfMarker(const QByteArray& content)
{
    if (!content.startsWith(kMarkerHeader))
        return {};
    // sizeof counts the terminating NUL, which is not in the file, hence the 1 less.
    QByteArray path = content.mid(static_cast<int>(sizeof kMarkerHeader) - 1);
    if (path.endsWith('\n'))
        path.chop(1);
    return parseTarget(QString::fromUtf8(path));
}

void reportOnce(const char* text, const QString& detail)
{
    // One flag serves all messages: after the first report of any kind the later ones are silent.
    static std::atomic<bool> told{false};
    if (!told.exchange(true))
        std::fprintf(stderr, "registry settings: %s: %s\n", text, detail.toLocal8Bit().constData());
}

// The marker's modification time moves forward by at least a millisecond, so that QSettings,
// which keeps what it read as long as its file looks unchanged, reads the registry again.
void touchMarker(const QString& file)
{
    QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Taking the later of the clock and the old time plus 1 ms keeps the time moving even when the
    // clock was set back: an old time of 5000 ms with the clock at 4000 gives 5001, which is
    // written as 5 s and 1000000 ns.
    qint64 oldMs = static_cast<qint64>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    qint64 ms = std::max(static_cast<qint64>(now.tv_sec) * 1000 + now.tv_nsec / 1000000, oldMs + 1);
    timespec times[2] = {{0, UTIME_OMIT}, {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000}};
    ::utimensat(AT_FDCWD, name.constData(), times, 0);
}

// ---- what a settings object last read or wrote ----------------------------------------------

struct Entry {
    // type and data are the registry's form, value is what QSettings was given or gave.
    // writeSettings needs both, since a value counts as unchanged when either still matches.
    DWORD type = REG_NONE;
    QByteArray data;
    QVariant value;
};
using Snapshot = std::map<std::string, Entry>; // by folded Windows-1251 settings key
using SnapshotPtr = std::shared_ptr<const Snapshot>;

// Per marker file: what its settings object last read or wrote, and the registry's epoch when
// QSettings last read it through readSettings (none after a write: QSettings then holds its own
// view, which may lack what others wrote meanwhile). Markers known to hold their path are not
// read again by registrySettingsFile.
struct MarkerState {
    // Never null: writeSettings dereferences it without a check, so whoever replaces it must
    // supply at least an empty snapshot.
    SnapshotPtr snapshot = std::make_shared<const Snapshot>();
    // Zero stands for no read to rely on and makes registrySettingsFile touch the marker.
    std::uint64_t readAtEpoch = 0;
    bool verified = false;
};
struct Snapshots {
    // Guards byFile and also the marker table inside registrySettingsFile. References into byFile
    // are used only while it is held.
    std::mutex mutex;
    std::unordered_map<std::string, MarkerState> byFile;
};

Snapshots& snapshots()
{
    // Never freed, so a settings object that is still flushed while static objects are being
    // destroyed finds it intact.
    static Snapshots* s = new Snapshots;
    return *s;
}

// A subtree as read at one epoch of the registry, kept while the registry does not change so
// that opening a settings object on an unchanged registry reads nothing. Used only inside
// transaction bodies, which the registry connection runs one at a time.
struct SubtreeRead {
    std::uint64_t epoch = 0;
    QSettings::SettingsMap map;
    SnapshotPtr snapshot;
};
std::unordered_map<std::string, SubtreeRead>& subtreeReads()
{
    static auto* reads = new std::unordered_map<std::string, SubtreeRead>;
    return *reads;
}

// The key path joined with "/" and then the value name: Software, App and "Size" give
// "Software/App/Size". The default value, whose name is empty, becomes "Software/App/.", because a
// settings key cannot end in an empty part.
QString settingsKey(const std::vector<std::string>& keyPath, std::string_view name)
{
    QString key;
    for (const std::string& part : keyPath)
        key += from1251(part) + QLatin1Char('/');
    return name.empty() ? key + QLatin1Char('.') : key + from1251(name);
}

// The key path and value name of a settings key, in Windows-1251; false when it has no such form.
bool splitSettingsKey(const QString& key, std::vector<std::string>& keyPath, std::string& name)
{
    // The reverse of settingsKey: the last part is the value name and those before it are the key
    // path. Empty parts vanish, so "App//Size" means the same as "App/Size". "." is special only
    // as the last part; further up it is an ordinary key name.
    QStringList parts = key.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        return false;
    keyPath.clear();
    for (int i = 0; i < parts.size(); ++i) {
        const QString& p = parts[i];
        std::string bytes;
        if (!to1251(p, bytes) || p.contains(QLatin1Char('\\')))
            return false;
        if (i + 1 < parts.size())
            keyPath.push_back(std::move(bytes));
        else
            name = p == QLatin1String(".") ? std::string() : std::move(bytes);
    }
    return true;
}

// Whether a registry value has a settings key that leads back to it: no "/" in its names, no
// value named ".", no byte without a character.
bool visible(const std::vector<std::string>& keyPath, std::string_view name)
{
    // What splitSettingsKey refuses or reads otherwise: "/" splits, "\\" and NUL have no place in
    // a settings key, an empty part vanishes and "." names the default value.
    auto plain = [](std::string_view part) { return part.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos; };
    // An empty name passes, as it is the default value and has the settings key ".".
    if (name == "." || !plain(name))
        return false;
    for (const std::string& part : keyPath)
        if (part.empty() || !plain(part))
            return false;
    return true;
}

// The Windows-1251 settings key of a visible value, as bytes1251(settingsKey(keyPath, name)).
std::string settingsKeyBytes(const std::vector<std::string>& keyPath, std::string_view name)
{
    // Builds the bytes directly, which saves converting each value's key to QString and back
    // during a read.
    std::string key;
    for (const std::string& part : keyPath)
        key.append(part).push_back('/');
    key.append(name.empty() ? std::string_view(".") : name);
    return key;
}

// The name is the key under which the marker's state is kept, so reading, writing and
// registrySettingsFile must all arrive at the same string. A device that is not a file gives an
// empty name.
QString fileOf(QIODevice& device)
{
    auto* file = qobject_cast<QFileDevice*>(&device);
    return file ? file->fileName() : QString();
}

bool readSettings(QIODevice& device, QSettings::SettingsMap& map)
{
    const QString file = fileOf(device);
    const Target target = targetOfMarker(device.readAll());
    SnapshotPtr snapshot;
    std::uint64_t epoch = 0;
    bool ok = target.valid;
    if (ok) {
        // Folded, so that spellings of one path that differ only in case share one remembered
        // read.
        const std::string memoKey = reg::foldName(bytes1251(target.canonical));
        DWORD rc = reg::transact(false, [&](Tx& tx) -> DWORD {
            // May run twice (see transact): start afresh.
            map.clear();
            snapshot.reset();
            epoch = tx.epoch();
            if (tx.cacheable()) {
                auto memo = subtreeReads().find(memoKey);
                if (memo != subtreeReads().end() && memo->second.epoch == tx.epoch()) {
                    // Both copies are cheap: the Qt map shares its data until one side is changed,
                    // and the snapshot is a shared pointer to constant data.
                    map = memo->second.map;
                    snapshot = memo->second.snapshot;
                    return ERROR_SUCCESS;
                }
            }
            auto fresh = std::make_shared<Snapshot>();
            KeyId root = 0;
            DWORD found = tx.locate(target.base, target.parts, false, root);
            // A missing key is not a failure: it reads as empty settings, and the key is created
            // by the first write that sets a value.
            if (found && found != ERROR_FILE_NOT_FOUND)
                return found;
            if (found == ERROR_SUCCESS) {
                // Paths relative to the target key, by key id. The target itself has the empty
                // path, so its own values get settings keys without a "/".
                std::unordered_map<KeyId, std::vector<std::string>> paths;
                paths[root] = {};
                {
                    // SQLite works off a recursive query first in, first out when no order is
                    // given, so a parent's row comes before those of its children and its path is
                    // already known when they arrive. The root is left out because it is entered
                    // above.
                    Query q = tx.query("WITH RECURSIVE t(id, parent, name) AS (SELECT id, NULL, name FROM keys WHERE id = ?1"
                                       " UNION ALL SELECT k.id, k.parent, k.name FROM keys k JOIN t ON k.parent = t.id)"
                                       " SELECT id, parent, name FROM t WHERE id <> ?1");
                    q.bind(1, root);
                    while (q.next()) {
                        auto parent = paths.find(q.integer(1));
                        if (parent == paths.end())
                            continue;
                        std::vector<std::string> path = parent->second;
                        path.emplace_back(q.blob(2));
                        paths.emplace(q.integer(0), std::move(path));
                    }
                }
                Query q = tx.query("WITH RECURSIVE t(id) AS (SELECT ?1 UNION ALL SELECT k.id FROM keys k JOIN t ON k.parent = t.id)"
                                   " SELECT v.key, v.name, v.type, v.data FROM t JOIN vals v ON v.key = t.id");
                q.bind(1, root);
                while (q.next()) {
                    auto path = paths.find(q.integer(0));
                    std::string_view name = q.blob(1);
                    // A skipped value enters neither the map nor the snapshot. writeSettings
                    // therefore does not see it as missing from the map and leaves it in the
                    // registry.
                    if (path == paths.end() || !visible(path->second, name))
                        continue;
                    QString key = settingsKey(path->second, name);
                    Entry e;
                    e.type = static_cast<DWORD>(q.integer(2));
                    std::string_view data = q.blob(3);
                    // Copied, because the view into the row is good only until the statement steps
                    // again.
                    e.data = QByteArray(data.data(), static_cast<int>(data.size()));
                    e.value = decode(e.type, e.data);
                    map.insert(key, e.value);
                    (*fresh)[reg::foldName(settingsKeyBytes(path->second, name))] = std::move(e);
                }
            }
            snapshot = std::move(fresh);
            // Only a cacheable read may be kept under its epoch; otherwise an equal epoch later
            // would not prove that the content is the same.
            if (tx.cacheable()) {
                auto& reads = subtreeReads();
                for (auto it = reads.begin(); it != reads.end();) // older epochs never match again
                    it = it->second.epoch == tx.epoch() ? std::next(it) : reads.erase(it);
                reads[memoKey] = SubtreeRead{tx.epoch(), map, snapshot};
            }
            return ERROR_SUCCESS;
        });
        ok = rc == ERROR_SUCCESS;
        if (!ok)
            map.clear();
    } else {
        reportOnce("not a registry path", file);
    }
    // After a failed read nothing is known to be in the registry: a later write then only adds.
    auto& s = snapshots();
    std::lock_guard guard(s.mutex);
    MarkerState& state = s.byFile[file.toStdString()];
    // On failure an empty snapshot replaces the old one, so that a later write cannot take values
    // it has not read for deleted ones.
    state.snapshot = ok && snapshot ? snapshot : std::make_shared<const Snapshot>();
    state.readAtEpoch = ok ? epoch : 0;
    return ok;
}

// One value to set or delete, with its path relative to the target key. type and data mean nothing
// when remove is set.
struct Change {
    std::vector<std::string> keyPath;
    std::string name;
    bool remove = false;
    DWORD type = REG_NONE;
    QByteArray data;
};

// QSettings passes its whole content, not what changed, so the changes are worked out against the
// snapshot. If a=1 and b=2 were read, another process then set a to 5, and the map now holds a=1
// and b=3, only b is written and the other process's a survives. All keys and values are converted
// before the transaction starts, so one that cannot be stored leaves the registry as it was.
bool writeSettings(QIODevice& device, const QSettings::SettingsMap& map)
{
    const QString file = fileOf(device);
    // The device is there to take the new content, so the path is read from the marker as it
    // stands on disk.
    QFile marker(file);
    const Target target = marker.open(QIODevice::ReadOnly) ? targetOfMarker(marker.readAll()) : Target();
    if (!target.valid) {
        reportOnce("not a registry path", file);
        return false;
    }

    Snapshot before;
    {
        auto& s = snapshots();
        std::lock_guard guard(s.mutex);
        MarkerState& state = s.byFile[file.toStdString()];
        before = *state.snapshot;
        state.readAtEpoch = 0; // from here on QSettings holds its own view: read again next time
    }
    // Qt keeps keys with their case; two spellings of one registry name are one value, and the
    // spelling whose value changed wins.
    struct Wanted {
        Change change;
        Entry entry;
        bool changed = false;
    };
    std::map<std::string, Wanted> wanted;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        Wanted w;
        if (!splitSettingsKey(it.key(), w.change.keyPath, w.change.name)) {
            reportOnce("a key has no Windows-1251 form", it.key());
            return false;
        }
        if (!encode(it.value(), w.entry.type, w.entry.data)) {
            reportOnce("a value cannot be stored (its type has no stream operators)", it.key());
            return false;
        }
        w.entry.value = it.value();
        std::string fold = reg::foldName(bytes1251(it.key()));
        auto old = before.find(fold);
        // Unchanged when either the stored form or the Qt value matches. A REG_QWORD 5 reads as a
        // 64-bit 5 and would now encode as REG_DWORD, but its value is equal, so the registry's
        // form stays. A bool true set over REG_DWORD 1 differs as a value but encodes to the same
        // bytes.
        w.changed = old == before.end() ||
                    !((old->second.type == w.entry.type && old->second.data == w.entry.data) ||
                      (old->second.value.userType() == w.entry.value.userType() && old->second.value == w.entry.value));
        // Passes a copy, since w is still needed below when the slot is already taken.
        auto [slot, inserted] = wanted.try_emplace(fold, w);
        // With "Size" unchanged and "size" changed, the changed one is kept whichever comes first.
        // If both changed, the later one in map order wins.
        if (!inserted && w.changed)
            slot->second = std::move(w);
    }
    Snapshot after;
    std::vector<Change> changes;
    for (auto& [fold, w] : wanted) {
        if (!w.changed) {
            after[fold] = before[fold]; // untouched: the registry keeps its own form
            continue;
        }
        w.change.type = w.entry.type;
        w.change.data = w.entry.data;
        changes.push_back(std::move(w.change));
        after[fold] = std::move(w.entry);
    }
    // Whatever was in the snapshot but is not in the map was removed through QSettings.
    for (const auto& [fold, entry] : before) {
        if (after.count(fold))
            continue;
        Change c;
        // This gives the upper-case spelling, which is enough for deleting, as lookups go by the
        // folded name.
        QString key = from1251(fold);
        splitSettingsKey(key, c.keyPath, c.name);
        c.remove = true;
        changes.push_back(std::move(c));
    }

    // Without differences no write transaction is opened; the marker is still written below.
    if (!changes.empty()) {
        DWORD rc = reg::transact(true, [&](Tx& tx) -> DWORD {
            KeyId root = 0;
            // Creates the target key when it is missing, so the first write to a new path needs no
            // preparation.
            if (DWORD r = tx.locate(target.base, target.parts, true, root))
                return r;
            Base base;
            base.id = root;
            base.predefined = true; // just found in this transaction
            for (const Change& c : changes) {
                KeyId key = 0;
                // Missing keys are created only for values being set; a deletion must not leave
                // new empty keys behind. A key or value that is already gone counts as deleted.
                DWORD found = tx.locate(base, c.keyPath, !c.remove, key);
                if (c.remove) {
                    if (found == ERROR_SUCCESS)
                        tx.deleteValue(key, c.name);
                    else if (found != ERROR_FILE_NOT_FOUND)
                        return found;
                    continue;
                }
                // Any other code than success ends the body and so discards the whole transaction:
                // either all changes are stored or none.
                if (found)
                    return found;
                tx.setValue(key, c.name, c.type, std::string_view(c.data.constData(), static_cast<std::size_t>(c.data.size())));
            }
            return ERROR_SUCCESS;
        });
        // The old snapshot stays in place, so the next attempt finds the same differences again.
        if (rc != ERROR_SUCCESS)
            return false;
    }
    {
        auto& s = snapshots();
        std::lock_guard guard(s.mutex);
        MarkerState& state = s.byFile[file.toStdString()];
        // Replaced only after the commit, so the snapshot does not claim values the registry never
        // received.
        state.snapshot = std::make_shared<const Snapshot>(std::move(after));
        state.readAtEpoch = 0;
    }
    // The device's content becomes the marker file, so it must name the path again; otherwise the
    // next read would find no target.
    return device.write(markerContent(target.canonical)) > 0;
}

} // namespace

QSettings::Format registrySettingsFormat()
{
    // The static makes the registration happen once, also when several threads arrive together;
    // each further registration would use up another of the few custom formats QSettings allows.
    // Case-insensitive keys match the folding of registry names.
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("reg"), readSettings, writeSettings, Qt::CaseInsensitive);
    return format;
}

// Gives the marker file to open for a path, and touches it last so that a QSettings made
// afterwards reads again when needed. The name is returned even when the marker could not be made;
// that is only reported.
QString registrySettingsFile(const QString& registryPath)
{
    // The marker of a path, worked out once per marker folder and path.
    struct Marker {
        QString file;
        QByteArray name; // the file's name on disk
        QByteArray content;
        QString folder;
        std::string key;
    };
    const QString folder = markerFolder();
    // The folder is part of the key because it follows registryPath(), so a changed registry
    // location gets markers of its own.
    const QString memoKey = folder + QLatin1Char('\n') + registryPath;
    Marker marker;
    bool verified = false;
    std::uint64_t readAt = 0;
    {
        auto& s = snapshots();
        std::lock_guard guard(s.mutex);
        static auto* markers = new std::unordered_map<QString, Marker>;
        auto known = markers->find(memoKey);
        if (known == markers->end()) {
            const Target target = parseTarget(registryPath);
            // Hashing the folded canonical path gives "HKEY_CURRENT_USER\App" and
            // "hkey_current_user/app" the same marker file and so the same state. Invalid paths
            // get a marker too, with a prefix that no canonical path has; readSettings then fails
            // on it and QSettings can report the error.
            QByteArray identity = target.valid
                                      ? QByteArray::fromStdString(reg::foldName(bytes1251(target.canonical)))
                                      : "invalid:" + registryPath.toUtf8();
            Marker m;
            m.file = folder + QLatin1Char('/') +
                     QString::fromLatin1(QCryptographicHash::hash(identity, QCryptographicHash::Sha1).toHex()) +
                     QStringLiteral(".reg");
            m.name = QFile::encodeName(m.file);
            m.content = markerContent(target.valid ? target.canonical : registryPath);
            m.folder = folder;
            m.key = m.file.toStdString();
            // Keeps the table bounded. Clearing loses nothing but the work of computing the names
            // again, as the state per marker is held in byFile.
            if (markers->size() > 1000)
                markers->clear();
            known = markers->emplace(memoKey, std::move(m)).first;
        }
        // Copied, because another thread may clear the table once the mutex is released.
        marker = known->second;
        const MarkerState& state = s.byFile[marker.key];
        verified = state.verified;
        readAt = state.readAtEpoch;
    }
    const QString& file = marker.file;
    const QByteArray& name = marker.name;
    const std::string& key = marker.key;
    struct stat st {};
    if (verified && ::stat(name.constData(), &st) != 0)
        verified = false; // removed meanwhile: made again below
    if (!verified) {
        const QByteArray& content = marker.content;
        const Target target = targetOfMarker(content);
        QFile existing(file);
        bool current = false;
        if (existing.open(QIODevice::ReadOnly)) {
            Target had = targetOfMarker(existing.readAll());
            // A marker whose path differs only in case is left alone. For an invalid path any
            // content that also names no valid target will do.
            current = target.valid ? had.valid && reg::foldName(bytes1251(had.canonical)) ==
                                                      reg::foldName(bytes1251(target.canonical))
                                   : !had.valid;
            existing.close();
        }
        if (!current) {
            if (!reg::makeFolders(name.toStdString())) {
                reportOnce("cannot create the folder of marker files", folder);
            } else {
                ReplaceOptions options;
                options.newFileMode = 0600;
                current = replaceFile(name.toStdString(),
                                      std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
                                      options);
                if (!current)
                    reportOnce("cannot write a marker file", file);
            }
        }
        // A marker that was just checked or made has no earlier read to rely on, so it is touched
        // below.
        readAt = 0;
        auto& s = snapshots();
        std::lock_guard guard(s.mutex);
        // After a failure this stays false, and the next call tries again.
        s.byFile[key].verified = current;
    }
    // QSettings keeps what it read as long as its file looks unchanged: the marker is touched
    // unless QSettings last read it at the registry's present epoch.
    std::uint64_t epoch = 0;
    bool known = false;
    // The body reads nothing; the transaction serves only to learn the present epoch. It is
    // skipped when there is no earlier read to compare with.
    if (readAt != 0 && reg::transact(false, [&](Tx& tx) -> DWORD {
            epoch = tx.epoch();
            known = tx.cacheable();
            return ERROR_SUCCESS;
        }) != ERROR_SUCCESS)
        known = false;
    // Last read at epoch 7 and still at 7: the marker stays as it is and QSettings keeps its
    // content. At epoch 8, or when the epoch cannot be relied on, it is touched, which costs at
    // worst one needless read.
    if (!known || epoch != readAt)
        touchMarker(file);
    return file;
}

// Going through registrySettingsFile on each call is what checks for registry changes; a marker
// name kept and opened directly would skip that check.
std::unique_ptr<QSettings> openRegistrySettings(const QString& registryPath)
{
    return std::make_unique<QSettings>(registrySettingsFile(registryPath), registrySettingsFormat());
}

} // namespace win
