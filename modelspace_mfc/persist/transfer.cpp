// "_Version_" and "_Group_", the streams of a model saved for transfer.
#include "modelspace_mfc/persist/transfer.h"

#include "platform/mfc/codepage.h"
#include "platform/storage/storage.h"
#include "runtime/report.h"

// Stores and loads the time stamp and the group record that accompany an exported model. The stamp
// is a bare number, while the group record goes through an archive, so its writer and reader must
// keep the same order of fields. Readers do not report: the caller judges by the returned value.
PHM_BEGIN_GENERATION

namespace {
constexpr DWORD kGroupMagic = 0x312;
constexpr DWORD kWrite = stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE | stg::STGM_CREATE;
constexpr DWORD kRead = stg::STGM_READ | stg::STGM_SHARE_EXCLUSIVE;
} // namespace

bool WriteVersionStream(stg::Storage& storage, std::uint64_t ticks)
{
    std::unique_ptr<stg::Stream> s;
    if (HRESULT hr = storage.createStream(u"_Version_", kWrite, &s); FAILED(hr)) {
        ReportApiError(static_cast<DWORD>(hr), "CreateStream _Version_", nullptr, 7);
        return false;
    }
    CStreamFile file(std::move(s));
    file.Write(&ticks, sizeof ticks);
    return true;
}

std::uint64_t ReadVersionStream(stg::Storage& storage)
{
    std::unique_ptr<stg::Stream> s;
    if (FAILED(storage.openStream(u"_Version_", kRead, &s)))
        return 0;
    CStreamFile file(std::move(s));
    std::uint64_t ticks = 0;
    DWORD n = 0;
    file.Read(&ticks, sizeof ticks, &n);
    // A stream of, say, five bytes gives 0 instead of a half-filled number.
    return n == sizeof ticks ? ticks : 0;
}

bool IsLaterVersion(std::uint64_t offered, std::uint64_t stored)
{
    // Offered 0x0000000100000000 is later than stored 0x00000000FFFFFFFF, as the high halves 1 and
    // 0 decide. A high half with its top bit set counts as negative, thus earlier than 0.
    const auto offeredHigh = static_cast<std::int32_t>(offered >> 32);
    const auto storedHigh = static_cast<std::int32_t>(stored >> 32);
    if (offeredHigh != storedHigh)
        return offeredHigh > storedHigh;
    return static_cast<DWORD>(offered) > static_cast<DWORD>(stored);
}

bool WriteGroupStream(stg::Storage& destination, const CString& storageName, const IPersistence* model)
{
    std::unique_ptr<stg::Stream> s;
    if (HRESULT hr = destination.createStream(u"_Group_", kWrite, &s); FAILED(hr)) {
        ReportApiError(static_cast<DWORD>(hr), "CreateStream _Group_", nullptr, 7);
        return false;
    }
    CStreamFile file(std::move(s));
    // Declared after the file it writes to, so it is destroyed first, while that file still
    // exists.
    CArchPersist ar(&file, CArchPersist::store);
    ar.WriteValue<DWORD>(kGroupMagic);
    ar.WriteString(storageName);
    ar.WriteObject(model);
    return true;
}

GroupStream ReadGroupStream(stg::Storage& source)
{
    GroupStream g;
    std::unique_ptr<stg::Stream> s;
    if (FAILED(source.openStream(u"_Group_", kRead, &s)))
        return g;
    g.present = true;
    CStreamFile file(std::move(s));
    CArchPersist ar(&file, CArchPersist::load);
    DWORD magic = 0;
    if (ar.ReadValue(magic) && ar.ReadString(g.storageName)) {
        // The name is checked before the object is read, so a bad name builds no model.
        if (FAILED(stg::checkName(cp1251::toUtf16(g.storageName.view()))))
            ar.Fail("a storage name that is no element name");
        else
            g.model = ar.ReadObject();
    }
    // Reading can fail with an object already made; dropping it leaves the caller either a model
    // or a failure text.
    if (ar.Failed()) {
        g.model.reset();
        g.failure = ar.FailReason();
    }
    return g;
}

PHM_END_GENERATION
