// The condition map's links to the parameter wizard and the explorer.
#include "condition_map/links.h"

#include "condition_map/model/conditioncomp.h"
#include "modelspace_mfc/space/space.h"
#include "core/plugin/deviceinterfaceenum.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "param_wizard/uidevice/deviceframewindowimpl.h"
#include "platform/mfc/codepage.h"
#include "runtime/report.h"

namespace cmap {

namespace {

void reportError(const char* utf8)
{
    ReportUlvoError(cp1251::fromUtf8(utf8).c_str(), cp1251::fromUtf8("Ошибка").c_str(), 7);
}

using DeviceParamFinder = ulvocore::DeviceInterfaceEnumT<ParamFinderInterface, IID_ParamFinderNumber>;

} // namespace

// Null without a link, so it answers false then. The flags are passed anew on each opening,
// because Ctrl may be held one time and not the next.
bool ParamWizardLink::setup(bool ctrlHeld)
{
    return m_link && m_link->Setup(ctrlHeld ? kWizardFlagsCtrl : kWizardFlags, nullptr, 0);
}

// The wizard matters only while there is no link: with one already made, a null `wizard` is
// accepted and the link is just set up again.
bool ParamWizardLink::OpenWith(ParamFinderInterface* wizard, bool ctrlHeld)
{
    if (!m_link) {
        if (!wizard) {
            reportError("Отсутствует сервис <Волшебник>!");
            return false;
        }
        // The new link is stored before it is set up, so a refused Setup still leaves it for the
        // next opening to reuse.
        m_link = wizard->Create(m_owner);
        if (!m_link) {
            reportError("Ошибка создания интефейса IParamFinder!");
            return false;
        }
    }
    return setup(ctrlHeld);
}

bool ParamWizardLink::Open(bool ctrlHeld)
{
    if (m_link)
        return setup(ctrlHeld);
    DeviceParamFinder found;
    found.setOwner(CDeviceFrameWindowImpl::ThreadOwner());
    ParamFinderInterface* first = nullptr;
    // A failed or empty search leaves `first` null, and OpenWith then reports the missing service.
    if (found.enumerate() && !found.devices().empty())
        first = found.devices().front().jumper;
    return OpenWith(first, ctrlHeld);
}

bool ShowSourceProperty(const CConditionComp* selected)
{
    if (!selected)
        return false;
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    if (!explorer)
        return false;
    explorer->showProperty(selected->Source().describe(), nullptr);
    return true;
}

report::CContext MakeReportRequest(const CConditionModel& map, phm::Space* space)
{
    report::CContext request;
    request.type = report::CContext::TypeEquipmentWork;
    request.saveAs = report::CContext::SaveAsWorkbook;
    request.period = 0;
    request.reserved = 0;
    request.range = CTimeUlvoRange(CTimeUlvo(map.Day().start().value()), CTimeUlvo(map.Day().stop().value()));
    if (space)
        space->BuildCaption(request.name);
    CCondEventVector events;
    map.CollectEvents(map.Day(), events);
    for (const CConditionEvent* e : events) {
        const GID_Par gid = e->Gid();
        // Linear search keeps the order of first appearance: events with the parameters A, B, A
        // give A, B.
        bool known = false;
        for (const DescribeParameter& p : request.parameters)
            known = known || p.gid() == gid;
        if (known)
            continue;
        const DescribeParameter p = DescribeParameter::find(gid);
        // A parameter that can't be resolved is left out without a report, so the request may name
        // fewer parameters than the events do.
        if (p.isValid())
            request.parameters.append(p);
    }
    return request;
}

int SendReport(const report::CContext& request, const std::vector<ReportComposerInterface*>& wizards)
{
    // `any` tells "no wizard" from "no wizard accepted": a list of nulls reports the missing
    // device, while one wizard that answers 0 gives the answer 0 without a report.
    int taken = 0;
    bool any = false;
    for (ReportComposerInterface* wizard : wizards) {
        if (!wizard)
            continue;
        any = true;
        taken += wizard->createReport(request) != 0;
    }
    if (!any)
        reportError("Отсутствует устройство <Отчеты>!");
    return taken;
}

int SendReport(const report::CContext& request)
{
    ulvocore::ReportComposerEnum found;
    found.setOwner(CDeviceFrameWindowImpl::ThreadOwner());
    // The answer isn't tested: an empty device list reaches the overload, which reports it.
    found.enumerate();
    std::vector<ReportComposerInterface*> wizards;
    for (const auto& device : found.devices())
        wizards.push_back(device.jumper);
    return SendReport(request, wizards);
}

} // namespace cmap
