/*
 * Ties a parameter's event source to the model that holds it. Create opens the source through the
 * space's receiver host; from then on events arrive in OnChgState and OnResetBlink, which record
 * the change in m_source and pass it to the model. The event kept in m_source is the component's
 * state: GetState reads it, the vector's sums combine it and Serialize stores it. Destroy reaches
 * the host through the model, so it has to run while the model still knows its space.
 */
#include "modelspace_mfc/model/component.h"

#include "core/plugin/values/receiverhost.h"
#include "modelspace_mfc/model/model.h"
#include "modelspace_mfc/space/space.h"
#include "runtime/events/valueevent.h"

#include <QString>

#include <algorithm>
#include <cstring>

template <>
ulvo::Heap& ulvo::HeapOwnerAllocator<phm::Component>::heap()
{
    static Heap* const h = new Heap("unknown"); // never destroyed: see heapowner.h
    return *h;
}

PHM_BEGIN_NAMESPACE

namespace {
// The value sources' notification flags the components ask for (state, blink and the rest the
// data server defines for them).
constexpr UINT kComponentPosts = 0x2310000;
constexpr const char* kHostName = "ph_comp";
} // namespace

CRTFactory Component::sm_rtf{"CPhysicalComponent", 1, &Component::FactoryObject};
// Must stay below sm_rtf: static objects of one file are initialised in the order of their
// definition, and this one passes sm_rtf on.
static const CRTFactory& componentRegistered = RegisterFactory(Component::sm_rtf);

Component::Component() = default;

Component::Component(const GID_Par& gid) { m_source.setGID(gid); }

Component::~Component() = default;

IPersistence* Component::FactoryObject() { return new Component; }

// Answers true even when no model, space or host is there; the source then simply stays closed.
bool Component::Create(Model* model)
{
    m_container = model;
    // Cleared before the opening, so that an event delivered while the source opens is not
    // overwritten. An event loaded by Serialize is dropped here as well.
    m_source.event() = CValueEvent(0, 0, 0);
    if (Space* space = model ? model->GetSpace() : nullptr) {
        if (ReceiverHost* host = space->GetReceiverHost(kHostName))
            host->openSource(m_source, kComponentPosts, this);
    }
    return true;
}

void Component::Destroy()
{
    Model* model = m_container.get();
    Space* space = model ? model->GetSpace() : nullptr;
    // A source that never opened (no data server, unknown parameter) has nothing to close.
    if (space && m_source.getInterface()) {
        if (ReceiverHost* host = space->GetReceiverHost(kHostName))
            host->closeSource(m_source, this);
    }
    // Breaks a reference cycle: the model's vector counts the component and the component counts
    // the model, so neither would be freed while this link stands.
    m_container = nullptr;
}

void Component::VerifyChangeState()
{
    if (m_source.getInterface())
        m_source.fireBlink(false);
}

void Component::OnChgState(CValueEvent* event)
{
    // Only the low byte of the state decides: an event that brings the same byte is freed without
    // being stored or announced.
    if (event && std::uint8_t(event->m_State) != std::uint8_t(m_source.event().m_State)) {
        m_source.event() = *event;
        // Copied out because the block is freed before the model is told.
        const CStateObject state = event->m_State;
        ulvo::values::freeEventBlock(event);
        // The model may announce and reach the views: hold ourselves meanwhile.
        SmartPtr<Component> self(this);
        if (Model* model = m_container.get())
            model->OnUpdateState(state, false);
        return;
    }
    ulvo::values::freeEventBlock(event);
}

void Component::OnResetBlink(CValueEvent* event)
{
    const bool blink = event && (std::uint8_t(event->m_State) & kModelBlink) != 0;
    ulvo::values::freeEventBlock(event);
    if (!event || blink == m_source.isBlink())
        return;
    // Set before the model is called: Model::OnResetBlink receives no flag and sums its components
    // anew.
    m_source.setBlink(blink);
    SmartPtr<Component> self(this);
    if (Model* model = m_container.get())
        model->OnResetBlink();
}

void Component::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading()) {
        std::int32_t ref = 0;
        DWORD gid = 0;
        CValueEvent event(0, 0, 0);
        // Members are assigned only after all three reads succeed, so a short record leaves the
        // component as it was.
        if (!ar.ReadValue(ref) || !ar.ReadValue(gid) || !ar.Read(&event, sizeof event))
            return;
        // A count below 1 from a file would make the first unregistration leave it in place.
        m_persistRef = ref < 1 ? 1 : ref;
        GID_Par par;
        par.refUINT() = gid;
        m_source.setGID(par);
        m_source.event() = event;
        return;
    }
    ar.WriteValue<std::int32_t>(m_persistRef);
    ar.WriteValue<DWORD>(m_source.gid().toUINT());
    const CValueEvent& event = m_source.event();
    // Written as raw bytes, which makes the layout of CValueEvent part of the stored format.
    ar.Write(&event, sizeof event);
}

// --- vector ---------------------------------------------------------------------------------------

ComponentVector::~ComponentVector() = default;

Component* ComponentVector::Find(const GID_Par& gid) const
{
    for (const ComponentPtr& c : *this) {
        if (c && c->GetGID() == gid)
            return c.get();
    }
    return nullptr;
}

void ComponentVector::Create(Model* model)
{
    for (const ComponentPtr& c : *this)
        c->Create(model);
}

void ComponentVector::Destroy()
{
    for (const ComponentPtr& c : *this)
        c->Destroy();
}

void ComponentVector::VerifyChangeState()
{
    for (const ComponentPtr& c : *this)
        c->VerifyChangeState();
}

// Codes are compared by the rank state2index gives them, and index2state turns the highest rank
// back into a code. Blink is gathered apart: a blinking element of low rank beside a steady one of
// high rank gives the high code with the blink bit set.
CStateObject ComponentVector::sumState() const
{
    int code = CStateObject::StateNormal;
    bool blink = false;
    for (const ComponentPtr& c : *this) {
        const std::uint8_t s = c->GetState();
        code = std::max(code, state2index(CStateObject::EStateObject(s & CStateObject::kCodeMask)));
        blink = blink || (s & kModelBlink) != 0;
    }
    return CStateObject(std::uint8_t(int(index2state(code)) | (blink ? kModelBlink : 0)));
}

bool ComponentVector::sumBlink() const
{
    return std::any_of(begin(), end(), [](const ComponentPtr& c) { return (std::uint8_t(c->GetState()) & kModelBlink) != 0; });
}

void ComponentVector::sortByCount()
{
    std::stable_sort(begin(), end(), [](const ComponentPtr& a, const ComponentPtr& b) { return a->GetPersistRef() < b->GetPersistRef(); });
}

void ComponentVector::sortByGID()
{
    std::stable_sort(begin(), end(),
                     [](const ComponentPtr& a, const ComponentPtr& b) { return a->GetGID().toNormUINT() < b->GetGID().toNormUINT(); });
}

void ComponentVector::sortByName()
{
    std::stable_sort(begin(), end(), [](const ComponentPtr& a, const ComponentPtr& b) {
        // A component without a description is compared under an empty name.
        const auto name = [](const ComponentPtr& c) { return c->GetDescribe().isNull() ? QString() : c->GetDescribe().name(); };
        return QString::localeAwareCompare(name(a), name(b)) < 0;
    });
}

void ComponentVector::sortByState()
{
    std::stable_sort(begin(), end(),
                     [](const ComponentPtr& a, const ComponentPtr& b) { return a->GetState().Code() < b->GetState().Code(); });
}

void ComponentVector::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading()) {
        ar.WriteValue<DWORD>(DWORD(size()));
        for (const ComponentPtr& c : *this)
            ar.WriteObject(c.get());
        return;
    }
    DWORD n = 0;
    if (!ar.ReadCount(&n))
        return;
    reserve(size() + n);
    for (DWORD i = 0; i < n && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> object = ar.ReadObject();
        if (!object) {
            if (ar.Failed())
                return;
            // Not stored, because Create, the sums and the sorts dereference their elements
            // without a test.
            continue; // an empty slot
        }
        auto* c = dynamic_cast<Component*>(object.get());
        if (!c) {
            ar.Fail("a component vector holds an object of another class");
            return;
        }
        // Ownership moves only after the cast has succeeded; until then the unique_ptr deletes an
        // object of another class on return.
        object.release();
        emplace_back(c);
    }
}

PHM_END_NAMESPACE
