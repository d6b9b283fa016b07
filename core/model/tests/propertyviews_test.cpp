// The property views of a parameter's block (analog, discrete, string, outflow), their owning
// twins and the border algorithm.
#include "core/model/borderalgorithm.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/model/propertytext.h"
#include "core/types/tests/msgcapture.h"

#include <gtest/gtest.h>

#include <QMetaProperty>

#include <cstring>
#include <utility>

using Flag = PropertyAnalogParameter::BorderFlag;

// ---- analog

TEST(AnalogView, PrecisionViewportAndFlags)
{
    PropertyAnalogParameterDummy a;
    // Precision is clamped to 0..6 when set: 9 becomes 6 and -3 becomes 0.
    a.setPrecision(9);
    EXPECT_EQ(a.precision(), 6);
    a.setPrecision(-3);
    EXPECT_EQ(a.precision(), 0);
    // The block stores floats while the view speaks double. -1.5 and 2.25 are exact in both, so
    // they can be compared for equality.
    a.setMinViewport(-1.5);
    a.setMaxViewport(2.25);
    EXPECT_EQ(a.minViewport(), -1.5);
    EXPECT_EQ(a.maxViewport(), 2.25);
    EXPECT_EQ(std::as_const(a).obj().minViewport, -1.5f);

    EXPECT_FALSE(a.hasActivedBorders());
    a.setActivedBorder(PropertyAnalogParameter::BorderFlagAll, true);
    EXPECT_TRUE(a.hasActivedBorders());
    EXPECT_EQ(std::as_const(a).obj().activeBorders, 0xFu);
    // The bits are LL 1, L 2, HH 4 and H 8, which is not the order of the borders' heights.
    // Clearing LL and H from 0xF takes away 1 and 8 and leaves 0x6, that is L and HH.
    a.setActivedBorders(PropertyAnalogParameter::BorderFlagLL | PropertyAnalogParameter::BorderFlagH, false);
    EXPECT_EQ(std::as_const(a).obj().activeBorders, 0x6u);
    EXPECT_TRUE(a.isActivedBorderHH());
    EXPECT_FALSE(a.isActivedBorderH());
    a.setActivedBorderH(true);
    EXPECT_EQ(std::as_const(a).obj().activeBorders & 0x8u, 0x8u) << "H is the bit 8";

    EXPECT_EQ(PropertyAnalogParameter::fields(), (QStringList{"minViewport", "maxViewport", "precision",
                                                              "bordersAlgorithm"}));
    // readOnGadget needs a pointer to the class whose meta-object is used, hence the reference to
    // the base view and not the twin's own address.
    const PropertyAnalogParameter& view = a;
    const QMetaObject& meta = PropertyAnalogParameter::staticMetaObject;
    EXPECT_EQ(meta.property(meta.indexOfProperty("maxViewport")).readOnGadget(&view).toDouble(), 2.25);
}

TEST(AnalogView, BordersMustBeOrderedAmongTheActiveOnes)
{
    // Each row runs one check, which compares its border with the other active ones and lists
    // every broken relation, from HH down to LL. In {0, 60, 50, 40, 0xE} the borders L, H and HH
    // are active; H = 50 is neither below HH = 40 nor above L = 60, so both parts appear. In the
    // rows with 0x3 the zeros of H and HH would break the order too, but they are inactive and go
    // unmentioned.
    const struct {
        double ll, l, h, hh;
        unsigned active;
        bool (PropertyAnalogParameter::*check)(QString*) const;
        bool valid;
        const char* text;
    } cases[] = {
        {10, 20, 30, 40, 0xF, &PropertyAnalogParameter::isValidBorderLL, true, ""},
        {10, 20, 30, 40, 0xF, &PropertyAnalogParameter::isValidBorderL, true, ""},
        {10, 20, 30, 40, 0xF, &PropertyAnalogParameter::isValidBorderH, true, ""},
        {10, 20, 30, 40, 0xF, &PropertyAnalogParameter::isValidBorderHH, true, ""},
        {25, 20, 0, 0, 0x3, &PropertyAnalogParameter::isValidBorderLL, false, "Порог 'LL' должен быть меньше 'L'"},
        {25, 20, 0, 0, 0x3, &PropertyAnalogParameter::isValidBorderL, false, "Порог 'L' должен быть больше 'LL'"},
        {0, 60, 50, 40, 0xE, &PropertyAnalogParameter::isValidBorderH, false,
         "Порог 'H' должен быть меньше 'HH', больше 'L'"},
        {0, 60, 50, 40, 0xE, &PropertyAnalogParameter::isValidBorderHH, false,
         "Порог 'HH' должен быть больше 'H', больше 'L'"},
        {90, 80, 70, 60, 0xF, &PropertyAnalogParameter::isValidBorderLL, false,
         "Порог 'LL' должен быть меньше 'HH', меньше 'H', меньше 'L'"},
        {90, 80, 70, 60, 0xF, &PropertyAnalogParameter::isValidBorderL, false,
         "Порог 'L' должен быть меньше 'HH', меньше 'H', больше 'LL'"},
        // An inactive border is always valid, and inactive borders are not compared.
        {90, 80, 70, 60, 0x0, &PropertyAnalogParameter::isValidBorderLL, true, ""},
        {90, 80, 70, 60, 0x1, &PropertyAnalogParameter::isValidBorderLL, true, ""},
    };
    for (const auto& c : cases) {
        PropertyAnalogParameterDummy a;
        a.setBorderLL(c.ll);
        a.setBorderL(c.l);
        a.setBorderH(c.h);
        a.setBorderHH(c.hh);
        // The twin starts with no border active, so switching these on gives exactly the row's
        // mask.
        a.setActivedBorders(PropertyAnalogParameter::BorderFlags(int(c.active)), true);
        QString text;
        SCOPED_TRACE(c.text);
        EXPECT_EQ((a.*c.check)(&text), c.valid);
        EXPECT_EQ(text, QString::fromUtf8(c.text));
        // The text is optional: with a null pointer the verdict must be the same.
        EXPECT_EQ((a.*c.check)(nullptr), c.valid);
    }
}

TEST(AnalogView, ValueToText)
{
    // The text has a fixed number of decimals, so 1.0 at precision 3 keeps its zeros. -0.05 as a
    // double lies slightly beyond -0.05, which is why one decimal gives -0.1.
    const struct {
        int precision;
        double value;
        const char* text;
    } cases[] = {{2, 3.14159, "3.14"}, {0, 12.25, "12"}, {3, 1.0, "1.000"}, {1, -0.05, "-0.1"}};
    for (const auto& c : cases) {
        PropertyAnalogParameterDummy a;
        a.setPrecision(c.precision);
        EXPECT_EQ(a.valueToText(c.value), c.text);
    }
    // A stored precision outside 0..6 counts as 6.
    CPropertyAnalogParameter raw{};
    // Set in the block directly, because setPrecision would turn -2 into 0 and the fallback to 6
    // decimals would not be reached.
    raw.precision = -2;
    EXPECT_EQ(PropertyAnalogParameterDummy(raw).valueToText(0.5), "0.500000");
    EXPECT_EQ(PropertyAnalogParameter().valueToText(1.0), "");
}

TEST(AnalogView, NullViewAndTwin)
{
    // A view without a block ignores writes and answers with zeros and false. Its H border
    // therefore counts as inactive, and an inactive border is valid.
    PropertyAnalogParameter null;
    null.setPrecision(3);
    null.setActivedBorderH(true);
    EXPECT_EQ(null.precision(), 0);
    EXPECT_FALSE(null.isActivedBorderH());
    EXPECT_FALSE(null.bordersAlgorithm().isValid());
    EXPECT_TRUE(null.isValidBorderH());

    // An empty twin differs from a null view: it owns a zeroed block, so its algorithm is a real
    // one of type Nothing and not an invalid one.
    const PropertyAnalogParameterDummy zero;
    EXPECT_EQ(zero.precision(), 0);
    EXPECT_EQ(zero.minViewport(), 0.0);
    EXPECT_EQ(zero.maxViewport(), 0.0);
    EXPECT_FALSE(zero.hasActivedBorders());
    EXPECT_EQ(zero.bordersAlgorithm().type(), BorderAlgorithm::Type::Nothing);

    // Twins copy the whole block and keep their own.
    CPropertyAnalogParameter raw{};
    raw.precision = 2;
    raw.borderH = 5.0f;
    PropertyAnalogParameterDummy a(raw);
    PropertyAnalogParameterDummy b;
    b = a;
    EXPECT_EQ(b.precision(), 2);
    // A twin holds both a block and a pointer to it. Assignment must copy the block and leave the
    // pointer on its own; copying the pointer too would tie b to a's block, and to its lifetime.
    EXPECT_NE(b.ptr(), a.ptr());
    EXPECT_EQ(b.ptr(), &std::as_const(b).obj());
    // The cast selects construction from a view instead of the twin's copy constructor; this path
    // too must end up pointing at its own block.
    const PropertyAnalogParameterDummy c(static_cast<const PropertyAnalogParameter&>(a));
    EXPECT_EQ(c.borderH(), 5.0);
    EXPECT_EQ(c.ptr(), &std::as_const(c).obj());
    // A null view has nothing to copy, so the twin's block goes back to zeros and the twin stays
    // usable.
    b = null;
    EXPECT_EQ(b.precision(), 0);
    EXPECT_EQ(std::memcmp(&std::as_const(b).obj(), &std::as_const(zero).obj(), sizeof raw), 0);

    // A plain view copy shares the block.
    PropertyAnalogParameter view = a;
    // The write goes through the shared pointer into a's block, so a view must not outlive the
    // twin it was taken from.
    view.setPrecision(5);
    EXPECT_EQ(a.precision(), 5);
}

// ---- border algorithm

TEST(BorderAlgorithmView, TypesAndTexts)
{
    EXPECT_FALSE(BorderAlgorithm().isValid());
    EXPECT_EQ(BorderAlgorithm().type(), BorderAlgorithm::Type::UnknownType);

    CPropertyAnalogParameter::CAlgorithm part{};
    // The view works on `part` itself, so the loop can change the type word underneath it without
    // making a new view.
    BorderAlgorithm algorithm(part);
    // The words 0 to 3 are the known types. Both 7 and -1 read as unknown, and an unknown type
    // does not count as having an algorithm, just as 0 does not.
    const struct {
        std::int32_t word;
        BorderAlgorithm::Type type;
        bool has;
        const char* text;
    } cases[] = {
        {0, BorderAlgorithm::Type::Nothing, false, "No algorithm"},
        {1, BorderAlgorithm::Type::Delay, true, "Delay algorithm"},
        {2, BorderAlgorithm::Type::Step, true, "Step algorithm"},
        {3, BorderAlgorithm::Type::Hysteresis, true, "Hysteresis algorithm"},
        {7, BorderAlgorithm::Type::UnknownType, false, "Unknown algorithm"},
        {-1, BorderAlgorithm::Type::UnknownType, false, "Unknown algorithm"},
    };
    for (const auto& c : cases) {
        part.type = c.word;
        EXPECT_EQ(algorithm.type(), c.type) << c.word;
        EXPECT_EQ(algorithm.hasAlgorithm(), c.has) << c.word;
        EXPECT_EQ(algorithm.typeToString(), c.text);
        EXPECT_EQ(algorithm.typeToStringTr(), c.text);
    }
    // Writing goes the other way: the enumerator Step is stored as the word 2. The type is set
    // before its parameters are filled in, here and for Delay below.
    algorithm.setType(BorderAlgorithm::Type::Step);
    EXPECT_EQ(part.type, 2);
    EXPECT_TRUE(algorithm.isStep());
    part.step.H.step = 1.5f;
    part.step.H.timeLeave = 30;
    EXPECT_EQ(algorithm.step().H.step, 1.5f);
    EXPECT_EQ(algorithm.step().H.timeLeave, 30);
    algorithm.setType(BorderAlgorithm::Type::Delay);
    part.delay.LL.setDelay = 500;
    EXPECT_EQ(algorithm.delay().LL.setDelay, 500);
    // Without a block the accessor still returns something readable, with zero values.
    EXPECT_EQ(BorderAlgorithm().hysteresis().HH.width, 0.0f);
}

// ---- discrete

namespace {

// Builds a raw block from captions and state codes, counting the entries as it goes. The number of
// items is not checked, so callers must stay within the table's 20 entries.
CPropertyLogicParameter block(std::initializer_list<std::pair<const char*, std::uint8_t>> items)
{
    CPropertyLogicParameter b{};
    for (const auto& [caption, state] : items) {
        // At most 9 bytes are copied into a zeroed entry, so a longer caption is cut and whatever
        // follows it stays zero.
        std::strncpy(b.items[b.count].caption, caption, 9);
        b.items[b.count].state = state;
        ++b.count;
    }
    return b;
}

} // namespace

TEST(DiscreteView, ItemsAndCount)
{
    // The codes 1, 5 and 4 read back as Normal, Emergency and Preemergency. The third caption is
    // empty to show how a missing name is replaced.
    PropertyDiscreteParameterDummy d(block({{"Off", 1}, {"On", 5}, {"", 4}}));
    EXPECT_EQ(d.count(), 3u);
    EXPECT_EQ(d.item(1).caption, "On");
    EXPECT_EQ(d.item(1).state, StateObject(StateObject::Emergency));
    EXPECT_EQ(d[0].caption, "Off");
    EXPECT_EQ(d.captions(), (QStringList{"Off", "On", "<empty>"}));
    EXPECT_TRUE(d.hasEmptyCaptions());
    EXPECT_EQ(d.stateObjects(), (QList<StateObject>{StateObject::Normal, StateObject::Emergency,
                                                     StateObject::Preemergency}));
    EXPECT_EQ(d.items().size(), 3);
    EXPECT_EQ(PropertyDiscreteParameter::fields(), (QStringList{"count", "items"}));
    const PropertyDiscreteParameter& view = d;
    const QMetaObject& meta = PropertyDiscreteParameter::staticMetaObject;
    EXPECT_EQ(meta.property(meta.indexOfProperty("count")).readOnGadget(&view).toUInt(), 3u);
    EXPECT_EQ(meta.property(meta.indexOfProperty("items")).readOnGadget(&view).value<PropertyDiscreteParameter::StateItems>(),
              d.items());

    const QString text = d.toString(CStateObjectBase::EStateView(-1));
    // Each state is written as its index, its caption and a bar, and the states are joined by a
    // comma. A real caption stands in quotes and the placeholder does not, so a state named
    // "<empty>" could be told from one without a name.
    EXPECT_TRUE(text.startsWith("0: 'Off'|")) << text.toStdString();
    EXPECT_TRUE(text.contains(", 2: <empty>|")) << text.toStdString();
    EXPECT_EQ(PropertyDiscreteParameterDummy().toString(CStateObjectBase::EStateView(-1)), "");

    // A count byte beyond the table reads as no states.
    CPropertyLogicParameter wild = block({{"a", 1}});
    // The count is not cut down to the table's size: with 25 the whole block is distrusted, and
    // even the properly filled entry 0 is not shown.
    wild.count = 25;
    EXPECT_EQ(PropertyDiscreteParameterDummy(wild).count(), 0u);
    EXPECT_TRUE(PropertyDiscreteParameterDummy(wild).items().isEmpty());
}

TEST(DiscreteView, IndexErrorsAreLoggedAndChangeNothing)
{
    MessageCapture log;
    PropertyDiscreteParameterDummy d(block({{"Off", 1}, {"On", 5}}));
    // With two states the valid indexes are 0 and 1, so 2 is the first bad one. The caller gets a
    // marker item instead of a read past the count.
    const PropertyDiscreteParameter::StateItem bad = d.item(2);
    EXPECT_EQ(bad.caption, "BadIndex");
    EXPECT_EQ(bad.state.code(), 7);
    // ASSERT and not EXPECT, because the next lines read the first message and must not run on an
    // empty list.
    ASSERT_EQ(log.critical().size(), 1);
    EXPECT_TRUE(log.critical()[0].startsWith("i >= count(), i: 2 count: 2 (file:"));
    EXPECT_TRUE(log.critical()[0].endsWith("func: PropertyDiscreteParameter::item )"));

    const CPropertyLogicParameter before = std::as_const(d).obj();
    // Two limits are tested: index 2 lies inside the table but past the count, and index 20 lies
    // past the table itself. Each has its own message.
    d.setItem(2, PropertyDiscreteParameter::StateItem{"x", StateObject::Normal});
    d.setItem(20, StateObject::Normal, "x");
    EXPECT_TRUE(log.anyContains("index >= count(), index: 2 count: 2"));
    EXPECT_TRUE(log.anyContains("index >= maxCountState(), index: 20 count: 2"));
    // The comparison covers the whole block, so a write into an entry beyond the count would be
    // noticed too.
    EXPECT_EQ(std::memcmp(&before, &std::as_const(d).obj(), sizeof before), 0);
}

TEST(DiscreteView, WritingItems)
{
    PropertyDiscreteParameterDummy d;
    // The count has to be raised first, since setItem turns away an index that is not below it.
    d.setCount(2);
    // The limit is in characters: nine Cyrillic letters are kept here, just as nine digits are
    // below.
    d.setItem(0, PropertyDiscreteParameter::StateItem{"Двенадцать знаков", StateObject::Reserve});
    EXPECT_EQ(d.item(0).caption, "Двенадцат") << "9 characters are kept";
    EXPECT_EQ(d.item(0).state, StateObject(StateObject::Reserve));
    d.setItem(1, StateObject::Blocked, "0123456789AB");
    EXPECT_EQ(d.item(1).caption, "012345678");
    // The state is still written when the caption is null, so this form changes a state alone.
    d.setItem(1, StateObject::Emergency, nullptr);
    EXPECT_EQ(d.item(1).caption, "012345678") << "a null caption keeps the stored one";
    EXPECT_EQ(d.item(1).state, StateObject(StateObject::Emergency));

    CPropertyLogicParameter::CDescStatLogicParameter entry{};
    std::strcpy(entry.caption, "raw");
    entry.state = 2;
    d.setItem(0, entry);
    EXPECT_EQ(d.item(0).caption, "raw");

    PropertyDiscreteParameter::StateItems many;
    // Of the 25 items the first 20 are taken, so the last one kept is number 19.
    for (int i = 0; i < 25; ++i)
        many << PropertyDiscreteParameter::StateItem{QString::number(i), StateObject::Normal};
    d.setItems(many);
    EXPECT_EQ(d.count(), 20u);
    EXPECT_EQ(d.item(19).caption, "19");

    // The capture starts after setItems, so the one critical message counted below comes from
    // setCount(30).
    MessageCapture log;
    d.setCount(30);
    EXPECT_EQ(d.count(), 20u);
    EXPECT_EQ(log.critical().size(), 1);
}

TEST(DiscreteView, AssignmentCopiesStatesBetweenBlocks)
{
    PropertyDiscreteParameterDummy source(block({{"A", 1}, {"B", 5}}));
    PropertyDiscreteParameterDummy target(block({{"X", 3}}));
    // `to` is a view of target's block. Assigning to a view that has a block copies the states
    // into it and does not repoint the view, so the change is checked through `target`.
    PropertyDiscreteParameter to = target;
    const PropertyDiscreteParameter from = source;
    to = from;
    EXPECT_EQ(target.count(), 2u);
    EXPECT_EQ(target.item(1).caption, "B");
    EXPECT_EQ(to, from);
    EXPECT_EQ(PropertyDiscreteParameter(target), PropertyDiscreteParameter(source));

    // A null view takes the pointer.
    PropertyDiscreteParameter null;
    EXPECT_NE(null, from);
    // With no block to copy into, the view takes over the pointer and from then on shares source's
    // block.
    null = from;
    EXPECT_TRUE(null.isValid());
    EXPECT_EQ(null, from);
    EXPECT_EQ(PropertyDiscreteParameter(), PropertyDiscreteParameter());

    // Equality compares states and captions below the count.
    PropertyDiscreteParameterDummy other(block({{"A", 1}, {"C", 5}}));
    EXPECT_NE(PropertyDiscreteParameter(other), from);
    PropertyDiscreteParameterDummy fewer(block({{"A", 1}}));
    EXPECT_NE(PropertyDiscreteParameter(fewer), from);

    // Twins: a copy of the whole block.
    const PropertyDiscreteParameterDummy twin(from);
    EXPECT_EQ(twin, from);
    // Equality looks no further than the count, so the bytes are compared as well to show that the
    // unused entries were copied.
    EXPECT_EQ(std::memcmp(&std::as_const(twin).obj(), &std::as_const(source).obj(), sizeof(CPropertyLogicParameter)), 0);
    EXPECT_EQ(PropertyDiscreteParameterDummy().count(), 0u);
}

// ---- string and outflow

TEST(TextViews, StringAndOutflow)
{
    CPropertyStringParameter raw{};
    // The field holds Windows-1251, one byte for each letter, and the view turns it into Unicode.
    std::strcpy(raw.string, "\xd2\xe5\xea\xf1\xf2");
    const PropertyStringParameterDummy s(raw);
    EXPECT_EQ(s.string(), "Текст");
    EXPECT_EQ(PropertyStringParameter().string(), "");
    EXPECT_EQ(PropertyStringParameterDummy().string(), "");
    const PropertyStringParameterDummy copy(static_cast<const PropertyStringParameter&>(s));
    EXPECT_EQ(copy.string(), "Текст");
    EXPECT_NE(copy.ptr(), s.ptr());

    // A text that fills the whole field.
    std::memset(raw.string, 'a', sizeof raw.string);
    EXPECT_EQ(PropertyStringParameterDummy(raw).string().size(), 224);

    EXPECT_TRUE(PropertyStringParameter::fields().isEmpty());
    EXPECT_TRUE(PropertyOutflowParameter::fields().isEmpty());
    // Unlike the other twins, the default outflow twin has no block behind it.
    EXPECT_EQ(PropertyOutflowParameterDummy().ptr(), nullptr);
}
