// Compound files: what python3-olefile reads of ours, what we read of npm cfb's, the transaction
// and sharing rules, kills during commits, and damaged files.
#include "platform/storage/storage.h"
#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <algorithm>
#include <csignal>
#include <random>
#include <sstream>
#include <sys/stat.h>

using namespace stg;
using oletest::oleListing;
using oletest::tempPath;

namespace {

// Neither mode carries STGM_TRANSACTED, so a handle opened with it alone is direct. Tests that
// need commit or revert to hold changes back add the flag themselves.
constexpr DWORD kRW = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kRead = STGM_READ | STGM_SHARE_EXCLUSIVE;

// QString::fromStdString reads its input as UTF-8, so Cyrillic element names can be given as
// ordinary narrow literals.
std::u16string u(const std::string& s) { return QString::fromStdString(s).toStdU16String(); }

// Hashes through Python's hashlib, so the digest expected in a listing does not depend on the
// storage code under test.
std::string sha1(const std::string& bytes)
{
    const std::string file = tempPath("bytes");
    oletest::writeFile(file, bytes);
    oletest::Run r = oletest::python("import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())", {file});
    // print ends its line with a newline; a SHA-1 in hexadecimal is 40 characters, so the cut
    // leaves the bare digest for use inside a longer line.
    return r.out.substr(0, 40);
}

// Creates or replaces a stream and releases its handle on return, so the element is free to be
// opened again. A failed ASSERT here leaves only this helper: the test is marked failed but its
// body carries on.
void writeStream(Storage& parent, const std::string& name, const std::string& bytes)
{
    std::unique_ptr<Stream> s;
    ASSERT_EQ(parent.createStream(u(name), kRW | STGM_CREATE, &s), S_OK) << name;
    ULONG written = 0;
    ASSERT_EQ(s->write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    ASSERT_EQ(written, bytes.size());
}

// Gives a marker for a stream that cannot be opened, so that a missing stream and an empty one
// compare differently. The handle is closed on return.
std::string readStream(Storage& parent, const std::string& name)
{
    std::unique_ptr<Stream> s;
    if (FAILED(parent.openStream(u(name), kRead, &s)))
        return "<missing>";
    std::uint64_t size = 0;
    s->size(&size);
    std::string bytes(size, '\0');
    ULONG n = 0;
    s->read(bytes.data(), ULONG(size), &n);
    // A short read shrinks the result, so it shows up as a mismatch in the caller's comparison and
    // not as trailing zero bytes.
    bytes.resize(n);
    return bytes;
}

// Makes bytes that differ by position and seed, so swapped or shifted sectors are noticed. Seed 1
// gives 7, 38, 69 and so on, seed 2 starts at 14. The node script in ReadsFilesWrittenByNpmCfb has
// the same formula, and the two must be changed together.
std::string pattern(std::size_t n, int seed)
{
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = char((i * 31 + seed * 7) & 0xFF);
    return s;
}

} // namespace

TEST(StorageFile, OlefileReadsNestedStoragesAndSmallAndLargeStreams)
{
    const std::string path = tempPath("ours.storage");
    // The format keeps streams below 4096 bytes in the mini stream and larger ones in ordinary
    // sectors. 100 and 10000 fall on either side, and 4096 is the first size that must use
    // ordinary sectors.
    const std::string small = pattern(100, 1), large = pattern(10000, 2), edge = pattern(4096, 3);
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW | STGM_TRANSACTED, &root), S_OK);
        writeStream(*root, "_PhysicalSpace_", small);
        std::unique_ptr<Storage> a, b;
        ASSERT_EQ(root->createStorage(u"1234567890", kRW | STGM_TRANSACTED, &a), S_OK);
        writeStream(*a, "large", large);
        writeStream(*a, "empty", "");
        ASSERT_EQ(a->createStorage(u"Схема", kRW | STGM_TRANSACTED, &b), S_OK);
        writeStream(*b, "edge", edge);
        // Commits run from the innermost storage outwards: b publishes into a, a into root, and
        // root into the file. Leaving one out would lose everything below it.
        ASSERT_EQ(b->commit(), S_OK);
        b.reset();
        ASSERT_EQ(a->commit(), S_OK);
        a.reset();
        ASSERT_EQ(root->commit(), S_OK);
    }
    std::ostringstream want;
    // The listing is sorted by bytes: the D lines precede the S lines, and the Cyrillic name comes
    // after "empty" and "large" because its UTF-8 bytes are above ASCII.
    want << "D 1234567890\n"
         << "D 1234567890/Схема\n"
         << "S 1234567890/empty 0 " << sha1("") << "\n"
         << "S 1234567890/large 10000 " << sha1(large) << "\n"
         << "S 1234567890/Схема/edge 4096 " << sha1(edge) << "\n"
         << "S _PhysicalSpace_ 100 " << sha1(small) << "\n";
    EXPECT_EQ(oleListing(path), want.str());

    // And we read back what we wrote.
    std::unique_ptr<Storage> root;
    // The writing root was released at the end of the block above; while it was held, this open
    // would be a share violation.
    ASSERT_EQ(openFile(path, kRead, &root), S_OK);
    std::unique_ptr<Storage> a, b;
    ASSERT_EQ(root->openStorage(u"1234567890", kRead, &a), S_OK);
    ASSERT_EQ(a->openStorage(u"Схема", kRead, &b), S_OK);
    EXPECT_EQ(readStream(*root, "_PhysicalSpace_"), small);
    EXPECT_EQ(readStream(*a, "large"), large);
    EXPECT_EQ(readStream(*a, "empty"), "");
    EXPECT_EQ(readStream(*b, "edge"), edge);
}

TEST(StorageFile, ReadsFilesWrittenByNpmCfb)
{
    const std::string path = tempPath("cfb.storage");
    const char* script = R"JS(
const CFB = require('cfb');
const cfb = CFB.utils.cfb_new();
function bytes(n, seed) { const b = Buffer.alloc(n); for (let i = 0; i < n; i++) b[i] = (i * 31 + seed * 7) & 0xFF; return b; }
CFB.utils.cfb_add(cfb, '/_PhysicalSpace_', bytes(100, 1));
CFB.utils.cfb_add(cfb, '/42/large', bytes(10000, 2));
CFB.utils.cfb_add(cfb, '/42/7/small', bytes(64, 3));
CFB.utils.cfb_add(cfb, '/42/7/Поток', bytes(5000, 4));
CFB.writeFile(cfb, process.argv[2]);
)JS";
    oletest::Run r = oletest::nodeCfb(script, {path});
    // A code of -1 means node or the package is not available, which skips the test. Any other
    // nonzero code is a failure of the script itself and fails it.
    if (r.code == -1)
        GTEST_SKIP() << r.err;
    ASSERT_EQ(r.code, 0) << r.err;

    std::unique_ptr<Storage> root;
    ASSERT_EQ(openFile(path, kRead, &root), S_OK);
    // Sizes and seeds repeat those in the script. 100 and 64 bytes test the mini stream, 10000 and
    // 5000 the ordinary sectors. The script adds the streams by path alone, so the storages 42 and
    // 7 come from cfb.
    EXPECT_EQ(readStream(*root, "_PhysicalSpace_"), pattern(100, 1));
    std::unique_ptr<Storage> a, b;
    ASSERT_EQ(root->openStorage(u"42", kRead, &a), S_OK);
    EXPECT_EQ(readStream(*a, "large"), pattern(10000, 2));
    ASSERT_EQ(a->openStorage(u"7", kRead, &b), S_OK);
    EXPECT_EQ(readStream(*b, "small"), pattern(64, 3));
    EXPECT_EQ(readStream(*b, "Поток"), pattern(5000, 4));
}

TEST(StorageTransactions, UncommittedSubStorageIsDroppedOnRelease)
{
    const std::string path = tempPath("t.storage");
    std::unique_ptr<Storage> root;
    ASSERT_EQ(createFile(path, kRW | STGM_TRANSACTED, &root), S_OK);
    {
        std::unique_ptr<Storage> kept, dropped;
        ASSERT_EQ(root->createStorage(u"kept", kRW | STGM_TRANSACTED, &kept), S_OK);
        writeStream(*kept, "s", "committed");
        ASSERT_EQ(kept->commit(), S_OK);
        // Written after the commit, so it belongs to a new transaction of "kept" and is lost when
        // the handle goes at the end of the block.
        writeStream(*kept, "later", "not committed");
        ASSERT_EQ(root->createStorage(u"dropped", kRW | STGM_TRANSACTED, &dropped), S_OK);
        writeStream(*dropped, "s", "never");
    }
    // The element "dropped" was created in root, but its contents were never published.
    std::unique_ptr<Storage> kept, dropped;
    ASSERT_EQ(root->openStorage(u"kept", kRead, &kept), S_OK);
    EXPECT_EQ(readStream(*kept, "s"), "committed");
    EXPECT_FALSE(kept->hasStream(u"later"));
    ASSERT_EQ(root->openStorage(u"dropped", kRead, &dropped), S_OK);
    EXPECT_FALSE(dropped->hasStream(u"s"));
    kept.reset();
    dropped.reset();

    // Nothing reaches the file before the root commits; a release without commit leaves it.
    const std::string before = oleListing(path);
    // An empty listing is not an "ERROR" line: the file is already a readable compound file
    // without elements, even while the root is still open.
    EXPECT_EQ(before, "");
    // "kept" was committed, but only into root. Releasing root without its own commit drops that
    // as well.
    root.reset();
    EXPECT_EQ(oleListing(path), "");

    ASSERT_EQ(openFile(path, kRW | STGM_TRANSACTED, &root), S_OK);
    writeStream(*root, "x", "1");
    // A revert discards the pending changes but leaves the root handle usable, as the write and
    // commit that follow show.
    ASSERT_EQ(root->revert(), S_OK);
    EXPECT_FALSE(root->hasStream(u"x"));
    writeStream(*root, "y", "2");
    ASSERT_EQ(root->commit(), S_OK);
    root.reset();
    EXPECT_EQ(oleListing(path), "S y 1 " + sha1("2") + "\n");
}

// Without STGM_TRANSACTED no commit is called at all. The locals are destroyed in reverse order,
// sub before root, so the root's release is the last step and the file is complete after the
// block.
TEST(StorageTransactions, DirectRootWritesOnRelease)
{
    const std::string path = tempPath("direct.storage");
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW, &root), S_OK);
        std::unique_ptr<Storage> sub;
        ASSERT_EQ(root->createStorage(u"sub", kRW, &sub), S_OK);
        writeStream(*sub, "s", "direct");
    }
    EXPECT_EQ(oleListing(path), "D sub\nS sub/s 6 " + sha1("direct") + "\n");
}

TEST(StorageTransactions, ReleasingOrRevertingAParentRevertsWhatIsOpenInIt)
{
    std::unique_ptr<Storage> root;
    // An empty path asks for a temporary file, whose name is then taken from path().
    ASSERT_EQ(createFile("", kRW | STGM_TRANSACTED, &root), S_OK);
    const std::string path = root->path();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;

    std::unique_ptr<Storage> a, b;
    ASSERT_EQ(root->createStorage(u"a", kRW | STGM_TRANSACTED, &a), S_OK);
    ASSERT_EQ(a->createStorage(u"b", kRW, &b), S_OK);
    std::unique_ptr<Stream> s;
    ASSERT_EQ(b->createStream(u"s", kRW, &s), S_OK);
    // b is a direct storage and s a stream inside it, yet both lie within a's transaction.
    // Reverting a therefore invalidates the handles at both levels, and later calls on them answer
    // STG_E_REVERTED.
    ASSERT_EQ(a->revert(), S_OK);
    EXPECT_EQ(s->write("x", 1), STG_E_REVERTED);
    EXPECT_EQ(b->commit(), STG_E_REVERTED);
    EXPECT_FALSE(a->hasStorage(u"b"));
    // Reverted handles free their elements: they can be opened again.
    ASSERT_EQ(a->createStorage(u"b", kRW, &b), S_OK);
    // Releasing a without a commit acts on b as the revert did, although the handle b itself stays
    // alive.
    a.reset();
    EXPECT_EQ(b->createStream(u"t", kRW, &s), STG_E_REVERTED);
    // The element "a" was made in root when it was created, so it still exists and can be opened
    // although its own contents were never committed.
    ASSERT_EQ(root->openStorage(u"a", kRW | STGM_TRANSACTED, &a), S_OK);

    // A temporary root goes with its release.
    a.reset();
    root.reset();
    EXPECT_NE(::stat(path.c_str(), &st), 0);
}

TEST(StorageSharing, AnElementOpenedTwiceIsAccessDenied)
{
    std::unique_ptr<Storage> root;
    ASSERT_EQ(createFile(tempPath("share.storage"), kRW | STGM_TRANSACTED, &root), S_OK);
    std::unique_ptr<Storage> a, again;
    ASSERT_EQ(root->createStorage(u"a", kRW | STGM_TRANSACTED, &a), S_OK);
    EXPECT_EQ(root->openStorage(u"a", kRead, &again), STG_E_ACCESSDENIED);
    // Two answers for the same open element: with STGM_CREATE the call would replace it, which is
    // denied while it is held; without the flag the existing name alone is the reason for refusal.
    EXPECT_EQ(root->createStorage(u"a", kRW | STGM_CREATE, &again), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->destroyElement(u"a"), STG_E_ACCESSDENIED);
    EXPECT_EQ(root->createStorage(u"a", kRW, &again), STG_E_FILEALREADYEXISTS);
    std::unique_ptr<Stream> s, s2;
    ASSERT_EQ(root->createStream(u"s", kRW, &s), S_OK);
    EXPECT_EQ(root->openStream(u"s", kRead, &s2), STG_E_ACCESSDENIED);
    // Both handles must go before the next opens, which show that the refusals came from the open
    // handles and left no lasting lock.
    a.reset();
    s.reset();
    EXPECT_EQ(root->openStorage(u"a", kRead, &again), S_OK);
    EXPECT_EQ(root->openStream(u"s", kRead, &s2), S_OK);
    // A read-only handle writes nothing.
    EXPECT_EQ(again->createStream(u"x", kRW, &s), STG_E_ACCESSDENIED);
    EXPECT_EQ(s2->write("x", 1), STG_E_ACCESSDENIED);
}

TEST(StorageSharing, AFileHeldByAnotherOpenerIsAShareViolation)
{
    const std::string path = tempPath("held.storage");
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW | STGM_TRANSACTED, &root), S_OK);
        std::unique_ptr<Storage> second;
        // The hold counts within one process too: a second opener in this same test is refused,
        // whether it wants to read, write or replace the file.
        EXPECT_EQ(openFile(path, kRead, &second), STG_E_SHAREVIOLATION);
        EXPECT_EQ(openFile(path, kRW, &second), STG_E_SHAREVIOLATION);
        EXPECT_EQ(createFile(path, kRW | STGM_CREATE, &second), STG_E_SHAREVIOLATION);
        // Still held after a commit replaced the file.
        ASSERT_EQ(root->commit(), S_OK);
        EXPECT_EQ(openFile(path, kRead, &second), STG_E_SHAREVIOLATION);
    }
    // Readers that deny writers share the file.
    std::unique_ptr<Storage> r1, r2, w;
    ASSERT_EQ(openFile(path, STGM_READ | STGM_SHARE_DENY_WRITE, &r1), S_OK);
    ASSERT_EQ(openFile(path, STGM_READ | STGM_SHARE_DENY_WRITE, &r2), S_OK);
    // A writer is refused while readers that deny writing are open. Both readers are then
    // released, since the probe process below needs the file for itself.
    EXPECT_EQ(openFile(path, kRW, &w), STG_E_SHAREVIOLATION);
    r1.reset();
    r2.reset();

    // Another process holds it; when it dies, the file is free.
    QProcess holder;
    holder.start(STORAGE_COMMITPROBE, {"hold", QString::fromStdString(path)});
    // The probe prints "held" once it has the file. Waiting for that line keeps the next open from
    // running before the hold is in place.
    ASSERT_TRUE(holder.waitForReadyRead(60000));
    ASSERT_EQ(holder.readLine().trimmed(), "held");
    EXPECT_EQ(openFile(path, kRead, &w), STG_E_SHAREVIOLATION);
    // A kill gives the probe no chance to release anything, so the hold has to end with the
    // process. Waiting for its end comes first, or the last open could still meet it.
    holder.kill();
    holder.waitForFinished();
    EXPECT_EQ(openFile(path, kRW, &w), S_OK);
}

TEST(StorageNames, AreOneTo31UnitsWithoutSeparators)
{
    std::unique_ptr<Storage> root;
    ASSERT_EQ(createFile("", kRW, &root), S_OK);
    // A directory entry has 64 bytes for the name: 31 UTF-16 units and the terminating null, (31 +
    // 1) * 2 = 64. The Cyrillic case shows that units are counted and not UTF-8 bytes, of which it
    // would have 62.
    struct Case {
        std::u16string name;
        HRESULT want;
    } cases[] = {
        {u"", STG_E_INVALIDNAME},
        {std::u16string(31, u'a'), S_OK},
        {std::u16string(32, u'a'), STG_E_INVALIDNAME},
        {std::u16string(31, u'Ж'), S_OK},
        {u"../x", STG_E_INVALIDNAME},
        {u"a\\b", STG_E_INVALIDNAME},
        {u"a:b", STG_E_INVALIDNAME},
        {u"a!b", STG_E_INVALIDNAME},
        {u"..", S_OK}, // opaque: a name, not a path
        {u"\x05SummaryInformation", S_OK},
    };
    for (const Case& c : cases) {
        // The handle is local to the loop, so each created storage is released before the next
        // name is tried.
        std::unique_ptr<Storage> s;
        EXPECT_EQ(root->createStorage(c.name, kRW, &s), c.want) << QString::fromStdU16String(c.name).toStdString();
    }
}

TEST(StorageCopy, CopyToMergesStoragesAndReplacesStreams)
{
    std::unique_ptr<Storage> root;
    ASSERT_EQ(createFile("", kRW | STGM_TRANSACTED, &root), S_OK);
    std::unique_ptr<Storage> from, into, x;
    ASSERT_EQ(root->createStorage(u"from", kRW, &from), S_OK);
    writeStream(*from, "s", "new");
    ASSERT_EQ(from->createStorage(u"x", kRW, &x), S_OK);
    writeStream(*x, "a", "A");
    x.reset();
    ASSERT_EQ(from->createStorage(u"into", kRW, &into), S_OK); // the target inside the source
    writeStream(*into, "s", "old");
    ASSERT_EQ(into->createStorage(u"x", kRW, &x), S_OK);
    writeStream(*x, "b", "B");
    x.reset();
    // A copy that would replace an open element changes nothing.
    {
        std::unique_ptr<Stream> held;
        ASSERT_EQ(into->openStream(u"s", kRead, &held), S_OK);
        // "extra" has no counterpart in the target and could be copied by itself. Its absence
        // after the refusal shows that the copy did not stop halfway with part of the elements
        // written.
        writeStream(*from, "extra", "E");
        EXPECT_EQ(from->copyTo(*into), STG_E_ACCESSDENIED);
        EXPECT_FALSE(into->hasStream(u"extra"));
        ASSERT_EQ(from->destroyElement(u"extra"), S_OK);
    }
    // The handle on "s" went with the block above, so the same copy is now allowed.
    ASSERT_EQ(from->copyTo(*into), S_OK);
    EXPECT_EQ(readStream(*into, "s"), "new");
    ASSERT_EQ(into->openStorage(u"x", kRead, &x), S_OK);
    // "x" exists on both sides and is merged: "a" arrives from the source while the target's own
    // "b" survives. A stream such as "s" is replaced as a whole.
    EXPECT_EQ(readStream(*x, "a"), "A");
    EXPECT_EQ(readStream(*x, "b"), "B");
}

TEST(StorageFile, KillsDuringCommitsLeaveTheOldOrTheNewFile)
{
    const std::string path = tempPath("killed.storage");
    // Each generation has a payload that follows from its number: for 300 it is 20000 + 300 % 7 =
    // 20006 bytes, all of value 300 % 256 = 44. A file mixing two generations fails one of these
    // checks and prints BAD.
    const char* check = R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
if not ole.exists('gen'):
    print("empty"); sys.exit(0)
gen = int(ole.openstream('gen').read())
data = ole.openstream('model/payload').read()
ok = len(data) == 20000 + gen % 7 and data == bytes([gen % 256]) * len(data)
print(gen if ok else "BAD %d" % gen)
)PY";
    // The fixed seed repeats the same commit counts and delays in every run. The point of the
    // commit that a kill hits still depends on the machine's timing.
    std::mt19937 random(12345);
    int last = 0;
    for (int round = 0; round < 30; ++round) {
        QProcess writer;
        writer.start(STORAGE_COMMITPROBE, {"commit", QString::fromStdString(path)});
        ASSERT_TRUE(writer.waitForStarted(60000));
        // Let it commit a few generations, then kill it at some point of the next.
        int commits = 0;
        const int wanted = 1 + int(random() % 4);
        // The inner loop takes all the lines that have arrived, so the count may pass the wanted
        // number. The outer wait ends early when the writer exits or stays silent for a minute.
        while (commits < wanted && writer.waitForReadyRead(60000))
            while (writer.canReadLine()) {
                writer.readLine();
                ++commits;
            }
        ASSERT_GE(commits, wanted) << writer.readAllStandardError().toStdString();
        ::usleep(random() % 3000);
        ::kill(pid_t(writer.processId()), SIGKILL);
        // The writer must be gone before the file is examined, so that nothing changes it during
        // the check.
        writer.waitForFinished();
        oletest::Run r = oletest::python(check, {path});
        ASSERT_EQ(r.code, 0) << r.err;
        const int gen = std::atoi(r.out.c_str());
        // At least one commit was reported in this round, so the number has to grow: an older
        // generation would mean a lost commit. "BAD" and "empty" become 0 through atoi and fail
        // here too, since last is never below 0.
        ASSERT_GT(gen, last) << r.out;
        last = gen;
    }
}

TEST(StorageFile, DamagedFilesAreRefusedWithoutHarm)
{
    // A sound file to damage.
    const std::string path = tempPath("sound.storage");
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW, &root), S_OK);
        std::unique_ptr<Storage> a;
        ASSERT_EQ(root->createStorage(u"a", kRW, &a), S_OK);
        writeStream(*a, "large", pattern(20000, 5));
        writeStream(*root, "small", pattern(300, 6));
    }
    // Read after the block, because a direct root writes the file on its release.
    const std::string sound = oletest::readFile(path);
    ASSERT_GT(sound.size(), 20000u);
    EXPECT_EQ(isStorageFile(path), S_OK);

    std::unique_ptr<Storage> root;
    const std::string bad = tempPath("bad.storage");
    oletest::writeFile(bad, "not a compound file at all");
    // S_FALSE is a success code, so FAILED() does not catch it: an existing file of another kind
    // is an answer here, while a missing file is an error.
    EXPECT_EQ(isStorageFile(bad), S_FALSE);
    EXPECT_EQ(openFile(bad, kRead, &root), STG_E_INVALIDHEADER);
    EXPECT_EQ(openFile(tempPath("missing"), kRead, &root), STG_E_FILENOTFOUND);
    EXPECT_EQ(isStorageFile(tempPath("missing")), STG_E_FILENOTFOUND);

    // Truncations and flipped bytes: refused or read, never a crash; the file is left as it was.
    std::mt19937 random(99);
    // A third of the rounds cut the file to a random shorter length, possibly 0. The others
    // overwrite 1 to 8 bytes, for example 1 + 7 % 8 = 8 in round 7. A new byte may equal the old
    // one, so a file can also stay sound.
    for (int i = 0; i < 300; ++i) {
        std::string damaged = sound;
        if (i % 3 == 0) {
            damaged.resize(random() % sound.size());
        } else {
            for (int k = 0; k < 1 + i % 8; ++k)
                damaged[random() % damaged.size()] = char(random());
        }
        oletest::writeFile(bad, damaged);
        // The root is transacted and is released without a commit, so even a file that opens must
        // keep its bytes. The result is not judged, only printed when the comparison fails.
        const HRESULT hr = openFile(bad, kRW | STGM_TRANSACTED, &root);
        root.reset();
        EXPECT_EQ(oletest::readFile(bad), damaged) << "round " << i << " result " << std::hex << hr;
    }
}

TEST(StorageFile, WideStoragesStayReadableByRecursiveReaders)
{
    // A space's root storage holds thousands of models: its directory tree stays shallow.
    const std::string path = tempPath("wide.storage");
    // The names run from 1000000 to 1002499, all of one length and created in ascending order.
    // Without balancing that would make a chain 2500 deep, beyond Python's default recursion limit
    // of 1000. A red-black tree of this size is at most 22 levels deep.
    const int count = 2500;
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW | STGM_TRANSACTED, &root), S_OK);
        for (int i = 0; i < count; ++i) {
            std::unique_ptr<Storage> m;
            ASSERT_EQ(root->createStorage(u(std::to_string(1000000 + i)), kRW, &m), S_OK);
            writeStream(*m, "s", std::to_string(i));
        }
        ASSERT_EQ(root->commit(), S_OK);
    }
    const std::string listing = oleListing(path);
    // rfind with position 0 matches only at the very start, so this asks whether the listing
    // begins with "ERROR".
    ASSERT_EQ(listing.rfind("ERROR", 0), std::string::npos) << listing.substr(0, 300);
    // Every storage's children form a red-black tree in the format's order (length, then the
    // upper-cased names): no red child of a red entry, the same black count on every path.
    const char* check = R"PY(
import sys, olefile
ole = olefile.OleFileIO(sys.argv[1])
entries = ole.direntries
def key(e): return (len(e.name), e.name.upper())
def walk(sid, lo, hi, parent_red):
    if sid == olefile.NOSTREAM: return 1
    e = entries[sid]
    red = e.color == 0
    if red and parent_red: raise Exception("red under red at %s" % e.name)
    if lo is not None and not key(e) > lo: raise Exception("order")
    if hi is not None and not key(e) < hi: raise Exception("order")
    left = walk(e.sid_left, lo, key(e), red)
    right = walk(e.sid_right, key(e), hi, red)
    if left != right: raise Exception("black height at %s" % e.name)
    return left + (0 if red else 1)
for e in entries:
    if e is not None and e.entry_type in (olefile.STGTY_STORAGE, olefile.STGTY_ROOT):
        walk(e.sid_child, None, None, False)
print("ok")
)PY";
    oletest::Run rb = oletest::python(check, {path});
    // A broken rule raises an exception in the script, which leaves the output without "ok" and
    // puts the reason on the error output.
    EXPECT_EQ(rb.out, "ok\n") << rb.err;
    // Two lines for each model, one for its storage and one for its stream "s", 5000 in all.
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 2 * count);
    std::unique_ptr<Storage> root;
    ASSERT_EQ(openFile(path, kRead, &root), S_OK);
    std::vector<ElementInfo> list;
    ASSERT_EQ(root->elements(&list), S_OK);
    ASSERT_EQ(list.size(), std::size_t(count));
    std::unique_ptr<Storage> m;
    // The last model made: 1000000 + 2499, holding its index as text.
    ASSERT_EQ(root->openStorage(u"1002499", kRead, &m), S_OK);
    EXPECT_EQ(readStream(*m, "s"), "2499");
}

TEST(StorageFile, ADirectoryThatLiesAboutAnElementIsRefused)
{
    const std::string path = tempPath("space.storage");
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW, &root), S_OK);
        writeStream(*root, "_PhysicalSpace_", pattern(381, 1));
        std::unique_ptr<Storage> model;
        ASSERT_EQ(root->createStorage(u"1234567", kRW, &model), S_OK);
        writeStream(*model, "_Model_", pattern(381, 2));
        writeStream(*model, "large", pattern(9000, 3));
    }
    const std::string sound = oletest::readFile(path);
    std::unique_ptr<Storage> root;
    // The undamaged file has to open first; otherwise the refusals below would say nothing about
    // the changed fields.
    ASSERT_EQ(openFile(path, kRead, &root), S_OK);
    root.reset();

    // The size at +0x78 of a stream's entry, the child link at +0x4C of a storage's.
    struct Case {
        std::u16string entry;
        std::size_t field;
        std::uint32_t value;
    };
    // The streams hold 381 and 9000 bytes, so the sizes claim far more than was written. 100000
    // also moves a small stream over the 4096 limit, to the other kind of sectors. The child link
    // 0x7FFF names entry 32767 of a directory with a handful of entries.
    const Case cases[] = {
        {u"_PhysicalSpace_", 0x78, 0xFFFFFFF0u}, {u"_PhysicalSpace_", 0x78, 0x7FFFFFFFu},
        {u"_PhysicalSpace_", 0x78, 100000u},     {u"_Model_", 0x78, 0xFFFFFFF0u},
        {u"_Model_", 0x78, 100000u},             {u"large", 0x78, 0x7FFFFFFFu},
        {u"large", 0x78, 1000000u},              {u"1234567", 0x4C, 0x7FFFu},
    };
    const std::string damagedPath = tempPath("damaged.storage");
    for (const Case& c : cases) {
        std::string damaged = sound;
        ASSERT_TRUE(oletest::setEntryField(damaged, c.entry, c.field, c.value));
        oletest::writeFile(damagedPath, damaged);
        const std::string what = QString::fromStdU16String(c.entry).toStdString() + " +" + std::to_string(c.field) +
                                 " = " + std::to_string(c.value);
        EXPECT_EQ(openFile(damagedPath, kRW | STGM_TRANSACTED, &root), STG_E_DOCFILECORRUPT) << what;
        root.reset();
        EXPECT_EQ(openFile(damagedPath, kRead, &root), STG_E_DOCFILECORRUPT) << what;
        root.reset();
        // Compared after both opens, so neither the writable nor the read-only attempt may have
        // altered the file.
        EXPECT_EQ(oletest::readFile(damagedPath), damaged) << what;
    }
}

// What libgsf reads of a damaged file without a complaint, but the file's own chains show: a
// size that cuts a stream's chain short, a stream re-typed as a storage, two entries sharing
// sectors.
TEST(StorageFile, ChainsThatDisagreeWithTheirEntriesAreRefused)
{
    const std::string path = tempPath("space.storage");
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(createFile(path, kRW, &root), S_OK);
        writeStream(*root, "_PhysicalSpace_", pattern(381, 1));
        writeStream(*root, "empty", "");
        std::unique_ptr<Storage> model;
        ASSERT_EQ(root->createStorage(u"1234567", kRW, &model), S_OK);
        writeStream(*model, "_Model_", pattern(381, 2));
        writeStream(*model, "large", pattern(10000, 3));
        writeStream(*model, "other", pattern(9000, 4));
    }
    const std::string sound = oletest::readFile(path);
    {
        std::unique_ptr<Storage> root;
        ASSERT_EQ(openFile(path, kRead, &root), S_OK);
        // A stream of size 0 without sectors is sound and must be accepted. The cases below that
        // set a size to 0 differ in that the stream's chain is still there.
        EXPECT_EQ(readStream(*root, "empty"), "");
    }

    // Reads from the sound image, so the values for the cases are taken before any damage. EXPECT
    // is used because an ASSERT cannot return from a lambda that yields a value.
    const auto field = [&sound](const std::u16string& entry, std::size_t at) {
        std::uint32_t value = 0;
        EXPECT_TRUE(oletest::entryField(sound, entry, at, &value));
        return value;
    };
    // The type is the byte at +0x42, inside the word that starts with the name's length.
    const auto retyped = [&field](const std::u16string& entry) {
        // The mask keeps the name length in the low 16 bits and the colour in the top byte, and
        // type 1, a storage, replaces 2, a stream. For a black entry "large" with length (5 + 1) *
        // 2 = 12, 0x0102000C becomes 0x0101000C.
        return (field(entry, 0x40) & 0xFF00FFFFu) | (1u << 16);
    };
    struct Case {
        const char* what;
        std::u16string entry;
        std::size_t field;
        std::uint32_t value;
    };
    // A chain must have as many sectors as the size needs. With 512-byte sectors 10000 bytes take
    // 20 and 9000 take 18; with 64-byte mini sectors 381 bytes take 6 and 60 take 1. When
    // "_Model_" starts at the first sector of "_PhysicalSpace_" both need 6, so the lengths agree
    // and only the shared sectors give it away.
    const Case cases[] = {
        {"a large stream's size cut to 1000 of 10000", u"large", 0x78, 1000},
        {"a large stream's size cut by more than a sector", u"large", 0x78, 9000},
        {"a large stream's size set to 0", u"large", 0x78, 0},
        {"a small stream's size set to 0", u"_Model_", 0x78, 0},
        {"a small stream's size cut to one of its sectors", u"_PhysicalSpace_", 0x78, 60},
        {"a large stream re-typed as a storage", u"large", 0x40, retyped(u"large")},
        {"a small stream re-typed as a storage", u"_Model_", 0x40, retyped(u"_Model_")},
        {"a large stream starting at another's first sector", u"large", 0x74, field(u"other", 0x74)},
        {"a large stream starting inside another's chain", u"large", 0x74, field(u"other", 0x74) + 3},
        {"a small stream starting at another's first sector", u"_Model_", 0x74, field(u"_PhysicalSpace_", 0x74)},
        {"a small stream starting inside another's chain", u"_Model_", 0x74, field(u"_PhysicalSpace_", 0x74) + 2},
    };
    const std::string damagedPath = tempPath("damaged.storage");
    for (const Case& c : cases) {
        std::string damaged = sound;
        ASSERT_TRUE(oletest::setEntryField(damaged, c.entry, c.field, c.value)) << c.what;
        // Guards the table itself: a case whose value equals the one already in the file would
        // damage nothing and test nothing.
        ASSERT_NE(damaged, sound) << c.what;
        oletest::writeFile(damagedPath, damaged);
        std::unique_ptr<Storage> root;
        // Checked for reading and for transacted writing in turn, since a refusal must not depend
        // on the mode asked for.
        EXPECT_EQ(openFile(damagedPath, kRead, &root), STG_E_DOCFILECORRUPT) << c.what;
        root.reset();
        EXPECT_EQ(openFile(damagedPath, kRW | STGM_TRANSACTED, &root), STG_E_DOCFILECORRUPT) << c.what;
        root.reset();
        EXPECT_EQ(oletest::readFile(damagedPath), damaged) << c.what;
    }
}
