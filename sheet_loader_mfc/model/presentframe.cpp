#include "sheet_loader_mfc/model/presentframe.h"

#include "modelspace_mfc/model/model.h"

namespace sheetloader {

bool FormCanvas::Create(HWND parent, LoaderDocument* document)
{
    if (!document || !CreateChild(parent, "UlvoSheetLoaderForm"))
        return false;
    m_page = std::make_unique<FormPage>(document->model());
    return true;
}

void FormCanvas::Destroy()
{
    m_page.reset();
    DestroyWindow();
}

SmartPtr<LoaderDocument> LoaderPresentFrame::LoadDocument(phm::Model* model)
{
    stg::Storage* storage = model ? model->Storage().GetStorage() : nullptr;
    Model* loaded = storage ? Model::readFrom(*storage) : Model::fromBytes({});
    SmartPtr<LoaderDocument> document(new LoaderDocument(loaded));
    loaded->Release(); // the document holds it now
    return document;
}

void LoaderPresentFrame::SaveDocument(phm::Model* model, LoaderDocument* document)
{
    if (stg::Storage* storage = model ? model->Storage().GetStorage() : nullptr)
        Model::writeTo(*storage, document ? document->model() : nullptr);
}

} // namespace sheetloader
