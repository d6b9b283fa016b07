#include "syncrelay/relaystore.h"

#include "syncrelay/requesttext.h"

#include "platform/win/replacefile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <cstring>
#include <cstdio>
#include <set>
#include <vector>

#include <unistd.h>

namespace syncrelay {

namespace {

const QByteArray kMarker("?type=blockCat\r\n");
constexpr int kMaxValueBytes = 999;
const QString kSuffix = QStringLiteral(".multitude");

// A reading position in a file held whole in memory.
struct Reader {
    const QByteArray& bytes;
    std::size_t pos;
    bool malformed = false;

    bool expectKey(const char* key)
    {
        const std::size_t n = std::strlen(key);
        if (pos + n > static_cast<std::size_t>(bytes.size()))
            return false;
        if (std::memcmp(bytes.constData() + pos, key, n) != 0) {
            pos += n;
            return false;
        }
        pos += n;
        return true;
    }

    // Bytes up to CR or LF (at most 999), then one more byte skipped; empty when the data ends
    // first or the value is too long.
    QByteArray valueLine()
    {
        const std::size_t size = static_cast<std::size_t>(bytes.size());
        const std::size_t start = pos;
        while (pos < size) {
            const char c = bytes.at(static_cast<int>(pos));
            if (c == '\r' || c == '\n') {
                QByteArray value = bytes.mid(static_cast<int>(start), static_cast<int>(pos - start));
                pos = std::min(pos + 2, size);
                return value;
            }
            if (pos - start >= static_cast<std::size_t>(kMaxValueBytes)) {
                malformed = true;
                return QByteArray();
            }
            ++pos;
        }
        return QByteArray();
    }

    int keyInt(const char* key)
    {
        if (!expectKey(key))
            return -1;
        return toInt(valueLine());
    }

    static int toInt(const QByteArray& text)
    {
        bool ok = false;
        const int value = text.toInt(&ok);
        return ok ? value : -1;
    }
};

// The version of a file: the value of a first line "Version=", -1 without one; a negative version
// counts as 0 and the reader then starts again at the beginning.
int readVersion(Reader& r)
{
    int version = -1;
    if (r.expectKey("Version="))
        version = Reader::toInt(r.valueLine());
    if (version < 0) {
        r.pos = 0;
        version = 0;
    }
    return version;
}

void appendKeyInt(QByteArray& out, const char* key, long long value)
{
    // Three such lines for every record: the digits go straight in, without a text of their own.
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(key);
    out.append(digits, static_cast<int>(end - digits));
    out.append("\r\n", 2);
}

void appendKeyText(QByteArray& out, const char* key, const QString& text)
{
    out += key;
    out += toCp1251(text);
    out += "\r\n";
}

QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

bool renameOver(const QString& from, const QString& to)
{
    return ::rename(encodedPath(from).constData(), encodedPath(to).constData()) == 0;
}

// Whether `bytes` hold a whole version-0 file: every count the file states is met. The format
// states its counts before what they count, so a file cut anywhere fails here.
bool parsesWhole(const QByteArray& bytes)
{
    Reader r{bytes, 0};
    if (readVersion(r) != 0 || !r.expectKey("Multitude=") || r.valueLine().isEmpty() || r.malformed)
        return false;
    const int sectionCount = r.keyInt("CountSect=");
    if (sectionCount < 0 || r.malformed)
        return false;
    for (int s = 0; s < sectionCount; ++s) {
        if (!r.expectKey("Section=") || r.valueLine().isEmpty() || r.malformed)
            return false;
        const int slotCount = r.keyInt("CountID=");
        if (slotCount < 0 || slotCount > kMaxSlotsPerSection || r.malformed)
            return false;
        if (slotCount == 0)
            continue;
        const int itemCount = r.keyInt("CountIDnoEmpty=");
        if (itemCount < 0 || r.malformed)
            return false;
        for (int i = 0; i < itemCount; ++i) {
            const int id = r.keyInt("ID=");
            const int size = r.keyInt("DataSize=");
            if (id < 0 || id >= slotCount || size < 0 || r.malformed)
                return false;
            if (size == 0)
                continue;
            if (!r.expectKey("Data=") || r.pos + static_cast<std::size_t>(size) + 2 > static_cast<std::size_t>(bytes.size()))
                return false;
            r.pos += static_cast<std::size_t>(size);
            if (bytes.at(static_cast<int>(r.pos)) != '\r' || bytes.at(static_cast<int>(r.pos) + 1) != '\n')
                return false;
            r.pos += 2;
        }
    }
    return r.pos == static_cast<std::size_t>(bytes.size());
}

// A temporary file of the platform's whole-file writer, left behind when the process died before
// its rename: "." + the target's name + "." + eight letters or digits.
bool isWriterLeftover(const QString& name)
{
    if (!name.startsWith(QLatin1Char('.')) || name.size() < 2 + kSuffix.size() + 9 || name.at(name.size() - 9) != QLatin1Char('.'))
        return false;
    for (int i = name.size() - 8; i < name.size(); ++i)
        if (!name.at(i).isLetterOrNumber() || name.at(i).unicode() > 0x7f)
            return false;
    const QString target = name.mid(1, name.size() - 10);
    return target.endsWith(kSuffix) || target.endsWith(kSuffix + QStringLiteral("##"));
}

} // namespace

RelayStore::RelayStore(const QString& folder, RelayTrace* trace)
    : m_folder(folder), m_trace(trace)
{
}

RelayStore::~RelayStore() = default;

QString RelayStore::prepareFolder(const QString& projectPath)
{
    const QString target = projectPath + QStringLiteral("/Multitude");
    const QString old = projectPath + QStringLiteral("/MULTITUDE");
    // rename(2) would replace an empty "Multitude": move only when it is absent.
    if (!QFileInfo::exists(target) && QFileInfo(old).isDir())
        renameOver(old, target);
    if (!QFileInfo(target).isDir())
        QDir().mkpath(target);
    return target;
}

void RelayStore::setMasterKeyResolver(std::function<QString(int, const QString&)> resolver)
{
    m_masterKey = std::move(resolver);
}

void RelayStore::traceLine(const QString& text, std::uint32_t colour, bool alsoToLog) const
{
    if (!m_trace)
        return;
    m_trace->trace(text, colour);
    if (alsoToLog)
        m_trace->log(text);
}

bool RelayStore::openWithTrace(QFile& file, int mode, bool alsoToLog) const
{
    if (file.open(QIODevice::OpenMode(mode)))
        return true;
    traceLine(QStringLiteral("Ошибка открытия файла ") + file.fileName(), rgb(255, 128, 128), alsoToLog);
    return false;
}

// --- Table -----------------------------------------------------------------------------------

Multitude* RelayStore::findMultitude(const QString& name, bool create, bool* isNew)
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    Multitude* multitude = nullptr;
    auto it = m_multitudes.find(name);
    if (it != m_multitudes.end()) {
        multitude = it->second.get();
    } else if (create) {
        auto made = std::make_unique<Multitude>();
        made->name = name;
        multitude = made.get();
        m_multitudes.emplace(name, std::move(made));
    }
    if (multitude)
        multitude->lock.lock();
    if (isNew)
        *isNew = it == m_multitudes.end();
    return multitude;
}

bool RelayStore::keepsLocalCopy(const Multitude& multitude) const
{
    return multitude.masterIndex != 0 || (m_slave && !multitude.name.startsWith(QLatin1Char('#')));
}

bool RelayStore::removeEmptyMultitude(Multitude* multitude)
{
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    std::unique_lock<std::recursive_mutex> own(multitude->lock);
    if (!multitude->cleared || multitude->dataSubscribers || multitude->streamSubscribers || !multitude->sections.empty())
        return false;
    if (!multitude->fileName.isEmpty()) {
        const QString path = m_folder + QLatin1Char('/') + multitude->fileName;
        QFile::remove(path);
        if (keepsLocalCopy(*multitude))
            QFile::remove(path + QStringLiteral("##"));
        traceLine(QStringLiteral("Файл множества \"") + multitude->name + QStringLiteral("\" удален"), rgb(128, 0, 0), false);
    }
    const QString name = multitude->name;
    own.unlock();
    m_multitudes.erase(name);
    return true;
}

// --- Names -----------------------------------------------------------------------------------

QString RelayStore::fileKey(const Multitude& multitude) const
{
    if (multitude.masterIndex != 0 && m_masterKey)
        return m_masterKey(multitude.masterIndex, multitude.name);
    return multitude.name;
}

QString RelayStore::fileNameFor(int number, const QString& key)
{
    QString part = key.left(100);
    for (QChar& c : part) {
        const ushort u = c.unicode();
        if (u < 0x20 || u == 0x7f || QStringLiteral("*|\\:\"<>?/").contains(c))
            c = QLatin1Char('_');
    }
    return QString::number(number) + QStringLiteral("__") + part + kSuffix;
}

int RelayStore::nextFileNumber()
{
    // m_filesLock held.
    m_fileCounter = m_fileCounter >= 2147483646 ? 0 : m_fileCounter + 1;
    return m_fileCounter;
}

QString RelayStore::multitudeFileName(Multitude& multitude)
{
    if (!multitude.fileName.isEmpty())
        return multitude.fileName;
    const QString key = fileKey(multitude);
    std::lock_guard<std::mutex> guard(m_filesLock);
    auto it = m_files.find(key);
    if (it != m_files.end()) {
        multitude.fileName = it->second;
        return multitude.fileName;
    }
    // A number whose file exists (an unreadable file left alone) is passed over.
    QString name;
    do
        name = fileNameFor(nextFileNumber(), key);
    while (QFileInfo::exists(m_folder + QLatin1Char('/') + name));
    multitude.fileName = name;
    return name;
}

std::map<QString, QString> RelayStore::files() const
{
    std::lock_guard<std::mutex> guard(m_filesLock);
    return m_files;
}

int RelayStore::fileCounter() const
{
    std::lock_guard<std::mutex> guard(m_filesLock);
    return m_fileCounter;
}

// --- Folder scan -------------------------------------------------------------------------------

void RelayStore::scanFolder()
{
    QStringList names = QDir(m_folder).entryList(QDir::Files | QDir::Hidden);
    // Temporaries of writes a dead process began are never the real file: the real one is whole
    // where it was (or absent when the first write of its key did not end). Records received in
    // blocks are assembled in memory-held transfers, so any such temporary at start is a leftover.
    for (const QString& name : names)
        if (isWriterLeftover(name) ||
            (name.startsWith(QStringLiteral("temp__")) && !name.endsWith(kSuffix)))
            QFile::remove(m_folder + QLatin1Char('/') + name);
    names.erase(std::remove_if(names.begin(), names.end(), [](const QString& n) { return !n.endsWith(kSuffix); }),
                names.end());
    std::sort(names.begin(), names.end());

    struct Renamed {
        QString name;
        QString key;
    };
    std::vector<Renamed> later;
    std::set<int> numbers;
    std::lock_guard<std::mutex> guard(m_filesLock);
    for (const QString& name : names) {
        const QString path = m_folder + QLatin1Char('/') + name;
        QFile file(path);
        if (!openWithTrace(file, QIODevice::ReadOnly, true))
            continue;
        // A "temp__" file of an interrupted write counts only when it is whole: one cut short
        // would otherwise become the saved file of its key.
        const bool temporary = name.startsWith(QStringLiteral("temp__"));
        const QByteArray head = temporary ? file.readAll() : file.read(2 * (kMaxValueBytes + 16) + 32);
        file.close();
        Reader r{head, 0};
        const int version = readVersion(r);
        QString key;
        if (version == 0 && r.expectKey("Multitude="))
            key = fromCp1251(r.valueLine());
        if (version != 0 || key.isEmpty() || r.malformed || (temporary && !parsesWhole(head))) {
            if (temporary)
                QFile::remove(path);
            continue;
        }
        QFile::remove(path + QLatin1Char('~'));
        bool ok = false;
        const int sep = name.indexOf(QStringLiteral("__"));
        const int number = sep > 0 ? name.left(sep).toInt(&ok) : -1;
        if (ok && number >= 0 && numbers.insert(number).second) {
            m_fileCounter = std::max(m_fileCounter, number);
            m_files[key] = name;
        } else {
            later.push_back({name, key});
        }
    }
    for (const Renamed& r : later) {
        const QString path = m_folder + QLatin1Char('/') + r.name;
        // A file of an interrupted write never replaces the saved file of its key: the saved file
        // is the last one known complete.
        if (r.name.startsWith(QStringLiteral("temp__")) && m_files.count(r.key)) {
            QFile::remove(path);
            continue;
        }
        QString name;
        do
            name = fileNameFor(nextFileNumber(), r.key);
        while (QFileInfo::exists(m_folder + QLatin1Char('/') + name));
        if (renameOver(path, m_folder + QLatin1Char('/') + name))
            m_files[r.key] = name;
    }
}

int RelayStore::loadAll()
{
    int loaded = 0;
    for (const auto& [key, name] : files()) {
        // Multitudes of a master wait until useMult binds them.
        if (key.indexOf(QStringLiteral("::")) > 0)
            continue;
        if (m_slave && !key.startsWith(QLatin1Char('#'))) {
            Multitude* multitude = findMultitude(key, true);
            const bool ok = loadWithLocalCopy(name, multitude);
            multitude->lock.unlock();
            loaded += ok ? 1 : 0;
        } else {
            Multitude* multitude = nullptr;
            if (loadFile(name, &multitude, false, false)) {
                std::lock_guard<std::recursive_mutex> own(multitude->lock);
                multitude->fileName = name;
                ++loaded;
            }
        }
    }
    return loaded;
}

// --- Reading -----------------------------------------------------------------------------------

bool RelayStore::loadFile(const QString& fileName, Multitude** multitude, bool lockIt, bool asLocalCopy)
{
    const QString path = m_folder + QLatin1Char('/') + fileName;
    QFile file(path);
    if (!openWithTrace(file, QIODevice::ReadOnly, true))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();

    Multitude* m = *multitude;
    bool lockedHere = false;
    if (lockIt && m) {
        m->lock.lock();
        lockedHere = true;
    }
    Reader r{bytes, 0};
    const int version = readVersion(r);
    std::size_t pos = r.pos;
    const bool ok = version == 0 && readVersion0(bytes, pos, m, lockedHere, asLocalCopy);
    if (!ok)
        unrecognised(path, m);
    if (lockedHere)
        m->lock.unlock();
    *multitude = m;
    return ok;
}

void RelayStore::unrecognised(const QString& path, Multitude* multitude)
{
    const QString text = QStringLiteral(" Формат файла \"") + path + QStringLiteral("\" не распознан");
    traceLine(text, rgb(255, 128, 128), true);
    renameOver(path, path + QLatin1Char('~'));
    if (multitude)
        multitude->changed = true;
}

bool RelayStore::readVersion0(const QByteArray& bytes, std::size_t& pos, Multitude*& m, bool& lockedHere,
                              bool asLocalCopy)
{
    Reader r{bytes, pos};
    if (!r.expectKey("Multitude="))
        return false;
    const QString key = fromCp1251(r.valueLine());
    if (key.isEmpty() || r.malformed)
        return false;
    if (!m) {
        m = findMultitude(key, true); // locked from its creation
        lockedHere = true;
    }
    const int sectionCount = r.keyInt("CountSect=");
    if (sectionCount < 0 || r.malformed)
        return false;
    for (int s = 0; s < sectionCount; ++s) {
        if (!r.expectKey("Section="))
            return false;
        const QString sectionName = fromCp1251(r.valueLine());
        if (sectionName.isEmpty() || r.malformed)
            return false;
        const int slotCount = r.keyInt("CountID=");
        if (slotCount < 0 || slotCount > kMaxSlotsPerSection || r.malformed)
            return false;
        MultitudeSection* section = nullptr;
        if (slotCount != 0 || !asLocalCopy)
            section = m->findSection(sectionName, true, false);
        if (slotCount == 0)
            continue;
        if (section->items.size() < static_cast<std::size_t>(slotCount))
            section->items.resize(static_cast<std::size_t>(slotCount));
        const int itemCount = r.keyInt("CountIDnoEmpty=");
        if (itemCount < 0 || r.malformed)
            return false;
        for (int i = 0; i < itemCount; ++i) {
            const int id = r.keyInt("ID=");
            if (id < 0 || static_cast<std::size_t>(id) >= section->items.size() || r.malformed)
                return false;
            const int size = r.keyInt("DataSize=");
            if (size < 0 || r.malformed)
                return false;
            std::unique_ptr<MultitudeItem>& slot = section->items[static_cast<std::size_t>(id)];
            if (size == 0) {
                if (!slot) {
                    if (!asLocalCopy)
                        slot = std::make_unique<MultitudeItem>();
                } else if (!slot->hasData() && !slot->blockMarker && slot->localOffset == 0) {
                    slot.reset();
                }
                continue;
            }
            if (!r.expectKey("Data="))
                return false;
            if (r.pos + static_cast<std::size_t>(size) > static_cast<std::size_t>(bytes.size()))
                return false;
            const QByteArray field = bytes.mid(static_cast<int>(r.pos), size);
            r.pos = std::min(r.pos + static_cast<std::size_t>(size) + 2, static_cast<std::size_t>(bytes.size()));
            const bool marker = field.size() >= kMarker.size() && field.startsWith(kMarker);
            const QByteArray data = marker ? field.mid(kMarker.size()) : field;
            if (!slot)
                slot = std::make_unique<MultitudeItem>();
            if (slot->hasData() || slot->blockMarker) {
                // The item keeps what it has; a second block file named here is an orphan.
                if (marker && !(slot->blockMarker && slot->data == data))
                    removeBlockFile(*section, id, false, &data, true);
            } else {
                // An item listed without data (its record lives in the local copy) takes it here.
                slot->data = data;
                slot->blockMarker = marker;
            }
        }
    }
    pos = r.pos;
    return true;
}

bool RelayStore::loadWithLocalCopy(const QString& fileName, Multitude* multitude)
{
    std::lock_guard<std::recursive_mutex> own(multitude->lock);
    Multitude* m = multitude;
    if (!loadFile(fileName, &m, false, false))
        return false;
    multitude->fileName = fileName;
    if (QFileInfo::exists(m_folder + QLatin1Char('/') + fileName + QStringLiteral("##")))
        loadFile(fileName + QStringLiteral("##"), &m, false, true);
    writeFile(*multitude, true);
    return true;
}

QByteArray RelayStore::readLocalRecord(Multitude& multitude, const MultitudeItem& item)
{
    if (multitude.fileName.isEmpty() || item.localOffset <= 0 || item.localSize == 0)
        return QByteArray();
    const QString path = m_folder + QLatin1Char('/') + multitude.fileName + QStringLiteral("##");
    if (!QFileInfo::exists(path))
        return QByteArray();
    QFile file(path);
    if (!openWithTrace(file, QIODevice::ReadOnly, true))
        return QByteArray();
    if (!file.seek(item.localOffset))
        return QByteArray();
    QByteArray bytes = file.read(item.localSize);
    return bytes.size() == static_cast<int>(item.localSize) ? bytes : QByteArray();
}

// --- Writing -----------------------------------------------------------------------------------

void RelayStore::buildFile(Multitude& m, bool asLocalCopy, PreparedFile& file, std::vector<Placed>& placed)
{
    file.elapsed.start();
    file.multitude = m.name;
    file.savedName = multitudeFileName(m);
    file.targetPath = m_folder + QLatin1Char('/') + file.savedName + (asLocalCopy ? QStringLiteral("##") : QString());
    file.key = fileKey(m);
    const QString& key = file.key;

    // Records that live in the old local copy move into the new one.
    QFile oldCopy(file.targetPath);
    const bool haveOldCopy = asLocalCopy && oldCopy.open(QIODevice::ReadOnly);

    QByteArray& out = file.bytes;
    appendKeyInt(out, "Version=", 0);
    appendKeyText(out, "Multitude=", key);
    appendKeyInt(out, "CountSect=", static_cast<long long>(m.sections.size()));
    for (const auto& [name, section] : m.sections) {
        appendKeyText(out, "Section=", name);
        struct Entry {
            int id;
            MultitudeItem* item;
            QByteArray field;
        };
        std::vector<Entry> entries;
        entries.reserve(section->items.size());
        for (std::size_t id = 0; id < section->items.size(); ++id) {
            MultitudeItem* item = section->items[id].get();
            // A slot that only a block transfer under way holds is no record yet: a process that
            // dies before the transfer ends must not find it as an empty record at its start.
            if (!item || (item->assembly && !item->hasRecord()))
                continue;
            QByteArray field;
            if (item->blockMarker)
                field = kMarker + item->data;
            else if (item->hasData())
                field = item->data;
            else if (asLocalCopy && item->localOffset > 0 && haveOldCopy && oldCopy.seek(item->localOffset))
                field = oldCopy.read(item->localSize);
            if (asLocalCopy && field.isEmpty())
                continue;
            entries.push_back({static_cast<int>(id), item, field});
        }
        appendKeyInt(out, "CountID=", entries.empty() ? 0 : static_cast<long long>(section->items.size()));
        if (entries.empty())
            continue;
        appendKeyInt(out, "CountIDnoEmpty=", static_cast<long long>(entries.size()));
        // Room for the section's lines at once, rather than growing the file's bytes record by record.
        qsizetype bytes = 0;
        for (const Entry& e : entries)
            bytes += e.field.size() + 48;
        out.reserve(static_cast<int>(std::min<qsizetype>(out.size() + bytes, std::numeric_limits<int>::max())));
        for (const Entry& e : entries) {
            appendKeyInt(out, "ID=", e.id);
            appendKeyInt(out, "DataSize=", e.field.size());
            if (e.field.isEmpty())
                continue;
            out += "Data=";
            placed.push_back({e.item, static_cast<std::int64_t>(out.size()), static_cast<std::uint32_t>(e.field.size())});
            out += e.field;
            out += "\r\n";
        }
    }
    oldCopy.close();
}

bool RelayStore::replaceWith(const PreparedFile& file)
{
    // Written whole beside the target under a temporary name of its own, synced, then renamed over
    // the old file, which stays whole until then; a name no scan takes for a multitude file.
    win::ReplaceStep failed = win::ReplaceStep::None;
    if (!win::replaceFile(encodedPath(file.targetPath).toStdString(),
                          std::string_view(file.bytes.constData(), static_cast<std::size_t>(file.bytes.size())), {},
                          &failed)) {
        traceLine((failed == win::ReplaceStep::Create ? QStringLiteral("Ошибка открытия файла ") : QStringLiteral("Ошибка записи файла ")) +
                      file.targetPath,
                  rgb(255, 128, 128), true);
        return false;
    }
    return true;
}

void RelayStore::noteWritten(const PreparedFile& file, bool asLocalCopy)
{
    {
        std::lock_guard<std::mutex> guard(m_filesLock);
        m_files[file.key] = file.savedName;
    }
    traceLine(QStringLiteral("Множество \"") + file.key + QStringLiteral("\" сохранено в ") +
                  (asLocalCopy ? QStringLiteral("локальный ") : QString()) + QStringLiteral("файл,  time save= ") +
                  QString::number(file.elapsed.elapsed()) + QStringLiteral(" mc"),
              rgb(255, 255, 0), false);
}

bool RelayStore::writeFile(Multitude& m, bool asLocalCopy)
{
    std::unique_lock<std::recursive_mutex> own(m.lock);
    if (!asLocalCopy && !m.changed)
        return true;
    PreparedFile file;
    std::vector<Placed> placed;
    buildFile(m, asLocalCopy, file, placed);

    // The saved file's bytes show the multitude as it is now. They are synced and renamed into place
    // without its lock, so that commands on it do not wait for the disk; a change they make
    // meanwhile sets `changed` again and goes with the next pass. A local copy is written under the
    // lock: its records leave memory only once it is in place, and none may change before.
    if (!asLocalCopy) {
        m.changed = false;
        own.unlock();
    }
    if (!replaceWith(file)) {
        if (!own.owns_lock()) {
            own.lock();
            m.changed = true; // the next pass tries again
        }
        return false;
    }
    if (asLocalCopy) {
        for (const Placed& p : placed) {
            p.item->localOffset = p.offset;
            p.item->localSize = p.size;
            p.item->blockMarker = false;
            p.item->data.clear();
        }
    }
    noteWritten(file, asLocalCopy);
    return true;
}

void RelayStore::prepareFile(Multitude& m)
{
    std::lock_guard<std::recursive_mutex> own(m.lock);
    if (!m.changed)
        return;
    PreparedFile file;
    std::vector<Placed> placed;
    buildFile(m, false, file, placed);
    m.changed = false;
    std::lock_guard<std::mutex> guard(m_preparedLock);
    // An older prepared file of the same multitude is replaced: only the newest need be written.
    for (PreparedFile& waiting : m_prepared)
        if (waiting.multitude == file.multitude) {
            waiting = std::move(file);
            return;
        }
    m_prepared.push_back(std::move(file));
}

void RelayStore::writePrepared()
{
    std::vector<PreparedFile> prepared;
    {
        std::lock_guard<std::mutex> guard(m_preparedLock);
        prepared.swap(m_prepared);
    }
    for (const PreparedFile& file : prepared) {
        if (replaceWith(file)) {
            noteWritten(file, false);
        } else if (Multitude* m = findMultitude(file.multitude, false)) {
            // The next pass tries again. The multitude is found by its name: it may have gone
            // since its bytes were taken.
            m->changed = true;
            m->lock.unlock();
        }
    }
}

void RelayStore::storePass()
{
    writePrepared();
    std::vector<Multitude*> all;
    {
        std::lock_guard<std::recursive_mutex> table(m_tableLock);
        for (auto& [name, multitude] : m_multitudes)
            all.push_back(multitude.get());
    }
    for (Multitude* multitude : all) {
        if (!removeEmptyMultitude(multitude))
            writeFile(*multitude, false);
    }
}

void RelayStore::storeAndClear()
{
    writePrepared();
    std::lock_guard<std::recursive_mutex> table(m_tableLock);
    for (auto& [name, multitude] : m_multitudes)
        writeFile(*multitude, false);
    m_multitudes.clear();
}

// --- Records and block files -------------------------------------------------------------------

QString RelayStore::blockFilePath(const MultitudeSection& section, int id, const QByteArray& name, bool temporary) const
{
    const QString multitude = section.owner ? section.owner->name : QString();
    const QString namePart = fromCp1251(name);
    if (!isSafeFileNamePart(multitude) || !isSafeFileNamePart(section.name) ||
        (!namePart.isEmpty() && !isSafeFileNamePart(namePart)))
        return QString();
    return m_folder + QLatin1Char('/') + (temporary ? QStringLiteral("temp__") : QString()) + multitude +
           QLatin1Char('_') + section.name + QLatin1Char('_') + QString::number(id) + QStringLiteral("__") + namePart;
}

void RelayStore::removeBlockFile(MultitudeSection& section, int id, bool temporary, const QByteArray* name,
                                 bool onlyIfExists)
{
    MultitudeItem* item = section.itemAt(id);
    if (!temporary && !name && (!item || !item->blockMarker))
        return;
    QByteArray part;
    if (name)
        part = *name;
    else if (item)
        part = temporary ? (item->assembly ? item->assembly->name : QByteArray()) : item->data;
    const QString path = blockFilePath(section, id, part, temporary);
    if (!temporary && !name && item)
        item->blockMarker = false;
    if (path.isEmpty() || (onlyIfExists && !QFileInfo::exists(path)))
        return;
    QFile::remove(path);
}

void RelayStore::clearItem(MultitudeSection& section, int id, bool remove)
{
    MultitudeItem* item = section.itemAt(id);
    if (!item)
        return;
    if (item->blockMarker)
        removeBlockFile(section, id, false, nullptr, false);
    if (item->localOffset != 0)
        item->slotKept = true;
    if (remove && !item->slotKept) {
        section.items[static_cast<std::size_t>(id)].reset();
        return;
    }
    item->data.clear();
    item->localOffset = 0;
    item->localSize = 0;
}

} // namespace syncrelay
