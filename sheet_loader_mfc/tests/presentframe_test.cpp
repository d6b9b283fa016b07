// The loader's present-space frame on a model space in a temporary compound file: the active
// model's loader model read half a second after activation, the form page on it, the stream
// "SheetLoaderModel" written back when the model is left, and the form's commands reached
// through the frame.
#include "sheet_loader_mfc/model/commands.h"
#include "sheet_loader_mfc/model/presentframe.h"

#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/storage.h"
#include "tests/support/presentframetest.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

using namespace sheetloader;

namespace {

class PresentFrame : public testsupport::PresentFrameTest<LoaderPresentFrame> {
protected:
    PresentFrame() : PresentFrameTest("Sets", u"SheetLoaderModel", "UlvoSheetLoaderTestParent") {}
};

} // namespace

TEST_F(PresentFrame, TheActiveModelsSetIsShownOnTheFormAndWrittenBackWhenLeft)
{
    // A stored set for the first model.
    Model* stored = Model::fromBytes({});
    stored->setFileName("C:\\sets\\boiler.xlsx");
    stored->setCategory("1.2.3.4");
    stored->setModule("1.0");
    writeStream(first, Model::bytesOf(stored));
    stored->Release();

    space.Activate(first, false);
    EXPECT_TRUE(frame.IsPending());
    ASSERT_TRUE(shows(first));
    ASSERT_NE(frame.GetDocument(), nullptr);
    Model* model = frame.GetDocument()->model();
    EXPECT_EQ(model->fileName(), CString("C:\\sets\\boiler.xlsx"));
    EXPECT_EQ(model->node(), first) << "the loader model is attached to its space model";
    ASSERT_NE(frame.GetCanvas(), nullptr);
    ASSERT_NE(frame.GetCanvas()->page(), nullptr);
    EXPECT_EQ(frame.GetCanvas()->page()->state().fileName, CString("C:\\sets\\boiler.xlsx"));

    // The form edits the model; leaving the model writes it back.
    frame.GetCanvas()->page()->onFilePathEdited("C:\\sets\\pumps.xlsx");
    space.Activate(second, false);
    ASSERT_TRUE(shows(second));
    Model* back = Model::fromBytes(stream(first));
    EXPECT_EQ(back->fileName(), CString("C:\\sets\\pumps.xlsx"));
    EXPECT_EQ(back->categoryGid(), CString("1.2.3.4"));
    back->Release();

    // The second model had no stream: a default set, written back as the 14-byte empty model.
    EXPECT_TRUE(frame.GetDocument()->model()->fileName().IsEmpty());
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    EXPECT_EQ(stream(second), std::string("\xFF\xFF\x01\x00\x05\x00Model\x00\x00\x00", 14));
}

TEST_F(PresentFrame, ADamagedStreamShowsTheDefaultSet)
{
    writeStream(first, std::string("\xFF\xFF\x01\x00\x05\x00Model\xFF\xFF\xFF", 14));
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    EXPECT_TRUE(frame.GetDocument()->model()->fileName().IsEmpty());
}

TEST_F(PresentFrame, TheFormsCommandsReachTheModelThroughTheFrame)
{
    space.Activate(first, false);
    ASSERT_TRUE(shows(first));
    FormPage* page = frame.GetCanvas()->page();
    // An export without a module shows the module box and logs nothing; the log was cleared.
    page->onModuleEdited("");
    SendMessageA(frame.GetWindow(), WM_COMMAND, FormPage::kCommandExport, 0);
    EXPECT_TRUE(page->state().log.IsEmpty());
    EXPECT_FALSE(frame.OnCommand(12345));
}
