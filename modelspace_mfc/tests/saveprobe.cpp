// A viewer's space in a process of its own, killed by the tests while it writes its file.
//   modelspace_mfc_saveprobe <project folder> save      adds a root model and saves, forever
//   modelspace_mfc_saveprobe <project folder> destroy   opens, adds a root model, destroys, forever
// Each finished step prints the number of root models the space file holds from then on.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <cstdio>
#include <cstring>
#include <string>

using namespace phm;

int main(int argc, char** argv)
{
    if (argc < 3)
        return 2;
    try {
        project::SetPath(argv[1]);
    } catch (const std::exception&) {
    }
    CDescribeOfIUDevice device{};
    std::strcpy(device.nameDevice, "TestViewer");
    device.gid = CGID_IUDevice(0, 21);
    SpaceCreateContext context;
    context.device = &device;
    const bool destroyMode = std::string(argv[2]) == "destroy";
    auto addRoot = [](Space& space) {
        const std::string name = "gen" + std::to_string(space.Children().size());
        SmartPtr<Model> root(new RootModel(CString(name.c_str())));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        // Some content in the model's storage, so that a write takes a while.
        SmartPtr<Model> child(new Model(CString("content")));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, root.get(), child.get()))->Execute();
        for (std::uint16_t p = 1; p <= 50; ++p)
            child->RegisterComponent(GID_Par(1, p));
    };
    if (!destroyMode) {
        Space space;
        space.Create(context);
        for (;;) {
            addRoot(space);
            if (!space.saveAll())
                return 3;
            std::printf("%zu\n", space.Children().size());
            std::fflush(stdout);
        }
    }
    for (;;) {
        Space space;
        space.Create(context);
        if (space.IsStorageRefused())
            return 3;
        addRoot(space);
        const std::size_t n = space.Children().size();
        space.Destroy();
        std::printf("%zu\n", n);
        std::fflush(stdout);
    }
}
