// Refusals of the data server (a missing right, say) on the in-memory data server, which refuses
// at the test's word: each is shown to the user, a refused hand binding answers false, and a run
// ends at its first refused change instead of meeting the same refusal for every ticked node.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "core/model/describedevice.h"
#include "platform/win/time.h"
#include "tests/support/inmemory.h"

#include <cstring>
#include <vector>

using namespace hwtest;

namespace {

const QString kGroup = QStringLiteral("Пробные контроллеры");
const QString kSupervision = QStringLiteral("Тывела технических средств");

class HardwareRefusalTest : public HardwareTest {
protected:
    void SetUp() override
    {
        HardwareTest::SetUp();
        setSelfStation("Станция", "/project=P");
    }
    void TearDown() override
    {
        inmemory::store().acceptChanges();
        HardwareTest::TearDown();
    }
};

// The device record as the data server last committed it.
CDescribeOfIUDevice committedDevice(const CDescribeOfIUDevice* record)
{
    CDescribeOfIUDevice stored{};
    const std::vector<std::byte> bytes = inmemory::store().committed(CGID_List::GID_ListOfIUDevice, record->idRecord);
    EXPECT_EQ(bytes.size(), sizeof stored);
    if (bytes.size() == sizeof stored)
        std::memcpy(static_cast<void*>(&stored), bytes.data(), sizeof stored);
    return stored;
}

bool anyContains(const QStringList& texts, const QString& words)
{
    for (const QString& t : texts)
        if (t.contains(words))
            return true;
    return false;
}

} // namespace

TEST_F(HardwareRefusalTest, ARefusedHandBindingIsShownAndAnswersFalse)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    addNamedParameter(5, "Пять", CDescribeOfParameter::TypeDiscrete);
    auto model = readyModel();
    const QModelIndex device = indexOf(*model, {kGroup, u("Драйвер")});
    ASSERT_TRUE(device.isValid());
    inmemory::store().refuseChanges(CGID_List::GID_ListOfIUDevice, modeltest::cp1251("Недостаточно прав").constData());
    EXPECT_FALSE(model->setData(device.siblingAtColumn(2), GID_Par(1, 5).toVariant(), Qt::EditRole));
    EXPECT_TRUE(anyContains(boxes(), QStringLiteral("Недостаточно прав"))) << qPrintable(boxes().join('\n'));
    inmemory::store().acceptChanges();
    EXPECT_TRUE(GID_Par(committedDevice(driver).gidDiagParameter).isEmpty()) << "the data server kept the record as it was";
}

TEST_F(HardwareRefusalTest, ARunEndsAtTheFirstRefusedChangeWhichIsShown)
{
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* second = addDriver(1, 21, "Второй", "IoHwProbe");
    auto model = readyModel();
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup})));
    inmemory::store().refuseChanges(CGID_List::GID_ListOfIUDevice, modeltest::cp1251("Недостаточно прав").constData());
    model->customizeAll();
    EXPECT_TRUE(model->lastRunRefused());
    EXPECT_EQ(boxes().filter(QStringLiteral("Недостаточно прав")).size(), 1) << "one box, not one per node: "
                                                                             << qPrintable(boxes().join('\n'));
    EXPECT_TRUE(logged({QStringLiteral("refused a change"), QStringLiteral("the run ends here")}));
    // The first device's new parameter exists (made before the refusal); nothing was made for the
    // second.
    int made = 0;
    for (CDescribe* d : records(CGID_List::GID_ListOfParameter))
        if (static_cast<CDescribeOfParameter*>(d)->type == CDescribeOfParameter::TypeDiscrete)
            ++made;
    EXPECT_EQ(made, 1);

    EXPECT_TRUE(GID_Par(committedDevice(second).gidDiagParameter).isEmpty());

    // Once the data server accepts again, a run goes through without a box. (This data server
    // does not look new parameters up by identifier: each is waited for, then left unnamed.)
    inmemory::store().acceptChanges();
    const int shown = boxes().size();
    win::setTimeScale(1000);
    model->customizeAll();
    win::setTimeScale(1);
    EXPECT_FALSE(model->lastRunRefused());
    EXPECT_EQ(boxes().size(), shown);
}

TEST_F(HardwareRefusalTest, ARefusedNewParameterIsShownAndLeavesTheRecordUnbound)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    auto model = readyModel();
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup, u("Драйвер")})));
    inmemory::store().refuseChanges(CGID_List::GID_ListOfParameter, modeltest::cp1251("Нет места").constData());
    model->customizeAll();
    EXPECT_TRUE(model->lastRunRefused());
    EXPECT_TRUE(anyContains(boxes(), QStringLiteral("Describe of parameter is not appended!")))
        << qPrintable(boxes().join('\n'));
    EXPECT_TRUE(GID_Par(committedDevice(driver).gidDiagParameter).isEmpty());
}

TEST_F(HardwareRefusalTest, ARefusedMeterOptionIsShownAndEndsTheRun)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    addHwComplex(1, "Контроллер 1", driver, "/gidMeterPeriod=1.5");
    addNamedParameter(5, "Пять", CDescribeOfParameter::TypeAnalog);
    auto model = readyModel();
    const QModelIndex meter = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Период опроса")});
    ASSERT_TRUE(meter.isValid());
    ASSERT_TRUE(tick(*model, meter));
    inmemory::store().refuseChanges(CGID_List::GID_ListOfComplex, modeltest::cp1251("Только чтение").constData());

    // By hand: refused, shown, the row keeps its text.
    EXPECT_FALSE(model->setData(meter.siblingAtColumn(2), QStringLiteral("1.6"), Qt::EditRole));
    EXPECT_TRUE(anyContains(boxes(), QStringLiteral("Только чтение")));
    EXPECT_EQ(meter.siblingAtColumn(1).data().toString(), QStringLiteral("1.5"));

    // In a run: the option's commit is refused and shown once; the run ends there.
    const int shown = boxes().filter(QStringLiteral("Только чтение")).size();
    model->customizeAll();
    EXPECT_TRUE(model->lastRunRefused());
    EXPECT_EQ(boxes().filter(QStringLiteral("Только чтение")).size(), shown + 1);
}
