#pragma once
// The internal interfaces through which the parts of the long-term storage reach each other:
// the service point client and the ring reader give tasks to the channel manager
// (servicepoint_receiver_eif), the manager answers through the client (servicepoint_client_iif),
// channels live under the manager (lgst_channel_manager_iif) and are driven by it
// (lgst_channel_eif), operations reach their channel (lgst_channel_iif), the channel storage
// hands data to a read (lgst_operation_read_iif) and runs the write (lgst_operation_write_iif).
//
// Tasks travel as std::unique_ptr<lgst_task>: a call that takes one takes ownership. Every
// interface is given to its user as a pointer the user does not own; the implementing object
// outlives its users (the manager its clients, a channel its operations, an operation the
// storage's calls into it).
#include "lgst/communication/lgst_task.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "tracing/itracepage.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>

class QThreadPool;

namespace norvane::lgst::storage {
class lgst_data_block;
class lgst_channel_storage;
} // namespace norvane::lgst::storage

namespace norvane::lgst::communication::servicepoint {

class servicepoint_client_iif {
public:
    virtual ~servicepoint_client_iif() = default;
    // Sends an answer to the requester named by its context "s_id" (or its target host and
    // service); false when nothing could be sent. Callers pass no callback (both null).
    virtual bool send(std::unique_ptr<lgst_task> task, void* callback_object, void* callback_operation) = 0;
    virtual void stop() = 0;
};

class servicepoint_receiver_eif {
public:
    virtual ~servicepoint_receiver_eif() = default;
    // Takes one incoming task; may hold the caller while the receiver's queue is long.
    virtual void receive(std::unique_ptr<lgst_task> task) = 0;
    virtual void set_sender(servicepoint_client_iif* sender) = 0;
};

} // namespace norvane::lgst::communication::servicepoint

namespace norvane::lgst::channel {

using communication::lgst_task;

class lgst_channel_manager_iif {
public:
    virtual ~lgst_channel_manager_iif() = default;
    // Sends an answer through the answer sink; true. Any thread.
    virtual bool send(std::unique_ptr<lgst_task> task) = 0;
    // The page under which a channel makes its own.
    virtual ulvo::ITracePage* trace_page() = 0;
    // The channel of the gid begins / has ended a run (channel pool threads).
    virtual void channel_started(std::uint32_t gid) = 0;
    virtual void channel_finished(std::uint32_t gid) = 0;
    virtual void channel_notify(std::uint32_t gid) = 0;
    // The pool on which every read operation runs.
    virtual QThreadPool* read_pool() = 0;
    // Null: there is no write pool.
    virtual QThreadPool* write_pool() = 0;
};

class lgst_channel_eif {
public:
    virtual ~lgst_channel_eif() = default;
    // Queues the task in the channel; true.
    virtual bool put(std::unique_ptr<lgst_task> task) = 0;
    virtual const std::uint32_t* parameter_id() const = 0;
    virtual void stop() = 0;
};

} // namespace norvane::lgst::channel

namespace norvane::lgst::operation {
class lgst_operation;
}

namespace norvane::lgst::channel {

class lgst_channel_iif {
public:
    virtual ~lgst_channel_iif() = default;
    // Passes an answer to the channel manager; true.
    virtual bool send_answer(std::unique_ptr<lgst_task> task) = 0;
    virtual channel_config* channel_record() = 0;
    // Enters an operation under its number (a write operation also becomes the channel's).
    virtual void register_operation(operation::lgst_operation* op) = 0;
    // Removes the operation's number; answers the count removed. Does not delete it.
    virtual int unregister_operation(operation::lgst_operation* op) = 0;
    virtual std::uint32_t next_operation_number() = 0;
    virtual QString name_text() const = 0;
    virtual const std::uint32_t* parameter_id() const = 0;
    virtual std::uint8_t data_type() const = 0;
    // The channel's storage; null when it has none.
    virtual storage::lgst_channel_storage* storage() = 0;
    virtual ulvo::ITracePage* read_page() = 0;
    virtual ulvo::ITracePage* write_page() = 0;
};

} // namespace norvane::lgst::channel

namespace norvane::lgst::operation {

class lgst_operation_read_iif {
public:
    virtual ~lgst_operation_read_iif() = default;
    // Records outside the blocks handed over (time order): those not yet in any block, and the
    // newest stored one when the interval lies after every block; null means the end.
    virtual void deliver_records(const char* bytes, std::uint32_t count) = 0;
    // One block of the interval (a copy the callee may keep during the call); null: the end.
    virtual void deliver_block(const storage::lgst_data_block* block) = 0;
};

class lgst_operation_read_eif {
public:
    virtual ~lgst_operation_read_eif() = default;
    virtual bool is_paused() = 0;
    virtual bool is_broken() = 0;
    virtual bool is_configured() = 0;
};

class lgst_operation_write_iif {
public:
    virtual ~lgst_operation_write_iif() = default;
    // Processes the records staged in the channel storage; returns when done.
    virtual void process_staged() = 0;
    // The data-type step: answers the records to store and sets their byte count; a result other
    // than `records` belongs to the caller (delete[]).
    virtual char* filter(const char* records, const std::uint32_t size, std::uint32_t& out_size) = 0;
};

// The base every operation shares (no virtual operations).
class lgst_operation {
public:
    explicit lgst_operation(channel::lgst_channel_iif* owner, std::int32_t kind)
        : m_owner(owner)
        , m_channel_record(owner ? owner->channel_record() : nullptr)
        , m_parameter_id(owner && owner->parameter_id() ? *owner->parameter_id() : 0)
        , m_kind(kind)
        , m_number(owner ? owner->next_operation_number() : 0)
    {
    }
    std::int32_t kind() const { return m_kind; }
    std::uint32_t number() const { return m_number; }

protected:
    channel::lgst_channel_iif* m_owner;
    channel_config* m_channel_record;
    std::uint32_t m_parameter_id;
    std::int32_t m_kind; // 0 read, 1 write
    std::uint32_t m_number;
};

// The process-wide data-filter switch: 1 (on) when the library loads; the channel manager sets
// it from the device setting "datafilter"; the analog write filter reads it.
std::atomic<std::uint8_t>& global_data_filter();

} // namespace norvane::lgst::operation
