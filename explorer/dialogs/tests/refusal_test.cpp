// Refusals of the data server (the in-memory double, which can be made to refuse): a refused
// Apply or OK keeps the property dialog open with its mark, a refused append keeps the creation
// dialog open with its form; the list's reason is shown first, then the dialog's own message.
// The double holds no record of this station: the frame then keeps the lowest level.
#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/model/describefolder.h"
#include "core/lists/describeconnectionlist.h"
#include "explorer/tables/connectionmodel.h"
#include "explorer/tables/describeviews.h"
#include "platform/ui/messagebox.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "explorer/controls/parameterreference.h"
#include "tests/support/inmemory.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

#include <cstring>
#include <functional>
#include <memory>

using namespace dialogstest;

namespace {

// Shared ground for the refusal tests. Each test opens a dialog, tells the in-memory store to
// refuse one list with a reason text, clicks a button and then reads three things: the recorded
// message boxes, the state of the dialog and, in several tests, the store itself. A refusal
// belongs to the store and not to a dialog, so it lasts until acceptChanges().
class Refusals : public DialogsTest {
protected:
    void SetUp() override
    {
        // The base set-up comes first, since the folder is added to what it prepares. Folder 1 is
        // the one record each test starts with: the folder tests edit it or create under it.
        DialogsTest::SetUp();
        addFolder(1, -1, "Цех");
    }
    void TearDown() override
    {
        // Several tests end with their refusal still set, and a failed ASSERT can leave a test
        // early. gtest calls TearDown in both cases, so a refusal doesn't reach the next test.
        inmemory::store().acceptChanges();
        DialogsTest::TearDown();
    }
};

// Three clicks on one dialog: a refused Apply, a refused OK, then an accepted OK. The name is
// typed once, so the last click can store "Цех 2" only if both refusals left the edit in place.
TEST_F(Refusals, ARefusedApplyAndOkKeepTheDialogOpenAndMarked)
{
    PropertyFolderDialog d(DescribeFolder::find(GID_Folder(1)), nullptr);
    d.show();
    settle();
    EXPECT_EQ(d.levelAccess(), LevelAccess()) << "no own station record: the lowest level";
    inmemory::store().refuseChanges(CGID_List::GetGID_ListOfFolder(), "folders locked");
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Цех 2"));

    QTest::mouseClick(button(&d, QDialogButtonBox::Apply), Qt::LeftButton);
    // A property dialog adds no message of its own here: one refused commit gives one box with the
    // list's reason, where the creation dialogs below give two. ASSERT is used because first()
    // needs a non-empty list.
    ASSERT_EQ(boxTexts().size(), 1);
    EXPECT_TRUE(boxTexts().first().contains(QStringLiteral("folders locked"))) << boxTexts().first().toStdString();
    EXPECT_TRUE(d.isModifiedMark());
    // Apply stays enabled and the change bar stays visible, so the user can try again without
    // touching a field.
    EXPECT_TRUE(button(&d, QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(child<QWidget>(&d, "widgetApplyChange")->isVisible());
    // Reads the stored record and not the dialog: the refused commit must leave the old name
    // there.
    EXPECT_EQ(storedFolder(1).name, QStringLiteral("Цех"));

    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    // The box record isn't cleared between the clicks, so the count runs on: 1 from Apply plus 1
    // from OK makes 2.
    EXPECT_EQ(boxTexts().size(), 2);
    EXPECT_TRUE(d.isVisible()) << "a refused OK keeps the dialog and its edits";
    EXPECT_TRUE(d.isModifiedMark());
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), QStringLiteral("Цех 2"));

    inmemory::store().acceptChanges();
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(storedFolder(1).name, QStringLiteral("Цех 2"));
}

// The dialog's describe() is the handle of the appended record. It must stay invalid after the
// refusal and become valid after the accepted OK, which is how a caller can tell the two outcomes
// apart.
TEST_F(Refusals, ARefusedFolderAppendKeepsTheCreationDialogOpen)
{
    CreateFolderDialog d(DescribeFolder::find(GID_Folder(1)), nullptr);
    d.show();
    inmemory::store().refuseChanges(CGID_List::GetGID_ListOfFolder(), "no more folders");
    retype(child<QLineEdit>(&d, "lineEditName"), QStringLiteral("Новая"));
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.describe().isValid());
    const QStringList texts = boxTexts();
    // The order matters as much as the count: texts[0] carries the reason from the list, texts[1]
    // is the dialog's own sentence. The ASSERT guards both index accesses.
    ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("no more folders"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("Folder is not appended!"));
    EXPECT_EQ(child<QLineEdit>(&d, "lineEditName")->text(), QStringLiteral("Новая"));
    // The list still holds just the folder from SetUp, so the refused append left no half-made
    // record behind.
    EXPECT_EQ(storedFolderNames(), QStringList{QStringLiteral("Цех")});

    inmemory::store().acceptChanges();
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    ASSERT_TRUE(d.describe().isValid());
    // The new folder's parent is 1, the folder given to the constructor, so the parent survives
    // the refused attempt too.
    EXPECT_EQ(storedFolder(d.describe().gid().toUINT()).parent, 1u);
}

TEST_F(Refusals, ARefusedAlgorithmAppendKeepsTheCreationDialogOpen)
{
    CreateAlgorithmDialog d(nullptr);
    d.show();
    inmemory::store().refuseChanges(CGID_List::GetGID_ListOfAlgorithm(), "no more algorithms");
    retype(child<QLineEdit>(&d, "editName"), QStringLiteral("Смеситель"));
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.describe().isValid());
    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("no more algorithms"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("Algorithm is not appended!"));
    // No algorithm is seeded in this test, so an empty record list shows that the refused append
    // stored nothing.
    EXPECT_TRUE(modeltest::FixtureStore::records(CGID_List::GetGID_ListOfAlgorithm()).empty());
}

TEST_F(Refusals, ARefusedArchiveAppendKeepsTheCreationDialogOpen)
{
    CreateArchiveDialog d(nullptr);
    d.show();
    inmemory::store().refuseChanges(CGID_List::GetGID_ListOfArchive(), "no more archives");
    QTest::keyClicks(child<QLineEdit>(&d, "editName"), QStringLiteral("Trends"));
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.describe().isValid());
    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("no more archives"))) << texts[0].toStdString();
    EXPECT_EQ(texts[1], QStringLiteral("Archive is not appended!"));
}

// The blocks limit the life of each dialog: the station dialog is destroyed before the connection
// dialog is made.
TEST_F(Refusals, ARefusedStationOrConnectionAppendKeepsTheDialogOpen)
{
    {
        CreateStationDialog d(nullptr);
        d.show();
        auto* ids = d.findChild<QComboBox*>(QStringLiteral("comboBoxID"));
        EXPECT_EQ(ids->currentText(), QStringLiteral("1")) << "with no station the list offers 1";
        // The field already offers "1". Clearing it first makes the typed id exactly 5, whatever
        // the field held.
        ids->lineEdit()->clear();
        QTest::keyClicks(ids->lineEdit(), QStringLiteral("5"));
        QTest::keyClicks(child<QLineEdit>(&d, "editName"), QStringLiteral("Desk"));
        QTest::keyClicks(child<QLineEdit>(&d, "editIpAddress"), QStringLiteral("127.0.0.5"));
        QTest::keyClicks(child<QLineEdit>(&d, "lineEditProject"), QStringLiteral("PlantA"));
        // A click on a disabled button does nothing. Without this check an incomplete form would
        // show up below as missing message boxes and look like a fault in the refusal.
        ASSERT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
        inmemory::store().refuseChanges(CGID_List::GetGID_ListOfStation(), "stations locked");
        QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.describe().isValid());
        ASSERT_EQ(boxTexts().size(), 2) << boxTexts().join('\n').toStdString();
        EXPECT_TRUE(boxTexts()[0].contains(QStringLiteral("stations locked")));
        EXPECT_EQ(boxTexts()[1], QStringLiteral("Station is not appended!"));
        // back() is the last box shown, the dialog's own message; the size check above makes sure
        // there is one.
        EXPECT_EQ(win::messageBoxRecord().back().request.caption, QStringLiteral("Error"));
    }
    // Drops the two station boxes, so the next block counts its own from zero. Otherwise it would
    // find 4 and read the station texts at indexes 0 and 1.
    win::clearMessageBoxRecord();
    {
        CreateConnectDialog d(nullptr);
        d.show();
        QTest::keyClicks(d.findChild<QComboBox*>(QStringLiteral("comboBoxID"))->lineEdit(), QStringLiteral("7"));
        QTest::keyClicks(child<QLineEdit>(&d, "editName"), QStringLiteral("Line"));
        QTest::keyClicks(child<QLineEdit>(&d, "editIpAddress"), QStringLiteral("127.0.0.7"));
        // Connections are appended to the list of registrators, so that is the list to refuse
        // here.
        inmemory::store().refuseChanges(CGID_List::GetGID_ListOfRegistrator(), "links locked");
        QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(boxTexts().size(), 2) << boxTexts().join('\n').toStdString();
        EXPECT_TRUE(boxTexts()[0].contains(QStringLiteral("links locked")));
        EXPECT_EQ(boxTexts()[1], QStringLiteral("Connect is not appended!"));
    }
}

TEST_F(Refusals, ARefusedParameterAppendKeepsTheDialogOpen)
{
    // The name comes in through the constructor, so OK can be clicked without typing anything. The
    // folder is a default GID_Folder().
    CreateParameterDialog d(QStringLiteral("P1"), GID_Folder(), 15, nullptr);
    d.show();
    inmemory::store().refuseChanges(CGID_List::GetGID_ListOfParameter(), "parameters locked");
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(d.describe().isValid());
    ASSERT_EQ(boxTexts().size(), 2) << boxTexts().join('\n').toStdString();
    EXPECT_TRUE(boxTexts()[0].contains(QStringLiteral("parameters locked")));
    EXPECT_EQ(boxTexts()[1], QStringLiteral("Describe of parameter is not appended!"));
}

TEST_F(Refusals, TheConnectionDialogShowsTheLinksCounters)
{
    // The link's counters are the running link's: the real server keeps them from its clients'
    // records, the double shows what it holds.
    auto* live = addCountedLink();
    ASSERT_NE(live, nullptr);
    DescribeConnection handle;
    // Finds the handle of the added link by its record id. With no match the handle stays
    // default-made and the ASSERT below stops the test before a dialog is opened on it.
    for (const DescribeConnection& c : DescribeConnectionList().toList())
        if (c.idRecord() == live->idRecord)
            handle = c;
    ASSERT_TRUE(handle.isValid());
    auto d = std::make_unique<PropertyConnectionDialog>(handle, nullptr);
    d->show();
    settle();
    EXPECT_EQ(d->objectName(), QStringLiteral("PropertyRegistratorDialog"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property connection \"Line 7\""));
    EXPECT_EQ(child<QLabel>(d.get(), "labelId")->text(), QStringLiteral("7"));
    EXPECT_EQ(child<QLineEdit>(d.get(), "editIpAddress")->text(), QStringLiteral("127.0.0.7"));
    EXPECT_EQ(child<QSpinBox>(d.get(), "spinBoxIpPort")->value(), 50000);
    // The two counters differ by one byte, 2^20 - 1 and 2^20, so swapped labels would be noticed
    // if their texts differ. The expected texts come from formatBytes itself: this checks which
    // counter reaches which label and not the format.
    EXPECT_EQ(child<QLabel>(d.get(), "labelReceived")->text(), ConnectionDescribeModel::formatBytes(1048575));
    EXPECT_EQ(child<QLabel>(d.get(), "labelSended")->text(), ConnectionDescribeModel::formatBytes(1048576));
    EXPECT_EQ(child<QLabel>(d.get(), "labelTest")->text(), QStringLiteral("12"));
    EXPECT_EQ(child<QLabel>(d.get(), "labelSilent")->text(), QStringLiteral("3 sec."));
    EXPECT_EQ(child<QLabel>(d.get(), "labelLastError")->text(), QStringLiteral("<b>refused</b>"));
    // A QLabel left on automatic format would take the tags as rich text and show a bold word.
    // Plain text shows the record's characters as they are, which the text check alone can't
    // prove.
    EXPECT_EQ(child<QLabel>(d.get(), "labelLastError")->textFormat(), Qt::PlainText) << "record texts plain";
    // Filling the fields from the record must not count as an edit by the user.
    EXPECT_FALSE(d->isModifiedMark());
}

// A refused append of a driver-served object or a device keeps its creation dialog open with the
// form as typed; the same OK succeeds once the data server accepts.
TEST_F(Refusals, RefusedAppendsOfDevicesComplexesModulesAndInputsKeepTheirDialogsOpen)
{
    addDevice(0, 5, "Драйвер", "IoNone", ETypeIUDevice(4));
    const DescribeDevice device = DescribeDevice::find(GID_Device(0, 5));
    ASSERT_TRUE(device.isValid());

    // One round for one dialog: refuse, type, OK, check, accept, OK again. The list is the one the
    // dialog appends to, lineEdit the object name of the field to fill, message the dialog's own
    // sentence. A failed ASSERT leaves just this lambda, so the dialogs after it are still tried.
    auto attempt = [&](QDialog* d, const CGID_List& list, const char* lineEdit, const QString& text,
                       const QString& message, const std::function<bool()>& appended) {
        // Adds the expected message to each failure in this round, which tells the four dialogs
        // apart.
        SCOPED_TRACE(message.toStdString());
        win::clearMessageBoxRecord();
        d->show();
        inmemory::store().refuseChanges(list, "locked for test");
        retype(child<QLineEdit>(d, lineEdit), text);
        QTest::mouseClick(button(d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_TRUE(d->isVisible()) << "a refusal keeps the dialog";
        // A function and not a bool, because the answer is needed twice and must change: false
        // after the refusal, true after the accepted OK.
        EXPECT_FALSE(appended());
        const QStringList texts = boxTexts();
        ASSERT_EQ(texts.size(), 2) << texts.join('\n').toStdString();
        EXPECT_TRUE(texts[0].contains(QStringLiteral("locked for test"))) << texts[0].toStdString();
        EXPECT_EQ(texts[1], message);
        EXPECT_EQ(child<QLineEdit>(d, lineEdit)->text(), text);
        inmemory::store().acceptChanges();
        QTest::mouseClick(button(d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        EXPECT_TRUE(appended());
    };

    CreateComplexDialog complexDialog(device, nullptr);
    attempt(&complexDialog, CGID_List::GID_ListOfComplex, "editName", QStringLiteral("Комплекс"),
            QStringLiteral("Complex is not appended!"), [&] { return complexDialog.describe().isValid(); });
    // The double makes no child lists: the complex and module of the other two come seeded.
    addComplex(1, "Комплекс 1", CGID_IUDevice(0, 5));
    addModule(1, 1, "Модуль 1");
    // The address form of the driver objects: the parts below the wanted level are filled with
    // ones. Complex 1 is (1, 0xFF, 0xFFFF), its module 1 is (1, 1, 0xFFFF) and input 0 of that
    // module is (1, 1, 0).
    const DescribeComplex complex = DescribeComplex::find(GID_Complex(GID_Input(1, 0xFF, 0xFFFF)));
    ASSERT_TRUE(complex.isValid());

    CreateModuleDialog moduleDialog(complex, nullptr);
    // Modules belong to their complex and inputs to their module, so the list to refuse is asked
    // from the parent. Complexes and devices use one fixed list each.
    attempt(&moduleDialog, complex.gidListModule().toCGID_List(), "editName", QStringLiteral("Модуль"),
            QStringLiteral("Module is not appended!"), [&] { return moduleDialog.describe().isValid(); });
    addInput(1, 1, 0, "Вход 0", EInterface(852));
    const DescribeModule module = DescribeModule::find(GID_Module(GID_Input(1, 1, 0xFFFF)));
    ASSERT_TRUE(module.isValid());

    CreateInputDialog inputDialog(module, nullptr);
    // The lambda fills a single line edit, so other fields of a form are set before it is called.
    inputDialog.findChild<QComboBox*>(QStringLiteral("editDataType"))->setCurrentText(QStringLiteral("bool"));
    attempt(&inputDialog, module.gidListInput().toCGID_List(), "editName", QStringLiteral("Вход"),
            QStringLiteral("Input is not appended!"), [&] { return inputDialog.describe().isValid(); });

    CreateDeviceDialog deviceDialog(DescribeDevice::Type::UserTool, nullptr);
    deviceDialog.findChild<QComboBox*>(QStringLiteral("comboBoxLibraryName"))->setCurrentText(QStringLiteral("Tool"));
    attempt(&deviceDialog, CGID_List::GID_ListOfIUDevice, "editName", QStringLiteral("Инструмент"),
            QStringLiteral("Device is not appended!"), [&] { return deviceDialog.describe().isValid(); });
}

// The input dialog exchanges its receiver only after its own commit: a refused input commit changes
// no parameter; a refused parameter commit is reported while the input keeps its new reference.
TEST_F(Refusals, TheReceiverExchangeFollowsTheInputsCommit)
{
    addComplex(1, "Комплекс", CGID_IUDevice());
    addModule(1, 1, "Модуль");
    addInput(1, 1, 0, "Клапан", EInterface(852));
    CDescribeOfParameter* p = addParameter(1, 5, "Приёмник", "R");
    ASSERT_NE(p, nullptr);
    // Changes the type in the stored record itself. The cast holds because the list and the record
    // id are those of the parameter just added.
    ASSERT_TRUE(change(p->gidListOwner, p->idRecord, [](CDescribe& r) {
        static_cast<CDescribeOfParameter&>(r).type = CDescribeOfParameter::TypeDiscrete;
    }));
    const DescribeModule module = DescribeModule::find(GID_Module(GID_Input(1, 1, 0xFFFF)));
    DescribeInput input = DescribeInput::find(GID_Input(1, 1, 0));
    ASSERT_TRUE(module.isValid() && input.isValid());
    // Address and type are committed before the dialog opens, so the receiver is the one edit the
    // dialog has to commit.
    input.setExtAddress(QStringLiteral("X0"));
    input.setExtType(QStringLiteral("bool"));
    ASSERT_TRUE(input.update());
    // "1.5" names the parameter added above as (1, 5).
    const GID_Par receiver(QStringLiteral("1.5"));

    PropertyInputDialog d(input, nullptr);
    d.show();
    settle();
    d.findChild<ReceiverEditWidget*>(QStringLiteral("editReceiver"))->setGidParameter(receiver);
    ASSERT_TRUE(d.isModifiedMark());

    // First half: with the input's list refused, Apply must stop before the exchange. The
    // parameter's source is still the empty GID_Source() and the mark stays, so the same edit can
    // be applied again.
    inmemory::store().refuseChanges(module.gidListInput().toCGID_List(), "inputs locked");
    QTest::mouseClick(button(&d, QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_TRUE(d.isModifiedMark());
    EXPECT_TRUE(DescribeParameter::find(receiver).gidSource() == GID_Source()) << "no parameter changed";
    inmemory::store().acceptChanges();

    win::clearMessageBoxRecord();
    // Second half: inputs are accepted again and the parameters are refused. The same Apply now
    // commits the input, which clears the mark and stores receiver 1.5, and fails at the parameter
    // that follows.
    inmemory::store().refuseChanges(CGID_List::GID_ListOfParameter, "parameters locked");
    QTest::mouseClick(button(&d, QDialogButtonBox::Apply), Qt::LeftButton);
    EXPECT_FALSE(d.isModifiedMark()) << "the input's own commit went through";
    EXPECT_TRUE(DescribeInput::find(GID_Input(1, 1, 0)).gidParameter() == receiver);
    const QStringList texts = boxTexts();
    // The number and order of boxes are left open here; it is enough that one of them carries the
    // reason.
    ASSERT_FALSE(texts.isEmpty()) << "the refused parameter commit is reported";
    EXPECT_TRUE(texts.join('\n').contains(QStringLiteral("parameters locked"))) << texts.join('\n').toStdString();
}

} // namespace
