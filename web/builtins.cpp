// The controller classes of the library that "web.json" can name. Further controllers of the
// web server add their line here.
#include "web/controllers/appletscontroller.h"
#include "web/controllers/authenticationcontroller.h"
#include "web/controllers/corscontroller.h"
#include "web/controllers/filemanagercontroller.h"
#include "web/controllers/ipfiltercontroller.h"
#include "web/controllers/oscillographcontroller.h"
#include "web/controllers/servicepointcontroller.h"
#include "web/controllers/staticfilecontroller.h"
#include "web/controllersfactory.h"
#include "web/schemes/hmicontroller.h"

namespace {
template <class T>
Controller* make(QObject* parent)
{
    return new T(parent);
}
} // namespace

void registerBuiltInControllers()
{
    // In this order; each only when its name is absent.
    ControllersFactory::add("CORSController", &make<CORSController>);
    ControllersFactory::add("StaticFileController", &make<StaticFileController>);
    ControllersFactory::add("IpFilterController", &make<IpFilterController>);
    ControllersFactory::add("AuthenticationController", &make<AuthenticationController>);
    ControllersFactory::add("FileManagerController", &make<FileManagerController>);
    ControllersFactory::add("WebFolderController", &make<WebFolderController>);
    ControllersFactory::add("AppletsController", &make<AppletsController>);
    ControllersFactory::add("OscillographController", &make<OscillographController>);
    ControllersFactory::add("ServicepointController", &make<ServicepointController>);
    ControllersFactory::add("HMIController", &make<HMIController>);
}
