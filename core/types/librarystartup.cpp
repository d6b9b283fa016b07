// What the library makes when it is loaded, in this order, and tears down in the reverse order
// when it is unloaded. Everything here is made by one static object, so the order does not depend
// on the order in which the linker placed the files: each step calls the accessor that makes its
// object (a function-local static), and objects made while this object is constructed are
// destroyed after it. Code of other files must reach these objects through those accessors, never
// through objects of their own made at load.
//
//  1 the per-thread storage of the value sources' receiver hosts (a hook the value sources fill)
//  2 the ".dll" suffix of device component names: a literal of the device handle, nothing to make
//  3 the four placeholder parameter records (analog, discrete, outflow, string)
//  4 the heap "Common"
//  5 the controller type table: a constant table, checked here to be complete
//  6 the default colour and 7 the start-time format of the project settings: constants of the
//    project configuration (core/plugin), nothing to make
//  8 the module object under which the library's hidden windows register their classes
//  9 the two placeholder patterns of the display templates
// 10 the project file name (empty until the project queries set it)
// 11 the conversions to QString of the identifier, access and record-kind types
// 12 the meta-types "TimeUlvo" and "TimeUlvoRange" (then those of the other value types)
// Then the load hook initialises the module object with the library's module handle; at unload
// the unload hook terminates it before anything else goes.
#include "core/model/describeparameter.h"
#include "core/types/coremodule.h"
#include "core/types/corelog.h"
#include "core/types/inputexterndata.h"
#include "core/types/librarystartup_p.h"
#include "core/types/placeholders_p.h"
#include "core/types/projectenv.h"
#include "core/types/ulvoheap.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"

namespace ulvo::startup {

// The default until the value sources define their own (see librarystartup_p.h).
[[gnu::weak]] void createReceiverHostStorage() {}

} // namespace ulvo::startup

namespace {

// The load hook: the module object takes the library's module handle. The platform knows the
// handle only when it loaded the library itself; a program linked against it gets the program's
// (null), which the window layer accepts as well. The caller's last error is kept.
void libraryAttach()
{
    const DWORD lastError = GetLastError();
    const HMODULE instance = GetModuleHandleA("UlvoCore");
    SetLastError(lastError);
    if (!ulvo::coreModule().init(instance))
        ulvoCritical("libraryAttach") << "The module object of the library is initialised already";
}

// The unload hook.
void libraryDetach() { ulvo::coreModule().term(); }

class LibraryStartup {
public:
    LibraryStartup()
    {
        ulvo::startup::createReceiverHostStorage();                  // 1
        DescribeParameter::getNullAnalogDescribe();                  // 3
        DescribeParameter::getNullDiscreteDescribe();
        DescribeParameter::getNullOutflowDescribe();
        DescribeParameter::getNullStringDescribe();
        ulvo::Heap::HeapCommon();                                    // 4
        if (IoExternalData::getItemCount() != 36)                    // 5
            ulvoCritical("LibraryStartup") << "The controller type table is incomplete";
        ulvo::coreModule();                                          // 8
        ulvo::text::valuePlaceholder();                              // 9
        ulvo::text::unitsPlaceholder();
        project::getProjectFileName();                               // 10
        ulvo::startup::registerTextConversions();                    // 11
        ulvo::startup::registerTimeMetaTypes();                      // 12
        ulvo::startup::registerValueMetaTypes();
        libraryAttach();
    }
    ~LibraryStartup() { libraryDetach(); }
    LibraryStartup(const LibraryStartup&) = delete;
    LibraryStartup& operator=(const LibraryStartup&) = delete;
};

const LibraryStartup startup;

} // namespace
