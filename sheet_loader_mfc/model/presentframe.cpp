/*
 * Carries a loader model from a space model's storage into a document, builds the form page on it,
 * and writes it back to the same storage. Commands arrive in the loader's numbering and are
 * translated before the frame template handles them.
 */
#include "sheet_loader_mfc/model/presentframe.h"

#include "modelspace_mfc/model/model.h"

namespace sheetloader {

bool FormCanvas::Create(HWND parent, LoaderDocument* document)
{
    // A null document is refused before any window is made.
    if (!document || !CreateChild(parent, "UlvoSheetLoaderForm"))
        return false;
    m_page = std::make_unique<FormPage>(document->model());
    return true;
}

void FormCanvas::Destroy()
{
    // The page goes first, while the window still exists.
    m_page.reset();
    DestroyWindow();
}

SmartPtr<LoaderDocument> LoaderPresentFrame::LoadDocument(phm::Model* model)
{
    stg::Storage* storage = model ? model->Storage().GetStorage() : nullptr;
    // With no model or no storage, empty bytes stand in for the stream.
    Model* loaded = storage ? Model::readFrom(*storage) : Model::fromBytes({});
    SmartPtr<LoaderDocument> document(new LoaderDocument(loaded));
    loaded->Release(); // the document holds it now
    return document;
}

void LoaderPresentFrame::SaveDocument(phm::Model* model, LoaderDocument* document)
{
    // Without storage nothing is written; a null document still reaches writeTo, as a null model.
    if (stg::Storage* storage = model ? model->Storage().GetStorage() : nullptr)
        Model::writeTo(*storage, document ? document->model() : nullptr);
}

bool LoaderPresentFrame::onCommand(unsigned id)
{
    switch (id) {
    // For example, 32817 goes on as IdBack, while IdBack passed in directly returns false.
    case kCommandBack: return OnCommand(cmap::IdBack);
    case kCommandUp: return OnCommand(cmap::IdUp);
    case cmap::IdBack:
    case cmap::IdUp: return false; // the template's own numbers mean nothing here
    default: return OnCommand(id);
    }
}

std::map<unsigned, bool> LoaderPresentFrame::commandStates() const
{
    LoaderDocument* document = GetDocument();
    phm::Model* shown = document ? GetPhModel() : nullptr;
    phm::Space* space = GetSpace();
    // A non-null shown implies a document, so testing it first guards the dereference.
    const bool ready = shown && document->model() && document->model()->isReady();
    return {{kCommandBack, shown && space && space->IsRollbackActivate()},
            {kCommandUp, shown && shown->GetParent()},
            {FormPage::kCommandExport, ready},
            {FormPage::kCommandLoad, ready}};
}

} // namespace sheetloader
