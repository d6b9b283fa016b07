// The reference, parameter, source and permission editors on the real data server: what they
// show, the set rule, their dialogs and the picker answered by script, the busy flag, and editors
// deleted while their menus and dialogs are open.
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/controls/tests/controlstesting.h"
#include "tests/support/testenv.h"
#include "core/plugin/qtplugins.h"
#include "widgets/dialogs/archivedialog.h"
#include "widgets/dialogs/recorddialogs.h"
#include "widgets/warningstyles.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

using namespace controlstest;

namespace {

// The tests' stand-ins of the picker and explorer plug-ins (ULVO_TEST_QTPLUGINS, else the build's).
QString testPlugins()
{
    return QString::fromStdString(testenv::testsFolder("ULVO_TEST_QTPLUGINS", "qtplugins"));
}

class ControlsReferences : public ControlsTest {
protected:
    void SetUp() override
    {
        ControlsTest::SetUp();
        // A fatal failure in SetUp() skips the test body, so a missing plug-in is reported once
        // here and not as a series of odd failures.
        ASSERT_TRUE(testenv::built(testPlugins().toStdString() + "/ParamPicker.so", "ULVO_TEST_QTPLUGINS"));
        ASSERT_TRUE(qtplugins::setTestFolder(testPlugins()));
        // The application outlives the fixtures, so what one test left would be seen by the next.
        // Setting an invalid QVariant removes a dynamic property, and the call counter starts
        // again from zero.
        for (const char* key : {"ulvo.test.picker.answer", "ulvo.test.picker.modal", "ulvo.test.picker.calls",
                                "ulvo.test.picker.flags", "ulvo.test.picker.filter", "ulvo.test.picker.parent"})
            qApp->setProperty(key, QVariant());
    }
    void TearDown() override
    {
        qtplugins::setTestFolder(QString());
        ControlsTest::TearDown();
    }
    static QString text(const ReferenceEditFrame& w) { return w.textLabel()->text(); }
    // A message is recognised as red by the colour in the label's rich text.
    static bool red(const ReferenceEditFrame& w) { return w.textLabel()->text().contains(QLatin1String("#aa0000")); }
};

} // namespace

TEST_F(ControlsReferences, TheArchiveEditorShowsItsReferenceAndKeepsTheSetRule)
{
    addArchive(5, "Main <b>archive</b>");
    ArchiveEditWidget w;
    QSignalSpy changes(&w, &ArchiveEditWidget::gidArchiveChanged);
    EXPECT_TRUE(red(w));
    EXPECT_TRUE(text(w).contains(QLatin1String("Archive is not attached")));
    EXPECT_FALSE(w.actionDetach()->isEnabled());
    w.actionDetach()->trigger();
    EXPECT_EQ(changes.count(), 0) << "detaching an empty reference is no change";
    w.setGidArchive(GID_Archive(5));
    // The set rule: setting the value that is already there announces nothing, so the count stays
    // 1.
    w.setGidArchive(GID_Archive(5));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(text(w), QStringLiteral("Main <b>archive</b>")) << "a record name is plain text";
    // With plain text the label shows the tags of a name as they are. Messages that use rich text
    // have to escape names instead.
    EXPECT_EQ(w.textLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(w.actionProperty()->isEnabled());
    // No archive 6 exists, but the reference is kept and announced all the same, which makes the
    // second change. Only the text and the property action show that the record is missing.
    w.setGidArchive(GID_Archive(6));
    EXPECT_EQ(text(w), QStringLiteral("Archive is not exist"));
    EXPECT_FALSE(w.actionProperty()->isEnabled());
    w.setExternalArchive(true);
    EXPECT_EQ(text(w), QStringLiteral("External archive"));
    EXPECT_FALSE(w.button()->isEnabled());
    EXPECT_EQ(changes.count(), 2) << "the external flag is no reference change";
    EXPECT_EQ(w.menu()->objectName(), QStringLiteral("menuArchiveEditWidget"));
}

TEST_F(ControlsReferences, DisablingAnEmptyEditorTurnsItsRedMessagePlain)
{
    ArchiveEditWidget archive;
    FolderEditWidget folder;
    IoDriverEditWidget driver;
    // The casts give the list one element type, as the three editors are different classes.
    for (QWidget* w : {static_cast<QWidget*>(&archive), static_cast<QWidget*>(&folder), static_cast<QWidget*>(&driver)})
        w->setEnabled(false);
    EXPECT_FALSE(red(archive));
    EXPECT_FALSE(red(folder));
    EXPECT_TRUE(red(driver)) << "the I/O driver editor keeps its red text";
    // The red comes back, so the message is built anew whenever the enabled state changes and is
    // not just stripped once.
    archive.setEnabled(true);
    EXPECT_TRUE(red(archive));
}

TEST_F(ControlsReferences, AttachingAnArchiveGoesThroughItsDialog)
{
    addArchive(5, "Main");
    ArchiveEditWidget w;
    QSignalSpy changes(&w, &ArchiveEditWidget::gidArchiveChanged);
    bool busyInside = false;
    answerDialogs([&](QDialog* d) {
        // The flag can only be seen while the dialog runs, so it is read here and checked after
        // the trigger has returned.
        busyInside = w.isBusy();
        auto* dialog = qobject_cast<ArchiveDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        // The dialog may not have a current record yet when it opens. Accepting before there is
        // one would leave the editor nothing to attach.
        EXPECT_TRUE(waitFor([&] { return dialog->currentDescribe().isValid(); }));
        return int(QDialog::Accepted);
    });
    w.actionAttach()->trigger();
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(w.isBusy());
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(w.gidArchive(), GID_Archive(5));

    answerDialogs([](QDialog*) { return int(QDialog::Rejected); });
    // Empties the reference first, so anything the cancelled dialog attached by mistake would
    // show.
    w.actionDetach()->trigger();
    w.actionAttach()->trigger();
    EXPECT_TRUE(w.gidArchive().isEmpty()) << "a cancelled dialog changes nothing";
    answerDialogs([](QDialog*) { return int(QDialog::Accepted); });
    w.actionCreate()->trigger();
    EXPECT_TRUE(w.gidArchive().isEmpty()) << "an accepted creation without a record changes nothing";
    // The list also proves the order, and that detaching opened no dialog.
    EXPECT_EQ(dialogClasses(), (QStringList{"ArchiveDialog", "ArchiveDialog", "CreateArchiveDialog"}));
}

TEST_F(ControlsReferences, TheFolderEditorShowsThePathOrTheMissingIdentifier)
{
    // Folder 1 lies at the top and folder 2 inside it, so the text is the path from the top,
    // joined by a backslash.
    addFolder(1, -1, "Plant");
    addFolder(2, 1, "Pumps <i>");
    FolderEditWidget w;
    w.setGidFolder(GID_Folder(2));
    EXPECT_EQ(text(w), QStringLiteral("Plant\\Pumps <i>"));
    EXPECT_TRUE(w.actionProperty()->isEnabled());
    // The brackets around the identifier belong to the message and are expected unescaped, unlike
    // in the I/O driver editor below.
    w.setGidFolder(GID_Folder(77));
    EXPECT_EQ(text(w), QStringLiteral("Unknown folder <GID 77>"));
    EXPECT_FALSE(w.actionProperty()->isEnabled());
}

TEST_F(ControlsReferences, TheIoDriverEditorEscapesNamesInItsMessagesAndTips)
{
    CDescribeOfIUDevice* tool = addDevice(0, 7, "Tool<i>", "DemoDevice");
    CDescribeOfIUDevice* driver = addDevice(0, 8, "Driver", "IoDriverDemo");
    // Only device 8 is given the driver type. Device 7 stays an ordinary device and serves as the
    // existing record of the wrong kind.
    DescribeDevice(driver).setType(DescribeDevice::Type::IoDriver);
    ASSERT_TRUE(DescribeDevice(driver).update());
    IoDriverEditWidget w;
    // No device 99 was added. The message is rich text, so its opening bracket has to arrive as an
    // entity or the identifier would vanish as a tag.
    w.setIoDriver(GID_Device(CGID_IUDevice(0, 99).AsValue()));
    EXPECT_TRUE(red(w));
    EXPECT_TRUE(text(w).contains(QLatin1String("I/O driver &lt;GID"))) << text(w).toStdString();
    w.setIoDriver(DescribeDevice(tool).gid());
    EXPECT_TRUE(text(w).contains(QLatin1String("<b>Tool&lt;i&gt;</b> is not I/O driver"))) << text(w).toStdString();
    EXPECT_TRUE(w.textLabel()->toolTip().contains(QLatin1String("Tool&lt;i&gt;")));
    // The record exists, yet its properties are not offered, because it is no I/O driver.
    EXPECT_FALSE(w.actionProperty()->isEnabled());
    w.setIoDriver(DescribeDevice(driver).gid());
    EXPECT_EQ(text(w), QStringLiteral("Driver"));
    EXPECT_TRUE(w.actionProperty()->isEnabled());
}

TEST_F(ControlsReferences, TheReceiverComparesTheParametersKindWithItsScope)
{
    // Starts before the editor is made, so the critical message expected further down is caught.
    LogCapture log;
    DescribeParameter analog = addParameter(40, 56, "temperature <b>");
    ReceiverEditWidget w;
    w.setGidParameter(analog.gid());
    EXPECT_EQ(text(w), QStringLiteral("temperature <b>"));
    EXPECT_FALSE(w.textLabel()->toolTip().contains(QLatin1String("does not match"))) << "scope 15 takes any kind";
    // The same name is raw in the label but escaped in the tooltip, which is read as rich text.
    EXPECT_TRUE(w.textLabel()->toolTip().contains(QLatin1String("temperature &lt;b&gt;")));
    // The scope is a set of bits, of which an analog parameter needs bit 1. Scopes 15, 1 and 3
    // contain it, while 2 does not, so the tooltip names the required type and the label gets the
    // warning style.
    w.setScopeParameter(2);
    EXPECT_TRUE(w.textLabel()->toolTip().contains(QLatin1String("required type 'Discrete'")));
    EXPECT_EQ(w.textLabel()->styleSheet(), styleWarningWidget());
    w.setScopeParameter(1);
    EXPECT_FALSE(w.textLabel()->toolTip().contains(QLatin1String("does not match")));
    EXPECT_EQ(w.textLabel()->styleSheet(), QString());
    w.setScopeParameter(3);
    EXPECT_FALSE(w.textLabel()->toolTip().contains(QLatin1String("does not match"))) << "analog|logic";
    // An empty scope matches no kind and has no type name. It is logged as critical, and the
    // tooltip falls back to 'UnknownType'.
    w.setScopeParameter(0);
    EXPECT_TRUE(log.has(QStringLiteral("critical"), QStringLiteral("Unsupported scope parameter")));
    EXPECT_TRUE(w.textLabel()->toolTip().contains(QLatin1String("'UnknownType'")));
    w.setGidParameter(GID_Par(0, 999));
    EXPECT_TRUE(text(w).contains(QLatin1String("Parameter GID:0.999 is not found")));
}

TEST_F(ControlsReferences, TheReceiverChoosesThroughThePicker)
{
    DescribeParameter analog = addParameter(41, 56, "level");
    ReceiverEditWidget w;
    QSignalSpy changes(&w, &ReceiverEditWidget::gidParameterChanged);
    w.setScopeParameter(1);
    // An empty list is the answer of a cancelled picker. The picker is still called once, with the
    // flags checked below.
    qApp->setProperty("ulvo.test.picker.answer", QVariantList());
    w.actionConnect()->trigger();
    EXPECT_EQ(qApp->property("ulvo.test.picker.calls").toInt(), 1);
    // The scope set above, 1, travels in the lowest bits of the flags.
    EXPECT_EQ(qApp->property("ulvo.test.picker.flags").toUInt(), 0x8001u);
    EXPECT_EQ(changes.count(), 0) << "a cancelled picker changes nothing";
    // The picker answers with a list of packed identifiers, which the editor has to turn back into
    // a parameter reference.
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{analog.gid().toUINT()});
    w.actionConnect()->trigger();
    ASSERT_EQ(changes.count(), 1);
    EXPECT_EQ(w.gidParameter(), analog.gid());
    w.actionDisconnect()->trigger();
    EXPECT_TRUE(w.gidParameter().isEmpty());
}

TEST_F(ControlsReferences, AMissingPickerIsReportedByABox)
{
    QTemporaryDir empty;
    // Points the loader at an empty folder in place of the one from SetUp(), so there is no picker
    // to load. TearDown() gives up this folder as well.
    ASSERT_TRUE(qtplugins::setTestFolder(empty.path()));
    OutflowEditWidget w;
    answerBoxes(1);
    w.actionConnect()->trigger();
    EXPECT_EQ(boxTexts(), QStringList{QStringLiteral("Can't create manager parameter")});
    EXPECT_TRUE(w.gidParameter().isEmpty());
    // The failing path must clear the busy flag too, or the editor would count as busy from then
    // on.
    EXPECT_FALSE(w.isBusy());
}

TEST_F(ControlsReferences, TheOutflowEditorNamesWhatIsWrongWithItsParameter)
{
    DescribeParameter analog = addParameter(42, 56, "a");
    DescribeParameter outflow = addParameter(43, 54, "o");
    OutflowEditWidget w;
    EXPECT_FALSE(w.actionDisconnect()->isEnabled());
    w.setGidParameter(analog.gid());
    EXPECT_TRUE(text(w).contains(QLatin1String("Parameter is not outflow")));
    // Unlike the I/O driver editor, this one still offers the properties of an existing record of
    // the wrong kind.
    EXPECT_TRUE(w.actionProperty()->isEnabled());
    w.setGidParameter(GID_Par(0, 4242));
    EXPECT_TRUE(text(w).contains(QLatin1String("&lt;0.4242&gt;. Parameter is not found"))) << text(w).toStdString();
    w.setGidParameter(outflow.gid());
    EXPECT_EQ(text(w), QStringLiteral("o"));
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{outflow.gid().toUINT()});
    // Clears the reference first. It already held the outflow parameter, so the picker's answer
    // could not be told from the old value.
    w.setGidParameter(GID_Par());
    w.actionConnect()->trigger();
    // No scope was set on this editor. It asks for outflow parameters by itself, with the bit 4
    // that the source editor's scope also uses for them.
    EXPECT_EQ(qApp->property("ulvo.test.picker.flags").toUInt(), 0x8004u);
    EXPECT_EQ(w.gidParameter(), outflow.gid());
}

TEST_F(ControlsReferences, TheSourceEditorOffersWhatItsScopeAllows)
{
    const CDescribeOfIUDevice* device = addDevice(0, 3, "Dev", "IoDriverDemo");
    addComplex(1, "K1", device->gid);
    SourceEditWidget w;
    // The scope decides which entries are enabled: 1 allows an input but neither module nor
    // complex, 2 allows all three, and 4 allows no input.
    w.setScopeParameter(1);
    EXPECT_TRUE(w.actionInput()->isEnabled());
    EXPECT_FALSE(w.actionModule()->isEnabled());
    EXPECT_FALSE(w.actionComplex()->isEnabled());
    w.setScopeParameter(2);
    EXPECT_TRUE(w.actionModule()->isEnabled());
    EXPECT_TRUE(w.actionComplex()->isEnabled());
    w.setScopeParameter(4);
    EXPECT_FALSE(w.actionInput()->isEnabled()) << "no input kind for an outflow parameter";
    // The scope is still 4, so it restricts the entries but not the setter. With 0xFF and 0xFFFF
    // in the other two places the source is shown by the name of complex 1 alone.
    w.setSource(GID_Source(GID_Input(CGID_Input(1, 0xFF, 0xFFFF))));
    EXPECT_EQ(text(w), QStringLiteral("K1"));
    // Nothing was added under 9, and with a 2 in the second place the message speaks of a module.
    w.setSource(GID_Source(GID_Input(CGID_Input(9, 2, 0xFFFF))));
    EXPECT_EQ(text(w), QStringLiteral("Unknown module"));
    w.setExternalSource(true);
    EXPECT_TRUE(text(w).startsWith(QLatin1String("External "))) << text(w).toStdString();
    // Lowers the whole text and restores the first word, so the comparison holds only if
    // everything after "External" is in lower case.
    EXPECT_EQ(text(w), text(w).toLower().replace(QLatin1String("external"), QLatin1String("External")));
    EXPECT_FALSE(w.button()->isEnabled());
    DescribeParameter donor = addParameter(44, 56, "donor");
    // The external flag had disabled the button, so it is taken back before the picker is used
    // again.
    w.setExternalSource(false);
    w.setScopeParameter(1);
    qApp->setProperty("ulvo.test.picker.answer", QVariantList{donor.gid().toUINT()});
    w.actionParameter()->trigger();
    EXPECT_EQ(qApp->property("ulvo.test.picker.flags").toUInt(), 0x8001u);
    // Proves only that a filter was handed over, not which parameters it lets through.
    EXPECT_NE(qApp->property("ulvo.test.picker.filter").value<quintptr>(), quintptr(0)) << "parameters without a source";
    ASSERT_TRUE(w.source().isParameter());
    EXPECT_EQ(w.source().gidParameter(), donor.gid());
}

TEST_F(ControlsReferences, ThePermissionEditorChangesOnlyWhatItsEntrySays)
{
    addStation(3, "North");
    PermissionEditWidget w;
    QSignalSpy changes(&w, &PermissionEditWidget::valueChanged);
    Permission enabled;
    enabled.setNegative(false);
    enabled.setStation(GID_Station(3));
    w.setValue(enabled);
    ASSERT_EQ(changes.count(), 1);
    w.setValue(enabled);
    EXPECT_EQ(changes.count(), 1);
    w.radioEnable()->click();
    EXPECT_EQ(changes.count(), 1) << "the checked radio again";
    // Choosing all stations drops station 3 but leaves the enabled state alone. The entry is then
    // checked and disabled, as choosing it again would change nothing.
    w.actionAll()->trigger();
    EXPECT_TRUE(w.value().isAll());
    EXPECT_FALSE(w.value().isNegative());
    EXPECT_TRUE(w.actionAll()->isChecked());
    EXPECT_FALSE(w.actionAll()->isEnabled());
    w.radioDisable()->click();
    EXPECT_TRUE(w.value().isNegative());
    bool busyInside = false;
    DescribeStation chosen;
    answerDialogs([&](QDialog* d) {
        busyInside = w.isBusy();
        auto* dialog = qobject_cast<StationDialog*>(d);
        EXPECT_NE(dialog, nullptr);
        EXPECT_TRUE(waitFor([&] { return dialog->currentDescribe().isValid(); }));
        // Copies the record out of the dialog, so the checks do not depend on which station the
        // dialog made current.
        chosen = dialog->currentDescribe();
        return int(QDialog::Accepted);
    });
    w.actionStation()->trigger();
    EXPECT_TRUE(busyInside) << "the station dialog sets the busy flag";
    ASSERT_TRUE(w.value().isStation());
    EXPECT_EQ(w.value().station(), chosen.gid());
    // The state was set to disabled before the dialog, and the chosen station must not reset it.
    EXPECT_TRUE(w.value().isNegative()) << "the disabled state stays";
    EXPECT_TRUE(w.label()->text().contains(chosen.name().toHtmlEscaped()));
}

TEST_F(ControlsReferences, ACellEditorIsNotClosedUnderItsOwnDialog)
{
    addArchive(5, "Main");
    // Hosts the editor as a cell editor in a view and counts how often it is closed. The cell
    // starts with an empty reference.
    CellHost host([](QWidget* parent) { return new ArchiveEditWidget(parent); }, QVariant::fromValue(GID_Archive()));
    QApplication::setActiveWindow(&host.view());
    auto* editor = qobject_cast<ArchiveEditWidget*>(host.edit(0));
    ASSERT_NE(editor, nullptr);
    editor->button()->setFocus();
    serve();
    // Minus one stays if the dialog never ran, so the expected zero cannot come from a handler
    // that was not called.
    int closesInside = -1;
    answerDialogs([&](QDialog* d) {
        // Moves the focus away from the button, first to the dialog and then to the view, which
        // without a dialog would end the edit.
        d->setFocus();
        host.view().setFocus();
        serve();
        closesInside = host.closes();
        return int(QDialog::Rejected);
    });
    editor->actionAttach()->trigger();
    EXPECT_EQ(closesInside, 0) << "focus left the button while the dialog was open";
    // The dialog may have taken the activation, and focus changes need an active window. The same
    // move to the view must now close the editor, so the protection ended with the dialog.
    QApplication::setActiveWindow(&host.view());
    editor->button()->setFocus();
    serve();
    host.view().setFocus();
    serve();
    EXPECT_EQ(host.closes(), 1) << "after the dialog, leaving the editor ends the edit";
}

TEST_F(ControlsReferences, EditorsDeletedUnderTheirDialogsAndMenusTouchNothingAfterwards)
{
    addArchive(5, "Main");
    addStation(3, "North");
    {
        auto* w = new ArchiveEditWidget();
        w->show();
        // Each handler deletes its editor and then accepts, since acceptance is the path on which
        // the editor would go on to store the choice. It refers to a local of its block and is
        // replaced before the next dialog opens.
        answerDialogs([&](QDialog*) {
            delete w;
            return int(QDialog::Accepted);
        });
        w->actionAttach()->trigger();
    }
    {
        auto* w = new PermissionEditWidget();
        answerDialogs([&](QDialog*) {
            delete w;
            return int(QDialog::Accepted);
        });
        w->actionStation()->trigger();
    }
    {
        auto* w = new FolderEditWidget();
        answerDialogs([&](QDialog*) {
            delete w;
            return int(QDialog::Accepted);
        });
        w->actionAttach()->trigger();
    }
    {
        auto* w = new ReceiverEditWidget();
        w->show();
        // popup() returns at once, so the editor can be deleted here while its menu is still open.
        w->menu()->popup(QPoint(0, 0));
        serve();
        delete w;
    }
    {
        auto* w = new SourceEditWidget();
        // The complex entry is disabled under scope 1, so a scope that allows it is set before it
        // is triggered.
        w->setScopeParameter(2);
        answerDialogs([&](QDialog*) {
            delete w;
            return int(QDialog::Accepted);
        });
        w->actionComplex()->trigger();
    }
    serve();
    // The archive, permission, folder and source editors ran one dialog each. The receiver only
    // opened its menu.
    EXPECT_EQ(dialogsRun(), 4);
}
