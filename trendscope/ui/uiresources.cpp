#include "trendscope/ui/uiresources.h"

#include <QtGlobal>

// Outside the namespace: the resource initialiser is a global function.
static void initTrendScopeUiResources() { Q_INIT_RESOURCE(trendscope_ui); }

void trendscope::initUiResources()
{
    static const bool loaded = (initTrendScopeUiResources(), true);
    (void)loaded;
}
