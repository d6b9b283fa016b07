// The record clipboard over the real data server (a store in the test's private folder): every
// kind copied and inserted back as a new record below its new owner, the kinds kept apart,
// transfer files written through the dialog service and read by an independent Python reader of
// the documented form, and hostile clipboard and file contents refused whole.
#include "platform/clipboard/clipboard.h"
#include "platform/clipboard/transfer_p.h"

#include "core/lists/describealgorithmlist.h"
#include "core/lists/describearchivelist.h"
#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/describestationlist.h"
#include "core/lists/tests/kindsfixture.h"
#include "core/model/describefolder.h"
#include "core/model/describeparameter.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/globalmem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <unistd.h>

#include <cstring>

namespace {

// The device type given to devices that must be accepted as drivers: the ones inserted through the
// IoDriver list and those that own complexes. The template test uses ETypeIUDevice(1) instead,
// which reads back as UserTool.
constexpr auto kIoDriver = ETypeIUDevice(4);

class ClipboardTest : public kindstest::KindsTest {
protected:
    // The dialog sink is set through a free function, so it outlives the fixture object. Clearing
    // it keeps one test's canned answer from reaching the next test's dialogs.
    void TearDown() override
    {
        win::setDialogSink({});
        KindsTest::TearDown();
    }
    // Each matching name adds 1. An insert leaves the original in place, so one original and one
    // inserted copy in the same list give 2.
    template <class List>
    static int countNamed(const List& list, const QString& name)
    {
        int n = 0;
        for (const auto& d : list.toList())
            n += d.name() == name;
        return n;
    }
    // Answers every file dialog with `path`.
    static void answerFiles(const QString& path)
    {
        // The path is captured by value because the sink runs later, inside storeToFile or
        // putFromFile calls, after this function has returned.
        win::setDialogSink([path](const win::DialogRequest&) {
            win::DialogAnswer a;
            // A result of 1 makes the dialog count as accepted. The default-constructed answer,
            // used in the cancel test, counts as cancelled.
            a.result = 1;
            a.paths = QStringList{path};
            return a;
        });
    }
    // Publishes bytes under a format name directly, bypassing the packing in Clipboard, so
    // malformed contents can be presented to its readers. The bytes must not be empty; callers
    // substitute something for an empty case.
    static void putRaw(const char* format, const QByteArray& bytes)
    {
        ASSERT_TRUE(OpenClipboard(nullptr));
        // Drops the formats of earlier copies, so what the readers find afterwards comes from this
        // block alone.
        EmptyClipboard();
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(bytes.size()));
        std::memcpy(GlobalLock(block), bytes.constData(), std::size_t(bytes.size()));
        GlobalUnlock(block);
        // By the Win32 contract a successful call passes ownership of the block to the clipboard,
        // so it is not freed here.
        ASSERT_NE(SetClipboardData(RegisterClipboardFormatA(format), block), nullptr);
        CloseClipboard();
    }
    // Asks about every kind, not just the one last published, so a malformed block that is wrongly
    // taken for another kind is noticed too.
    static bool anyAvailable()
    {
        return Clipboard::isDescribeComplexAvailable() || Clipboard::isDescribeModuleAvailable() ||
               Clipboard::isDescribeInputAvailable() || Clipboard::isDescribeParameterAvailable() ||
               Clipboard::isDescribeArchiveAvailable() || Clipboard::isDescribeStationAvailable() ||
               Clipboard::isDescribeAlgorithmAvailable() || Clipboard::isDescribeDeviceAvailable();
    }
};

// Each copy replaces the previous clipboard contents, so the steps depend on their order: a kind
// must be pasted before the next one is copied.
TEST_F(ClipboardTest, ArchivesAlgorithmsAndDevicesReturnAsNewRecords)
{
    CDescribeOfArchive* archive = addArchive(40, "Архив смены");
    CDescribeOfAlgorithm* algorithm = addAlgorithm("Расчёт");
    CDescribeOfIUDevice* device = addDevice(1, 21, "Опрос", "IoModbusPoll", kIoDriver);
    ASSERT_TRUE(archive && algorithm && device);

    Clipboard::copyToClipboard(DescribeArchive(archive));
    EXPECT_TRUE(Clipboard::isDescribeArchiveAvailable());
    EXPECT_FALSE(Clipboard::isDescribeAlgorithmAvailable()) << "one kind at a time";
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListArchive());
    DescribeArchiveList archives;
    EXPECT_EQ(countNamed(archives, QStringLiteral("Архив смены")), 2);
    // The archive is still on the clipboard here, so this shows that an insert of an absent kind
    // answers false instead of succeeding with zero records.
    EXPECT_FALSE(Clipboard::putFromClipboardInsertToListAlgorithm()) << "no algorithm on the clipboard";

    Clipboard::copyToClipboard(DescribeAlgorithm(algorithm));
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListAlgorithm());
    DescribeAlgorithmList algorithms;
    EXPECT_EQ(countNamed(algorithms, QStringLiteral("Расчёт")), 2);

    Clipboard::copyToClipboard(DescribeDevice(device));
    // Reading the list inserts nothing; it yields the record as copied, with the original's
    // identifier. A new identifier is given on insertion, which the comparison of the two
    // identifiers below confirms.
    const QList<DescribeDeviceDummy> onClipboard = Clipboard::putListDeviceFromClipboard();
    ASSERT_EQ(onClipboard.size(), 1);
    EXPECT_EQ(onClipboard.first().name(), QStringLiteral("Опрос")) << "the record returns unchanged";
    EXPECT_EQ(onClipboard.first().gid(), DescribeDevice(device).gid());
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListIoDriver());
    DescribeDeviceList devices;
    // Identifiers are gathered instead of a plain count, because two entries with the same name
    // could still share one identifier.
    QList<GID_Device> ids;
    for (const DescribeDevice& d : devices.toList())
        if (d.name() == QStringLiteral("Опрос"))
            ids << d.gid();
    ASSERT_EQ(ids.size(), 2);
    EXPECT_NE(ids[0], ids[1]) << "the inserted device has an identifier of its own";
}

// Each record is pasted below an owner other than its original one, and the check looks at the new
// owner. The original stays where it was.
TEST_F(ClipboardTest, HardwareAndParametersGoBelowTheirNewOwner)
{
    CDescribeOfIUDevice* driver = addDevice(1, 22, "Драйвер", "IoModbusPoll", kIoDriver);
    // The leading numbers express ownership: module (7, 1) lies in complex 7, and input (7, 1, 3)
    // lies in module 1 of that complex. The targets use complex 8, so pasted records cannot be
    // confused with their originals.
    CDescribeOfComplex* complex = addComplex(7, "Щит", CGID_IUDevice());
    CDescribeOfModul* module = addModule(7, 1, "Модуль");
    CDescribeOfInput* input = addInput(7, 1, 3, "Вход", EInterface(851));
    CDescribeOfComplex* target = addComplex(8, "Второй щит", CGID_IUDevice());
    CDescribeOfModul* targetModule = addModule(8, 2, "Второй модуль");
    CDescribeOfFolder* folder = addFolder(9, 9, "Папка");
    CDescribeOfParameter* parameter = addParameter(1, 5, "Давление");
    ASSERT_TRUE(driver && complex && module && input && target && targetModule && folder && parameter);

    Clipboard::copyToClipboard(DescribeModule(module));
    ASSERT_TRUE(Clipboard::isDescribeModuleAvailable());
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListModule(DescribeComplex(target)));
    // This list is limited to the target complex, so the expected count is 1: the original module
    // belongs to complex 7 and is not in it.
    DescribeModuleList modules{DescribeComplex(target)};
    EXPECT_EQ(countNamed(modules, QStringLiteral("Модуль")), 1);

    Clipboard::copyToClipboard(DescribeInput(input));
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListInput(DescribeModule(targetModule)));
    DescribeInputList inputs{DescribeModule(targetModule)};
    ASSERT_EQ(countNamed(inputs, QStringLiteral("Вход")), 1);

    Clipboard::copyToClipboard(DescribeParameter(parameter));
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListParameter(DescribeFolder(folder).gid()));
    DescribeParameterList parameters;
    // The parameter list is not narrowed to a folder and also holds the original of the same name,
    // so the copy is recognised by name and folder together.
    int inFolder = 0;
    for (const DescribeParameter& p : parameters.toList())
        inFolder += p.name() == QStringLiteral("Давление") && p.gidFolder() == DescribeFolder(folder).gid();
    EXPECT_EQ(inFolder, 1);
}

TEST_F(ClipboardTest, TransferFilesAreTheDocumentedFormAndRefusedWhenHostile)
{
    QTemporaryDir dir;
    CDescribeOfIUDevice* device = addDevice(1, 23, "Шаблон", "SignalMock", ETypeIUDevice(1));
    ASSERT_NE(device, nullptr);
    const QString path = dir.filePath(QStringLiteral("tool.DescribeDevice"));
    answerFiles(path);
    Clipboard::storeToFile(DescribeDevice(device));
    ASSERT_TRUE(QFile::exists(path));

    // An independent reader of the documented form.
    const QString reader = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, reserved, kind, count, size = struct.unpack('<8sHHiII', data[:24])
assert magic == b'ULVOREC\x00', magic
assert len(data) == 24 + count * size
name = data[24 + 32:24 + 32 + 80]
print(version, kind, count, size)
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, path});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // The expected text is version 1, the plain form without owned records, then kind 118, one
    // record, and the record size the runtime reports for devices.
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("1 118 1 %1").arg(CDescribe::SizeOf(IDI_EDescribeOfIUDevice)));

    const QList<DescribeDeviceDummy> read = Clipboard::restoreListDeviceFromFile(path);
    ASSERT_EQ(read.size(), 1);
    EXPECT_EQ(read.first().name(), QStringLiteral("Шаблон"));
    EXPECT_EQ(read.first().type(), DescribeDevice::Type::UserTool);
    // The dialog sink still answers with the same path, so this reads the file just stored and
    // adds a second device beside the original.
    EXPECT_TRUE(Clipboard::putFromFileInsertToListDevice());
    DescribeDeviceList devices;
    EXPECT_EQ(countNamed(devices, QStringLiteral("Шаблон")), 2);

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // Overwrites four bytes in a fresh copy of the good file, so each case differs from a readable
    // file in one place. At offset 8 the four bytes span version and reserved: the value 2 gives
    // version 2 and reserved 0.
    auto patched = [&](int offset, std::uint32_t value) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &value, sizeof value);
        return b;
    };
    // Each entry breaks one rule of the form. A count of 2 promises more bytes than the single
    // record supplies, and 0xFFFFFFFF times the record size would wrap in 32-bit arithmetic. The
    // inner kind sits 24 bytes into the record, after the 24-byte header, and must agree with the
    // kind in the header.
    const std::pair<const char*, QByteArray> hostile[] = {
        {"empty", QByteArray()},
        {"short", good.left(10)},
        {"magic", QByteArray("XLVOREC").append('\0') + good.mid(8)},
        {"version", patched(8, 2)},
        {"kind", patched(12, 117)},
        {"count", patched(16, 2)},
        {"huge count", patched(16, 0xFFFFFFFFu)},
        {"size", patched(20, 100)},
        {"truncated", good.left(good.size() - 1)},
        {"trailing", good + "x"},
        {"inner kind", patched(24 + 24, 117)},
    };
    for (const auto& [what, bytes] : hostile) {
        // Adds the case name to any failure message below, since all cases share the same
        // assertions.
        SCOPED_TRACE(what);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        // Closing flushes the bytes to disk before the clipboard functions open the same path.
        out.close();
        EXPECT_TRUE(Clipboard::restoreListDeviceFromFile(path).isEmpty());
        EXPECT_FALSE(Clipboard::putFromFileInsertToListDevice());
        // An empty case is published as one byte, because putRaw needs a block with contents. One
        // byte is still shorter than the 24-byte header, so it must be refused as well.
        putRaw("Ulvo.DescribeDevice", bytes.isEmpty() ? QByteArray("x") : bytes);
        EXPECT_FALSE(Clipboard::isDescribeDeviceAvailable());
        EXPECT_TRUE(Clipboard::putListDeviceFromClipboard().isEmpty());
        EXPECT_FALSE(Clipboard::putFromClipboardInsertToListDevice());
    }
    EXPECT_EQ(countNamed(devices, QStringLiteral("Шаблон")), 2) << "nothing was inserted from hostile contents";
    // The last block published has a device header around a record marked as kind 117. It must not
    // count as a device, nor as a parameter.
    EXPECT_FALSE(anyAvailable());
}

TEST_F(ClipboardTest, ACancelledFileDialogWritesAndInsertsNothing)
{
    CDescribeOfArchive* archive = addArchive(41, "Архив");
    ASSERT_NE(archive, nullptr);
    // A default answer carries no accepted result and no path, which stands for the user closing
    // the dialog.
    win::setDialogSink([](const win::DialogRequest&) { return win::DialogAnswer{}; });
    Clipboard::storeToFile(DescribeArchive(archive));
    EXPECT_FALSE(Clipboard::putFromFileInsertToListArchive());
    DescribeArchiveList archives;
    EXPECT_EQ(countNamed(archives, QStringLiteral("Архив")), 1);
}

} // namespace

namespace {

TEST_F(ClipboardTest, ListsOfSeveralKindsAndTheirCount)
{
    CDescribeOfArchive* a1 = addArchive(50, "А1");
    CDescribeOfArchive* a2 = addArchive(51, "А2");
    CDescribeOfAlgorithm* alg = addAlgorithm("Алг");
    ASSERT_TRUE(a1 && a2 && alg);
    // The kinds are interleaved on purpose: the two archives must come back together in their list
    // order, А1 before А2, although an algorithm stands between them.
    Clipboard::copyToClipboard(QList<Describe>{DescribeArchive(a1), DescribeAlgorithm(alg), DescribeArchive(a2)});
    // The count runs across formats: two archives and one algorithm make 3.
    EXPECT_EQ(Clipboard::countAvailableDescribe(), 3);
    EXPECT_TRUE(Clipboard::isDescribeArchiveAvailable());
    EXPECT_TRUE(Clipboard::isDescribeAlgorithmAvailable());
    const QList<DescribeArchiveDummy> archives = Clipboard::putListArchiveFromClipboard();
    ASSERT_EQ(archives.size(), 2);
    EXPECT_EQ(archives[0].name(), QStringLiteral("А1"));
    EXPECT_EQ(archives[1].name(), QStringLiteral("А2"));
    EXPECT_EQ(archives[0].gid(), DescribeArchive(a1).gid()) << "records come back unchanged";
    EXPECT_EQ(Clipboard::putListAlgorithmFromClipboard().size(), 1);
    EXPECT_TRUE(Clipboard::putListStationFromClipboard().isEmpty());
}

// A program saving 100,000 records killed at any moment leaves the old file or the whole new one.
TEST_F(ClipboardTest, ASaveKilledAtAnyMomentLeavesTheOldFileOrTheWholeNewOne)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("many.DescribeParameter"));
    // Beside this program (there is no application object here).
    const QString peer = QFileInfo(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget()).path() +
                         QStringLiteral("/clipboard_peer");
    // Runs the peer program to save the given number of records to the path. A negative
    // killAfterMs lets it finish; otherwise it is killed if still running after that time. The
    // result is false when the peer does not start or does not end within two minutes.
    auto run = [&](int count, int killAfterMs) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // Lets the peer start its GUI platform without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(peer, {QStringLiteral("--save"), QString::number(count), path});
        if (!p.waitForStarted(30000))
            return false;
        // waitForFinished answers true when the peer ended in time, so the kill hits a process
        // that is still running. On Unix it is SIGKILL, which leaves the peer no chance to clean
        // up.
        if (killAfterMs >= 0 && !p.waitForFinished(killAfterMs))
            p.kill();
        // The state is tested first because waitForFinished returns false for a process that has
        // already ended. Otherwise the wait makes sure the peer is gone before the file is
        // examined.
        return p.state() == QProcess::NotRunning || p.waitForFinished(120000);
    };
    // Writes the old file of 10 records, which the interrupted saves then try to replace.
    ASSERT_TRUE(run(10, -1));
    // Gives the record count of a well-formed file, -1 when it cannot be opened and -2 when header
    // and length disagree. A half-written file therefore shows up as -2 and not as a plausible
    // count.
    auto countInFile = [&]() -> int {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        // The documented form read here on its own: header, then count records of the size.
        const QByteArray bytes = file.readAll();
        clipboard::TransferHeader header;
        if (std::size_t(bytes.size()) < sizeof header)
            return -2;
        std::memcpy(&header, bytes.constData(), sizeof header);
        // The product is computed in 64 bits so that a large count cannot wrap round to a length
        // that happens to match.
        if (header.kind != 117 || quint64(bytes.size()) != sizeof header + quint64(header.count) * header.recordSize)
            return -2;
        return int(header.count);
    };
    ASSERT_EQ(countInFile(), 10);
    // Seeding with the process number varies the kill moments from one test run to the next.
    std::srand(unsigned(::getpid()));
    bool sawNew = false;
    for (int round = 0; round < 6; ++round) {
        // The first five rounds kill after 0 to 1499 ms; the sixth allows a full minute so that at
        // least one save can complete.
        const int wait = round == 5 ? 60000 : std::rand() % 1500;
        ASSERT_TRUE(run(100000, wait));
        const int found = countInFile();
        // Once a save has completed, the old file holds 100000 records as well, so later rounds
        // can no longer tell old from new. They still catch a missing or partial file.
        EXPECT_TRUE(found == 10 || found == 100000) << "after " << wait << " ms: " << found;
        sawNew = sawNew || found == 100000;
    }
    EXPECT_TRUE(sawNew) << "the last run had time to finish";
    // A killed writer may leave its hidden temporary file; no other file appears.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("many.DescribeParameter")});
}

} // namespace

namespace {

// The modules of a complex with the names of their inputs, "module: input, input" in list order.
QStringList hardwareOf(const DescribeComplex& complex)
{
    QStringList out;
    // Both lists are built anew from the project on each call, so the result shows the hardware as
    // it is at that moment. A module without inputs gives its name and a bare ": ".
    DescribeModuleList modules{complex};
    for (const DescribeModule& m : modules.toList()) {
        QStringList inputs;
        DescribeInputList list{m};
        for (const DescribeInput& i : list.toList())
            inputs << i.name();
        out << m.name() + QStringLiteral(": ") + inputs.join(QStringLiteral(", "));
    }
    return out;
}

// The complexes of the project named `name` for the driver.
QList<DescribeComplex> complexesNamed(const QString& name, const GID_Device& driver)
{
    QList<DescribeComplex> out;
    // Filtering by driver separates a pasted complex from its original, which has the same name
    // but another device identifier.
    DescribeComplexList complexes;
    for (const DescribeComplex& c : complexes.toList())
        if (c.name() == name && c.gidDevice() == driver)
            out << c;
    return out;
}

// Covers the deep form of copying, in which a complex carries its modules and each module its
// inputs, along both routes: the clipboard and a transfer file. Inserting must recreate the whole
// tree below the new owner.
TEST_F(ClipboardTest, ACopiedComplexTakesItsModulesAndTheirInputsAlong)
{
    CDescribeOfIUDevice* source = addDevice(1, 24, "Опрос щита", "IoModbusPoll", kIoDriver);
    CDescribeOfIUDevice* target = addDevice(1, 25, "Второй опрос", "IoModbusPoll", kIoDriver);
    // The original is given an empty device identifier, so it belongs to neither driver and does
    // not appear in the lookups by driver.
    CDescribeOfComplex* complex = addComplex(11, "Щит насосной", CGID_IUDevice());
    CDescribeOfModul* first = addModule(11, 1, "Аналоговый");
    CDescribeOfModul* second = addModule(11, 2, "Дискретный");
    ASSERT_TRUE(source && target && complex && first && second);
    ASSERT_TRUE(addInput(11, 1, 1, "Давление", EInterface(851)) && addInput(11, 1, 2, "Расход", EInterface(851)) &&
                addInput(11, 2, 1, "Насос", EInterface(851)));
    const QStringList whole = hardwareOf(DescribeComplex(complex));
    // Checks the fixture itself first; otherwise the later comparisons could succeed with two
    // empty lists.
    ASSERT_EQ(whole, (QStringList{QStringLiteral("Аналоговый: Давление, Расход"), QStringLiteral("Дискретный: Насос")}));
    const GID_Device to = DescribeDevice(target).gid();

    // Through the clipboard: the new complex below the other driver, with copies of all it owned.
    Clipboard::copyToClipboard(DescribeComplex(complex));
    // The two modules and three inputs travel inside the complex and are not listed as further
    // records.
    ASSERT_EQ(Clipboard::putListComplexFromClipboard().size(), 1) << "the complex itself is one record";
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListComplex(to));
    QList<DescribeComplex> pasted = complexesNamed(QStringLiteral("Щит насосной"), to);
    ASSERT_EQ(pasted.size(), 1);
    EXPECT_NE(pasted.first().gid(), DescribeComplex(complex).gid()) << "a complex of its own";
    EXPECT_EQ(hardwareOf(pasted.first()), whole);
    EXPECT_EQ(hardwareOf(DescribeComplex(complex)), whole) << "the original keeps its own";

    // A module copied alone takes its inputs along.
    Clipboard::copyToClipboard(DescribeModule(first));
    ASSERT_TRUE(Clipboard::putFromClipboardInsertToListModule(pasted.first()));
    // The pasted complex already has a module of this name from the first paste, so the check
    // takes the last entry, where the newly added module is listed.
    EXPECT_EQ(hardwareOf(pasted.first()).last(), QStringLiteral("Аналоговый: Давление, Расход"));

    // Through a transfer file: the deep form, read back as the complex with what it owns.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("board.DescribeComplex"));
    answerFiles(path);
    Clipboard::storeToFile(DescribeComplex(complex));
    ASSERT_TRUE(QFile::exists(path));
    // After the header and the complex records comes one block per complex: a 32-bit count, that
    // many module records, then an input block for each module. Input records own nothing, so the
    // recursion ends there. The header gives the record size of complexes alone, so those of
    // modules and inputs are passed as arguments.
    const QString reader = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, reserved, kind, count, size = struct.unpack('<8sHHiII', data[:24])
at = 24 + count * size
sizes = {115: int(sys.argv[2]), 114: int(sys.argv[3])}
def block(kind):
    global at
    n, = struct.unpack('<I', data[at:at + 4])
    at += 4
    for i in range(n):
        assert struct.unpack('<i', data[at + 24:at + 28])[0] == kind, 'each record carries its kind'
        at += sizes[kind]
    owned = [block(114) for i in range(n)] if kind == 115 else [0] * n
    return [n, owned]
tree = [block(115) for i in range(count)]
assert at == len(data), (at, len(data))
print(version, kind, count, tree)
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, path, QString::number(CDescribe::SizeOf(IDI_EDescribeOfModul)),
                                             QString::number(CDescribe::SizeOf(IDI_EDescribeOfInput))});
    ASSERT_TRUE(python.waitForFinished(30000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Version 2 marks the deep form. The tree reads: one complex with 2 modules, the first with 2
    // inputs and the second with 1; the zeros stand for inputs, which own nothing.
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), QStringLiteral("2 116 1 [[2, [[2, [0, 0]], [1, [0]]]]]"));
    // This is the device created as source. Nothing has been pasted below it yet, so a complex
    // found there comes from the file.
    const GID_Device third = DescribeDevice(source).gid();
    ASSERT_TRUE(Clipboard::putFromFileInsertToListComplex(third));
    QList<DescribeComplex> loaded = complexesNamed(QStringLiteral("Щит насосной"), third);
    ASSERT_EQ(loaded.size(), 1);
    EXPECT_EQ(hardwareOf(loaded.first()), whole);

    // Hostile deep forms are refused whole: nothing of them is inserted.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray good = file.readAll();
    file.close();
    // Offset of the first owned count: the 24-byte header plus the single complex record. The
    // first module record starts 4 bytes later, and its kind field lies 24 bytes into it.
    const int owned = 24 + int(CDescribe::SizeOf(IDI_EDescribeOfComplex));
    auto patched = [&](int offset, std::uint32_t value) {
        QByteArray b = good;
        std::memcpy(b.data() + offset, &value, sizeof value);
        return b;
    };
    // An owned count of 3 where 2 modules follow shifts all later reading. The four trailing zero
    // bytes look like an empty block but belong to no owner. Version 1 promises that the data ends
    // after the complex records, so the blocks behind them make it unreadable.
    const std::pair<const char*, QByteArray> hostile[] = {
        {"huge owned count", patched(owned, 0xFFFFFFFFu)},
        {"owned count past the end", patched(owned, 3)},
        {"owned record of another kind", patched(owned + 4 + 24, 116)},
        {"truncated", good.left(good.size() - 1)},
        {"trailing", good + QByteArray(4, '\0')},
        {"plain version with a tail", patched(8, 1)},
    };
    const int before = complexesNamed(QStringLiteral("Щит насосной"), third).size();
    for (const auto& [what, bytes] : hostile) {
        SCOPED_TRACE(what);
        QFile out(path);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(bytes);
        out.close();
        EXPECT_FALSE(Clipboard::putFromFileInsertToListComplex(third));
        // Unlike the device cases, none of these is empty, so the bytes can be published as they
        // are.
        putRaw("Ulvo.DescribeComplex", bytes);
        EXPECT_FALSE(Clipboard::isDescribeComplexAvailable());
        EXPECT_FALSE(Clipboard::putFromClipboardInsertToListComplex(third));
    }
    // Both insert routes aim at this driver, so even a complex inserted without its modules would
    // raise the count.
    EXPECT_EQ(complexesNamed(QStringLiteral("Щит насосной"), third).size(), before);
}

} // namespace
