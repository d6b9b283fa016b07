#pragma once
// Visual components: something that draws itself through a device context and has bounds in the
// device units of its window.
#include "tracing/mvc/dc.h"
#include "tracing/mvc/queryguid.h"

namespace mvc {

class IWindowSurface;

inline constexpr GUID IID_IVisual = com::guid("{E7707E00-1E4F-4F4E-A525-290CFA9C1EF3}");
inline constexpr GUID IID_IBounds2D = com::guid("{A332FE8E-B30D-47EE-AF1B-7E863FDEFFE5}");
inline constexpr GUID IID_IVisualWindow = com::guid("{722E1FCB-034F-4030-A600-3140A9D23DB4}");

class IVisual : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_IVisual;
    // Draws the part of the component inside `clip` (logical units; null for all of it).
    virtual void Draw(CDC& dc, const RECT* clip) = 0;
    // Sets up the mapping of `dc` for drawing this component.
    virtual void PrepareDC(CDC& dc) = 0;
    virtual ~IVisual() = default;
    virtual void GetMargins(RECT* margins) = 0;
    // Called once the component's window exists.
    virtual void OnInitialUpdate() = 0;
    virtual int RecalcLayout() = 0;
};

// Bounds as a rectangle: the origin is its left and top, the size its width and height.
class IBounds2D : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_IBounds2D;
    virtual void GetBounds(RECT* bounds) = 0;
    virtual void GetOrigin(POINT* origin) = 0;
    // Moves the left and top edges to (x, y); the right and bottom edges stay.
    virtual void SetOrigin(POINT* previous, int x, int y) = 0;
    // Moves all four edges; answers the new origin.
    virtual void OffsetBounds(POINT* origin, int dx, int dy) = 0;
    virtual void GetSize(SIZE* size) = 0;
    // Moves the right and bottom edges so that the size is (width, height).
    virtual void SetSize(SIZE* previous, int width, int height) = 0;

protected:
    ~IBounds2D() = default;
};

// The window a visual component is shown in.
class IVisualWindow : public IQueryGuid {
public:
    static constexpr const GUID& Iid = IID_IVisualWindow;
    virtual HWND GetHwnd() = 0;
    // The window's visible side; null while it has none.
    virtual IWindowSurface* GetSurface() = 0;

protected:
    ~IVisualWindow() = default;
};

// A visual component that draws nothing, with its bounds (all 0 at construction). Not counted.
class MvcVisualComponent : public IVisual, public IBounds2D {
public:
    MvcVisualComponent() = default;
    ~MvcVisualComponent() override = default;

    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_IVisual)
            *out = static_cast<IVisual*>(this);
        else if (id == IID_IBounds2D || id == IID_IQueryGuid)
            *out = static_cast<IQueryGuid*>(static_cast<IBounds2D*>(this));
        else if (id == IID_IRefCount)
            *out = static_cast<IRefCount*>(static_cast<IBounds2D*>(this));
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void Draw(CDC& dc, const RECT* clip) override {}
    void PrepareDC(CDC& dc) override {}
    void GetMargins(RECT* margins) override
    {
        if (margins)
            *margins = {0, 0, 0, 0};
    }
    void OnInitialUpdate() override {}
    int RecalcLayout() override { return 1; }

    void GetBounds(RECT* bounds) override
    {
        if (bounds)
            *bounds = m_bounds;
    }
    void GetOrigin(POINT* origin) override
    {
        if (origin)
            *origin = {m_bounds.left, m_bounds.top};
    }
    void SetOrigin(POINT* previous, int x, int y) override
    {
        GetOrigin(previous);
        m_bounds.left = x;
        m_bounds.top = y;
    }
    void OffsetBounds(POINT* origin, int dx, int dy) override
    {
        m_bounds.left += dx;
        m_bounds.top += dy;
        m_bounds.right += dx;
        m_bounds.bottom += dy;
        GetOrigin(origin);
    }
    void GetSize(SIZE* size) override
    {
        if (size)
            *size = {m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top};
    }
    void SetSize(SIZE* previous, int width, int height) override
    {
        GetSize(previous);
        m_bounds.right = m_bounds.left + width;
        m_bounds.bottom = m_bounds.top + height;
    }

private:
    RECT m_bounds{0, 0, 0, 0};
};

} // namespace mvc
