#pragma once
// lgst_operation_read: one read request of one channel, run once on the read pool. It reads the
// request ("from", "to", "what", "freq", ...) from the task, walks the channel storage over
// [from, to] and answers the requester (its "s_id") with data packets and one closing task with
// "eof" = 1.
//
// "what": "data" (the default) sends every record of [from, to], or, with "freq" (ticks) not 0,
// the first record and each next one at least "freq" after the last one kept (a record without a
// value, state code 0, and the one after it are always kept: there history stopped), and around
// them the last record before "from" and the first after "to" (when there are such): the value the
// interval starts with and the one its last value gave way to, as history readers need them.
// "state" sends the records of [from, to] where the state code changes; anything else sends
// nothing. Blocks and records that are only staged (not yet in a block) are clipped alike: a
// block reaches outside the interval whenever the interval starts or ends inside it, and a
// window of seconds gets its own records and the two neighbours, not the block's thousand.
//
// "from" and "to" are zone-less calendar times "yyyy-MM-dd hh:mm:ss[.zzz]" on the scale of the
// stored ticks (the data server writes them so). A text that does not read as such a time ends
// the read at once with "eof" = 1 and "error" naming the key.
//
// Packets (answer_packets.cpp): content = the records, data "p_id" = "<gid>.<s_id>.<n>" (n from 1)
// and "p_size" = the byte count, context "s_id".
#include "lgst/common/processingunit/processingunit.h"
#include "lgst/processing/channels/lgst_interfaces.h"

#include <vector>

namespace norvane::lgst::operation {

class lgst_operation_read : public lgst_operation_read_eif,
                            public lgst_operation_read_iif,
                            public processingunit::task_runnable_unit<communication::lgst_task>,
                            public lgst_operation {
public:
    lgst_operation_read(channel::lgst_channel_iif* owner, std::unique_ptr<communication::lgst_task> task);
    ~lgst_operation_read() override;

    void run() override;
    void process(std::unique_ptr<communication::lgst_task> task) override;

    void deliver_records(const char* bytes, std::uint32_t count) override;
    void deliver_block(const storage::lgst_data_block* block) override;

    bool is_paused() override { return false; }
    bool is_broken() override { return false; }
    bool is_configured() override { return false; }

    // Answer packets.
    void send_packet(const char* bytes, std::uint32_t count);
    int template_kind() const;

    // A request time text as ticks; false when it is not a time.
    static bool parse_request_time(const QString& text, std::int64_t& ticks);

private:
    void answer_records(const char* bytes, std::uint32_t count, bool clip);
    // Keeps `record` as the one before the interval when it is the latest seen before "from".
    void consider_before(const char* record);
    void send_eof(const QString& error = QString());
    void log(const QString& text) { trace(m_page, text, color_log); }

    ulvo::ITracePage* m_page = nullptr;
    std::unique_ptr<communication::lgst_task> m_task;
    std::uint32_t m_session = 0;
    std::uint32_t m_packet = 1;
    std::int64_t m_from = 0;
    std::int64_t m_to = 0;
    QString m_state, m_value, m_step, m_what, m_template;
    std::uint32_t m_block = 0;
    int m_template_kind = 0;
    std::int64_t m_frequency = 0;
    storage::lgst_channel_storage* m_storage = nullptr;
    bool m_eof_sent = false;
    bool m_have_kept = false;
    std::int64_t m_last_kept = 0;
    bool m_after_stop = false; // the last record kept had no value: the next one is kept too
    // The neighbours of the interval ("data" reads).
    char m_before[record_size] = {};
    bool m_before_held = false;
    bool m_before_sent = false;
    bool m_begun = false; // a record at or after "from" was answered
    bool m_after_sent = false;
};

} // namespace norvane::lgst::operation
