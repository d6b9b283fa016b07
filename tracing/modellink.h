#pragma once
// The model pointer of a page or table handle. A handle registers its link with its model; the
// model's destructor clears every registered link, so a handle whose model went away is dead and
// does nothing. The pointer is loaded and stored atomically: handles read it from any thread.
#include <atomic>

namespace traceulvo {

class PageModel;
class TableModel;

template <class Model>
class ModelLink {
public:
    Model* model() const noexcept { return m_model.load(std::memory_order_acquire); }
    void clearModel() noexcept { m_model.store(nullptr, std::memory_order_release); }

protected:
    explicit ModelLink(Model* model) noexcept : m_model(model) {}
    ModelLink(const ModelLink&) = delete;
    ModelLink& operator=(const ModelLink&) = delete;
    ~ModelLink() = default;

    std::atomic<Model*> m_model;
};

using PageLink = ModelLink<PageModel>;
using TableLink = ModelLink<TableModel>;

} // namespace traceulvo
