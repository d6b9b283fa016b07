#pragma once
// The loader's present-space frame: the present-space frame template of the condition map
// (condition_map/presentspaceframe.h) showing the active model of the device's space as the form
// page over its loader model. Half a second after a model becomes active its loader model is read
// from the stream "SheetLoaderModel" of the model's storage (a default one when there is none or
// it is damaged) and attached to the model; the form page is made on it. When the model is left,
// or before the space saves itself, the loader model is written back into that stream.
// WM_COMMAND that the frame does not take itself (back, up, context, slide show) goes to the
// form page's commands (32781 export, 32782 load).
//
// Device thread only.
#include "condition_map/childwindow.h"
#include "condition_map/presentspaceframe.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/model/model.h"

#include <functional>
#include <map>
#include <memory>

namespace sheetloader {

// The document the frame shows: one loader model bound to its space model while shown.
class LoaderDocument : public CRefCountImpl<IRefCount> {
public:
    explicit LoaderDocument(Model* model) : m_model(model) {}
    void Attach(phm::Model* node) { m_model->attachNode(node); }
    void Detach() { m_model->detachNode(); }
    phm::Model* GetPhModel() const { return m_model->node(); }
    Model* model() const { return m_model.get(); }

private:
    SmartPtr<Model> m_model;
};

// The client window of a shown model, with the form page on its loader model.
class FormCanvas : public cmap::ChildWindow {
public:
    bool Create(HWND parent, LoaderDocument* document);
    void Destroy();
    HWND Window() const { return m_hWnd; }
    bool OnCommand(UINT id) { return m_page && m_page->onCommand(id); }
    FormPage* page() const { return m_page.get(); }

private:
    std::unique_ptr<FormPage> m_page;
};

class LoaderPresentFrame : public cmap::CPresentSpaceFrame_T<LoaderPresentFrame, FormCanvas, LoaderDocument> {
    using Base = cmap::CPresentSpaceFrame_T<LoaderPresentFrame, FormCanvas, LoaderDocument>;
    friend Base;

public:
    static LPCSTR GetWndClassName() { return "UlvoSheetLoaderPresentSpace"; }
    // The loader's numbers of the frame's back and up commands.
    static constexpr unsigned kCommandBack = 32817;
    static constexpr unsigned kCommandUp = 32814;

    // A command in the loader's numbering: 32817 back, 32814 up, the rest as the frame takes them
    // (32877 the slide show, then the form page's); false when nobody took it.
    bool onCommand(unsigned id);

    // The form page shown now, or null.
    FormPage* page() const { return GetCanvas() ? GetCanvas()->page() : nullptr; }
    // Called with the new page whenever the shown page changes (null before it goes).
    std::function<void(FormPage*)> onPage;

    // Whether its commands may be chosen now: 32817 (back) with a shown model and a return
    // history, 32814 (up) with a shown model that has a parent, 32781 (export) and 32782 (load)
    // with a shown model whose file, category and module are all given.
    std::map<unsigned, bool> commandStates() const;

protected:
    void OnPresentationChanged()
    {
        if (onPage)
            onPage(page());
    }
    void OnPresentationEnding()
    {
        if (onPage)
            onPage(nullptr);
    }

    SmartPtr<LoaderDocument> LoadDocument(phm::Model* model);
    void SaveDocument(phm::Model* model, LoaderDocument* document);
    void ApplyJump(const ContextJump&) {}
    // No other model is offered for a context: the loader has no such command.
    void ChooseAnotherModel() {}
};

} // namespace sheetloader
