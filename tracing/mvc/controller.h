#pragma once
// The controller of a viewport: a router of its own that sees every event of the viewport before
// the viewport's listeners do. A concrete controller derives from MvcController and from
// CCommandAdapter and overrides the command operations; the window that creates it puts its
// command part first among its listeners (mvc/window.h).
//
// The model is not counted; the view is the window object the controller works for.
#include "tracing/mvc/router.h"

namespace mvc {

template <class Model, class View>
class MvcController : public IEventRouterImpl {
public:
    using ModelType = Model;
    using ViewType = View;

    MvcController() = default;
    ~MvcController() override = default;

    Model* GetModel() const { return m_model; }
    void SetModel(Model* model) { m_model = model; }
    View* GetView() const { return m_view; }
    void SetView(View* view) { m_view = view; }

private:
    Model* m_model = nullptr;
    View* m_view = nullptr;
};

} // namespace mvc
