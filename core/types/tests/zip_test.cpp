/*
 * Packs folders and files into archives and unpacks them again, in a temporary folder that belongs
 * to one test. Python's zipfile acts as an independent second party: it lists and extracts what
 * the library wrote, and it writes archives, with odd entry names among them, for the library to
 * read. Results are compared as sets of relative paths, where folders end in "/", so a stray or
 * leftover file shows up as readily as an absent one. Many tests also capture the log, because a
 * refusal has to be both returned and reported.
 */
#include "core/types/zip.h"
#include "core/types/ziputils.h"

#include "core/types/tests/msgcapture.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <set>

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Creates the parent folders first and replaces a file that is already there. The data reaches the
// disk when QFile closes at the end of the function. A failed ASSERT leaves just this helper, and
// the calling test goes on.
void writeFile(const QString& path, const QByteArray& data)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(data);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    // The marker keeps an absent file apart from an empty one in comparisons.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Every file and folder below `dir`, hidden ones too, relative, folders with a final "/".
std::set<QString> tree(const QString& dir)
{
    std::set<QString> out;
    // Hidden and system entries are included so that a forgotten temporary file, or a hidden file
    // that should not have been packed, cannot escape the comparison.
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // The final "/" keeps an empty folder apart from a file of the same name.
        out.insert(QDir(dir).relativeFilePath(path) + (it.fileInfo().isDir() ? QStringLiteral("/") : QString()));
    }
    return out;
}

// Runs a Python script with arguments; its standard output.
QByteArray python(const char* script, const QStringList& args = {})
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), QString::fromUtf8(script)} + args);
    // These checks do not end the function: after a timeout or a script error the output so far is
    // still returned, and the caller's own comparisons usually fail as well.
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

// Python's view of an archive read with code page 866: entry name -> (method, UTF-8 flag).
std::map<QString, std::pair<int, bool>> pythonListing(const QString& archive)
{
    // Flag bit 0x800 marks a name stored as UTF-8; the code page given to ZipFile applies to names
    // without it. The listing travels as JSON, which Python writes with non-ASCII letters escaped,
    // so the encoding of standard output does not matter.
    const QByteArray out = python(
        "import json, sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866') as z:\n"
        "    print(json.dumps([[i.filename, i.compress_type, bool(i.flag_bits & 0x800)] for i in z.infolist()]))\n",
        {archive});
    std::map<QString, std::pair<int, bool>> listing;
    for (const QJsonValue& v : QJsonDocument::fromJson(out).array()) {
        const QJsonArray e = v.toArray();
        // Keyed by name, so two entries of the same name would leave one item, the later one.
        listing[e[0].toString()] = {e[1].toInt(), e[2].toBool()};
    }
    return listing;
}

// Writes an archive with Python: pairs of entry name and data ("" data with a name ending in "/"
// is a folder).
void pythonArchive(const QString& archive, const QStringList& namesAndData, bool stored = false)
{
    // Names and data are taken in pairs, so the list needs an even length; an odd one makes the
    // script fail. ZipInfo does not tidy up "..", "." or empty names, which the refusal tests rely
    // on. Names outside ASCII are written as UTF-8 with the flag set, unlike the archives the
    // library packs.
    python("import sys, zipfile\n"
           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED if sys.argv[2] == '1' else zipfile.ZIP_DEFLATED) as z:\n"
           "    a = sys.argv[3:]\n"
           "    for i in range(0, len(a), 2):\n"
           "        z.writestr(zipfile.ZipInfo(a[i]), a[i + 1])\n",
           QStringList{archive, stored ? QStringLiteral("1") : QStringLiteral("0")} + namesAndData);
}

// The folder is created with a random suffix below the test root and deleted with its contents
// when the fixture goes. It starts out empty, which lets tests compare the whole tree below it.
struct ZipTest : ::testing::Test {
    QTemporaryDir dir{QString::fromStdString(testenv::root()) + QStringLiteral("/zip-XXXXXX")};
    // Joins the text as it stands, without tidying, so a name such as "src/./self.zip" reaches the
    // code under test with its dots.
    QString path(const QString& name) const { return dir.path() + QLatin1Char('/') + name; }
    QString path(const char* name) const { return path(u(name)); }

    // A folder with files, an empty sub-folder, Cyrillic names and a hidden file.
    void makeSource(const QString& src)
    {
        writeFile(src + u("/readme.txt"), "hello");
        writeFile(src + u("/Документы/отчёт.txt"), QByteArray(10000, 'x'));
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end.
        writeFile(src + u("/Документы/deep/data.bin"), QByteArray("\0\1\2\3", 4));
        writeFile(src + u("/.hidden"), "secret");
        QDir().mkpath(src + u("/empty"));
    }
};

// What packing makeSource() must yield: folders have entries of their own, the empty one too, and
// .hidden is left out.
const std::set<QString> kSourceEntries = {
    u("readme.txt"), u("Документы/"), u("Документы/отчёт.txt"), u("Документы/deep/"),
    u("Документы/deep/data.bin"), u("empty/"),
};

} // namespace

TEST_F(ZipTest, PackedFolderListsAndExtractsWithPython)
{
    makeSource(path("src"));
    // The folder "out" does not exist yet, so packing has to create it. The result is the
    // archive's path, or an empty string on failure.
    EXPECT_EQ(compressDirectory(path("src"), path("out/src.zip")), path("out/src.zip"));

    const auto listing = pythonListing(path("out/src.zip"));
    std::set<QString> names;
    for (const auto& [name, info] : listing) {
        names.insert(name);
        // Method 0 is plain storing, used for folder entries that have no data; 8 is deflate, used
        // for files.
        EXPECT_EQ(info.first, name.endsWith(QLatin1Char('/')) ? 0 : 8) << name.toStdString();
        EXPECT_FALSE(info.second) << "names stay in code page 866";
    }
    EXPECT_EQ(names, kSourceEntries);

    // Each folder's entry comes before what is in it.
    const QStringList order = ZipUtils().entryNames(path("out/src.zip"));
    // indexOf gives -1 for an absent name, which would also count as "before". The comparison with
    // kSourceEntries above has already shown that these names are there.
    EXPECT_LT(order.indexOf(u("Документы/")), order.indexOf(u("Документы/deep/data.bin")));
    EXPECT_LT(order.indexOf(u("Документы/deep/")), order.indexOf(u("Документы/deep/data.bin")));

    python("import sys, zipfile\n"
           "zipfile.ZipFile(sys.argv[1], metadata_encoding='cp866').extractall(sys.argv[2])\n",
           {path("out/src.zip"), path("py")});
    EXPECT_EQ(readFile(path("py/Документы/отчёт.txt")), QByteArray(10000, 'x'));
    EXPECT_EQ(readFile(path("py/Документы/deep/data.bin")), QByteArray("\0\1\2\3", 4));
    EXPECT_TRUE(QFileInfo(path("py/empty")).isDir());
}

TEST_F(ZipTest, OwnRoundTrip)
{
    makeSource(path("src"));
    ASSERT_FALSE(compressDirectory(path("src"), path("src.zip")).isEmpty());
    const QStringList written = extractDirectory(path("src.zip"), path("back"));
    std::set<QString> relative;
    for (const QString& w : written) {
        EXPECT_TRUE(QFileInfo(w).isAbsolute());
        // relativeFilePath drops a final "/", so it is put back to keep folders recognisable in
        // the set.
        relative.insert(QDir(path("back")).relativeFilePath(w) + (w.endsWith(QLatin1Char('/')) ? u("/") : QString()));
    }
    EXPECT_EQ(relative, kSourceEntries);
    // The returned list and the disk are checked separately: the first shows what was reported,
    // the second what was really made.
    EXPECT_EQ(tree(path("back")), kSourceEntries);
    EXPECT_EQ(readFile(path("back/readme.txt")), QByteArray("hello"));
}

TEST_F(ZipTest, PythonArchivesExtract)
{
    // The folders "implied" and "implied/parent" have no entries of their own and must be made on
    // the way to x.txt.
    pythonArchive(path("py.zip"), {u("top.txt"), u("top"), u("dir/"), QString(), u("dir/Файл.txt"), u("кириллица"),
                                   u("implied/parent/x.txt"), u("x")});
    const QStringList written = extractDirectory(path("py.zip"), path("out"));
    // Four entries give four results; folders that were only implied are not reported.
    EXPECT_EQ(written.size(), 4);
    EXPECT_EQ(readFile(path("out/top.txt")), QByteArray("top"));
    EXPECT_EQ(readFile(path("out/dir/Файл.txt")), u("кириллица").toUtf8());
    EXPECT_EQ(readFile(path("out/implied/parent/x.txt")), QByteArray("x"));
}

TEST_F(ZipTest, EmptyArchiveGivesAnEmptyList)
{
    pythonArchive(path("empty.zip"), {});
    // An archive without entries and one that does not exist give the same empty list, and in
    // neither case is the target folder created.
    EXPECT_TRUE(extractDirectory(path("empty.zip"), path("out")).isEmpty());
    EXPECT_TRUE(extractDirectory(path("missing.zip"), path("out")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("out")));
}

TEST_F(ZipTest, DefaultArchiveGoesToThePrivateTemporaryFolder)
{
    makeSource(path("Проект"));
    // Without an archive path the name comes from the packed folder and the place from ULVO_TEMP,
    // here "Проект.zip".
    const QString archive = compressDirectory(CompressDirectoryArgs{path("Проект"), QString(), nullptr, nullptr});
    const QString temp = QString::fromLocal8Bit(std::getenv("ULVO_TEMP"));
    ASSERT_FALSE(temp.isEmpty());
    // Canonical paths resolve links on the way to the temporary folder. They are empty for files
    // that do not exist, and two empty ones would match, so the entry count below is what proves
    // that the archive is there.
    EXPECT_EQ(QFileInfo(archive).canonicalFilePath(),
              QFileInfo(temp + u("/Проект.zip")).canonicalFilePath());
    EXPECT_EQ(ZipUtils().entryNames(archive).size(), static_cast<int>(kSourceEntries.size()));
    // The fixture cleans up its own folder, not the temporary one, so this archive is removed by
    // hand.
    QFile::remove(archive);
}

TEST_F(ZipTest, ArchiveNeverPacksItself)
{
    // Puts two files at the top level, readme.txt and .hidden. With the finished self.zip that
    // makes the 3 counted at the end.
    makeSource(path("src"));
    // Written inside the folder it packs, named in several ways, twice (an old archive is there).
    const QStringList names = {path("src/self.zip"), path("src/./self.zip"), path("src/Документы/../self.zip")};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // All three spellings lead to the same file, so from the second round on the old archive
        // lies in the folder being packed. The name comes back as it was given, not tidied.
        ASSERT_EQ(compressDirectory(path("src"), name), name);
        std::set<QString> entries;
        for (const QString& e : ZipUtils().entryNames(path("src/self.zip")))
            entries.insert(e);
        EXPECT_EQ(entries, kSourceEntries);
    }
    // No temporary file is left in the folder.
    EXPECT_EQ(QDir(path("src")).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ZipTest, FailedPackingKeepsTheOldArchive)
{
    // The old content need not be a real archive, since just its bytes are compared after each
    // failure.
    writeFile(path("out.zip"), "previous archive");
    MessageCapture log;
    EXPECT_TRUE(compressDirectory(path("no-such-folder"), path("out.zip")).isEmpty());
    EXPECT_EQ(readFile(path("out.zip")), QByteArray("previous archive"));

    // A name that code page 866 cannot hold is refused, not changed.
    writeFile(path("src/ok.txt"), "ok");
    // One such name stops the whole packing, although ok.txt beside it could be packed.
    writeFile(path("src/中文.txt"), "x");
    EXPECT_TRUE(compressDirectory(path("src"), path("out.zip")).isEmpty());
    EXPECT_TRUE(log.anyContains(u("cannot be written in code page 866")));
    EXPECT_EQ(readFile(path("out.zip")), QByteArray("previous archive"));
    // Counts files at the top level only: out.zip is the one, and src is a folder.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no temporary file left";
}

TEST_F(ZipTest, PackingFiles)
{
    // Entries made from single files take the file name without its folder, so these two end up
    // with the same name and both are kept.
    writeFile(path("a/same.txt"), "1");
    writeFile(path("b/same.txt"), "2");
    ZipUtils utils;
    EXPECT_TRUE(utils.compressFiles(path("files.zip"), {path("a/same.txt"), path("b/same.txt")}));
    EXPECT_EQ(utils.entryNames(path("files.zip")), QStringList({u("same.txt"), u("same.txt")}));
    EXPECT_TRUE(utils.compressFile(path("one.zip"), path("a/same.txt")));
    EXPECT_EQ(utils.entryNames(path("one.zip")), QStringList({u("same.txt")}));

    // One unreadable file fails the whole call, and the part already packed does not stay behind
    // as bad.zip.
    EXPECT_FALSE(utils.compressFiles(path("bad.zip"), {path("a/same.txt"), path("a/missing.txt")}));
    EXPECT_FALSE(QFileInfo::exists(path("bad.zip")));
    EXPECT_FALSE(utils.compressFiles(path("files.zip"), {path("files.zip")})) << "an archive cannot pack itself";
    // The refused call has left the earlier archive with its two entries.
    EXPECT_EQ(utils.entryNames(path("files.zip")).size(), 2);
}

// Every row is tried through four ways of extracting: the whole folder, both forms with a prefix,
// and a single file by name. Each must refuse, log the reason and write nothing, including the
// harmless first.txt that precedes the bad entry in most rows.
TEST_F(ZipTest, HostileArchivesAreRefusedAndWriteNothing)
{
    // Lies within the test's own folder, so a file written to this absolute path would be found by
    // the tree check below.
    const QString outside = path("outside");
    struct Row {
        QStringList entries; // names and data
        QString name;        // the hostile name, asked for by name too
    };
    const Row rows[] = {
        {{u("first.txt"), u("fine"), u("../escaped.txt"), u("bad")}, u("../escaped.txt")},
        {{u("first.txt"), u("fine"), outside + u("/abs.txt"), u("bad")}, outside + u("/abs.txt")},
        {{u("first.txt"), u("fine"), u("a/../../escaped2.txt"), u("bad")}, u("a/../../escaped2.txt")},
        {{u("first.txt"), u("fine"), u("ok/../../../escaped3.txt"), u("bad")}, u("ok/../../../escaped3.txt")},
        // An entry without a name cuts QuaZip's name list short: the entry after it escapes unless
        // the walk itself checks each name.
        {{u("first.txt"), u("fine"), QString(), u("x"), u("../escaped4.txt"), u("bad")}, QString()},
        // "." names the target folder itself, which would become a file.
        {{u("."), u("a file in place of the folder")}, u(".")},
        {{u("first.txt"), u("fine"), u("sub/."), u("bad")}, u("sub/.")},
        {{u("first.txt"), u("fine"), u("./"), QString()}, u("./")},
        // Windows forms: a backslash separator and drive letters.
        {{u("first.txt"), u("fine"), u("..\\escaped5.txt"), u("bad")}, u("..\\escaped5.txt")},
        {{u("first.txt"), u("fine"), u("sub\\..\\..\\escaped6.txt"), u("bad")}, u("sub\\..\\..\\escaped6.txt")},
        {{u("first.txt"), u("fine"), u("C:\\escaped7.txt"), u("bad")}, u("C:\\escaped7.txt")},
        {{u("first.txt"), u("fine"), u("C:escaped8.txt"), u("bad")}, u("C:escaped8.txt")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name.toStdString());
        const QString archive = path("hostile.zip");
        // Each row starts from an empty folder, so what the final check finds belongs to that row.
        QFile::remove(archive);
        pythonArchive(archive, row.entries);
        // Two messages count as a refusal: the usual one about a name leading outside, and the one
        // for an archive whose names cannot all be read, as with the row that has an entry without
        // a name.
        const auto refused = [](const MessageCapture& log) {
            return log.anyContains(u("leads outside the folder")) || log.anyContains(u("not every entry name"));
        };
        {
            MessageCapture log;
            // The target lies two levels down so that names climbing out still land where they can
            // be seen: "../escaped.txt" would reach "dest", and "ok/../../../escaped3.txt" would
            // reach the folder that holds the archive.
            EXPECT_TRUE(extractDirectory(archive, path("dest/inner")).isEmpty());
            EXPECT_TRUE(refused(log));
        }
        {
            // A new capture for each way of extracting, so a line logged by the one before cannot
            // pass for this one's.
            MessageCapture log;
            EXPECT_FALSE(extractSubDirectory(archive, QString(), path("dest/inner")));
            EXPECT_TRUE(refused(log));
        }
        {
            MessageCapture log;
            EXPECT_FALSE(extractSubDirectory(ExtractSubDirectoryArgs{archive, QString(), path("dest/inner"), nullptr, nullptr}));
            EXPECT_TRUE(refused(log));
        }
        {
            MessageCapture log;
            EXPECT_TRUE(ZipUtils().extractFiles(archive, {row.name}, path("dest/inner")).isEmpty());
            EXPECT_TRUE(refused(log));
        }
        EXPECT_FALSE(QFileInfo::exists(path("dest"))) << "nothing written";
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_EQ(tree(dir.path()), std::set<QString>({u("hostile.zip")}));
    }
}

TEST_F(ZipTest, AnEntryNamedDotNeverReplacesTheTargetFolder)
{
    // Neither this target nor the two below exist beforehand, so anything found under their names
    // afterwards would have been written by the extraction.
    pythonArchive(path("dot.zip"), {u("."), u("data")});
    MessageCapture log;
    EXPECT_TRUE(extractDirectory(path("dot.zip"), path("new-folder")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path("new-folder")));
    // Below a prefix the same: the rest of the name "." would be the folder itself.
    pythonArchive(path("subdot.zip"), {u("sub/a.txt"), u("a"), u("sub/."), u("data")});
    EXPECT_FALSE(extractSubDirectory(path("subdot.zip"), u("sub/"), path("merge")));
    EXPECT_FALSE(extractSubDirectory(ExtractSubDirectoryArgs{path("subdot.zip"), u("sub/"), path("replace"), nullptr, nullptr}));
    EXPECT_FALSE(QFileInfo::exists(path("merge")));
    EXPECT_FALSE(QFileInfo::exists(path("replace")));
}

TEST_F(ZipTest, NamesThatQtTakesForResourcesStayInsideTheFolder)
{
    // Qt takes a path beginning with ":" for one of its resources, which it never makes absolute:
    // joined by Qt to the folder such a name would be written to the working folder.
    const QString away = QDir::currentPath() + u("/:escaped-colon.txt");
    // The working folder outlives the test, so a file left by an earlier run must go before its
    // absence can mean something.
    QFile::remove(away);
    pythonArchive(path("colon.zip"), {u(":escaped-colon.txt"), u("c"), u(":dir/x.txt"), u("x")});
    const QStringList written = extractDirectory(path("colon.zip"), path("dest"));
    EXPECT_EQ(written.size(), 2);
    for (const QString& file : written)
        EXPECT_TRUE(file.startsWith(path("dest/"))) << file.toStdString();
    EXPECT_EQ(readFile(path("dest/:escaped-colon.txt")), QByteArray("c"));
    EXPECT_EQ(readFile(path("dest/:dir/x.txt")), QByteArray("x"));
    EXPECT_FALSE(QFileInfo::exists(away));
    // Clears what a failed run may have put into the working folder, which the fixture does not
    // clean.
    QFile::remove(away);
    QDir(QDir::currentPath() + u("/:dir")).removeRecursively();

    // Extracting by name keeps the folders of the entry below the target, and the returned path
    // shows them.
    EXPECT_EQ(ZipUtils().extractFiles(path("colon.zip"), {u(":dir/x.txt")}, path("files")),
              QStringList{path("files/:dir/x.txt")});
    // With the prefix ":dir/" the beginning is cut off, so the entry ":dir/x.txt" arrives as
    // "x.txt".
    EXPECT_TRUE(extractSubDirectory(path("colon.zip"), u(":dir/"), path("sub")));
    EXPECT_EQ(readFile(path("sub/x.txt")), QByteArray("x"));
}

TEST_F(ZipTest, AnArchiveWhoseNamesCannotAllBeReadListsNothing)
{
    // The entry without a name stands between two good ones, so a list cut short at that point
    // would still hold first.txt.
    pythonArchive(path("noname.zip"), {u("first.txt"), u("fine"), QString(), u("x"), u("last.txt"), u("y")});
    MessageCapture log;
    // The result is empty and not a partial list, which a caller could take for the whole content.
    EXPECT_TRUE(ZipUtils().entryNames(path("noname.zip")).isEmpty());
    EXPECT_TRUE(log.anyContains(u("not every entry name can be read")));
}

TEST_F(ZipTest, FailedExtractionLeavesNoTraceAndLosesNothing)
{
    // The second file's stored data is damaged: its check sum fails when it has been read.
    pythonArchive(path("damaged.zip"), {u("new/a.txt"), u("AAAA"), u("new/deeper/b.txt"), u("BBBBBBBB"),
                                        u("keep.txt"), u("replacement")},
                  true);
    QByteArray data = readFile(path("damaged.zip"));
    // The text can be found because the data lies in the archive uncompressed, and it occurs in no
    // entry name.
    const int at = data.indexOf("BBBBBBBB");
    ASSERT_GT(at, 0);
    // One byte is changed and the length stays the same, so sizes and offsets still fit and the
    // damage is noticed only by the check sum.
    data[at] = 'X';
    writeFile(path("damaged.zip"), data);

    // The archive has an entry for this file as well, after the damaged one. The original must
    // survive although its replacement was asked for.
    writeFile(path("dest/keep.txt"), "original");
    MessageCapture log;
    EXPECT_TRUE(extractDirectory(path("damaged.zip"), path("dest")).isEmpty());
    EXPECT_EQ(tree(path("dest")), std::set<QString>({u("keep.txt")})) << "the folders it made are gone too";
    EXPECT_EQ(readFile(path("dest/keep.txt")), QByteArray("original"));

    // The replacing extraction leaves the folder it would replace as it was.
    EXPECT_FALSE(extractSubDirectory(ExtractSubDirectoryArgs{path("damaged.zip"), u("new/"), path("dest"), nullptr, nullptr}));
    EXPECT_EQ(tree(path("dest")), std::set<QString>({u("keep.txt")}));
    // The three are damaged.zip, dest/ and dest/keep.txt.
    EXPECT_EQ(tree(dir.path()).size(), 3u) << "no staging folder left";
}

TEST_F(ZipTest, ExtractSubDirectory)
{
    // "sub/x/sub/b.txt" shows that the prefix is cut off just once, at the start, leaving
    // "x/sub/b.txt". "subway.txt" begins with "sub" but not with "sub/", so it stays out.
    pythonArchive(path("p.zip"), {u("sub/"), QString(), u("sub/a.txt"), u("a"), u("sub/x/sub/b.txt"), u("b"),
                                  u("other/c.txt"), u("c"), u("subway.txt"), u("no")});
    // The three-text form merges into the folder.
    writeFile(path("merge/old.txt"), "old");
    EXPECT_TRUE(extractSubDirectory(path("p.zip"), u("sub/"), path("merge")));
    EXPECT_EQ(tree(path("merge")), std::set<QString>({u("old.txt"), u("a.txt"), u("x/"), u("x/sub/"), u("x/sub/b.txt")}));

    // The record form replaces the folder.
    writeFile(path("replace/old.txt"), "old");
    ZipUtils receiver;
    // The receiver's own signal serves as the target of the notification, and the spy records each
    // call with the name passed on.
    QSignalSpy spy(&receiver, &ZipUtils::aboutToProcessFile);
    EXPECT_TRUE(extractSubDirectory(ExtractSubDirectoryArgs{path("p.zip"), u("sub/"), path("replace"), &receiver,
                                                            SIGNAL(aboutToProcessFile(QString))}));
    // old.txt is gone here, while the merging form above kept it.
    EXPECT_EQ(tree(path("replace")), std::set<QString>({u("a.txt"), u("x/"), u("x/sub/"), u("x/sub/b.txt")}));
    EXPECT_EQ(readFile(path("replace/x/sub/b.txt")), QByteArray("b"));
    QStringList notified;
    for (const auto& args : spy)
        notified << args.at(0).toString();
    // Three entries begin with the prefix, and each is announced by its last name part:
    // "sub/x/sub/b.txt" as "b.txt", and the folder entry "sub/" with no text at all.
    EXPECT_EQ(notified, QStringList({QString(), u("a.txt"), u("b.txt")}));

    // Nothing below the prefix: false, and the folder stays.
    MessageCapture log;
    EXPECT_FALSE(extractSubDirectory(ExtractSubDirectoryArgs{path("p.zip"), u("none/"), path("replace"), nullptr, nullptr}));
    EXPECT_FALSE(extractSubDirectory(path("p.zip"), u("none/"), path("replace")));
    EXPECT_FALSE(extractSubDirectory(ExtractSubDirectoryArgs{path("missing.zip"), u("sub/"), path("replace"), nullptr, nullptr}));
    // The four are a.txt, x/, x/sub/ and x/sub/b.txt from the extraction above; a replacement that
    // finds nothing must not empty the folder.
    EXPECT_EQ(tree(path("replace")).size(), 4u);
    EXPECT_TRUE(log.anyContains(u("no entry begins with")));
}

TEST_F(ZipTest, ExtractSubDirectoryNeedsAFolder)
{
    // The call runs in a child process, since it ends the program. p.zip is not created here, so
    // the empty folder has to be noticed before the archive is needed. The pattern is a regular
    // expression, hence the escaped brackets.
    EXPECT_DEATH(extractSubDirectory(ExtractSubDirectoryArgs{path("p.zip"), u("sub/"), QString(), nullptr, nullptr}),
                 "!args.pathDirectory.isEmpty\\(\\) \\(file: zip.cpp");
}

TEST_F(ZipTest, ExtractOneFileToTheTemporaryFolder)
{
    pythonArchive(path("m.zip"), {u("models/Схема.xml"), u("<model/>")});
    // The copy gets the last part of the entry name, without "models/", and its path comes back
    // absolute.
    const QString copy = extractFile(path("m.zip"), u("models/Схема.xml"));
    ASSERT_FALSE(copy.isEmpty());
    EXPECT_TRUE(copy.startsWith(QFileInfo(QString::fromLocal8Bit(std::getenv("ULVO_TEMP"))).absoluteFilePath()));
    EXPECT_TRUE(copy.endsWith(u("/Схема.xml")));
    EXPECT_EQ(readFile(copy), QByteArray("<model/>"));
    QFile::remove(copy);
    EXPECT_TRUE(extractFile(path("m.zip"), u("models/missing.xml")).isEmpty());
    // A name ending in "/" stands for a folder and yields no file, with the same empty result as
    // an unknown name.
    EXPECT_TRUE(extractFile(path("m.zip"), u("models/")).isEmpty());
}

TEST_F(ZipTest, NotificationsOfPacking)
{
    writeFile(path("src/a.txt"), "a");
    writeFile(path("src/d/b.txt"), "b");
    ZipUtils receiver;
    QSignalSpy spy(&receiver, &ZipUtils::aboutToProcessFile);
    ASSERT_FALSE(compressDirectory(CompressDirectoryArgs{path("src"), path("n.zip"), &receiver,
                                                         SIGNAL(aboutToProcessFile(QString))})
                     .isEmpty());
    QStringList notified;
    for (const auto& args : spy)
        notified << args.at(0).toString();
    // Within a folder the sub-folders come first: "d" is announced, then its content b.txt, and
    // the file a.txt beside it last. Names are passed without their path.
    EXPECT_EQ(notified, QStringList({u("d"), u("b.txt"), u("a.txt")}));

    MessageCapture log;
    // A receiver that cannot be connected costs just the notifications: the failure is logged, and
    // the archive is still made and its path returned.
    EXPECT_FALSE(compressDirectory(CompressDirectoryArgs{path("src"), path("n2.zip"), &receiver, SLOT(noSuchSlot(QString))})
                     .isEmpty());
    EXPECT_TRUE(log.anyContains(u("Failed connect to ZipUtils")));
}
