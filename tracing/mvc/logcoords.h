#pragma once
// Interfaces of the framework's extensions that the core asks a viewport for and uses when the
// viewport offers them: logical coordinates and zoom. The extension templates that implement
// them live with the views that need them; the core works without them.
#include "tracing/mvc/queryguid.h"

namespace mvc {

inline constexpr GUID IID_ILogCoordinates = com::guid("{9EBF6B30-E26A-4CEA-BA7F-2C7E8220AA58}");
inline constexpr GUID IID_IZoom = com::guid("{8407B2B4-4B5E-11D3-AF1B-006008AFE059}");

// Logical coordinates of a viewport. None of the operations fails.
class ILogCoordinates : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_ILogCoordinates;
    // The logical point shown at the viewport's origin.
    virtual void GetLogOrigin(POINT* origin) = 0;
    // The viewport's size in logical units; the sign of the height is the direction of the y axis.
    virtual void GetLogExtent(SIZE* extent) = 0;
    // The mapping mode (MM_ constants of platform/ui/mapping.h).
    virtual int GetMapMode() = 0;
    virtual void GetViewportExt(SIZE* extent) = 0;
    virtual void GetWindowExt(SIZE* extent) = 0;
    // Converts device points of the viewport's window to logical ones, as a device context of
    // that window prepared by the viewport does.
    virtual void DPtoLP(POINT* points, int count) = 0;

protected:
    ~ILogCoordinates() = default;
};

class IZoom : public IQueryGuid, public IRefCount {
public:
    static constexpr const GUID& Iid = IID_IZoom;
    // Multiplies the window extent's width and height by the zoom's two factors (each result at
    // least 1); the viewport extent is left as it is.
    virtual void ScaleExtents(SIZE* windowExt, const SIZE* viewportExt) = 0;

protected:
    ~IZoom() = default;
};

} // namespace mvc
