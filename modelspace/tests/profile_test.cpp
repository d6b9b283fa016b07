// The space profile: first start, round trip, damaged profiles kept and never overwritten.
#include "testspace.h"

#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace phm;
using testspace::TestSpace;

namespace {

// A missing file and an empty one both read as an empty array; the zero size case therefore proves
// that nothing was written, not that the file exists.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates the profile's folder first, since the tests write the file before the space has loaded.
// A failed open ends just this helper, not the test.
void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs phstream.py with a command and a path. Errors are joined to the normal output, so a command
// that prints nothing on success can be checked by comparing with an empty string.
QString python(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QString::fromUtf8(PHSTREAM_PY)} + args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()).trimmed();
}

} // namespace

TEST(SchemeSpaceProfile, AFirstStartWritesAnEmptyProfile)
{
    testspace::app();
    win::setUnattended(true);
    QTemporaryDir dir;
    TestSpace space(dir.path());
    space.load();
    // The empty profile has 28 bytes: a length of 12, the 12 letters of the head, four zero bytes
    // for a count of no roots and eight for a null current id. Both sides are compared as hex so
    // that a failure can be read.
    const QByteArray expected = QByteArray::fromHex("0000000c") + "Ulvo:phSpace" + QByteArray(4, '\0') + QByteArray(8, '\0');
    EXPECT_EQ(readAll(space.profilePath()).toHex(), expected.toHex());
}

TEST(SchemeSpaceProfile, TreesAndTheCurrentModelComeBack)
{
    testspace::app();
    win::setUnattended(true);
    QTemporaryDir dir;
    // Declared outside the block because the first space and its models are gone when the id is
    // compared.
    UniqueId childId;
    {
        TestSpace space(dir.path());
        space.load();
        RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId::generate()));
        RootModelPtr b(new RootModel(QStringLiteral("B"), UniqueId::generate()));
        ModelPtr c(new Model(QStringLiteral("C"), UniqueId::generate()));
        b->appendChild(c);
        // The trees go straight into the list here; Create is then called once for the whole list
        // with its space and no parent.
        space.children().append(a);
        space.children().append(b);
        space.children().Create(&space, nullptr);
        space.setCurrentModel(c);
        // The switch to the new current model may be queued, so the loop runs before saving;
        // otherwise the profile could be written without it.
        QCoreApplication::processEvents();
        ASSERT_EQ(space.currentModel(), c.get());
        childId = c->id();
        space.save();
    }
    TestSpace again(dir.path());
    again.load();
    ASSERT_EQ(again.children().size(), 2);
    EXPECT_EQ(again.children().at(1)->children().first()->name(), QStringLiteral("C"));
    ASSERT_NE(again.currentModel(), nullptr);
    EXPECT_EQ(again.currentModel()->id(), childId);
}

TEST(SchemeSpaceProfile, ADamagedProfileLoadsNothingAndIsKept)
{
    testspace::app();
    win::setUnattended(true);
    // A correct head, so the cases built on it get past the first check and fail at what follows.
    const QByteArray head = QByteArray::fromHex("0000000c") + "Ulvo:phSpace";
    // The counts of 0x7FFFFFFF and -1 promise roots that the file does not hold. The truncated
    // case has three of the eight bytes of the current id. The last one announces one root, a
    // class name of 0x0e = 14 letters and the version number 9, which the reader has to refuse
    // rather than read on.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"zero size", QByteArray()},
        {"another head", QByteArray::fromHex("0000000c") + "Ulvo:phModel" + QByteArray(12, '\0')},
        {"a count of 0x7FFFFFFF", head + QByteArray::fromHex("7fffffff")},
        {"a count of -1", head + QByteArray::fromHex("ffffffff")},
        {"truncated current id", head + QByteArray(4, '\0') + QByteArray(3, '\0')},
        {"a newer root model", head + QByteArray::fromHex("00000001") + QByteArray::fromHex("0000000e") + "phm::RootModel" +
                                   QByteArray::fromHex("0009") + QByteArray(40, '\0')},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        TestSpace space(dir.path());
        writeAll(space.profilePath(), c.bytes);
        space.load();
        EXPECT_FALSE(space.isValid()) << c.what;
        EXPECT_TRUE(space.children().isEmpty()) << c.what;
        // The space is empty and not valid at this point. Saving it as usual would replace the
        // damaged bytes with an empty profile and lose what might still be recovered.
        space.save();
        EXPECT_EQ(readAll(space.profilePath()), c.bytes) << c.what << ": the profile is kept";
    }
}

TEST(SchemeSpaceProfile, PythonReadsOurProfileAndWeReadPythons)
{
    testspace::app();
    win::setUnattended(true);
    QTemporaryDir dir;
    {
        TestSpace space(dir.path());
        space.load();
        // The id 0x2222 is 8738 in decimal, the form in which the JSON output shows it.
        RootModelPtr a(new RootModel(QString::fromUtf8("Котельная"), UniqueId(0x2222)));
        ModelPtr c(new Model(QString::fromUtf8("Насос"), UniqueId(0x1111)));
        c->setProperty("colour", QStringLiteral("blue"));
        a->appendChild(c);
        space._slotCreateModel(a, nullptr);
        space.save();
        const QString json = python({QStringLiteral("profile"), space.profilePath()});
        EXPECT_TRUE(json.contains(QString::fromUtf8("\"name\": \"Насос\""))) << json.toStdString();
        EXPECT_TRUE(json.contains(QStringLiteral("\"colour\": \"blue\""))) << json.toStdString();
        // The root is expected as the current model although the test never sets one: handing it
        // to the slot was enough.
        EXPECT_TRUE(json.contains(QStringLiteral("\"current\": 8738"))) << json.toStdString();
    }
    // The second half uses a folder of its own, so what is loaded comes from Python's writer and
    // not from the profile saved above.
    QTemporaryDir other;
    TestSpace space(other.path());
    // The script writes the profile before the space has loaded, so the folder has to be made
    // here.
    QDir().mkpath(space.getPathStorage());
    ASSERT_EQ(python({QStringLiteral("make-profile"), space.profilePath()}), QString());
    space.load();
    ASSERT_TRUE(space.isValid());
    ASSERT_EQ(space.children().size(), 2);
    const ModelPtr pump = space.children().first()->children().first();
    EXPECT_EQ(pump->name(), QString::fromUtf8("Насос"));
    EXPECT_EQ(pump->property("colour").toString(), QStringLiteral("blue"));
    ASSERT_NE(space.currentModel(), nullptr);
    EXPECT_EQ(space.currentModel()->id(), UniqueId(0x1111));
}

// The boxes about a profile that cannot be read are plain text: the file's name as it is, no
// markup around it, even when the name holds characters that markup would take.
TEST(SchemeSpaceProfile, ABoxAboutAnUnreadableProfileNamesTheFileInPlainText)
{
    testspace::app();
    win::setUnattended(true);
    QStringList boxes;
    // Collects the text of each box and answers OK. The lambda refers to the local list, so the
    // former sink is put back at the end, before the list goes out of scope.
    const win::MessageBoxSink previous = win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        boxes << r.text;
        return IDOK;
    });
    // Each case brings about another failure. For the last one a folder is created under the
    // profile's own name, so the path exists but cannot be opened as a file.
    const struct {
        const char* what;
        std::function<void(const QString&)> make;
        const char* text;
    } cases[] = {
        {"damaged", [](const QString& path) { writeAll(path, QByteArray("not a profile at all")); },
         "File %1 is damaged and was not loaded."},
        {"zero size", [](const QString& path) { writeAll(path, QByteArray()); },
         "File %1 has zero size. To continue press <OK>"},
        {"cannot be read", [](const QString& path) { QDir().mkpath(path); }, "Can't open file %1 to read."},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        // "&", "<" and ">" would be changed by escaping or swallowed as a tag, so an exact match
        // of the text proves that the path went in as it is.
        const QString folder = dir.path() + QString::fromUtf8("/Схемы & <цех 1>");
        TestSpace space(folder);
        c.make(space.profilePath());
        // Emptied just before loading, so the count covers the boxes of this one load.
        boxes.clear();
        space.load();
        ASSERT_EQ(boxes.size(), 1) << c.what;
        EXPECT_EQ(boxes.first(), QString::fromUtf8(c.text).arg(space.profilePath())) << c.what;
    }
    win::setMessageBoxSink(previous);
}

// A viewer closed while the box about an unreadable profile stands (its close served by the box's
// loop, a stop of the host that came meanwhile) saves its space: that save writes nothing over
// the file that was not read, whichever of the three boxes it is.
TEST(SchemeSpaceProfile, ASaveWhileTheBoxAboutAnUnreadableProfileStandsWritesNothing)
{
    testspace::app();
    win::setUnattended(true);
    // Points at the space only while it loads; at other times the sink just answers OK.
    TestSpace* shown = nullptr;
    // Starts as true, so the later check also fails when no box was raised at all and the sink
    // never ran.
    bool validInTheBox = true;
    const win::MessageBoxSink previous = win::setMessageBoxSink([&](const win::MessageBoxRequest&) {
        if (shown) {
            // The box stands in the middle of load(), so the space has to be marked invalid before
            // the box is raised, not after it returns. The save that follows relies on that mark
            // to leave the file alone.
            validInTheBox = shown->isValid();
            shown->save();
        }
        return IDOK;
    });
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {{"damaged", QByteArray("not a profile at all")}, {"zero size", QByteArray()}};
    for (const auto& c : cases) {
        QTemporaryDir dir;
        TestSpace space(dir.path());
        writeAll(space.profilePath(), c.bytes);
        shown = &space;
        // Set back for each case, or the false from the first would hide a missing box in the
        // second.
        validInTheBox = true;
        space.load();
        // Cleared before the space is destroyed at the end of the pass, so the sink is not left
        // with a dangling pointer.
        shown = nullptr;
        EXPECT_FALSE(validInTheBox) << c.what;
        EXPECT_EQ(readAll(space.profilePath()), c.bytes) << c.what << ": the save in the box wrote over the file";
    }
    win::setMessageBoxSink(previous);
}
