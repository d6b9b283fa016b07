// The multitude files: written and read byte for byte against the independent Python reader and
// writer of the format, hand-written files at start, the local copy of a slave, crash-safe writes.
#include "syncrelay/relaystore.h"
#include "syncrelay/requesttext.h"
#include "syncrelay/tests/multitudepy.h"

#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <random>

#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <poll.h>
#include <unistd.h>

using namespace syncrelay;

namespace {

// A block record keeps only its name in item->data and carries the blockMarker flag.
// readLocalRecord puts this text in front, so a stored "blk_name" comes back as kMarker +
// "blk_name".
const QByteArray kMarker("?type=blockCat\r\n");

// Creates the folder under the test root if it is absent but does not empty one that exists. A
// test that needs several clean folders in one run therefore passes a different name for each.
QString freshFolder(const char* name = "Multitude")
{
    const QString dir = QString::fromStdString(testenv::root()) + QLatin1Char('/') + QString::fromUtf8(name);
    QDir().mkpath(dir);
    return dir;
}

// Keeps the two message channels of a store apart, in the order of arrival, so that a test can
// look at the last trace line and count the log entries. The store holds a bare pointer to it,
// hence a Recorder is declared before its store and outlives it.
struct Recorder : RelayTrace {
    QStringList lines;
    QStringList logged;
    void trace(const QString& text, std::uint32_t) override { lines << text; }
    void log(const QString& text) override { logged << text; }
};

// A file that cannot be opened gives the same empty array as an empty file, so existence has to be
// checked separately where it matters.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

// Returns void because ASSERT_TRUE leaves the function with a plain return. A failed open ends
// only this helper; the calling test goes on. The destructor of QFile flushes and closes, so the
// bytes are on view once the call returns.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The model of a multitude in memory, in the Python tool's form (data as hex, marker separate).
QJsonObject modelOf(const QString& key, Multitude& m)
{
    QJsonArray sections;
    for (const auto& [name, section] : m.sections) {
        QJsonArray items;
        // The id of an item is its index in the vector. A null slot is a free id and is left out
        // of the model, while an item without data is listed with an empty hex string.
        for (std::size_t id = 0; id < section->items.size(); ++id) {
            const MultitudeItem* item = section->items[id].get();
            if (!item)
                continue;
            items.append(QJsonObject{{"id", static_cast<int>(id)},
                                     {"marker", item->blockMarker},
                                     {"data", QString::fromLatin1(item->data.toHex())}});
        }
        // The count is the number of slots, not of items: ids 0, 3 and 5 give count 6 with three
        // items. A section with no items at all is written with count 0, whatever the size of its
        // vector.
        sections.append(QJsonObject{{"name", name},
                                    {"count", items.isEmpty() ? 0 : static_cast<int>(section->items.size())},
                                    {"items", items}});
    }
    return QJsonObject{{"key", key}, {"sections", sections}};
}

// Stores a record under a given id, creating the section and the slots up to that id on demand. A
// record already there is destroyed, so a pointer returned earlier for the same id is no longer
// valid. The caller holds the multitude's lock if a store thread is running.
MultitudeItem* put(Multitude& m, const QString& section, int id, const QByteArray& data, bool marker = false)
{
    MultitudeSection* s = m.findSection(section, true, true);
    // Only ever grows: a smaller id must not cut off the records behind it. Growing moves the
    // owning pointers, not the items, so item addresses handed out before stay good.
    if (s->items.size() <= static_cast<std::size_t>(id))
        s->items.resize(static_cast<std::size_t>(id) + 1);
    auto& slot = s->items[static_cast<std::size_t>(id)];
    slot = std::make_unique<MultitudeItem>();
    slot->data = data;
    slot->blockMarker = marker;
    // storePass goes by this flag; a record changed without setting it might not reach the file.
    m.changed = true;
    return slot.get();
}

// A multitude with binary records, Cyrillic names, an item without data and a block record.
void fillSample(Multitude& m)
{
    QByteArray binary;
    for (int i = 0; i < 256; ++i)
        binary += static_cast<char>(i);
    put(m, QStringLiteral("Задвижки"), 0, "first record");
    // The record contains line ends and a false "Data=" line between two runs of all 256 byte
    // values, 256 + 9 + 256 = 521 bytes. A reader that looked for line ends instead of going by
    // DataSize would stop inside it.
    put(m, QStringLiteral("Задвижки"), 3, binary + "\r\nData=\r\n" + binary);
    // An item that exists but has no data. Being in the last slot, it also fixes the slot count at
    // 6.
    put(m, QStringLiteral("Задвижки"), 5, QByteArray());
    put(m, QStringLiteral("s2"), 1, "blk_name", true);
    put(m, QStringLiteral("s2"), 2, QByteArray(), true);
    put(m, QStringLiteral("s2"), 7, QByteArray(25000, 'z'));
    // Created without items, to see that a section with count 0 is kept in the file.
    m.findSection(QStringLiteral("empty"), true, true);
}

} // namespace

TEST(MultitudeFiles, SavedFileIsReadByThePythonReaderAndEqualsItsWriter)
{
    const QString folder = freshFolder();
    RelayStore store(folder, nullptr);
    // The multitude comes back with its lock held, and the test has to release it at the end. The
    // store owns the object, so the lock must be released before the store goes: a mutex may not
    // be destroyed while it is held.
    Multitude* m = store.findMultitude(QStringLiteral("Насосы"), true);
    fillSample(*m);
    ASSERT_TRUE(store.writeFile(*m, false));
    EXPECT_FALSE(m->changed);
    const QString path = folder + QLatin1Char('/') + m->fileName;
    // The first file of an empty folder gets number 0; the name is the number, two underscores and
    // the key.
    EXPECT_EQ(m->fileName, QStringLiteral("0__Насосы.multitude"));

    const QJsonObject read = multitudepy::read(path);
    ASSERT_TRUE(read.value("ok").toBool()) << read.value("error").toString().toStdString();
    QJsonObject want = modelOf(QStringLiteral("Насосы"), *m);
    EXPECT_EQ(read.value("key"), want.value("key"));
    EXPECT_EQ(read.value("sections"), want.value("sections"));

    // The Python writer gets the model built from memory, not the one it read, so an error common
    // to its reader and writer cannot hide a difference in the store's output.
    multitudepy::write(want, folder + QStringLiteral("/python.out"));
    EXPECT_EQ(fileBytes(folder + QStringLiteral("/python.out")), fileBytes(path)) << "byte for byte";
    m->lock.unlock();
}

TEST(MultitudeFiles, PythonWrittenFileLoadsAndIsWrittenBackUnchanged)
{
    const QString folder = freshFolder();
    // The ids stand out of order and the count of 12 is larger than the highest id plus one, which
    // is 10. Loading has to place items by id and keep the free slots 10 and 11, or the file
    // written back would carry another count. The hex data are CR LF NUL FF and "blk".
    QJsonArray itemsA{QJsonObject{{"id", 0}, {"marker", false}, {"data", "0d0a00ff"}},
                      QJsonObject{{"id", 9}, {"marker", true}, {"data", "626c6b"}},
                      QJsonObject{{"id", 4}, {"marker", false}, {"data", ""}}};
    QJsonObject model{{"key", QStringLiteral("Клапаны")},
                      {"sections", QJsonArray{QJsonObject{{"name", "a"}, {"count", 12}, {"items", itemsA}},
                                              QJsonObject{{"name", "b"}, {"count", 0}, {"items", QJsonArray{}}}}}};
    const QString name = RelayStore::fileNameFor(7, QStringLiteral("Клапаны"));
    multitudepy::write(model, folder + QLatin1Char('/') + name);

    RelayStore store(folder, nullptr);
    store.scanFolder();
    EXPECT_EQ(store.files().at(QStringLiteral("Клапаны")), name);
    // The counter takes over the highest number found in the names, so that a later file does not
    // get a number in use.
    EXPECT_EQ(store.fileCounter(), 7);
    EXPECT_EQ(store.loadAll(), 1);
    Multitude* m = store.findMultitude(QStringLiteral("Клапаны"), false);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->fileName, name);
    MultitudeSection* a = m->findSection("a", false, false);
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->items.size(), 12u);
    // The length is given because the literal contains a NUL, at which the constructor without a
    // length would stop.
    EXPECT_EQ(a->items[0]->data, QByteArray("\r\n\0\xff", 4));
    EXPECT_TRUE(a->items[9]->blockMarker);
    EXPECT_EQ(a->items[9]->data, QByteArray("blk"));
    // DataSize=0 makes an item without data, which is not the same as a free slot: the pointer is
    // set and only hasData() is false.
    ASSERT_NE(a->items[4], nullptr);
    EXPECT_FALSE(a->items[4]->hasData());
    ASSERT_NE(m->findSection("b", false, false), nullptr) << "a saved file's empty section exists";

    const QByteArray before = fileBytes(folder + QLatin1Char('/') + name);
    // Set by hand, as no record is altered here. The write has to rebuild the same bytes from
    // memory, under the same file name.
    m->changed = true;
    ASSERT_TRUE(store.writeFile(*m, false));
    EXPECT_EQ(fileBytes(folder + QLatin1Char('/') + name), before);
    m->lock.unlock();
}

namespace {

// One file and its expected outcome. The text in "what" also names the folder of the case, so it
// must be unique and usable as a file name.
struct HandWritten {
    const char* what;
    QByteArray bytes;
    bool recognised;
    int items; // items in section "s" after the load, -1: no section "s"
};

} // namespace

TEST(MultitudeFiles, HandWrittenFilesAreReadOrSetAside)
{
    const QByteArray head = "Version=0\r\nMultitude=m\r\nCountSect=1\r\nSection=s\r\n";
    // The expected counts show how far a load gets. A bad CountID stops it before the section
    // exists (-1), while a bad item leaves the section behind without that item (0): CountID=1
    // allows id 0 only, so ID=1 is refused. "Short data" promises 10 bytes where 5 are left. An id
    // given twice is no error: a second entry without data leaves the slot free, a second one with
    // data leaves one item.
    const HandWritten cases[] = {
        {"no version line", "Multitude=m\r\nCountSect=1\r\nSection=s\r\nCountID=2\r\nCountIDnoEmpty=1\r\nID=1\r\nDataSize=2\r\nData=ab\r\n", true, 1},
        {"version 1", "Version=1\r\nMultitude=m\r\nCountSect=0\r\n", false, -1},
        {"no sections", "Version=0\r\nMultitude=m\r\nCountSect=0\r\n", true, -1},
        {"an id twice, the second without data", head + "CountID=3\r\nCountIDnoEmpty=2\r\nID=1\r\nDataSize=0\r\nID=1\r\nDataSize=0\r\n", true, 0},
        {"an id twice with data", head + "CountID=3\r\nCountIDnoEmpty=2\r\nID=1\r\nDataSize=1\r\nData=a\r\nID=1\r\nDataSize=1\r\nData=b\r\n", true, 1},
        {"id outside the slots", head + "CountID=1\r\nCountIDnoEmpty=1\r\nID=1\r\nDataSize=0\r\n", false, 0},
        {"short data", head + "CountID=1\r\nCountIDnoEmpty=1\r\nID=0\r\nDataSize=10\r\nData=abc\r\n", false, 0},
        {"negative count", head + "CountID=-1\r\n", false, -1},
        {"count not a number", head + "CountID=x\r\n", false, -1},
        {"empty key", "Version=0\r\nMultitude=\r\nCountSect=0\r\n", false, -1},
        {"value line too long", head + "CountID=" + QByteArray(1200, '1') + "\r\n", false, -1},
        {"slot count beyond the bound", head + "CountID=2147483647\r\n", false, -1},
        {"missing key", head + "CountIDnoEmpty=1\r\n", false, -1},
        {"empty file", "", false, -1},
    };
    for (const HandWritten& c : cases) {
        const QString folder = freshFolder(c.what);
        Recorder trace;
        RelayStore store(folder, &trace);
        writeBytes(folder + QStringLiteral("/f.multitude"), c.bytes);
        Multitude* m = nullptr;
        EXPECT_EQ(store.loadFile(QStringLiteral("f.multitude"), &m, true, false), c.recognised) << c.what;
        // A file that is not recognised is set aside under its name with "~" added; a recognised
        // one must not leave such a copy.
        EXPECT_EQ(QFileInfo::exists(folder + QStringLiteral("/f.multitude~")), !c.recognised) << c.what;
        if (!c.recognised) {
            ASSERT_FALSE(trace.lines.isEmpty()) << c.what;
            EXPECT_TRUE(trace.lines.last().contains(QStringLiteral("не распознан"))) << c.what;
            EXPECT_EQ(trace.logged.size(), 1) << c.what;
            // For some refused files there may be no multitude at all, for example when no key
            // could be read, so a null pointer is accepted here.
            if (m) {
                EXPECT_TRUE(m->changed) << c.what << ": a fresh saved file is due";
            }
        }
        MultitudeSection* s = m ? m->findSection("s", false, false) : nullptr;
        if (c.items < 0) {
            EXPECT_EQ(s, nullptr) << c.what;
        } else {
            ASSERT_NE(s, nullptr) << c.what;
            int n = 0;
            for (const auto& item : s->items)
                n += item ? 1 : 0;
            EXPECT_EQ(n, c.items) << c.what;
        }
    }
}

TEST(MultitudeFiles, FolderScanNumbersFilesAndDropsLeftovers)
{
    // The files are chosen so that each rule of the scan meets at least one name: a number used
    // twice, no number, a leftover with and without a saved file of the same key, an unreadable
    // leftover, an unsupported version.
    const QString folder = freshFolder();
    auto file = [](const char* key) {
        return QByteArray("Version=0\r\nMultitude=") + key + "\r\nCountSect=0\r\n";
    };
    writeBytes(folder + QStringLiteral("/3__a.multitude"), file("a"));
    writeBytes(folder + QStringLiteral("/3__b.multitude"), file("b"));        // number taken: renamed
    writeBytes(folder + QStringLiteral("/x__c.multitude"), file("c"));        // no number: renamed
    writeBytes(folder + QStringLiteral("/temp__3__a.multitude"), file("a"));  // a has a saved file: dropped
    writeBytes(folder + QStringLiteral("/temp__9__d.multitude"), file("d"));  // d has none: adopted
    writeBytes(folder + QStringLiteral("/temp__5__e.multitude"), "garbage");  // unreadable leftover: dropped
    writeBytes(folder + QStringLiteral("/8__v1.multitude"), "Version=1\r\nMultitude=v\r\n"); // left alone
    writeBytes(folder + QStringLiteral("/3__a.multitude~"), "old");           // a is fine again: dropped
    writeBytes(folder + QStringLiteral("/3__a.multitude##"), "copy");         // not a saved file

    RelayStore store(folder, nullptr);
    store.scanFolder();
    const auto files = store.files();
    EXPECT_EQ(files.size(), 4u);
    // The file "3__a" keeps its name because it comes first; the renamed ones then take 4, 5 and 6
    // from the counter.
    EXPECT_EQ(files.at("a"), QStringLiteral("3__a.multitude"));
    EXPECT_EQ(files.at("b"), QStringLiteral("4__b.multitude"));
    // Renamed in name order: "temp__9__d" before "x__c".
    EXPECT_EQ(files.at("d"), QStringLiteral("5__d.multitude"));
    EXPECT_EQ(files.at("c"), QStringLiteral("6__c.multitude"));
    // Neither the 8 of the file with version 1 nor the 9 in the temporary's name raises the
    // counter: the first file is not taken in and the second gets a new number.
    EXPECT_EQ(store.fileCounter(), 6);
    QStringList left = QDir(folder).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(left, (QStringList{"3__a.multitude", "3__a.multitude##", "4__b.multitude", "5__d.multitude",
                                 "6__c.multitude", "8__v1.multitude"}));
}

TEST(MultitudeFiles, FileNamesCutTheKeyAndReplaceForbiddenCharacters)
{
    // The key is cut to 100 characters: "host::" gives six, with both colons replaced, and 94 of
    // the 120 letters follow.
    const QString key = QStringLiteral("host::") + QString(120, QLatin1Char('k'));
    const QString name = RelayStore::fileNameFor(12, key);
    EXPECT_EQ(name, QStringLiteral("12__host__") + QString(94, QLatin1Char('k')) + QStringLiteral(".multitude"));
    // Nine forbidden characters become nine underscores, one for one, so different keys can give
    // the same text and only the number in front tells their files apart.
    EXPECT_EQ(RelayStore::fileNameFor(0, QStringLiteral("a*|\\:\"<>?/b")), QStringLiteral("0__a_________b.multitude"));

    const QString folder = freshFolder();
    RelayStore store(folder, nullptr);
    // Built without the store and with no file name; writeFile has to choose the name and put it
    // into the multitude.
    Multitude m;
    m.name = key;
    m.changed = true;
    ASSERT_TRUE(store.writeFile(m, false));
    EXPECT_EQ(m.fileName, QStringLiteral("0__host__") + QString(94, QLatin1Char('k')) + QStringLiteral(".multitude"));
    EXPECT_EQ(multitudepy::read(folder + QLatin1Char('/') + m.fileName).value("key").toString(), key) << "the whole key stays";
}

TEST(MultitudeFiles, SlaveRecordsLiveInTheLocalCopyAndSurviveARestart)
{
    const QString folder = freshFolder();
    QByteArray big(70000, 'q'); // beyond 16 bits: the local size is 32-bit
    {
        RelayStore store(folder, nullptr);
        store.setSlave(true);
        Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
        fillSample(*m);
        put(*m, QStringLiteral("s2"), 8, big);
        // The saved file comes first, because this write gives the multitude the file name that
        // loadWithLocalCopy needs.
        ASSERT_TRUE(store.writeFile(*m, false));
        ASSERT_TRUE(store.loadWithLocalCopy(m->fileName, m));
        MultitudeSection* s2 = m->findSection("s2", false, false);
        MultitudeItem* item = s2->items[8].get();
        // After the load the item holds only the size of its record; the bytes are fetched from
        // the local copy on request by readLocalRecord.
        EXPECT_FALSE(item->hasData()) << "the record left memory for the local copy";
        EXPECT_EQ(item->localSize, 70000u);
        EXPECT_EQ(store.readLocalRecord(*m, *item), big);
        EXPECT_EQ(store.readLocalRecord(*m, *s2->items[1]), kMarker + "blk_name");

        // The saved file lists records of the local copy with size 0; a change is written in full.
        put(*m, QStringLiteral("s2"), 9, "new");
        ASSERT_TRUE(store.writeFile(*m, false));
        const QJsonObject saved = multitudepy::read(folder + QLatin1Char('/') + m->fileName);
        ASSERT_TRUE(saved.value("ok").toBool());
        // The local copy has the name of the saved file plus "##" and the same format, so the
        // Python reader can check it too.
        const QJsonObject local = multitudepy::read(folder + QLatin1Char('/') + m->fileName + QStringLiteral("##"));
        ASSERT_TRUE(local.value("ok").toBool()) << local.value("error").toString().toStdString();
        for (const QJsonValue& s : saved.value("sections").toArray())
            for (const QJsonValue& i : s.toObject().value("items").toArray())
                if (i.toObject().value("id").toInt() == 8 && s.toObject().value("name") == QStringLiteral("s2")) {
                    // Record 8 lies in the local copy, so its 70000 bytes must not appear in the
                    // saved file, only its id.
                    EXPECT_EQ(i.toObject().value("data").toString(), QString());
                }
        m->lock.unlock();
    }
    // A second store on the same folder plays the restart. Record 8 has size 0 in the saved file,
    // and record 9 was added after the local copy was loaded, so the start has to join both files
    // to get every record back.
    RelayStore store(folder, nullptr);
    store.setSlave(true);
    store.scanFolder();
    EXPECT_EQ(store.loadAll(), 1);
    // Asked for without creating, so a multitude that was not loaded would show as null instead of
    // as a new empty one.
    Multitude* m = store.findMultitude(QStringLiteral("tanks"), false);
    ASSERT_NE(m, nullptr);
    MultitudeSection* s2 = m->findSection("s2", false, false);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(store.readLocalRecord(*m, *s2->items[8]), big) << "no record of the local copy is lost";
    EXPECT_EQ(store.readLocalRecord(*m, *s2->items[9]), QByteArray("new"));
    EXPECT_EQ(store.readLocalRecord(*m, *s2->items[7]), QByteArray(25000, 'z'));
    MultitudeSection* z = m->findSection(QStringLiteral("Задвижки"), false, false);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(store.readLocalRecord(*m, *z->items[0]), QByteArray("first record"));
    m->lock.unlock();
}

TEST(MultitudeFiles, AFailedWriteKeepsTheOldFileAndIsRetried)
{
    const QString folder = freshFolder();
    Recorder trace;
    RelayStore store(folder, &trace);
    Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
    put(*m, "s", 0, "one");
    ASSERT_TRUE(store.writeFile(*m, false));
    const QString path = folder + QLatin1Char('/') + m->fileName;
    const QByteArray first = fileBytes(path);

    // Files may not grow beyond a few bytes: the new file cannot be written (also for root).
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored the write call just fails, which is the case wanted here.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without privileges.
    small.rlim_cur = 8;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit applies to the whole process, including any output file of the test run, so
    // nothing is checked until it has been lifted.
    put(*m, "s", 1, "two");
    m->lock.unlock();
    store.storePass();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Comes after the limit is restored: in the reverse order a write in between could still end
    // the process.
    std::signal(SIGXFSZ, previous);
    // The flag survives the failure, and it alone makes the next pass try again.
    EXPECT_TRUE(m->changed);
    EXPECT_EQ(fileBytes(path), first);
    EXPECT_TRUE(trace.lines.last().startsWith(QStringLiteral("Ошибка записи файла "))) << trace.lines.last().toStdString();
    // Hidden files are listed too, because the writer's temporaries begin with a dot.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{m->fileName}) << "no temporary is left";

    // No record is touched before this pass; it succeeds only because the failed one left the
    // multitude marked as changed.
    store.storePass();
    EXPECT_FALSE(m->changed);
    EXPECT_NE(fileBytes(path), first);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList{m->fileName});
    EXPECT_TRUE(trace.lines.last().startsWith(QStringLiteral("Множество \"tanks\" сохранено в файл,  time save= ")));
}

TEST(MultitudeFiles, AChangeMadeWhileTheSavedFileGoesToDiskIsWrittenByTheNextPass)
{
    // The store thread writes the saved file without the multitude's lock: commands change
    // records meanwhile. Whatever they change between two passes, the last state reaches the file.
    const QString folder = freshFolder();
    RelayStore store(folder, nullptr);
    Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
    for (int id = 0; id < 2000; ++id)
        put(*m, "s", id, "v0:" + QByteArray(100, 'a'));
    // findMultitude left the lock with this thread. It has to be free before the store thread
    // starts, and each change below takes it only briefly.
    m->lock.unlock();
    std::atomic<bool> done{false};
    std::thread storer([&] {
        while (!done.load())
            store.storePass();
    });
    constexpr int kRounds = 300;
    for (int round = 1; round <= kRounds; ++round) {
        {
            std::lock_guard<std::recursive_mutex> guard(m->lock);
            // Data and the changed flag are set under one lock, so a pass never sees one without
            // the other. Rounds 1 to 300 hit ids 1 to 300, each once.
            put(*m, "s", round % 2000, "v" + QByteArray::number(round) + ":" + QByteArray(100, 'b'));
        }
        // Spread over many passes, so that changes land while files are being written.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    done.store(true);
    storer.join();
    // The last change may have come after the final pass of the thread had begun. This pass runs
    // after the join, so no two passes overlap, and it writes whatever is left.
    store.storePass();

    EXPECT_FALSE(m->changed);
    const QJsonObject file = multitudepy::read(folder + QLatin1Char('/') + m->fileName);
    ASSERT_TRUE(file.value("ok").toBool()) << file.value("error").toString().toStdString();
    // All ids from 0 to 1999 are present, so the position in the list equals the id.
    const QJsonArray items = file.value("sections").toArray().at(0).toObject().value("items").toArray();
    ASSERT_EQ(items.size(), 2000);
    for (int id = 0; id < 2000; ++id) {
        // Id 7 was last changed in round 7 and must read "v7:". Id 0 would be reached in round
        // 2000 and id 301 in round 301, both beyond kRounds, so they keep "v0:".
        const int round = id == 0 ? 2000 : id; // the last round that changed the id, if any
        const QByteArray want = round <= kRounds ? "v" + QByteArray::number(round) + ":" + QByteArray(100, 'b')
                                                 : "v0:" + QByteArray(100, 'a');
        ASSERT_EQ(QByteArray::fromHex(items.at(id).toObject().value("data").toString().toLatin1()), want) << "id " << id;
    }
}

TEST(MultitudeFiles, AnOldUpperCaseFolderMovesOnlyWhenTheNewOneIsAbsent)
{
    const QString project = freshFolder("project");
    QDir().mkpath(project + QStringLiteral("/MULTITUDE"));
    // The content is no valid multitude file; only the move of the folder matters here.
    writeBytes(project + QStringLiteral("/MULTITUDE/0__a.multitude"), "x");
    EXPECT_EQ(RelayStore::prepareFolder(project), project + QStringLiteral("/Multitude"));
    EXPECT_TRUE(QFileInfo::exists(project + QStringLiteral("/Multitude/0__a.multitude")));
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/MULTITUDE")));

    const QString other = freshFolder("other");
    QDir().mkpath(other + QStringLiteral("/MULTITUDE"));
    // The target exists but is empty. On Linux rename() would replace an empty directory without
    // an error, so prepareFolder must look for the target itself rather than rely on a failing
    // rename.
    QDir().mkpath(other + QStringLiteral("/Multitude"));
    writeBytes(other + QStringLiteral("/MULTITUDE/0__a.multitude"), "x");
    RelayStore::prepareFolder(other);
    EXPECT_TRUE(QFileInfo::exists(other + QStringLiteral("/MULTITUDE/0__a.multitude"))) << "an empty target is not replaced";
    EXPECT_TRUE(QFileInfo(other + QStringLiteral("/Multitude")).isDir());
}

TEST(MultitudeFiles, ATemporaryFileCutShortNeverBecomesTheSavedFile)
{
    const QByteArray whole = "Version=0\r\nMultitude=k\r\nCountSect=1\r\nSection=s\r\nCountID=3\r\nCountIDnoEmpty=2\r\n"
                             "ID=0\r\nDataSize=5\r\nData=first\r\nID=2\r\nDataSize=6\r\nData=second\r\n";
    // Cut at every length: only the whole file is adopted.
    for (int cut = 0; cut <= whole.size(); ++cut) {
        // Each length gets its own folder, as freshFolder would keep the files of the round
        // before.
        const QString folder = freshFolder(("cut" + std::to_string(cut)).c_str());
        writeBytes(folder + QStringLiteral("/temp__0__k.multitude"), whole.left(cut));
        RelayStore store(folder, nullptr);
        store.scanFolder();
        const auto files = store.files();
        if (cut == whole.size()) {
            ASSERT_EQ(files.size(), 1u);
            EXPECT_EQ(files.at("k"), QStringLiteral("0__k.multitude"));
            EXPECT_TRUE(multitudepy::read(folder + QStringLiteral("/0__k.multitude")).value("ok").toBool());
        } else {
            EXPECT_TRUE(files.empty()) << "cut at " << cut;
            // A refused temporary is also deleted, not just passed over.
            EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "cut at " << cut;
        }
    }
}

TEST(MultitudeFiles, TemporariesOfADeadWriterAreRemovedAtStart)
{
    const QString folder = freshFolder();
    const QByteArray file = "Version=0\r\nMultitude=k\r\nCountSect=0\r\n";
    writeBytes(folder + QStringLiteral("/0__k.multitude"), file);
    // In the names to be removed, a dot comes first and a dot with eight characters comes last,
    // around the name of a saved file or local copy. Every case has the same valid content, so the
    // name alone decides.
    const struct {
        const char* name;
        bool removed;
    } cases[] = {
        {".0__k.multitude.Ab3dEf9h", true},     // the saved file's temporary
        {".0__k.multitude##.x1y2z3w4", true},   // the local copy's
        {".1__n.multitude.QQQQQQQQ", true},     // of a key never saved
        {"temp__0__k.multitude##", true},       // an older writer's local copy
        {".0__k.multitude.short", false},       // not the writer's form
        {".keep", false},
        {"0__k.multitude##", false},            // the local copy itself
    };
    for (const auto& c : cases)
        writeBytes(folder + QLatin1Char('/') + QString::fromLatin1(c.name), file);
    RelayStore store(folder, nullptr);
    store.scanFolder();
    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(folder + QLatin1Char('/') + QString::fromLatin1(c.name)), !c.removed) << c.name;
    EXPECT_EQ(store.files().size(), 1u);
}

TEST(MultitudeFiles, NoNameOfAMultitudeFileEverShowsAFileBeingWritten)
{
    const QString folder = freshFolder();
    // Non-blocking, so that the read loop below ends when the queue is empty instead of waiting
    // for more events.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // The watch has to be in place before the store writes its first file, or early events would
    // be missed.
    ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(folder).constData(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    {
        RelayStore store(folder, nullptr);
        store.setSlave(true);
        Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
        for (int round = 0; round < 3; ++round) {
            put(*m, "s", round, QByteArray(20000, char('a' + round)));
            ASSERT_TRUE(store.writeFile(*m, false));
            // With true the local copy is written, with false the saved file; each round therefore
            // writes two files.
            ASSERT_TRUE(store.writeFile(*m, true));
        }
        m->lock.unlock();
    }
    // Every event on a name that a reader takes for a multitude file or a local copy is a rename
    // of a whole file onto it.
    QStringList written;
    int moves = 0;
    // Aligned because the bytes are read in place as inotify_event structures. One read returns
    // several whole events.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(watch, buffer, sizeof buffer);
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const QString name = event->len ? QFile::decodeName(event->name) : QString();
            // A temporary ends in its random suffix, so its create and write events do not match
            // here and are passed over.
            if (name.endsWith(QStringLiteral(".multitude")) || name.endsWith(QStringLiteral(".multitude##"))) {
                if (event->mask & IN_MOVED_TO)
                    ++moves;
                else
                    written << name;
            }
            // Events differ in length: the name that follows the header takes event->len bytes,
            // padding included, and may be absent.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_TRUE(written.isEmpty()) << written.join(QLatin1Char(' ')).toStdString();
    // Three rounds with two files each, every one put in place by a single rename.
    EXPECT_EQ(moves, 6);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden), (QStringList{"0__tanks.multitude", "0__tanks.multitude##"}));
}

TEST(MultitudeFiles, AWriterKilledAtRandomMomentsLeavesTheOldOrTheNewFileWhole)
{
    const QString folder = freshFolder();
    // The fixed seed repeats the same delays on each run, though the point a child has reached by
    // then still varies.
    std::mt19937 random(4711);
    int generation = 0;
    for (int round = 0; round < 20; ++round) {
        // Text still buffered at the fork would exist in both processes and could be printed
        // twice.
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Writes ever new versions of the saved file and the local copy until it is killed.
            RelayStore store(folder, nullptr);
            store.setSlave(true);
            // Scanning first lets the child go on with the file of the earlier rounds instead of
            // starting another under a new number.
            store.scanFolder();
            Multitude* m = store.findMultitude(QStringLiteral("tanks"), true);
            // Has no exit on purpose: the child must never return into the test framework, and
            // only SIGKILL ends it.
            for (int g = generation;; ++g) {
                for (int id = 0; id < 40; ++id)
                    put(*m, "s", id, QByteArray(3000 + id, char('a' + g % 26)));
                store.writeFile(*m, false);
                store.writeFile(*m, true);
            }
        }
        ::usleep(static_cast<useconds_t>(random() % 150000));
        ::kill(child, SIGKILL);
        // The parent waits until the child is really gone; before that the folder could still
        // change while it is being read.
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child counts in its own copy, so the parent moves the start itself: 0, 7, 14 and so
        // on, which gives the first version of each round another letter.
        generation += 7;

        // What a reader finds now, before any restart: whole files under every multitude name.
        for (const QString& name : QDir(folder).entryList(QDir::Files)) {
            if (!name.endsWith(QStringLiteral(".multitude")) && !name.endsWith(QStringLiteral(".multitude##")))
                continue;
            const QJsonObject file = multitudepy::read(folder + QLatin1Char('/') + name);
            EXPECT_TRUE(file.value("ok").toBool()) << "round " << round << " " << name.toStdString() << ": "
                                                   << file.value("error").toString().toStdString();
        }
        // A restart loads what is there and leaves no temporary behind.
        RelayStore store(folder, nullptr);
        // Set before scanning and loading, so that the restart also takes in the local copy left
        // by the child.
        store.setSlave(true);
        store.scanFolder();
        store.loadAll();
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            EXPECT_TRUE(name.endsWith(QStringLiteral(".multitude")) || name.endsWith(QStringLiteral(".multitude##")))
                << "round " << round << " left " << name.toStdString();
        store.storeAndClear();
    }
}
