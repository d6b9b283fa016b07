// Hot labels: stream and legacy records, the ten-day purge, hostile counts.
#include "fixture.h"

#include "trendscope/model/group.h"
#include "trendscope/model/hotlabel.h"
#include "trendscope/model/model.h"

#include <QDataStream>
#include <QtEndian>

using namespace trendscope;

namespace {

constexpr qint64 kNow = 133500000000000000LL;

// The tests hand this raw pointer to appendRead and never delete it. The offsets 1.5 and -2.25 are
// exact in binary, so they can be compared bit for bit.
HotLabel* label(qint64 created, quint32 value = 7)
{
    auto* l = new HotLabel(nullptr);
    l->event = CValueEvent(0x1122334455667788LL, value, 3, 9);
    l->offset = QSizeF(1.5, -2.25);
    l->labelFlag = false;
    l->created = TimeUlvo(created);
    return l;
}

QByteArray stored(const HotLabelContainer& c)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // QDataStream's encoding depends on its version, so the byte comparisons need it pinned.
    out.setVersion(17);
    c.store(out);
    return bytes;
}

} // namespace

TEST(HotLabels, TheRecordIsRawEventOffsetFlagAndRawCreationTime)
{
    HotLabelContainer c;
    c.appendRead(label(0x0102030405060708LL));
    const QByteArray bytes = stored(c);
    // Two byte orders meet here: the count and the doubles go through QDataStream, big-endian by
    // default, while event and time are raw. After the 4-byte count a record takes 14 + 16 + 1 + 8
    // = 39 bytes.
    const QByteArray expected = QByteArray::fromHex("00000001"
                                                    "8877665544332211" "07000000" "03" "09" // event, little-endian
                                                    "3ff8000000000000" "c002000000000000"   // 1.5, -2.25
                                                    "00"                                   // label flag
                                                    "0807060504030201");                   // created, little-endian
    EXPECT_EQ(bytes.toHex(), expected.toHex());
}

TEST(HotLabels, ThreeLabelsComeBackInOrderAndTheLastReadIsTheLastHotLabel)
{
    HotLabelContainer c;
    for (quint32 v : {1u, 2u, 3u})
        c.appendRead(label(kNow, v));
    const QByteArray bytes = stored(c);
    HotLabelContainer back;
    QDataStream in(bytes);
    in.setVersion(17);
    back.restore(in, nullptr);
    ASSERT_EQ(in.status(), QDataStream::Ok);
    ASSERT_EQ(back.size(), 3);
    EXPECT_EQ(back[0]->event.m_Value, 1u);
    EXPECT_EQ(back.lastHotLabel(), back[2]);
    EXPECT_FALSE(back[1]->labelFlag);
    EXPECT_EQ(stored(back), bytes) << "byte-identical";
}

TEST(HotLabels, LabelsOlderThanTenDaysArePurged)
{
    const qint64 tenDays = 10 * CTimeUlvoBase::Day;
    HotLabelContainer c;
    c.appendRead(label(kNow - tenDays));
    // One tick past the limit is enough to be purged, while exactly ten days still stays. Being
    // appended last, this label is also the last hot label, so the purge must clear that pointer
    // as well.
    c.appendRead(label(kNow - tenDays - 1));
    c.purgeOld(TimeUlvo(kNow));
    ASSERT_EQ(c.size(), 1);
    EXPECT_EQ(c[0]->created.value(), kNow - tenDays);
    EXPECT_EQ(c.lastHotLabel(), nullptr) << "the last hot label was the purged one";
}

TEST(HotLabels, AGraphJoiningAGroupDropsItsOldLabels)
{
    fixture::app();
    ModelPtr model(new Model);
    model->attachPhModel(nullptr);
    auto graph = fixture::analog("a");
    // createComponents takes no time argument, so the ages are set against the system clock;
    // eleven days leaves a full day of margin.
    graph->hotLabels().appendRead(label(TimeUlvo::systemTime().value() - 11 * CTimeUlvoBase::Day));
    graph->hotLabels().appendRead(label(TimeUlvo::systemTime().value()));
    model->createComponents(model->currentGroup(), ComponentVector{graph});
    EXPECT_EQ(graph->hotLabels().size(), 1);
}

TEST(HotLabels, TheLegacyRecordHoldsIntegerOffsets)
{
    // The 31 bytes are the event at 0 to 13, the offset as two 32-bit integers at 14 and 18, the
    // flag at 22 and the creation time at 23.
    QByteArray bytes(31, '\0');
    qToLittleEndian<qint64>(500, bytes.data());
    qToLittleEndian<quint32>(42, bytes.data() + 8);
    bytes[12] = 1;
    qToLittleEndian<qint32>(12, bytes.data() + 14);
    qToLittleEndian<qint32>(-7, bytes.data() + 18);
    // A flag byte of 5 must read as true, so the value is not limited to 0 and 1.
    bytes[22] = 5;
    qToLittleEndian<qint64>(kNow, bytes.data() + 23);
    HotLabel l(nullptr);
    ASSERT_TRUE(l.readLegacy(bytes.constData(), bytes.size()));
    EXPECT_EQ(l.offset, QSizeF(12.0, -7.0));
    EXPECT_TRUE(l.labelFlag);
    EXPECT_EQ(l.event.m_Value, 42u);
    EXPECT_EQ(l.created.value(), kNow);
    EXPECT_FALSE(l.readLegacy(bytes.constData(), 30));
}

TEST(HotLabels, HostileCountsAndTruncationsEndTheReadAsDamaged)
{
    HotLabelContainer c;
    c.appendRead(label(kNow));
    c.appendRead(label(kNow));
    const QByteArray whole = stored(c);
    // Two labels make 4 + 2 * 39 = 82 bytes. A cut at 43 leaves the first label whole, so one
    // label may survive, but the status must still report the damage.
    for (int n = 0; n < whole.size(); ++n) {
        HotLabelContainer back;
        QDataStream in(whole.left(n));
        in.setVersion(17);
        back.restore(in, nullptr);
        EXPECT_NE(in.status(), QDataStream::Ok) << "cut at " << n;
        EXPECT_LT(back.size(), 2);
    }
    for (qint32 count : {-1, 2147483647}) {
        QByteArray bytes = whole;
        // Only the leading count changes. Two whole records still follow it, yet the container
        // must end up empty.
        qToBigEndian<qint32>(count, bytes.data());
        HotLabelContainer back;
        QDataStream in(bytes);
        back.restore(in, nullptr);
        EXPECT_NE(in.status(), QDataStream::Ok) << "count " << count;
        EXPECT_EQ(back.size(), 0);
    }
}
