/*
 * Keeps the children of an XML node in a prescribed sequence, using null-terminated name lists and
 * a few inline helpers. ensureChild returns a child that exists or inserts a new one, ranking
 * names by their position in the list its caller passes. removeChild takes no list, since removal
 * leaves the remaining children in order. No state is held here: the helpers change the caller's
 * nodes in place.
 */
#pragma once
// The order of child elements that the schema prescribes, for the parts whose elements the
// engine adds: a new element goes before the first existing one that the schema puts after it.
#include "platform/xlsx/xml_p.h"

#include <cstring>

namespace xlsx {

// The closing nullptr, here and in the lists below, ends the loops of orderOf and ensureChild;
// without it they would read past the array.
inline constexpr const char* kWorksheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks",
    "colBreaks", "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing",
    "legacyDrawing", "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls",
    "webPublishItems", "tableParts", "extLst", nullptr};

inline constexpr const char* kWorkbookOrder[] = {
    "fileVersion", "fileSharing", "workbookPr", "workbookProtection", "bookViews", "sheets",
    "functionGroups", "externalReferences", "definedNames", "calcPr", "oleSize",
    "customWorkbookViews", "pivotCaches", "smartTagPr", "smartTagTypes", "webPublishing",
    "fileRecoveryPr", "webPublishObjects", "extLst", nullptr};

inline constexpr const char* kStylesheetOrder[] = {
    "numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
    "tableStyles", "colors", "extLst", nullptr};

inline constexpr const char* kXfOrder[] = {"alignment", "protection", "extLst", nullptr};
inline constexpr const char* kBorderOrder[] = {"start", "left", "end", "right", "top", "bottom",
                                               "diagonal", "vertical", "horizontal", nullptr};
inline constexpr const char* kPatternOrder[] = {"fgColor", "bgColor", nullptr};
inline constexpr const char* kSheetViewOrder[] = {"pane", "selection", "pivotSelection", "extLst", nullptr};

// The prefix ("x:" or empty) of an element's qualified name.
inline QString prefixOf(const QString& qualified)
{
    int colon = qualified.indexOf(QLatin1Char(':'));
    return colon < 0 ? QString() : qualified.left(colon + 1);
}

inline int orderOf(const char* const* order, QStringRef local)
{
    for (int i = 0; order[i]; ++i)
        if (local == QLatin1String(order[i]))
            return i;
    return -1;
}

// The child of that local name, made and put in its place when missing.
inline XNode& ensureChild(XNode& parent, const char* name, const char* const* order)
{
    if (XNode* c = parent.child(QLatin1String(name)))
        return *c;
    int mine = -1;
    for (int i = 0; order[i]; ++i)
        if (std::strcmp(order[i], name) == 0)
            mine = i;
    // Stays at the end when no listed child ranks after the new one. Adding mergeCells (14) to a
    // worksheet holding sheetData (5) and pageMargins (20) stops at pageMargins and gives position
    // 1.
    std::size_t pos = parent.children.size();
    for (std::size_t i = 0; i < parent.children.size(); ++i) {
        const XNode& c = parent.children[i];
        if (c.kind != XNode::Element)
            continue;
        // An unlisted child ranks -1, which never exceeds `mine`, so it is stepped over and cannot
        // fix the position.
        int o = orderOf(order, c.localName());
        if (o > mine) {
            pos = i;
            break;
        }
    }
    XNode n = XNode::element(prefixOf(parent.name) + QLatin1String(name));
    parent.children.insert(parent.children.begin() + std::ptrdiff_t(pos), std::move(n));
    // The reference points into the parent's vector, so a later insertion or removal there can
    // invalidate it.
    return parent.children[pos];
}

inline void removeChild(XNode& parent, const char* name)
{
    int i = parent.childIndex(QLatin1String(name));
    if (i >= 0)
        parent.children.erase(parent.children.begin() + i);
}

} // namespace xlsx
