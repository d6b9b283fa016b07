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
//   1131 "Создать отчет…"                the viewed day, the space's caption and the parameters
//                                          named by the day's condition events (each once, in order
//                                          of first appearance) to every running report wizard
#include "core/plugin/reportcomposerinterface.h"
#include "modelspace_mfc/generation.h"
#include "param_wizard/paramfinderinterface.h"

#include <vector>

PHM_BEGIN_NAMESPACE
class Space;
PHM_END_NAMESPACE

namespace cmap {

class CConditionComp;
class CConditionModel;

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

// 1131: the request over the map's viewed day (kind 0, output 0, period 0, the space's caption as
// its name) with the valid parameters of the day's condition events.
report::CContext MakeReportRequest(const CConditionModel& map, phm::Space* space);
// Hands the request to each wizard in order; none: "Отсутствует устройство <Отчеты>!" is
// reported. Answers how many took it.
int SendReport(const report::CContext& request, const std::vector<ReportComposerInterface*>& wizards);
// The running report wizards, found through the device of the calling thread.
int SendReport(const report::CContext& request);

} // namespace cmap
