// State translators, the escape controller and the stream enablers of alert and blink.
#include "dataserver/net/translators.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "tracing/tracer.h"

#include <bit>
#include <cstring>

using runtime::detail::cp1251;

namespace {

// No id from a valid condition can equal this value: conditionIsValid refuses an id whose low half
// is 0xFFFF. An enabler without a node therefore cannot match in CController::Link.
constexpr DWORD kNone = 0xFFFFFFFFu;

std::uint8_t codeOf(const CValueEvent& e) { return e.m_State & kStateCodeMask; }
// Replaces the code bits alone. The new code is masked too, so one that is too large cannot spill
// into the flag bits beside it.
void setCode(CValueEvent& e, unsigned code)
{
    e.m_State = static_cast<std::uint8_t>((e.m_State & ~kStateCodeMask) | (code & kStateCodeMask));
}
void setBlink(CValueEvent& e, bool on)
{
    e.m_State = static_cast<std::uint8_t>(on ? (e.m_State | kStateBlink) : (e.m_State & ~kStateBlink));
}
// A blink mask has one bit per code from 0 to 7: 0x30 lets codes 4 and 5 blink. Larger codes such
// as 28 and 29 have no bit and answer false.
bool maskHas(std::uint8_t mask, unsigned code) { return code < 8 && (mask >> code) & 1; }

} // namespace

// ---- stream enablers and controllers

namespace scaner_common {

namespace {

struct Entry {
    const char* name;
    CStreamEnablier::Comparison compare;
};
float asFloat(std::uint32_t v) { return std::bit_cast<float>(v); }
// The row is an operation from 1 to 4, plus 5 when the watched parameter is analog: operation 2
// gives row 2 for a discrete parameter and row 7 for an analog one. A null comparison means that
// nothing is compared. The order of the rows is part of SetupCondition's arithmetic.
const Entry kTable[11] = {
    {"default0 ==", nullptr},
    {"logic >", [](std::uint32_t v, std::uint32_t t) { return v > t; }},
    {"logic <", [](std::uint32_t v, std::uint32_t t) { return v < t; }},
    {"logic ==", [](std::uint32_t v, std::uint32_t t) { return v == t; }},
    {"logic !=", [](std::uint32_t v, std::uint32_t t) { return v != t; }},
    {"default2 ==", [](std::uint32_t v, std::uint32_t t) { return v == t; }},
    {"analog >", [](std::uint32_t v, std::uint32_t t) { return asFloat(v) > asFloat(t); }},
    {"analog <", [](std::uint32_t v, std::uint32_t t) { return asFloat(v) < asFloat(t); }},
    {"analog ==", [](std::uint32_t v, std::uint32_t t) { return asFloat(v) == asFloat(t); }},
    {"analog !=", [](std::uint32_t v, std::uint32_t t) { return asFloat(v) != asFloat(t); }},
    {"", nullptr},
};

// A usable condition has an operation from 1 to 4 in its first word and a parameter id in its
// second. A null condition is not valid, which makes Link drop the enabler it has.
bool conditionIsValid(const CStreamEnable* c)
{
    return c && c->words[0] >= 1 && c->words[0] <= 4 && (c->words[1] & 0xFFFF) != 0xFFFF;
}

// The watched record's current event, or a zero event with state 1 without one.
CValueEvent currentOf(const CDescribe* record)
{
    if (record && record->typeDescribe == IDI_EDescribeOfParameter)
        return static_cast<const CDescribeOfParameter*>(record)->lastEvent;
    if (record && record->typeDescribe == IDI_EDescribeOfInput)
        return static_cast<const CDescribeOfInput*>(record)->lastEvent;
    return CValueEvent(0, 0, 1, 0);
}

} // namespace

DWORD CStreamEnablier::WatchedId() const { return m_node ? m_node->Id() : kNone; }

// Takes threshold and comparison from the condition and answers whether there is a comparison.
// With `force` it also judges the watched record's current event, but not when both threshold and
// comparison stayed as they were, so a repeated link does not report again.
bool CStreamEnablier::SetupCondition(bool force)
{
    // Without a condition the comparison chosen before stays in force.
    if (!m_condition)
        return m_comparison != nullptr;
    const std::uint32_t threshold = m_condition->words[2];
    const bool thresholdChanged = threshold != m_threshold;
    m_threshold = threshold;
    const CDescribe* watched = GetDescribe();
    // The type of the watched record decides how the words are read. An input, or a parameter that
    // is not analog, is compared as plain unsigned numbers.
    int index = watched && watched->typeDescribe == IDI_EDescribeOfParameter &&
                        static_cast<const CDescribeOfParameter*>(watched)->type == CDescribeOfParameter::TypeAnalog
                    ? 5
                    : 0;
    const std::uint32_t operation = m_condition->words[0];
    if (operation <= 5)
        index += static_cast<int>(operation);
    if (index > 10)
        index = 0;
    const bool comparisonChanged = index != m_index;
    m_index = index;
    m_comparison = kTable[index].compare;
    if (!force || (!thresholdChanged && !comparisonChanged))
        return m_comparison != nullptr;
    EvaluateEnabler(currentOf(watched));
    return m_comparison != nullptr;
}

// Judges one event and tells the owner the outcome. The stream counts as enabled unless a
// comparison on a judged event says otherwise, so a missing comparison or an unjudged state does
// not suppress anything.
void CStreamEnablier::EvaluateEnabler(const CValueEvent& event)
{
    // The setup is not forced here: a forced one would call back into this method and could report
    // to the owner twice.
    if (!m_comparison)
        SetupCondition(false);
    int enabled = 1;
    if (m_comparison && !IsUnjudged(codeOf(event)))
        enabled = m_comparison(event.m_Value, m_threshold) ? 1 : 0;
    // Unlink takes the owner away before it detaches, and an evaluation that comes during the
    // detach ends here.
    if (!m_owner)
        return;
    // An exception from the owner is traced and stops here, so it does not run on into whoever
    // delivered the event.
    try {
        m_owner->OnStreamEnablier(enabled, this);
    } catch (...) {
        ulvo::Tracer::traceCommonPage("pCorrespondent->OnStreamEnablier->Catch(..)", ulvo::TraceColor(0));
    }
}

void CStreamEnablier::ConnectNotify(CDescribe* record) { EvaluateEnabler(currentOf(record)); }

void CStreamEnablier::DisconnectNotify(void*, CDescribe* record)
{
    try {
        if (!record) {
            ulvo::Tracer::traceCommonPage("DisconnectNotify(NULL)", ulvo::TraceColor(0));
            return;
        }
        // The event is a copy: the evaluation sees the last value with state code 0, while the
        // record keeps its own state.
        CValueEvent event = currentOf(record);
        setCode(event, 0);
        EvaluateEnabler(event);
    } catch (...) {
        ulvo::Tracer::traceCommonPage("DisconnectNotify::Catch(...)", ulvo::TraceColor(0));
    }
}

int CStreamEnablier::OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int)
{
    if (AcceptsFrom(correspondent))
        EvaluateEnabler(event);
    return 1;
}

// The enabler follows the present level, not the course of the values, so the last event of the
// vector decides and the earlier ones are passed over. An empty or null vector changes nothing.
int CStreamEnablier::OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int)
{
    if (vector && !vector->IsEmpty() && AcceptsFrom(correspondent))
        EvaluateEnabler(*vector->Last());
    return 1;
}

// The sender does not matter. Events are refused while the data server closes, so that no owner is
// called then.
bool CStreamEnablier::AcceptsFrom(CProxyParameterBase*) { return !IsDataServerClosing(); }

void CController::Unlink()
{
    // The member is emptied first, so a call that comes back during the detach finds no enabler.
    // The owner goes before the detach, and the reference that Link took is given up last. The
    // enabled state itself is not touched here.
    if (CStreamEnablier* enabler = std::exchange(m_enabler, nullptr)) {
        enabler->SetOwner(nullptr);
        enabler->Detach(1);
        enabler->ReleaseObject();
    }
}

// Makes the enabler fit the condition: one already attached to the same parameter is kept and
// given the new condition, any other is dropped and a new one is built. The answer is that of the
// new attachment, so keeping the enabler gives 0 although it goes on working.
int CController::Link(CStreamEnable* condition)
{
    // The enabler's mode and attachment change its demand, which takes the store lock: store lock
    // before tree lock, as everywhere.
    CStoreLockGuard store;
    TreeLockGuard hold;
    const bool valid = conditionIsValid(condition);
    int result = 0;
    if (valid && m_enabler && m_enabler->IsAttached() && m_enabler->WatchedId() == condition->words[1]) {
        m_enabler->SetCondition(condition);
    } else {
        const bool dropped = m_enabler != nullptr;
        Unlink();
        CTreeObject* tree = TreeObject();
        if (valid && tree) {
            CTreeObjectNode* node = tree->FindOrCreateParameterNode(condition->words[1]);
            ProxyHeap().Create();
            auto* enabler = new (ProxyHeap()) CStreamEnablier();
            if (enabler) {
                // This is the reference that m_enabler stands for; Unlink releases it.
                enabler->AddRef();
                m_enabler = enabler;
                if (node) {
                    // Owner, condition and mode are set before the attachment, so an evaluation
                    // that comes while attaching already has something to compare with and someone
                    // to tell.
                    enabler->SetOwner(this);
                    enabler->SetCondition(condition);
                    enabler->SetMode(ParamModeValue);
                    result = enabler->Attach(node);
                }
            }
        }
        // Once the old enabler is gone and no new one is attached, nobody would lift a suppression
        // it left behind. If the condition of a suppressed parameter is removed, this sets the
        // controller back to enabled and sends the current event again.
        if (dropped && !result)
            OnStreamEnablier(1, nullptr);
    }
    if (m_enabler)
        m_enabler->SetupCondition(true);
    return result;
}

// Reports that repeat the known state end at once. On a change, the translator's current event is
// fired again, so that suppression or blinking follows without waiting for a new value.
void CController::OnStreamEnablier(int enabled, CStreamEnablier*)
{
    if (enabled == m_enabled)
        return;
    // The state is stored before the event is fired, because the translation that follows asks the
    // controller for it. With the translator not open, storing it is all that happens.
    m_enabled = enabled;
    CParameter* translator = m_translator;
    if (!translator || !translator->IsOpen())
        return;
    CValueEvent current;
    translator->GetCurrentEvent(current);
    // An unjudged event need not be sent again: the enablers have no influence on it in the
    // translations.
    if (IsUnjudged(codeOf(current)))
        return;
    translator->FireEvent(current, nullptr);
}

} // namespace scaner_common

// ---- translators

namespace translator {

CTreeObject* CTranslatorBase::Tree() const { return TreeObject(); }
// Without a tree the station's alarm switch counts as on, so nothing is suppressed on its account.
// BlinkOff treats a missing tree the same way.
bool CTranslatorBase::AlarmOff() const { return Tree() && Tree()->Alarm() == 0; }
bool CTranslatorBase::BlinkOff() const { return Tree() && Tree()->Blink() == 0; }

// Gives a translation its last event and the blink mask of the station's profile. The eight bytes
// from ruleEnableBlink hold one mask per profile, so profile 2 reads the third byte. Without a
// tree or with a profile of 8 or more the mask is 0, and no code may start blinking.
CContextData CTranslatorBase::Context() const
{
    CDescribeOfParameter* p = Parameter();
    const unsigned profile = Tree() ? Tree()->BlinkProfile() : 8;
    std::uint8_t mask = 0;
    if (p && profile < 8)
        std::memcpy(&mask, reinterpret_cast<const std::uint8_t*>(&p->ruleEnableBlink) + profile, 1);
    // The pointer leads into the record itself and not to a copy. Whatever a translation needs of
    // the previous event must be read before it calls Store.
    return CContextData{p ? &p->lastEvent : nullptr, mask};
}

// Makes the event the record's last one, against which the next is compared. `clearMarks` strips
// the change and no-blink marks from the stored event; the caller's event keeps them for its
// receivers.
void CTranslatorBase::Store(const CValueEvent& event, bool clearMarks)
{
    CDescribeOfParameter* p = Parameter();
    if (!p)
        return;
    p->lastEvent = event;
    if (clearMarks)
        p->lastEvent.m_State = static_cast<std::uint8_t>(p->lastEvent.m_State & ~(kStateChanged | kStateNoBlink));
}

CValueEvent& CTranslatorBase::TranslateEvent(CValueEvent& event, CValueEvent& copy)
{
    if (IsOpen())
        Translate(event);
    return copy;
}

CValueEvent& CTranslatorBase::TranslateSourceEvent(CValueEvent& event)
{
    if (IsOpen())
        Translate(event);
    return event;
}

void CTranslatorBase::TranslateVector(CVectorEvent* vector)
{
    if (!vector || !IsOpen())
        return;
    // The events are translated in their order, since each Translate leaves its result in the
    // record and the next one is compared with that.
    for (unsigned i = 0; i < vector->Count(); ++i)
        Translate((*vector)[i]);
}

CVectorEvent* CTranslatorBase::CopySourceVector(const CVectorEvent* vector, VectorBuffer& buffer)
{
    // The translation works on the copy, so that the source's vector is not the one rewritten.
    // TranslateVector accepts a null copy.
    CVectorEvent* copy = CParameter::CopySourceVector(vector, buffer);
    TranslateVector(copy);
    return copy;
}

} // namespace translator

namespace {

using translator::CTranslatorBase;

// Station 0: the record's own state rule.
namespace tLocal {
class CControllerState final : public CTranslatorBase {
public:
    void Translate(CValueEvent& e) override
    {
        CDescribeOfParameter* p = Parameter();
        p->DefineState(e);
        // The record still holds the previous event here. If its code was 1 and the new one is 4,
        // the event is marked as changed and then stored without the mark.
        if (codeOf(e) != codeOf(p->lastEvent))
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        Store(e, true);
    }
    int IsSuitable() override { return Parameter() && Parameter()->gid.GetIdRegistrator() == 0; }
};
} // namespace tLocal

namespace tOutflow {
class CControllerState final : public CTranslatorBase {
public:
    void Translate(CValueEvent& e) override
    {
        // The code is passed on as it came; no rule of the record is applied, and the change mark
        // is all that is added.
        if (codeOf(e) != codeOf(Parameter()->lastEvent))
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        Store(e, true);
    }
    int IsSuitable() override { return Parameter() && Parameter()->type == CDescribeOfParameter::TypeOutflow; }
};
} // namespace tOutflow

namespace tString {
class CControllerState final : public CTranslatorBase {
public:
    void Translate(CValueEvent& e) override
    {
        // A text has no limits to be judged by: its code becomes 1, and of the other state bits
        // the no-blink mark alone survives. Blink and change marks that came in are dropped.
        e.m_State = static_cast<std::uint8_t>((e.m_State & kStateNoBlink) | 1);
        Store(e, true);
    }
    int IsSuitable() override { return Parameter() && Parameter()->type == CDescribeOfParameter::TypeString; }
};
} // namespace tString

// The servers' escape: suppression by the alert controller and the station's alarm switch, the
// no-blink marker by the blink controller, and the change against the last state word.
namespace tServer {
class CControllerEscape {
public:
    scaner_common::CControllerBlink blink;
    scaner_common::CControllerAlert alert;
    std::uint16_t last = 1;

    // After this the first event counts as changed, unless its own state word is 8. The previous
    // code is then 8 too, which the analog translator does not take for a step down from 5 or 29.
    void Reset() { last = 8; }
    // Applies suppression and the marker; true when the state word changed. `previous` gets the
    // code of the last state word before.
    bool Escape(CValueEvent& e, bool alarmOff, unsigned& previous)
    {
        previous = last & kStateCodeMask;
        if (!IsUnjudged(codeOf(e))) {
            // Suppression turns the code into 1 before the state word is formed, so its start and
            // end count as changes. After a last word of 5, the first suppressed event gives word
            // 1 and true, the next one word 1 again and false.
            if (!alert.Enabled() || alarmOff) {
                e.m_Extra = static_cast<std::uint8_t>(e.m_Extra | kExtraSuppressed);
                setCode(e, 1);
            }
            if (!blink.Enabled())
                e.m_State = static_cast<std::uint8_t>(e.m_State | kStateNoBlink);
        }
        // Bits outside 0x9F may differ without counting as a change.
        const std::uint16_t word = e.m_State & 0x9F;
        if (word == last)
            return false;
        last = word;
        return true;
    }
    void Link(CParameter* owner, CDescribeOfParameter* p)
    {
        // The owners are set first: Link may report at once, and the controller needs the
        // translator to send the current event again.
        alert.SetOwner(owner);
        blink.SetOwner(owner);
        alert.Link(&p->streamEnableAlert);
        blink.Link(&p->streamEnableBlink);
    }
    void Unlink()
    {
        alert.Unlink();
        blink.Unlink();
    }
};
} // namespace tServer

namespace tAnalogServer {
template <class Scanner>
class CControllerState final : public CTranslatorBase {
public:
    // Judges an event of this station's own analog parameter: scan, extended code, suppression,
    // change, then blink. Extended codes 28 and 29 live inside this method and leave it as 4 and
    // 5.
    void Translate(CValueEvent& e) override
    {
        CDescribeOfParameter* p = Parameter();
        const translator::CContextData context = Context();
        CPropertyAnalogParameter& property = p->propertyAnalog;
        // Suppression, change and no-blink are decided here for the station's own parameter, so
        // whatever the incoming event carries of them is cleared.
        e.m_Extra = 0;
        e.m_State = static_cast<std::uint8_t>(e.m_State & ~(kStateChanged | kStateNoBlink));
        // The scan has to come before GetStateExt, which judges by the property that the delay,
        // step and hysteresis scanners were bound to on opening.
        if (Scanner::ScansEvent(e))
            m_scanner.Scan(e);
        setCode(e, property.GetStateExt(e));
        unsigned previous = 0;
        // The escape sees the extended code, so going from 28 to 4 is a change even though
        // receivers get 4 both times.
        if (m_escape.Escape(e, AlarmOff(), previous))
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        bool fromAlarm = false;
        switch (codeOf(e)) {
        // Going from 5 to 4, or from 29 to 28, is a step down. It may carry on a running blink but
        // does not start one.
        case 4: fromAlarm = previous == 5; break;
        case 28: setCode(e, 4); fromAlarm = previous == 29; break;
        case 29: setCode(e, 5); break;
        default: break;
        }
        const unsigned code = codeOf(e);
        const bool blinking = context.current->m_State & kStateBlink;
        bool blink;
        // An unchanged state keeps the blink as the record has it. For a change with mask 0x30,
        // coming from 1 to 4 starts blinking; coming from 5 to 4 blinks if the record was still
        // blinking, and stays quiet otherwise.
        if (!IsUnjudged(code) && (e.m_State & kStateNoBlink))
            blink = false;
        else if (!(e.m_State & kStateChanged))
            blink = blinking;
        else
            blink = maskHas(context.blinkMask, code) && (blinking || !fromAlarm);
        if (BlinkOff() && m_blinkPermission == 0)
            blink = false;
        setBlink(e, blink);
        Store(e, false);
    }

    void OnOpened() override
    {
        CDescribeOfParameter* p = Parameter();
        // The reset comes before the link, so that an event fired by the linking is already
        // measured against the fresh state word.
        m_escape.Reset();
        if (IsOwn())
            m_escape.Link(this, p);
        if constexpr (Scanner::kAlgorithm > 0) {
            m_scanner.BindProperty(&p->propertyAnalog);
            if constexpr (Scanner::kAlgorithm == 1)
                RefreshState();
        }
        CParameter::OnOpened();
    }

    void OnClosing() override
    {
        m_escape.Unlink();
        // The borders this scanner controlled are taken out of the record, or they would stay
        // active with no scanner left to withdraw them.
        if constexpr (Scanner::kAlgorithm > 0)
            if (CDescribeOfParameter* p = Parameter())
                p->propertyAnalog.activeBorders &= ~m_scanner.Controlled();
    }

    int RefreshState() override
    {
        CDescribeOfParameter* p = Parameter();
        if (p && IsOwn()) {
            CStoreLockGuard store; // the link takes it: before the tree lock
            TreeLockGuard hold;
            m_escape.Link(this, p);
        }
        if constexpr (Scanner::kAlgorithm > 0) {
            if (p) {
                TreeLockGuard hold;
                // The old set must be read before Reread brings the new one. With active borders
                // 1011, old set 0011, new set 0110 and last scan 0011, kept is 0010 and the result
                // 1010: the lowest border is released, the highest was not the scanner's and
                // stays.
                const std::uint32_t old = m_scanner.Controlled();
                const std::uint32_t controlled = m_scanner.Reread();
                const std::uint32_t kept = m_scanner.LastScan() & controlled;
                p->propertyAnalog.activeBorders = (p->propertyAnalog.activeBorders & ~(old | controlled)) | kept;
                m_scanner.SetLastScan(kept);
            }
        }
        return CParameter::RefreshState();
    }

    int IsSuitable() override
    {
        const CDescribeOfParameter* p = Parameter();
        return p && Scanner::IsSuitable(p->type, p->propertyAnalog.bordersAlgorithm.type);
    }

private:
    Scanner m_scanner;
    tServer::CControllerEscape m_escape;
};
} // namespace tAnalogServer

// The state translator of a parameter of type `Type` that another station registers: what it
// derives follows the last state code it passed on, taken from the record when it opens.
template <std::uint32_t Type>
class CClientState : public CTranslatorBase {
public:
    void OnOpened() override
    {
        // Taken before the base class opens, so that events from then on are compared with the
        // code the record was left with.
        m_last = codeOf(Parameter()->lastEvent);
        CParameter::OnOpened();
    }
    int IsSuitable() override
    {
        const CDescribeOfParameter* p = Parameter();
        if (!p)
            return 0;
        const unsigned station = p->gid.GetIdRegistrator();
        return p->type == Type && station != 0 && station != ThisStation();
    }

protected:
    unsigned m_last = 0;
};

namespace tAnalogClient {
class CControllerState final : public CClientState<CDescribeOfParameter::TypeAnalog> {
public:
    void Translate(CValueEvent& e) override
    {
        CDescribeOfParameter* p = Parameter();
        const translator::CContextData context = Context();
        CPropertyAnalogParameter& property = p->propertyAnalog;
        // The owning station can send its active borders in the low four bits. They are taken over
        // before DefineState, which judges by them, and then removed from the event. Without the
        // flag the record's borders stay as they are.
        if (e.m_Extra & kExtraBorders) {
            property.activeBorders = e.m_Extra & 0x0F;
            e.m_Extra = static_cast<std::uint8_t>(e.m_Extra & ~(kExtraBorders | 0x0F));
        }
        property.DefineState(e);
        const bool judged = !IsUnjudged(codeOf(e));
        // The extended code serves the comparisons here; the event itself keeps the code that
        // DefineState gave it.
        unsigned ext = property.GetStateExt(e);
        const bool suppressed = e.m_Extra & kExtraSuppressed;
        e.m_Extra = static_cast<std::uint8_t>(e.m_Extra & ~kExtraSuppressed);
        // The sender's suppression applies in any case, while this station's alarm switch can be
        // overridden by m_alertPermission. An unjudged state is not covered up by either.
        if ((suppressed || (AlarmOff() && m_alertPermission == 0)) && judged) {
            setCode(e, 1);
            ext = 1;
        }
        // A change mark from the sender is kept, so an event can count as changed although its
        // code is the same here.
        if (ext != m_last)
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        const bool blinking = context.current->m_State & kStateBlink;
        bool blink = false;
        bool done = false;
        // The mark is used up here and does not go further. It ends the decision for a judged
        // event; an unjudged one goes on through the rules below.
        if (e.m_State & kStateNoBlink) {
            e.m_State = static_cast<std::uint8_t>(e.m_State & ~kStateNoBlink);
            if (judged) {
                m_last = ext;
                done = true;
            }
        }
        if (!done && BlinkOff() && m_blinkPermission == 0) {
            m_last = ext;
            done = true;
        }
        // m_last needs no update on this path: without a change mark the code equals it already.
        if (!done && !(e.m_State & kStateChanged)) {
            blink = blinking;
            done = true;
        }
        if (!done) {
            // Codes 0, 1, 3 and 7 do not blink whatever the mask says, and neither does 4 or 28
            // directly after code 0. For the rest the mask decides, and a step from 5 to 4 or from
            // 29 to 28 merely continues a blink that is running.
            if (ext == 1 || ext == 3 || ext == 7 || ext == 0)
                blink = false;
            else if ((ext == 4 || ext == 28) && m_last == 0)
                blink = false;
            else if (maskHas(context.blinkMask, codeOf(e)))
                blink = blinking || !((ext == 4 && m_last == 5) || (ext == 28 && m_last == 29));
            m_last = ext;
        }
        setBlink(e, blink);
        Store(e, true);
    }
};
} // namespace tAnalogClient

namespace tLogicServer {
class CControllerState final : public CTranslatorBase {
public:
    void Translate(CValueEvent& e) override
    {
        CDescribeOfParameter* p = Parameter();
        const translator::CContextData context = Context();
        e.m_Extra = 0;
        e.m_State = static_cast<std::uint8_t>(e.m_State & ~(kStateChanged | kStateNoBlink));
        p->propertyLogic.DefineState(e);
        const bool judged = !IsUnjudged(codeOf(e));
        if (judged) {
            if (!m_escape.alert.Enabled() || AlarmOff()) {
                e.m_Extra = static_cast<std::uint8_t>(e.m_Extra | kExtraSuppressed);
                setCode(e, 1);
            }
            if (!m_escape.blink.Enabled())
                e.m_State = static_cast<std::uint8_t>(e.m_State | kStateNoBlink);
        }
        const std::uint16_t word = e.m_State & 0x9F;
        if (word != m_escape.last) {
            m_escape.last = word;
            // A new value under the same state word counts as a change as well. If two values both
            // give code 4 and the mask allows it, going from one to the other starts the blink
            // again even after it had stopped.
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        } else if (e.m_Value != context.current->m_Value) {
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        }
        bool blink;
        if (judged && (e.m_State & kStateNoBlink))
            blink = false;
        else if (!(e.m_State & kStateChanged))
            blink = context.current->m_State & kStateBlink;
        else
            blink = maskHas(context.blinkMask, codeOf(e));
        if (BlinkOff() && m_blinkPermission == 0)
            blink = false;
        setBlink(e, blink);
        Store(e, false);
    }
    void OnOpened() override
    {
        m_escape.Reset();
        if (IsOwn())
            m_escape.Link(this, Parameter());
        CParameter::OnOpened();
    }
    void OnClosing() override { m_escape.Unlink(); }
    int RefreshState() override
    {
        if (Parameter() && IsOwn()) {
            CStoreLockGuard store; // the link takes it: before the tree lock
            TreeLockGuard hold;
            m_escape.Link(this, Parameter());
        }
        return CParameter::RefreshState();
    }
    int IsSuitable() override
    {
        const CDescribeOfParameter* p = Parameter();
        return p && p->type == CDescribeOfParameter::TypeDiscrete && p->gid.GetIdRegistrator() == ThisStation();
    }

private:
    tServer::CControllerEscape m_escape;
};
} // namespace tLogicServer

namespace tLogicClient {
class CControllerState final : public CClientState<CDescribeOfParameter::TypeDiscrete> {
public:
    void Translate(CValueEvent& e) override
    {
        CDescribeOfParameter* p = Parameter();
        const translator::CContextData context = Context();
        p->propertyLogic.DefineState(e);
        const bool judged = !IsUnjudged(codeOf(e));
        const bool suppressed = e.m_Extra & kExtraSuppressed;
        e.m_Extra = static_cast<std::uint8_t>(e.m_Extra & ~kExtraSuppressed);
        if ((suppressed || (AlarmOff() && m_alertPermission == 0)) && judged)
            setCode(e, 1);
        const unsigned code = codeOf(e);
        // Here the comparison with the record alone decides on the change mark; one set by the
        // sender is overwritten.
        if (code != codeOf(*context.current))
            e.m_State = static_cast<std::uint8_t>(e.m_State | kStateChanged);
        else
            e.m_State = static_cast<std::uint8_t>(e.m_State & ~kStateChanged);
        bool blink = false;
        bool done = false;
        if (e.m_State & kStateNoBlink) {
            e.m_State = static_cast<std::uint8_t>(e.m_State & ~kStateNoBlink);
            done = judged;
        }
        if (!done) {
            if (BlinkOff() && m_blinkPermission == 0)
                blink = false;
            else if (!(e.m_State & kStateChanged))
                blink = context.current->m_State & kStateBlink;
            else if (code == 1 || code == 3 || code == 7)
                blink = false;
            else if (code == 4 || code == 28)
                blink = m_last != 0 && maskHas(context.blinkMask, code);
            else
                blink = code != 0 && maskHas(context.blinkMask, code);
        }
        // Set on every path, also when the blink was settled early, because the next event's test
        // for a preceding code 0 relies on it.
        m_last = code;
        setBlink(e, blink);
        Store(e, true);
    }
};
} // namespace tLogicClient

// The object comes back without a reference taken here; the caller has to take one. The heap is
// made sure of before the placement new uses it.
template <class T>
CParameter* make()
{
    CreateObjectHeap();
    return new (ObjectHeap()) T();
}

int createTranslator(int id, int, CDescribe* record, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    CParameter* object = translator::CreateTranslator(record);
    if (!object)
        return 0;
    // The reference holds the object during the query. If QueryObject refuses the id, the release
    // below gives up the one reference taken here.
    object->AddRef();
    const int answered = object->QueryObject(id, out);
    object->ReleaseObject();
    return answered;
}

// All four class numbers lead to the same creator. The record's type and station choose the
// translator, not the number asked for.
const InterClassRegistrar kOutflow(54, &createTranslator);
const InterClassRegistrar kAnalog(56, &createTranslator);
const InterClassRegistrar kLogic(57, &createTranslator);
const InterClassRegistrar kString(71, &createTranslator);

} // namespace

namespace translator {

// Chooses by type first, then by the station that registers the parameter. Outflow and string
// parameters get the same translator for every station. A null record, another kind of record or
// an unknown type gives null.
CParameter* CreateTranslator(const CDescribe* record)
{
    if (!record || record->typeDescribe != IDI_EDescribeOfParameter)
        return nullptr;
    const auto* p = static_cast<const CDescribeOfParameter*>(record);
    const unsigned station = p->gid.GetIdRegistrator();
    const bool own = station == ThisStation();
    switch (p->type) {
    case CDescribeOfParameter::TypeAnalog:
        // Station 0 is tested before ownership, so its parameters get the local rule even where
        // this station's own number is 0.
        if (station == 0)
            return make<tLocal::CControllerState>();
        if (!own)
            return make<tAnalogClient::CControllerState>();
        // The algorithm is read once, at creation, and fixed in the object's type. A later change
        // of it in the record needs a new translator, which IsSuitable lets a caller find out.
        switch (p->propertyAnalog.bordersAlgorithm.type) {
        case 1: return make<tAnalogServer::CControllerState<scaners::CServerDelay>>();
        case 2: return make<tAnalogServer::CControllerState<scaners::CServerStep>>();
        case 3: return make<tAnalogServer::CControllerState<scaners::CServerHysteresis>>();
        default: return make<tAnalogServer::CControllerState<scaners::CScanerClassic>>();
        }
    case CDescribeOfParameter::TypeDiscrete:
        if (station == 0)
            return make<tLocal::CControllerState>();
        return own ? make<tLogicServer::CControllerState>() : make<tLogicClient::CControllerState>();
    case CDescribeOfParameter::TypeOutflow: return make<tOutflow::CControllerState>();
    case CDescribeOfParameter::TypeString: return make<tString::CControllerState>();
    default: return nullptr;
    }
}

// Tells the translators apart by their dynamic type, as several classes share one name in
// different namespaces. Null or an object of another class gives an empty text; the texts are
// literals and must not be freed.
const char* TranslatorName(CInterParameter* object)
{
    if (dynamic_cast<tLocal::CControllerState*>(object))
        return "tLocal";
    if (dynamic_cast<tOutflow::CControllerState*>(object))
        return "tOutflow";
    if (dynamic_cast<tString::CControllerState*>(object))
        return "tString";
    if (dynamic_cast<tAnalogServer::CControllerState<scaners::CScanerClassic>*>(object))
        return "tAnalogServer/classic";
    if (dynamic_cast<tAnalogServer::CControllerState<scaners::CServerDelay>*>(object))
        return "tAnalogServer/delay";
    if (dynamic_cast<tAnalogServer::CControllerState<scaners::CServerStep>*>(object))
        return "tAnalogServer/step";
    if (dynamic_cast<tAnalogServer::CControllerState<scaners::CServerHysteresis>*>(object))
        return "tAnalogServer/hysteresis";
    if (dynamic_cast<tAnalogClient::CControllerState*>(object))
        return "tAnalogClient";
    if (dynamic_cast<tLogicServer::CControllerState*>(object))
        return "tLogicServer";
    if (dynamic_cast<tLogicClient::CControllerState*>(object))
        return "tLogicClient";
    return "";
}

} // namespace translator
