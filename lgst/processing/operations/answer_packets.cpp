// The data packets of a read: one task per stretch of records.
#include "lgst/processing/operations/lgst_operation_read.h"

namespace norvane::lgst::operation {

using communication::lgst_task;

// Packets are numbered from 1, which process sets for each task. For parameter 786437 and session
// 7 the first p_id is "786437.7.1", the next "786437.7.2".
void lgst_operation_read::send_packet(const char* bytes, std::uint32_t count)
{
    auto packet = std::make_unique<lgst_task>(bytes, count);
    const QString id = QStringLiteral("%1.%2.%3").arg(m_parameter_id).arg(m_session).arg(m_packet);
    ++m_packet;
    packet->set_value(lgst_task::part_data, QStringLiteral("p_id"), id);
    packet->set_value(lgst_task::part_data, QStringLiteral("p_size"), count);
    packet->set_value(lgst_task::part_context, QStringLiteral("s_id"), m_session);
    if (tracing_details())
        trace(m_page, QStringLiteral("complete packet %1 size %2").arg(id).arg(count), color_log);
    // Without an owner the packet is dropped here, though its number is used up.
    if (m_owner)
        m_owner->send_answer(std::move(packet));
}

// Matching is exact and case-sensitive; an empty or unknown template gives 0. process must set
// m_template before calling this.
int lgst_operation_read::template_kind() const
{
    if (m_template == QLatin1String("block"))
        return 1;
    if (m_template == QLatin1String("precision"))
        return 2;
    if (m_template == QLatin1String("plusminus"))
        return 3;
    return 0;
}

} // namespace norvane::lgst::operation
