/*
 * Sets up a station inside the test process: a store session, with the object tree, the runtime
 * records and the loader built on top of it. Tests first add folders, parameters and an output as
 * records in the store, each addition ending in a flush of the runtime records, and then write and
 * read values through short-lived parameter components. Those components find a parameter by
 * station number and parameter number, so the value calls do not touch the station's own parts.
 * Functions such as boundToInput and analogBorders return edits that addParameter applies to the
 * raw record before the store sees it.
 */
#include "web/tests/realstation.h"

#include "core/types/timeulvo.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/realserver.h"
#include "dataserver/store/ulvoparameter.h"
#include "dataserver/store/ulvoserverdata.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/cmdline.h"
#include "runtime/components/dllloaders.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace rttesting {

namespace {
// The station number the process takes on and the one put in every parameter gid here, so the
// process treats these parameters as its own.
constexpr std::uint16_t kNumber = 1;
} // namespace

// The loader holds references to the records and the tree, so both must outlive it. Members are
// destroyed in reverse order, which keeps that true, and the session goes last of all. When the
// session fails to open, the three pointers stay null.
struct RealStation::Parts {
    realserver::Session session;
    std::unique_ptr<CTreeObject> tree;
    std::unique_ptr<CProxyRuntimeRecords> records;
    std::unique_ptr<CRuntimeObjectLoader> loader;
};

RealStation::RealStation() : m(std::make_unique<Parts>())
{
    // Leaves the loader null, which is what ok() reports and what the destructor tests. A caller
    // must check ok() before adding anything, since the add methods use the records without a null
    // check.
    if (!m->session.ok())
        return;
    // A station's process is told its number on its command line; the web server tells its own
    // parameters from far ones by it. (Kept for the process once read.)
    if (project::GetIdStation() != kNumber) {
        // The option is appended, so whatever arguments the test program was started with stay in
        // place.
        win::setCommandLine((std::string(GetCommandLineA()) + " /station=" + std::to_string(kNumber)).c_str());
        if (project::GetIdStation() != kNumber)
            ADD_FAILURE() << "the process is station " << project::GetIdStation();
    }
    SetDataServerClosing(false);
    m->tree = std::make_unique<CTreeObject>();
    // A station in service: alarms judged (a station with alarms off stores them as normal).
    m->tree->SetAlarm(1);
    m->tree->SetBlink(1);
    m->records = std::make_unique<CProxyRuntimeRecords>();
    SetRuntimeRecords(m->records.get());
    m->loader = std::make_unique<CRuntimeObjectLoader>(*m->records, *m->tree);
    // The observer is set before the initial load.
    m->records->SetObserver(m->loader.get());
    {
        CStoreLockGuard hold; // the loader's order: store lock, then its own
        m->loader->LoadAll();
    }
    recordSink() = this;
}

RealStation::~RealStation()
{
    // Another station may have registered itself since, and its registration must stay.
    if (recordSink() == this)
        recordSink() = nullptr;
    if (m->loader) {
        // As the data server takes its runtime down: no more notifications, every runtime object
        // closed under the store lock, then the loader, the records and the tree.
        m->records->SetObserver(nullptr);
        {
            CStoreLockGuard hold;
            // The inner scope gives the store lock back before the loader itself is destroyed.
            m->loader->CloseAll();
        }
        m->loader.reset();
        // The global pointer is cleared before the records it points to are deleted, so nobody can
        // fetch a dangling one.
        SetRuntimeRecords(nullptr);
        m->records.reset();
        CStoreLockGuard hold; // the tree's nodes drop their proxies' demand under the store lock
        m->tree.reset();
    }
}

bool RealStation::ok() const { return m->session.ok() && m->loader; }
std::string RealStation::reason() const { return m->session.reason(); }

void RealStation::addFolder(std::uint32_t gid, std::uint32_t parent, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
    auto* folder = static_cast<CDescribeOfFolder*>(image);
    folder->gid = CGID_Folder(std::int32_t(gid));
    folder->gidParent = CGID_Folder(std::int32_t(parent));
    // A name longer than the field is cut to fit and stays terminated.
    std::snprintf(folder->name, sizeof folder->name, "%s", name);
    if (!m->session.add(CGID_List::GetGID_ListOfFolder(), image))
        ADD_FAILURE() << "the store refused the folder " << gid;
    // The image belongs to this method and is released whether or not the store accepted it.
    CDescribe::ReleaseDescribe(image);
    m->records->Flush();
}

void RealStation::addParameter(std::uint16_t number, DescribeParameter::Type type, const QString& name,
                               std::uint32_t folder, const std::function<void(DescribeParameter&)>& edit,
                               const std::function<void(CDescribeOfParameter&)>& raw)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* record = static_cast<CDescribeOfParameter*>(image);
    record->gid = CGID_Par(kNumber, number);
    record->type = std::uint32_t(int(type));
    // Adds the bit to whatever status the new record already carries.
    record->status |= CDescribe::StatusEnableWork;
    // Donor and input start as all ones, the same value addOutput returns on failure;
    // boundToInput, passed as raw, replaces the input.
    record->gidDonor.AsRef() = 0xFFFFFFFFu;
    record->gidInput.AsRef() = 0xFFFFFFFFu;
    DescribeParameter handle(record);
    handle.setName(name);
    handle.setGidFolder(GID_Folder(folder));
    if (edit)
        edit(handle);
    // Runs after edit and works on the same record, so it has the last word on any field both set.
    if (raw)
        raw(*record);
    if (!m->session.add(CGID_List::GetGID_ListOfParameter(), image))
        ADD_FAILURE() << "the store refused the parameter " << number;
    CDescribe::ReleaseDescribe(image);
    m->records->Flush();
}

std::uint32_t RealStation::addOutput(const char* extType, const char* extAddress)
{
    // Returns the record the store hands back, not the image, which is already released by then.
    // The next level needs that record, because the list to add to is read from it.
    auto add = [&](const CGID_List& list, EInterface kind, const std::function<void(CDescribe&)>& fill) -> CDescribe* {
        CDescribe* image = CDescribe::CreateDescribe(kind);
        image->SetStatusBit(CDescribe::StatusEnableWork, true);
        fill(*image);
        CDescribe* record = m->session.add(list, image);
        CDescribe::ReleaseDescribe(image);
        return record;
    };
    auto* complex = static_cast<CDescribeOfComplex*>(
        add(CGID_List::GetGID_ListOfComplex(), IDI_EDescribeOfComplex, [](CDescribe& r) {
            std::snprintf(static_cast<CDescribeOfComplex&>(r).name, sizeof CDescribeOfComplex::name, "Plant");
        }));
    // Each level is added only if the one above was, so a refusal anywhere ends as a null input
    // and is reported once below.
    auto* module = complex ? static_cast<CDescribeOfModul*>(add(complex->gidListModule, IDI_EDescribeOfModul, [](CDescribe& r) {
        std::snprintf(static_cast<CDescribeOfModul&>(r).name, sizeof CDescribeOfModul::name, "Registers");
    }))
                           : nullptr;
    auto* input = module ? static_cast<CDescribeOfInput*>(add(module->gidListInput, IDI_EDescribeOfInput, [&](CDescribe& r) {
        auto& in = static_cast<CDescribeOfInput&>(r);
        in.type = EInterface(853); // an analog output
        in.SetName("Set-point");
        std::snprintf(in.extType, sizeof in.extType, "%s", extType);
        in.SetExtAddress(extAddress);
    }))
                         : nullptr;
    if (!input) {
        ADD_FAILURE() << "the store refused the output";
        return 0xFFFFFFFFu;
    }
    m->records->Flush();
    return input->gid.AsValue();
}

std::function<void(CDescribeOfParameter&)> boundToInput(std::uint32_t input)
{
    return [input](CDescribeOfParameter& record) { record.gidInput.AsRef() = input; };
}

namespace {

// A component bound to the parameter, for one write or read: a transient client leaves the
// process's count of live components as it found it.
IUlvoParameter* boundTo(std::uint16_t number)
{
    IUlvoParameter* component = nullptr;
    if (UlvoCreateParameter(&component) != 0 || !component)
        return nullptr;
    component->Create();
    component->SetParameter(CGID_Par(kNumber, number).AsValue());
    component->Open();
    return component;
}

const CDescribeOfParameter* recordOf(std::uint16_t number)
{
    return static_cast<const CDescribeOfParameter*>(
        realserver::Session::find(CGID_Par(kNumber, number).AsValue(), UlvoGidParameter));
}

// An analog value travels as the bits of a float, so 1.5 becomes 0x3FC00000. Other types drop the
// fraction, 2.9 giving 2; the step through a signed 64-bit integer keeps negative values defined,
// -1 giving 0xFFFFFFFF.
std::uint32_t wordOf(const CDescribeOfParameter* record, double value)
{
    return record->type == CDescribeOfParameter::TypeAnalog ? std::bit_cast<std::uint32_t>(float(value))
                                                            : std::uint32_t(std::int64_t(value));
}

} // namespace

bool RealStation::fire(std::uint16_t number, double value, LONGLONG ticks)
{
    const CDescribeOfParameter* record = recordOf(number);
    IUlvoParameter* writer = record ? boundTo(number) : nullptr;
    if (!writer)
        return false;
    // The state a source gives is "normal, changed": the runtime judges the value itself.
    const LONGLONG at = ticks ? ticks : TimeUlvo::systemTime().value();
    const CValueEvent event(at, wordOf(record, value), std::uint8_t(1 | 0x20));
    // A text goes straight to the parameter, not through the synchronisation service.
    const bool text = record->type == CDescribeOfParameter::TypeString;
    const bool fired = (text ? writer->FireDirect(&event) : writer->Fire(&event)) == 0;
    writer->Release();
    return fired;
}

bool RealStation::fireEach(std::uint16_t number, const std::vector<std::pair<LONGLONG, double>>& values)
{
    const CDescribeOfParameter* record = recordOf(number);
    IUlvoParameter* writer = record ? boundTo(number) : nullptr;
    if (!writer)
        return false;
    const bool text = record->type == CDescribeOfParameter::TypeString;
    bool fired = true;
    for (const auto& [ticks, value] : values) {
        const CValueEvent event(ticks, wordOf(record, value), std::uint8_t(1 | 0x20));
        // The write stands left of the &&, so a refused value does not stop the rest: with the
        // second of three refused, the third is still written and the result is false. An empty
        // list returns true.
        fired = (text ? writer->FireDirect(&event) : writer->Fire(&event)) == 0 && fired;
    }
    writer->Release();
    return fired;
}

bool RealStation::fireVector(std::uint16_t number, const std::vector<std::pair<LONGLONG, double>>& values)
{
    const CDescribeOfParameter* record = recordOf(number);
    // An empty list returns false here, before a vector of size zero is made.
    IUlvoParameter* writer = record && !values.empty() ? boundTo(number) : nullptr;
    if (!writer)
        return false;
    CVectorEvent* vector = CVectorEvent::Create(unsigned(values.size()), "realstation");
    for (const auto& [ticks, value] : values)
        vector->Put(CValueEvent(ticks, wordOf(record, value), std::uint8_t(1 | 0x20)));
    // All values go in one call, unlike fireEach, which makes one call per value.
    const bool fired = writer->FireEvent(vector) == 0;
    CVectorEvent::Release(&vector, "realstation");
    writer->Release();
    return fired;
}

bool RealStation::lastEvent(std::uint16_t number, CValueEvent* out)
{
    IUlvoParameter* reader = boundTo(number);
    if (!reader)
        return false;
    CValueEvent event;
    // A read that succeeds but carries a null time counts as no event; out is then left untouched.
    const bool got = reader->GetLastEvent(&event) == 0 && !event.m_Time.IsNull();
    reader->Release();
    if (got && out)
        *out = event;
    return got;
}

long RealStation::liveComponents() { return realserver::Session::liveComponents(); }

std::function<void(CDescribeOfParameter&)> discreteStates(std::initializer_list<std::uint8_t> states)
{
    // The list's own storage ends with the caller's expression, while the returned function may
    // run later, so it keeps a copy. States {0, 2} give a count of 2, with captions "s0" and "s1".
    std::vector<std::uint8_t> copy(states);
    return [copy](CDescribeOfParameter& p) {
        auto& logic = p.propertyLogic;
        logic.count = std::uint8_t(copy.size());
        for (std::size_t i = 0; i < copy.size() && i < std::size_t(CPropertyLogicParameter::kMaxItems); ++i) {
            std::snprintf(logic.items[i].caption, sizeof logic.items[i].caption, "s%zu", i);
            logic.items[i].state = copy[i];
        }
    };
}

std::function<void(CDescribeOfParameter&)> analogBorders(float ll, float l, float h, float hh)
{
    // Captures the four borders by value, so the function can outlive this call.
    return [=](CDescribeOfParameter& p) {
        auto& a = p.propertyAnalog;
        a.borderLL = ll;
        a.borderL = l;
        a.borderH = h;
        a.borderHH = hh;
        a.activeBorders = 0xF;
        std::memset(&a.bordersAlgorithm, 0, sizeof a.bordersAlgorithm);
    };
}

} // namespace rttesting
