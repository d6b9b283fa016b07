// Parameter lists through the record clipboard, over the real data server (a store in the test's
// private folder): a container copied and read back keeps its identifiers in order and finds the
// project's own records, identifiers the project lacks are skipped, a drag's own data wins over
// the clipboard, and files written from a container are read by an independent Python reader.
#include "platform/clipboard/clipboard.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"

#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

namespace {

class ParameterListTest : public kindstest::KindsTest {
protected:
    void TearDown() override
    {
        win::setDialogSink({});
        KindsTest::TearDown();
    }
    static QList<std::uint32_t> gidsOf(const DescribeParameterContainer& c)
    {
        QList<std::uint32_t> out;
        for (const DescribeParameter& p : c)
            out << p.gid().toUINT();
        return out;
    }
    // Three parameters of the project, in the order given.
    DescribeParameterContainer three()
    {
        DescribeParameterContainer c(7);
        c.append(DescribeParameter(addParameter(0, 12, "Давление")));
        c.append(DescribeParameter(addParameter(2, 3, "Температура")));
        c.append(DescribeParameter(addParameter(0, 5, "Уровень")));
        return c;
    }
};

TEST_F(ParameterListTest, ACopiedContainerReadsBackWithTheSameIdentifiersInOrder)
{
    const DescribeParameterContainer copied = three();
    ASSERT_EQ(copied.count(), 3);
    Clipboard::copyToClipboard(copied);
    EXPECT_TRUE(IsClipboardFormatAvailable(Clipboard::describeParameterClipboardFormat()));
    EXPECT_TRUE(Clipboard::isDescribeParameterAvailable()) << "the record clipboard's own parameter format";

    DescribeParameterContainer read(42);
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), 3);
    EXPECT_EQ(gidsOf(read), gidsOf(copied));
    EXPECT_EQ(read.tag(), 42) << "the reader's tag is its own";
    // The project's live records, not copies.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(read.at(i).ptr(), copied.at(i).ptr());
}

TEST_F(ParameterListTest, AListCopiedAsRecordsReadsBackAsAContainer)
{
    // The explorer's tables copy their selection as a list of records.
    const DescribeParameterContainer c = three();
    QList<Describe> records;
    for (const DescribeParameter& p : c)
        records << p;
    Clipboard::copyToClipboard(records);
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), 3);
    EXPECT_EQ(gidsOf(read), gidsOf(c));
    EXPECT_EQ(Clipboard::parameterListData(records), Clipboard::parameterListData(c));
}

TEST_F(ParameterListTest, IdentifiersTheProjectLacksAreSkipped)
{
    const DescribeParameterContainer c = three();
    QByteArray data = Clipboard::parameterListData(c);
    ASSERT_FALSE(data.isEmpty());
    // The second record names a parameter of no one's.
    const int size = int(CDescribe::SizeOf(IDI_EDescribeOfParameter));
    CDescribeOfParameter record;
    std::memcpy(static_cast<void*>(&record), data.constData() + 24 + size, sizeof record);
    record.gid = CGID_Par(9, 999);
    std::memcpy(data.data() + 24 + size, &record, sizeof record);

    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromData(data, read), 3) << "three identifiers were carried";
    ASSERT_EQ(read.count(), 2);
    EXPECT_EQ(read.at(0).gid(), c.at(0).gid());
    EXPECT_EQ(read.at(1).gid(), c.at(2).gid());
}

TEST_F(ParameterListTest, HostileDataGivesNothing)
{
    const QByteArray good = Clipboard::parameterListData(three());
    const QByteArray hostile[] = {
        QByteArray(), good.left(30), good + "x", QByteArray(good).replace(0, 1, "X"), QByteArray(100000, '\xff'),
    };
    const DescribeParameter stale(addParameter(0, 77, "Лишний"));
    for (const QByteArray& bytes : hostile) {
        DescribeParameterContainer read;
        read.append(stale);
        EXPECT_EQ(Clipboard::putListParameterFromData(bytes, read), -1);
        EXPECT_TRUE(read.isEmpty()) << "emptied even when refused";
    }
    // A header that names another kind.
    QByteArray otherKind = good;
    const std::int32_t kind = 104;
    std::memcpy(otherKind.data() + 12, &kind, sizeof kind);
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromData(otherKind, read), -1);
}

// While another thread holds the clipboard open (publishing a change, or reading) the list
// cannot be read: one that is there still counts as available, and none is not made up.
TEST_F(ParameterListTest, AListOnAClipboardHeldByAnotherThreadIsAvailableAndNoneIsNot)
{
    const auto whileHeld = [](const std::function<void()>& check) {
        std::atomic<int> step{0};
        std::thread holder([&] {
            const bool opened = OpenClipboard(nullptr);
            step = opened ? 1 : -1;
            while (opened && step.load() == 1)
                std::this_thread::yield();
            if (opened)
                CloseClipboard();
        });
        while (step.load() == 0)
            std::this_thread::yield();
        ASSERT_EQ(step.load(), 1);
        ASSERT_FALSE(OpenClipboard(nullptr)) << "held by the other thread";
        check();
        step = 2;
        holder.join();
    };
    Clipboard::copyToClipboard(three());
    whileHeld([] { EXPECT_TRUE(Clipboard::isDescribeParameterAvailable()); });
    EXPECT_TRUE(Clipboard::isDescribeParameterAvailable());

    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    whileHeld([] { EXPECT_FALSE(Clipboard::isDescribeParameterAvailable()); });
    // A block of the format that is no list: refused once it can be read.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, 4);
    std::memcpy(GlobalLock(block), "junk", 4);
    GlobalUnlock(block);
    ASSERT_TRUE(SetClipboardData(Clipboard::describeParameterClipboardFormat(), block));
    CloseClipboard();
    EXPECT_FALSE(Clipboard::isDescribeParameterAvailable());
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), -1);
}

TEST_F(ParameterListTest, ADropTakesTheDragsOwnDataBeforeTheClipboard)
{
    const DescribeParameterContainer c = three();
    DescribeParameterContainer other;
    other.append(DescribeParameter(addParameter(0, 99, "Другой")));
    Clipboard::copyToClipboard(other);

    QMimeData carrying;
    carrying.setData(Clipboard::describeParameterMimeType(), Clipboard::parameterListData(c));
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromMimeData(&carrying, read), 3);
    EXPECT_EQ(gidsOf(read), gidsOf(c));

    // A drag that only announces the type (as older tools did): the clipboard's list.
    QMimeData announcing;
    announcing.setData(Clipboard::describeParameterMimeType(), QByteArray());
    EXPECT_EQ(Clipboard::putListParameterFromMimeData(&announcing, read), 1);
    EXPECT_EQ(gidsOf(read), gidsOf(other));

    QMimeData text;
    text.setText(QStringLiteral("0.12"));
    EXPECT_EQ(Clipboard::putListParameterFromMimeData(&text, read), -1);
    EXPECT_TRUE(read.isEmpty());
    EXPECT_EQ(Clipboard::putListParameterFromMimeData(nullptr, read), -1);
}

TEST_F(ParameterListTest, AContainerStoredToAFileIsReadByAnIndependentReader)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chosen"));
    win::setDialogSink([path](const win::DialogRequest&) {
        win::DialogAnswer a;
        a.result = 1;
        a.paths = QStringList{path};
        return a;
    });
    const DescribeParameterContainer c = three();
    Clipboard::storeToFile(c);
    const QString written = path + QStringLiteral(".DescribeParameter");
    ASSERT_TRUE(QFile::exists(written));

    // The documented form: header, then records; the identifier word at byte 64 of a record.
    const QString reader = QStringLiteral(R"(
import struct, sys
data = open(sys.argv[1], 'rb').read()
magic, version, reserved, kind, count, size = struct.unpack('<8sHHiII', data[:24])
assert magic == b'ULVOREC\x00' and version == 1 and kind == 117, (magic, version, kind)
assert len(data) == 24 + count * size
print(' '.join(str(struct.unpack_from('<I', data, 24 + i * size + 64)[0]) for i in range(count)))
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, written});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    QStringList expected;
    for (std::uint32_t gid : gidsOf(c))
        expected << QString::number(gid);
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), expected.join(QLatin1Char(' ')));
}

} // namespace
