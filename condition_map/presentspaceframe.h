#pragma once
// The present-space frame: the window that shows the active model of a space. It follows the
// space's activation of models (4102 activate, 4103 deactivate), reads the active model's
// document from the model's storage half a second after its activation (timer 1001; a second
// activation within that time cancels the first, whose document is never read), builds the canvas
// that shows it, writes it back when the model is deactivated, and navigates in the space (back,
// up, choice of another model, a slide show over all models on timer 1002).
//
//   CPresentSpaceFrame_T<T, TCanvas, TModel>   the frame of any document kind; T completes it:
//       SmartPtr<TModel> T::LoadDocument(phm::Model*)      reads the model's document
//       void T::SaveDocument(phm::Model*, TModel*)         writes it back
//       void T::ApplyJump(const ContextJump&)              a context jump for the shown document
//   TCanvas: bool Create(HWND parent, TModel*), void Destroy(), bool OnCommand(UINT id)
//   TModel: Attach(phm::Model*), Detach(), GetPhModel(), counted (AddRef, Release)
//
// The frame registers itself as the space's present-space interface while its window exists, so
// that the space asks it to store what it shows before the space saves itself.
//
// Threads: the device thread; the frame's window is a child mailbox of the main frame. Timers
// 1001 and 1002 are user-interface timers (real time).
#include "condition_map/childwindow.h"
#include "core/plugin/contextjump.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"

#include <exception>

namespace cmap {

enum PresentCommand : UINT {
    IdBack = 32775,
    IdUp = 32774,
    IdContext = 32800,
    IdSlideShow = 32877,
};
inline constexpr UINT_PTR kDeferTimer = 1001;
inline constexpr UINT kDeferPeriod = 500;
inline constexpr UINT_PTR kSlideTimer = 1002;
inline constexpr UINT kSlidePeriod = 1000;

// The client while no document is shown.
class CEmptyWindow : public ChildWindow {
};

template <class T, class TCanvas, class TModel>
class CPresentSpaceFrame_T : public ChildWindow, public phm::IPresentSpace, public OwnedObserver {
public:
    CPresentSpaceFrame_T() = default;
    ~CPresentSpaceFrame_T() override { Close(); }

    // The frame's window as a child of `parent`, presenting `space`.
    bool Create(HWND parent, phm::Space* space)
    {
        m_space = space;
        return CreateChild(parent, T::GetWndClassName());
    }
    // Deactivates the shown model (saving it) and destroys the window.
    void Close() { DestroyWindow(); }

    // ---- what the frame shows
    phm::Model* GetPhModel() const { return m_pModel ? m_pModel->GetPhModel() : nullptr; }
    TModel* GetDocument() const { return m_pModel.get(); }
    TCanvas* GetCanvas() const { return m_pCanvas.get(); }
    bool IsPending() const { return m_bDeferActivate; }
    phm::Model* PendingModel() const { return m_pendingModel.get(); }
    bool IsSlideShow() const { return m_bSlideShow; }
    phm::Space* GetSpace() const { return m_space; }
    HWND GetWindow() const { return m_hWnd; }
    HWND Client() const { return m_pCanvas ? m_canvasWindow : m_wndEmpty.GetSafeHwnd(); }

    // ---- IPresentSpace
    // The space saves itself: the shown document goes into its model's storage first.
    void StoreContent() override { SaveModel(); }
    void OnIdsRemapped(phm::Model*, const std::map<phm::UniqueId, phm::UniqueId>&) override {}
    void ExportModelXml(phm::Model* model, QXmlStreamWriter*) override { static_cast<T*>(this)->ExportModel(model); }

    // Writes the shown document into its model's storage; nothing while none is shown.
    void SaveModel()
    {
        if (m_pModel && m_pModel->GetPhModel())
            static_cast<T*>(this)->SaveDocument(m_pModel->GetPhModel(), m_pModel.get());
    }

    // ---- IObserver
    void OnUpdate(ISubject*, IMessage* message) override
    {
        auto* cmd = static_cast<mvc::MvcCommand*>(message);
        if (!cmd)
            return;
        if (cmd->GetTypeID() == phm::CmdModelActivate::m_nID)
            ActivatePhModel(static_cast<phm::CmdModelBase*>(cmd)->GetModel());
        else if (cmd->GetTypeID() == phm::CmdModelDeactivate::m_nID)
            DeactivatePhModel(static_cast<phm::CmdModelBase*>(cmd)->GetModel());
    }

    // ---- activation
    virtual void ActivatePhModel(phm::Model* model)
    {
        guarded("CPresentSpaceFrame_T::ActivatePhModel():Критическая ошибка!!!", [&] {
            StopDeferActivate();
            m_pendingModel = model;
            m_bDeferActivate = true;
            if (m_hWnd)
                SetTimer(m_hWnd, kDeferTimer, kDeferPeriod, nullptr);
        });
    }
    virtual void DeactivatePhModel(phm::Model*)
    {
        guarded("CPresentSpaceFrame_T::DeactivatePhModel():Критическая ошибка!!!", [&] {
            if (m_bDeferActivate)
                StopDeferActivate();
            else
                DestroyPresentation();
        });
    }
    void StopDeferActivate()
    {
        if (!m_bDeferActivate)
            return;
        m_pendingModel = nullptr;
        m_bDeferActivate = false;
        if (m_hWnd)
            KillTimer(m_hWnd, kDeferTimer);
    }
    virtual void CreatePresentation()
    {
        SmartPtr<phm::Model> model = m_pendingModel;
        StopDeferActivate();
        if (!model)
            return;
        SmartPtr<TModel> document = static_cast<T*>(this)->LoadDocument(model.get());
        if (!document)
            return;
        if (m_pModel)
            DestroyPresentation();
        m_pModel = document;
        m_pModel->Attach(model.get());
        m_pCanvas = std::make_unique<TCanvas>();
        if (!m_pCanvas->Create(m_hWnd, m_pModel.get())) {
            m_pCanvas.reset();
        } else {
            m_canvasWindow = m_pCanvas->Window();
        }
        if (m_bSlideShow && m_hWnd)
            SetTimer(m_hWnd, kSlideTimer, kSlidePeriod, nullptr);
        static_cast<T*>(this)->OnPresentationChanged();
    }
    virtual void DestroyPresentation()
    {
        if (!m_pModel)
            return;
        static_cast<T*>(this)->OnPresentationEnding();
        if (m_pCanvas) {
            m_pCanvas->Destroy();
            m_pCanvas.reset();
        }
        m_canvasWindow = nullptr;
        SaveModel();
        if (phm::Model* model = m_pModel->GetPhModel())
            model->Storage().Commit();
        m_pModel->Detach();
        m_pModel = nullptr;
        static_cast<T*>(this)->OnPresentationChanged();
    }

    // ---- navigation
    void GotoParent()
    {
        guarded("CPresentSpaceFrame_T::GotoParent():Критическая ошибка!!!", [&] {
            phm::Model* shown = GetPhModel();
            if (shown && shown->GetParent() && m_space)
                m_space->Activate(shown->GetParent(), true);
        });
    }
    void ToggleSlideShow()
    {
        m_slideIndex = 0;
        m_bSlideShow = !m_bSlideShow;
        if (!m_hWnd)
            return;
        if (m_bSlideShow)
            SetTimer(m_hWnd, kSlideTimer, kSlidePeriod, nullptr);
        else
            KillTimer(m_hWnd, kSlideTimer);
    }
    void SlideStep()
    {
        if (m_hWnd)
            KillTimer(m_hWnd, kSlideTimer);
        if (m_slideIndex < 0) {
            m_slideIndex = 0;
            return;
        }
        if (!m_space)
            return;
        const auto& models = m_space->regModels();
        if (m_slideIndex >= static_cast<std::int32_t>(models.size()))
            return;
        auto it = models.begin();
        std::advance(it, m_slideIndex);
        m_slideIndex = m_slideIndex + 1 >= static_cast<std::int32_t>(models.size()) ? 0 : m_slideIndex + 1;
        m_space->Activate(it->second, false);
    }

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        switch (msg) {
        case WM_CREATE:
            m_wndEmpty.CreateChild(m_hWnd, "UlvoConditionEmptyWindow");
            if (m_space) {
                m_space->Attach(static_cast<IObserver*>(this));
                m_space->SetPresentSpace(this);
                if (phm::RootModel* root = m_space->GetActiveObject())
                    if (phm::Model* active = root->GetActiveObject())
                        ActivatePhModel(active);
            }
            static_cast<T*>(this)->OnCreated();
            result = 0;
            return true;
        case WM_DESTROY:
            if (m_space) {
                if (phm::RootModel* root = m_space->GetActiveObject())
                    if (phm::Model* active = root->GetActiveObject())
                        DeactivatePhModel(active);
                StopDeferActivate();
                DestroyPresentation();
                if (m_space->GetPresentSpace() == this)
                    m_space->SetPresentSpace(nullptr);
                m_space->Detach(static_cast<IObserver*>(this));
            }
            m_wndEmpty.DestroyWindow();
            return false;
        case WM_TIMER:
            if (wParam == kDeferTimer) {
                CreatePresentation();
                result = 0;
                return true;
            }
            if (wParam == kSlideTimer) {
                SlideStep();
                result = 0;
                return true;
            }
            return false;
        case WM_COMMAND:
            result = 0;
            return OnCommand(LOWORD(wParam));
        default:
            return static_cast<T*>(this)->OnOtherMessage(msg, wParam, lParam, result);
        }
    }

public:
    // A command of the frame or its canvas; false when nobody took it.
    bool OnCommand(UINT id)
    {
        switch (id) {
        case IdBack:
            if (m_space)
                m_space->RollbackGoto();
            return true;
        case IdUp:
            GotoParent();
            return true;
        case IdContext:
            static_cast<T*>(this)->ChooseAnotherModel();
            return true;
        case IdSlideShow:
            ToggleSlideShow();
            return true;
        default:
            return m_pCanvas && m_pCanvas->OnCommand(id);
        }
    }

protected:
    // Hooks T may hide.
    void OnCreated() {}
    // A document is shown, or none is any more; the document about to go (still alive).
    void OnPresentationChanged() {}
    void OnPresentationEnding() {}
    void ExportModel(phm::Model*) {}
    bool OnOtherMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

    template <class F>
    void guarded(const char* text, F&& work)
    {
        try {
            work();
        } catch (...) {
            win::messageBox(nullptr, QString::fromUtf8(text),
                            QStringLiteral("PresentSpaceFrame_T.h"), MB_OK | MB_ICONERROR);
        }
    }

    phm::Space* m_space = nullptr;
    CEmptyWindow m_wndEmpty;
    bool m_bDeferActivate = false;
    SmartPtr<phm::Model> m_pendingModel;
    SmartPtr<TModel> m_pModel;
    std::unique_ptr<TCanvas> m_pCanvas;
    HWND m_canvasWindow = nullptr;
    std::int32_t m_slideIndex = 0;
    bool m_bSlideShow = false;
};

} // namespace cmap
