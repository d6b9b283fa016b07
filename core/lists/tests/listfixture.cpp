/*
 * Builds the records the list tests work on and gives them a Qt application and a message loop.
 * Records go into the parameter list through the model fixture, and tests then watch them through
 * list objects.
 */
#include "core/lists/tests/listfixture.h"

#include <QCoreApplication>

#include <chrono>

namespace liststest {

DescribeParameter ListTest::parameter(std::uint16_t station, std::uint16_t number, const char* name,
                                      std::uint32_t type, std::uint32_t folder, std::uint32_t archive)
{
    return DescribeParameter(add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                                       [&](CDescribeOfParameter& r) {
                                                           r.gid = CGID_Par(station, number);
                                                           r.type = type;
                                                           r.SetName(modeltest::cp1251(name).constData());
                                                           // The cast keeps the bits, so the default 0xFFFFFFFF
                                                           // arrives as -1, the empty folder.
                                                           r.gidFolder = CGID_Folder(static_cast<std::int32_t>(folder));
                                                           r.gidArchive = archive;
                                                       }));
}

void application()
{
    // QCoreApplication keeps references to argc and argv, so they are static and outlive the call.
    // The application itself is built on the first call only.
    static int argc = 1;
    static char name[] = "core_lists_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

void pumpFor(int ms) { testsupport::pumpFor(std::chrono::milliseconds(ms)); }

} // namespace liststest
