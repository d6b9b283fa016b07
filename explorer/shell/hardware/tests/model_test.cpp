// The supervision tree over the real data server: drivers grouped by their manifests' group
// texts, complexes with their meters and modules, the cells of the three columns, check states,
// hand binding, and records that other clients change and remove; the QAbstractItemModelTester
// (fatal) watches the model and the dialog's proxy.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"
#include "core/types/options.h"
#include "widgets/sortfilterproxymodel.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>

using namespace hwtest;

namespace {

// The group text under which the tests expect the drivers of library IoHwProbe.
const QString kGroup = QStringLiteral("Пробные контроллеры");

// Each test seeds its records first and builds the model afterwards, except where it checks how a
// live model follows a change.
class HardwareTreeTest : public HardwareTest {
protected:
    void SetUp() override
    {
        // Comes first because naming the station needs the store that the base fixture opens.
        HardwareTest::SetUp();
        setSelfStation("Станция", "/project=P");
    }

    // One driver with a complex (meter option bound to `meterGid`) and two modules.
    void seedDriver(const char* meterOptions = "")
    {
        // The driver must exist before the complex, which copies its gid, and the complex number 1
        // is what both modules name as their owner.
        m_driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
        m_complex = addHwComplex(1, "Контроллер 1", m_driver, meterOptions);
        m_module1 = addHwModule(1, 1, "Плата 1");
        // No test creates parameter 1.77, so this module's meter stands for a binding whose
        // parameter is missing.
        m_module2 = addHwModule(1, 2, "Плата 2", "/gidMeterPeriodRead=1.77");
    }

    // Null until seedDriver runs. They point at live records and serve as handles for later edits
    // and lookups.
    CDescribeOfIUDevice* m_driver = nullptr;
    CDescribeOfComplex* m_complex = nullptr;
    CDescribeOfModul* m_module1 = nullptr;
    CDescribeOfModul* m_module2 = nullptr;
};

// Reads column 0 whatever column the index has, since the check state is kept there.
int state(ModelHadrware& model, const QModelIndex& index) { return index.siblingAtColumn(0).data(Qt::CheckStateRole).toInt(); }

} // namespace

TEST_F(HardwareTreeTest, AStationWithoutIoDriversHasAnEmptyTreeAndNeverFinishes)
{
    // Two near misses: a device of this station that is no I/O driver, and an I/O driver of
    // another station. Neither may start a group.
    addTool(1, 20, "Инструмент", "IoHwProbe");
    addDriver(2, 20, "Чужой драйвер", "IoHwProbe");
    ModelHadrware model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The model and its base each have a signal of this name, and the test tells them apart: the
    // base one comes once, the model's own does not. readyModel cannot be used here, as it waits
    // for the latter.
    QSignalSpy finished(&model, &ModelHadrware::initializeFinished);
    QSignalSpy baseFinished(&model, &AbstractDescribeModel::initializeFinished);
    ASSERT_TRUE(waitFor([&] { return baseFinished.count() == 1; }));
    // Time for a late signal to show up, since its absence cannot be waited for.
    serveFor(200);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(HardwareTreeTest, DriversAreGroupedByTheirManifestsGroupWithTheirComplexesMetersAndModules)
{
    seedDriver("/gidMeterPeriod=1.5");
    addDriver(1, 21, "Второй драйвер", "IoHwProbe");
    // Same library as driver 20 but on station 2. It is listed in the group all the same, because
    // this station's own driver has already brought the library in.
    addDriver(2, 22, "Драйвер станции 2", "IoHwProbe");
    // This library shares the first group's text, so it adds neither a group nor a row to the
    // existing one.
    addDriver(1, 23, "Двойник", "IoHwTwin");
    addDriver(1, 24, "Другой", "IoHwOther");
    // This driver and the next two have manifests that cannot be used and make no group. The last
    // two drivers have a readable manifest and keep their groups. So the eight libraries named
    // here give four groups: three drop out and the twin joins the first.
    addDriver(1, 25, "Сломанный", "IoHwBroken");
    addDriver(1, 26, "Без манифеста", "IoHwAbsent");
    addDriver(1, 27, "Побег", "IoHwEscape");
    addDriver(1, 28, "Без библиотеки", "IoHwNoLib");
    addDriver(1, 29, "Без конфигурации", "IoHwNoConfig");
    auto model = readyModel();
    // Attached after the lists are read, so it checks the finished tree and later changes, not the
    // loading.
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);

    EXPECT_EQ(names(*model), QStringList({kGroup, u("Другие контроллеры"), u("Без библиотеки"), u("Без конфигурации")}))
        << "a broken, missing or escaping manifest files no group";
    // Every I/O driver of the library, of any station; the twin library of the same group is not
    // listed there (the group lists the library filed first).
    EXPECT_EQ(names(*model, indexOf(*model, {kGroup})),
              QStringList({u("Драйвер"), u("Второй драйвер"), u("Драйвер станции 2")}));
    EXPECT_EQ(names(*model, indexOf(*model, {kGroup, u("Драйвер")})), QStringList({u("Контроллер 1")}));
    const QModelIndex complex = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1")});
    EXPECT_EQ(names(*model, complex), QStringList({u("Период опроса"), u("GIDMETERLOAD"), u("Плата 1"), u("Плата 2")}))
        << "meters first (a capitalised key counts, a plain value does not), then the modules";
    // Modules carry meters of their own, shown although this module's option string is empty: a
    // meter row does not depend on being bound.
    EXPECT_EQ(names(*model, indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Плата 1")})),
              QStringList({u("Период получения данных"), u("Продолжительность получения данных")}));
    // The two texts are looked for separately, so they may come from different critical lines.
    for (const QString& line : {QStringLiteral("manifest for device"), QStringLiteral("is not exists")})
        EXPECT_TRUE(logged({QStringLiteral("critical:"), line})) << qPrintable(line);

    // A driver whose library or configuration fails shows its devices without meters.
    SortFilterProxyModel proxy;
    // The source is set before the tester is attached, so the tester walks a filled proxy. Being
    // declared last, it is also destroyed before the proxy and the model.
    proxy.setSourceModel(model.get());
    QAbstractItemModelTester proxyTester(&proxy, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(proxy.columnCount(), 3);
    // The group and its driver have the same text, so this looks one level below the group and
    // finds the driver.
    EXPECT_EQ(names(*model, indexOf(*model, {u("Без конфигурации")})), QStringList({u("Без конфигурации")}));
}

TEST_F(HardwareTreeTest, TheThreeColumnsShowTheBoundParameterAndMarkWhatIsMissing)
{
    // Parameter 1.5 is made before the model, so the complex's meter is bound to something that
    // exists. Together with the two modules this gives the three cases below: bound, not bound,
    // and bound to a missing parameter.
    addNamedParameter(5, "Привязанный", CDescribeOfParameter::TypeAnalog);
    seedDriver("/gidMeterPeriod=1.5");
    auto model = readyModel();
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Objects"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("GID"));
    EXPECT_EQ(model->headerData(2, Qt::Horizontal).toString(), QStringLiteral("Diag.parameter"));
    // There are three columns, so section 3 has no title, and rows have no titles at all.
    EXPECT_FALSE(model->headerData(3, Qt::Horizontal).isValid());
    EXPECT_FALSE(model->headerData(0, Qt::Vertical).isValid());

    const QStringList complexPath = {kGroup, u("Драйвер"), u("Контроллер 1")};
    const QModelIndex group = indexOf(*model, {kGroup});
    EXPECT_FALSE(group.siblingAtColumn(1).data().isValid()) << "a group has no identifier";
    EXPECT_EQ(group.data(Qt::ToolTipRole).toString(), kGroup);

    const QModelIndex meter = indexOf(*model, complexPath + QStringList{u("Период опроса")});
    // Column 1 gives the binding as text, a further role gives it as one number, and column 2
    // gives the identifier itself for editing.
    EXPECT_EQ(meter.siblingAtColumn(1).data().toString(), QStringLiteral("1.5"));
    EXPECT_EQ(meter.siblingAtColumn(1).data(Qt::UserRole + 3).toUInt(), GID_Par(1, 5).toNormUINT());
    EXPECT_EQ(meter.siblingAtColumn(2).data(Qt::EditRole).value<GID_Par>(), GID_Par(1, 5));
    EXPECT_FALSE(meter.siblingAtColumn(2).data(Qt::BackgroundRole).isValid()) << "an existing parameter is not marked";
    EXPECT_TRUE(meter.siblingAtColumn(2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("Привязанный")));
    // The tooltip of column 0 is the row's path from its group down, joined with backslashes.
    EXPECT_EQ(meter.data(Qt::ToolTipRole).toString(), kGroup + u("\\Драйвер\\Контроллер 1\\Период опроса"));

    // Not bound: module 1 has no option for this meter, so the text is "null" and the cell is
    // marked pale yellow.
    const QModelIndex absent = indexOf(*model, complexPath + QStringList{u("Плата 1"), u("Период получения данных")});
    EXPECT_EQ(absent.siblingAtColumn(1).data().toString(), QStringLiteral("null"));
    EXPECT_EQ(absent.siblingAtColumn(2).data(Qt::ToolTipRole).toString(), QStringLiteral("Not defined"));
    EXPECT_EQ(absent.siblingAtColumn(2).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 211));

    // Bound to a missing parameter: the text still shows 1.77 as written in the options, while
    // column 2 turns pale red and its tooltip says NULL. The two colours keep "never set" apart
    // from "set but gone".
    const QModelIndex deleted = indexOf(*model, complexPath + QStringList{u("Плата 2"), u("Период получения данных")});
    EXPECT_EQ(deleted.siblingAtColumn(1).data().toString(), QStringLiteral("1.77"));
    EXPECT_EQ(deleted.siblingAtColumn(2).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 211, 211));
    EXPECT_EQ(deleted.siblingAtColumn(2).data(Qt::ToolTipRole).toString(), QStringLiteral("NULL"));

    const QModelIndex complex = indexOf(*model, complexPath);
    const QString tip = complex.data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.contains(QStringLiteral("Контроллер 1"))) << qPrintable(tip);
    EXPECT_TRUE(tip.contains(QStringLiteral("The complex contains 2 module(s)"))) << qPrintable(tip);
    EXPECT_EQ(complex.data(Qt::CheckStateRole).toInt(), 0);
}

TEST_F(HardwareTreeTest, TicksGoDownTheSubtreeAndUpAsPartOrWhole)
{
    seedDriver();
    auto model = readyModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex group = indexOf(*model, {kGroup});
    const QModelIndex device = indexOf(*model, {kGroup, u("Драйвер")});
    const QModelIndex complex = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1")});
    const QModelIndex meter = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Период опроса")});
    const QModelIndex module1 = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Плата 1")});
    // Taken by position, as any one meter of the module will do to follow the ticks down.
    const QModelIndex module1Meter = model->index(0, 0, module1);

    ASSERT_TRUE(tick(*model, complex));
    for (const QModelIndex& i : {complex, meter, module1, module1Meter})
        EXPECT_EQ(state(*model, i), 2);
    // The device has one complex and the group one device, so a full tick below makes both full as
    // well.
    EXPECT_EQ(state(*model, device), 2);
    EXPECT_EQ(state(*model, group), 2);

    // Unticking one module clears its meter, but the complex's own meters and module 2 stay
    // ticked. The complex therefore becomes 1, and so does each row above it.
    ASSERT_TRUE(tick(*model, module1, 0));
    EXPECT_EQ(state(*model, module1Meter), 0);
    EXPECT_EQ(state(*model, complex), 1);
    EXPECT_EQ(state(*model, device), 1);
    EXPECT_EQ(state(*model, group), 1);

    // The last gap is closed, so the rows above go from 1 back to 2 without being ticked
    // themselves.
    ASSERT_TRUE(tick(*model, module1));
    EXPECT_EQ(state(*model, complex), 2);
    EXPECT_EQ(state(*model, device), 2);
    EXPECT_EQ(state(*model, group), 2);

    // Columns 1 and 2 of an unticked row are off; ticking the row turns them on.
    ASSERT_TRUE(tick(*model, group, 0));
    EXPECT_EQ(model->flags(meter.siblingAtColumn(2)), Qt::NoItemFlags);
    EXPECT_EQ(model->flags(meter.siblingAtColumn(1)), Qt::NoItemFlags);
    // Column 0 must stay checkable on an unticked row, or the row could not be ticked again.
    EXPECT_TRUE(model->flags(meter) & Qt::ItemIsUserCheckable);
    ASSERT_TRUE(tick(*model, meter));
    EXPECT_TRUE(model->flags(meter.siblingAtColumn(2)) & Qt::ItemIsEditable);
    // The identifier text can be selected but not edited: binding goes through column 2.
    EXPECT_EQ(model->flags(meter.siblingAtColumn(1)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    EXPECT_EQ(model->flags(group.siblingAtColumn(2)), Qt::NoItemFlags) << "a group row never edits";
}

TEST_F(HardwareTreeTest, AModuleWithoutMetersTickedAloneMakesItsComplexPartlyOrFullyTicked)
{
    addDriver(1, 20, "Драйвер", "IoHwNoConfig");
    // A second driver with the same name and library as the first. The complex hangs on this one,
    // so the rows below belong to the second device.
    m_driver = addDriver(1, 21, "Драйвер", "IoHwNoConfig");
    addHwComplex(1, "Контроллер 1", m_driver);
    addHwModule(1, 1, "Плата 1");
    addHwModule(1, 2, "Плата 2");
    auto model = readyModel();
    // Both devices have the same name and a path would stop at the first, so the second is taken
    // by its row.
    const QModelIndex device = model->index(1, 0, indexOf(*model, {u("Без конфигурации")}));
    ASSERT_TRUE(device.isValid());
    const QModelIndex complex = model->index(0, 0, device);
    ASSERT_EQ(names(*model, complex), QStringList({u("Плата 1"), u("Плата 2")})) << "no meters without a configuration";
    // With no meters under the complex, its state rests on the two modules alone: one of two gives
    // 1, both give 2.
    ASSERT_TRUE(tick(*model, model->index(0, 0, complex)));
    EXPECT_EQ(state(*model, complex), 1);
    ASSERT_TRUE(tick(*model, model->index(1, 0, complex)));
    EXPECT_EQ(state(*model, complex), 2);
    // A module has no children here: it can only be ticked or not.
    ASSERT_TRUE(tick(*model, model->index(0, 0, complex), 1));
    EXPECT_EQ(state(*model, complex), 1);
}

TEST_F(HardwareTreeTest, BindingByHandWritesTheRecordOrTheOwnersOption)
{
    seedDriver("/gidMeterPeriod=1.5");
    addNamedParameter(5, "Пять", CDescribeOfParameter::TypeAnalog);
    // Discrete where the other is analog; both later bindings to it are accepted.
    addNamedParameter(6, "Шесть", CDescribeOfParameter::TypeDiscrete);
    auto model = readyModel();
    const QModelIndex device = indexOf(*model, {kGroup, u("Драйвер")});
    const QModelIndex complexMeter = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Период опроса")});
    const QModelIndex unboundMeter =
        indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Плата 1"), u("Период получения данных")});

    // A device keeps its binding in a field of its own record, so the check reads the record back
    // and not the cell.
    EXPECT_TRUE(model->setData(device.siblingAtColumn(2), GID_Par(1, 6).toVariant(), Qt::EditRole));
    EXPECT_EQ(DescribeDevice::find(GID_Device(m_driver->gid)).gidDiagParameter(), GID_Par(1, 6));
    EXPECT_FALSE(model->setData(device.siblingAtColumn(2), GID_Par(1, 6).toVariant(), Qt::EditRole))
        << "the same identifier changes nothing";
    // Three refusals: the wrong column, the wrong role, and a group row, which has no record to
    // bind. Each offers 1.5, which differs from the current 1.6, so none of them is refused merely
    // for changing nothing.
    EXPECT_FALSE(model->setData(device.siblingAtColumn(1), GID_Par(1, 5).toVariant(), Qt::EditRole));
    EXPECT_FALSE(model->setData(device.siblingAtColumn(2), GID_Par(1, 5).toVariant(), Qt::DisplayRole));
    EXPECT_FALSE(model->setData(indexOf(*model, {kGroup}).siblingAtColumn(2), GID_Par(1, 5).toVariant(), Qt::EditRole));

    // A meter of a complex: the complex's option string changes, its other options stay.
    EXPECT_TRUE(model->setData(complexMeter.siblingAtColumn(2), QStringLiteral("1.6"), Qt::EditRole));
    // The complex is looked up again, so the option is checked in the stored record as well as in
    // the cell below.
    const Options options(DescribeComplex::find(GID_Complex(m_complex->gid)).options());
    EXPECT_EQ(options.option(QStringLiteral("gidMeterPeriod")), QStringLiteral("1.6"));
    EXPECT_EQ(complexMeter.siblingAtColumn(1).data().toString(), QStringLiteral("1.6"));

    // A meter whose key is not yet in its owner's options: nothing changes.
    EXPECT_FALSE(model->setData(unboundMeter.siblingAtColumn(2), GID_Par(1, 5).toVariant(), Qt::EditRole));
    EXPECT_FALSE(Options(DescribeModule::find(GID_Module(m_module1->gid)).options()).hasOption(QStringLiteral("gidMeterPeriodRead")));
    // An invalid index is refused as well, and must not crash.
    EXPECT_FALSE(model->setData(QModelIndex(), 2, Qt::CheckStateRole));
}

TEST_F(HardwareTreeTest, TheTreeFollowsAnotherClientsChangesAndRemovals)
{
    seedDriver("/gidMeterPeriod=1.5");
    // Both devices use one library, but only the second is of this station. The group thus has two
    // rows that can be removed one after the other.
    CDescribeOfIUDevice* other = addDriver(2, 30, "Чужой", "IoHwOther");
    CDescribeOfIUDevice* own = addDriver(1, 31, "Свой другой", "IoHwOther");
    auto model = readyModel();
    QAbstractItemModelTester tester(model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    const QModelIndex meter = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Период опроса")});

    // The complex's options change elsewhere: the meter's text follows; a key that disappears
    // leaves it as it was.
    ASSERT_TRUE(changeRecord(m_complex, [](CDescribe& d) {
        copyText(static_cast<CDescribeOfComplex&>(d).options, "/gidMeterPeriod=1.8");
    }));
    EXPECT_TRUE(waitFor([&] { return meter.siblingAtColumn(1).data().toString() == QStringLiteral("1.8"); }));
    ASSERT_TRUE(changeRecord(m_complex, [](CDescribe& d) { copyText(static_cast<CDescribeOfComplex&>(d).options, ""); }));
    // The cell already reads 1.8, so waiting for that value would end at once and prove nothing.
    // Time is given for a wrong update to arrive.
    serveFor(500);
    EXPECT_EQ(meter.siblingAtColumn(1).data().toString(), QStringLiteral("1.8"));

    // The device's diagnostic parameter set elsewhere reaches columns 1 and 2.
    ASSERT_TRUE(changeRecord(m_driver, [](CDescribe& d) {
        static_cast<CDescribeOfIUDevice&>(d).gidDiagParameter = CGID_Par(1, 42);
    }));
    // Plain indexes are kept only up to here. From the next step on rows come and go, so each
    // check looks its row up again.
    const QModelIndex device = indexOf(*model, {kGroup, u("Драйвер")});
    EXPECT_TRUE(waitFor([&] { return device.siblingAtColumn(1).data().toString() == QStringLiteral("1.42"); }));

    // A new I/O driver of this station with a new group is filed.
    addDriver(1, 32, "Новый", "IoHwNoLib");
    EXPECT_TRUE(waitFor([&] { return indexOf(*model, {u("Без библиотеки"), u("Новый")}).isValid(); }));

    // The group's own-station device goes; the group stays while it lists another station's one.
    ASSERT_TRUE(removeRecord(own));
    EXPECT_TRUE(waitFor([&] { return !indexOf(*model, {u("Другие контроллеры"), u("Свой другой")}).isValid(); }));
    // Gives a mistaken removal of the whole group time to happen before the group is looked for.
    serveFor(100);
    EXPECT_TRUE(indexOf(*model, {u("Другие контроллеры")}).isValid());
    // Its last device gone, the group goes.
    ASSERT_TRUE(removeRecord(other));
    EXPECT_TRUE(waitFor([&] { return !indexOf(*model, {u("Другие контроллеры")}).isValid(); }));
    // Groups are dropped one by one: the other group, whose devices are untouched, stays.
    EXPECT_TRUE(indexOf(*model, {kGroup}).isValid());
}

TEST_F(HardwareTreeTest, AGroupWhoseListWasNotReadYetIsNotTakenForEmpty)
{
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* other = addDriver(1, 21, "Другой", "IoHwOther");
    // Built by hand, because readyModel would read every list with fetchAll and so remove the
    // state under test.
    auto model = std::make_unique<ModelHadrware>();
    QSignalSpy finished(model.get(), &ModelHadrware::initializeFinished);
    ASSERT_TRUE(waitFor([&] { return finished.count() == 1; }));
    ASSERT_EQ(model->rowCount(), 2);
    // No view has asked for the groups' rows: their lists are not read.
    EXPECT_EQ(model->nodeFromIndex(model->index(0, 0))->childCount(), 0);
    ASSERT_TRUE(removeRecord(other));
    // Only the group whose one device was removed may go, which takes the count from 2 to 1.
    EXPECT_TRUE(waitFor([&] { return model->rowCount() == 1; }));
    serveFor(100);
    EXPECT_EQ(names(*model), QStringList({kGroup})) << "the unread group still lists its device";
}

TEST_F(HardwareTreeTest, AMetersOptionTextIsReadQuietly)
{
    struct Case {
        const char* text;
        GID_Par gid;
    };
    // Two numbers around one dot are accepted, with spaces at the ends and with a zero in front.
    // Everything else gives the empty identifier: the word null in either case, missing or extra
    // parts, and a minus sign. 70000 does not fit 16 bits and must be refused, not cut down to
    // 4464.
    const Case cases[] = {
        {"1.5", GID_Par(1, 5)},   {" 12.345 ", GID_Par(12, 345)}, {"0.7", GID_Par(0, 7)},
        {"null", GID_Par()},      {"NULL", GID_Par()},            {"", GID_Par()},
        {"abc", GID_Par()},       {"1.", GID_Par()},              {"70000.1", GID_Par()},
        {"1.5.6", GID_Par()},     {"-1.5", GID_Par()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelHadrware::meterGid(QString::fromUtf8(c.text)), c.gid) << c.text;
    // Option texts come from records and may hold anything, so a bad one must give an empty result
    // without a critical line in the log.
    EXPECT_TRUE(logLines().filter(QStringLiteral("critical:")).isEmpty()) << qPrintable(logLines().join('\n'));
}
