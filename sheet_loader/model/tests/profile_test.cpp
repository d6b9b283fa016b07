// The download model's profile (".SheetLoader" in the set's storage folder), checked byte for byte
// with Python's struct; damaged, foreign and path-like profiles give a new model; the workbook
// name is set once per change.
#include "sheet_loader/model/downloadmodel.h"

#include "modelspace/tests/testspace.h"
#include "sheet_loader/model/tagworkbook.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>
#include <random>

namespace {

// Runs python3 with the script and the arguments; its standard output, or "error: ..." .
QString python(const QString& script, const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args);
    if (!p.waitForFinished(120000))
        return QStringLiteral("error: python did not finish");
    if (p.exitCode() != 0)
        return QStringLiteral("error: ") + QString::fromUtf8(p.readAllStandardError());
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// Reads a profile: signature, class tag, version and the three texts ("<null>" for a null text).
const QString kReader = QStringLiteral(R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
at = 0
def u32():
    global at
    v, = struct.unpack_from('>I', data, at); at += 4; return v
def blob():
    global at
    n = u32(); b = data[at:at + n]; at += n; return b
def text():
    global at
    n = u32()
    if n == 0xFFFFFFFF: return '<null>'
    s = data[at:at + n].decode('utf-16-be'); at += n; return s
out = [blob().decode('latin-1'), blob().decode('latin-1')]
v, = struct.unpack_from('>H', data, at); at += 2
out += [str(v), text(), text(), text(), 'rest=%d' % (len(data) - at)]
print('|'.join(out))
)PY");

// Writes a profile: signature, tag, version, and the texts given.
const QString kWriter = QStringLiteral(R"PY(
import struct, sys
path, signature, tag, version = sys.argv[1:5]
texts = sys.argv[5:]
def blob(b): return struct.pack('>I', len(b)) + b
def text(s): b = s.encode('utf-16-be'); return struct.pack('>I', len(b)) + b
data = blob(signature.encode()) + blob(tag.encode())
if tag != 'NullObject':
    data += struct.pack('>H', int(version)) + b''.join(text(t) for t in texts)
open(path, 'wb').write(data)
)PY");

struct Fixture {
    Fixture() : space((testspace::app(), dir.path()))
    {
        space.load();
        EXPECT_TRUE(space.createModel(nullptr, QStringLiteral("Набор 1"), false, QString()));
        set = space.currentModel();
        EXPECT_TRUE(set);
    }
    QString profile() const { return set->pathStorage() + QStringLiteral("/.SheetLoader"); }

    QTemporaryDir dir;
    testspace::TestSpace space;
    phm::ModelPtr set;
};

TEST(SheetLoaderProfile, ASetWithoutProfileGetsANewModelAndSavesTheFiveFields)
{
    Fixture f;
    ASSERT_TRUE(f.set);
    std::unique_ptr<DownloadModel> model(DownloadModel::loadFromProfile(f.set.get()));
    ASSERT_TRUE(model);
    EXPECT_TRUE(model->fileName().isEmpty());
    DownloadModel::saveToProfile(f.set.get(), model.get());
    const QString read = python(kReader, {f.profile()});
    // The file name of a new model is a null text; the reserved text is written empty.
    EXPECT_TRUE(read == QStringLiteral("Ulvo.SheetLoader|SheetLoaderModel|1|<null>|<null>||rest=0")
                || read == QStringLiteral("Ulvo.SheetLoader|SheetLoaderModel|1|||||rest=0"))
        << read.toStdString();
}

TEST(SheetLoaderProfile, WrittenAndReadBackTheNameAndCommentStay)
{
    Fixture f;
    ASSERT_TRUE(f.set);
    ASSERT_EQ(python(kWriter, {f.profile(), QStringLiteral("Ulvo.SheetLoader"), QStringLiteral("SheetLoaderModel"),
                               QStringLiteral("1"), QStringLiteral("12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx"),
                               QStringLiteral("примечание"), QStringLiteral("dropped")}),
              QString());
    std::unique_ptr<DownloadModel> model(DownloadModel::loadFromProfile(f.set.get()));
    EXPECT_EQ(model->fileName(), QStringLiteral("12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx"));
    EXPECT_EQ(model->comment(), QStringLiteral("примечание"));
    DownloadModel::saveToProfile(f.set.get(), model.get());
    EXPECT_EQ(python(kReader, {f.profile()}),
              QStringLiteral("Ulvo.SheetLoader|SheetLoaderModel|1|12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx|примечание||rest=0"));
    std::unique_ptr<DownloadModel> again(DownloadModel::loadFromProfile(f.set.get()));
    EXPECT_EQ(again->fileName(), model->fileName());
    EXPECT_EQ(again->comment(), model->comment());
}

TEST(SheetLoaderProfile, DamagedForeignOrPathLikeProfilesGiveANewModel)
{
    struct Case {
        const char* what;
        QStringList args; // signature, tag, version, texts; empty: a file of zero length
    };
    const QList<Case> cases = {
        {"zero length", {}},
        {"other signature", {"Ulvo.Other", "SheetLoaderModel", "1", "a.xlsx", "", ""}},
        {"no object", {"Ulvo.SheetLoader", "NullObject", "1"}},
        {"unknown class", {"Ulvo.SheetLoader", "SomethingElse", "1", "a.xlsx", "", ""}},
        {"newer version", {"Ulvo.SheetLoader", "SheetLoaderModel", "2", "a.xlsx", "", ""}},
        {"cut short", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "a.xlsx"}},
        {"parent folder", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "../x.xlsx", "", ""}},
        {"sub folder", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "sub/x.xlsx", "", ""}},
        {"windows folder", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "..\\x.xlsx", "", ""}},
        {"absolute", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "/etc/passwd", "", ""}},
        {"drive", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "C:x.xlsx", "", ""}},
        {"dot dot", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", "..", "", ""}},
        {"dot", {"Ulvo.SheetLoader", "SheetLoaderModel", "1", ".", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        ASSERT_TRUE(f.set);
        QDir().mkpath(f.set->pathStorage());
        if (c.args.isEmpty()) {
            QFile file(f.profile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        } else {
            ASSERT_EQ(python(kWriter, QStringList{f.profile()} + c.args), QString());
        }
        const QByteArray before = [&] {
            QFile file(f.profile());
            file.open(QIODevice::ReadOnly);
            return file.readAll();
        }();
        std::unique_ptr<DownloadModel> model(DownloadModel::loadFromProfile(f.set.get()));
        ASSERT_TRUE(model);
        EXPECT_TRUE(model->fileName().isEmpty()) << model->fileName().toStdString();
        QFile file(f.profile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), before) << "the profile stays until the next save";
    }
}

TEST(SheetLoaderProfile, MutatedProfilesGiveAModelOrNothingNeverAPath)
{
    testspace::app();
    // A valid profile whose name is "../x.xlsx" only one byte away from "a./x.xlsx", mutated at
    // random: whatever is read, a workbook name is never path-like.
    QByteArray good;
    {
        QDataStream out(&good, QIODevice::WriteOnly);
        out.setVersion(QDataStream::Qt_5_6);
        out << QByteArray("Ulvo.SheetLoader") << QByteArray("SheetLoaderModel") << quint16(1)
            << QStringLiteral("a./x.xlsx") << QStringLiteral("c") << QString();
    }
    std::mt19937 random(1303);
    int models = 0;
    for (int round = 0; round < 20000; ++round) {
        QByteArray bytes = good;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int i = 0; i < changes; ++i) {
            const int at = static_cast<int>(random() % bytes.size());
            switch (random() % 3) {
            case 0: bytes[at] = static_cast<char>(random()); break;
            case 1: bytes.truncate(at); break;
            default: bytes.insert(at, static_cast<char>(random())); break;
            }
            if (bytes.isEmpty())
                break;
        }
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        std::unique_ptr<DownloadModel> model(DownloadModel::readProfile(buffer));
        if (!model)
            continue;
        ++models;
        ASSERT_TRUE(model->fileName().isEmpty() || DownloadModel::isPlainFileName(model->fileName()))
            << model->fileName().toStdString();
    }
    EXPECT_GT(models, 0) << "some mutations still read";
}

TEST(SheetLoaderProfile, PlainFileNamesOnly)
{
    for (const char* name : {"a.xlsx", "12_Цех1_Агрегат2_S7_PLC1_DB100.xlsx", "..a.xlsx", "a..xlsx", "x y.xls"})
        EXPECT_TRUE(DownloadModel::isPlainFileName(QString::fromUtf8(name))) << name;
    for (const char* name : {"", ".", "..", "../a.xlsx", "a/b.xlsx", "a\\b.xlsx", "/a.xlsx", "C:a.xlsx"})
        EXPECT_FALSE(DownloadModel::isPlainFileName(QString::fromUtf8(name))) << name;
}

TEST(SheetLoaderProfile, SettingTheSameNameTwiceEmitsChangedOnce)
{
    testspace::app();
    DownloadModel model;
    QSignalSpy changed(&model, &DownloadModel::changed);
    model.setFileName(QStringLiteral("a.xlsx"));
    model.setFileName(QStringLiteral("a.xlsx"));
    EXPECT_EQ(changed.count(), 1);
    model.setFileName(QStringLiteral("A.xlsx"));
    EXPECT_EQ(changed.count(), 2) << "names compare exactly";
}

} // namespace
