// Value sequences through analog and discrete parameters: the state code, the change and blink
// bits, the suppression and border-mask bits of the extra byte, as every subscriber hears them and
// as the record keeps them, for every kind of translator and every kind of border.
#include "dataserver/net/tests/statecases.h"

#include <bit>
#include <functional>
#include <string>

using namespace paramtest;

namespace {

class States : public Runtime {};

} // namespace

TEST_F(States, SequencesGiveTheExpectedStatesToSubscribersAndRecords)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        tree->SetAlarm(1);
        tree->SetBlink(1);
        tree->SetBlinkProfile(c.profile);
        c.station(*tree);
        CDescribeOfParameter* p = records.Add(c.make());
        CInterParameter* object = Object(p);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(translator::TranslatorName(object), c.translator);
        CaptureProxy* seen = Watch(Node(p));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            CValueEvent e(At(s.ms), wordOf(p, s.value), s.state, s.extra);
            EXPECT_EQ(object->FireEvent(e, nullptr), 1);
            ASSERT_EQ(seen->events.size(), i + 1);
            const CValueEvent& told = seen->events.back().event;
            EXPECT_EQ(int(std::uint8_t(told.m_State)), int(s.stateOut));
            EXPECT_EQ(int(told.m_Extra), int(s.extraOut));
            EXPECT_EQ(std::uint32_t{told.m_Value}, std::uint32_t{e.m_Value});
            // The record keeps the event; only the servers keep the change and no-blink marks.
            const std::uint8_t stored = KeepsMarks(c.translator) ? s.stateOut : std::uint8_t(s.stateOut & ~0xA0);
            EXPECT_EQ(int(std::uint8_t(p->lastEvent.m_State)), int(stored));
            EXPECT_EQ(LONGLONG{p->lastEvent.m_Time.m_Ticks}, LONGLONG{e.m_Time.m_Ticks});
        }
    }
}

// The same sequences as vectors: each event sees the record as the one before left it.
TEST_F(States, VectorsAreTranslatedEventByEventInOrder)
{
    const Case& c = cases()[0];
    tree->SetBlinkProfile(c.profile);
    CDescribeOfParameter* p = records.Add(c.make());
    CaptureProxy* seen = Watch(Node(p));
    CVectorEvent* v = CVectorEvent::Create(unsigned(c.steps.size()), "test");
    for (const Step& s : c.steps)
        v->Put(CValueEvent(At(s.ms), wordOf(p, s.value), s.state, s.extra));
    EXPECT_EQ(Object(p)->FireVector(v, nullptr), 1);
    ASSERT_EQ(seen->events.size(), c.steps.size());
    EXPECT_EQ(seen->vectors, 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_EQ(int(std::uint8_t(seen->events[i].event.m_State)), int(c.steps[i].stateOut)) << i;
    CVectorEvent::Release(&v, "test");
}

// Analog client: the owner's border mask replaces the local enable mask before the state.
TEST_F(States, OwnersBorderMaskRewritesTheLocalEnableMask)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(2, 20));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(85.0f), 1, 0x85);
    Object(p)->FireEvent(e, nullptr);
    EXPECT_EQ(p->propertyAnalog.activeBorders, 5u);
}

// Alert enabling by another parameter: while the watched analog value is not above 0.5 the
// watching parameter's alarms are normal with the suppression bit; a watched failure enables.
TEST_F(States, AlertFollowsTheWatchedParameter)
{
    CDescribeOfParameter* watched = records.Add(NewAnalog(1, 30));
    CDescribeOfParameter* p = NewAnalog(1, 31);
    p->streamEnableAlert.words[0] = 1; // greater
    p->streamEnableAlert.words[1] = watched->gid.AsValue();
    p->streamEnableAlert.words[2] = std::bit_cast<std::uint32_t>(0.5f);
    records.Add(p);
    CaptureProxy* seen = Watch(Node(p));

    const auto fire = [&](CDescribeOfParameter* target, int ms, float v, std::uint8_t state = 1) {
        CValueEvent e(At(ms), std::bit_cast<std::uint32_t>(v), state);
        Object(target)->FireEvent(e, nullptr);
    };
    fire(watched, 0, 1.0f);
    fire(p, 1, 95);
    ASSERT_EQ(seen->events.size(), 1u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 5);

    fire(watched, 2, 0.0f); // disables alerting: the current event is fired again
    ASSERT_EQ(seen->events.size(), 2u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x3F, 0x21);
    EXPECT_EQ(seen->events.back().event.m_Extra, 0x40);

    fire(p, 3, 96); // still suppressed
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 1);

    fire(watched, 4, 0.0f, 7); // a failing watched parameter enables alerting
    ASSERT_EQ(seen->events.size(), 4u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x3F, 0x25);
    EXPECT_EQ(seen->events.back().event.m_Extra, 0);

    // Removing the condition drops the enabler and leaves alerting enabled.
    fire(watched, 5, 0.0f);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 1);
    p->streamEnableAlert.words[0] = 0;
    records.Changed(p);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 5);
}

// Blink enabling by a discrete parameter: while it is 0 (condition "!= 0" false) changes do not
// blink.
TEST_F(States, BlinkFollowsTheWatchedParameter)
{
    CDescribeOfParameter* watched = records.Add(NewDiscrete(1, 40));
    CDescribeOfParameter* p = NewAnalog(1, 41);
    SetBlinkMask(p, 0, 0x30);
    p->streamEnableBlink.words[0] = 4; // not equal
    p->streamEnableBlink.words[1] = watched->gid.AsValue();
    p->streamEnableBlink.words[2] = 0;
    records.Add(p);
    tree->SetBlinkProfile(0);
    CaptureProxy* seen = Watch(Node(p));
    const auto fire = [&](CDescribeOfParameter* target, int ms, std::uint32_t word) {
        CValueEvent e(At(ms), word, 1);
        Object(target)->FireEvent(e, nullptr);
    };
    fire(watched, 0, 1);
    fire(p, 1, std::bit_cast<std::uint32_t>(95.0f));
    EXPECT_EQ(seen->events.back().event.m_State, 0x65);
    fire(watched, 2, 0); // blinking disabled: the alarm is fired again with the no-blink marker
    EXPECT_EQ(seen->events.back().event.m_State, 0xA5);
    fire(p, 3, std::bit_cast<std::uint32_t>(85.0f));
    EXPECT_EQ(seen->events.back().event.m_State & 0x40, 0);
}

// The profile selects the blink mask; 8 and above select none.
TEST_F(States, ProfileEightNeverBlinks)
{
    CDescribeOfParameter* p = NewAnalog(1, 50);
    for (unsigned i = 0; i < 8; ++i)
        SetBlinkMask(p, i, 0xFF);
    records.Add(p);
    tree->SetBlinkProfile(8);
    CaptureProxy* seen = Watch(Node(p));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(95.0f), 1);
    Object(p)->FireEvent(e, nullptr);
    EXPECT_EQ(seen->events.back().event.m_State, 0x25);
}
