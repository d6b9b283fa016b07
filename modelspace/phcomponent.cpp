/*
 * Turns the reports of one data-server parameter into state changes of a model. A component's
 * source emits state and blink reports; the two handlers compare them with the stored event,
 * update it, then notify the model and write a trace line. The stored event is therefore the
 * shared state that the sums, sorts and persistence read. A component is bound with create before
 * openComponent has any effect, and destroy undoes both. The vector forwards such calls to its
 * components and folds their states into one.
 */
#include "modelspace/phcomponent.h"

#include "modelspace/phmodel.h"
#include "modelspace/phspace.h"

#include "core/types/corelog.h"

#include <QTextCodec>

#include <algorithm>
#include <cstring>

namespace phm {
inline namespace PHM_GENERATION {

namespace {

constexpr ulvo::TraceColor rgb(unsigned r, unsigned g, unsigned b)
{
    // Red lies in the lowest byte: rgb(255, 255, 0) gives 0x00FFFF and rgb(255, 0, 0) gives
    // 0x0000FF.
    return ulvo::TraceColor(r | g << 8 | b << 16);
}

ulvo::TraceColor stateColor(unsigned char code)
{
    // Expects a bare code. With the blink bit still set, code 1 would arrive as 0x41 and fall to
    // the default blue.
    switch (code) {
    case 0: return rgb(128, 128, 128);
    case 1: return rgb(0, 255, 0);
    case 4: return rgb(255, 255, 0);
    case 5: return rgb(255, 0, 0);
    case 7: return rgb(255, 0, 255);
    default: return rgb(0, 0, 255);
    }
}

QString stateName(unsigned char state)
{
    return StateObject(CStateObject(state)).toString(CStateObjectBase::ViewName);
}

CValueEvent initialEvent()
{
    CValueEvent event;
    // Clears the whole object, since store writes the event as raw bytes and none of them may be
    // left undefined.
    std::memset(static_cast<void*>(&event), 0, sizeof event);
    event.m_State = 1;
    return event;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// PhValueEventSource

PhValueEventSource::PhValueEventSource(QObject* parent) : ValueSourceParameter(parent), m_event(initialEvent()) {}

PhValueEventSource::~PhValueEventSource() = default;

void PhValueEventSource::setBlink(bool on)
{
    // Touches the blink bit and nothing else: code 5 goes from 0x05 to 0x45 and back.
    if (on)
        m_event.m_State.m_State |= kBlinkBit;
    else
        m_event.m_State.m_State &= static_cast<unsigned char>(~kBlinkBit);
}

void PhValueEventSource::recalcState()
{
    // Without a valid parameter record the stored state stays as it is.
    if (describe().isValid())
        describe().defineState(m_event);
}

// ---------------------------------------------------------------------------------------------
// Component

const QPersistenceClassFactory Component::sm_classFactory{QByteArrayLiteral("phm::Component"), 1,
                                                          &Component::constructObject};

QPersistence* Component::constructObject() { return new (std::nothrow) Component(); }

Component::Component()
{
    // The handlers receive a copy of the event, so overwriting the stored one cannot change what
    // they are reading.
    connect(&m_source, &PhValueEventSource::dataStateChanged, this,
            [this](CValueEvent event) { dataStateChanged(event); });
    connect(&m_source, &PhValueEventSource::dataStateBlinkChanged, this,
            [this](CValueEvent event) { dataStateBlinkChanged(event); });
}

Component::Component(const GID_Par& gid) : Component() { m_source.setGID(gid); }

Component::~Component() = default;

bool Component::create(const SmartPtr<Model>& model)
{
    m_model = model;
    // The state byte becomes 0 here, although a new source starts with code 1. The first report of
    // code 1 after create therefore counts as a change, while a report of plain code 0 does not.
    // This comes before opening, because reports are compared with the stored byte.
    std::memset(static_cast<void*>(&m_source.rValue()), 0, sizeof(CValueEvent));
    if (m_model && m_model->space() && m_model->space()->isOpenedComponents())
        openComponent();
    return true;
}

void Component::destroy()
{
    m_source.close();
    m_model = nullptr;
}

void Component::openComponent()
{
    if (!m_model) {
        ulvoCritical("phm::Component::openComponent") << "Error in function Component::openComponent(), m_model = nullptr";
        return;
    }
    // Makes a repeated call harmless: create may already have opened the source before the
    // vector's openComponents reaches it.
    if (m_source.isOpened())
        return;
    // State and blink reports only. The component's own blink reset must come back to it as the
    // server's report (that is what clears its flag), and this data server tells the sender of an
    // event only when asked to.
    if (!m_source.open(gid(), AbstractValueSource::State | AbstractValueSource::Blink
                                  | AbstractValueSource::ReflectFireEvent))
        ulvoWarning("phm::Component::openComponent") << "eventSource open with error";
}

void Component::acknowledgeChangeState()
{
    // The stored flag is not cleared here; dataStateBlinkChanged does that when the report
    // returns. A second call before then sends the request again.
    if (m_source.isOpened() && m_source.isBlink())
        m_source.fireBlink(false);
}

ulvo::TracePagePtr Component::tracer() const { return m_model ? m_model->tracer() : ulvo::TracePagePtr(); }

void Component::traceLine(const QString& text, unsigned char code, bool reset) const
{
    // An unbound component, or one whose model has no space, has no page to write to and stays
    // silent.
    if (!m_model || !m_model->space())
        return;
    const ulvo::TracePagePtr page = m_model->space()->tracerChangeState();
    // A reset line is light grey whatever the code, so callers may pass any code with it.
    if (page)
        page->trace(text, reset ? rgb(192, 192, 192) : stateColor(code));
}

void Component::dataStateChanged(const CValueEvent& event)
{
    const unsigned char stored = m_source.value().m_State;
    const unsigned char incoming = event.m_State;
    // The mask is 0x5F, so bits 0x20 and 0x80 do not count as a change. Stored 0x21 and incoming
    // 0x01 compare equal, and the stored event then keeps its old value and time as well.
    const unsigned char mask = PhValueEventSource::kCodeMask | PhValueEventSource::kBlinkBit;
    if ((stored & mask) == (incoming & mask))
        return;
    // Stored before the model is told, because getSumState reads the stored event and would
    // otherwise sum the old state.
    m_source.rValue() = event;
    SmartPtr<Model> model = m_model; // the model's reaction may drop the component's reference
    if (model)
        model->OnUpdateState(StateObject(CStateObject(incoming)), false);
    const unsigned char code = incoming & PhValueEventSource::kCodeMask;
    // All four texts go into one arg call, so a percent sign inside a parameter name is not taken
    // for a placeholder.
    traceLine(QStringLiteral("[%1]. %2. %3%4")
                  .arg(gid().toString(), describe().name(), stateName(incoming),
                       (incoming & PhValueEventSource::kBlinkBit) ? QString::fromUtf8("[Миг]") : QString()),
              code, false);
}

void Component::dataStateBlinkChanged(const CValueEvent& event)
{
    const bool blink = (event.m_State & PhValueEventSource::kBlinkBit) != 0;
    // Repeated reports end here, so the model and the trace page see each switch of the flag once.
    if (blink == m_source.isBlink())
        return;
    // Only the flag is taken from the report; code, value and time stay as stored. After an
    // acknowledged 0x45 the byte is 0x05.
    m_source.setBlink(blink);
    SmartPtr<Model> model = m_model;
    if (model)
        model->OnResetBlink();
    traceLine(QString::fromUtf8("Сброс мигания. [%1]. %2. %3")
                  .arg(gid().toString(), describe().name(), stateName(m_source.value().m_State)),
              0, true);
}

CRTFactory Component::sm_rtf{"CPhysicalComponent", 1, &Component::FactoryObject};
namespace {
// Registration runs during static initialisation. It must stand below the definition of sm_rtf,
// since objects of one source file are initialised in order.
const bool g_ComponentArchived = (RegisterFactory(Component::sm_rtf), true);
} // namespace

IPersistence* Component::FactoryObject() { return new (std::nothrow) Component(); }

void Component::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading())
        return;
    std::int32_t refs = 0;
    std::uint32_t word = 0;
    CValueEvent event;
    // Everything is read into locals first, so a short archive leaves the component unchanged.
    if (!ar.ReadValue(refs) || !ar.ReadValue(word) || !ar.Read(&event, sizeof event))
        return;
    m_persistRef = refs;
    m_source.setGID(GID_Par(word));
    m_source.rValue() = event;
}

void Component::store(QDataStream& out) const
{
    // The count goes through the stream's own integer format, the other two fields as raw memory.
    // Together they are 4 + 4 + 14 = 22 bytes, which kRecordBytes states; restore has to read them
    // in the same order.
    out << qint32(m_persistRef);
    const std::uint32_t word = gid().toUINT();
    persist::writeRaw(out, &word, sizeof word);
    persist::writeRaw(out, &m_source.value(), sizeof(CValueEvent));
}

void Component::restore(QDataStream& in, quint16)
{
    qint32 refs = 0;
    in >> refs;
    std::uint32_t word = 0;
    CValueEvent event;
    if (in.status() != QDataStream::Ok || !persist::readRaw(in, &word, sizeof word)
        || !persist::readRaw(in, &event, sizeof event)) {
        persist::fail(in, "phm::Component::restore", QStringLiteral("truncated component"));
        return;
    }
    // Assigned after all three reads have succeeded. The component is neither bound nor opened
    // here, and a later create clears the restored event again.
    m_persistRef = refs;
    m_source.setGID(GID_Par(word));
    m_source.rValue() = event;
}

// ---------------------------------------------------------------------------------------------
// ComponentVector

void ComponentVector::create(const SmartPtr<Model>& model)
{
    // The loop runs over a copy, which shares the objects and keeps them alive, so a call that
    // changes this vector cannot disturb the iteration. The three methods below do the same.
    const ComponentVector copy = *this;
    for (const ComponentPtr& c : copy)
        if (c)
            c->create(model);
}

void ComponentVector::destroy()
{
    const ComponentVector copy = *this;
    for (const ComponentPtr& c : copy)
        if (c)
            c->destroy();
}

void ComponentVector::openComponents()
{
    const ComponentVector copy = *this;
    for (const ComponentPtr& c : copy)
        if (c)
            c->openComponent();
}

void ComponentVector::acknowledgeChangeState()
{
    const ComponentVector copy = *this;
    for (const ComponentPtr& c : copy)
        if (c)
            c->acknowledgeChangeState();
}

StateObject ComponentVector::getSumState() const
{
    // Code and flag are gathered separately and may come from different components: 0x41 and 0x05
    // give 0x45. An empty vector gives 0.
    unsigned char code = 0;
    bool blink = false;
    for (const ComponentPtr& c : *this) {
        if (!c)
            continue;
        const unsigned char s = c->eventSource().value().m_State;
        if ((s & PhValueEventSource::kCodeMask) > code)
            code = s & PhValueEventSource::kCodeMask;
        blink = blink || (s & PhValueEventSource::kBlinkBit);
    }
    return StateObject(CStateObject(static_cast<unsigned char>(code | (blink ? PhValueEventSource::kBlinkBit : 0))));
}

bool ComponentVector::getSumBlink() const
{
    for (const ComponentPtr& c : *this)
        if (c && c->eventSource().isBlink())
            return true;
    return false;
}

ComponentPtr ComponentVector::find(const GID_Par& gid) const
{
    // The first match wins; a null pointer means no match, and contains relies on that.
    for (const ComponentPtr& c : *this)
        if (c && c->gid() == gid)
            return c;
    return ComponentPtr();
}

namespace {
template <class Key>
void stableSortBy(ComponentVector& vector, Key key)
{
    // Gives this vector a list of its own, so copies that shared it keep their order. The
    // components themselves remain shared.
    vector.detach();
    std::stable_sort(vector.begin(), vector.end(), [&](const ComponentPtr& a, const ComponentPtr& b) {
        return key(a) < key(b);
    });
}
} // namespace

void ComponentVector::sortByCount()
{
    stableSortBy(*this, [](const ComponentPtr& c) { return c ? c->persistRef() : 0; });
}

void ComponentVector::sortByGID()
{
    // Null entries count as 0 and so move to the front.
    stableSortBy(*this, [](const ComponentPtr& c) { return c ? c->gid().toNormUINT() : 0u; });
}

void ComponentVector::sortByName()
{
    // Locale-aware, case-sensitive comparison of the names as the user's locale collates them.
    detach();
    std::stable_sort(begin(), end(), [](const ComponentPtr& a, const ComponentPtr& b) {
        const QString na = a ? a->describe().name() : QString();
        const QString nb = b ? b->describe().name() : QString();
        return QString::localeAwareCompare(na, nb) < 0;
    });
}

void ComponentVector::sortByState()
{
    stableSortBy(*this, [](const ComponentPtr& c) {
        // The blink bit is masked off: 0x41 and 0x01 are equal here and keep their relative order.
        return c ? unsigned(c->eventSource().value().m_State & PhValueEventSource::kCodeMask) : 0u;
    });
}

void ComponentVector::store(QDataStream& out) const { persist::storeObjects(out, *this); }

void ComponentVector::restore(QDataStream& in)
{
    persist::restoreObjects<Component>(in, *this, kMinObjectBytes, "phm::ComponentVector::restore", "an entry that is no component");
}

void ComponentVector::Serialize(CArchPersist& ar)
{
    if (ar.IsLoading())
        readLegacyObjects<Component>(ar, *this);
}

namespace {
const bool g_registered = [] {
    // Runs at load time, after sm_classFactory above has been constructed.
    registerClassFactory(&Component::sm_classFactory);
    return true;
}();
} // namespace

} // namespace PHM_GENERATION
} // namespace phm
