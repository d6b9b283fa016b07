// Components of the MFC generation's space on the real data server (its record store and
// parameter runtime): a parameter's state and blinking climb the tree to the space; the space's
// acknowledgement stops the blinking at the server, whose report clears the flags; the model's
// lock dialog locks and unlocks the parameter at the server, and the locked state comes back to
// the model. Another client of the server sees each change.

// Before the data server's fixtures, whose names would make the event source's base ambiguous.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/dialogs/lockdialog.h"
#include "modelspace_mfc/space/space.h"

#include "core/plugin/values/valuesourceparameter.h"
#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "modelspace_mfc/tests/driverproxy.h"
#include "platform/ui/dialogs.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTreeWidget>

#include <chrono>
#include <cstring>
#include <map>
#include <vector>

using namespace phm;
using testsupport::pumpUntil;

namespace {

QApplication& gui()
{
    static int argc = 1;
    static char name[] = "modelspace_mfc_realserver_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return *instance;
}

// Another client of the server: the parameter's state as it hears it (state changes and blink
// reports).
struct Observer {
    ValueSourceParameter source;
    CValueEvent last;
    bool heard = false;
    bool open(const GID_Par& gid)
    {
        auto take = [this](const CValueEvent& event) {
            last = event;
            heard = true;
        };
        QObject::connect(&source, &AbstractValueSource::dataStateChanged, take);
        QObject::connect(&source, &AbstractValueSource::dataStateBlinkChanged, take);
        return source.open(gid, AbstractValueSource::State | AbstractValueSource::Blink);
    }
    unsigned code() const { return unsigned(std::uint8_t(last.m_State)) & 0x1F; }
    bool blinks() const { return (std::uint8_t(last.m_State) & 0x40) != 0; }
};

unsigned code(const CStateObject& s) { return s.Code(); }
bool blinks(const CStateObject& s) { return (std::uint8_t(s) & 0x40) != 0; }

class RealServerSpace : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        gui();
        RuntimeTest::SetUp();
        tree->SetAlarm(1);
        tree->SetBlink(1);
        Model::InitEmptyModel(&space);
        ASSERT_TRUE(space.Storage().CreateFile(CString()));
        root = new RootModel(CString("Plant"));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        unit = new Model(CString("Unit"));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, root.get(), unit.get()))->Execute();
    }
    void TearDown() override
    {
        win::setDialogSink({});
        unit.reset();
        root.reset();
        space.Children().Destroy(false);
        space.Children().clear();
        space.Storage().Close();
        Model::UninitEmptyModel();
        RuntimeTest::TearDown();
    }
    // An analog parameter 1.number with a high border at 8.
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

    Space space;
    SmartPtr<Model> root;
    SmartPtr<Model> unit;
};

} // namespace

TEST_F(RealServerSpace, StatesAndBlinkingClimbAndTheAcknowledgementStopsTheBlinkingAtTheServer)
{
    const GID_Par level = analog(7, "level");
    const GID_Par other = analog(8, "other");
    unit->RegisterComponent(level);
    root->RegisterComponent(other);
    const Component* component = unit->Components().Find(level);
    ASSERT_NE(component, nullptr);
    Observer observer;
    ASSERT_TRUE(observer.open(level));

    ValueSourceParameter writer;
    ASSERT_TRUE(writer.open(level, AbstractValueSource::OnlyForFireEvent));
    ASSERT_TRUE(writer.fireEvent(9.0f)); // above the border: a warning
    ASSERT_TRUE(pumpUntil([&] { return code(space.GetState()) == CStateObject::StateWarning; }))
        << "space state " << int(std::uint8_t(space.GetState()));
    EXPECT_EQ(unit->GetState() & 0x1F, CStateObject::StateWarning);
    EXPECT_EQ(root->GetState() & 0x1F, CStateObject::StateWarning);
    // The server marks the change unacknowledged: the blinking climbs too.
    ASSERT_TRUE(writer.fireBlink(true));
    ASSERT_TRUE(pumpUntil([&] { return blinks(space.GetState()); })) << "space state " << int(std::uint8_t(space.GetState()));
    EXPECT_NE(unit->GetState() & 0x40, 0);
    EXPECT_NE(root->GetState() & 0x40, 0);
    ASSERT_TRUE(pumpUntil([&] { return observer.blinks(); })) << "the other client hears the blinking";

    // The acknowledgement goes to the server, which stops the blinking for every client.
    space.Children().front()->VerifyChangeState(true);
    ASSERT_TRUE(pumpUntil([&] { return !blinks(space.GetState()); }, std::chrono::seconds(20)))
        << "the server's blink report clears the flags";
    EXPECT_EQ(unit->GetState() & 0x40, 0);
    EXPECT_EQ(unit->GetState() & 0x1F, CStateObject::StateWarning) << "acknowledged, still above the border";
    ASSERT_TRUE(pumpUntil([&] { return !observer.blinks(); }, std::chrono::seconds(20))) << "the server stopped blinking";

    // Back below the border: the tree falls back.
    ASSERT_TRUE(writer.fireEvent(1.0f));
    ASSERT_TRUE(pumpUntil([&] { return code(space.GetState()) < CStateObject::StateWarning; }));
    EXPECT_LT(unit->GetState() & 0x1F, CStateObject::StateWarning);
    EXPECT_EQ(component->GetState().Code(), code(CStateObject(observer.last.m_State)));
    writer.close();
    observer.source.close();
}

TEST_F(RealServerSpace, TheLockDialogLocksAndUnlocksTheParameterAtTheServer)
{
    const GID_Par level = analog(7, "level");
    const GID_Par alpha = analog(9, "alpha");
    unit->RegisterComponent(level);
    unit->RegisterComponent(alpha);
    Observer observer;
    ASSERT_TRUE(observer.open(level));
    ValueSourceParameter writer;
    ASSERT_TRUE(writer.open(level, AbstractValueSource::OnlyForFireEvent));
    ASSERT_TRUE(writer.fireEvent(2.0f));
    const Component* component = unit->Components().Find(level);
    ASSERT_TRUE(pumpUntil([&] { return component->GetState().Code() == CStateObject::StateNormal; }))
        << int(component->GetState().Code());
    DriverProxy* driver = DriverProxy::Make();
    ASSERT_NE(nodes[7], nullptr);
    driver->Attach(nodes[7]);

    int runs = 0;
    QStringList rows;
    bool lockedAtServer = false;
    bool lockedInModel = false;
    bool unlockedAtServer = false;
    win::setDialogSink([&](const win::DialogRequest& r) {
        ++runs;
        auto* dialog = dynamic_cast<CDlgLockParameter*>(r.dialog);
        EXPECT_TRUE(dialog);
        if (!dialog)
            return win::DialogAnswer{};
        QTreeWidget* list = dialog->list();
        for (int row = 0; row < list->topLevelItemCount(); ++row)
            rows << list->topLevelItem(row)->text(0);
        // "level" is the second row (analog parameters by name); it has live data.
        EXPECT_TRUE(pumpUntil([&] { return dialog->lockers().at(1)->stateCode() == CStateObject::StateNormal; }));
        list->topLevelItem(1)->setSelected(true);
        EXPECT_TRUE(dialog->lockButton()->isEnabled());
        dialog->lockButton()->click();
        // The server passes the lock to the parameter's driver, which reports the locked state.
        lockedAtServer = pumpUntil([&] { return driver->commands == std::vector<DWORD>{1}; }, std::chrono::seconds(20));
        CValueEvent locked(CTimeUlvo::GetServerTime(), 0, CStateObject::StateBlocked);
        locked.SetFloat(2.0f);
        writer.fireEvent(locked);
        EXPECT_TRUE(pumpUntil([&] { return observer.code() == CStateObject::StateBlocked; }, std::chrono::seconds(20)));
        lockedInModel = pumpUntil([&] { return component->GetState().Code() == CStateObject::StateBlocked; },
                                  std::chrono::seconds(20));
        // The row follows the server and can now be unlocked.
        EXPECT_TRUE(pumpUntil([&] { return dialog->unlockButton()->isEnabled(); }));
        dialog->unlockButton()->click();
        unlockedAtServer = pumpUntil([&] { return driver->commands == std::vector<DWORD>{1, 0}; }, std::chrono::seconds(20));
        writer.fireEvent(2.0f);
        dialog->closeButton()->click();
        return win::DialogAnswer{};
    });
    unit->LockParameters();
    ASSERT_EQ(runs, 1);
    EXPECT_EQ(rows, (QStringList{QStringLiteral("alpha"), QStringLiteral("level")})) << "this generation names the parameter alone";
    EXPECT_TRUE(lockedAtServer) << "commands at the server: " << driver->commands.size();
    EXPECT_TRUE(lockedInModel) << "the locked state came back to the model: " << int(component->GetState().Code());
    EXPECT_TRUE(unlockedAtServer) << "commands at the server: " << driver->commands.size();
    EXPECT_TRUE(pumpUntil([&] { return component->GetState().Code() == CStateObject::StateNormal; }, std::chrono::seconds(20)))
        << "unlocked, the model follows the server again";
    driver->Detach(1);
    driver->ReleaseObject();
    writer.close();
    observer.source.close();
}
