#pragma once
// The write operation of a channel, in the variant of its data type: _a ANALOG (swinging-door
// compression within eps, gated by the global data-filter switch), _d DISCRETE (only changes of
// value or state), _l LOGICAL and _s STOCK (everything). The channel storage runs it
// (process_staged) whenever it refreshes: the staged records are sorted, records older than the
// newest stored one are dropped ("early time"), a record with the time and state of the one
// before it gives that one its value ("time duplication"; when that one is the stored last
// record, the stored record is changed and rewritten), the rest goes through the filter into the
// cache. A record at the time of the stored last record with another state replaces it
// ("update last tag") once.
//
// Trace: a write traces its steps only as detailed lines (tracing_details); its failures always.
//
// Threads: runs on the thread that refreshes the storage, under the storage's lock; takes none.
#include "lgst/common/processingunit/processingunit.h"
#include "lgst/processing/channels/lgst_interfaces.h"

namespace norvane::lgst::storage {
class record_buffer;
}

namespace norvane::lgst::operation {

class lgst_operation_write : public lgst_operation_write_iif,
                             public processingunit::task_runnable_unit<communication::lgst_task>,
                             public lgst_operation {
public:
    explicit lgst_operation_write(channel::lgst_channel_iif* owner);
    ~lgst_operation_write() override;

    void process_staged() override;
    void run() override { process(nullptr); }
    void process(std::unique_ptr<communication::lgst_task> task) override;

    // The factory by data-type code: 1 _a, 2 _d, 3 _l, 6 _s; null for every other code.
    static std::unique_ptr<lgst_operation_write> create(channel::lgst_channel_iif* owner, std::uint8_t data_type);

    // Sorts, drops early records and merges duplicates; answers the kept bytes (front of
    // `records`). `last` is the stored last record or null.
    std::uint32_t preprocess(char* records, std::uint32_t size, const char* last);

protected:
    void log(const QString& text, ulvo::TraceColor color = color_log) { trace(m_page, text, color); }
    // The reference record of the filters (an own copy, from the runtime's value-event heap).
    char* last_tag() { return m_last_tag; }
    void set_last_tag(const char* record);

    ulvo::ITracePage* m_page = nullptr;
    double m_eps = 0.01;
    storage::lgst_channel_storage* m_storage = nullptr;

private:
    char* m_last_tag = nullptr;
    bool m_from_heap = false;
};

class lgst_operation_write_a : public lgst_operation_write {
public:
    using lgst_operation_write::lgst_operation_write;
    char* filter(const char* records, const std::uint32_t size, std::uint32_t& out_size) override;
};

class lgst_operation_write_d : public lgst_operation_write {
public:
    using lgst_operation_write::lgst_operation_write;
    char* filter(const char* records, const std::uint32_t size, std::uint32_t& out_size) override;
};

class lgst_operation_write_l : public lgst_operation_write {
public:
    using lgst_operation_write::lgst_operation_write;
    char* filter(const char* records, const std::uint32_t size, std::uint32_t& out_size) override;
};

class lgst_operation_write_s : public lgst_operation_write {
public:
    using lgst_operation_write::lgst_operation_write;
    char* filter(const char* records, const std::uint32_t size, std::uint32_t& out_size) override;
};

// The analog compressor of one filter call (swinging door within eps). It stores at most one
// record per time: a door that closes on a point already stored (for its state change) stores
// nothing more for that time, and the record stored again when a door closing and a state change
// pair up is never a second copy of the one just stored; otherwise a later record of an
// already stored time takes that record's place. `out` must have room for 2 n records.
class compress_manager {
public:
    compress_manager(const char* reference, double eps);
    std::uint32_t compress(const char* records, std::uint32_t n, char* out);

private:
    struct track_point {
        double time = 0;
        double value = 0;
        std::uint8_t state = 0;
        std::int64_t ticks = 0; // the exact time, so a stored point keeps its 64-bit time
    };
    bool step(char* q);
    void reset_door();

    bool m_first = true;
    double m_eps;
    double m_lower = 0;
    double m_upper = 0;
    track_point m_a, m_b, m_c;
    bool m_changed = false;
    bool m_held = false;
};

} // namespace norvane::lgst::operation
