// Another viewer's process on the same X server: pastes the clipboard's model into a space of its
// own and prints the names of its root models.
//   modelspace_mfc_pastepeer <project folder>
#include "modelspace_mfc/space/space.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

using namespace phm;

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    QApplication app(argc, argv);
    try {
        project::SetPath(argv[1]);
    } catch (const std::exception&) {
    }
    CDescribeOfIUDevice device{};
    std::strcpy(device.nameDevice, "TestViewer");
    device.gid = CGID_IUDevice(0, 62);
    SpaceCreateContext context;
    context.device = &device;
    Space space;
    space.Create(context);
    const bool pasted = space.pasteModelFromClipboard(nullptr);
    for (const ModelPtr& m : space.Children())
        std::printf("root %s\n", m->Property().name.GetString());
    std::printf("%s\n", pasted ? "pasted" : "nothing");
    std::fflush(stdout);
    space.Destroy();
    return 0;
}
