#pragma once
// The registrator's model of its complex: the configuration's complex record named by the device's
// local setting "Комплекс", one module object per module record of the complex and per station of
// the station list (the configuration server's own station left out), one input object per input
// record of a module. Each object is a subscriber of its record's parameter binding: its record's
// enable mark starts and stops it (a started object sets the record's working mark), and through
// the binding it publishes its values: a station module its liveness (0 alive, 1 lost, 2 late),
// an input the time master's figures for its station, the complex 0 while it works.
//
// Ids: a station's module has the station's number; a module record's module has the value of its
// option "extern" when present, else its module number; an input has its option "extern", else
// its input number. A module record and a station of the same id are one module (bound to the
// module record, attached to the station). Module id 0 is the server time module: it hears no
// station; it takes the time packets of a reference clock (TimePacketEvaluator) and publishes
// their differences on its inputs 0 and 1, and without them goes lost on its first tick.
//
// While the complex works, the model follows its module list and each module's input list (and,
// told by the device, the station list): records added get their objects as at a start, objects
// of deleted records are released. Each module traces on a page of its own under the device's.
//
// Threads: everything runs on the device thread; records are read and written in place under the
// runtime's record lock only.
#include "station/registry/registrar.h"

#include "runtime/aids/listclients.h"
#include "runtime/aids/parameter.h"
#include "runtime/records/gid.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class CDescribe;
namespace ulvo {
class ITracePage;
}

namespace stationregistry {

// The notices of every model object's binding: base 1428 (record changes at +1).
constexpr UINT kModelBase = 1428;
// The notices of the lists the model follows while it works (the complex's modules, each module's
// inputs): base 1440 (+0 a record added ... +4 a record attached; notifications.h).
constexpr UINT kModelListBase = 1440;

class CRegistryModel;

// The base of every model object.
class CModelObject : public CParameter {
public:
    CModelObject(CRegistryModel& model, std::int32_t id, std::string kind);
    ~CModelObject() override;

    int AfterCreate(void* user) override;
    int AfterOpen() override;
    int BeforeRelease() override;

    // The record changed (or was first seen): its enable mark starts or stops the object.
    void Evaluate();
    // The record changed: what else follows from it (an input's id), before Evaluate.
    virtual void OnRecordChanged() {}
    // A value with the time through the binding, only while started (else traced as ignored).
    void Publish(std::uint32_t word, LONGLONG time);
    void PublishInteger(std::int32_t value, LONGLONG time) { Publish(static_cast<std::uint32_t>(value), time); }
    void PublishFloat(float value, LONGLONG time);

    std::int32_t Id() const { return m_Id; }
    void SetId(std::int32_t id) { m_Id = id; }
    bool IsStarted() const { return m_Started; }
    // The record's name (copied under the record lock).
    std::string Name();

    // Runs `read` on the live record under the record lock; false without one.
    bool ReadRecord(const std::function<void(const CDescribe&)>& read);
    // Whether its record still exists (a deleted record leaves the binding without one).
    bool HasRecord() { return ReadRecord([](const CDescribe&) {}); }
    // A line on the object's trace page: a module's own page (an input's module's), else the
    // device's.
    void Trace(const std::string& text, std::uint32_t colour = 0);
    virtual ulvo::ITracePage* TracePage() { return nullptr; }

protected:
    virtual void ActivateChildren() {}
    virtual void ReleaseChildren() {}
    virtual void OnStarted() {}
    virtual void OnStopped() {}
    void SetWorkingMark(bool on);

    CRegistryModel& m_Model;
    std::int32_t m_Id;
    std::string m_Kind; // "complex", "module" or "input"
    bool m_Started = false;
};

class CModelModule;

class CModelInput : public CModelObject {
public:
    CModelInput(CRegistryModel& model, std::int32_t id, CModelModule* module)
        : CModelObject(model, id, "input"), m_pModule(module)
    {
    }
    void OnRecordChanged() override;
    ulvo::ITracePage* TracePage() override;

private:
    CModelModule* m_pModule;
};

class CModelModule : public CModelObject {
public:
    CModelModule(CRegistryModel& model, std::int32_t id) : CModelObject(model, id, "module") {}
    ~CModelModule() override;

    // The liveness of a station module, set by the registrator's decisions: published and
    // remembered. Modules without a station keep their own: alive when started and at each sign of
    // life, late after 6 silent ticks, lost after 10 (so at once on the first tick when nothing
    // came), published again every 20 ticks.
    void SetState(int state, LONGLONG time);
    void Tick(LONGLONG time);
    // A time packet received at `time` (the time module): evaluated while started, its values
    // published on inputs 0 and 1. False when the module does not take it.
    bool TimePacket(std::string_view bytes, LONGLONG time);
    // A value for the input of that id; dropped when the module has no such input.
    void InputValue(int input, double value, bool isFloat, LONGLONG time);
    void AttachStation(std::uint32_t station, const std::string& name);
    // Creates the inputs of its input list that it does not have yet (while started).
    void AddNewInputs();
    // Releases the inputs whose records were deleted.
    void RemoveGoneInputs();
    std::uint32_t Station() const { return m_Station; }
    const std::string& StationName() const { return m_StationName; }
    // Whether the module's record is a module record (else a station's).
    bool OfModuleRecord();
    // Its own page under the device's (100 lines, named after its record), made at first use.
    ulvo::ITracePage* TracePage() override;
    // The input's record now gives another id: it is filed under that one (unless taken).
    void Refile(CModelInput* input);
    bool HasStation() const { return m_Station != 0; }
    int State() const { return m_State; }
    std::size_t InputCount() const { return m_Inputs.size(); }

protected:
    void ActivateChildren() override;
    void ReleaseChildren() override;
    void OnStarted() override;
    void OnStopped() override;

private:
    void MessageReceived(LONGLONG time);
    void AddInputs(const CGID_List& inputs);

    std::map<std::int32_t, std::unique_ptr<CModelInput>> m_Inputs;
    std::uint32_t m_Station = 0;
    int m_State = 1;
    int m_Silent = 10;
    int m_Republish = 0;
    TimePacketEvaluator m_Packets;
    std::string m_StationName;
    ulvo::ITracePage* m_pPage = nullptr;
    bool m_PageTried = false;
    CListItems m_InputList{0}; // followed while started, for inputs added meanwhile (no attach notices)
};

class CModelComplex : public CModelObject {
public:
    explicit CModelComplex(CRegistryModel& model) : CModelObject(model, 0, "complex") {}
    ~CModelComplex() override;

    void Tick(LONGLONG time);
    CModelModule* Module(std::int32_t id);
    std::size_t ModuleCount() const { return m_Modules.size(); }
    const std::map<std::int32_t, std::unique_ptr<CModelModule>>& Modules() const { return m_Modules; }
    // While started: creates the modules of module records and stations added since, and the
    // inputs added to its modules' lists; answers the ids of the modules made.
    std::vector<std::int32_t> AddNewChildren();
    // Releases the modules (and inputs) whose records were deleted; modules leave the stations
    // not among `stations`.
    void RemoveGoneChildren(const std::set<std::uint32_t>& stations);

protected:
    void ActivateChildren() override;
    void ReleaseChildren() override;
    void OnStarted() override;
    void OnStopped() override;

private:
    // The modules of the module list and of the stations; `quiet` leaves out the trace of a
    // station that stays on its module. Answers the ids of the modules made.
    std::vector<std::int32_t> CreateChildren(bool quiet);
    void CreateChild(CDescribe* record, bool station, bool quiet, std::vector<std::int32_t>& made);
    std::map<std::int32_t, std::unique_ptr<CModelModule>> m_Modules;
    CListItems m_ModuleList{0}; // followed while started, for module records added meanwhile
    int m_Ticks = 0;
};

// The model as the device frame uses it.
class CRegistryModel {
public:
    using TraceSink = std::function<void(const std::string& text, std::uint32_t colour)>;
    // `page`: the device's trace page, parent of the modules' pages (none: every line to `trace`).
    CRegistryModel(HWND window, TraceSink trace, ulvo::ITracePage* page = nullptr)
        : m_Window(window), m_Trace(std::move(trace)), m_pPage(page)
    {
    }
    ~CRegistryModel();

    // Binds the complex of that identifier text ("Комплекс c" or the number); false when the
    // text names none or no binding could be made.
    bool Bind(const char* complexText);
    void Release();
    bool IsBound() const { return m_pComplex != nullptr; }

    // Notice of a binding (message kModelBase + offset, word the object).
    void OnNotice(WPARAM word, UINT offset);
    // Records were added to a list the model follows (or to the station list): the modules and
    // inputs they call for are made. Answers the ids of the modules made.
    std::vector<std::int32_t> AddNewChildren();
    // Records were deleted from a list the model follows (or from the station list): the objects
    // bound to them are released, and modules leave the stations not among `stations`.
    void RemoveGoneChildren(const std::set<std::uint32_t>& stations);
    // The modules that stand for no station (the time module left out), by id, with their names.
    std::map<std::uint32_t, std::string> BareModules();
    void Tick(LONGLONG time);
    void StationState(std::uint32_t station, int state, LONGLONG time);
    void StationInput(std::uint32_t station, int input, double value, bool isFloat, LONGLONG time);
    // A time packet for the time module (id 0); false when no started time module takes it.
    bool TimePacket(std::string_view bytes, LONGLONG time);

    CModelComplex* Complex() const { return m_pComplex.get(); }
    HWND Window() const { return m_Window; }
    void Trace(const std::string& text, std::uint32_t colour = 0) const
    {
        if (m_Trace)
            m_Trace(text, colour);
    }
    ulvo::ITracePage* Page() const { return m_pPage; }
    // A line of a station's decisions on the page of the station's module; false without one.
    bool TraceStation(std::uint32_t station, const std::string& text, std::uint32_t colour);
    // Objects alive, for the notices' check (a notice of an object gone is dropped).
    void Enter(CModelObject* object) { m_Alive[object] = true; }
    void Leave(CModelObject* object) { m_Alive.erase(object); }

private:
    HWND m_Window;
    TraceSink m_Trace;
    ulvo::ITracePage* m_pPage;
    std::unique_ptr<CModelComplex> m_pComplex;
    std::map<CModelObject*, bool> m_Alive;
};

// The id a module or input record gives its object: its option "extern" when present, else its
// module (or input) number.
std::int32_t ModelIdOf(const CDescribe& record);

} // namespace stationregistry
