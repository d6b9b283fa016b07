#include "station/registry/registrymodel.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/aids/listclients.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/dllloaders.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/describe.h"
#include "tracing/itracepage.h"

#include <cstring>
#include <vector>

namespace stationregistry {

namespace {

using runtime::detail::cp1251;

// The model's traces (Windows-1251).
constexpr auto kIgnoredText = cp1251(u8"Игнорирую событие");
constexpr auto kAsModuleText = cp1251(u8"Создаю как модуль ");
constexpr auto kAsStationText = cp1251(u8"Создаю как станцию ");
constexpr auto kStayText = cp1251(u8"Остаюсь на станции ");
constexpr auto kLeaveText = cp1251(u8"Отсоединяюсь от станции ");
constexpr auto kJoinText = cp1251(u8"Присоединяюсь к станции ");
constexpr auto kRefiledText = cp1251(u8"Проинициализировал вход ");

// The records of a list, each handed to `visit` (outside the record lock: it may bind them).
void forEachRecord(const CGID_List& list, const std::function<void(CDescribe*)>& visit)
{
    if (list.IsNull())
        return;
    CListItems items;
    if (items.Create(list, nullptr, 0) != 0 || !items.m_pList)
        return;
    int count = 0;
    items.m_pList->GetCount(&count);
    std::vector<CDescribe*> records;
    for (int i = 0; i < count; ++i) {
        CDescribe* d = nullptr;
        if (items.m_pList->GetAt(i, &d) == 0 && d)
            records.push_back(d);
    }
    for (CDescribe* d : records)
        visit(d);
    items.Release();
}

std::string textOf(std::string_view field) { return std::string(field); }

} // namespace

std::int32_t ModelIdOf(const CDescribe& record)
{
    const char* options = nullptr;
    std::int32_t number = -1;
    if (record.typeDescribe == IDI_EDescribeOfModul) {
        const auto& m = static_cast<const CDescribeOfModul&>(record);
        options = m.options;
        number = m.gid.GetIdModule();
    } else if (record.typeDescribe == IDI_EDescribeOfInput) {
        const auto& in = static_cast<const CDescribeOfInput&>(record);
        options = in.options;
        number = in.gid.GetIdInput();
    } else if (record.typeDescribe == IDI_EDescribeOfStation) {
        return static_cast<std::int32_t>(static_cast<const CDescribeOfStation&>(record).gid);
    }
    if (options) {
        const std::string text(fieldText(options, 512));
        unsigned value = 0;
        if (GetValueString(text.c_str(), "extern", value))
            return static_cast<std::int32_t>(value);
    }
    return number;
}

// ---- every object

CModelObject::CModelObject(CRegistryModel& model, std::int32_t id, std::string kind)
    : m_Model(model), m_Id(id), m_Kind(std::move(kind))
{
    m_Model.Enter(this);
}

CModelObject::~CModelObject()
{
    m_Model.Leave(this);
    CParameter::Release();
}

int CModelObject::AfterCreate(void* user)
{
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeProperty);
        m_pParameter->SetReaction(m_Model.Window(), kModelBase, reinterpret_cast<UINT_PTR>(this));
    }
    return CParameter::AfterCreate(user);
}

int CModelObject::AfterOpen()
{
    Evaluate();
    return 1;
}

int CModelObject::BeforeRelease()
{
    if (m_pParameter) {
        m_pParameter->SetMode(0);
        m_pParameter->SetReaction(nullptr, 0, 0);
    }
    if (m_Started) {
        ReleaseChildren();
        OnStopped();
        m_Started = false;
        SetWorkingMark(false);
    }
    return 1;
}

bool CModelObject::ReadRecord(const std::function<void(const CDescribe&)>& read)
{
    if (!m_pParameter)
        return false;
    CRecordLockGuard hold;
    CDescribe* d = nullptr;
    if (m_pParameter->GetDescribe(&d) != 0 || !d)
        return false;
    read(*d);
    return true;
}

void CModelObject::Trace(const std::string& text, std::uint32_t colour)
{
    if (ulvo::ITracePage* page = TracePage())
        page->trace(text.c_str(), ulvo::TraceColor(colour));
    else
        m_Model.Trace(text, colour);
}

std::string CModelObject::Name()
{
    std::string name;
    ReadRecord([&](const CDescribe& d) {
        switch (d.typeDescribe) {
        case IDI_EDescribeOfStation: name = textOf(fieldText(static_cast<const CDescribeOfStation&>(d).name)); break;
        case IDI_EDescribeOfModul: name = textOf(fieldText(static_cast<const CDescribeOfModul&>(d).name)); break;
        case IDI_EDescribeOfComplex: name = textOf(fieldText(static_cast<const CDescribeOfComplex&>(d).name)); break;
        case IDI_EDescribeOfInput: name = textOf(fieldText(static_cast<const CDescribeOfInput&>(d).name)); break;
        default: break;
        }
    });
    return name;
}

void CModelObject::SetWorkingMark(bool on)
{
    if (!m_pParameter)
        return;
    CRecordLockGuard hold; // the write-back commits under it too
    CDescribe* d = nullptr;
    if (m_pParameter->GetDescribe(&d) != 0 || !d || bool(d->status & CDescribe::StatusWork) == on)
        return;
    d->SetStatusBit(CDescribe::StatusWork, on);
    m_pParameter->UpdateDescribe();
}

void CModelObject::Evaluate()
{
    bool enabled = false;
    if (!ReadRecord([&](const CDescribe& d) { enabled = d.isEnableWork(); }))
        enabled = false;
    if (enabled && !m_Started) {
        ActivateChildren();
        SetWorkingMark(true);
        m_Started = true;
        OnStarted();
    } else if (!enabled && m_Started) {
        ReleaseChildren();
        OnStopped();
        m_Started = false;
        SetWorkingMark(false);
    }
}

void CModelObject::Publish(std::uint32_t word, LONGLONG time)
{
    if (!m_pParameter || !m_Started) {
        Trace(kIgnoredText.data(), rgb(255, 128, 128));
        return;
    }
    CValueEvent e(time ? time : _Now().m_Ticks, word, 1);
    m_pParameter->FireValueEvent(&e);
}

void CModelObject::PublishFloat(float value, LONGLONG time)
{
    CValueEvent e;
    e.SetFloat(value);
    Publish(e.m_Value, time);
}

// ---- modules

CModelModule::~CModelModule()
{
    CModelModule::ReleaseChildren();
    if (m_pPage)
        m_pPage->release();
}

ulvo::ITracePage* CModelModule::TracePage()
{
    if (!m_PageTried && m_pParameter && m_Model.Page()) {
        m_PageTried = true;
        std::string name = Name();
        if (name.empty())
            name = "module " + std::to_string(m_Id);
        m_pPage = m_Model.Page()->createPage(100, name.c_str(), nullptr);
    }
    return m_pPage;
}

ulvo::ITracePage* CModelInput::TracePage() { return m_pModule ? m_pModule->TracePage() : nullptr; }

void CModelModule::ActivateChildren()
{
    bool isModule = false;
    CGID_List inputs;
    ReadRecord([&](const CDescribe& d) {
        if (d.typeDescribe == IDI_EDescribeOfModul) {
            isModule = true;
            inputs = static_cast<const CDescribeOfModul&>(d).gidListInput;
        }
    });
    if (!isModule) {
        Trace(kAsStationText.data() + Name());
        return;
    }
    Trace(kAsModuleText.data() + Name(), rgb(0, 255, 0));
    if (!inputs.IsNull())
        m_InputList.Create(inputs, m_Model.Window(), kModelListBase);
    AddInputs(inputs);
}

void CModelModule::AddNewInputs()
{
    if (!m_Started)
        return;
    bool isModule = false;
    CGID_List inputs;
    ReadRecord([&](const CDescribe& d) {
        if (d.typeDescribe == IDI_EDescribeOfModul) {
            isModule = true;
            inputs = static_cast<const CDescribeOfModul&>(d).gidListInput;
        }
    });
    if (isModule)
        AddInputs(inputs);
}

void CModelModule::RemoveGoneInputs()
{
    for (auto it = m_Inputs.begin(); it != m_Inputs.end();) {
        if (it->second->HasRecord()) {
            ++it;
            continue;
        }
        it->second->Release();
        it = m_Inputs.erase(it);
    }
}

bool CModelModule::OfModuleRecord()
{
    bool isModule = false;
    ReadRecord([&](const CDescribe& d) { isModule = d.typeDescribe == IDI_EDescribeOfModul; });
    return isModule;
}

void CModelModule::AddInputs(const CGID_List& inputs)
{
    forEachRecord(inputs, [&](CDescribe* record) {
        std::int32_t id = -1;
        {
            CRecordLockGuard hold;
            if (record->typeDescribe != IDI_EDescribeOfInput)
                return;
            id = ModelIdOf(*record);
        }
        if (m_Inputs.count(id))
            return;
        auto input = std::make_unique<CModelInput>(m_Model, id, this);
        if (input->Create(record, nullptr))
            m_Inputs[id] = std::move(input);
    });
}

void CModelInput::OnRecordChanged()
{
    if (m_pModule)
        m_pModule->Refile(this);
}

void CModelModule::Refile(CModelInput* input)
{
    std::int32_t id = -1;
    if (!input->ReadRecord([&](const CDescribe& d) { id = ModelIdOf(d); }) || id == input->Id())
        return;
    auto it = m_Inputs.find(input->Id());
    if (it == m_Inputs.end() || it->second.get() != input || m_Inputs.count(id))
        return;
    std::unique_ptr<CModelInput> owned = std::move(it->second);
    m_Inputs.erase(it);
    owned->SetId(id);
    m_Inputs[id] = std::move(owned);
    Trace(kRefiledText.data() + input->Name(), rgb(128, 255, 128));
}

void CModelModule::ReleaseChildren()
{
    m_InputList.Release();
    for (auto& [id, input] : m_Inputs)
        input->Release();
    m_Inputs.clear();
}

void CModelModule::AttachStation(std::uint32_t station, const std::string& name)
{
    if (m_Station == station) {
        Trace(kStayText.data() + name);
        return;
    }
    if (m_Station)
        Trace(kLeaveText.data() + m_StationName);
    m_Station = station;
    m_StationName = name;
    if (station)
        Trace(kJoinText.data() + name);
}

void CModelModule::SetState(int state, LONGLONG time)
{
    m_State = state;
    m_Republish = 0;
    PublishInteger(state, time);
}

void CModelModule::OnStarted()
{
    m_Silent = 10;
    m_Packets.reset();
    SetState(0, 0);
}

void CModelModule::OnStopped()
{
    m_Packets.reset();
    SetState(1, 0);
}

void CModelModule::Tick(LONGLONG time)
{
    // A station module follows the registrator's decisions; the others count their own silence.
    if (m_Station)
        return;
    if (m_State == 0 || m_State == 2) {
        if (m_Silent > 9)
            SetState(1, time);
        else if (m_Silent > 5)
            SetState(2, time);
        ++m_Silent;
    }
    if (++m_Republish >= 20)
        SetState(m_State, time);
}

void CModelModule::MessageReceived(LONGLONG time)
{
    m_Silent = 0;
    if (m_State != 0)
        SetState(0, time);
}

bool CModelModule::TimePacket(std::string_view bytes, LONGLONG time)
{
    if (m_Id != 0 || m_Station || !m_Started)
        return false;
    const auto result = m_Packets.evaluate(bytes, time);
    if (!result)
        return false;
    for (const TraceLine& line : result->traces)
        Trace(line.text, line.colour);
    if (result->difference)
        InputValue(0, *result->difference, true, time);
    if (result->mean)
        InputValue(1, *result->mean, true, time);
    if (result->accepted)
        MessageReceived(time);
    return true;
}

void CModelModule::InputValue(int input, double value, bool isFloat, LONGLONG time)
{
    auto it = m_Inputs.find(input);
    if (it == m_Inputs.end())
        return;
    if (isFloat)
        it->second->PublishFloat(static_cast<float>(value), time);
    else
        it->second->PublishInteger(static_cast<std::int32_t>(value), time);
}

// ---- the complex

CModelComplex::~CModelComplex() { CModelComplex::ReleaseChildren(); }

CModelModule* CModelComplex::Module(std::int32_t id)
{
    auto it = m_Modules.find(id);
    return it == m_Modules.end() ? nullptr : it->second.get();
}

void CModelComplex::CreateChild(CDescribe* record, bool station, bool quiet, std::vector<std::int32_t>& made)
{
    std::int32_t id = -1;
    std::uint32_t stationId = 0;
    std::string stationName;
    {
        CRecordLockGuard hold;
        id = ModelIdOf(*record);
        if (station) {
            const auto& s = *static_cast<const CDescribeOfStation*>(record);
            stationId = s.gid;
            stationName = textOf(fieldText(s.name));
        }
    }
    if (id < 0)
        return;
    std::uint32_t keptStation = 0;
    std::string keptName;
    if (CModelModule* existing = Module(id)) {
        if (station) {
            if (!quiet || existing->Station() != stationId)
                existing->AttachStation(stationId, stationName);
            return;
        }
        if (existing->OfModuleRecord())
            return;
        // A module record added for a module that stood for its station alone: the module is
        // made again for the record (with its inputs), on the same station, as a start would.
        keptStation = existing->Station();
        keptName = existing->StationName();
        existing->Release();
        m_Modules.erase(id);
    }
    auto module = std::make_unique<CModelModule>(m_Model, id);
    if (!module->Create(record, nullptr))
        return;
    if (station)
        module->AttachStation(stationId, stationName);
    else if (keptStation)
        module->AttachStation(keptStation, keptName);
    m_Modules[id] = std::move(module);
    made.push_back(id);
}

std::vector<std::int32_t> CModelComplex::CreateChildren(bool quiet)
{
    std::vector<std::int32_t> made;
    CGID_List modules;
    ReadRecord([&](const CDescribe& d) {
        if (d.typeDescribe == IDI_EDescribeOfComplex)
            modules = static_cast<const CDescribeOfComplex&>(d).gidListModule;
    });
    forEachRecord(modules, [&](CDescribe* record) {
        bool isModule = false;
        {
            CRecordLockGuard hold;
            isModule = record->typeDescribe == IDI_EDescribeOfModul;
        }
        if (isModule)
            CreateChild(record, false, quiet, made);
    });
    forEachRecord(CGID_List::GetGID_ListOfStation(), [&](CDescribe* record) {
        bool take = false;
        {
            CRecordLockGuard hold;
            take = record->typeDescribe == IDI_EDescribeOfStation && static_cast<CDescribeOfStation*>(record)->gid != 1;
        }
        if (take)
            CreateChild(record, true, quiet, made);
    });
    return made;
}

void CModelComplex::ActivateChildren()
{
    m_Model.Trace("ActivateChildren");
    CGID_List modules;
    ReadRecord([&](const CDescribe& d) {
        if (d.typeDescribe == IDI_EDescribeOfComplex)
            modules = static_cast<const CDescribeOfComplex&>(d).gidListModule;
    });
    if (!modules.IsNull())
        m_ModuleList.Create(modules, m_Model.Window(), kModelListBase);
    CreateChildren(false);
}

std::vector<std::int32_t> CModelComplex::AddNewChildren()
{
    if (!m_Started)
        return {};
    std::vector<std::int32_t> made = CreateChildren(true);
    for (auto& [id, module] : m_Modules)
        module->AddNewInputs();
    return made;
}

void CModelComplex::RemoveGoneChildren(const std::set<std::uint32_t>& stations)
{
    for (auto it = m_Modules.begin(); it != m_Modules.end();) {
        if (it->second->HasRecord()) {
            it->second->RemoveGoneInputs();
            if (it->second->HasStation() && !stations.count(it->second->Station()))
                it->second->AttachStation(0, {});
            ++it;
            continue;
        }
        it->second->Release();
        it = m_Modules.erase(it);
    }
}

void CModelComplex::ReleaseChildren()
{
    m_ModuleList.Release();
    for (auto& [id, module] : m_Modules)
        module->Release();
    m_Modules.clear();
}

void CModelComplex::OnStarted() { PublishInteger(0, 0); }
void CModelComplex::OnStopped() { PublishInteger(1, 0); }

void CModelComplex::Tick(LONGLONG time)
{
    if (++m_Ticks % 21 == 0)
        PublishInteger(0, time);
    for (auto& [id, module] : m_Modules)
        module->Tick(time);
}

// ---- the model

CRegistryModel::~CRegistryModel() { Release(); }

bool CRegistryModel::Bind(const char* complexText)
{
    Release();
    CGID_Input id;
    id = complexText;
    if (id.IsEmpty())
        return false;
    auto complex = std::make_unique<CModelComplex>(*this);
    m_pComplex = std::move(complex); // notices during the binding find it
    if (!m_pComplex->Create(id, nullptr)) {
        m_pComplex.reset();
        return false;
    }
    return true;
}

void CRegistryModel::Release()
{
    if (m_pComplex) {
        m_pComplex->Release();
        m_pComplex.reset();
    }
}

void CRegistryModel::OnNotice(WPARAM word, UINT offset)
{
    auto* object = reinterpret_cast<CModelObject*>(word);
    if (!m_pComplex || offset != ParamProperty || !m_Alive.count(object))
        return;
    object->OnRecordChanged();
    object->Evaluate();
}

std::vector<std::int32_t> CRegistryModel::AddNewChildren()
{
    return m_pComplex ? m_pComplex->AddNewChildren() : std::vector<std::int32_t>{};
}

bool CRegistryModel::TraceStation(std::uint32_t station, const std::string& text, std::uint32_t colour)
{
    CModelModule* module = m_pComplex ? m_pComplex->Module(static_cast<std::int32_t>(station)) : nullptr;
    if (!module)
        return false;
    module->Trace(text, colour);
    return true;
}

void CRegistryModel::RemoveGoneChildren(const std::set<std::uint32_t>& stations)
{
    if (m_pComplex)
        m_pComplex->RemoveGoneChildren(stations);
}

std::map<std::uint32_t, std::string> CRegistryModel::BareModules()
{
    std::map<std::uint32_t, std::string> bare;
    if (m_pComplex)
        for (const auto& [id, module] : m_pComplex->Modules())
            if (id > 0 && !module->HasStation())
                bare[static_cast<std::uint32_t>(id)] = module->Name();
    return bare;
}

void CRegistryModel::Tick(LONGLONG time)
{
    if (m_pComplex)
        m_pComplex->Tick(time);
}

void CRegistryModel::StationState(std::uint32_t station, int state, LONGLONG time)
{
    if (!m_pComplex || station == 0)
        return;
    if (CModelModule* module = m_pComplex->Module(static_cast<std::int32_t>(station)))
        module->SetState(state, time);
}

bool CRegistryModel::TimePacket(std::string_view bytes, LONGLONG time)
{
    CModelModule* module = m_pComplex ? m_pComplex->Module(0) : nullptr;
    return module && module->TimePacket(bytes, time);
}

void CRegistryModel::StationInput(std::uint32_t station, int input, double value, bool isFloat, LONGLONG time)
{
    if (!m_pComplex || station == 0)
        return;
    if (CModelModule* module = m_pComplex->Module(static_cast<std::int32_t>(station)))
        module->InputValue(input, value, isFloat, time);
}

} // namespace stationregistry
