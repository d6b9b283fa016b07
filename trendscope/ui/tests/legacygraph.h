#pragma once
// Graph records in the older tools' archive form, as their "Ulvo/GraphComp" clipboard carried
// them: for the tests that paste them, in the process or through another program.
#include "modelspace_mfc/persist/atlpersist.h"
#include "runtime/events/valueevent.h"

#include <cstdint>

namespace legacygraph {

// A graph record of the older archive: schema 5 (analog) or 3 (logic), coloured (9, 9, 9).
inline void write(CArchPersist& ar, bool analog, std::uint32_t gid)
{
    // The archive knows a class by its factory's address: one lasting factory per class.
    static const CRTFactory analogClass{"ComponentAnalog", 5, nullptr};
    static const CRTFactory logicClass{"ComponentLogic", 3, nullptr};
    ar.WriteClass(analog ? &analogClass : &logicClass);
    ar.WriteValue<std::uint32_t>(gid);
    const CValueEvent e(7, 1, 1);
    ar.Write(&e, sizeof e);
    ar.WriteValue<std::uint8_t>(1);
    ar.WriteValue<std::uint32_t>(0x090909);
    ar.WriteValue<std::int32_t>(0);
    ar.WriteValue<std::uint32_t>(analog ? 0x10u : 0x04u);
    ar.WriteValue<double>(1.0);
    if (analog)
        ar.WriteString(CString("old"));
    ar.WriteValue<std::uint32_t>(0); // no hot labels
}

} // namespace legacygraph
