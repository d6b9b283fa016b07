// The parameter lock dialog of a model on the real data server (offscreen): its rows name the
// parameter as "<station.number> name" when it opens and after a state change, the buttons follow
// the selected rows' states, and its size is kept below the space's registry entry. Its lock and
// unlock reach the parameter's driver at the server, and the locked state comes back to the model.
#include "testspace.h"

// Before the data server's fixtures, whose names would make the event source's base ambiguous.
#include "modelspace_mfc/dialogs/lockdialog.h"

#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "modelspace_mfc/tests/driverproxy.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "platform/ui/dialogs.h"
#include "platform/winreg/regsettings.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>

#include <cstring>
#include <map>
#include <vector>

using namespace phm;
using testsupport::pumpUntil;

namespace {

// QApplication keeps a reference to argc and the pointer to argv, so both are static and outlive
// the call. The name is an array because argv wants writable characters. The instance is made on
// the first call and not deleted.
QApplication& gui()
{
    static int argc = 1;
    static char name[] = "schemespace_lock_test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// The application is created before the base fixture is set up, so that it exists when the dialogs
// are opened.
class LockDialog : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        gui();
        RuntimeTest::SetUp();
        tree->SetAlarm(1);
    }
    void TearDown() override
    {
        // The sinks capture the locals of a test by reference, and these are gone by now; a dialog
        // opened later must not reach them.
        win::setDialogSink({});
        RuntimeTest::TearDown();
    }
    // Adds a parameter at the server and keeps its tree node under its number, where a test finds
    // it to attach a driver. The id handed back comes from the record that AddParameter returns,
    // not from the image passed in.
    GID_Par analog(std::uint16_t number, const char* name)
    {
        CDescribeOfParameter* image = paramtest::NewAnalog(1, number);
        std::strcpy(image->name, name);
        image->propertyAnalog.borderH = 8;
        image->propertyAnalog.activeBorders = 8;
        CDescribeOfParameter* record = AddParameter(image);
        nodes[number] = tree->FindParameterNode(record->gid.AsValue());
        return GID_Par(record->gid);
    }
    std::map<std::uint16_t, CTreeObjectNode*> nodes;
};

} // namespace

// The checks run inside the dialog sink, since the dialog lives only while lockParameters() is
// running. The same sink serves two runs: two rows for the root, none for the empty model.
TEST_F(LockDialog, RowsNameTheParameterAndFollowItsStateAndButtonsFollowTheSelection)
{
    const GID_Par level = analog(7, "level");
    const GID_Par alpha = analog(9, "alpha");
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    RootModelPtr root(new RootModel(QStringLiteral("Plant"), UniqueId(1)));
    space._slotCreateModel(root, nullptr);
    // Registered before alpha, the reverse of the expected rows, so the order checked below can't
    // come from the registration.
    root->registerComponent(level);
    root->registerComponent(alpha);
    ModelPtr empty(new Model(QStringLiteral("Empty"), UniqueId(2)));
    space._slotCreateModel(empty, root);

    ValueSourceParameter writer;
    ASSERT_TRUE(writer.open(level, AbstractValueSource::OnlyForFireEvent));
    // Gives the parameter a value before the dialog opens, so its row starts from a live state.
    ASSERT_TRUE(writer.fireEvent(2.0f));

    int runs = 0;
    QStringList firstRows;
    QString afterChange;
    // Answers in place of a user. It returns a value, so ASSERT can't be used inside, and a dialog
    // of the wrong type is handled by an early return.
    win::setDialogSink([&](const win::DialogRequest& r) {
        ++runs;
        auto* dialog = dynamic_cast<CDlgLockParameter*>(r.dialog);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return win::DialogAnswer{};
        QTreeWidget* list = dialog->list();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            firstRows << list->topLevelItem(row)->text(0);
        if (list->topLevelItemCount() == 2) {
            EXPECT_FALSE(dialog->lockButton()->isEnabled()) << "nothing selected";
            // A change at the server refreshes the row, which keeps its name.
            const QString before = list->topLevelItem(1)->text(1);
            // Row 1 is "level". Its value goes from 2.0 to 9.5, and the text in column 1 shows
            // when the change has come through the server.
            writer.fireEvent(9.5f);
            EXPECT_TRUE(pumpUntil([&] { return list->topLevelItem(1)->text(1) != before; }))
                << list->topLevelItem(1)->text(1).toStdString();
            afterChange = list->topLevelItem(1)->text(0);
            list->topLevelItem(1)->setSelected(true);
            EXPECT_TRUE(dialog->lockButton()->isEnabled()) << "a live state can be locked";
            EXPECT_FALSE(dialog->unlockButton()->isEnabled());
            // A locked state (3) can be unlocked, one without data (0) neither.
            CParameterLocker* locker = dialog->lockers().at(1).get();
            // The state is written straight into the locker's event and refresh() is called by
            // hand, so the buttons can be tried in each state without a round trip to the server.
            // The row has to stay selected, as the buttons follow the selection.
            locker->source().event().m_State = CStateObject(3);
            dialog->refresh(locker);
            EXPECT_FALSE(dialog->lockButton()->isEnabled());
            EXPECT_TRUE(dialog->unlockButton()->isEnabled());
            locker->source().event().m_State = CStateObject(0);
            dialog->refresh(locker);
            EXPECT_FALSE(dialog->lockButton()->isEnabled());
            EXPECT_FALSE(dialog->unlockButton()->isEnabled());
            // Resized before the dialog closes; the stored width and height are looked up in the
            // registry once lockParameters() has returned.
            dialog->resize(dialog->size() + QSize(50, 40));
        } else {
            EXPECT_FALSE(dialog->lockButton()->isEnabled());
            // Called directly, since the button is disabled: both calls have to cope with an empty
            // list.
            dialog->lockSelected();
            dialog->unlockSelected();
        }
        dialog->closeButton()->click();
        return win::DialogAnswer{};
    });
    root->lockParameters();
    ASSERT_EQ(runs, 1);
    // Analog parameters by name: "alpha" before "level".
    EXPECT_EQ(firstRows, (QStringList{QStringLiteral("<%1> alpha").arg(alpha.toString()),
                                      QStringLiteral("<%1> level").arg(level.toString())}));
    EXPECT_EQ(afterChange, QStringLiteral("<%1> level").arg(level.toString()));

    // The size lives below the space's own entry.
    auto custom = win::openRegistrySettings(space.getRegEntry() + QStringLiteral("\\Custom"));
    EXPECT_GT(custom->value(QStringLiteral("dialog_8013_cx")).toInt(), 0);
    EXPECT_GT(custom->value(QStringLiteral("dialog_8013_cy")).toInt(), 0);

    // A model without components: an empty list.
    firstRows.clear();
    empty->lockParameters();
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(firstRows.isEmpty());
    // The writer and the models' tree are let go here, while the fixture's server is still
    // running.
    writer.close();
    space.children().Destroy(false);
}

// Follows one lock around the full circle: dialog, server, driver, then the reported state back to
// the dialog and the model.
TEST_F(LockDialog, ALockAndAnUnlockReachTheServerAndTheLockedStateComesBackToTheModel)
{
    const GID_Par level = analog(7, "level");
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    RootModelPtr root(new RootModel(QStringLiteral("Plant"), UniqueId(1)));
    space._slotCreateModel(root, nullptr);
    root->registerComponent(level);
    // Lets the model's component receive values from the server; stateCode below reads what has
    // arrived there, apart from what the dialog sees.
    space.openComponents();
    ValueSourceParameter writer;
    ASSERT_TRUE(writer.open(level, AbstractValueSource::OnlyForFireEvent));
    ASSERT_TRUE(writer.fireEvent(2.0f));
    const ComponentPtr component = root->components().first();
    // Keeps the low five bits of the state byte, so further bits do not disturb the comparison:
    // 0x23 and 0x03 both give 3.
    auto stateCode = [&] { return unsigned(std::uint8_t(component->eventSource().value().m_State)) & 0x1F; };
    ASSERT_TRUE(pumpUntil([&] { return stateCode() == CStateObject::StateNormal; })) << stateCode();
    DriverProxy* driver = DriverProxy::Make();
    ASSERT_NE(nodes[7], nullptr);
    // Attached to the node of parameter 7 before the dialog opens, so that the lock finds it and
    // its list of commands starts empty.
    driver->Attach(nodes[7]);

    bool locked = false;
    bool lockedInModel = false;
    bool unlocked = false;
    win::setDialogSink([&](const win::DialogRequest& r) {
        auto* dialog = dynamic_cast<CDlgLockParameter*>(r.dialog);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return win::DialogAnswer{};
        // The dialog's locker has a source of its own, which may reach the normal state later than
        // the model did.
        EXPECT_TRUE(pumpUntil([&] { return dialog->lockers().at(0)->stateCode() == CStateObject::StateNormal; }));
        dialog->list()->topLevelItem(0)->setSelected(true);
        dialog->lockButton()->click();
        // The server passes the lock to the parameter's driver, which reports the locked state.
        locked = pumpUntil([&] { return driver->commands == std::vector<DWORD>{1}; }, std::chrono::seconds(20));
        CValueEvent blocked(CTimeUlvo::GetServerTime(), 0, CStateObject::StateBlocked);
        blocked.SetFloat(2.0f);
        // The test plays the driver's part and reports the blocked state itself, with the value
        // left at 2.0 so that just the state changes.
        writer.fireEvent(blocked);
        lockedInModel = pumpUntil([&] { return stateCode() == CStateObject::StateBlocked; }, std::chrono::seconds(20));
        // The wait is needed before the click: a disabled button ignores click(), and no unlock
        // would be sent.
        EXPECT_TRUE(pumpUntil([&] { return dialog->unlockButton()->isEnabled(); }));
        dialog->unlockButton()->click();
        unlocked = pumpUntil([&] { return driver->commands == std::vector<DWORD>{1, 0}; }, std::chrono::seconds(20));
        writer.fireEvent(2.0f);
        dialog->closeButton()->click();
        return win::DialogAnswer{};
    });
    root->lockParameters();
    // The outcomes were kept in flags, so that each failure is reported here together with the
    // number of commands that got through.
    EXPECT_TRUE(locked) << "commands at the server: " << driver->commands.size();
    EXPECT_TRUE(lockedInModel) << "the locked state came back to the model: " << stateCode();
    EXPECT_TRUE(unlocked) << "commands at the server: " << driver->commands.size();
    // The value fired before the dialog closed may still be on its way, hence another wait.
    EXPECT_TRUE(pumpUntil([&] { return stateCode() == CStateObject::StateNormal; }, std::chrono::seconds(20)))
        << "unlocked, the model follows the server again";
    // Detached from the node before it is released, so the server does not keep a driver that is
    // gone.
    driver->Detach(1);
    driver->ReleaseObject();
    writer.close();
    space.children().Destroy(false);
}
