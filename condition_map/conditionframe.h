#pragma once
// CPresentSpaceFrame: the present-space frame of the condition map. It reads the active model's
// map from the stream "ConditionModel", shows it on a CConditionCanvasWindow, writes it back on
// deactivation and before the space saves itself, applies the context jumps other devices send
// to the map, fills the context of the map for the "Отправить в..." menu, and keeps the states
// of the map's commands (the update map).
//
// A stored stream that the archive refused (damaged, of another version) is not written over
// until the user changes the map (adds or removes a parameter, changes the view): the fresh map
// shown meanwhile would otherwise replace what may still be recovered.
#include "condition_map/canvas.h"
#include "condition_map/model/conditionmodel.h"
#include "condition_map/presentspaceframe.h"
#include "param_wizard/uidevice/menusendtodevice.h"

#include <map>
#include <memory>

namespace cmap {

class CPresentSpaceFrame;

// The parameters a map hands another device: the valid analog and discrete parameters named by
// the condition events of its viewed day, each once in order of first appearance, 11.505 left out.
QList<DescribeParameter> JumpParameters(const CConditionModel& map);

// "Отправить в...": the map's context to the chosen device.
class CMenuSendToDevice : public MenuSendToDeviceBase {
public:
    CMenuSendToDevice(IOwnerIUDevice* owner, CPresentSpaceFrame* frame) : MenuSendToDeviceBase(owner), m_frame(frame) {}

protected:
    void sendToDevice(unsigned id) override;

private:
    CPresentSpaceFrame* m_frame;
};

class CPresentSpaceFrame : public CPresentSpaceFrame_T<CPresentSpaceFrame, CConditionCanvasWindow, CConditionModel> {
    using Base = CPresentSpaceFrame_T<CPresentSpaceFrame, CConditionCanvasWindow, CConditionModel>;
    friend Base;

public:
    static constexpr UINT kCreateSendTo = WM_USER + 100;
    static LPCSTR GetWndClassName() { return "UlvoConditionPresentSpace"; }

    struct CommandState {
        bool enabled = false;
        bool checked = false;
    };

    CPresentSpaceFrame();
    ~CPresentSpaceFrame() override;

    // A context jump from another device (the main frame hands it over after its re-posts).
    void Jump(const ContextJump& jump);
    // The map's context for another device: the shown model's path, the valid analog and discrete
    // parameters with condition events in the viewed day (each once, 11.505 left out), the day.
    ContextJump FillContextJump() const;
    // "Контекст…": another model of the space, shown on the same day in the same mode.
    void ChooseAnotherModel();

    // The states of the update map, from the shown map.
    std::map<UINT, CommandState> UpdateCommands() const;
    CommandState StateOf(UINT id) const;

    CMenuSendToDevice* SendTo() const { return m_sendTo.get(); }
    // Whether the stored stream is kept from being written over (see above).
    bool KeepsStoredStream() const { return m_keepStored; }
    const std::string& ReadFailure() const { return m_readFailure; }

protected:
    SmartPtr<CConditionModel> LoadDocument(phm::Model* model);
    void SaveDocument(phm::Model* model, CConditionModel* document);
    void ExportModel(phm::Model* model);
    void OnCreated();
    void OnPresentationChanged();
    void OnPresentationEnding();
    bool OnOtherMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    // Marks the map as changed by its user.
    class ChangeWatch : public IObserver {
    public:
        explicit ChangeWatch(CPresentSpaceFrame& frame) : m_frame(frame) {}
        bool QueryGuid(const GUID&, void** out) override
        {
            if (out)
                *out = nullptr;
            return false;
        }
        ULONG AddRef() override { return 1; }
        ULONG Release() override { return 1; }
        void OnUpdate(ISubject*, IMessage* message) override;

    private:
        CPresentSpaceFrame& m_frame;
    };

    ChangeWatch m_watch{*this};
    CConditionModel* m_watched = nullptr;
    std::unique_ptr<CMenuSendToDevice> m_sendTo;
    bool m_keepStored = false;
    std::string m_readFailure;
};

} // namespace cmap
