/*
 * Mirrors the model's components as sorted tiles, paints them and turns mouse clicks into a
 * selection shared with the model. Model commands arrive in OnUpdate, which changes the tile list
 * and calls relayout; that either lays the tiles out at once or asks for a new height, whose
 * WM_SIZE then leads to Layout. Layout writes the rectangles that painting, hit-testing and
 * tooltips read, so it has to follow a change to the list. m_selected is a bare pointer to a tile
 * owned by m_items and must be reset whenever that tile goes.
 */
#include "condition_map/view/valuepane.h"

#include "condition_map/model/conditioncomp.h"
#include "condition_map/view/cellpaint.h"
#include "condition_map/view/mapwidget.h"
#include "core/types/stringconvert.h"
#include "core/model/describeparameter.h"
#include "platform/ui/syscolors.h"
#include "tracing/mvc/command.h"
#include "tracing/mvc/surface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cstring>

namespace cmap {

namespace {
// The words are sign-extended through short, so a point left of or above the pane, such as 0xFFFF
// for −1, stays negative and misses the tiles.
POINT pointOf(LPARAM lParam)
{
    return {static_cast<short>(LOWORD(DWORD_PTR(lParam))), static_cast<short>(HIWORD(DWORD_PTR(lParam)))};
}
QFont guiFont()
{
    QFont font;
    font.setPixelSize(11);
    return font;
}
// Rounds up for a of zero or more: 5 over 3 gives (5 + 2) / 3 = 2. A divisor of zero or less gives
// 0 instead of a division fault.
int ceilDiv(int a, int b) { return b > 0 ? (a + b - 1) / b : 0; }
} // namespace

// ---- tile

CValueItem::CValueItem(CConditionComp* component) : m_component(component) {}
CValueItem::~CValueItem() = default;
CConditionComp* CValueItem::Component() const { return m_component.get(); }

bool CValueItem::IsOutflow() const
{
    if (!m_component)
        return false;
    // The component's source is asked first; the lookup by GID is the fallback when that
    // description is not valid.
    DescribeParameter d = m_component->Source().describe();
    if (!d.isValid())
        d = DescribeParameter::find(m_component->GetGID());
    return d.isValid() && d.isOutflow();
}

CString CValueItem::Name() const { return m_component ? m_component->ParameterName() : CString(); }

QString CValueItem::ShortName() const
{
    if (!m_component)
        return QString();
    DescribeParameter d = m_component->Source().describe();
    if (!d.isValid())
        d = DescribeParameter::find(m_component->GetGID());
    return d.isValid() ? d.shortName() : QString();
}

// ---- pane

CValuePaneView::CValuePaneView()
{
    const QFontMetrics metrics(guiFont());
    m_tileHeight = std::max(24, metrics.height() + 6);
}

CValuePaneView::~CValuePaneView() = default;

int CValuePaneView::AutoColumns(int n)
{
    if (n == 0)
        return 1;
    if (n <= 4)
        return n;
    // Two columns are the starting guess and a later count must waste strictly less, so a tie
    // keeps the smaller count. For 9 tiles the waste is 6, 3 and 6, which gives 3.
    int best = 2;
    int bestWaste = 3 * ceilDiv(n, 2) - n;
    for (int b = 3; b <= 4; ++b) {
        const int waste = (b + 1) * ceilDiv(n, b) - n;
        if (waste < bestWaste) {
            best = b;
            bestWaste = waste;
        }
    }
    return best;
}

int CValuePaneView::DesiredHeight() const
{
    return ceilDiv(static_cast<int>(m_items.size()), m_columns) * m_tileHeight;
}

// Moves the mark, tells the model and requests a repaint. It clears the flag of the old tile, so
// that tile must still exist when this is called.
void CValuePaneView::Select(CValueItem* item)
{
    if (item == m_selected)
        return;
    if (m_selected)
        m_selected->m_isSelected = false;
    m_selected = item;
    if (item)
        item->m_isSelected = true;
    if (CConditionModel* model = GetModel())
        model->SetSelected(item ? item->Component() : nullptr);
    if (mvc::IWindowSurface* s = GetSurface(); s && m_hWnd)
        s->Invalidate(m_hWnd, nullptr, false);
}

void CValuePaneView::sortTiles()
{
    // Sorting moves the owning pointers and not the tiles, so m_selected stays valid; equal names
    // keep their order. Ё, 0xA8 in Windows-1251, comes before А, 0xC0.
    std::stable_sort(m_items.begin(), m_items.end(), [](const auto& a, const auto& b) {
        const bool ao = a->IsOutflow();
        const bool bo = b->IsOutflow();
        if (ao != bo)
            return ao;
        const CString an = a->Name();
        const CString bn = b->Name();
        // Byte by byte as unsigned 8-bit characters, the shorter prefix first.
        return std::strcmp(an.GetString(), bn.GetString()) < 0;
    });
}

void CValuePaneView::addTile(CConditionComp* component)
{
    if (!component)
        return;
    m_items.push_back(std::make_unique<CValueItem>(component));
}

void CValuePaneView::removeTile(CConditionComp* component)
{
    auto it = std::find_if(m_items.begin(), m_items.end(), [&](const auto& i) { return i->Component() == component; });
    if (it == m_items.end())
        return;
    // Deselect before the erase: Select writes to the old tile's flag, and afterwards that memory
    // is freed.
    if (it->get() == m_selected)
        Select(nullptr);
    m_items.erase(it);
}

void CValuePaneView::OnInitialUpdate()
{
    m_items.clear();
    m_selected = nullptr;
    CConditionModel* model = GetModel();
    if (!model)
        return;
    for (const auto& comp : model->Components())
        addTile(comp.get());
    sortTiles();
    if (!m_items.empty())
        Select(m_items.front().get());
    m_shown = model->View().valuePane != 0;
    relayout();
}

void CValuePaneView::relayout()
{
    CConditionModel* model = GetModel();
    const int setting = model ? model->View().valueColumns : 0;
    // The column count comes first because DesiredHeight divides by it. Only a shown pane that
    // already has its wanted height skips the callback; with no callback set the tiles are laid
    // out in the height there is.
    m_columns = setting != 0 ? setting : AutoColumns(static_cast<int>(m_items.size()));
    if (m_shown && m_height == DesiredHeight())
        Layout(m_width);
    else if (onHeightWanted)
        onHeightWanted(DesiredHeight());
    else
        Layout(m_width);
}

void CValuePaneView::Layout(int width)
{
    m_width = width;
    const int n = static_cast<int>(m_items.size());
    const int w = n ? std::max(0, width / std::max(1, m_columns)) : 0;
    // Rows per column, at least 1 so that the division and remainder below hold. With 5 tiles, 3
    // columns and width 600, tile 3 gets column 3 / 2 = 1 and row 1: x 200, y one tile height.
    const int r = std::max(1, ceilDiv(n, m_columns));
    for (int i = 0; i < n; ++i) {
        const int x = (i / r) * w;
        const int y = (i % r) * m_tileHeight;
        m_items[static_cast<std::size_t>(i)]->m_rect = {x, y, x + w, y + m_tileHeight};
    }
    if (mvc::IWindowSurface* s = GetSurface(); s && m_hWnd)
        s->Invalidate(m_hWnd, nullptr, false);
}

CValueItem* CValuePaneView::ItemAt(int x, int y) const
{
    for (const auto& item : m_items) {
        const RECT& r = item->m_rect;
        // Right and bottom edges are outside, so neighbours never both claim a point; a tile not
        // yet laid out has an empty rectangle and cannot be hit.
        if (x >= r.left && x < r.right && y >= r.top && y < r.bottom)
            return item.get();
    }
    return nullptr;
}

CString CValuePaneView::TipAt(int x, int y) const
{
    const CValueItem* item = ItemAt(x, y);
    return item ? item->Name() : CString();
}

void CValuePaneView::OnUpdate(ISubject*, IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    if (!command)
        return;
    switch (command->GetTypeID()) {
    case CCmdCreateComp::m_nID:
        if (auto* cmd = dynamic_cast<CCmdCreateComp*>(command)) {
            addTile(cmd->m_comp.get());
            sortTiles();
            relayout();
            // The selection goes to the first tile in the new order, not to the one just added.
            if (!m_items.empty())
                Select(m_items.front().get());
        }
        break;
    case CCmdDestroyComp::m_nID:
        if (auto* cmd = dynamic_cast<CCmdDestroyComp*>(command)) {
            removeTile(cmd->m_comp.get());
            sortTiles();
            relayout();
            if (!m_items.empty())
                Select(m_items.front().get());
        }
        break;
    case CCmdCustomizeView::m_nID:
        if (CConditionModel* model = GetModel())
            m_shown = model->View().valuePane != 0;
        relayout();
        // Asked even when relayout found the height right, since m_shown may have changed. The
        // callback can thus run twice with the same height and must bear it.
        if (onHeightWanted)
            onHeightWanted(DesiredHeight());
        break;
    default:
        break;
    }
}

void CValuePaneView::paint(HWND hwnd)
{
    mvc::IWindowSurface* surface = GetSurface();
    if (!surface)
        return;
    RECT painted{};
    mvc::CDC* dc = surface->BeginPaint(hwnd, &painted);
    if (!dc)
        return;
    if (QPainter* p = dc->GetPainter()) {
        const QColor face = colorOf(win::GetSysColor(win::COLOR_BTNFACE));
        p->fillRect(QRect(painted.left, painted.top, painted.right - painted.left, painted.bottom - painted.top), face);
        for (const auto& item : m_items) {
            const RECT& r = item->m_rect;
            const QRect R(r.left, r.top, r.right - r.left, r.bottom - r.top);
            p->fillRect(R, face);
            // The kind mark: outflow parameters (4) and discrete ones (3) carry an icon.
            if (item->IsOutflow())
                p->fillRect(QRect(R.left() + 2, R.top() + (R.height() - 16) / 2, 16, 16), QColor(192, 0, 0));
            QFont font = guiFont();
            font.setBold(item->m_isSelected);
            p->setFont(font);
            p->setPen(Qt::black);
            const QRect text = R.adjusted(2 + 20, 0, -2, 0);
            // Measured after setBold, so a selected name is cut to the width it takes in bold.
            const QFontMetrics metrics(font);
            p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                        metrics.elidedText(item->ShortName(), Qt::ElideRight, text.width()));
            if (item->m_isSelected) {
                p->save();
                // Black drawn in this mode inverts the pixels beneath, which gives the selection
                // frame; save and restore keep the mode from the next tile.
                p->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
                p->setPen(QPen(Qt::black, 0));
                p->setBrush(Qt::NoBrush);
                p->drawRect(R.adjusted(0, 0, -1, -1));
                p->restore();
            }
        }
    }
    surface->EndPaint(hwnd, dc);
}

bool CValuePaneView::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                          DWORD mapId)
{
    if (mapId != 0)
        return false;
    switch (msg) {
    case WM_DESTROY:
        // Select is bypassed here, so the model is not told of a deselection when the window goes.
        m_selected = nullptr;
        m_items.clear();
        break;
    case WM_SIZE:
        if (wParam != 1) {
            m_height = HIWORD(DWORD_PTR(lParam));
            Layout(LOWORD(DWORD_PTR(lParam)));
        }
        result = 0;
        return true;
    case WM_PAINT:
        if (wParam == 0) {
            paint(hwnd);
            result = 0;
            return true;
        }
        break;
    case UM_MAP_GET_TIP: {
        // The widget asks for the tooltip at a pane point: the tile's full name, as plain text.
        if (auto* request = reinterpret_cast<TipRequest*>(lParam)) {
            const CString name = TipAt(request->client.x, request->client.y);
            request->show = !name.IsEmpty();
            // The field is rich text, so the 8-bit name is decoded and then escaped; an unescaped
            // < could begin a tag.
            if (request->show)
                request->richText = TextCodecWindows1251::instance()->toUnicode(name.GetString(), -1).toHtmlEscaped();
        }
        result = 0;
        return true;
    }
    case WM_LBUTTONDOWN: {
        const POINT p = pointOf(lParam);
        if (CValueItem* item = ItemAt(p.x, p.y))
            Select(item);
        result = 0;
        return true;
    }
    case WM_RBUTTONDOWN: {
        const POINT p = pointOf(lParam);
        CValueItem* item = ItemAt(p.x, p.y);
        // Selected before the menu callback runs, so the menu concerns the tile under the pointer.
        // A click beside the tiles keeps the selection and passes 0.
        if (item)
            Select(item);
        if (onContextMenu)
            onContextMenu(item ? 1 : 0, p);
        result = 0;
        return true;
    }
    default:
        break;
    }
    return Base::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

} // namespace cmap
