// qSheetLoader.so: the workbook loader's library entry (deviceui.h holds the plug-in).
#include "sheet_loader/ui/deviceui.h"

ULVO_CREATE_OBJECT_EXPORT
{
    return sheetloader::createSheetLoader(clsid, iid, outer, out,
                                          ::coreplugin::detail::moduleInstance("qSheetLoader"));
}
