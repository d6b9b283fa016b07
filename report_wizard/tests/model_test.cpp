// The report model: its setters, its default day in the zone the test runs under, its profile
// checked against an independent reader and writer (profile.py, Python's struct), hostile
// profiles, the reports folder setting and the report file names.
#include "modelspace/tests/testspace.h"
#include "platform/winreg/regsettings.h"
#include "report_wizard/model.h"
#include "report_wizard/reportbuilder.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimeZone>

#include <memory>

using report::CContext;
using report::Model;

namespace {

// 100-ns ticks between 1601-01-01 and 1970-01-01.
constexpr qint64 kEpochTicks = 116444736000000000LL;

// Milliseconds times 10,000 gives 100-ns ticks: one second after 1970 began is 10,000,000 ticks
// past kEpochTicks. Results are whole milliseconds, so an end such as the last tick of a day is
// made by subtracting 1 from the next start.
qint64 ticksOf(const QDateTime& t) { return t.toMSecsSinceEpoch() * 10000 + kEpochTicks; }

// A set created in a test space, with its storage folder under the test's folder.
struct Set {
    explicit Set(const QString& folder, const QString& name = QStringLiteral("Boiler1"))
        : space(folder), root(new phm::RootModel(name, phm::UniqueId(11)))
    {
        testspace::app();
        // The set joins the space before Create runs on the children, so that it is created along
        // with them; its storage path is used only afterwards.
        space.children().append(root);
        space.children().Create(&space, nullptr);
    }
    // Runs before the members are destroyed, so the space still exists while its children are
    // taken down.
    ~Set() { space.children().Destroy(false); }
    QString profile() const { return root->pathStorage() + QStringLiteral("/.ReportComposer"); }

    testspace::TestSpace space;
    phm::RootModelPtr root;
};

struct Py {
    // Stays -1 when python3 cannot start or overruns its time, so a check for 0 fails in those
    // cases too.
    int code = -1;
    QByteArray out;
    QByteArray err;
};

Py python(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("python3"), QStringList{QString::fromUtf8(REPORT_PROFILE_PY)} + args);
    Py r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.code = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Gives the reference back with Release instead of delete, because a Model is counted and others
// may hold it.
struct Released {
    void operator()(Model* m) const
    {
        if (m)
            m->Release();
    }
};
using ModelRef = std::unique_ptr<Model, Released>;
// Adds the reference that the returned holder later releases, so a model fresh from new or
// loadFromProfile stays alive for as long as the holder.
ModelRef hold(Model* m)
{
    m->AddRef();
    return ModelRef(m);
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison with
// empty bytes does not prove that the file exists.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folder first, since a set's storage may not be there yet. A failed ASSERT
// leaves only this helper; the calling test runs on, marked as failed.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

// ---------------------------------------------------------------------------------------------
TEST(ReportModel, ANewModelCoversTodaysLocalDayWithDefaults)
{
    testspace::app();
    const QDateTime before = QDateTime::currentDateTime();
    ModelRef model = hold(new Model);
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(model->type(), CContext::TypeEquipmentWork);
    EXPECT_EQ(model->saveAs(), CContext::SaveAsWorkbook);
    EXPECT_EQ(model->period(), 10000000);
    EXPECT_TRUE(model->parameters().isEmpty());
    EXPECT_TRUE(model->text().isNull());
    // The day of the clock at creation (the test may straddle midnight: either day is right).
    bool matched = false;
    for (const QDate& day : {before.date(), after.date()}) {
        const qint64 begin = ticksOf(QDateTime(day, QTime(0, 0), Qt::LocalTime));
        const qint64 next = ticksOf(QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime));
        // The end is the last tick inside the day, one before the next midnight, not the next
        // midnight itself.
        if (model->range().m_Begin.m_Ticks == begin && model->range().m_End.m_Ticks == next - 1)
            matched = true;
    }
    EXPECT_TRUE(matched) << "begin " << model->range().m_Begin.m_Ticks << " end " << model->range().m_End.m_Ticks;
}

// Days of the zone the test runs under, against Qt's own zone arithmetic: ordinary days and the
// two days a summer-time zone switches (23 and 25 hours long).
TEST(ReportModel, TheLocalDayRunsFromMidnightToTheTickBeforeTheNextMidnight)
{
    const QDate days[] = {QDate(2026, 1, 15), QDate(2026, 3, 29), QDate(2026, 10, 25), QDate(2026, 6, 30),
                          QDate(2028, 2, 29)};
    // The first and last milliseconds of a day are included, where a slip in rounding would land
    // on the neighbouring day.
    const QTime times[] = {QTime(0, 0), QTime(0, 0, 0, 1), QTime(1, 30), QTime(12, 0), QTime(23, 59, 59, 999)};
    for (const QDate& day : days)
        for (const QTime& time : times) {
            const QDateTime now(day, time, Qt::LocalTime);
            const CTimeUlvoRange range = report::localDayOf(CTimeUlvo(ticksOf(now)));
            const qint64 begin = ticksOf(QDateTime(day, QTime(0, 0), Qt::LocalTime));
            // The next midnight comes from the calendar date and not from adding 864,000,000,000
            // ticks: a 23-hour day is 828,000,000,000 ticks long and a 25-hour day
            // 900,000,000,000.
            const qint64 next = ticksOf(QDateTime(day.addDays(1), QTime(0, 0), Qt::LocalTime));
            EXPECT_EQ(range.m_Begin.m_Ticks, begin) << now.toString(Qt::ISODate).toStdString();
            EXPECT_EQ(range.m_End.m_Ticks, next - 1) << now.toString(Qt::ISODate).toStdString();
        }
}

// One row: prepare, if given, sets the starting state unwatched; change then runs under the spy,
// which must count the expected number of signals. The signal is a string from SIGNAL, since the
// rows name different ones.
struct SetterCase {
    const char* what;
    std::function<void(Model&)> prepare;
    std::function<void(Model&)> change;
    const char* signal;
    int expected;
};

TEST(ReportModel, SettersSignalOnlyAChange)
{
    testspace::app();
    const CTimeUlvoRange day(CTimeUlvo(1000), CTimeUlvo(2000));
    const GID_Par a(1, 2), b(3, 4);
    // A period of 0 or less becomes 1 s (10000000), so on a new model it changes nothing, while
    // after 2 s a 0 signals once. A zero-length or inverted range signals even when the same one
    // is set again; an ordinary range set twice does not. Order and repeats count in parameter
    // lists.
    const std::vector<SetterCase> cases = {
        {"same kind", {}, [](Model& m) { m.setTypeReport(); }, SIGNAL(typeChanged()), 0},
        {"table kind", {}, [](Model& m) { m.setTypeTable(); }, SIGNAL(typeChanged()), 1},
        {"table kind twice", {}, [](Model& m) { m.setTypeTable(); m.setType(CContext::TypeValues); }, SIGNAL(typeChanged()), 1},
        {"same output", {}, [](Model& m) { m.setSaveAsXls(); }, SIGNAL(saveAsChanged()), 0},
        {"text output", {}, [](Model& m) { m.setSaveAsTxt(); }, SIGNAL(saveAsChanged()), 1},
        {"period 0 on 1 s", {}, [](Model& m) { m.setPeriod(0); }, SIGNAL(periodChanged()), 0},
        {"period -5 on 1 s", {}, [](Model& m) { m.setPeriod(-5); }, SIGNAL(periodChanged()), 0},
        {"period 0 on 2 s", [](Model& m) { m.setPeriod(20000000); }, [](Model& m) { m.setPeriod(0); }, SIGNAL(periodChanged()), 1},
        {"period 2 s", {}, [](Model& m) { m.setPeriod(20000000); }, SIGNAL(periodChanged()), 1},
        {"same range", [&](Model& m) { m.setRange(day); }, [&](Model& m) { m.setRange(day); }, SIGNAL(rangeChanged()), 0},
        {"other range", [&](Model& m) { m.setRange(day); },
         [](Model& m) { m.setRange(CTimeUlvoRange(CTimeUlvo(1000), CTimeUlvo(2001))); }, SIGNAL(rangeChanged()), 1},
        {"zero-length range again", [](Model& m) { m.setRange(CTimeUlvoRange(CTimeUlvo(5), CTimeUlvo(5))); },
         [](Model& m) { m.setRange(CTimeUlvoRange(CTimeUlvo(5), CTimeUlvo(5))); }, SIGNAL(rangeChanged()), 1},
        {"inverted range again", [](Model& m) { m.setRange(CTimeUlvoRange(CTimeUlvo(9), CTimeUlvo(5))); },
         [](Model& m) { m.setRange(CTimeUlvoRange(CTimeUlvo(9), CTimeUlvo(5))); }, SIGNAL(rangeChanged()), 1},
        {"same parameters", [&](Model& m) { m.setParameters({a, b}); }, [&](Model& m) { m.setParameters({a, b}); },
         SIGNAL(parametersChanged()), 0},
        {"parameters reordered", [&](Model& m) { m.setParameters({a, b}); }, [&](Model& m) { m.setParameters({b, a}); },
         SIGNAL(parametersChanged()), 1},
        {"duplicates kept", {}, [&](Model& m) { m.setParameters({a, a}); }, SIGNAL(parametersChanged()), 1},
    };
    for (const SetterCase& c : cases) {
        ModelRef model = hold(new Model);
        if (c.prepare)
            c.prepare(*model);
        // Both spies are attached after prepare, so its signals are not counted.
        QSignalSpy spy(model.get(), c.signal);
        QSignalSpy stack(model.get(), SIGNAL(stackCmdChanged()));
        c.change(*model);
        EXPECT_EQ(spy.count(), c.expected) << c.what;
        // The setters leave the undo and redo stacks alone, whether or not the value changes.
        EXPECT_EQ(stack.count(), 0) << c.what;
    }
    ModelRef model = hold(new Model);
    model->setParameters({a, a});
    EXPECT_EQ(model->parameters().size(), 2);
    model->setPeriod(-5);
    EXPECT_EQ(model->period(), 10000000);
}

TEST(ReportModel, UndoAndRedoOnEmptyStacksGiveNothingAndSignal)
{
    testspace::app();
    ModelRef model = hold(new Model);
    QSignalSpy stack(model.get(), SIGNAL(stackCmdChanged()));
    EXPECT_EQ(model->undo(), nullptr);
    EXPECT_EQ(model->redo(), nullptr);
    model->clearStacks();
    // undo, redo and clearStacks signal once each, although nothing was there to take or clear.
    EXPECT_EQ(stack.count(), 3);
}

// ---------------------------------------------------------------------------------------------
// The profile against Python's struct, both ways.

TEST(ReportProfile, TheSavedProfileReadsBackInPythonByteForByte)
{
    QTemporaryDir dir;
    Set set(dir.path());
    ModelRef model = hold(new Model);
    model->setTypeTable();
    model->setSaveAsTxt();
    model->setRange(CTimeUlvoRange(CTimeUlvo(134180208000000000LL), CTimeUlvo(134181071999999999LL)));
    model->setPeriod(50000000);
    // The last id nearly fills the 16 bits of both halves, which would come back negative if they
    // were read as signed.
    model->setParameters({GID_Par(1, 1507), GID_Par(0, 3), GID_Par(0xFFFE, 0xFFFF)});
    ASSERT_TRUE(Model::saveToProfile(set.root.get(), model.get()));
    const QByteArray bytes = readFile(set.profile());
    // The fixed part is 88 bytes: signature 4 + 19, tag 4 + 19, version 2, kind 4, output 4, begin
    // 8, end 8, period 8, null text 4, count 4. Each parameter adds 4.
    EXPECT_EQ(bytes.size(), 88 + 3 * 4);
    // The head: the signature, then the class tag and its version.
    EXPECT_EQ(bytes.left(23), QByteArray::fromHex("00000013") + "Ulvo.ReportComposer");
    EXPECT_EQ(bytes.mid(23, 25), QByteArray::fromHex("00000013") + "ReportComposerModel" + QByteArray::fromHex("0001"));

    const Py dump = python({QStringLiteral("dump"), set.profile()});
    ASSERT_EQ(dump.code, 0) << dump.err.constData();
    const QJsonObject o = QJsonDocument::fromJson(dump.out).object();
    EXPECT_EQ(o["signature"].toString(), "Ulvo.ReportComposer");
    EXPECT_EQ(o["tag"].toString(), "ReportComposerModel");
    EXPECT_EQ(o["version"].toInt(), 1);
    EXPECT_EQ(o["type"].toInt(), 1);
    EXPECT_EQ(o["saveAs"].toInt(), 1);
    // Read through a variant as 64-bit integers: doubles near these values are 16 apart, so
    // 134181071999999999 has no exact double.
    EXPECT_EQ(o["begin"].toVariant().toLongLong(), 134180208000000000LL);
    EXPECT_EQ(o["end"].toVariant().toLongLong(), 134181071999999999LL);
    EXPECT_EQ(o["period"].toVariant().toLongLong(), 50000000);
    EXPECT_TRUE(o["text"].isNull());
    const QJsonArray params = o["parameters"].toArray();
    ASSERT_EQ(params.size(), 3);
    EXPECT_EQ(params[0].toArray()[0].toInt(), 1);
    EXPECT_EQ(params[0].toArray()[1].toInt(), 1507);
    EXPECT_EQ(params[2].toArray()[0].toInt(), 0xFFFE);
    EXPECT_EQ(params[2].toArray()[1].toInt(), 0xFFFF);

    // Python writes the same bytes from the same values.
    const QString again = dir.filePath("again");
    const Py make = python({QStringLiteral("make"), again, QString::fromUtf8(dump.out)});
    ASSERT_EQ(make.code, 0) << make.err.constData();
    EXPECT_EQ(readFile(again), bytes);
}

TEST(ReportProfile, AProfileWrittenInPythonLoads)
{
    QTemporaryDir dir;
    Set set(dir.path());
    const QString json = QStringLiteral(
        R"({"type":1,"saveAs":0,"begin":134180100000000000,"end":134180200000000000,"period":600000000,)"
        R"("text":"Заметка","parameters":[[0,7],[2,300],[0,7]]})");
    // Nothing of the C++ writer takes part here, so a mistake shared by its saving and loading
    // cannot hide.
    const Py make = python({QStringLiteral("make"), set.profile(), json});
    ASSERT_EQ(make.code, 0) << make.err.constData();
    ModelRef model = hold(Model::loadFromProfile(set.root.get()));
    EXPECT_EQ(model->type(), CContext::TypeValues);
    EXPECT_EQ(model->saveAs(), CContext::SaveAsWorkbook);
    EXPECT_EQ(model->range().m_Begin.m_Ticks, 134180100000000000LL);
    EXPECT_EQ(model->range().m_End.m_Ticks, 134180200000000000LL);
    EXPECT_EQ(model->period(), 600000000);
    EXPECT_EQ(model->text(), QStringLiteral("Заметка"));
    // The repeated id stays in its place: loading neither sorts the list nor drops duplicates.
    EXPECT_EQ(model->parameters(), (QList<GID_Par>{GID_Par(0, 7), GID_Par(2, 300), GID_Par(0, 7)}));
}

// The example of the default day in Moscow (UTC+3 all year): 2026-03-15, with no parameters, is
// 88 bytes; begin 2026-03-14 21:00 UTC.
TEST(ReportProfile, TheMoscowDayProfileIsTheseBytes)
{
    QTemporaryDir dir;
    Set set(dir.path());
    ModelRef model = hold(new Model);
    // Midnight of 15 March in Moscow, written in UTC so the bytes do not depend on the zone the
    // test runs under.
    const qint64 begin = ticksOf(QDateTime(QDate(2026, 3, 14), QTime(21, 0), Qt::UTC));
    model->setRange(CTimeUlvoRange(CTimeUlvo(begin), CTimeUlvo(begin + 864000000000LL - 1)));
    ASSERT_TRUE(Model::saveToProfile(set.root.get(), model.get()));
    QByteArray expected = QByteArray::fromHex("00000013") + "Ulvo.ReportComposer" + QByteArray::fromHex("00000013") +
                          "ReportComposerModel";
    expected += QByteArray::fromHex("0001" "00000000" "00000000");
    // Only the two times are little-endian here; the lengths, the version and the period are
    // big-endian, so one byte order for the whole profile would not read it.
    expected += QByteArray::fromHex("00885b85f5b3dc01"); // begin, little-endian
    expected += QByteArray::fromHex("ff47c5afbeb4dc01"); // end, little-endian
    expected += QByteArray::fromHex("0000000000989680"); // 1 s
    // A text length of ffffffff marks a null string; the count of 0 follows, and nothing comes
    // after it.
    expected += QByteArray::fromHex("ffffffff" "00000000");
    EXPECT_EQ(begin, 134179956000000000LL);
    EXPECT_EQ(readFile(set.profile()).toHex().toStdString(), expected.toHex().toStdString());
}

struct HostileCase {
    const char* what;
    QByteArray bytes;
};

// Whatever lies in the file, the set opens with default settings; nothing stops the program.
TEST(ReportProfile, DamagedForeignNewerAndTruncatedProfilesGiveDefaults)
{
    ModelRef good = hold(new Model);
    good->setTypeTable();
    // One parameter makes the profile 92 bytes, with the text length at offset 80, the count at 84
    // and the id at 88; the edits below rely on these offsets.
    good->setParameters({GID_Par(1, 2)});
    const QByteArray whole = Model::profileBytes(good.get());
    QByteArray newer = whole;
    // The version is big-endian at offsets 46 and 47, so this is its low byte.
    newer[47] = 2; // version 2
    QByteArray foreignTag = whole;
    // Offset 27 is the first letter of the tag, after 23 bytes of signature and 4 of length; the
    // length stays right and only the name is unknown.
    foreignTag.replace(27, 6, "Xeport");
    QByteArray hugeCount = whole;
    // Claims 2,147,483,647 parameters with 4 bytes left, a count the reader has to refuse.
    hugeCount.replace(84, 4, QByteArray::fromHex("7fffffff"));
    QByteArray negativeText = whole;
    // The text length becomes 2,147,483,632, with 8 bytes left after it.
    negativeText.replace(80, 4, QByteArray::fromHex("7ffffff0"));
    // A valid signature followed by the tag NullObject, 10 letters, where a model is expected:
    // well formed, yet it holds no settings.
    QByteArray nullObject = QByteArray::fromHex("00000013") + "Ulvo.ReportComposer" + QByteArray::fromHex("0000000a") + "NullObject";
    const std::vector<HostileCase> cases = {
        {"empty", QByteArray()},
        {"foreign signature", QByteArray::fromHex("00000013") + "Ulvo.ReportComposex" + whole.mid(23)},
        {"short signature", QByteArray::fromHex("00000003") + "Ulv"},
        {"signature length past the end", QByteArray::fromHex("7fffffff") + "Ulvo"},
        {"newer version", newer},
        {"unregistered tag", foreignTag},
        {"null object", nullObject},
        {"count past the end", hugeCount},
        {"text past the end", negativeText},
        {"random bytes", QByteArray::fromHex("deadbeefcafebabe0123456789")},
    };
    for (const HostileCase& c : cases) {
        QString why;
        Model* read = Model::fromProfileBytes(c.bytes, &why);
        EXPECT_EQ(read, nullptr) << c.what;
        delete read;
        EXPECT_FALSE(why.isEmpty()) << c.what;
    }
    // Cuts the 92-byte profile at each length from 0 to 91: a prefix is refused even when only the
    // last byte of the last id is gone, so no half-read model comes out.
    for (int cut = 0; cut < whole.size(); ++cut) {
        Model* read = Model::fromProfileBytes(whole.left(cut));
        EXPECT_EQ(read, nullptr) << "cut at " << cut;
        delete read;
    }
    // Loading from a set: defaults, the damaged file left as it was.
    QTemporaryDir dir;
    Set set(dir.path());
    for (const HostileCase& c : cases) {
        writeFile(set.profile(), c.bytes);
        ModelRef model = hold(Model::loadFromProfile(set.root.get()));
        EXPECT_EQ(model->type(), CContext::TypeEquipmentWork) << c.what;
        EXPECT_TRUE(model->parameters().isEmpty()) << c.what;
        EXPECT_EQ(model->period(), 10000000) << c.what;
        // Loading must not write the defaults back over the bytes it could not read.
        EXPECT_EQ(readFile(set.profile()), c.bytes) << c.what;
    }
}

TEST(ReportProfile, KindsOutsideTheTwoBecomeTheDefaultsAndAPeriodOfZeroOneSecond)
{
    QTemporaryDir dir;
    Set set(dir.path());
    // 7 is outside the two kinds, and 4294967295 has all 32 bits set, the same bytes as -1.
    const Py make = python({QStringLiteral("make"), set.profile(),
                            QStringLiteral(R"({"type":7,"saveAs":4294967295,"begin":1,"end":2,"period":0})")});
    ASSERT_EQ(make.code, 0) << make.err.constData();
    ModelRef model = hold(Model::loadFromProfile(set.root.get()));
    EXPECT_EQ(model->type(), CContext::TypeEquipmentWork);
    EXPECT_EQ(model->saveAs(), CContext::SaveAsWorkbook);
    EXPECT_EQ(model->period(), 10000000);
    // Bad fields are replaced one by one: the range 1 to 2 from the same file is kept.
    EXPECT_EQ(model->range().m_End.m_Ticks, 2);
}

TEST(ReportProfile, NoFileOrAnEmptyFileGivesANewModelAndSavingThenLoadingKeepsEverything)
{
    QTemporaryDir dir;
    Set set(dir.path());
    {
        ModelRef model = hold(Model::loadFromProfile(set.root.get()));
        EXPECT_TRUE(model->parameters().isEmpty());
        EXPECT_TRUE(QFileInfo(set.root->pathStorage()).isDir()); // the folder is made
    }
    writeFile(set.profile(), QByteArray());
    ModelRef model = hold(Model::loadFromProfile(set.root.get()));
    EXPECT_TRUE(model->parameters().isEmpty());
    model->setTypeTable();
    model->setSaveAsTxt();
    model->setPeriod(3000000000LL);
    model->setRange(CTimeUlvoRange(CTimeUlvo(10), CTimeUlvo(20)));
    model->setParameters({GID_Par(0, 1), GID_Par(5, 6)});
    ASSERT_TRUE(Model::saveToProfile(set.root.get(), model.get()));
    ModelRef back = hold(Model::loadFromProfile(set.root.get()));
    EXPECT_EQ(back->type(), model->type());
    EXPECT_EQ(back->saveAs(), model->saveAs());
    EXPECT_EQ(back->period(), model->period());
    EXPECT_EQ(back->range().m_Begin.m_Ticks, 10);
    EXPECT_EQ(back->range().m_End.m_Ticks, 20);
    EXPECT_EQ(back->parameters(), model->parameters());
}

TEST(ReportProfile, AFolderThatCannotBeMadeWritesNothingAndSaysSo)
{
    QTemporaryDir dir;
    // A file where the space's content folder would be.
    Set set(dir.path());
    const QString storage = set.root->pathStorage();
    // Whatever folder is at the path is removed first, so a plain file can take its name and no
    // folder can be made there.
    QDir(storage).removeRecursively();
    writeFile(storage, "not a folder");
    ModelRef model = hold(new Model);
    EXPECT_FALSE(Model::saveToProfile(set.root.get(), model.get()));
    EXPECT_EQ(readFile(storage), QByteArray("not a folder"));
}

// ---------------------------------------------------------------------------------------------
TEST(ReportModel, TheReportsFolderDefaultsToTheDocumentsFolderAndIsStored)
{
    testspace::app();
    // The entry is shared by all models of the program, so the test moves to one of its own and
    // puts the usual one back at the end.
    Model::setSettingsEntry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ReportComposerTest"));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    EXPECT_EQ(Model::pathFolderReports(), documents);
    {
        // Reading the folder also stores the default: the value is now in the registry although
        // nothing here has set it.
        auto settings = win::openRegistrySettings(Model::settingsEntry());
        EXPECT_EQ(settings->value("PathFolderReports").toString(), documents);
    }
    Model::setPathFolderReports(QStringLiteral("/somewhere/else"));
    EXPECT_EQ(Model::pathFolderReports(), QStringLiteral("/somewhere/else"));
    Model::setSettingsEntry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ReportComposer"));
}

// A set in a folder of its own, its reports in `reports` under it, the settings under an entry of
// the test's own while the object lives.
struct ReportsFolder {
    explicit ReportsFolder(const char* reports)
    {
        // The entry is changed before the folder is set, since the folder is stored under the
        // entry current at that time; the other order would write into the usual one.
        Model::setSettingsEntry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ReportComposerFiles"));
        Model::setPathFolderReports(dir.filePath(QLatin1String(reports)));
    }
    ~ReportsFolder() { Model::setSettingsEntry(QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ReportComposer")); }
    QTemporaryDir dir;
    // Declared after dir, whose path it is built from; it is also destroyed first, while the
    // folder still exists.
    Set set{dir.path()};
};

TEST(ReportModel, AReportFileIsNamedBySetDayAndSecondAndNeverReplacesOne)
{
    ReportsFolder folder("reports/deeper");
    QTemporaryDir& dir = folder.dir;
    Set& set = folder.set;
    ModelRef model = hold(new Model);
    model->setPhModel(set.root.get());
    // The name carries the second it was made in, so either of the two readings may match when the
    // clock ticks during the call.
    const QDateTime before = QDateTime::currentDateTime();
    const QString first = model->fileReport(QStringLiteral("txt"));
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_TRUE(QFileInfo(dir.filePath("reports/deeper")).isDir());
    const QString name = QFileInfo(first).fileName();
    EXPECT_TRUE(name == QStringLiteral("Boiler1_%1.txt").arg(before.toString("yyyyMMdd_hhmmss")) ||
                name == QStringLiteral("Boiler1_%1.txt").arg(after.toString("yyyyMMdd_hhmmss")))
        << name.toStdString();
    // Names taken in the same second get a number.
    const QString stem = first.left(first.size() - 4);
    writeFile(first, "one");
    writeFile(stem + "_2.txt", "two");
    // With the plain name and _2 taken, the first free one is _3. If the second has changed
    // meanwhile the stem is new, and the check below is skipped.
    const QString third = model->fileReport(QStringLiteral("txt"));
    if (third.startsWith(stem))
        EXPECT_EQ(third, stem + "_3.txt");
    model->resetPhModel();
    EXPECT_EQ(model->phModel(), nullptr);
}

TEST(ReportModel, ReportsStartedTogetherEachGetTheirOwnFileBeforeAnyIsWritten)
{
    // Builders ask for their file when they are made and write it only when the history is read:
    // reports of one set started in the same second, from one window or two, never share a name.
    ReportsFolder folder("reports");
    Set& set = folder.set;
    ModelRef one = hold(new Model);
    ModelRef other = hold(new Model);
    ASSERT_TRUE(one->setPhModel(set.root.get()));
    ASSERT_TRUE(other->setPhModel(set.root.get()));
    // The first two starts share a model and an extension, the third adds a second model bound to
    // the same set, and the last two ask both models for another extension.
    const struct {
        Model* model;
        const char* extension;
    } starts[] = {{one.get(), "txt"}, {one.get(), "txt"}, {other.get(), "txt"}, {one.get(), "xlsx"}, {other.get(), "xlsx"}};
    QSet<QString> names;
    for (const auto& start : starts) {
        const QString path = start.model->fileReport(QLatin1String(start.extension));
        // No file is there when its name is handed out, so a look at the disk alone could not keep
        // the names apart; earlier names must be remembered across models.
        EXPECT_FALSE(QFileInfo::exists(path)) << path.toStdString();
        EXPECT_TRUE(path.endsWith(QLatin1Char('.') + QLatin1String(start.extension))) << path.toStdString();
        EXPECT_FALSE(names.contains(path)) << "handed out twice: " << path.toStdString();
        names.insert(path);
    }
    EXPECT_EQ(names.size(), int(std::size(starts)));
    one->resetPhModel();
    other->resetPhModel();
}

TEST(ReportModel, BindingKeepsTheSetAndOpensItsTracePage)
{
    QTemporaryDir dir;
    Set set(dir.path(), QStringLiteral("Котёл 2"));
    ModelRef model = hold(new Model);
    EXPECT_TRUE(model->setPhModel(set.root.get()));
    EXPECT_EQ(model->phModel(), set.root.get());
    EXPECT_EQ(model->name(), QStringLiteral("Котёл 2"));
    // The page needs a tracer; in a space without one, the binding alone is tested.
    if (set.space.tracer())
        ASSERT_TRUE(model->tracer());
    if (model->tracer())
        EXPECT_EQ(model->tracer()->name(), QStringLiteral("PresentModel<Котёл 2>"));
    model->resetPhModel();
    EXPECT_FALSE(model->tracer());
}

TEST(ReportModel, ARefusalSaysInRussianWhatIsTooLargeAndWhatToChoose)
{
    // 702 parameters plus one more column make 703, one over the 702 that a workbook report
    // writes.
    QList<GID_Par> many;
    for (int i = 0; i < 702; ++i)
        many.append(GID_Par(0, i));
    // The counts in the texts include both ends of the interval: 30 days at 10 ms are 259,200,000
    // steps and so 259,200,001 ticks. In the second row 1,048,575 steps give 1,048,576 ticks, and
    // one further row makes 1,048,577.
    const struct {
        const char* why;
        bool workbook;
        qint64 period;
        qint64 end;
        QList<GID_Par> parameters;
        QString text;
    } cases[] = {
        {"too many values", false, 100000, 30 * 864000000000LL, {GID_Par(0, 1)},
         QStringLiteral(u"Таблица содержала бы 259200001 отсчётов для 1 параметров, больше %1 значений: "
                        u"выберите больший период или меньший интервал.")
             .arg(Model::maxReportValues())},
        {"more rows than a sheet", true, 10000000, (1048576LL - 1) * 10000000, {GID_Par(0, 1)},
         QStringLiteral(u"Таблице нужно 1048577 строк, больше, чем вмещает лист (1048576): "
                        u"выберите больший период или меньший интервал.")},
        {"more columns than the report writes", true, 10000000, 10000000, many,
         QStringLiteral(u"Таблице нужно 703 столбцов, больше, чем записывает отчёт (702): выберите меньше параметров.")},
    };
    for (const auto& c : cases) {
        ModelRef model = hold(new Model);
        model->setType(CContext::TypeValues);
        if (c.workbook)
            model->setSaveAsXls();
        else
            model->setSaveAsTxt();
        model->setPeriod(c.period);
        model->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo(c.end)));
        model->setParameters(c.parameters);
        EXPECT_EQ(report::ReportBuilder::refusal(model.get()), c.text) << c.why;
    }
}

TEST(ReportModel, OnlyTheFourPairsOfKindsHaveABuilderAndLargeTablesAreRefused)
{
    testspace::app();
    ModelRef model = hold(new Model);
    // The cast makes a kind outside the two used elsewhere; createParser answers it with null,
    // which callers have to expect.
    model->setType(CContext::Type(2));
    EXPECT_EQ(model->createParser(), nullptr);
    model->setType(CContext::TypeValues);
    model->setSaveAs(CContext::SaveAs(-1));
    EXPECT_EQ(model->createParser(), nullptr);

    // A month at 10 ms for one parameter: 259,200,001 ticks.
    model->setSaveAsTxt();
    model->setPeriod(100000);
    model->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo(30 * 864000000000LL)));
    model->setParameters({GID_Par(0, 1)});
    EXPECT_EQ(model->tickCount(), 259200001);
    EXPECT_FALSE(report::ReportBuilder::refusal(model.get()).isEmpty());
    // One day at 1 s for 50 parameters fits the text table and the sheet.
    model->setPeriod(10000000);
    // The end is one tick short of the full day, so the last whole second after the start is
    // 86,399 and the ticks are 86,400, not 86,401.
    model->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo(864000000000LL - 1)));
    QList<GID_Par> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.append(GID_Par(0, i));
    model->setParameters(fifty);
    EXPECT_EQ(model->tickCount(), 86400);
    // 86,400 ticks for 50 parameters are 4,320,000 values, and 86,401 rows fit a sheet.
    EXPECT_TRUE(report::ReportBuilder::refusal(model.get()).isEmpty());
    model->setSaveAsXls();
    EXPECT_TRUE(report::ReportBuilder::refusal(model.get()).isEmpty());
    // 1,048,576 ticks need one row more than a sheet has.
    model->setParameters({GID_Par(0, 1)});
    model->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo((1048576LL - 1) * 10000000)));
    EXPECT_EQ(model->tickCount(), 1048576);
    EXPECT_FALSE(report::ReportBuilder::refusal(model.get()).isEmpty());
    model->setSaveAsTxt();
    // The same range passes as text: the row limit belongs to the sheet, not to the table.
    EXPECT_TRUE(report::ReportBuilder::refusal(model.get()).isEmpty());
    // 702 parameters need column 703 of a sheet.
    QList<GID_Par> many;
    for (int i = 0; i < 702; ++i)
        many.append(GID_Par(0, i));
    // One second at 1 s gives two ticks, so only the number of columns can be the reason for a
    // refusal.
    model->setRange(CTimeUlvoRange(CTimeUlvo(0), CTimeUlvo(10000000)));
    model->setParameters(many);
    EXPECT_TRUE(report::ReportBuilder::refusal(model.get()).isEmpty());
    model->setSaveAsXls();
    EXPECT_FALSE(report::ReportBuilder::refusal(model.get()).isEmpty());
    // The equipment work report has no ticks.
    model->setTypeReport();
    // The 702 parameters and the workbook output are still set; changing the kind alone lifts the
    // refusal.
    EXPECT_TRUE(report::ReportBuilder::refusal(model.get()).isEmpty());
}
