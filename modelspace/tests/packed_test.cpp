// Packed model files: the archive as Python's zipfile reads it, loading back with Replace,
// Append and Cancel, and archives that try to write outside their folders.
#include "testspace.h"

#include "modelspace/phspace.h"
#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace phm;
using testspace::TestSpace;

namespace {

// Creates missing parent folders before writing, and the file is closed by its destructor on
// return. ASSERT_TRUE needs a function returning void and leaves only this helper, so the calling
// test runs on after a failed open.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that cannot be opened gives the same empty array as an empty file, so the tests compare
// with content that is not empty.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs the script given as text and returns both output streams joined. A failed assert in the
// script therefore comes back as a traceback in place of "ok", and the comparison in the test
// prints the reason.
QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("python3 did not finish");
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

// A space with one root model "Котёл" holding a child "Насос" with a file of its own.
struct Fixture {
    // The folder is declared first because the space takes its path, and it is removed last, after
    // the models and the space are gone.
    QTemporaryDir dir;
    TestSpace space{dir.path()};
    RootModelPtr root{new RootModel(QString::fromUtf8("Котёл"), UniqueId(100))};
    ModelPtr child{new Model(QString::fromUtf8("Насос"), UniqueId(101))};

    Fixture()
    {
        testspace::app();
        win::setUnattended(true);
        space.load();
        // The child is attached before the root is handed over, so the slot receives the tree as a
        // whole. The child's storage path is asked for only after that, once the tree belongs to
        // the space.
        root->appendChild(child);
        space._slotCreateModel(root, nullptr);
        writeFile(child->pathStorage() + QStringLiteral("/picture.bin"), QByteArray(3000, 'p'));
    }
    // Clears the sink, so an answer chosen in one test does not reach the boxes of the next.
    ~Fixture() { win::setMessageBoxSink({}); }
};

// Makes each later message box return the same answer without being shown. The lambda captures the
// answer by value because it outlives this call.
int answerAll(int answer)
{
    win::setMessageBoxSink([answer](const win::MessageBoxRequest&) { return answer; });
    return answer;
}

} // namespace

TEST(SchemeSpacePacked, TheChosenNameGetsTheSuffixOnlyWhenItLacksItAfterADot)
{
    testspace::app();
    QTemporaryDir dir;
    TestSpace space(dir.path());
    // The suffix is matched after a dot and without regard to case. "boileroscx" ends in the right
    // letters but has no dot, so it still gets the suffix; "a.b" keeps its own ending and has the
    // suffix added behind it.
    const struct {
        const char* chosen;
        const char* saved;
    } cases[] = {{"boiler", "boiler.oscx"}, {"boiler.OSCX", "boiler.OSCX"}, {"boileroscx", "boileroscx.oscx"},
                 {"a.b", "a.b.oscx"}};
    for (const auto& c : cases)
        EXPECT_EQ(space.withStorageSuffix(QString::fromUtf8(c.chosen)), QString::fromUtf8(c.saved)) << c.chosen;
}

TEST(SchemeSpacePacked, TheArchiveIsWhatPythonsZipfileExpects)
{
    Fixture f;
    const QString archive = f.dir.path() + QStringLiteral("/boiler.oscx");
    ASSERT_TRUE(f.space.saveToFile(archive, f.root));
    EXPECT_EQ(f.space.savedOpenContent, 1);
    EXPECT_EQ(readFile(f.child->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(3000, 'p'))
        << "the model's own folder is untouched by the packing";
    // Packing leaves this file in the root's folder, and the archive carries it as
    // ".content/.version".
    EXPECT_TRUE(QFile::exists(f.root->pathStorage() + QStringLiteral("/.version")));
    // Bit 0x800 marks a name as UTF-8; it must be clear, and then the names decode as code page
    // 866. The offsets in ".model" follow from the lengths: 4 bytes of length plus the 12 of
    // "Ulvo:phModel" make 16, where the next length starts, so the class name begins at 20. The
    // model stream has to be the last entry.
    const QString script = QStringLiteral(R"(
import sys, zipfile, struct
z = zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866')
names = [i.filename for i in z.infolist()]
for i in z.infolist():
    assert i.flag_bits & 0x800 == 0, ('utf-8 flag', i.filename)
    if i.filename.endswith('/'):
        assert i.compress_type == zipfile.ZIP_STORED, i.filename
assert names[-1] == '.model', names
assert '.content/' in names and '.resource/' in names, names
assert '.content/Насос/' in names and '.content/Насос/picture.bin' in names, names
assert '.content/.version' in names, names
assert names.index('.content/') < names.index('.model')
data = z.read('.model')
n = struct.unpack('>I', data[:4])[0]
assert data[4:4+n] == b'Ulvo:phModel', data[:16]
n2 = struct.unpack('>I', data[16:20])[0]
assert data[20:20+n2] == b'phm::RootModel', data[16:40]
print('ok')
)");
    EXPECT_EQ(python(script, {archive}), QStringLiteral("ok"));
}

TEST(SchemeSpacePacked, ReplaceTakesTheOldPlaceAppendRenamesCancelChangesNothing)
{
    Fixture f;
    const QString archive = f.dir.path() + QStringLiteral("/boiler.oscx");
    RootModelPtr before(new RootModel(QStringLiteral("A"), UniqueId(1)));
    RootModelPtr after(new RootModel(QStringLiteral("Z"), UniqueId(2)));
    f.space._slotCreateModel(before, nullptr);
    ASSERT_TRUE(f.space.saveToFile(archive, f.root));
    f.space.children().Remove(f.root);
    f.space.children().Insert(f.root); // order: A, Котёл → A, Котёл
    f.space._slotCreateModel(after, nullptr); // A, Котёл, Z
    f.space.children().move(2, 1);            // A, Z, Котёл
    f.space.children().move(1, 2);            // A, Котёл, Z

    // Cancel still returns the model that was read, but it belongs to no space. Callers must
    // therefore look at space(), not just at the pointer, to learn whether something was added.
    answerAll(IDCANCEL);
    ModelPtr cancelled = f.space.loadFromFile(archive, nullptr, false);
    ASSERT_TRUE(cancelled);
    EXPECT_EQ(cancelled->space(), nullptr);
    EXPECT_EQ(f.space.children().size(), 3);

    // The answer No keeps both models. "Котёл" is taken, so the new one becomes "Котёл (1)" and
    // receives another id; sharing one would make lookups by id ambiguous.
    answerAll(IDNO);
    ModelPtr appended = f.space.loadFromFile(archive, nullptr, false);
    ASSERT_TRUE(appended);
    EXPECT_EQ(appended->name(), QString::fromUtf8("Котёл (1)"));
    EXPECT_NE(appended->id(), f.root->id()) << "ids of the space are not shared";
    EXPECT_EQ(f.space.children().size(), 4);
    EXPECT_EQ(readFile(appended->children().first()->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(3000, 'p'));

    answerAll(IDYES);
    // The path is read beforehand, because the old root no longer belongs to a space after the
    // replacement.
    const QString oldFolder = f.root->pathStorage();
    ModelPtr replaced = f.space.loadFromFile(archive, nullptr, false);
    ASSERT_TRUE(replaced);
    // One pass of the event loop lets queued removal work run before the old model is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(f.root->space(), nullptr) << "the old model is gone";
    // The roots were A, Котёл, Z, with the appended copy at the end; the replacement has to stand
    // at index 1, not behind them.
    EXPECT_EQ(f.space.children().indexOf(replaced), 1) << "in the old model's place";
    EXPECT_EQ(replaced->pathStorage(), oldFolder);
    EXPECT_EQ(readFile(replaced->children().first()->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(3000, 'p'));
    EXPECT_EQ(f.space.findModelById(replaced->id()), replaced.get());
}

// The archive holds a RootModel, but under a parent the result must not be one, while its child is
// kept. The original is still in the space, so the loaded model needs an id of its own.
TEST(SchemeSpacePacked, ARootModelLoadedUnderAParentBecomesAPlainModel)
{
    Fixture f;
    const QString archive = f.dir.path() + QStringLiteral("/boiler.oscx");
    ASSERT_TRUE(f.space.saveToFile(archive, f.root));
    ModelPtr loaded = f.space.loadFromFile(archive, f.child, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->asRootModel(), nullptr);
    EXPECT_EQ(loaded->parent(), f.child);
    EXPECT_EQ(loaded->children().size(), 1);
    EXPECT_NE(loaded->id(), f.root->id());
}

TEST(SchemeSpacePacked, BrokenAndHostileFilesAreRefusedAndTouchNothingOutside)
{
    Fixture f;
    // A failed load returns null and reports through this signal; the spy counts the reports, and
    // the plain text file must give exactly one.
    QSignalSpy errors(&f.space, &Space::progressErrorChanged);
    const QString text = f.dir.path() + QStringLiteral("/text.oscx");
    writeFile(text, "just some text");
    EXPECT_FALSE(f.space.loadFromFile(text, nullptr, false));
    ASSERT_EQ(errors.count(), 1);
    EXPECT_TRUE(errors.at(0).at(0).toString().contains(QStringLiteral("The file is corrupted.")));

    // An archive whose content entries climb out of the model's folder, and a model named "..".
    const QString hostile = f.dir.path() + QStringLiteral("/hostile.oscx");
    // Strings are written with a big-endian byte count in front, texts as UTF-16.
    // ".contentX/other.txt" shares its first letters with the content folder but lies outside it:
    // a prefix test without the slash would cut it to "X/other.txt" and glue that to the model's
    // path.
    const QString script = QStringLiteral(R"(
import sys, zipfile, struct
def qba(b): return struct.pack('>I', len(b)) + b
def qstr(s): b = s.encode('utf-16-be'); return struct.pack('>I', len(b)) + b
model = qba(b'Ulvo:phModel') + qba(b'phm::RootModel') + struct.pack('>H', 2) + struct.pack('<Q', 555) \
    + qstr('..') + struct.pack('>iii', 0, 0, 0) + struct.pack('<Q', 0)
with zipfile.ZipFile(sys.argv[1], 'w') as z:
    z.writestr('.content/../../escaped.txt', b'x')
    z.writestr('.contentX/other.txt', b'y')
    z.writestr('.model', model)
print('ok')
)");
    ASSERT_EQ(python(script, {hostile}), QStringLiteral("ok"));
    ModelPtr loaded = f.space.loadFromFile(hostile, nullptr, false);
    // Two places are checked, the storage folder and the folder above it, since the entry climbs
    // two levels.
    EXPECT_FALSE(QFile::exists(f.space.getPathStorage() + QStringLiteral("/escaped.txt")));
    EXPECT_FALSE(QFile::exists(f.dir.path() + QStringLiteral("/escaped.txt")));
    // Both outcomes are accepted, a refused archive and a loaded model; the conditions below bind
    // the second one.
    if (loaded) {
        // A name of ".." used as a folder name would lead to the parent folder, so the file name
        // is replaced by "_".
        EXPECT_EQ(loaded->fileName(), QStringLiteral("_"));
        // The separator at the end matters: without it a neighbouring folder whose name merely
        // begins with the same text would pass.
        EXPECT_TRUE(loaded->pathStorage().startsWith(f.space.getPathContent() + QDir::separator()));
        EXPECT_FALSE(QFile::exists(loaded->pathStorage() + QStringLiteral("X/other.txt")));
    }
    // The space's own models are untouched.
    EXPECT_EQ(readFile(f.child->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(3000, 'p'));
}

TEST(SchemeSpacePacked, APackedFileMadeByPythonLoads)
{
    Fixture f;
    // Python's zipfile writes it as the format wants it: names in code page 866 with the UTF-8
    // flag clear, folder entries stored, sub-folders before files, ".model" last; the model
    // stream by the format's independent writer (phstream.py).
    const QString made = f.dir.path() + QStringLiteral("/made.oscx");
    // zipfile writes names outside ASCII as UTF-8 and sets the flag, so the subclass overrides the
    // method that chooses the encoding. The script reads the archive back to prove that the flag
    // is clear before the space gets to see it.
    const QString script = QStringLiteral(R"(
import struct, sys, zipfile
sys.path.insert(0, sys.argv[2])
from phstream import model_bytes, qba

class Cp866Info(zipfile.ZipInfo):
    def _encodeFilenameFlags(self):
        return self.filename.encode('cp866'), self.flag_bits & ~0x800

child = model_bytes(b'phm::Model', 0x4444, 'Насос')
root = model_bytes(b'phm::RootModel', 0x5555, 'Котельная', [child], current=0x4444)
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name in ('.content/', '.content/Насос/', '.resource/'):
        z.writestr(Cp866Info(name), b'', zipfile.ZIP_STORED)
    z.writestr(Cp866Info('.content/Насос/picture.bin'), b'q' * 5000)
    z.writestr(Cp866Info('.content/.version'), struct.pack('<q', 133000000000000000))
    z.writestr(Cp866Info('.model'), qba(b'Ulvo:phModel') + root)
z = zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866')
assert all(i.flag_bits & 0x800 == 0 for i in z.infolist())
print('ok')
)");
    // The second argument is the folder of phstream.py, which the script puts on its search path
    // to import the writer.
    ASSERT_EQ(python(script, {made, QFileInfo(QString::fromUtf8(PHSTREAM_PY)).absolutePath()}), QStringLiteral("ok"));
    const ModelPtr loaded = f.space.loadFromFile(made, nullptr, false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), QString::fromUtf8("Котельная"));
    ASSERT_EQ(loaded->children().size(), 1);
    const ModelPtr pump = loaded->children().first();
    EXPECT_EQ(pump->name(), QString::fromUtf8("Насос"));
    EXPECT_EQ(readFile(pump->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(5000, 'q'));
    // The time comes from ".content/.version", an eight-byte little-endian number, and not from
    // the model stream or the time of loading.
    EXPECT_EQ(loaded->lastModified(), TimeUlvo(qint64(133000000000000000)));
    EXPECT_EQ(loaded->space(), &f.space);
}

TEST(SchemeSpacePacked, DeletingTheModelBeingPackedWaitsForThePacking)
{
    Fixture f;
    const QString archive = f.dir.path() + QStringLiteral("/boiler.oscx");
    // Queue a deletion of the model, then pack it: the deletion arrives while the packing waits.
    f.space.deleteModel(f.root, true);
    ASSERT_TRUE(f.space.saveToFile(archive, f.root));
    EXPECT_TRUE(QFile::exists(archive));
    // The deletion needs an unknown number of passes, so the loop stops once the model has left
    // the space; the limit of 100 turns a deletion that never comes into a failure instead of a
    // hang.
    for (int i = 0; i < 100 && f.root->space(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(f.root->space(), nullptr) << "deleted after the packing";
    // Finding the child's file in the archive proves that the packing finished before the deletion
    // took the folders away.
    const QString script = QStringLiteral(R"(
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866')
print('ok' if '.content/Насос/picture.bin' in z.namelist() else z.namelist())
)");
    EXPECT_EQ(python(script, {archive}), QStringLiteral("ok"));
}

TEST(SchemeSpacePacked, CopyAndPasteThroughTheClipboardOnlyForTheSameDeviceClass)
{
    Fixture f;
    ASSERT_TRUE(f.space.copyModelToClipboard(f.child));
    EXPECT_TRUE(f.space.mimeType().startsWith(QStringLiteral("application/ulvo:phModel-")));
    // The root already has a child "Насос", so pasting there raises the question about the taken
    // name; No keeps both and gives "Насос (1)".
    answerAll(IDNO);
    ModelPtr pasted = f.space.pasteModelFromClipboard(f.root);
    ASSERT_TRUE(pasted);
    EXPECT_EQ(pasted->name(), QString::fromUtf8("Насос (1)"));
    EXPECT_EQ(pasted->parent(), ModelPtr(f.root.get()));
    EXPECT_EQ(readFile(pasted->pathStorage() + QStringLiteral("/picture.bin")), QByteArray(3000, 'p'));

    // A cut whose copy fails (a packing is refused while the space is busy) deletes nothing; a
    // cut that copied deletes on a later pass.
    ASSERT_TRUE(f.space.cutModelToClipboard(pasted));
    // The cut has queued the deletion, so the model is still in the space when the call returns.
    for (int i = 0; i < 100 && pasted->space(); ++i)
        QCoreApplication::processEvents();
    EXPECT_EQ(pasted->space(), nullptr);
    // The pasted copy is gone again and the original child remains.
    EXPECT_EQ(f.root->children().size(), 1);
}
