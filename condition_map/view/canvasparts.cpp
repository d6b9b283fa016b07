/*
 * Connects the map view and the value pane to the canvas that places them and to the frame that
 * shows them. The canvas gets its parts from the registered factory, then creates, moves and
 * destroys them; each part paints into its own surface, and the finished picture leaves through
 * the present hook. Menu requests go to the frame as a message, and link commands come back
 * through the view's callbacks. Wizard answers arrive on another thread and are posted to the
 * view's window, so the part's state is touched on the device thread.
 */
#include "condition_map/view/canvasparts.h"

#include "condition_map/menus.h"
#include "condition_map/model/mapcontext.h"

namespace cmap {

namespace {
void resize(HWND window, mvc::CImageSurface& surface, const RECT& rect)
{
    // An inverted rectangle counts as empty. The surface takes its size first, and does so even
    // without a window, so the view handles WM_SIZE with a surface that already fits.
    const int w = std::max<int>(0, rect.right - rect.left);
    const int h = std::max<int>(0, rect.bottom - rect.top);
    surface.SetSize(w, h);
    if (window && IsWindow(window)) {
        SendMessageA(window, WM_SIZE, 0, MAKELPARAM(WORD(w), WORD(h)));
        surface.Invalidate(window, nullptr, true);
    }
}
} // namespace

// The list gives five of the six hooks; the last, scroll, is value-initialised, so every hook but
// present is empty.
MapViewPart::MapViewPart(PartPresent present) : MapViewPart(PartShow{std::move(present), {}, {}, {}, {}}) {}

void RequestContextMenu(int submenu, HWND source, POINT client)
{
    IMapHost* host = CurrentHost();
    const HWND frame = host ? host->FrameWindow() : nullptr;
    if (!frame || !IsWindow(frame))
        return;
    TrackPopupRequest request;
    request.submenu = submenu;
    request.source = source;
    request.client = client;
    // The request lives on this stack and is passed by address, so it must be sent and not posted:
    // the call returns once the frame has handled it.
    SendMessageA(frame, UM_TRACK_POPUP, 0, reinterpret_cast<LPARAM>(&request));
}

// The surface's callback refers to m_view, which is constructed after m_surface; that works
// because the callback runs on painting and not during construction. The same member order
// destroys the view before the surface it points to.
MapViewPart::MapViewPart(PartShow show)
    : m_show(std::move(show)), m_surface([this](const QImage& image, const RECT&) {
          if (m_show.scroll)
              m_show.scroll(m_view.m_hWnd, m_view.GetScrollBar(ConditionStack::Horizontal),
                            m_view.GetScrollBar(ConditionStack::Vertical));
          if (m_show.present)
              m_show.present(CanvasPartKind::MapView, m_view.m_hWnd, image);
      })
{
    if (m_show.popup)
        m_view.onPopupOpened = [this](const CEventPopup& popup, POINT client) {
            m_show.popup(m_view.m_hWnd, popup.Lines(), client);
        };
    if (m_show.line)
        m_view.onPopupLineChanged = [this](UINT id) {
            // The view reports just the id, so the text is looked up among the popup's present
            // lines; an id no longer there reports nothing.
            for (const PopupLine& line : m_view.Popup().Lines())
                if (line.id == id)
                    m_show.line(m_view.m_hWnd, id, line.text);
        };
    m_view.SetSurface(&m_surface);
    m_view.onContextMenu = [this](POINT client) { RequestContextMenu(0, m_view.m_hWnd, client); };
    m_view.onLinkCommand = [this](UINT id) { linkCommand(id); };
    m_view.onWizardClosed = [this] { m_wizard.Forget(); };
    // The map asks the wizard to close itself after "Добавить" (its flags carry 0x40): by the time
    // the chosen parameters are here its window may be gone with the link, which is only
    // forgotten, never called again.
    m_view.onWizardChosen = [this] { m_wizard.Forget(); };
}

MapViewPart::~MapViewPart() { Destroy(); }

// The wizard opens even without a model, while the property dialog and the report need one. A
// report without a host is made with a null space.
void MapViewPart::linkCommand(UINT id)
{
    CConditionModel* model = m_view.GetModel();
    switch (id) {
    case ID_ADD_PARAMETERS:
        // The key state is the widget's (GUI thread); a command from the menu comes without Ctrl.
        m_wizard.Open(false);
        break;
    case ID_SOURCE_PROPERTIES:
        if (model)
            ShowSourceProperty(model->Selected());
        break;
    case ID_REPORT:
        if (model) {
            IMapHost* host = CurrentHost();
            SendReport(MakeReportRequest(*model, host ? host->Space() : nullptr));
        }
        break;
    default:
        break;
    }
}

namespace {
// A list the view could not be handed is freed here.
void postList(HWND view, UINT msg, DescribeParameterContainer* list)
{
    // The null window is tested apart because PostMessageA accepts one and posts to the calling
    // thread's own queue; the list would then count as delivered and leak. After a successful post
    // it belongs to the view.
    if (!view || !PostMessageA(view, msg, reinterpret_cast<WPARAM>(list), 0))
        delete list;
}
} // namespace

void MapViewPart::OnClosed() { PostMessageA(m_view.m_hWnd, WM_WIZARD_CLOSED, 0, 0); }
void MapViewPart::OnSelectionChanged(DescribeParameterContainer* selection) { postList(m_view.m_hWnd, WM_WIZARD_SELECTION, selection); }
void MapViewPart::OnParametersChosen(DescribeParameterContainer* chosen) { postList(m_view.m_hWnd, WM_WIZARD_CHOSEN, chosen); }

bool MapViewPart::Create(HWND canvas, CConditionModel* model)
{
    m_canvas = canvas;
    // The window starts with an empty rectangle and gets its real one from Move.
    if (!m_view.Create(model, canvas, {0, 0, 0, 0}))
        return false;
    m_view.Update();
    return true;
}

void MapViewPart::Destroy()
{
    if (m_view.m_hWnd) {
        // The hook is called before Close, while the window handle it receives is still valid.
        if (m_show.gone)
            m_show.gone(CanvasPartKind::MapView, m_view.m_hWnd);
        m_view.Close();
    }
}

void MapViewPart::Move(const RECT& rect)
{
    // The place is reported before the resize, which invalidates the window, so the frame knows
    // the new rectangle before the picture painted for it arrives.
    if (m_show.place && m_view.m_hWnd)
        m_show.place(CanvasPartKind::MapView, m_canvas, m_view.m_hWnd, rect);
    resize(m_view.m_hWnd, m_surface, rect);
}

bool MapViewPart::OnCommand(UINT id)
{
    CConditionController* controller = m_view.GetController();
    return controller && controller->OnCommand(id, 0);
}

ValuePanePart::ValuePanePart(PartPresent present) : ValuePanePart(PartShow{std::move(present), {}, {}, {}, {}}) {}

ValuePanePart::ValuePanePart(PartShow show)
    : m_show(std::move(show)), m_surface([this](const QImage& image, const RECT&) {
          if (m_show.present)
              m_show.present(CanvasPartKind::ValuePane, m_pane.m_hWnd, image);
      })
{
    m_pane.SetSurface(&m_surface);
    m_pane.onContextMenu = [this](int submenu, POINT client) { RequestContextMenu(submenu, m_pane.m_hWnd, client); };
    // The pane wants another height (tiles added or removed, other columns): the canvas lays
    // itself out again once the model's notice is over, and gives the pane that height.
    m_pane.onHeightWanted = [this](int) {
        if (m_canvas)
            PostMessageA(m_canvas, UM_CANVAS_RELAYOUT, 0, 0);
    };
}

ValuePanePart::~ValuePanePart() { Destroy(); }

bool ValuePanePart::Create(HWND canvas, CConditionModel* model)
{
    m_canvas = canvas;
    return m_pane.Create(model, canvas, {0, 0, 0, 0});
}

void ValuePanePart::Destroy()
{
    if (m_pane.m_hWnd) {
        if (m_show.gone)
            m_show.gone(CanvasPartKind::ValuePane, m_pane.m_hWnd);
        m_pane.Close();
    }
    // With the canvas forgotten, a late wish for another height posts no message.
    m_canvas = nullptr;
}

void ValuePanePart::Move(const RECT& rect)
{
    if (m_show.place && m_pane.m_hWnd)
        m_show.place(CanvasPartKind::ValuePane, m_canvas, m_pane.m_hWnd, rect);
    resize(m_pane.m_hWnd, m_surface, rect);
}

void RegisterViewParts(PartPresent present) { RegisterViewParts(PartShow{std::move(present), {}, {}, {}, {}}); }

void RegisterViewParts(PartShow show)
{
    // The factory outlives this call, so it holds its own copy of the hooks and each part gets a
    // further copy. Any kind other than MapView yields a value pane.
    SetCanvasPartFactory([show](CanvasPartKind kind) -> std::unique_ptr<ICanvasPart> {
        if (kind == CanvasPartKind::MapView)
            return std::make_unique<MapViewPart>(show);
        return std::make_unique<ValuePanePart>(show);
    });
}

} // namespace cmap
