// The map's class registry and its stream "ConditionModel".
//
// Stream layout (little-endian):
//   OFFSET  SIZE  FIELD
//   0       var   object tag of "CConditionModel" (new class: FFFF, schema 1, 15, the name)
//   +0      8     size: 100, 100 (ignored on reading)
//   +8      12    reserved, zero
//   +20     16    the day: start and stop ticks (only the start is read; the day is normalised)
//   +36     1     reserved, zero
//   +37     4     mode
//   +41     4     component count, then each component as a tagged object of 34 bytes:
//                 GID_Par word, the last event (14 bytes), 16 reserved bytes.
// An empty map is 66 bytes.
#include "condition_map/model/conditionarchive.h"

#include "condition_map/model/conditioncomp.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "runtime/report.h"

#include <QDebug>

#include <cstring>

namespace cmap {

namespace {

constexpr int kReportTarget = 7;

// Each registration lives from the library's load to its unload.
struct Registration {
    explicit Registration(CRTFactory& f) : factory(f) { const_cast<CClassRegistry&>(MapClasses()).Register(f); }
    ~Registration() { const_cast<CClassRegistry&>(MapClasses()).Unregister(factory); }
    CRTFactory& factory;
};

std::u16string streamName(const char* name) { return cp1251::toUtf16(name ? name : ""); }

} // namespace

const CClassRegistry& MapClasses()
{
    static CClassRegistry registry;
    return registry;
}

CRTFactory CConditionModel::sm_rtf{"CConditionModel", 1, &CConditionModel::FactoryObject};
CRTFactory CConditionComp::sm_rtf{"CConditionComp", 1, &CConditionComp::FactoryObject};
CRTFactory NumberComp::sm_rtf{"CNumberComp", 1, &NumberComp::FactoryObject};

namespace {
const Registration g_model(CConditionModel::sm_rtf);
const Registration g_comp(CConditionComp::sm_rtf);
const Registration g_number(NumberComp::sm_rtf);
} // namespace

IPersistence* CConditionModel::FactoryObject() { return new CConditionModel; }
IPersistence* CConditionComp::FactoryObject() { return new CConditionComp; }
IPersistence* NumberComp::FactoryObject() { return new NumberComp; }
const CRTFactory& CConditionComp::GetRTFactory() const { return sm_rtf; }
const CRTFactory& NumberComp::GetRTFactory() const { return sm_rtf; }

// --- objects --------------------------------------------------------------------------------

void CConditionModel::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading()) {
        ar.WriteValue<DWORD>(100);
        ar.WriteValue<DWORD>(100);
        const BYTE reserved[12] = {};
        ar.Write(reserved, sizeof reserved);
        ar.WriteValue<std::int64_t>(m_day.start().value());
        ar.WriteValue<std::int64_t>(m_day.stop().value());
        ar.WriteValue<BYTE>(0);
        ar.WriteValue<std::int32_t>(m_mode);
        m_components.Serialize(ar);
        return;
    }
    BYTE ignored[20];
    std::int64_t start = 0, stop = 0;
    BYTE reserved = 0;
    std::int32_t mode = m_mode;
    if (!ar.Read(ignored, sizeof ignored) || !ar.ReadValue(start) || !ar.ReadValue(stop) || !ar.ReadValue(reserved) ||
        !ar.ReadValue(mode))
        return;
    // The map writes its day's start and reads it back through SetDay. A stored start in no day
    // the map can view, or whose day does not come back as itself (both only far outside any real
    // time, where the count or the local conversion gives out), would show another day than the
    // stored one and change the map at every save: the stream is refused.
    const bool fits = SetDay(TimeUlvo(start));
    const TimeUlvoRange day = m_day;
    SetDay(day.start());
    if (!fits || !(m_day.start() == day.start()) || !(m_day.stop() == day.stop()) || !day.isValid()) {
        ar.Fail("the stored day lies outside the times a map can view");
        return;
    }
    m_mode = mode;
    m_components.Serialize(ar);
}

void CConditionComp::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading()) {
        ar.WriteValue<std::uint32_t>(m_source.gid().toUINT());
        ar.Write(&m_lastEvent, sizeof m_lastEvent);
        const BYTE reserved[16] = {};
        ar.Write(reserved, sizeof reserved);
        return;
    }
    std::uint32_t gid = 0;
    CValueEvent last{};
    BYTE reserved[16];
    if (!ar.ReadValue(gid) || !ar.Read(&last, sizeof last) || !ar.Read(reserved, sizeof reserved))
        return;
    m_source.setGID(GID_Par(gid));
    m_lastEvent = last;
}

void CConditionCompVector::Serialize(CArchPersist& ar)
{
    if (!ar.IsLoading()) {
        ar.WriteValue<DWORD>(static_cast<DWORD>(size()));
        for (const auto& comp : *this)
            ar.WriteObject(comp.get());
        return;
    }
    DWORD count = 0;
    if (!ar.ReadCount(&count))
        return;
    reserve(size() + count);
    for (DWORD i = 0; i < count && !ar.Failed(); ++i) {
        std::unique_ptr<IPersistence> object = ar.ReadObject();
        if (ar.Failed())
            break;
        if (auto* comp = dynamic_cast<CConditionComp*>(object.get())) {
            object.release();
            push_back(SmartPtr<CConditionComp>(comp));
        }
        // a null entry (or an object of another class) is no component
    }
}

// --- streams --------------------------------------------------------------------------------

namespace {

ConditionModelPtr readFrom(IFile& file, std::string* reason)
{
    CArchPersist ar(&file, CArchPersist::load, &MapClasses());
    std::unique_ptr<IPersistence> object = ar.ReadObject();
    std::string why;
    if (ar.Failed())
        why = ar.FailReason();
    else if (!object)
        why = "the stream holds no object";
    else if (!dynamic_cast<CConditionModel*>(object.get()))
        why = "the stream holds another class than a condition model";
    if (why.empty()) {
        auto* model = static_cast<CConditionModel*>(object.release());
        return ConditionModelPtr(model);
    }
    if (reason)
        *reason = why;
    return ConditionModelPtr(new CConditionModel);
}

} // namespace

ConditionModelPtr LoadConditionModel(stg::Storage* storage, const char* name, std::string* reason)
{
    std::string why = "no stream";
    if (storage) {
        std::unique_ptr<stg::Stream> stream;
        if (SUCCEEDED(storage->openStream(streamName(name), stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE, &stream)) && stream) {
            std::uint64_t size = 0;
            stream->size(&size);
            if (static_cast<std::uint32_t>(size) != 0) {
                CStreamFile file(std::move(stream));
                why.clear();
                ConditionModelPtr model = readFrom(file, &why);
                if (!why.empty())
                    qWarning().noquote() << "condition map: the stored map is not read (" << QString::fromStdString(why)
                                         << "); a fresh map is shown and the stored one stays until the map is changed";
                if (reason)
                    *reason = why;
                return model;
            }
            why = "an empty stream";
        }
    }
    if (reason)
        *reason = why;
    return ConditionModelPtr(new CConditionModel);
}

bool SaveConditionModel(stg::Storage* storage, const char* name, CConditionModel* model)
{
    if (!storage)
        return false;
    std::unique_ptr<stg::Stream> stream;
    const HRESULT hr = storage->createStream(streamName(name), stg::STGM_CREATE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_READWRITE, &stream);
    if (FAILED(hr) || !stream) {
        ReportApiError(static_cast<DWORD>(hr), "", nullptr, kReportTarget);
        return false;
    }
    CStreamFile file(std::move(stream));
    CArchPersist ar(&file, CArchPersist::store, &MapClasses());
    ar.WriteObject(model);
    return true;
}

ConditionModelPtr ReadConditionModel(const std::string& bytes, std::string* reason)
{
    if (bytes.empty()) {
        if (reason)
            *reason = "an empty stream";
        return ConditionModelPtr(new CConditionModel);
    }
    CMemoryFile file(bytes);
    return readFrom(file, reason);
}

std::string WriteConditionModel(CConditionModel* model)
{
    CMemoryFile file;
    CArchPersist ar(&file, CArchPersist::store, &MapClasses());
    ar.WriteObject(model);
    return file.Bytes();
}

} // namespace cmap
