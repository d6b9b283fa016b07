// The canvas of a condition map.
#include "condition_map/canvas.h"

#include <algorithm>
#include <mutex>

namespace cmap {

namespace {
constexpr WPARAM kSizeMinimized = 1;
std::mutex g_factoryLock;
// A function-local static is built on first use, so a library may set the factory from its own
// static initializers, whatever the load order.
CanvasPartFactory& factory()
{
    static CanvasPartFactory f;
    return f;
}
// Null without a factory. The lock is held while the factory runs, so a factory must not call
// SetCanvasPartFactory: the mutex is not recursive.
std::unique_ptr<ICanvasPart> makePart(CanvasPartKind kind)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    return factory() ? factory()(kind) : nullptr;
}
} // namespace

void SetCanvasPartFactory(CanvasPartFactory f)
{
    std::lock_guard<std::mutex> lock(g_factoryLock);
    factory() = std::move(f);
}

CConditionCanvasWindow::~CConditionCanvasWindow() { Destroy(); }

// The model is set first because creating the window already sends messages that can reach
// LayoutCanvas. A part that fails to create is dropped and the canvas works without it.
bool CConditionCanvasWindow::Create(HWND parent, CConditionModel* model)
{
    m_model = model;
    if (!CreateChild(parent, GetWndClassName()))
        return false;
    m_view = makePart(CanvasPartKind::MapView);
    if (m_view && !m_view->Create(m_hWnd, model))
        m_view.reset();
    m_pane = makePart(CanvasPartKind::ValuePane);
    if (m_pane && !m_pane->Create(m_hWnd, model))
        m_pane.reset();
    LayoutCanvas(m_client);
    return true;
}

// The parts go before the canvas window, which would otherwise take their child windows with it. A
// second call finds null pointers and does no harm.
void CConditionCanvasWindow::Destroy()
{
    if (m_view)
        m_view->Destroy();
    if (m_pane)
        m_pane->Destroy();
    m_view.reset();
    m_pane.reset();
    DestroyWindow();
    m_model = nullptr;
}

void CConditionCanvasWindow::LayoutCanvas(const RECT& client)
{
    m_client = client;
    const CustomView view = m_model ? m_model->View() : CustomView::defaults();
    m_paneShown = m_pane && view.valuePane != 0;
    RECT rest = client;
    if (m_paneShown) {
        // The pane never exceeds the client: with 600 high and 200 wanted, a bottom pane gets 400
        // to 600 and the view 0 to 400; with 150 high the pane takes it all and the view is left
        // with no height.
        const int height = std::min<int>(client.bottom - client.top, m_pane->DesiredHeight(client.right - client.left));
        m_paneRect = client;
        if (view.valuePaneBottom) {
            m_paneRect.top = client.bottom - height;
            rest.bottom = m_paneRect.top;
        } else {
            m_paneRect.bottom = client.top + height;
            rest.top = m_paneRect.bottom;
        }
        m_pane->Move(m_paneRect);
    } else {
        m_paneRect = RECT{0, 0, 0, 0};
    }
    m_viewRect = rest;
    if (m_view)
        m_view->Move(rest);
}

bool CConditionCanvasWindow::OnCommand(UINT id)
{
    if (!m_model)
        return false;
    if (id == IdValuePane) {
        CustomView v = m_model->View();
        v.valuePane = v.valuePane ? 0 : 1;
        m_model->CustomizeView(v);
        LayoutCanvas(m_client);
        return true;
    }
    if (id >= IdValueColumnsAuto && id <= IdValueColumns5) {
        CustomView v = m_model->View();
        // Ids 32808 to 32811 give 2 to 5 columns; 0 stands for automatic.
        v.valueColumns = id == IdValueColumnsAuto ? 0 : static_cast<std::int32_t>(id - 32806);
        m_model->CustomizeView(v);
        LayoutCanvas(m_client);
        return true;
    }
    if (m_view && m_view->OnCommand(id))
        return true;
    return m_pane && m_pane->OnCommand(id);
}

bool CConditionCanvasWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_SIZE:
        // A minimized window reports an empty client area; skipping it keeps the last layout.
        if (wParam != kSizeMinimized)
            LayoutCanvas(RECT{0, 0, LOWORD(lParam), HIWORD(lParam)});
        result = 0;
        return true;
    case UM_CANVAS_RELAYOUT:
        LayoutCanvas(m_client);
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // Tells Windows the background is done, so the default procedure does not paint it.
        result = 1;
        return true;
    case WM_COMMAND:
        result = 0;
        return OnCommand(LOWORD(wParam));
    default:
        return false;
    }
}

} // namespace cmap
