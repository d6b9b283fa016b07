#pragma once
// The link record between a host and an older device library (CDllDevice::Create passes it to
// the library's Create; after Create the same record addresses the library), and the messages
// the storage proxy exchanges with its owner through it.
//
// The owner fills the record (its window, its base message, a cookie, the storage number) and
// passes it to Create; the proxy keeps a copy of those four fields and writes its own window and
// base message (1124) into the record. From then on each side posts "receiver's base + code" to
// the other's window; the word parameter is a channel of the storage interface (or as noted), the
// long parameter a record that the receiver frees (delete; an answer through Root::Free).
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

class CContextCtrl {
public:
    HWND m_hWnd = nullptr;      // the window that receives this side's messages
    UINT m_BaseMessage = 0;     // its base message
    DWORD m_Cookie = 0;         // the owner's word, passed back with the error message
    DWORD m_Number = 0;         // the storage number N

    // Posts (base + code, word, long) to the window. On failure traces on the common page and
    // answers FALSE; the caller still owns what the long parameter points at.
    BOOL Post(UINT code, WPARAM word, LPARAM value) const
    {
        if (PostMessageA(m_hWnd, m_BaseMessage + code, word, value))
            return TRUE;
        static constexpr auto kFailed = runtime::detail::cp1251(u8"Сообщение CContextCtrl::Post отправить не удалось.");
        const CString text = CString(kFailed.data()) + TranslateApiError(GetLastError());
        ulvo::Tracer::traceCommonPage(text.GetString(), ulvo::TraceColor(0x0000FF));
        return FALSE;
    }
};

class CContextParentCtrl : public CContextCtrl {};
class CContextChildCtrl : public CContextCtrl {};

namespace storeproxy {

// The proxy's base message (WM_USER + 100).
inline constexpr UINT kProxyBase = WM_USER + 100;

// Codes the proxy posts to its owner (owner base + code).
enum OwnerCode : UINT {
    OwnerError = 0,          // word: the cookie, long: 7 (the proxy thread ended by an exception)
    OwnerDescSrvStorage = 3, // Root::CDescSrvStorage (also the proxy's own announcements, word N)
    OwnerDescVault = 4,      // Root::CDescVault
    OwnerGetSegment = 5,     // Root::CGetSegment: a request to answer
    OwnerGetListVault = 6,   // Root::CGetListVault
    OwnerGetSegmentAnswer = 7, // Root::CGetSegmentAnswer: the answer to a request the owner sent
    OwnerGetSegmentFail = 8, // Root::CGetSegment: a request the owner sent failed
    OwnerGetListVaultEof = 9,  // Root::CGetListVaultEof
    OwnerStorageOff = 10,    // Root::CStorageOff
    OwnerChanalOpen = 11,    // Root::CDescSrvStorage of a new peer
    OwnerChanalClose = 12,   // Root::CDescSrvStorage of a peer dropped
    OwnerTick = 13,          // every 15 timer ticks; both parameters 0
    OwnerServicePoint = 14,  // word: the socket's IServicePointClient*, long 0
};

// Codes the owner posts to the proxy (kProxyBase + code).
enum ProxyCode : UINT {
    ProxyDescSrvStorage = 5,    // 1129 Root::CDescSrvStorage: registered and sent to the channel
    ProxyDescVault = 6,         // 1130 Root::CDescVault
    ProxyGetSegment = 7,        // 1131 Root::CGetSegment: sent; the storage interface keeps it
    ProxyGetSegmentAnswer = 8,  // 1132 Root::CGetSegmentAnswer with the events' train
    ProxyGetListVault = 12,     // 1136 Root::CGetListVault
    ProxyGetListVaultEof = 13,  // 1137 Root::CGetListVaultEof
    ProxyStorageOff = 14,       // 1138 Root::CStorageOff
    ProxyReleaseChanal = 15,    // 1139 CString* (may be null) the reason
    ProxyServicePoint = 16,     // 1140 word: IServicePointClient*, long: IServicePointRouter*
};

} // namespace storeproxy
