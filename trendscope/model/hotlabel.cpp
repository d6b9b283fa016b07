#include "trendscope/model/hotlabel.h"

#include "modelspace/phpersistence.h"

#include <QDataStream>
#include <QtEndian>

#include <cstring>

namespace trendscope {

namespace {
static_assert(sizeof(CValueEvent) == 14);
// The fewest bytes one stored label takes: event, two doubles, bool, time.
constexpr int kLabelBytes = 14 + 16 + 1 + 8;
constexpr int kLegacyBytes = 14 + 8 + 1 + 8;
} // namespace

HotLabel::HotLabel(Component* owner) : component(owner), created(TimeUlvo::systemTime()) {}

bool HotLabel::readLegacy(const char* bytes, int size)
{
    if (!bytes || size < kLegacyBytes)
        return false;
    std::memcpy(static_cast<void*>(&event), bytes, 14);
    const qint32 w = qFromLittleEndian<qint32>(bytes + 14);
    const qint32 h = qFromLittleEndian<qint32>(bytes + 18);
    offset = QSizeF(w, h);
    labelFlag = bytes[22] != 0;
    created = TimeUlvo(qFromLittleEndian<qint64>(bytes + 23));
    return true;
}

void HotLabelContainer::clear()
{
    m_last = nullptr;
    qDeleteAll(*this);
    QList<HotLabel*>::clear();
}

void HotLabelContainer::purgeOld() { purgeOld(TimeUlvo::systemTime()); }

void HotLabelContainer::purgeOld(const TimeUlvo& now)
{
    const qint64 limit = now.value() - 10 * CTimeUlvoBase::Day;
    for (int i = size() - 1; i >= 0; --i) {
        HotLabel* label = at(i);
        if (label->created.value() < limit) {
            if (label == m_last)
                m_last = nullptr;
            removeAt(i);
            delete label;
        }
    }
}

void HotLabelContainer::appendRead(HotLabel* label)
{
    append(label);
    m_last = label;
}

void HotLabelContainer::store(QDataStream& out) const
{
    out << static_cast<qint32>(size());
    for (const HotLabel* label : *this)
        out << *label;
}

void HotLabelContainer::restore(QDataStream& in, Component* owner)
{
    qint32 n = 0;
    if (!phm::persist::readCount(in, n, kLabelBytes))
        return;
    for (qint32 i = 0; i < n && in.status() == QDataStream::Ok; ++i) {
        auto* label = new HotLabel(owner);
        in >> *label;
        if (in.status() != QDataStream::Ok) {
            delete label;
            return;
        }
        appendRead(label);
    }
}

QDataStream& operator<<(QDataStream& out, const HotLabel& label)
{
    phm::persist::writeRaw(out, &label.event, 14);
    out << label.offset << label.labelFlag;
    const qint64 created = qToLittleEndian<qint64>(label.created.value());
    phm::persist::writeRaw(out, &created, 8);
    return out;
}

QDataStream& operator>>(QDataStream& in, HotLabel& label)
{
    char event[14];
    if (!phm::persist::readRaw(in, event, 14))
        return in;
    QSizeF offset;
    bool flag = true;
    in >> offset >> flag;
    qint64 created = 0;
    if (in.status() != QDataStream::Ok || !phm::persist::readRaw(in, &created, 8)) {
        phm::persist::fail(in, "trendscope::HotLabel", QStringLiteral("truncated hot label"));
        return in;
    }
    std::memcpy(static_cast<void*>(&label.event), event, 14);
    label.offset = offset;
    label.labelFlag = flag;
    label.created = TimeUlvo(qFromLittleEndian<qint64>(&created));
    return in;
}

} // namespace trendscope
