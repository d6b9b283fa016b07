#pragma once
// The channel manager as the benchmarks' channels see it: answers are only counted in bytes, reads
// run on a pool of its own, nothing is traced.
#include "lgst/communication/lgst_task.h"
#include "lgst/processing/channels/lgst_interfaces.h"

#include <QThreadPool>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace lgstbench {

class manager_double : public norvane::lgst::channel::lgst_channel_manager_iif {
public:
    bool send(std::unique_ptr<norvane::lgst::communication::lgst_task> task) override
    {
        bytes += static_cast<std::size_t>(task->content_size());
        return true;
    }
    ulvo::ITracePage* trace_page() override { return nullptr; }
    void channel_started(std::uint32_t) override {}
    void channel_finished(std::uint32_t) override {}
    void channel_notify(std::uint32_t) override {}
    QThreadPool* read_pool() override { return &pool; }
    QThreadPool* write_pool() override { return nullptr; }
    QThreadPool pool;
    std::size_t bytes = 0;
};

} // namespace lgstbench
