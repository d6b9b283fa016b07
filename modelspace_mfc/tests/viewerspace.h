#pragma once
// The space of a viewer device "TestViewer" in a project folder of the test's own ("proj"), for
// the tests that drive one space in-process, and the two ways they grow its tree. A test's SetUp
// calls prepareSpace with its device's number (each test file its own), sets what the space reads
// when it is created (message and dialog sinks, the application settings), then creates it:
//
//   void SetUp() override
//   {
//       prepareSpace(41);
//       space.Create(context);
//   }
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/tests/olepeer.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

class ViewerSpaceTest : public ::testing::Test {
protected:
    // The project folder, and the device record numbered `number` in the space's context.
    void prepareSpace(int number)
    {
        folder = testenv::root() + "/project";
        std::filesystem::create_directories(folder);
        oletest::writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
        try {
            project::SetPath(folder.c_str());
        } catch (const std::exception&) {
        }
        device = CDescribeOfIUDevice{};
        std::strcpy(device.nameDevice, "TestViewer");
        device.gid = CGID_IUDevice(0, number);
        context.device = &device;
    }
    // A root model or a child model, created through the space's command.
    phm::RootModel* addRoot(const char* name)
    {
        SmartPtr<phm::Model> root(new phm::RootModel(CString(name)));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
        return static_cast<phm::RootModel*>(root.get());
    }
    phm::Model* addChild(phm::Model* parent, const char* name)
    {
        SmartPtr<phm::Model> child(new phm::Model(CString(name)));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, parent, child.get()))->Execute();
        return child.get();
    }

    std::string folder;
    CDescribeOfIUDevice device;
    phm::SpaceCreateContext context;
    ApplicationConfig settings; // the tests that need settings give them to the space
    phm::Space space;
};
