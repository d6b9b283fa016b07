#pragma once
// A tool's present-space frame over a model space of the test's own: a root model with two
// models under it, each with a storage in a temporary compound file, the root active and the
// frame made as the space's present space inside a child window. What a test reads and writes of
// a model is the stream in which the tool keeps its content.
//
//   class PresentFrame : public testsupport::PresentFrameTest<ToolFrame> {
//   protected:
//       PresentFrame() : PresentFrameTest("Maps", u"ConditionModel", "UlvoConditionTestParent") {}
//   };
#include "condition_map/childwindow.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/storage.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace testsupport {

// Frame: Create(parent window, space), Close(), IsPending(), GetPhModel().
template <class Frame>
class PresentFrameTest : public ::testing::Test {
protected:
    PresentFrameTest(const char* rootName, const char16_t* streamName, const char* parentClass)
        : m_rootName(rootName), m_streamName(streamName), parent(parentClass)
    {
    }

    void SetUp() override
    {
        phm::Model::InitEmptyModel(&space);
        ASSERT_TRUE(space.Storage().CreateFile(CString()));
        root = new phm::RootModel(CString(m_rootName));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
        first = add("First");
        second = add("Second");
        space.SetActiveObject(static_cast<phm::RootModel*>(root.get()));
        ASSERT_TRUE(parent.Create());
        ASSERT_TRUE(frame.Create(parent.GetSafeHwnd(), &space));
    }
    void TearDown() override
    {
        frame.Close();
        parent.DestroyWindow();
        root.reset();
        space.Children().Destroy(false);
        space.Children().clear();
        space.Storage().Close();
        phm::Model::UninitEmptyModel();
    }
    phm::Model* add(const char* name)
    {
        SmartPtr<phm::Model> m(new phm::Model(CString(name)));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, root.get(), m.get()))->Execute();
        return m.get();
    }
    // Waits until the frame shows `model` (its deferred activation done).
    bool shows(phm::Model* model)
    {
        return pumpUntil([&] { return !frame.IsPending() && frame.GetPhModel() == model; });
    }
    // The tool's stream of `model`, or "-" when it has none.
    std::string stream(phm::Model* model)
    {
        std::unique_ptr<stg::Stream> s;
        if (FAILED(model->Storage().GetStorage()->openStream(m_streamName, stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &s)))
            return "-";
        std::uint64_t size = 0;
        s->size(&size);
        std::string bytes(size, '\0');
        s->read(bytes.data(), static_cast<ULONG>(size));
        return bytes;
    }
    void writeStream(phm::Model* model, const std::string& bytes)
    {
        std::unique_ptr<stg::Stream> s;
        ASSERT_TRUE(SUCCEEDED(model->Storage().GetStorage()->createStream(
            m_streamName, stg::STGM_CREATE | stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &s)));
        s->write(bytes.data(), static_cast<ULONG>(bytes.size()));
    }

    // The frame's parent: a child window of a class of the test's own.
    class Parent : public cmap::ChildWindow {
    public:
        explicit Parent(const char* windowClass) : m_class(windowClass) {}
        bool Create() { return CreateChild(nullptr, m_class, 0); }

    private:
        const char* m_class;
    };

private:
    const char* m_rootName;
    const char16_t* m_streamName;

protected:
    phm::Space space;
    SmartPtr<phm::Model> root;
    phm::Model* first = nullptr;
    phm::Model* second = nullptr;
    Parent parent;
    Frame frame;
};

} // namespace testsupport
