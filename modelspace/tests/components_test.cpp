// Components on the real data server: a model follows its parameter's state and blinking up to
// the space, and acknowledging the space resets the blinking at the server, whose report then
// clears the flags.
#include "testspace.h"

#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/components/tests/componentfixture.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

#include <cstring>

using namespace phm;
using testsupport::pumpUntil;

namespace {

class Components : public comptest::RuntimeTest {
protected:
    void SetUp() override
    {
        testspace::app();
        RuntimeTest::SetUp();
        tree->SetAlarm(1);
        tree->SetBlink(1);
    }
    // An analog parameter 1.number with a high border at 8.
    GID_Par analog(std::uint16_t number, const char* name)
    {
        CDescribeOfParameter* image = paramtest::NewAnalog(1, number);
        std::strcpy(image->name, name);
        image->propertyAnalog.borderH = 8;
        image->propertyAnalog.activeBorders = 8;
        return GID_Par(AddParameter(image)->gid);
    }
};

unsigned code(const StateObject& s) { return s.code() & 0x1F; }
bool blinks(const StateObject& s) { return (s.code() & 0x40) != 0; }

} // namespace

TEST_F(Components, StatesAndBlinkingClimbToTheSpaceAndAcknowledgementResetsThemAtTheServer)
{
    const GID_Par level = analog(7, "level");
    const GID_Par other = analog(8, "other");
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    RootModelPtr root(new RootModel(QStringLiteral("Plant"), UniqueId(1)));
    ModelPtr unit(new Model(QStringLiteral("Unit"), UniqueId(2)));
    root->appendChild(unit);
    space._slotCreateModel(root, nullptr);
    unit->registerComponent(level);
    unit->registerComponent(level);
    root->registerComponent(other);
    ASSERT_EQ(unit->countComponents(), 1) << "one component per parameter, counted twice";
    EXPECT_EQ(unit->components().first()->persistRef(), 2);
    space.openComponents();
    ASSERT_TRUE(space.isOpenedComponents());

    ValueSourceParameter writer;
    ASSERT_TRUE(writer.open(level, AbstractValueSource::OnlyForFireEvent));
    ASSERT_TRUE(writer.fireEvent(9.0f)); // above the border: a warning
    ASSERT_TRUE(pumpUntil([&] { return code(space.GetState()) == 4; })) << "space state " << int(space.GetState().code());
    EXPECT_EQ(code(root->state()), 4);
    // The server marks the change unacknowledged: the blinking climbs too.
    ASSERT_TRUE(writer.fireBlink(true));
    ASSERT_TRUE(pumpUntil([&] { return blinks(space.GetState()); })) << "space state " << int(space.GetState().code());
    EXPECT_EQ(code(unit->state()), 4);
    EXPECT_TRUE(blinks(root->state()));

    const ComponentPtr component = unit->components().first();
    EXPECT_TRUE(component->eventSource().isOpened());
    EXPECT_TRUE(component->eventSource().isBlink());
    space.acknowledgeChangeState();
    ASSERT_TRUE(pumpUntil([&] { return !blinks(space.GetState()); }, std::chrono::seconds(20))) << "the server's blink report clears the flags";
    EXPECT_FALSE(blinks(unit->state()));
    EXPECT_EQ(code(unit->state()), 4) << "acknowledged, still above the border";

    ASSERT_TRUE(writer.fireEvent(1.0f));
    ASSERT_TRUE(pumpUntil([&] { return code(space.GetState()) < 4; })) << "back to normal";
    EXPECT_LT(code(unit->state()), 4u);

    // Unregistered twice, the component goes and the model falls to what it still holds.
    unit->unregisterComponent(level);
    EXPECT_EQ(unit->countComponents(), 1);
    unit->unregisterComponent(level);
    EXPECT_EQ(unit->countComponents(), 0);
    EXPECT_EQ(code(unit->state()), 0u);
    writer.close();
    space.children().Destroy(false);
}
