#include "sheet_loader/ui/resources.h"

#include <QtGlobal>

#include <mutex>

static void registerSheetLoaderResources() { Q_INIT_RESOURCE(sheetloader); }

namespace sheetloader {
void initResources()
{
    static std::once_flag once;
    std::call_once(once, registerSheetLoaderResources);
}
} // namespace sheetloader
