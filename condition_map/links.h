#pragma once
// The condition map's links to other devices of the station, the handlers of the map view's
// commands (the view's controller dispatches them):
//   32804 "Добавить параметр(ы) в карту"  the parameter wizard's link, opened on first use and
//                                          set up on each (flags 610 with Ctrl held, else 612)
//   32831 "Свойства источника"             the explorer's property dialog of the selected
//                                          component's parameter ("TreeStudio.dll" is the
//                                          component TreeStudio.so, loaded by absolute path)
// Both run on the device thread. Failures are told as error reports (target 7): "Отсутствует
// сервис <Волшебник>!" and "Ошибка создания интефейса IParamFinder!", caption "Ошибка".
//
// The report command (1131) goes to the report wizards through their interface, wired by the
// view half once that interface is there.
#include "param_wizard/paramfinderinterface.h"

namespace cmap {

class CConditionComp;

inline constexpr int kWizardFlags = 612;
inline constexpr int kWizardFlagsCtrl = 610;

class ParamWizardLink {
public:
    // `owner`: the view's callback face, which gets the chosen parameters.
    explicit ParamWizardLink(IOwnerParamFinder* owner) : m_owner(owner) {}
    ~ParamWizardLink() = default;
    ParamWizardLink(const ParamWizardLink&) = delete;
    ParamWizardLink& operator=(const ParamWizardLink&) = delete;

    // Searches the running wizards when there is no link yet (the first found makes it), then
    // sets the link up. False when there is none or it refused (reported).
    bool Open(bool ctrlHeld);
    // The same with a wizard found by the caller (the search's answer).
    bool OpenWith(ParamFinderInterface* wizard, bool ctrlHeld);
    IParamFinder* Link() const { return m_link; }
    // The wizard closed its side (the owner face's first slot): the link is dropped, not closed.
    void Forget() { m_link = nullptr; }

private:
    bool setup(bool ctrlHeld);

    IOwnerParamFinder* m_owner;
    IParamFinder* m_link = nullptr;
};

// 32831: false when nothing is selected or the explorer's plug-in is not to be had.
bool ShowSourceProperty(const CConditionComp* selected);

} // namespace cmap
