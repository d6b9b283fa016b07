// The older generation's files: a device's space storage file converted once into the profile and
// the models' folders (written through the storage layer and by npm's cfb), and model exchange
// files (plain, named after the device, zipped) loaded into a space, with the question about a
// model already there. Hostile files are refused and leave the space and the file as they were.
#include "devicespace.h"

#include "modelspace_mfc/persist/atlpersist.h"
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/messagebox.h"
#include "platform/win/pathsfolders.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

using namespace phm;

namespace {

// The two values differ so that a check on lastModified tells which "_Version_" stream was read:
// the pump's own in a space file, the one at the root in an exchange file.
constexpr qint64 kRootTicks = 133000000000000000LL;
constexpr qint64 kPumpTicks = 133100000000000000LL;

// Archive bytes as the older generation lays them out.
struct Writer {
    CMemoryFile file;
    // Must stay below file: members are initialised in the order of declaration, and the archive
    // takes the file's address.
    CArchPersist ar{&file, CArchPersist::store};
    void cls(const char* tag, WORD schema)
    {
        // WriteClass gets a raw pointer, so the factories are kept until the process ends. Holding
        // them by unique_ptr keeps their addresses steady while the vector grows. They have no
        // create function, as they serve for writing only.
        static std::vector<std::unique_ptr<CRTFactory>> keep;
        keep.push_back(std::make_unique<CRTFactory>(CRTFactory{tag, schema, nullptr}));
        ar.WriteClass(keep.back().get());
    }
    void u32(std::uint32_t v) { ar.WriteValue(v); }
    void u64(std::uint64_t v) { ar.WriteValue(v); }
    void text(const char* cp1251) { ar.WriteString(CString(cp1251)); }
    // A "CPhysicalModel" without children or components.
    void leaf(std::uint64_t id, const char* storage, const char* name)
    {
        // The fields follow the reader's order: class, number of children, number of components,
        // id, storage name, name, and a closing word. A field added or moved here shifts
        // everything read after it.
        cls("CPhysicalModel", 3);
        u32(0);
        u32(0);
        u64(id);
        text(storage);
        text(name);
        u32(0);
    }
};

// "_PhysicalSpace_": a word, one group "Котельная" (storage "1", id 11) holding "Насос" (storage
// "3", id 12), and the current id 12.
std::string spaceArchive()
{
    // The child is written inside its parent, between the parent's two counts, so the group's own
    // id and names come after the whole pump. The id 12 is written twice at the end: first as the
    // group's current model, then, after a single zero byte, as the space's.
    Writer w;
    w.u32(0);
    w.u32(1);
    w.cls("CPhysicalGroup", 3);
    w.u32(1);
    w.leaf(12, "3", "\xcd\xe0\xf1\xee\xf1");
    w.u32(0);
    w.u64(11);
    w.text("1");
    w.text("\xca\xee\xf2\xe5\xeb\xfc\xed\xe0\xff");
    w.u32(0);
    w.u64(12);
    w.ar.Write("\0", 1);
    w.u64(12);
    return w.file.Bytes();
}

// "_Group_" of an exchange file: the format, the sub-storage "5", the model "Pump" (id 21) with a
// child "Child" (storage "6", id 22).
std::string groupArchive(std::uint64_t id = 21, const char* name = "Pump")
{
    // The storage name "5" appears twice, in the header and among the model's fields, and
    // writeExchangeFile makes a sub-storage of that name. The class is a plain model and not a
    // group, so no current id follows the last word.
    Writer w;
    w.u32(0x312);
    w.text("5");
    w.cls("CPhysicalModel", 3);
    w.u32(1);
    w.leaf(22, "6", "Child");
    w.u32(0);
    w.u64(id);
    w.text("5");
    w.text(name);
    w.u32(0);
    return w.file.Bytes();
}

// The eight bytes of the number as they lie in memory, which is the form the "_Version_" streams
// hold.
std::string ticks(qint64 t) { return std::string(reinterpret_cast<const char*>(&t), sizeof t); }

std::u16string u16(const char* s)
{
    const QString q = QString::fromUtf8(s);
    return std::u16string(reinterpret_cast<const char16_t*>(q.utf16()), size_t(q.size()));
}

// A failed ASSERT leaves this helper but not its caller; the test is marked as failed and goes on.
// The stream is closed at the end of the scope, before the caller commits the storage.
void putStream(stg::Storage& storage, const char* name, const std::string& bytes)
{
    std::unique_ptr<stg::Stream> s;
    ASSERT_EQ(storage.createStream(u16(name), stg::STGM_READWRITE | stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE, &s), S_OK);
    ASSERT_EQ(s->write(bytes.data(), ULONG(bytes.size())), S_OK);
}

// EXPECT and not ASSERT, because ASSERT needs a function that returns void. The caller owns the
// storage and has to let go of it before its parent.
std::unique_ptr<stg::Storage> subStorage(stg::Storage& parent, const char* name)
{
    std::unique_ptr<stg::Storage> s;
    EXPECT_EQ(parent.createStorage(u16(name), stg::STGM_READWRITE | stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE, &s), S_OK);
    return s;
}

// The older generation's space file, through the storage layer.
void writeSpaceFile(const QString& path)
{
    // The nesting follows the storage names in the archive: the group is "1" and the pump "3"
    // inside it. A name that differs between the two would leave the model without its legacy
    // content.
    std::unique_ptr<stg::Storage> root;
    ASSERT_EQ(stg::createFile(path.toStdString(), stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
    putStream(*root, "_PhysicalSpace_", spaceArchive());
    auto group = subStorage(*root, "1");
    putStream(*group, "_Version_", ticks(kRootTicks));
    auto pump = subStorage(*group, "3");
    putStream(*pump, "_Version_", ticks(kPumpTicks));
    putStream(*pump, "graph", "pump graph");
    // Let go from the inside out, the pump before its group, and both before the root is
    // committed.
    pump.reset();
    group.reset();
    ASSERT_EQ(root->commit(), S_OK);
}

// An exchange file of "Pump" with its child.
void writeExchangeFile(const QString& path, std::uint64_t id = 21, const char* name = "Pump")
{
    // The id and name reach the "_Group_" record alone, while the sub-storage stays "5". Files
    // with another id or name thus carry the same content, "pump 5" and "child 6". The version
    // lies at the root beside the record, not inside the model's storage.
    std::unique_ptr<stg::Storage> root;
    ASSERT_EQ(stg::createFile(path.toStdString(), stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
    putStream(*root, "_Group_", groupArchive(id, name));
    putStream(*root, "_Version_", ticks(kRootTicks));
    auto model = subStorage(*root, "5");
    putStream(*model, "graph", "pump 5");
    auto child = subStorage(*model, "6");
    putStream(*child, "graph", "child 6");
    child.reset();
    model.reset();
    ASSERT_EQ(root->commit(), S_OK);
}

// What a viewer does with its legacy content: the stream "graph" into a file of the model's folder.
void copyGraph(const ModelPtr& model, CStoragePersist* storage)
{
    // Not every model has the stream: the group in the space file has just a "_Version_", and is
    // passed over without an error.
    if (!storage || !storage->GetStorage() || !storage->GetStorage()->hasStream(u"graph"))
        return;
    std::unique_ptr<stg::Stream> s;
    if (FAILED(storage->GetStorage()->openStream(u"graph", stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &s)))
        return;
    // One read of up to 256 bytes is enough for the short texts used here; what gets written is
    // the number of bytes read, not the size of the buffer.
    char buffer[256];
    ULONG read = 0;
    s->read(buffer, sizeof buffer, &read);
    QFile out(model->pathStorage() + QStringLiteral("/graph.txt"));
    if (out.open(QIODevice::WriteOnly))
        out.write(buffer, read);
}

// A missing file and an empty one both give an empty array, so a test that has to tell them apart
// checks for existence as well.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Lists the folders by name, so that comparing the lists from before and after a load shows one
// left behind.
QStringList legacyTempFolders()
{
    return QDir(QString::fromStdString(win::privateTempFolder())).entryList({QStringLiteral("legacy-*")}, QDir::Dirs);
}

// Spaces made through space() copy the "graph" streams while converting. A test that builds a
// TestSpace by itself goes without this hook.
class LegacyFiles : public testspace::DeviceSpaceTest {
protected:
    std::unique_ptr<testspace::TestSpace> space()
    {
        auto s = DeviceSpaceTest::space();
        s->onConvert = copyGraph;
        return s;
    }
};

} // namespace

// Runs two spaces one after the other over the same folder: the first finds the older file, the
// second finds the profile the first one left.
TEST_F(LegacyFiles, TheSpaceFileIsConvertedOnceIntoTheProfileAndTheFolders)
{
    auto s = space();
    const QString legacy = s->legacyStoragePath();
    EXPECT_EQ(QFileInfo(legacy).fileName(), QStringLiteral("%1_OscViewer.storage").arg(GID_Device(CGID_IUDevice(1, 7)).toString()));
    // Has to be in place before load(), which is where the conversion happens.
    writeSpaceFile(legacy);
    s->load();
    QCoreApplication::processEvents();
    ASSERT_EQ(s->children().size(), 1);
    const ModelPtr group = s->children().first();
    EXPECT_TRUE(group->asRootModel());
    EXPECT_EQ(group->name(), QString::fromUtf8("Котельная"));
    ASSERT_EQ(group->children().size(), 1);
    const ModelPtr pump = group->children().first();
    // The names are in the order of conversion, a parent before its child.
    EXPECT_EQ(s->converted, (QStringList{QString::fromUtf8("Котельная"), QString::fromUtf8("Насос")}));
    EXPECT_EQ(readAll(pump->pathStorage() + "/graph.txt"), QByteArray("pump graph"));
    EXPECT_EQ(pump->lastModified(), TimeUlvo(kPumpTicks));
    EXPECT_EQ(s->currentModel(), pump.get()) << "the stored current identity";
    EXPECT_TRUE(QFileInfo::exists(s->profilePath()));
    EXPECT_FALSE(QFileInfo::exists(legacy)) << "converted once, then removed";

    // The next start reads the profile.
    s.reset();
    auto again = space();
    again->load();
    // No model passed through the conversion this time, though the tree is the same.
    EXPECT_TRUE(again->converted.isEmpty());
    ASSERT_EQ(again->children().size(), 1);
    EXPECT_EQ(again->children().first()->children().first()->name(), QString::fromUtf8("Насос"));
}

// The same archive bytes as in the other test, but packed by a foreign writer of compound files,
// so the reader is not tested just against the project's own storage layer.
TEST_F(LegacyFiles, ASpaceFileWrittenByNpmCfbIsConverted)
{
    auto s = space();
    const QString legacy = s->legacyStoragePath();
    const QString archive = file("space.bin");
    {
        // The inner scope closes the file, and so flushes it, before the script reads it in
        // another process.
        QFile f(archive);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        const std::string bytes = spaceArchive();
        f.write(bytes.data(), qint64(bytes.size()));
    }
    // The arguments after the script are the target file, the archive and the ticks. The ticks go
    // through BigInt because a value near 1.3e17 is beyond 2^53, about 9e15, up to which a
    // JavaScript number holds every integer. They are written as eight bytes, low byte first.
    const char* script = R"JS(
const CFB = require('cfb');
const fs = require('fs');
const cfb = CFB.utils.cfb_new();
const t = Buffer.alloc(8); t.writeBigInt64LE(BigInt(process.argv[4]));
CFB.utils.cfb_add(cfb, '/_PhysicalSpace_', fs.readFileSync(process.argv[3]));
CFB.utils.cfb_add(cfb, '/1/3/_Version_', t);
CFB.utils.cfb_add(cfb, '/1/3/graph', Buffer.from('from cfb'));
CFB.writeFile(cfb, process.argv[2]);
)JS";
    oletest::Run r = oletest::nodeCfb(script, {legacy.toStdString(), archive.toStdString(), std::to_string(kPumpTicks)});
    // The code -1 skips the test with the reason given; any other code but 0 is a failure of the
    // script.
    if (r.code == -1)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;
    s->load();
    ASSERT_EQ(s->children().size(), 1);
    const ModelPtr pump = s->children().first()->children().value(0);
    ASSERT_TRUE(pump);
    EXPECT_EQ(readAll(pump->pathStorage() + "/graph.txt"), QByteArray("from cfb"));
    EXPECT_EQ(pump->lastModified(), TimeUlvo(kPumpTicks));
    EXPECT_FALSE(QFileInfo::exists(legacy));
}

TEST_F(LegacyFiles, ADamagedSpaceFileIsKeptAndTheSpaceStartsEmpty)
{
    auto s = space();
    const QString legacy = s->legacyStoragePath();
    {
        // The scope lets go of the storage before the file's bytes are taken for comparison.
        std::unique_ptr<stg::Storage> root;
        ASSERT_EQ(stg::createFile(legacy.toStdString(), stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
        Writer w;
        w.u32(0);
        w.u32(0x7FFFFFFF); // a count the stream cannot hold
        putStream(*root, "_PhysicalSpace_", w.file.Bytes());
        ASSERT_EQ(root->commit(), S_OK);
    }
    // Compared byte for byte after the load: existence alone would not show a file that was opened
    // and altered.
    const QByteArray before = readAll(legacy);
    s->load();
    EXPECT_TRUE(s->children().isEmpty());
    EXPECT_EQ(readAll(legacy), before) << "kept for another attempt";
    // The profile is written although nothing was converted, so from here on the profile and the
    // older file lie side by side.
    EXPECT_TRUE(QFileInfo::exists(s->profilePath()));

    // Not a compound file at all.
    auto other = std::make_unique<testspace::TestSpace>(dir.path() + "/other", device);
    // The folder has to exist before the junk file can be opened in it. It is a folder of its own,
    // as the first one already holds a profile.
    QDir().mkpath(dir.path() + "/other");
    QFile junk(other->legacyStoragePath());
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a storage file");
    junk.close();
    other->load();
    EXPECT_TRUE(other->children().isEmpty());
    EXPECT_EQ(readAll(other->legacyStoragePath()), QByteArray("not a storage file"));
}

// A file that does not give up its models whole is kept as it is, and the user is told which
// file and what is wrong with it.
TEST_F(LegacyFiles, ASpaceFileWhoseModelsAreNotReadIsKeptAndNamed)
{
    struct Case {
        const char* what;
        std::function<void(const QString&)> write;
        const char* cause;
    };
    // Makes a writer that first produces a good file and then overwrites the size in the directory
    // entry of "_PhysicalSpace_", at offset 0x78 of the entry. The record's bytes stay intact and
    // just the stated size is wrong. The size is captured by value, because the returned function
    // runs long after this call has ended.
    const auto lyingSize = [](std::uint32_t size) {
        return [size](const QString& path) {
            writeSpaceFile(path);
            std::string bytes = oletest::readFile(path.toStdString());
            ASSERT_TRUE(oletest::setEntryField(bytes, u"_PhysicalSpace_", 0x78, size));
            oletest::writeFile(path.toStdString(), bytes);
        };
    };
    const Case cases[] = {
        {"record size 0xFFFFFFF0", lyingSize(0xFFFFFFF0u), "повреждён"},
        {"record size 100000", lyingSize(100000u), "повреждён"},
        {"models without a record", [](const QString& path) {
             std::unique_ptr<stg::Storage> root;
             ASSERT_EQ(stg::createFile(path.toStdString(), stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
             auto group = subStorage(*root, "1");
             putStream(*group, "_Version_", ticks(kRootTicks));
             group.reset();
             ASSERT_EQ(root->commit(), S_OK);
         }, "нет записи пространства «_PhysicalSpace_»"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new folder for each case, case1 to case3, so that the profile written by one load is
        // not found by the next.
        const QString folder = dir.path() + QStringLiteral("/case%1").arg(++n);
        QDir().mkpath(folder);
        auto s = std::make_unique<testspace::TestSpace>(folder, device);
        const QString legacy = s->legacyStoragePath();
        c.write(legacy);
        const QByteArray before = readAll(legacy);
        // Emptied for each case, so the count of one below means one message per load.
        boxes.clear();
        s->load();
        EXPECT_TRUE(s->children().isEmpty()) << c.what;
        EXPECT_EQ(readAll(legacy), before) << c.what << ": kept as it was";
        // ASSERT, because the next lines read the first message.
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_TRUE(boxes[0].contains(QStringLiteral("«%1»").arg(legacy))) << boxes[0].toStdString();
        EXPECT_TRUE(boxes[0].contains(QString::fromUtf8(c.cause))) << boxes[0].toStdString();
    }
}

// The same exchange model is loaded from four files in turn. The ids and names are equal in all of
// them, so each load after the first meets a "Pump" already under the plant.
TEST_F(LegacyFiles, ExchangeFilesLoadPlainNamedAfterTheDeviceAndZipped)
{
    auto s = space();
    s->load();
    RootModelPtr plant(new RootModel(QStringLiteral("Plant"), UniqueId(1)));
    s->_slotCreateModel(plant, nullptr);

    const QString zipped = file("zipped.Mnemoscheme4.zip");
    writeExchangeFile(file(".OscViewer"));
    {
        QProcess zip;
        // Run inside the folder so that the entry in the zip is called ".OscViewer" with no path
        // before it.
        zip.setWorkingDirectory(dir.path());
        zip.start(QStringLiteral("zip"), {QStringLiteral("-q"), zipped, QStringLiteral(".OscViewer")});
        ASSERT_TRUE(zip.waitForFinished(60000));
        ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();
    }
    const char* names[] = {"a.Mnemoscheme3", "b.Mnemoscheme4", "c.OscViewer"};
    for (const char* n : names)
        writeExchangeFile(file(n));
    // Taken after the files are written and before the first load, so a folder from elsewhere does
    // not disturb the comparison.
    const QStringList before = legacyTempFolders();

    int round = 0;
    for (const QString& path : {file("a.Mnemoscheme3"), file("b.Mnemoscheme4"), file("c.OscViewer"), zipped}) {
        SCOPED_TRACE(path.toStdString());
        answer = IDNO; // from the second on, "Pump" is there: appended under a new name
        s->converted.clear();
        ModelPtr model = s->loadFromFile(path, plant, false);
        ASSERT_TRUE(model);
        EXPECT_EQ(model->parent(), ModelPtr(plant));
        EXPECT_FALSE(model->asRootModel()) << "a plain model under a parent";
        // Round 0 finds no rival and keeps "Pump"; rounds 1 to 3 give "Pump (1)" to "Pump (3)".
        EXPECT_EQ(model->name(), round == 0 ? QStringLiteral("Pump") : QStringLiteral("Pump (%1)").arg(round));
        // The name recorded is already the final one, so the model is renamed before its content
        // is converted.
        EXPECT_EQ(s->converted, (QStringList{model->name(), QStringLiteral("Child")}));
        EXPECT_EQ(readAll(model->pathStorage() + "/graph.txt"), QByteArray("pump 5"));
        ASSERT_EQ(model->children().size(), 1);
        EXPECT_EQ(readAll(model->children().first()->pathStorage() + "/graph.txt"), QByteArray("child 6"));
        // The version at the root of the exchange file becomes the date of the loaded model.
        EXPECT_EQ(model->lastModified(), TimeUlvo(kRootTicks));
        // The loop is turned before the current model is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(s->currentModel(), model.get());
        ++round;
    }
    EXPECT_EQ(plant->children().size(), 4);
    EXPECT_EQ(legacyTempFolders(), before) << "the unpacked file went with the load";

    // The compress-file form knows no device-named file, and replaces without asking.
    EXPECT_FALSE(s->loadModelFromCompressFile(file("c.OscViewer"), plant));
    const int asked = boxes.size();
    ModelPtr replaced = s->loadModelFromCompressFile(file("b.Mnemoscheme4"), plant);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(boxes.size(), asked) << "no question";
    QCoreApplication::processEvents();
    // Four models were there and one was loaded, yet four remain: the new one took the place of
    // the old. Had it been appended, there would be five.
    EXPECT_EQ(plant->children().size(), 4) << "the old Pump replaced";
}

// The model in the space is called "Renamed" and the one in the file "Pump", so the id 21 they
// share is the one thing that can raise the question.
TEST_F(LegacyFiles, ASiblingWithTheSameIdIsAskedAboutAndCancelInsertsNothing)
{
    auto s = space();
    s->load();
    RootModelPtr plant(new RootModel(QStringLiteral("Plant"), UniqueId(1)));
    s->_slotCreateModel(plant, nullptr);
    ModelPtr sameId(new Model(QStringLiteral("Renamed"), UniqueId(21)));
    s->_slotCreateModel(sameId, plant);
    writeExchangeFile(file("x.Mnemoscheme4"));
    answer = IDCANCEL;
    ModelPtr read = s->loadFromFile(file("x.Mnemoscheme4"), plant, false);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes.first().contains(QString::fromUtf8("уже существует")));
    ASSERT_TRUE(read) << "the model read is answered";
    // The caller gets a model even after a cancel; whether it was inserted shows in its space, not
    // in the pointer.
    EXPECT_FALSE(read->space()) << "not inserted";
    EXPECT_EQ(plant->children().size(), 1);

    // Hostile exchange files: refused, the space unchanged.
    const QString broken = file("broken.Mnemoscheme4");
    {
        std::unique_ptr<stg::Storage> root;
        ASSERT_EQ(stg::createFile(broken.toStdString(), stg::STGM_READWRITE | stg::STGM_CREATE, &root), S_OK);
        std::string group = groupArchive();
        // The record ends in a four-byte word, so dropping three bytes cuts that word and leaves
        // all the fields before it whole.
        group.resize(group.size() - 3); // truncated
        putStream(*root, "_Group_", group);
        ASSERT_EQ(root->commit(), S_OK);
    }
    QFile junk(file("junk.Mnemoscheme3"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("junk");
    junk.close();
    // Three ways to fail: a storage whose record breaks off, a file that is no storage, and a path
    // with no file. Each gives an empty pointer and leaves the plant with its one child.
    for (const QString& path : {broken, file("junk.Mnemoscheme3"), file("missing.Mnemoscheme4")}) {
        EXPECT_FALSE(s->loadFromFile(path, plant, true)) << path.toStdString();
        EXPECT_EQ(plant->children().size(), 1);
    }
}
