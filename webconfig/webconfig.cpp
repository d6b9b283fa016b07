/*
 * Puts the controller class GetListOf into the web server's factory and takes it out again by
 * name.
 */
#include "webconfig/webconfig.h"

#include "webconfig/getlistof.h"

void WebConfig::registerControllers(ControllersFactory& factory)
{
    if (!factory.contains("GetListOf"))
        factory.add("GetListOf", [](QObject* parent) -> Controller* { return new GetListOf(parent); });
}

void WebConfig::unregisterControllers(ControllersFactory& factory) { factory.remove("GetListOf"); }
