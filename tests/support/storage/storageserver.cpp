/*
 * Turns window messages on one owner thread into calls on the vaults, their service and the
 * storage proxy. A peer's request goes from onProxy to answerRequest and a vault's GetSegment, and
 * OnSegmentDone posts the answer back. In the other direction RequestSegment asks the source
 * storage, and takeAnswer inserts what returns into the copy vault. Records travel as raw pointers
 * in lParam, so each path must either pass one on, delete it or hand it to freeProxyRecord.
 * Counters and traces are shared between threads under m_Lock, while the vault map, the requests
 * and the asked ids have no lock and rely on staying on the owner thread.
 */
#include "tests/support/storage/storageserver.h"

#include "platform/mfc/codepage.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <set>

namespace teststorage {

namespace {

constexpr UINT kCall = WM_APP + 1;
constexpr UINT kSignal = WM_APP + 2;
constexpr UINT kClose = WM_APP + 3;
// The proxy's codes are added to this base, so code 3 arrives as WM_APP + 103. The server's own
// messages must stay below it.
constexpr UINT kOwnerBase = WM_APP + 100;
constexpr const char* kClass = "UlvoTestStorageServer";

// The low word comes first: 0x00020005 gives "5.2". The text serves both as vault name and as
// folder name, so changing it would lose existing folders.
std::string gidText(DWORD gid)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u.%u", gid & 0xFFFF, gid >> 16);
    return buffer;
}

// Converted to code page 1251 because note() compares it byte for byte with what a vault traces.
const std::string& indexWriteText()
{
    static const std::string text = cp1251::fromUtf8("Записываю индекс");
    return text;
}

// Frees what a message of the proxy carries (after the owner stopped listening).
void freeProxyRecord(UINT code, LPARAM lParam)
{
    using namespace storeproxy;
    void* p = reinterpret_cast<void*>(lParam);
    if (!p)
        return;
    // The code alone tells the type behind the pointer, so each case must name the type that is
    // posted with that code. Codes without a case are left alone, because their parameters are not
    // known here to be records.
    switch (code) {
    case OwnerDescSrvStorage:
    case OwnerChanalOpen:
    case OwnerChanalClose:
        delete static_cast<Root::CDescSrvStorage*>(p);
        break;
    case OwnerDescVault:
        delete static_cast<Root::CDescVault*>(p);
        break;
    case OwnerGetSegment:
    case OwnerGetSegmentFail:
        delete static_cast<Root::CGetSegment*>(p);
        break;
    case OwnerGetListVault:
        delete static_cast<Root::CGetListVault*>(p);
        break;
    case OwnerGetSegmentAnswer:
        // An answer can own a train of vectors, so it goes through Root::Free and not a plain
        // delete.
        Root::Free(static_cast<Root::CGetSegmentAnswer*>(p));
        break;
    case OwnerGetListVaultEof:
        delete static_cast<Root::CGetListVaultEof*>(p);
        break;
    case OwnerStorageOff:
        delete static_cast<Root::CStorageOff*>(p);
        break;
    default:
        break;
    }
}

} // namespace

// A peer's request, kept until its answer has gone.
struct StorageServer::Request : VaultEventSpace::CContextVaultEvents {
    // The proxy channel the request came from; the answer is posted back to it.
    DWORD channel = 0;
    Root::CGetSegment request;
    // Set by OnSegmentDone, which must not destroy the request itself because its caller still
    // holds the context. sweepRequests removes it later.
    bool done = false;
};

// ---- vaults

ServerOrig::ServerOrig(StorageServer& server, DWORD gid, unsigned perSegment)
    : CVaultEventsOrig(perSegment), m_Server(server), m_Name(gidText(gid))
{
}
unsigned ServerOrig::GetCountMaxDays() { return m_Server.maxDays(); }
void ServerOrig::Trace(const char* text, int) { m_Server.note(text ? text : ""); }
void ServerOrig::Trace(const char* text, const char* text2, int)
{
    // The space is added even when the second text is null or empty, so such a line never equals
    // the one-text form.
    m_Server.note(std::string(text ? text : "") + " " + (text2 ? text2 : ""));
}

ServerCopy::ServerCopy(StorageServer& server, DWORD gid) : m_Server(server), m_Name(gidText(gid)) {}
unsigned ServerCopy::GetCountMaxDays() { return m_Server.maxDays(); }
void ServerCopy::Trace(const char* text, int) { m_Server.note(text ? text : ""); }
void ServerCopy::Trace(const char* text, const char* text2, int)
{
    m_Server.note(std::string(text ? text : "") + " " + (text2 ? text2 : ""));
}

// ---- the owner thread

StorageServer::StorageServer(Options options) : m_Options(std::move(options))
{
    // The constructor blocks on this until the thread has set m_ThreadId, m_Window and m_Started,
    // so call() can be used as soon as the object exists.
    std::promise<void> ready;
    m_Thread = std::thread([this, &ready] {
        // A window class can be registered once per process under a name; the static keeps a
        // second server from trying again.
        static const ATOM atom = [] {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = &StorageServer::windowProc;
            wc.lpszClassName = kClass;
            return RegisterClassExA(&wc);
        }();
        (void)atom;
        m_ThreadId = GetCurrentThreadId();
        m_Window = CreateWindowExA(0, kClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        // Messages sent while the window is being created find no pointer yet, and windowProc
        // gives those to DefWindowProcA.
        SetWindowLongPtrA(m_Window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        bool ok = m_Window != nullptr;
        // Each step runs only if the ones before it worked. The message loop is entered either
        // way, and started() reports the result.
        if (ok && m_Options.service) {
            m_pService = CreateServiceVaultEvents(this);
            ok = m_pService.load() != nullptr;
        }
        if (ok && m_Options.proxy) {
            // The link is filled in before Create, which receives its address: window and base
            // message decide where the proxy's messages arrive.
            m_Link.m_hWnd = m_Window;
            m_Link.m_BaseMessage = kOwnerBase;
            m_Link.m_Cookie = 77;
            m_Link.m_Number = m_Options.number;
            CContextChildCtrl* child = nullptr;
            ok = m_Proxy.Create("StoreProxy", &m_Link, &child, DirectCommonPage) != 0;
            if (ok && m_Options.source.m_Number)
                m_Link.Post(storeproxy::ProxyDescSrvStorage, m_Options.source.m_Number,
                            reinterpret_cast<LPARAM>(new Root::CDescSrvStorage(m_Options.source)));
        }
        m_Started = ok;
        ready.set_value();
        run();
    });
    ready.get_future().wait();
}

StorageServer::~StorageServer()
{
    if (m_Thread.joinable()) {
        // The vaults belong to the owner thread, so the teardown runs there. call() returns only
        // when it is complete, and only then is the loop told to quit and the thread joined.
        call([this] { shutdown(); });
        PostThreadMessageA(m_ThreadId, WM_QUIT, 0, 0);
        m_Thread.join();
    }
}

void StorageServer::run()
{
    MSG m;
    // Greater than zero ends the loop both on WM_QUIT (0) and on an error (-1).
    while (GetMessageA(&m, nullptr, 0, 0) > 0)
        DispatchMessageA(&m);
    // What the proxy posted after the owner stopped listening is freed here.
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Messages are taken out here without being dispatched, so records of the proxy have to be
        // recognised by their range and freed by hand.
        if (m.message >= kOwnerBase && m.message <= kOwnerBase + storeproxy::OwnerServicePoint)
            freeProxyRecord(m.message - kOwnerBase, m.lParam);
    }
    if (m_Window)
        DestroyWindow(m_Window);
}

void StorageServer::shutdown()
{
    // Set before anything is released: from here vault() makes nothing new, RequestSignal refuses,
    // close messages are ignored and the proxy's records are freed instead of handled.
    m_Stopping = true;
    // Works on a copy of the ids, since releaseVault erases from the map being listed.
    std::vector<DWORD> all = gids();
    for (DWORD gid : all)
        releaseVault(gid);
    releaseService();
    if (m_Proxy.IsCreate())
        m_Proxy.Release(1);
    // Cleared only after the vaults are gone, because a vault may keep a pointer to a context it
    // has not answered yet.
    m_Requests.clear();
    // Messages of the proxy still queued carry records: free them.
    MSG m;
    while (PeekMessageA(&m, m_Window, kOwnerBase, kOwnerBase + storeproxy::OwnerServicePoint, PM_REMOVE))
        freeProxyRecord(m.message - kOwnerBase, m.lParam);
}

void StorageServer::releaseService()
{
    // Signals it asked for before it stopped are ignored from now on.
    if (IServiceVaultEvents* service = m_pService.exchange(nullptr))
        service->Release();
}

// On the owner thread `f` runs directly. From another thread SendMessageA blocks until the handler
// returns, which is why passing the address of the caller's `f` is enough.
void StorageServer::call(const std::function<void()>& f)
{
    if (GetCurrentThreadId() == m_ThreadId) {
        f();
        return;
    }
    SendMessageA(m_Window, kCall, 0, reinterpret_cast<LPARAM>(&f));
}

LRESULT CALLBACK StorageServer::windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto* server = reinterpret_cast<StorageServer*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!server)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return server->handle(message, wParam, lParam);
}

LRESULT StorageServer::handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kCall) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == kSignal) {
        // Loaded again on delivery: the service may have been released or taken between the post
        // and now, and then the signal is dropped uncounted.
        if (IServiceVaultEvents* service = m_pService.load()) {
            count([](Counters& c) { ++c.signals; });
            service->OnSignal();
        }
        return 0;
    }
    if (message == kClose) {
        // During shutdown the vaults are released there. Otherwise an id closed twice does no
        // harm, as releaseVault ignores ids it does not find.
        if (!m_Stopping)
            releaseVault(DWORD(wParam));
        return 0;
    }
    if (message >= kOwnerBase && message <= kOwnerBase + storeproxy::OwnerServicePoint) {
        if (m_Stopping)
            freeProxyRecord(message - kOwnerBase, lParam);
        else
            onProxy(message - kOwnerBase, wParam, lParam);
        // Done after the handler has returned, so answerRequest no longer uses the request that is
        // destroyed here.
        sweepRequests();
        return 0;
    }
    return DefWindowProcA(m_Window, message, wParam, lParam);
}

// ---- vaults

std::string StorageServer::folderOf(DWORD gid) const { return m_Options.root + "/" + gidText(gid); }

// The map keeps ownership and the caller gets a plain pointer, valid until releaseVault. While
// stopping, vaults that exist are still found but none is made.
CVaultEvents* StorageServer::vault(DWORD gid, bool make)
{
    auto it = m_Vaults.find(gid);
    if (it != m_Vaults.end())
        return it->second.get();
    if (!make || m_Stopping)
        return nullptr;
    std::unique_ptr<CVaultEvents> v;
    if (m_Options.copy)
        v = std::make_unique<ServerCopy>(*this, gid);
    else
        v = std::make_unique<ServerOrig>(*this, gid, m_Options.eventsPerSegment);
    // The id is stored before Create, because the controller's callbacks tell vaults apart by
    // ValData(). The service is attached only to a created vault.
    v->RefData() = gid;
    v->Create(this);
    if (IServiceVaultEvents* service = m_pService.load())
        service->Attach(v.get());
    return m_Vaults.emplace(gid, std::move(v)).first->second.get();
}

std::vector<DWORD> StorageServer::gids() const
{
    std::vector<DWORD> out;
    for (const auto& [gid, v] : m_Vaults)
        out.push_back(gid);
    return out;
}

void StorageServer::releaseVault(DWORD gid)
{
    auto it = m_Vaults.find(gid);
    if (it == m_Vaults.end())
        return;
    // Taken out of the map before Release, so a lookup of this id during Release finds nothing.
    // The object itself is destroyed when `v` leaves scope.
    std::unique_ptr<CVaultEvents> v = std::move(it->second);
    m_Vaults.erase(it);
    v->Release();
}

// Starts at key 1 and then asks for the segment after the current one. If the answers are 100, 200
// and 200 again, the wanted times are 1, 100 and 200, and the repeated 200 ends the walk. It never
// makes a vault and does not wait for one that answers later.
std::vector<CValueEvent> StorageServer::readAll(DWORD gid, std::string* log)
{
    std::vector<CValueEvent> all;
    CVaultEvents* v = vault(gid, false);
    if (!v)
        return all;
    VaultEventSpace::CContextVaultEvents context;
    context.m_Want = VaultEventSpace::CKey(1, 0);
    context.m_IdQuery = 0xABCD;
    // Start times already visited; meeting one again means there is no further segment, and stops
    // the loop from circling.
    std::set<LONGLONG> seen;
    if (log) {
        *log += "map:";
        for (const auto& [time, state] : v->Map())
            *log += " " + std::to_string(time) + "/" + std::to_string(state);
        CTimeUlvoRange zip;
        v->GetRangeZip(zip);
        *log += "\nzip: " + std::to_string(zip.m_Begin.m_Ticks) + " " + std::to_string(zip.m_End.m_Ticks) + "\n";
    }
    for (int i = 0; i < 1000000; ++i) {
        context.m_End.Empty();
        const LONGLONG want = context.m_Want.m_Time.m_Ticks;
        const int r = v->GetSegment(&context);
        if (log)
            *log += "want " + std::to_string(want) + (context.m_Next ? " next" : "") + " -> " + std::to_string(r) + " " +
                    std::to_string(context.m_Current.m_Time.m_Ticks) + "/" + std::to_string(context.m_Current.Count()) +
                    "\n";
        if (!r || context.m_Current.IsEmpty() || !seen.insert(context.m_Current.m_Time.m_Ticks).second)
            break;
        // The newest vector is noted first and the walk from the oldest stops there, so it does
        // not depend on what NextVector gives after the last one.
        if (CVectorEvent* newest = context.m_Train.Newest()) {
            CVectorEvent* e = context.m_Train.Oldest();
            while (e) {
                for (unsigned k = 0; k < e->Count(); ++k)
                    all.push_back((*e)[k]);
                if (e == newest)
                    break;
                e = e->NextVector();
            }
        }
        // Emptied before the next GetSegment, so events of this segment are not collected a second
        // time.
        context.m_Train.Release();
        context.m_Want = VaultEventSpace::CKey(context.m_Current.m_Time, 0);
        context.m_Next = 1;
    }
    return all;
}

// ---- the controller

void StorageServer::CloseVault(DWORD data)
{
    count([](Counters& c) { ++c.closes; });
    // Later, outside the vault's own call.
    PostMessageA(m_Window, kClose, data, 0);
}

void StorageServer::GetFolder(CVaultEvents* vault, CString& folder)
{
    // The owner thread asks for folders too; comparing thread ids limits the hook to calls from
    // elsewhere.
    if (GetCurrentThreadId() != m_ThreadId && m_OnServiceFolder)
        m_OnServiceFolder();
    folder = folderOf(vault->ValData()).c_str();
}

void StorageServer::GetSecondFolder(CVaultEvents*, CString& folder) { folder = m_Options.second.c_str(); }

int StorageServer::RequestSegment(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context)
{
    // 0 tells the vault that nobody was asked, so no answer will follow.
    if (!m_Options.proxy || !m_Options.source.m_Number || !m_Proxy.IsCreate())
        return 0;
    auto* request = new Root::CGetSegment;
    request->m_Gid = vault->ValData();
    request->m_Flags = context->m_Next ? DWORD(Root::CGetSegment::FlagNext) : 0u;
    request->m_WantTime = context->m_Want.m_Time;
    request->m_WantState = context->m_Want.m_State;
    request->m_CurrentTime = context->m_Current.m_Time;
    request->m_CurrentState = context->m_Current.m_State;
    request->m_Storage = m_Options.source.m_Number;
    // The server's own numbering is used, not the id in the context, so that requests of different
    // vaults cannot be confused in m_Asked.
    request->m_IdQuery = m_NextQuery++;
    m_Asked[request->m_IdQuery] = vault->ValData();
    // A successful post passes the record to the proxy, and it must not be touched afterwards. A
    // failed one leaves it here, so both the record and its entry in m_Asked are undone.
    if (!m_Link.Post(storeproxy::ProxyGetSegment, m_Options.source.m_Number, reinterpret_cast<LPARAM>(request))) {
        m_Asked.erase(request->m_IdQuery);
        delete request;
        return 0;
    }
    return 1;
}

void StorageServer::OnSegmentDone(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context)
{
    // m_Readers holds only readers put there by readThrough, which is what makes the static_cast
    // valid. They are served in place and nothing is posted.
    if (m_Readers.count(context)) {
        static_cast<LocalReaderBase*>(context)->answered = true;
        return;
    }
    // A context that is no peer's request, such as the one in readAll, gives null here and needs
    // no answer. The done check keeps a request from being answered twice.
    auto* r = dynamic_cast<Request*>(context);
    if (!r || r->done)
        return;
    r->done = true;
    auto* a = new Root::CGetSegmentAnswer;
    a->m_Gid = r->request.m_Gid;
    a->m_IdQuery = r->request.m_IdQuery;
    a->m_Flags = r->request.m_Flags;
    a->m_WantTime = r->request.m_WantTime;
    const bool loaded = !r->m_Train.IsEmpty();
    // A loaded train is sent as a segment. Without one, a current key with events, say time 500
    // and count 20, means the peer is up to date; an empty key or a count of 0 means there is
    // nothing.
    LONG result = Root::CGetSegmentAnswer::ResultNone;
    if (loaded)
        result = Root::CGetSegmentAnswer::ResultSegment;
    else if (!r->m_Current.IsEmpty() && r->m_Current.Count())
        result = Root::CGetSegmentAnswer::ResultUpToDate;
    a->m_Result = result;
    a->m_KeyTime = r->m_Current.m_Time;
    a->m_KeyState = r->m_Current.m_State;
    if (vault && !r->m_Current.IsEmpty()) {
        auto& map = vault->Map();
        // The first segment strictly later than the current one: with 100, 200 and 300 in the map,
        // current 200 names 300 as next. For current 300 the next key stays as constructed.
        auto next = map.upper_bound(r->m_Current.m_Time.m_Ticks);
        if (next != map.end()) {
            a->m_NextTime = next->first;
            a->m_NextState = next->second;
        }
    }
    a->m_EndTime = r->m_End.m_Time;
    a->m_EndState = r->m_End.m_State;
    a->m_Train.m_pVector = r->m_Train.m_pVector;
    // The vectors now belong to the answer. Without this reset the request and the answer would
    // both own them.
    r->m_Train.m_pVector = nullptr;
    a->m_Count = a->m_Train.IsEmpty() ? 0 : a->m_Train.Newest()->StateTrain().m_Count;
    if (!m_Link.Post(storeproxy::ProxyGetSegmentAnswer, r->channel, reinterpret_cast<LPARAM>(a)))
        Root::Free(a);
    else
        count([](Counters& c) { ++c.answersSent; });
}

// Returning 1 means that a signal is on its way through the mailbox. Nothing of the service is
// called from here, since this runs on its thread.
int StorageServer::RequestSignal()
{
    if (m_Stopping || m_RefuseSignals)
        return 0;
    return PostMessageA(m_Window, kSignal, 0, 0) ? 1 : 0;
}

// ---- the proxy's messages

void StorageServer::answerRequest(DWORD channel, Root::CGetSegment* request)
{
    count([](Counters& c) { ++c.requests; });
    auto r = std::make_unique<Request>();
    r->channel = channel;
    // Copied, so the proxy's record can be deleted at once while the request may wait for its
    // answer.
    r->request = *request;
    delete request;
    r->m_Gid.AsRef() = r->request.m_Gid;
    r->m_Want = VaultEventSpace::CKey(r->request.m_WantTime, r->request.m_WantState);
    r->m_Current = VaultEventSpace::CKey(r->request.m_CurrentTime, r->request.m_CurrentState);
    r->m_End = VaultEventSpace::CKey(r->request.m_EndTime, r->request.m_EndState);
    r->m_Next = (r->request.m_Flags & Root::CGetSegment::FlagNext) ? 1 : 0;
    r->m_IdQuery = r->request.m_IdQuery;
    Request* raw = r.get();
    // Stored before GetSegment, which may answer straight away or later. The vector holds
    // pointers, so its growth does not move a request whose address a vault has.
    m_Requests.push_back(std::move(r));
    CVaultEvents* v = vault(raw->request.m_Gid, false);
    // A peer's request does not create a vault. The current key came from the peer, and if it were
    // left with a count, OnSegmentDone would answer "up to date" instead of "none".
    if (!v) {
        raw->m_Current.Empty();
        OnSegmentDone(nullptr, raw);
        return;
    }
    v->GetSegment(raw);
}

void StorageServer::takeAnswer(Root::CGetSegmentAnswer* answer)
{
    count([](Counters& c) { ++c.inserts; });
    DWORD gid = answer->m_Gid;
    // The vault that asked is taken from m_Asked in preference to the id in the answer. The entry
    // is used up, so a second answer with the same query id falls back to its own m_Gid.
    if (auto it = m_Asked.find(answer->m_IdQuery); it != m_Asked.end()) {
        gid = it->second;
        m_Asked.erase(it);
    }
    CVaultEventsCopy* v = copyVault(gid, false);
    if (!v) {
        Root::Free(answer);
        return;
    }
    CSegmentEvents segment;
    if (answer->m_Result == Root::CGetSegmentAnswer::ResultSegment && !answer->m_Train.IsEmpty()) {
        segment.m_Train.m_pVector = answer->m_Train.m_pVector;
        // The train has moved into `segment`; without the reset Root::Free below would free the
        // same vectors.
        answer->m_Train.m_pVector = nullptr;
    }
    // Only the low word of the state goes into the key: 0x00030014 becomes 0x0014.
    VaultEventSpace::CKey first(answer->m_KeyTime, answer->m_KeyState & 0xFFFF);
    VaultEventSpace::CKey second(answer->m_NextTime, answer->m_NextState & 0xFFFF);
    // Insert is called even without a train, with a null segment, so that the vault still learns
    // the current and next keys and can settle its waiting readers.
    v->Insert(first, second, segment.IsEmpty() ? nullptr : &segment);
    Root::Free(answer);
}

void StorageServer::onProxy(UINT code, WPARAM wParam, LPARAM lParam)
{
    using namespace storeproxy;
    const DWORD channel = DWORD(wParam);
    // Cases that return have dealt with the record or have none. Cases that break leave it to
    // freeProxyRecord at the end, so a new case must choose one of the two.
    switch (code) {
    case OwnerError:
        count([](Counters& c) { ++c.errors; });
        return;
    case OwnerDescSrvStorage:
        count([](Counters& c) { ++c.descriptions; });
        break;
    case OwnerChanalOpen:
        count([](Counters& c) { ++c.channels; });
        break;
    case OwnerGetSegment:
        answerRequest(channel, reinterpret_cast<Root::CGetSegment*>(lParam));
        return;
    case OwnerGetSegmentAnswer:
        takeAnswer(reinterpret_cast<Root::CGetSegmentAnswer*>(lParam));
        return;
    case OwnerGetSegmentFail: {
        auto* request = reinterpret_cast<Root::CGetSegment*>(lParam);
        count([](Counters& c) { ++c.fails; });
        // Like takeAnswer, prefers the vault noted when the request was made. The values are read
        // before the record is deleted.
        DWORD gid = request ? request->m_Gid : 0;
        if (request) {
            if (auto it = m_Asked.find(request->m_IdQuery); it != m_Asked.end()) {
                gid = it->second;
                m_Asked.erase(it);
            }
        }
        delete request;
        // The source did not answer: the waiting readers get what is here.
        if (CVaultEventsCopy* v = copyVault(gid, false))
            v->ConfirmQueries();
        return;
    }
    case OwnerGetListVault: {
        auto* request = reinterpret_cast<Root::CGetListVault*>(lParam);
        DWORD listed = 0;
        for (const auto& [gid, v] : m_Vaults) {
            auto* d = new Root::CDescVault;
            d->m_Gid = gid;
            d->m_Storage = m_Options.number;
            CTimeUlvoRange range;
            v->GetRangeMap(range);
            d->m_First = range.m_Begin;
            d->m_Last = range.m_End;
            d->m_Segments = DWORD(v->Map().size());
            d->m_Flags = v->IsOriginal() ? 1 : 0;
            // Bounded by the size of the field: a longer name is cut and still ends with a zero.
            std::snprintf(d->m_Name, sizeof d->m_Name, "%s", v->GetNameVault());
            if (!m_Link.Post(ProxyDescVault, channel, reinterpret_cast<LPARAM>(d)))
                delete d;
            ++listed;
        }
        // Closes the list after the descriptions, also when there are no vaults; the count is then
        // 0. The query id is echoed so the peer can match the list to its request.
        auto* eof = new Root::CGetListVaultEof;
        eof->m_Storage = m_Options.number;
        eof->m_IdQuery = request ? request->m_IdQuery : 0;
        eof->m_Count = listed;
        eof->m_Result = 1;
        if (!m_Link.Post(ProxyGetListVaultEof, channel, reinterpret_cast<LPARAM>(eof)))
            delete eof;
        delete request;
        count([](Counters& c) { ++c.lists; });
        return;
    }
    case OwnerTick:
        count([](Counters& c) { ++c.ticks; });
        return;
    case OwnerServicePoint: {
        count([](Counters& c) { ++c.servicePoint; });
        // Here wParam carries a pointer, so it is cast directly; `channel` keeps only 32 bits of
        // it.
        auto* client = reinterpret_cast<IServicePointClient*>(wParam);
        IServicePointRouter* router = nullptr;
        if (m_Options.router && client && m_Options.router->AttachClient(client, &router))
            m_Link.Post(ProxyServicePoint, reinterpret_cast<WPARAM>(client), reinterpret_cast<LPARAM>(router));
        return;
    }
    default:
        break;
    }
    freeProxyRecord(code, lParam);
}

void StorageServer::sweepRequests()
{
    // Unanswered requests stay, in their order and at their addresses; only finished ones are
    // destroyed.
    m_Requests.erase(std::remove_if(m_Requests.begin(), m_Requests.end(), [](const auto& r) { return r->done; }),
                     m_Requests.end());
}

// ---- any thread

Counters StorageServer::counters() const
{
    std::lock_guard guard(m_Lock);
    return m_Counters;
}

std::vector<std::string> StorageServer::traces() const
{
    std::lock_guard guard(m_Lock);
    return m_Traces;
}

bool StorageServer::traced(const std::string& part) const
{
    std::lock_guard guard(m_Lock);
    for (const std::string& t : m_Traces)
        if (t.find(part) != std::string::npos)
            return true;
    return false;
}

void StorageServer::note(const std::string& text)
{
    {
        std::lock_guard guard(m_Lock);
        // Lines beyond 100000 are not stored, but the hooks below still see them.
        if (m_Traces.size() < 100000)
            m_Traces.push_back(text);
    }
    // The hooks run after the lock is released. The mutex is not recursive, so a hook that calls
    // traces() or counters() would otherwise block itself.
    if (m_OnIndexWrite && text == indexWriteText())
        m_OnIndexWrite();
    if (m_OnNote)
        m_OnNote(text);
}

} // namespace teststorage

namespace teststorage {

namespace {

using LocalReader = LocalReaderBase;

} // namespace

// Unlike readAll it can wait: after each GetSegment it dispatches messages until OnSegmentDone
// marks the reader as answered. It must run on the owner thread, whose messages it serves. When
// the time runs out, the events gathered so far are returned.
std::vector<CValueEvent> StorageServer::readThrough(DWORD gid, std::chrono::milliseconds limit)
{
    std::vector<CValueEvent> all;
    // A copy vault is made to be read: it fetches from its source.
    CVaultEvents* v = vault(gid, m_Options.copy);
    if (!v)
        return all;
    const auto end = std::chrono::steady_clock::now() + limit;
    LocalReader reader;
    reader.m_Want = VaultEventSpace::CKey(1, 0);
    reader.m_IdQuery = 0xBEEF;
    // Registered before the first GetSegment, which may answer inside the call; otherwise
    // OnSegmentDone would not recognise the reader.
    m_Readers.insert(&reader);
    std::set<LONGLONG> seen;
    // `last` is the time of the latest segment reached, `known` the greatest end time that an
    // answer has named.
    LONGLONG last = 0, known = 0;
    while (std::chrono::steady_clock::now() < end) {
        // Cleared before the call and not after it, or an immediate answer would be lost.
        reader.answered = false;
        reader.m_End.Empty();
        v->GetSegment(&reader);
        // A copy vault may have queued the reader: serve the mailbox until it answers.
        while (!reader.answered && std::chrono::steady_clock::now() < end) {
            MSG m;
            if (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&m);
            else
                Sleep(1);
            // A dispatched message may have released the vault, so the old pointer is not used
            // again without looking it up.
            v = vault(gid, false);
            if (!v)
                break;
        }
        if (!v || !reader.answered)
            break;
        known = std::max<LONGLONG>(known, LONGLONG(reader.m_End.m_Time));
        // An empty or repeated key ends the walk unless a later segment has been named. With
        // `last` 200, another answer of 200 and `known` 300, the reader asks for 300 with the next
        // flag cleared. Once 300 has been seen, the walk ends.
        if (reader.m_Current.IsEmpty() || !seen.insert(LONGLONG(reader.m_Current.m_Time)).second) {
            // The walk ran out of this vault's map: a newer segment the source named is next.
            if (known > last && !seen.count(known)) {
                reader.m_Train.Release();
                reader.m_Want = VaultEventSpace::CKey(known, 0);
                reader.m_Next = 0;
                continue;
            }
            break;
        }
        last = reader.m_Current.m_Time.m_Ticks;
        if (CVectorEvent* newest = reader.m_Train.Newest()) {
            CVectorEvent* e = reader.m_Train.Oldest();
            while (e) {
                for (unsigned k = 0; k < e->Count(); ++k)
                    all.push_back((*e)[k]);
                if (e == newest)
                    break;
                e = e->NextVector();
            }
        }
        reader.m_Train.Release();
        reader.m_Want = VaultEventSpace::CKey(reader.m_Current.m_Time, 0);
        reader.m_Next = 1;
    }
    // The reader is a local object, so its address must leave both m_Readers and the vault's queue
    // before this function returns.
    m_Readers.erase(&reader);
    if (CVaultEventsCopy* c = copyVault(gid, false)) {
        // Not left in the queue of the vault when the time ran out.
        auto& q = c->m_Queue;
        // A primary vault, or one released meanwhile, gives null above and has no queue to tidy.
        q.erase(std::remove(q.begin(), q.end(), static_cast<VaultEventSpace::CContextVaultEvents*>(&reader)), q.end());
    }
    return all;
}

} // namespace teststorage
