#include "condition_map/view/canvasparts.h"

#include "condition_map/model/mapcontext.h"

namespace cmap {

namespace {
void resize(HWND window, mvc::CImageSurface& surface, const RECT& rect)
{
    const int w = std::max<int>(0, rect.right - rect.left);
    const int h = std::max<int>(0, rect.bottom - rect.top);
    surface.SetSize(w, h);
    if (window && IsWindow(window)) {
        SendMessageA(window, WM_SIZE, 0, MAKELPARAM(WORD(w), WORD(h)));
        surface.Invalidate(window, nullptr, true);
    }
}
} // namespace

MapViewPart::MapViewPart(PartPresent present)
    : m_surface([this, present](const QImage& image, const RECT&) {
          if (present)
              present(CanvasPartKind::MapView, m_view.m_hWnd, image);
      })
{
    m_view.SetSurface(&m_surface);
    m_view.onLinkCommand = [this](UINT id) { linkCommand(id); };
    m_view.onWizardClosed = [this] { m_wizard.Forget(); };
    m_view.onWizardChosen = [this] {
        if (IParamFinder* link = m_wizard.Link())
            link->Close();
        m_wizard.Forget();
    };
}

MapViewPart::~MapViewPart() { Destroy(); }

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
    if (!view || !PostMessageA(view, msg, reinterpret_cast<WPARAM>(list), 0))
        delete list;
}
} // namespace

void MapViewPart::OnClosed() { PostMessageA(m_view.m_hWnd, WM_WIZARD_CLOSED, 0, 0); }
void MapViewPart::OnSelectionChanged(DescribeParameterContainer* selection) { postList(m_view.m_hWnd, WM_WIZARD_SELECTION, selection); }
void MapViewPart::OnParametersChosen(DescribeParameterContainer* chosen) { postList(m_view.m_hWnd, WM_WIZARD_CHOSEN, chosen); }

bool MapViewPart::Create(HWND canvas, CConditionModel* model)
{
    if (!m_view.Create(model, canvas, {0, 0, 0, 0}))
        return false;
    m_view.Update();
    return true;
}

void MapViewPart::Destroy()
{
    if (m_view.m_hWnd)
        m_view.Close();
}

void MapViewPart::Move(const RECT& rect) { resize(m_view.m_hWnd, m_surface, rect); }

bool MapViewPart::OnCommand(UINT id)
{
    CConditionController* controller = m_view.GetController();
    return controller && controller->OnCommand(id, 0);
}

ValuePanePart::ValuePanePart(PartPresent present)
    : m_surface([this, present](const QImage& image, const RECT&) {
          if (present)
              present(CanvasPartKind::ValuePane, m_pane.m_hWnd, image);
      })
{
    m_pane.SetSurface(&m_surface);
}

ValuePanePart::~ValuePanePart() { Destroy(); }

bool ValuePanePart::Create(HWND canvas, CConditionModel* model)
{
    return m_pane.Create(model, canvas, {0, 0, 0, 0});
}

void ValuePanePart::Destroy()
{
    if (m_pane.m_hWnd)
        m_pane.Close();
}

void ValuePanePart::Move(const RECT& rect) { resize(m_pane.m_hWnd, m_surface, rect); }

void RegisterViewParts(PartPresent present)
{
    SetCanvasPartFactory([present](CanvasPartKind kind) -> std::unique_ptr<ICanvasPart> {
        if (kind == CanvasPartKind::MapView)
            return std::make_unique<MapViewPart>(present);
        return std::make_unique<ValuePanePart>(present);
    });
}

} // namespace cmap
