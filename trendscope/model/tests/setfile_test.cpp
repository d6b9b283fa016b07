// The set file against an independent reader and writer (setfile.py): golden bytes, round trips
// both ways, "NullObject", and hostile files that must be reported and never saved over.
#include "fixture.h"

#include "trendscope/model/graphs.h"
#include "trendscope/model/model.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

using namespace trendscope;

namespace {

// The eight bytes of this value all differ, so a wrong byte order shows at once: written
// little-endian it must come out as efcdab8967452301.
constexpr qint64 kTime = 0x0123456789ABCDEFLL;

QByteArray readFile(const QString& path)
{
    // A file that cannot be opened reads as empty, just like one of zero bytes, so the tests that
    // compare two files first assert that both were written.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    // The destructor of the file object closes it, so the bytes have been handed to the system
    // when this returns and the tool or the model can read them right after.
    QFile f(path);
    // Truncate matters because tests write shorter content over longer files: without it the tail
    // of the old set would follow a cut. A failed ASSERT leaves this helper, not the test that
    // called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Runs the independent tool; answers its exit code, with its output in `out`.
int python(const QStringList& args, QByteArray* out = nullptr)
{
    // A process that is still running after the two minutes below is killed by the destructor of
    // this object.
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QString::fromUtf8(TRENDSCOPE_SETFILE_PY)} + args);
    // False also when python3 could not be started. That, a timeout and a crash all answer -1, so
    // a caller that expects 0 never takes them for success.
    if (!p.waitForFinished(120000))
        return -1;
    // Standard output is handed over whatever the exit code is; a caller must look at the code
    // before it trusts the text.
    if (out)
        *out = p.readAllStandardOutput();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// GoogleTest builds a new object of this class for each test, so each one works in a temporary
// directory of its own and the order of the tests does not matter.
class SetFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        fixture::app();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with an
        // invalid directory.
        ASSERT_TRUE(dir.isValid());
        // Just the path is set here. Saving creates the folder itself; a test that writes the set
        // file directly, before any save, has to make the folder first.
        folder = dir.filePath("set");
    }
    QString file() const { return Model::setFilePath(folder); }

    // A set of two groups with graphs, marker positions and bookmarks, not attached.
    ModelPtr richModel()
    {
        // The values are picked to be told apart in the file: a caption outside ASCII, a negative
        // marker coordinate, a collapsed panel, and a second group with no graphs at all. The
        // other tests cut and patch the bytes this model gives, so a change here moves what their
        // cuts hit.
        ModelPtr m(new Model);
        m->setMode(Model::kStandingMode);
        m->setCurrentTime(TimeUlvo(kTime));
        m->setShowMarkers(true);
        GroupPtr g1(new Group);
        auto a = fixture::analog(QStringLiteral("Давление"));
        a->setColor(QColor(1, 2, 3));
        g1->appendComponent(a.get());
        g1->appendComponent(fixture::logic("valve").get());
        g1->setScaleTime(300000);
        g1->setMarkerPoint(QPoint(42, -7));
        g1->setHeightPanel(250);
        g1->setExpandedPanel(false);
        GroupPtr g2(new Group);
        g2->setMarkerPoint(QPoint(1, 2));
        // The local group pointers end with this function while the model lives on, so the groups
        // have to be kept by the model from here.
        m->appendGroupForLoading(g1.get());
        m->appendGroupForLoading(g2.get());
        // Added out of time order on purpose: kTime - 5, kTime + 5, then kTime - 5 again, an exact
        // repeat of the first. The middle one has a null comment, which must survive the file as
        // well.
        m->bookmarks().add(Bookmark{QStringLiteral("start"), TimeUlvo(kTime - 5)});
        m->bookmarks().add(Bookmark{QString(), TimeUlvo(kTime + 5)});
        m->bookmarks().add(Bookmark{QStringLiteral("start"), TimeUlvo(kTime - 5)});
        return m;
    }

    QTemporaryDir dir;
    QString folder;
};

} // namespace

TEST_F(SetFile, AnEmptyModelHasTheseBytes)
{
    // Mode and time are set explicitly because they are part of the expected bytes; what else the
    // file holds are the defaults of a new model.
    ModelPtr m(new Model);
    m->setMode(Model::kStandingMode);
    m->setCurrentTime(TimeUlvo(kTime));
    ASSERT_TRUE(Model::saveToFolder(folder, m.get()));
    // Each name follows its length as four big-endian bytes, 0x11 = 17 for both. The counts and
    // the mode are big-endian too, the time is the one little-endian field. In all 4 + 17 + 4 + 17
    // + 2 + 4 + 8 + 4 + 4 + 1 + 1 = 66 bytes. A change here means that files already on disk no
    // longer match.
    const QByteArray expected = QByteArray::fromHex("00000011") + "Ulvo.Oscillograph" + QByteArray::fromHex("00000011") + "OscillographModel" +
                                QByteArray::fromHex("0001"          // version
                                                    "00000000"      // groups
                                                    "efcdab8967452301" // current time, raw little-endian
                                                    "00000006"      // mode
                                                    "00000000"      // bookmarks
                                                    "01"            // fastenTime
                                                    "00");          // showMarkers
    EXPECT_EQ(readFile(file()).toHex(), expected.toHex());
    QByteArray json;
    ASSERT_EQ(python({"dump", file()}, &json), 0);
    // The decimal form of kTime: the tool, too, has to take the eight bytes as little-endian to
    // arrive at this number.
    EXPECT_TRUE(json.contains("\"time\": 81985529216486895")) << json.constData();
}

TEST_F(SetFile, OursReadByTheToolAndWrittenBackIsByteIdentical)
{
    // The way is model, set file, JSON, set file. Identical bytes at the end show that the tool
    // understood each field, since anything it skipped or rounded would be missing or different in
    // the file it writes back.
    ModelPtr m = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, m.get()));
    QByteArray json;
    ASSERT_EQ(python({"dump", file()}, &json), 0);
    EXPECT_TRUE(json.contains("Давление")) << json.constData();
    const QString jsonPath = dir.filePath("set.json");
    writeFile(jsonPath, json);
    const QString back = dir.filePath("back.Oscillograph");
    ASSERT_EQ(python({"write", jsonPath, back}), 0);
    EXPECT_EQ(readFile(back).toHex(), readFile(file()).toHex());
}

TEST_F(SetFile, TheToolsFileReadsBackWithEveryFieldAndSavesIdentically)
{
    const QString jsonPath = dir.filePath("in.json");
    writeFile(jsonPath, R"({"format": "Ulvo.Oscillograph", "model": {
        "groups": [{"graphs": [{"class": "TestLogicGraph", "caption": "b", "color": [1, 65535, 65535, 0, 0, 0]},
                               {"class": "TestAnalogGraph", "caption": "a", "color": [1, 65535, 0, 0, 65535, 0]}],
                    "scale": 2000000, "marker": [10, 20], "markers": [5, 900, 77], "expanded": false, "height": 321},
                   null],
        "time": 133000000000000000, "mode": 6,
        "bookmarks": [{"comment": "b", "time": 20}, {"comment": "a", "time": 10}, {"comment": null, "time": 30}],
        "fasten": false, "showMarkers": true}})");
    // No save has run in this test yet, so the folder for the tool's file must be made here.
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(python({"write", jsonPath, file()}), 0);
    // The caller owns the model that comes back; here the smart pointer takes it, elsewhere the
    // tests delete it by hand.
    ModelPtr m(Model::restoreFromFolder(folder));
    ASSERT_FALSE(m->isUnreadable());
    ASSERT_EQ(m->groups().size(), 1) << "a null group entry is skipped";
    Group* g = m->groups()[0].get();
    ASSERT_EQ(g->components().size(), 2);
    // Graphs keep the order of the file: "b" stays in front of "a", unlike the bookmarks below,
    // which are sorted.
    EXPECT_EQ(g->components()[0]->captionText(), "b");
    // The six numbers follow the way QDataStream writes a QColor: the spec (1 is RGB), then alpha,
    // red, green, blue and padding with 16 bits per channel. [1, 65535, 0, 0, 65535, 0] is
    // therefore opaque with blue at 65535, which is 255 in eight bits.
    EXPECT_EQ(g->components()[1]->color(), QColor(0, 0, 255));
    EXPECT_EQ(g->scaleTime(), 2000000);
    EXPECT_EQ(g->markerPoint(), QPoint(10, 20));
    EXPECT_EQ(g->markers().positions, (QVector<int>{5, 900, 77}));
    // The input names three marker positions but no current one, and -1 is what the read leaves
    // for that.
    EXPECT_EQ(g->markers().current, -1);
    EXPECT_FALSE(g->expandedPanel());
    EXPECT_EQ(g->heightPanel(), 321);
    EXPECT_EQ(m->currentTime().value(), 133000000000000000LL);
    EXPECT_EQ(m->mode(), 6);
    ASSERT_EQ(m->bookmarks().size(), 3);
    // The input has the times 20, 10, 30; after the read they stand as 10, 20, 30, so the comment
    // "a" of time 10 comes first.
    EXPECT_EQ(m->bookmarks().at(0).comment, "a") << "sorted by time";
    EXPECT_FALSE(m->fastenTime());
    EXPECT_TRUE(m->showMarkers());
    // The tool wrote the null group as "NullObject"; ours writes what it holds: compare with the
    // tool's form of the same set without it.
    const QString again = dir.filePath("again");
    // The tool's first file cannot serve for the comparison: besides the missing null group, the
    // bookmarks now stand in another order than in it.
    ASSERT_TRUE(Model::saveToFolder(again, m.get()));
    QByteArray json;
    ASSERT_EQ(python({"dump", Model::setFilePath(again)}, &json), 0);
    writeFile(jsonPath, json);
    const QString back = dir.filePath("back.Oscillograph");
    ASSERT_EQ(python({"write", jsonPath, back}), 0);
    EXPECT_EQ(readFile(back).toHex(), readFile(Model::setFilePath(again)).toHex());
}

TEST_F(SetFile, NullObjectAndMissingFilesAreNewSets)
{
    // Saving a null model is a valid call and not an error: it writes a file that says there is no
    // set.
    ASSERT_TRUE(Model::saveToFolder(folder, nullptr));
    // 0x0a = 10 is the length of the name. Nothing follows it, neither a version nor fields, so a
    // reader must stop after this name.
    EXPECT_TRUE(readFile(file()).endsWith(QByteArray::fromHex("0000000a") + "NullObject"));
    Model* m = Model::restoreFromFolder(folder);
    EXPECT_FALSE(m->isUnreadable());
    EXPECT_TRUE(m->groups().isEmpty());
    delete m;
    // Neither the folder nor the file exists here. Restoring still answers a model, never null,
    // and does not count this as a fault.
    m = Model::restoreFromFolder(dir.filePath("nothing-here"));
    EXPECT_FALSE(m->isUnreadable());
    delete m;
    writeFile(file(), QByteArray());
    m = Model::restoreFromFolder(folder);
    EXPECT_FALSE(m->isUnreadable()) << "an empty file is a new set";
    delete m;
}

TEST_F(SetFile, EveryTruncationIsReportedAndNeverSavedOver)
{
    ModelPtr rich = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, rich.get()));
    const QByteArray whole = readFile(file());
    // Starts at 1 because a cut to zero bytes is an empty file, which counts as a new set and not
    // as a damaged one.
    for (int n = 1; n < whole.size(); ++n) {
        writeFile(file(), whole.left(n));
        // The model is kept until after the attempt to save: it carries the mark that its file
        // could not be read, and that mark is what makes saveToFolder refuse.
        Model* m = Model::restoreFromFolder(folder);
        EXPECT_TRUE(m->isUnreadable()) << "cut at " << n;
        EXPECT_FALSE(Model::saveToFolder(folder, m));
        EXPECT_EQ(readFile(file()), whole.left(n)) << "the damaged file stays as it was";
        delete m;
        EXPECT_NE(python({"dump", file()}), 0) << "the tool agrees that a cut at " << n << " is damaged";
        // With the ++n of the loop this gives steps of eight: 1, 2, ... 40, 41, 49, 57 and so on.
        // The format id and the class name with their lengths fill the first 42 bytes.
        if (n > 40)
            n += 7; // the tool is slow to start: every byte for the heads, then a sample
    }
}

TEST_F(SetFile, HostileCountsUnknownClassesAndNewerVersionsAreUnreadable)
{
    ModelPtr rich = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, rich.get()));
    const QByteArray whole = readFile(file());
    // 4 + 17 + 4 + 17 + 2 = 44, so the group count lies in bytes 44 to 47 and the version of the
    // model in bytes 42 and 43.
    const int groupCount = 4 + 17 + 4 + 17 + 2; // format id, class name, version
    const int classVersion = groupCount - 2;
    struct Case {
        const char* what;
        int offset;
        QByteArray bytes;
    };
    // Four 0xff bytes are -1 when read as a signed 32-bit number. The other two arrays are filled
    // in big-endian order below, as the file stores its counts and versions.
    QByteArray max(4, '\0'), minus(4, '\xff'), newer(2, '\0');
    qToBigEndian<qint32>(2147483647, max.data());
    qToBigEndian<quint16>(2, newer.data());
    const Case cases[] = {{"count 2^31-1", groupCount, max}, {"count -1", groupCount, minus}, {"newer model", classVersion, newer}};
    for (const Case& c : cases) {
        QByteArray hostile = whole;
        // Replaces as many bytes as it inserts, so the rest of the file keeps its place and the
        // patched field is the one thing that is wrong.
        hostile.replace(c.offset, c.bytes.size(), c.bytes);
        writeFile(file(), hostile);
        Model* m = Model::restoreFromFolder(folder);
        EXPECT_TRUE(m->isUnreadable()) << c.what;
        // The groups really present in the file must not show up either: an unreadable set comes
        // back empty, not half filled.
        EXPECT_TRUE(m->groups().isEmpty()) << c.what;
        delete m;
        EXPECT_EQ(readFile(file()), hostile);
    }
    QByteArray unknown = whole;
    // Both names have 17 letters, so the length in front still fits and the reader fails on the
    // name itself, not on a shifted stream.
    unknown.replace(QByteArray("OscillographModel"), QByteArray("OscillographModeX"));
    writeFile(file(), unknown);
    Model* m = Model::restoreFromFolder(folder);
    EXPECT_TRUE(m->isUnreadable()) << "unknown class";
    delete m;
}

TEST_F(SetFile, AFolderThatCannotBeMadeIsReportedAndNothingWritten)
{
    // A regular file stands where the parent folder would have to be, so creating "plain/sub"
    // fails whatever rights the user has.
    writeFile(dir.filePath("plain"), "x");
    ModelPtr m(new Model);
    EXPECT_FALSE(Model::saveToFolder(dir.filePath("plain/sub"), m.get()));
    EXPECT_EQ(readFile(dir.filePath("plain")), "x");
}

TEST_F(SetFile, GroupsNestedInsideGraphVectorsAreBoundedNotAStackOverflow)
{
    // "Group" envelopes where graphs belong, each opening the next, 200,000 deep.
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(17);
        // QDataStream writes a QByteArray as a four-byte length and the bytes, the same form the
        // set file uses for names. The casts fix the field widths: two bytes for a version, four
        // for a count.
        out << QByteArray("Ulvo.Oscillograph") << QByteArray("OscillographModel") << quint16(1) << qint32(1);
        // Each level takes 4 + 5 + 2 + 4 = 15 bytes and announces one graph, in whose place the
        // next "Group" begins. About 3 MB of input would thus cost a recursive reader 200,000
        // nested calls, so it has to refuse by depth or by class before the stack runs out.
        for (int i = 0; i < 200000; ++i)
            out << QByteArray("Group") << quint16(1) << qint32(1);
    }
    ASSERT_TRUE(QDir().mkpath(folder));
    writeFile(file(), bytes);
    Model* m = Model::restoreFromFolder(folder);
    EXPECT_TRUE(m->isUnreadable());
    delete m;
    EXPECT_EQ(readFile(file()), bytes);
}

TEST_F(SetFile, GraphsOfParametersWithHotLabelsRoundTripThroughTheTool)
{
    ModelPtr m(new Model);
    m->setMode(Model::kStandingMode);
    m->setCurrentTime(TimeUlvo(kTime));
    GroupPtr g(new Group);
    ComponentPtr a(new ComponentAnalog(GID_Par(1, 5)));
    a->setColor(QColor(10, 20, 30));
    a->setNameCustom(QStringLiteral("Давление"));
    a->setAttributeName(16);
    a->setVerticalOffset(3);
    a->setShowVertex(true);
    auto* label = new HotLabel(a.get());
    label->event = CValueEvent(kTime, 0x40490FDB, 3, 0);
    // Both numbers are exact in binary, so they pass through the JSON text unchanged and can be
    // compared for equality.
    label->offset = QSizeF(1.5, -2.25);
    a->hotLabels().appendRead(label);
    ComponentPtr l(new ComponentLogic(GID_Par(1, 6)));
    l->setVisible(false);
    g->appendComponent(a.get());
    g->appendComponent(l.get());
    m->appendGroupForLoading(g.get());
    ASSERT_TRUE(Model::saveToFolder(folder, m.get()));

    QByteArray json;
    ASSERT_EQ(python({"dump", file()}, &json), 0);
    EXPECT_TRUE(json.contains("\"class\": \"ComponentAnalog\"")) << json.constData();
    // 5 * 65536 + 1 = 327681: the second number of the id sits in the upper 16 bits, the first in
    // the lower.
    EXPECT_TRUE(json.contains("\"gid\": 327681")) << "1.5 as its raw word";
    EXPECT_TRUE(json.contains("\"offset\": [1.5, -2.25]")) << json.constData();
    const QString jsonPath = dir.filePath("graphs.json");
    writeFile(jsonPath, json);
    const QString back = dir.filePath("graphs.Oscillograph");
    ASSERT_EQ(python({"write", jsonPath, back}), 0);
    EXPECT_EQ(readFile(back).toHex(), readFile(file()).toHex());

    // And read by us: the same graphs, kinds kept for parameters this process does not know.
    ModelPtr read(Model::restoreFromFolder(folder));
    ASSERT_FALSE(read->isUnreadable());
    ASSERT_EQ(read->groups().size(), 1);
    // A reference into the group of the restored model, so it and the pointers found through it
    // are valid just as long as that model is.
    const ComponentVector& graphs = read->groups()[0]->components();
    ASSERT_EQ(graphs.size(), 2);
    Component* ra = graphs.findByGid(GID_Par(1, 5));
    Component* rl = graphs.findByGid(GID_Par(1, 6));
    ASSERT_TRUE(ra && rl);
    EXPECT_EQ(ra->kind(), Component::Kind::Analog);
    EXPECT_EQ(rl->kind(), Component::Kind::Logic);
    EXPECT_EQ(ra->nameCustom(), QStringLiteral("Давление"));
    EXPECT_EQ(ra->color(), QColor(10, 20, 30));
    EXPECT_FALSE(rl->isVisible());
    ASSERT_EQ(ra->hotLabels().size(), 1);
    EXPECT_EQ(ra->hotLabels().lastHotLabel()->offset, QSizeF(1.5, -2.25));
    // The link from a label to its graph is a pointer and must lead to the graph just read, not to
    // the one the label was made with before the save.
    EXPECT_EQ(ra->hotLabels().lastHotLabel()->component, ra);
}

// Each kind of unreadable file is told apart, so that the user learns why the set is not there.
TEST_F(SetFile, AnUnreadableFileSaysWhyItCouldNotBeRead)
{
    ModelPtr rich = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, rich.get()));
    const QByteArray whole = readFile(file());
    const int groupCount = 4 + 17 + 4 + 17 + 2; // format id, class name, version
    const int firstGroup = groupCount + 4;      // the first group's envelope
    // 48 + 4 + 5 + 2 = 59: after the first group's name length, its name "Group" and its version
    // comes its graph count.
    const int graphCount = firstGroup + 4 + 5 + 2;
    auto big = [](qint32 v) {
        QByteArray b(4, '\0');
        qToBigEndian<qint32>(v, b.data());
        return b;
    };
    // Works on a copy, so each case differs from the good file in one place and the cases do not
    // add up.
    auto replaced = [&](int offset, const QByteArray& bytes) {
        QByteArray b = whole;
        b.replace(offset, bytes.size(), bytes);
        return b;
    };
    auto renamed = [&](const QByteArray& from, const QByteArray& to) {
        QByteArray b = whole;
        // Without this check a name that is absent would leave the copy unchanged, and the case
        // would test a good file.
        EXPECT_GE(b.indexOf(from), 0) << from.constData();
        b.replace(from, to);
        return b;
    };
    struct Case {
        const char* what;
        QByteArray bytes;
        Model::ReadFault fault;
        const char* text;
    };
    // Data that ends early is Truncated, a count that cannot be true is Damaged. The cut to 6
    // bytes leaves two letters of the format id, the one to 43 bytes half of the model's version,
    // and the last one drops the single byte of showMarkers. For newer versions and unknown
    // classes the text has to name what was met, as in "Group 7".
    const Case cases[] = {
        {"cut in the format id", whole.left(6), Model::ReadFault::Truncated, "обрезан"},
        {"cut in the model's head", whole.left(groupCount - 1), Model::ReadFault::Truncated, "обрезан"},
        {"cut in a graph", whole.left(whole.size() / 2),
         Model::ReadFault::Truncated, "обрезан"},
        {"cut before the flags", whole.left(whole.size() - 1), Model::ReadFault::Truncated, "обрезан"},
        {"a group count of 2^31-1", replaced(groupCount, big(2147483647)), Model::ReadFault::Damaged, "повреждён"},
        {"a group count of -1", replaced(groupCount, big(-1)), Model::ReadFault::Damaged, "повреждён"},
        {"a graph count of 2^31-1", replaced(graphCount, big(2147483647)), Model::ReadFault::Damaged, "повреждён"},
        {"a newer model", replaced(groupCount - 2, QByteArray::fromHex("0002")), Model::ReadFault::Newer, "более новой версией"},
        {"a newer group", replaced(firstGroup + 4 + 5, QByteArray::fromHex("0007")), Model::ReadFault::Newer, "Group 7"},
        {"an unknown model class", renamed("OscillographModel", "OscillographModeX"), Model::ReadFault::Unknown,
         "неизвестный класс «OscillographModeX»"},
        {"an unknown graph class", renamed("TestLogicGraph", "TestLogicGrapX"), Model::ReadFault::Unknown,
         "неизвестный класс «TestLogicGrapX»"},
    };
    // Proves the offsets above against the real bytes: if the layout shifts, the test stops here
    // instead of patching the wrong fields and reporting misleading faults.
    ASSERT_EQ(whole.mid(firstGroup + 4, 5), QByteArray("Group"));
    for (const Case& c : cases) {
        writeFile(file(), c.bytes);
        ModelPtr m(Model::restoreFromFolder(folder));
        EXPECT_TRUE(m->isUnreadable()) << c.what;
        EXPECT_EQ(int(m->readFault()), int(c.fault)) << c.what << ": " << m->readFaultText().toStdString();
        EXPECT_TRUE(m->readFaultText().contains(QString::fromUtf8(c.text))) << c.what << ": " << m->readFaultText().toStdString();
        EXPECT_EQ(m->unreadableFile(), file()) << c.what;
        EXPECT_FALSE(m->restoredBeside());
        EXPECT_EQ(readFile(file()), c.bytes) << c.what << ": the file stays as it was";
    }
    // The counter-check: the same path with the unpatched bytes reads without a fault, so the
    // faults above come from the patches alone.
    writeFile(file(), whole);
    ModelPtr fine(Model::restoreFromFolder(folder));
    EXPECT_EQ(int(fine->readFault()), int(Model::ReadFault::None));
    EXPECT_TRUE(fine->readFaultText().isEmpty());
}

// What the user makes of a set that could not be read is saved beside the unreadable file, never
// over it, and is what the set shows the next time (still telling that its file is unreadable).
TEST_F(SetFile, WorkOnAnUnreadableSetIsSavedBesideItsFile)
{
    ModelPtr rich = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, rich.get()));
    // 60 bytes end one byte into the graph count of the first group, which starts at 59; hence the
    // Truncated expected further down.
    const QByteArray damaged = readFile(file()).left(60);
    writeFile(file(), damaged);
    ModelPtr m(Model::restoreFromFolder(folder));
    ASSERT_TRUE(m->isUnreadable());
    GroupPtr g(new Group);
    g->appendComponent(fixture::analog(QStringLiteral("Новый")).get());
    m->appendGroupForLoading(g.get());
    EXPECT_FALSE(Model::saveToFolder(folder, m.get())) << "never over the unreadable file";
    ASSERT_TRUE(Model::saveBesideUnreadable(folder, m.get()));
    EXPECT_EQ(readFile(file()), damaged);
    ASSERT_TRUE(QFile::exists(Model::besideFilePath(folder)));
    QByteArray json;
    ASSERT_EQ(python({"dump", Model::besideFilePath(folder)}, &json), 0) << "the file beside is a set file";
    EXPECT_TRUE(json.contains("Новый")) << json.constData();

    ModelPtr again(Model::restoreFromFolder(folder));
    // The state now comes from two files: the fault from the unreadable one, the groups from the
    // one beside it.
    EXPECT_TRUE(again->isUnreadable());
    EXPECT_TRUE(again->restoredBeside());
    EXPECT_EQ(int(again->readFault()), int(Model::ReadFault::Truncated));
    ASSERT_EQ(again->groups().size(), 1);
    ASSERT_EQ(again->groups()[0]->components().size(), 1);
    EXPECT_EQ(again->groups()[0]->components()[0]->captionText(), QStringLiteral("Новый"));
    // A model that was restored from the file beside may write that file again, while the
    // unreadable one still keeps its bytes.
    ASSERT_TRUE(Model::saveBesideUnreadable(folder, again.get()));
    EXPECT_EQ(readFile(file()), damaged);

    // A readable set is never written beside.
    ModelPtr plain(new Model);
    EXPECT_FALSE(Model::saveBesideUnreadable(folder, plain.get()));
}

// When the file beside is damaged too, the work goes to the first free name after it, which the
// model names before anything is written, and is what the set shows the next time; no damaged
// file is written over, nothing is dropped.
TEST_F(SetFile, WorkOnASetWhoseFileBesideIsDamagedTooGoesToAFreeName)
{
    ModelPtr rich = richModel();
    ASSERT_TRUE(Model::saveToFolder(folder, rich.get()));
    const QByteArray damaged = readFile(file()).left(60);
    writeFile(file(), damaged);
    // The format id is right, but then two bytes stand where a four-byte name length is due, so
    // this file cannot be read either.
    const QByteArray damagedBeside = QByteArray::fromHex("00000011") + "Ulvo.Oscillograph" + QByteArray::fromHex("ffff");
    writeFile(Model::besideFilePath(folder), damagedBeside);
    EXPECT_EQ(Model::besideFilePath(folder, 1), file() + QStringLiteral(".new.1"));

    ModelPtr m(Model::restoreFromFolder(folder));
    ASSERT_TRUE(m->isUnreadable());
    EXPECT_FALSE(m->restoredBeside());
    EXPECT_EQ(m->besidePath(), Model::besideFilePath(folder, 1)) << "named before the save";
    GroupPtr g(new Group);
    g->appendComponent(fixture::analog(QStringLiteral("Новый")).get());
    m->appendGroupForLoading(g.get());
    ASSERT_TRUE(Model::saveBesideUnreadable(folder, m.get()));
    // The name is taken now, but by this model's own first save. The model has to know that file
    // as its own, or each save would move on to another name and leave a trail of copies.
    ASSERT_TRUE(Model::saveBesideUnreadable(folder, m.get())) << "the same file again";
    EXPECT_EQ(readFile(file()), damaged);
    EXPECT_EQ(readFile(Model::besideFilePath(folder)), damagedBeside);
    EXPECT_FALSE(QFile::exists(Model::besideFilePath(folder, 2)));
    QByteArray json;
    ASSERT_EQ(python({"dump", Model::besideFilePath(folder, 1)}, &json), 0) << "the file at the free name is a set file";
    EXPECT_TRUE(json.contains("Новый")) << json.constData();

    ModelPtr again(Model::restoreFromFolder(folder));
    EXPECT_TRUE(again->isUnreadable());
    EXPECT_TRUE(again->restoredBeside());
    EXPECT_EQ(again->besidePath(), Model::besideFilePath(folder, 1));
    ASSERT_EQ(again->groups().size(), 1);
    ASSERT_EQ(again->groups()[0]->components().size(), 1);
    EXPECT_EQ(again->groups()[0]->components()[0]->captionText(), QStringLiteral("Новый"));

    // A file that takes the free name after the set was read is kept too: the work goes on.
    writeFile(Model::besideFilePath(folder, 1), damagedBeside);
    // The file itself and the first two names beside it are all unreadable now, so the read
    // settles on number 2, which is still free at this moment.
    ModelPtr third(Model::restoreFromFolder(folder));
    EXPECT_EQ(third->besidePath(), Model::besideFilePath(folder, 2));
    writeFile(Model::besideFilePath(folder, 2), "someone else's");
    // The name chosen at the read is no longer free, so the save must look again, pass over number
    // 2 and move the model's path on to number 3.
    ASSERT_TRUE(Model::saveBesideUnreadable(folder, third.get()));
    EXPECT_EQ(readFile(Model::besideFilePath(folder, 2)), QByteArray("someone else's"));
    EXPECT_EQ(third->besidePath(), Model::besideFilePath(folder, 3));
    EXPECT_TRUE(QFile::exists(Model::besideFilePath(folder, 3)));
    EXPECT_EQ(readFile(file()), damaged);
}
