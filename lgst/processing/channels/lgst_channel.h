#pragma once
// lgst_channel: one stored parameter. The channel manager routes the parameter's tasks to it
// (put) and runs it on the channel pool; a run takes every queued task through the command table:
// "read" starts a read operation on the shared read pool, "write" hands the records to the
// channel's storage, "pause", "resume", "break" and "config" are accepted and do nothing.
//
// Data-type codes from the record's type text (compared whole, case-sensitively): "A" 1 ANALOG,
// "D" 2 DISCRETE, "L" 3 LOGICAL, "T" 4 TEXT, "B" 5 BINARY, "S" or "R" 6 STOCK, anything else 0
// UNDEFINED. Codes 1, 2, 3 and 6 have a write operation.
//
// Lifetime: a channel outlives its read operations: its destructor waits until every read it
// started has ended. Without a storage (the storage manager gave none) "read" ends at once with
// "eof" = 1 and an "error", and "write" drops its records with a trace line.
//
// Threads: put() on the manager's thread; runs on one channel pool thread at a time; read
// operations on the read pool call send_answer and the storage.
#include "lgst/common/processingunit/processingunit.h"
#include "lgst/processing/channels/lgst_interfaces.h"
#include "lgst/processing/operations/lgst_operation_write.h"

#include <QMap>

#include <mutex>
#include <utility>
#include <vector>

class QThreadPool;

namespace norvane::lgst::channel {

class lgst_channel;
using channel_handler = void (lgst_channel::*)(std::unique_ptr<lgst_task>);

// The data-type code of a type text, and the code's name.
std::uint8_t data_type_code(const QString& type);
QString data_type_name(std::uint8_t code);

class lgst_channel : public lgst_channel_eif,
                     public lgst_channel_iif,
                     public processingunit::command_runnable_unit<lgst_channel*, channel_handler, lgst_task> {
public:
    lgst_channel(channel_config* record, lgst_channel_manager_iif* manager);
    ~lgst_channel() override;

    // lgst_channel_eif
    bool put(std::unique_ptr<lgst_task> task) override;
    const std::uint32_t* parameter_id() const override { return &m_parameter_id; }
    void stop() override { command_runnable_unit::stop(); }

    // lgst_channel_iif
    bool send_answer(std::unique_ptr<lgst_task> task) override;
    channel_config* channel_record() override { return m_record; }
    void register_operation(operation::lgst_operation* op) override;
    int unregister_operation(operation::lgst_operation* op) override;
    std::uint32_t next_operation_number() override;
    // No channel is given a name text (the configuration's name is in its record).
    QString name_text() const override { return QString(); }
    std::uint8_t data_type() const override { return m_data_type; }
    storage::lgst_channel_storage* storage() override { return m_storage; }
    ulvo::ITracePage* read_page() override { return m_read_page; }
    ulvo::ITracePage* write_page() override;

    void on_begin() override;
    void on_end() override;
    void unknown_handler(std::unique_ptr<lgst_task> task) override { unhandled_command(std::move(task)); }

    // Reads started and not yet ended.
    int running_reads();
    std::uint32_t read_count() const { return m_read_count; }

    // The pool all read operations run on (taken from the first channel's manager).
    static QThreadPool* shared_read_pool();
    static void reset_shared_read_pool();

protected:
    // "[LGST::C][<gid>]", made when a trace line needs it.
    QString name() const override;

private:
    void on_read(std::unique_ptr<lgst_task> task);
    void on_write(std::unique_ptr<lgst_task> task);
    void on_nothing(std::unique_ptr<lgst_task> task);
    void read_ended();

    // The registered operations by number: few at a time (the write operation and running reads).
    std::vector<std::pair<std::uint32_t, operation::lgst_operation*>> m_operations;
    lgst_channel_manager_iif* m_manager;
    channel_config* m_record;
    std::unique_ptr<operation::lgst_operation_write> m_write_operation;
    std::uint32_t m_parameter_id = 0;
    std::uint32_t m_operation_counter = 0;
    storage::lgst_channel_storage* m_storage = nullptr;
    std::uint8_t m_data_type = 0;
    std::uint32_t m_task_counter = 0;
    std::uint32_t m_read_count = 0;
    ulvo::ITracePage* m_channel_page = nullptr;
    ulvo::ITracePage* m_write_page = nullptr;
    ulvo::ITracePage* m_read_page = nullptr;
    bool m_no_storage_traced = false;

    std::mutex m_ops_lock;
    int m_running_reads = 0; // reads started and not ended; their end wakes every waiting channel

    friend class counted_read;
};

} // namespace norvane::lgst::channel
