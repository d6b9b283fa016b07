#pragma once
// The object model over the in-memory data server for as long as one of these lives: the double's
// creators installed, one server component held (so the store's server stays up); at the end the
// per-thread write-back lists and the server are let go and the earlier creators come back.
// Shared by the core's test fixtures and benchmarks.
#include "core/model/dataserverlink.h"
#include "tests/support/dataserverdouble.h"

namespace inmemory {

class ModelSession {
public:
    explicit ModelSession(bool freshStore = true)
    {
        if (freshStore)
            store().reset();
        previous_ = model::setDataServerCreators({createServerComponent, createListComponent, createParameterComponent});
        server_ = createServer();
    }
    ~ModelSession()
    {
        model::releaseWriteBackLists();
        if (server_)
            server_->Release();
        model::setDataServerCreators(previous_);
    }
    ModelSession(const ModelSession&) = delete;
    ModelSession& operator=(const ModelSession&) = delete;

private:
    model::DataServerCreators previous_;
    IUlvoServerData* server_ = nullptr;
};

} // namespace inmemory
