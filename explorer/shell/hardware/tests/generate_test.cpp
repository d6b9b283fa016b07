// The generation of the supervision's parameters on the real data server: what a first run makes,
// what a second run leaves or restores, the project's name, meters bound through options, partly
// ticked nodes, spare parameters, records another client removes while a run waits, and the wait
// for a new parameter under the process's time scale.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "core/lists/describearchivelist.h"
#include "core/lists/describefolderlist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describemodule.h"
#include "core/types/options.h"
#include "platform/win/time.h"

#include <QTimer>

#include <functional>

using namespace hwtest;

namespace {

// Each test builds devices, complexes and modules on the data server, waits for a model that has
// read them, ticks rows and calls customizeAll. That run makes or finds the supervision's folders,
// archive and outflow parameter, then gives the ticked nodes parameters and writes the identifiers
// into their owners' records. The checks read those records back by name or identifier, because
// the tree itself follows only when the server's lists report the change. A run may wait for a new
// parameter to be listed; LateModel takes over that answer so that tests can delay it, refuse it
// or act in the middle of a run.
const QString kSupervision = QStringLiteral("Тывела технических средств");
const QString kGroup = QStringLiteral("Пробные контроллеры");

// An empty parent asks for folders at the top level, so a folder of the same name deeper in the
// tree is not counted.
QList<DescribeFolder> foldersNamed(const QString& name, const GID_Folder& parent)
{
    QList<DescribeFolder> out;
    const DescribeFolderList list(new DescribeFolderList::FilterByName(name, new DescribeFolderList::FilterByParent(parent)));
    for (const Describe& d : list.toList())
        out << DescribeFolder(d);
    return out;
}

// Archives are matched by name alone, wherever they belong, so a count of one also rules out a
// duplicate made by a later run.
QList<DescribeArchive> archivesNamed(const QString& name)
{
    QList<DescribeArchive> out;
    const DescribeArchiveList list(new DescribeArchiveList::FilterByName(name));
    for (const Describe& d : list.toList())
        out << DescribeArchive(d);
    return out;
}

// The device is looked up anew at each call, so it shows what a run has written. The record passed
// in must still exist, since its identifier is read from it.
DescribeDevice deviceOf(const CDescribeOfIUDevice* record) { return DescribeDevice::find(GID_Device(record->gid)); }

// A data server that lists new parameters late: `listed` answers in place of the lookup.
class LateModel : public ModelHadrware {
public:
    std::function<bool(const GID_Par&)> listed;
    // Mutable because the question it counts is asked through a const method.
    mutable int asked = 0;

protected:
    bool isParameterListed(const GID_Par& gid) const override
    {
        ++asked;
        // Without a function set, the model's own lookup answers, so a LateModel behaves like the
        // plain one until a test fills in listed.
        return listed ? listed(gid) : ModelHadrware::isParameterListed(gid);
    }
};

class HardwareGenerateTest : public HardwareTest {
protected:
    void SetUp() override
    {
        HardwareTest::SetUp();
        setSelfStation("Станция", "/project=P");
    }
    void TearDown() override
    {
        // The scale belongs to the whole process and tests set it to 1000 or 0.001, so it is put
        // back here, where it also happens after a failed assertion has left a test early.
        win::setTimeScale(1);
        HardwareTest::TearDown();
    }
};

} // namespace

TEST_F(HardwareGenerateTest, AFirstRunMakesTheFoldersTheArchiveTheOutflowAndTheDevicesNamedParameter)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    auto model = readyModel();
    const QModelIndex device = indexOf(*model, {kGroup, u("Драйвер")});
    ASSERT_TRUE(device.isValid());
    ASSERT_TRUE(tick(*model, device));
    model->customizeAll();
    EXPECT_FALSE(model->lastRunRefused());

    // The checks go from the outside in: root folder, project folder, archive, outflow parameter
    // and last the device's parameter, which refers to the ones before it. Each count is asserted
    // before first() is used, because first() on an empty list is not allowed.
    const QList<DescribeFolder> roots = foldersNamed(kSupervision, GID_Folder());
    ASSERT_EQ(roots.size(), 1) << "one root folder at the top";
    const QList<DescribeFolder> projects = foldersNamed(QStringLiteral("P"), roots.first().gid());
    ASSERT_EQ(projects.size(), 1) << "the project's folder under the root folder";
    const QList<DescribeArchive> archives = archivesNamed(kSupervision);
    ASSERT_EQ(archives.size(), 1);
    EXPECT_EQ(archives.first().eventPerRecord(), 1000u);
    EXPECT_EQ(archives.first().durationStore(), 180u);
    EXPECT_TRUE(archives.first().isEnableWork());

    const QList<DescribeParameter> outflows = parametersNamed(kSupervision + QStringLiteral(". P. Нештатные ситуации"));
    ASSERT_EQ(outflows.size(), 1);
    const DescribeParameter outflow = outflows.first();
    EXPECT_TRUE(outflow.isOutflow());
    // The short name is the project's name with a fixed ending: project P gives "P_НС".
    EXPECT_EQ(outflow.shortName(), QStringLiteral("P_НС"));
    EXPECT_EQ(outflow.gidFolder(), projects.first().gid());
    EXPECT_EQ(outflow.gidArchive(), archives.first().gid());
    EXPECT_TRUE(outflow.isEnableWork());

    const QList<DescribeParameter> bound = parametersNamed(kSupervision + QStringLiteral(". P. Драйвер"));
    ASSERT_EQ(bound.size(), 1);
    const DescribeParameter diag = bound.first();
    EXPECT_TRUE(diag.isDiscrete());
    EXPECT_EQ(diag.shortName(), QStringLiteral("Драйвер"));
    EXPECT_EQ(diag.gidFolder(), projects.first().gid());
    EXPECT_EQ(diag.gidArchive(), archives.first().gid());
    // The device's parameter points at the outflow parameter of the same project, so that one has
    // to exist by the time this one is filled in.
    EXPECT_EQ(diag.gidOutflow(), outflow.gid());
    EXPECT_TRUE(diag.isEnableWork());
    // A device's parameter has no source, unlike the parameter of a complex or module, whose
    // source is the node itself.
    EXPECT_TRUE(diag.gidSource().isEmpty());
    EXPECT_EQ(deviceOf(driver).gidDiagParameter(), diag.gid()) << "the device is bound to it";
    // The tree shows the binding once the list reports the changed device.
    EXPECT_TRUE(waitFor([&] { return device.siblingAtColumn(1).data().toString() == diag.gid().toString(); }));
}

TEST_F(HardwareGenerateTest, ASecondRunLeavesEverythingAndRestoresANameChangedByHand)
{
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    auto model = readyModel();
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup, u("Драйвер")})));
    model->customizeAll();
    const QString name = kSupervision + QStringLiteral(". P. Драйвер");
    ASSERT_EQ(parametersNamed(name).size(), 1);
    // The identifier is kept from the first run, because the name alone could not tell the same
    // parameter from a new one that replaced it.
    const GID_Par gid = parametersNamed(name).first().gid();

    model->customizeAll();
    EXPECT_EQ(parametersNamed(name).size(), 1);
    EXPECT_EQ(parametersNamed(name).first().gid(), gid) << "the same parameter, not a new one";
    EXPECT_EQ(foldersNamed(kSupervision, GID_Folder()).size(), 1);
    EXPECT_EQ(archivesNamed(kSupervision).size(), 1);
    EXPECT_EQ(parametersNamed(kSupervision + QStringLiteral(". P. Нештатные ситуации")).size(), 1);

    // The rename leaves the device's binding alone. The next run must therefore reach the
    // parameter by its identifier; a search by name would miss it and make a second one.
    DescribeParameter byHand = DescribeParameter::find(gid);
    byHand.setName(QStringLiteral("Переименован"));
    byHand.setShortName(QStringLiteral("x"));
    ASSERT_TRUE(byHand.update());
    model->customizeAll();
    // The parameter is read again, since byHand is a copy that still carries the changed names.
    const DescribeParameter restored = DescribeParameter::find(gid);
    EXPECT_EQ(restored.name(), name);
    EXPECT_EQ(restored.shortName(), QStringLiteral("Драйвер"));
}

TEST_F(HardwareGenerateTest, AnOutflowParameterOfTheOlderNameIsRenamedAndUsed)
{
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    // The older name puts the project first, "P. Тывела технических средств. Нештатные ситуации",
    // where the present one puts it second, after the supervision's name.
    const QString older = QStringLiteral("P. ") + kSupervision + QStringLiteral(". Нештатные ситуации");
    CDescribeOfParameter* old = addNamedParameter(300, older.toUtf8().constData(), CDescribeOfParameter::TypeOutflow);
    ASSERT_NE(old, nullptr);
    // The identifier is noted before the run, as it is the only thing that still marks this
    // parameter once its name has changed.
    const GID_Par oldGid(old->gid);
    auto model = readyModel();
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup, u("Драйвер")})));
    model->customizeAll();

    EXPECT_TRUE(parametersNamed(older).isEmpty());
    const QList<DescribeParameter> outflows = parametersNamed(kSupervision + QStringLiteral(". P. Нештатные ситуации"));
    ASSERT_EQ(outflows.size(), 1) << "renamed, not duplicated";
    EXPECT_EQ(outflows.first().gid(), oldGid);
    const QList<DescribeParameter> bound = parametersNamed(kSupervision + QStringLiteral(". P. Драйвер"));
    ASSERT_EQ(bound.size(), 1);
    // The new device parameter refers to the renamed outflow parameter, which shows that the run
    // uses it and does not merely rename it.
    EXPECT_EQ(bound.first().gidOutflow(), oldGid);
}

TEST_F(HardwareGenerateTest, TheProjectIsTheStationsOptionOrItsNameOrUnknown)
{
    struct Case {
        const char* options;
        QString project;
    };
    // The option wins when it has a value, and the station's name stands in when there is no
    // option. An option that is present but empty is a third case: it gives the unknown project
    // and does not fall back to the station's name.
    const Case cases[] = {
        {"/project=Цех", QStringLiteral("Цех")},
        {"", QStringLiteral("Станция")},
        {"/project=", QStringLiteral("Unknown project")},
    };
    for (const Case& c : cases) {
        setSelfStation("Станция", c.options);
        // A new model is made for each case after the station has been changed, so no earlier
        // project name can be carried over. The name is available without waiting for the tree.
        ModelHadrware model;
        EXPECT_EQ(model.nameProject(), c.project) << "options " << c.options;
    }
    // The last case left the station with an empty project option, so the station is described
    // again before the whole run is tried with its name as the project.
    setSelfStation("Станция", "");
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    auto model = readyModel();
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup, u("Драйвер")})));
    model->customizeAll();
    // value(0) gives a default folder when the root is missing, so the test then fails on the
    // count, where first() would be an error.
    EXPECT_EQ(foldersNamed(QStringLiteral("Станция"), foldersNamed(kSupervision, GID_Folder()).value(0).gid()).size(), 1);
    EXPECT_EQ(parametersNamed(kSupervision + QStringLiteral(". Станция. Драйвер")).size(), 1);
}

TEST_F(HardwareGenerateTest, TickedMetersGetNewAnalogParametersBoundThroughTheirOwnersOptions)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    // The complex starts with an option of its own, to show that adding a meter's identifier does
    // not overwrite the rest of the option text.
    CDescribeOfComplex* complex = addHwComplex(1, "Контроллер 1", driver, "/period_polling=1s");
    CDescribeOfModul* module = addHwModule(1, 1, "Плата 1");
    auto model = readyModel();
    const QStringList complexPath = {kGroup, u("Драйвер"), u("Контроллер 1")};
    const QModelIndex complexMeter = indexOf(*model, complexPath + QStringList{u("Период опроса")});
    const QModelIndex moduleMeter = indexOf(*model, complexPath + QStringList{u("Плата 1"), u("Период получения данных")});
    const QModelIndex bare = indexOf(*model, complexPath + QStringList{u("Плата 1"), u("Продолжительность получения данных")});
    ASSERT_TRUE(complexMeter.isValid() && moduleMeter.isValid() && bare.isValid());
    // Before the run an unbound meter shows the text "null" in column 1; the same cell is watched
    // at the end for its new identifier.
    EXPECT_EQ(moduleMeter.siblingAtColumn(1).data().toString(), QStringLiteral("null"));
    // The complex has a second meter, GIDMETERLOAD, which is left unticked. That keeps the complex
    // only partly ticked, so its meter is served but the complex itself is not.
    ASSERT_TRUE(tick(*model, complexMeter));
    ASSERT_TRUE(tick(*model, moduleMeter));
    ASSERT_TRUE(tick(*model, bare));
    model->customizeAll();

    const DescribeComplex c = DescribeComplex::find(GID_Complex(complex->gid));
    const DescribeModule m = DescribeModule::find(GID_Module(module->gid));
    // A meter has no field in its owner's record: its identifier is stored as an option named by
    // the meter's key. The complex thus ends with both period_polling and gidMeterPeriod, and a
    // missing option gives an empty identifier.
    const GID_Par complexGid(Options(c.options()).option(QStringLiteral("gidMeterPeriod")));
    const GID_Par moduleGid(Options(m.options()).option(QStringLiteral("gidMeterPeriodRead")));
    const GID_Par bareGid(Options(m.options()).option(QStringLiteral("gidMeterDurationRead")));
    ASSERT_FALSE(complexGid.isEmpty()) << qPrintable(c.options());
    ASSERT_FALSE(moduleGid.isEmpty()) << qPrintable(m.options());
    ASSERT_FALSE(bareGid.isEmpty());
    EXPECT_EQ(Options(c.options()).option(QStringLiteral("period_polling")), QStringLiteral("1s"))
        << "the owner's other options stay";
    EXPECT_TRUE(c.gidDiagParameter().isEmpty()) << "a partly ticked complex is not bound itself";

    const DescribeParameter cp = DescribeParameter::find(complexGid);
    EXPECT_TRUE(cp.isAnalog());
    // The full name is built from the supervision, the project, the owner and the meter's caption,
    // joined by a full stop and a space. Meters of a module have the complex and the module in
    // front of the caption.
    EXPECT_EQ(cp.name(), kSupervision + QStringLiteral(". P. Контроллер 1. Период опроса"));
    // The short name leaves out the supervision and the project and joins its parts with a full
    // stop alone, without a space.
    EXPECT_EQ(cp.shortName(), QStringLiteral("Контроллер 1.Период опроса"));
    EXPECT_EQ(cp.units(), QStringLiteral("мс"));
    EXPECT_EQ(cp.propertyAnalog().precision(), 1);
    EXPECT_TRUE(cp.gidSource().isEmpty());

    const DescribeParameter mp = DescribeParameter::find(moduleGid);
    EXPECT_EQ(mp.name(), kSupervision + QStringLiteral(". P. Контроллер 1. Плата 1. Период получения данных"));
    EXPECT_EQ(mp.shortName(), QStringLiteral("Контроллер 1.Плата 1.Период получения данных"));
    EXPECT_EQ(mp.units(), QStringLiteral("мсек"));
    EXPECT_EQ(mp.propertyAnalog().precision(), 0);

    const DescribeParameter bp = DescribeParameter::find(bareGid);
    EXPECT_EQ(bp.propertyAnalog().precision(), 0) << "no precision in the descriptor: 0";

    // The tree's meter rows follow the owners' options.
    EXPECT_TRUE(waitFor([&] { return moduleMeter.siblingAtColumn(1).data().toString() == moduleGid.toString(); }));
    // Column 1 gives the identifier as text, while the edit role of column 2 holds it as a value.
    // Both are waited for, since the tree hears of the owners' new options only when events are
    // served.
    EXPECT_TRUE(waitFor([&] { return complexMeter.siblingAtColumn(2).data(Qt::EditRole).value<GID_Par>() == complexGid; }));
}

TEST_F(HardwareGenerateTest, APartlyTickedComplexServesItsTickedModulesAndAnUntickedDeviceIsSkipped)
{
    CDescribeOfIUDevice* first = addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* second = addDriver(1, 21, "Второй", "IoHwProbe");
    CDescribeOfComplex* complex = addHwComplex(1, "Контроллер 1", first);
    CDescribeOfModul* module = addHwModule(1, 1, "Плата 1");
    // The second module stays unticked and so keeps the complex partly ticked; the second device
    // with its complex is not ticked at all. These are the two states the run has to tell apart.
    addHwModule(1, 2, "Плата 2");
    addHwComplex(2, "Контроллер 2", second);
    auto model = readyModel();
    const QModelIndex moduleRow = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1"), u("Плата 1")});
    ASSERT_TRUE(tick(*model, moduleRow));
    // State 1 is Qt::PartiallyChecked: ticking one child changes the parent without ticking it
    // fully.
    EXPECT_EQ(ModelHadrware::checkState(model->nodeFromIndex(moduleRow.parent())), 1);
    model->customizeAll();

    const DescribeModule m = DescribeModule::find(GID_Module(module->gid));
    ASSERT_FALSE(m.gidDiagParameter().isEmpty());
    const DescribeParameter mp = DescribeParameter::find(m.gidDiagParameter());
    EXPECT_EQ(mp.name(), kSupervision + QStringLiteral(". P. Контроллер 1. Плата 1"));
    // Here the complex and the module are joined with a full stop and a space, unlike the short
    // names of meters, which have no space.
    EXPECT_EQ(mp.shortName(), QStringLiteral("Контроллер 1. Плата 1"));
    EXPECT_TRUE(mp.isDiscrete());
    // The source is made from the module's own identifier, taken as an input.
    EXPECT_EQ(mp.gidSource(), GID_Source(GID_Input(module->gid))) << "the module is its source";
    // The partly ticked complex and device above the module are only passed through on the way to
    // it and get no binding of their own.
    EXPECT_TRUE(DescribeComplex::find(GID_Complex(complex->gid)).gidDiagParameter().isEmpty());
    EXPECT_TRUE(deviceOf(first).gidDiagParameter().isEmpty());
    EXPECT_TRUE(deviceOf(second).gidDiagParameter().isEmpty());
    EXPECT_TRUE(parametersNamed(kSupervision + QStringLiteral(". P. Второй")).isEmpty());
}

TEST_F(HardwareGenerateTest, AComplexIsItsParametersSource)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfComplex* complex = addHwComplex(1, "Контроллер 1", driver);
    auto model = readyModel();
    const QModelIndex row = indexOf(*model, {kGroup, u("Драйвер"), u("Контроллер 1")});
    ASSERT_TRUE(tick(*model, row));
    // Its meters are ticked with it; only the complex's own binding is looked at here.
    model->customizeAll();
    const DescribeComplex c = DescribeComplex::find(GID_Complex(complex->gid));
    const DescribeParameter p = DescribeParameter::find(c.gidDiagParameter());
    // The parameter is checked for null first: with no binding, the name and source below would be
    // read from an empty description.
    ASSERT_FALSE(p.isNull());
    EXPECT_EQ(p.name(), kSupervision + QStringLiteral(". P. Контроллер 1"));
    // As with a module, the source is the node's own identifier taken as an input, here that of
    // the complex.
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Input(complex->gid)));
    EXPECT_TRUE(p.units().isEmpty());
}

TEST_F(HardwareGenerateTest, SpareParametersAreTakenInListOrderBeforeAnyIsAppended)
{
    const QString spare = SpareDescribeParameterList::signSpareParameter();
    // A spare parameter is known by the sign at the start of its name. Both spares are analog
    // while devices need discrete parameters, so this also shows that a spare of another type is
    // taken.
    addNamedParameter(100, (spare + QStringLiteral(" 1")).toUtf8().constData(), CDescribeOfParameter::TypeAnalog);
    addNamedParameter(101, (spare + QStringLiteral(" 2")).toUtf8().constData(), CDescribeOfParameter::TypeAnalog);
    CDescribeOfIUDevice* first = addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* second = addDriver(1, 21, "Второй", "IoHwProbe");
    CDescribeOfIUDevice* third = addDriver(1, 22, "Третий", "IoHwProbe");
    auto model = readyModel();
    // Ticking the group ticks the three devices under it, one more than there are spares.
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup})));
    model->customizeAll();

    // The spares go out in order: 1.100 to device 20 and 1.101 to device 21. Device 22 finds none
    // left and gets an appended parameter with a different identifier.
    EXPECT_EQ(deviceOf(first).gidDiagParameter(), GID_Par(1, 100));
    EXPECT_EQ(deviceOf(second).gidDiagParameter(), GID_Par(1, 101));
    const GID_Par appended = deviceOf(third).gidDiagParameter();
    EXPECT_FALSE(appended.isEmpty());
    EXPECT_NE(appended, GID_Par(1, 100));
    EXPECT_NE(appended, GID_Par(1, 101));
    const DescribeParameter reused = DescribeParameter::find(GID_Par(1, 100));
    EXPECT_TRUE(reused.isDiscrete()) << "prepared for its new type";
    EXPECT_EQ(reused.name(), kSupervision + QStringLiteral(". P. Драйвер"));
    // The log line carries the spare's former name, which the record no longer has after it was
    // renamed for the device.
    EXPECT_TRUE(logged({QStringLiteral("info:"), QStringLiteral("Use spare parameter"), spare + QStringLiteral(" 1")}));
    EXPECT_TRUE(logged({QStringLiteral("Use spare parameter"), spare + QStringLiteral(" 2")}));
}

TEST_F(HardwareGenerateTest, ADiagnosticIdentifierOfAMissingParameterIsKeptAndNothingIsNamed)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    // The identifier is not empty but no parameter has it, which is a different case from an
    // unbound device.
    changeRecord(driver, [](CDescribe& d) { static_cast<CDescribeOfIUDevice&>(d).gidDiagParameter = CGID_Par(1, 999); });
    auto model = readyModel();
    const QModelIndex row = indexOf(*model, {kGroup, u("Драйвер")});
    // The tree marks such a binding with its own background in column 2, before any run has taken
    // place.
    EXPECT_EQ(row.siblingAtColumn(2).data(Qt::BackgroundRole).value<QColor>(), QColor(255, 211, 211));
    ASSERT_TRUE(tick(*model, row));
    model->customizeAll();
    // A run makes a parameter only for an empty identifier. This one goes in as 1.999 and comes
    // out as 1.999, so no parameter of the device's name appears either.
    EXPECT_EQ(deviceOf(driver).gidDiagParameter(), GID_Par(1, 999));
    EXPECT_TRUE(parametersNamed(kSupervision + QStringLiteral(". P. Драйвер")).isEmpty());
}

TEST_F(HardwareGenerateTest, RecordsAnotherClientRemovesWhileARunWaitsAreSkipped)
{
    CDescribeOfIUDevice* kept = addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* gone = addDriver(1, 21, "Уходящий", "IoHwProbe");
    CDescribeOfComplex* complex = addHwComplex(2, "Контроллер 2", gone);
    CDescribeOfModul* module = addHwModule(2, 1, "Плата 1");
    auto model = readyModel<LateModel>();
    const QModelIndex group = indexOf(*model, {kGroup});
    // The whole branch must be in the tree before the run starts; otherwise its absence later
    // would prove nothing.
    ASSERT_TRUE(indexOf(*model, {kGroup, u("Уходящий"), u("Контроллер 2"), u("Плата 1")}).isValid());
    ASSERT_TRUE(tick(*model, group));

    // While the first new parameter is waited for, another client removes the second device's
    // module, complex and device; the parameter is listed once the tree has let them go.
    bool removed = false;
    // This is called from inside customizeAll and may be asked many times during one wait, so the
    // flag lets the removal happen once. Children are removed before their owners: module,
    // complex, then device.
    model->listed = [&](const GID_Par& gid) {
        if (!removed) {
            removed = true;
            EXPECT_TRUE(removeRecord(module));
            EXPECT_TRUE(removeRecord(complex));
            EXPECT_TRUE(removeRecord(gone));
        }
        // Holding the answer back until the row has left the tree makes the run go on with a tree
        // that has already changed. The wait must serve events for that to happen.
        return !indexOf(*model, {kGroup, u("Уходящий")}).isValid() && !DescribeParameter::find(gid).isNull();
    };
    model->customizeAll();
    // If the run had never waited, nothing would have been removed and the checks below would be
    // about an ordinary run.
    ASSERT_TRUE(removed) << "the run waited for its new parameter";
    EXPECT_FALSE(indexOf(*model, {kGroup, u("Уходящий")}).isValid());
    // The device that stayed is served in full, so losing its neighbour in the middle of a run
    // does not stop the run.
    EXPECT_FALSE(deviceOf(kept).gidDiagParameter().isEmpty());
    EXPECT_EQ(parametersNamed(kSupervision + QStringLiteral(". P. Драйвер")).size(), 1);
    EXPECT_TRUE(parametersNamed(kSupervision + QStringLiteral(". P. Уходящий")).isEmpty());
    EXPECT_TRUE(parametersNamed(kSupervision + QStringLiteral(". P. Контроллер 2")).isEmpty());
    // The run still comes to the removed nodes and logs each kind by itself, from the device down
    // to the meters, so a skipped record can be found in the log.
    EXPECT_TRUE(logged({QStringLiteral("Device"), QStringLiteral("is gone")}));
    EXPECT_TRUE(logged({QStringLiteral("Complex"), QStringLiteral("is gone")}));
    EXPECT_TRUE(logged({QStringLiteral("Module"), QStringLiteral("is gone")}));
    EXPECT_TRUE(logged({QStringLiteral("of meter"), QStringLiteral("is gone")}));
}

TEST_F(HardwareGenerateTest, TheWaitForANewParameterFollowsTheTimeScaleAndTheRunGoesOn)
{
    // A data server that never lists the new parameters: each wait lasts its whole (scaled) time.
    win::setTimeScale(1000);
    // Six devices, numbers 20 to 25, need six new parameters. With a scale of 1000 even six waits
    // that run to their end stay short.
    for (std::uint16_t n = 20; n < 26; ++n)
        addDriver(1, n, QStringLiteral("Драйвер %1").arg(n).toUtf8().constData(), "IoHwProbe");
    auto model = readyModel<LateModel>();
    model->listed = [](const GID_Par&) { return false; };
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup})));
    model->customizeAll();
    // The answer is asked for at least once for each of the six devices. The count is a lower
    // bound, because one wait may ask several times.
    EXPECT_GE(model->asked, 6) << "each new parameter was waited for";
    for (std::uint16_t n = 20; n < 26; ++n)
        EXPECT_EQ(parametersNamed(kSupervision + QStringLiteral(". P. Драйвер %1").arg(n)).size(), 1)
            << "after the wait the parameter is named all the same";
}

TEST_F(HardwareGenerateTest, AWaitServesEventsUntilTheDataServerListsTheParameter)
{
    // Scaled up, the wait would last far longer than the test: it ends because the parameter is
    // listed, which a timer of the event loop decides.
    win::setTimeScale(0.001);
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    auto model = readyModel<LateModel>();
    bool listedNow = false;
    // The timer starts once the model is ready, so loading does not use up its 50 ms. It can fire
    // only if the wait inside customizeAll serves events; a wait that blocked the loop would never
    // see the flag change.
    QTimer::singleShot(50, model.get(), [&] { listedNow = true; });
    model->listed = [&](const GID_Par&) { return listedNow; };
    ASSERT_TRUE(tick(*model, indexOf(*model, {kGroup})));
    model->customizeAll();
    // The run has returned with the flag set, so the timer fired during the wait, and the
    // parameter was then named as usual.
    EXPECT_TRUE(listedNow);
    EXPECT_EQ(parametersNamed(kSupervision + QStringLiteral(". P. Драйвер")).size(), 1);
}
