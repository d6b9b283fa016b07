#pragma once
// RootModelDockingWindowT<TView>: the docking pane of a device frame that shows the tree of the
// space's active root model. It observes the space: a root model's activation (4104) makes the
// view of that root model, its deactivation (4105) destroys it. TView offers
// `int Create(phm::RootModel*, QWidget*)` and `void Destroy()` (phm::RootModelView).
//
// The pane is a model on the device thread; its dock widget (state under "MainWindow") belongs
// to the frame's view on the GUI thread.
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"

#include <memory>

template <class TView>
class RootModelDockingWindowT : public OwnedObserver {
public:
    static constexpr int kIcon = 217;
    static constexpr COLORREF kBackground = 0x00FFFFFF;
    static LPCSTR GetWndClassName() { return "WTL_PhRootModelDockingWindow"; }

    RootModelDockingWindowT() = default;
    virtual ~RootModelDockingWindowT() { Destroy(); }
    RootModelDockingWindowT(const RootModelDockingWindowT&) = delete;
    RootModelDockingWindowT& operator=(const RootModelDockingWindowT&) = delete;

    // The pane over `space` with `caption`; the view of the active root model when there is one.
    bool Create(phm::Space* space, const CString& caption)
    {
        if (m_space || !space)
            return false;
        m_space = space;
        m_caption = caption;
        m_space->Attach(this);
        if (phm::RootModel* root = m_space->GetActiveObject())
            createView(root);
        return true;
    }
    void Destroy()
    {
        destroyView();
        if (m_space)
            m_space->Detach(this);
        m_space = nullptr;
    }
    bool IsCreated() const { return m_space != nullptr; }
    const CString& Caption() const { return m_caption; }
    TView* View() const { return m_view.get(); }
    phm::RootModel* ShownRoot() const { return m_root; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }

    // IObserver
    void OnUpdate(ISubject*, IMessage* message) override
    {
        auto* cmd = static_cast<mvc::MvcCommand*>(message);
        if (!cmd)
            return;
        if (cmd->GetTypeID() == phm::CmdRootModelActivate::m_nID) {
            if (auto* root = dynamic_cast<phm::RootModel*>(static_cast<phm::CmdModelBase*>(cmd)->GetModel()))
                createView(root);
        } else if (cmd->GetTypeID() == phm::CmdRootModelDeactivate::m_nID) {
            destroyView();
        }
    }

private:
    void createView(phm::RootModel* root)
    {
        destroyView();
        m_view = std::make_unique<TView>();
        m_view->Create(root, nullptr);
        m_root = root;
    }
    void destroyView()
    {
        if (m_view)
            m_view->Destroy();
        m_view.reset();
        m_root = nullptr;
    }

    phm::Space* m_space = nullptr;
    CString m_caption;
    std::unique_ptr<TView> m_view;
    phm::RootModel* m_root = nullptr;
    bool m_visible = true;
};
