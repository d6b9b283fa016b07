// The list-of-records component.
#include "dataserver/store/components/listofitems.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/proxylistitem.h"
#include "dataserver/store/components/serverdata.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/storetrace.h"
#include "dataserver/supervision/servicepointworker.h"
#include "platform/win/sync.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace {

using runtime::detail::cp1251;

// Serves twice: the constructor passes it to CUnknown as the name before the first Open, and Open
// appends it to the list identifier's text.
constexpr auto kListName = cp1251(u8"[список]");
constexpr auto kNoData = cp1251(u8"Нет Данных");
constexpr auto kNotConnected = cp1251(u8"Экземпляр списка не соединен с сервером данных.");
constexpr std::uint32_t kColourRefused = 8421631;
constexpr auto kNoRecord = cp1251(u8"Не удалось получить доступ к записи");
constexpr auto kOffline = cp1251(u8"Нет доступа к сервису управления профилем");
constexpr auto kUnknownFailure = cp1251(u8"Неизвестная ошибка при работе с сервисом управления профилем");
constexpr auto kAddText = cp1251(u8":Добавление записи");
constexpr auto kChangeText = cp1251(u8":Обновление записи");
constexpr auto kDeleteText = cp1251(u8":удаление записи");
// Indexed by ProfileAction, as are kActionWord and kCode in Profile. The three tables and the enum
// must keep the same order: add, change, delete.
constexpr const char* kActionText[] = {kAddText.data(), kChangeText.data(), kDeleteText.data()};
constexpr const char* kActionWord[] = {"add", "update", "Delete"};
// How long a routed change waits for the synchronisation service's answer.
constexpr std::chrono::milliseconds kProfileWait{300000};

// Lets the methods below accept a null `out`: the operation still runs and only its result is
// dropped.
void Put(CDescribe** out, CDescribe* value)
{
    if (out)
        *out = value;
}

// Navigation answers 1 (and null) when the position does not exist.
HRESULT Answer(CDescribe** out, CDescribe* record, bool found)
{
    // The code comes from `found`, not from the pointer, so an existing position whose record is
    // gone can answer 0 with null, while a missing position answers 1.
    Put(out, record);
    return found ? 0 : 1;
}

} // namespace

CUlvoListOfItems::CUlvoListOfItems() : CUnknown(kListName.data(), nullptr) {}

CUlvoListOfItems::~CUlvoListOfItems()
{
    DropProxy();
}

// Both identifiers lead to the same IUlvoListOfItems part of the object. Any other identifier
// gives null.
void* CUlvoListOfItems::FindInterface(REFIID iid)
{
    if (iid == IIDG_IUlvoListOfItems || iid == IIDG_IUlvoObject)
        return static_cast<IUlvoListOfItems*>(this);
    return nullptr;
}

int CUlvoListOfItems::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    // The last argument of DelegateQuery is the length of this array, so a number added here must
    // raise it too.
    static constexpr DWORD numbers[] = {IID_IUlvoObjectNumber, IID_IUlvoListOfItemsNumber};
    return DelegateQuery(iid, out, static_cast<IUlvoListOfItems*>(this), numbers, 2);
}

HRESULT CUlvoListOfItems::SetTag(UINT_PTR word)
{
    m_tag = word;
    return 0;
}

HRESULT CUlvoListOfItems::GetTag(UINT_PTR* out)
{
    if (out)
        *out = m_tag;
    return 0;
}

// ---- life of the proxy

void CUlvoListOfItems::DropProxy()
{
    // The pointer is taken out under the lock, so of two concurrent calls only one gets the proxy
    // and releases it. Unbind and ReleaseObject run after the lock is left, because m_mutex is not
    // recursive and anything they set off may need it. A second call finds null and does nothing.
    CProxyListItem* proxy = nullptr;
    {
        std::lock_guard hold(m_mutex);
        proxy = std::exchange(m_proxy, nullptr);
    }
    if (proxy) {
        proxy->Unbind();
        proxy->ReleaseObject();
    }
}

// Replaces the earlier proxy, if there was one. Filters, reaction, mode and offsets are handed to
// the proxy and not kept here, so they must be set again after each Create. The new proxy has no
// list until Open binds it. Answers 1 when no proxy could be made, and the item methods then give
// their empty answers.
HRESULT CUlvoListOfItems::Create()
{
    DropProxy();
    CProxyListItem* proxy = CreateInterObjAs<CProxyListItem>(kClassProxyListItem, kIdProxyListItem);
    std::lock_guard hold(m_mutex);
    m_proxy = proxy;
    return proxy ? 0 : 1;
}

CString CUlvoListOfItems::Name() const
{
    std::lock_guard hold(m_mutex);
    // m_name is empty until the first Open, and until then the base class's name is shown.
    return m_name.IsEmpty() ? CUnknown::Name() : m_name;
}

// Binds the proxy to the list chosen by SetList. The answer is 0 in every case, also without a
// proxy, without a server or when the list is not open, so a caller cannot learn from it whether a
// list was bound.
HRESULT CUlvoListOfItems::Open()
{
    CGID_List id;
    {
        // The identifier is copied under the lock, so the name and the search below use the same
        // list even if SetList runs meanwhile.
        std::lock_guard hold(m_mutex);
        id = m_list;
    }
    {
        std::lock_guard hold(m_mutex);
        // The name is set before the proxy is looked at, so it follows the chosen list even when
        // nothing can be bound.
        m_name = CString(id) + kListName.data();
    }
    if (!m_proxy)
        return 0;
    // An earlier binding ends first. If the new list is not found, the proxy is left unbound and
    // does not go on serving the old list.
    m_proxy->Unbind();
    // The lists live while the process has a server (the store is the server thread's).
    if (!CServerData::ProcessServer())
        return 0;
    if (CInterListItem* list = FindOpenList(id)) {
        // The reference that came with FindOpenList is given back right after Bind, so `list` must
        // not be used past this block.
        m_proxy->Bind(list);
        list->ReleaseObject();
    }
    return 0;
}

// Keeps the proxy with its settings, so Open can bind it again without Create. Destroy goes
// further and drops the proxy.
HRESULT CUlvoListOfItems::Close()
{
    if (m_proxy)
        m_proxy->Unbind();
    return 0;
}

HRESULT CUlvoListOfItems::Destroy()
{
    DropProxy();
    return 0;
}

// ---- the list and its filters

HRESULT CUlvoListOfItems::SetList(const CGID_List& list)
{
    // Stores the identifier only. A list already bound stays bound until the next Open.
    std::lock_guard hold(m_mutex);
    m_list = list;
    return 0;
}

HRESULT CUlvoListOfItems::SetList(DWORD deviceWord, DWORD listNumber) { return SetList(CGID_List(deviceWord, listNumber)); }
HRESULT CUlvoListOfItems::SetListOfDevice() { return SetList(CGID_List::GID_ListOfDevice); }
HRESULT CUlvoListOfItems::SetListOfList() { return SetList(CGID_List::GID_ListOfList); }
HRESULT CUlvoListOfItems::SetListOfStation() { return SetList(CGID_List::GID_ListOfStation); }
HRESULT CUlvoListOfItems::SetListOfRegistrator() { return SetList(CGID_List::GID_ListOfRegistrator); }

HRESULT CUlvoListOfItems::SetFilter(CFilterUINT* filter)
{
    // The caller gives the filter away with this call: without a proxy it is deleted here, so it
    // must come from `new` and must not be touched afterwards.
    if (m_proxy)
        m_proxy->SetFilter(filter);
    else
        delete filter;
    return 0;
}

// Unlike SetFilter, nothing is deleted when there is no proxy: the filter object is left alone.
HRESULT CUlvoListOfItems::SetFilterUser(IFilterUser* filter)
{
    if (m_proxy)
        m_proxy->SetFilterUser(filter);
    return 0;
}

HRESULT CUlvoListOfItems::ApplyFilter()
{
    if (m_proxy)
        m_proxy->ApplyFilter();
    return 0;
}

HRESULT CUlvoListOfItems::GetCount(int* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetCount() : 0;
    return 0;
}

HRESULT CUlvoListOfItems::GetItemType(int* out)
{
    // Without a proxy the type is kUlvoNoItemType.
    if (out)
        *out = m_proxy ? m_proxy->GetItemType() : kUlvoNoItemType;
    return 0;
}

// ---- navigation

HRESULT CUlvoListOfItems::First(CDescribe** out)
{
    // The navigation methods share this form. Without a proxy they give null and 0; with one, 1
    // means that the position does not exist. An answer of 0 therefore does not promise a record,
    // and the caller must test the pointer as well.
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->First(&found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

HRESULT CUlvoListOfItems::Next(CDescribe** out)
{
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->Next(&found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

HRESULT CUlvoListOfItems::Prev(CDescribe** out)
{
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->Prev(&found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

HRESULT CUlvoListOfItems::Last(CDescribe** out)
{
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->Last(&found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

HRESULT CUlvoListOfItems::MoveTo(int index, CDescribe** out)
{
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->MoveTo(index, &found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

HRESULT CUlvoListOfItems::GetAt(int index, CDescribe** out)
{
    bool found = false;
    CDescribe* r = m_proxy ? m_proxy->GetAt(index, &found) : nullptr;
    return m_proxy ? Answer(out, r, found) : (Put(out, nullptr), 0);
}

// Defines one lookup method that passes the word to the named proxy call. The index starts at -1
// and only a value of 0 or more counts as found, so success depends on the position and not on the
// record pointer. Without a proxy the method gives null and 0, like the navigation.
#define ULVO_LIST_LOOKUP(Name, ProxyCall)                                                                              \
    HRESULT CUlvoListOfItems::Name(DWORD word, CDescribe** out)                                                       \
    {                                                                                                                  \
        if (!m_proxy) {                                                                                                \
            Put(out, nullptr);                                                                                         \
            return 0;                                                                                                  \
        }                                                                                                              \
        int index = -1;                                                                                                \
        CDescribe* r = m_proxy->ProxyCall(word, &index);                                                               \
        return Answer(out, r, index >= 0);                                                                             \
    }
ULVO_LIST_LOOKUP(SelectByKey, SelectByKey)
ULVO_LIST_LOOKUP(SelectByData, SelectByData)
ULVO_LIST_LOOKUP(SelectByDataAux, SelectByAux)
ULVO_LIST_LOOKUP(FindByKey, FindByKey)
ULVO_LIST_LOOKUP(FindByData, FindByData)
ULVO_LIST_LOOKUP(FindByDataAux, FindByAux)
#undef ULVO_LIST_LOOKUP

HRESULT CUlvoListOfItems::GetCurrentIndex(int* out)
{
    if (out)
        *out = m_proxy ? m_proxy->CurrentIndex() : -1;
    return 0;
}

HRESULT CUlvoListOfItems::IndexOfKey(DWORD key, int* out)
{
    // The three IndexOf methods use the proxy's Find calls, not its Select calls, as they only ask
    // for a position. They answer 0 even when nothing matches; -1 in `out` is the sign of a miss.
    int index = -1;
    if (m_proxy)
        m_proxy->FindByKey(key, &index);
    if (out)
        *out = index;
    return 0;
}

HRESULT CUlvoListOfItems::IndexOfData(DWORD word, int* out)
{
    int index = -1;
    if (m_proxy)
        m_proxy->FindByData(word, &index);
    if (out)
        *out = index;
    return 0;
}

HRESULT CUlvoListOfItems::IndexOfDataAux(DWORD word, int* out)
{
    int index = -1;
    if (m_proxy)
        m_proxy->FindByAux(word, &index);
    if (out)
        *out = index;
    return 0;
}

// ---- record changes

void CUlvoListOfItems::SetLastError(const CString& text)
{
    {
        // The lock covers only this component's own text and is left before the server is called,
        // so the two locks are never held together here. An empty text clears the error in both
        // places.
        std::lock_guard hold(m_mutex);
        m_lastError = text;
    }
    if (m_server)
        m_server->SetLastError(text);
}

// Decides whether a change runs here through `direct` or goes to the synchronisation service
// through Profile. Callers must have checked m_proxy, which is used without a test.
template <class Direct>
HRESULT CUlvoListOfItems::Change(const char* operation, Direct direct, ProfileAction action, CDescribe* record)
{
    // With the relay mode not 0, a folder is routed at any migration level, while a parameter at
    // level 2 is changed directly and at level 3 is routed. Other types are always changed
    // directly.
    const int type = m_proxy->GetItemType();
    const bool routed = components::SyncRelayMode() != 0 &&
                        (type == IDI_EDescribeOfFolder || (type == IDI_EDescribeOfParameter && project::GetMigrationTospRelay() >= 3));
    if (!routed)
        return direct();
    // Routed through the profile management of the synchronisation service, which changes the
    // record for every station and sends it back as a stream.
    CString text = kNotConnected.data();
    // Starts as failing, so a component without a server skips Profile and is refused with the
    // "not connected" text. With a server, the query can replace both the state and the text.
    int state = UlvoServiceFailing;
    if (m_server)
        m_server->QueryServiceState(project::const_SyncRelay(), 0, &state, &text);
    if (m_server && state != UlvoServiceFailing) {
        if (Profile(action, type, record) == 0)
            return 0;
        // The command's own text says why (the service's error, no access, no answer).
        text = GetLastError();
    }
    SetLastError(text);
    // Reached by every routed change that failed, whether it was never sent or Profile refused it,
    // so each leaves a trace line with the operation's name and the reason.
    std::string line = std::string(operation) + " " + text.GetString();
    storetrace::Common(line.c_str(), kColourRefused);
    return 1;
}

// Blocks the calling thread until the answer comes, the link is lost or kProfileWait runs out. The
// steps are: choose the record and its address, register a wait, send the command, wait on the
// event, collect the result, then turn it into a trace line and a last error.
HRESULT CUlvoListOfItems::Profile(ProfileAction action, int type, CDescribe* record)
{
    // Clears the text of an earlier failure, so a successful change leaves no error behind.
    SetLastError(CString());
    const bool folder = type == IDI_EDescribeOfFolder;
    const char* word = kActionWord[action];
    const unsigned own = CGID_UserUlvo::CurUserUlvo.get();
    // An add and a change of a copy send the caller's image; a change in place and a delete the
    // current record.
    CDescribe* target = record ? record : m_proxy->Current();

    CString prefix = "folder";
    CString address = "global";
    // Stays -1 when the record has no number to send yet: a folder being added, or a parameter
    // whose station is one of the three replaced below.
    int number = -1;
    const char* name = "";
    if (target && folder) {
        const auto* f = static_cast<const CDescribeOfFolder*>(target);
        if (action != ProfileAdd)
            number = f->gid.AsValue();
        name = f->name;
    } else if (target) {
        const auto* p = static_cast<const CDescribeOfParameter*>(target);
        unsigned station = p->gid.GetIdRegistrator();
        if (station == 0 || station == 0xFFFE || station == 0xFFFF) {
            station = own; // this station; its parameter number is not known yet
        } else {
            number = p->gid.GetIdParameter();
        }
        prefix.Format("%u", station);
        // With own station 2, a parameter of station 2 gets "#parameter_2" and one of station 3
        // gets "parameter_3". The mark is left out for station 1, so own station 1 gives
        // "parameter_1". A parameter with station 0 is treated as the own station's:
        // "#parameter_2", number -1.
        address.Format("%sparameter_%s", station == own && station != 1 ? "#" : "", prefix.GetString());
        name = p->GetName();
    }
    // Holds `prefix` by reference, so each line starts with "folder" or with the station number
    // settled above.
    auto trace = [&](const char* tail, std::uint32_t colour) {
        storetrace::Common((std::string(prefix.GetString()) + tail).c_str(), colour);
    };
    trace((std::string(kActionText[action]) + " " + name).c_str(), 0);
    // Happens when no image was given and the proxy has no current record. It returns before a
    // wait is registered, so there is nothing to undo.
    if (!target) {
        trace((std::string(": result ") + word + " fail").c_str(), kColourRefused);
        SetLastError(kNoRecord.data());
        return 1;
    }

    // The answer is told through a named event of this process; the worker's waiting command id
    // travels as the command's dest, so no address leaves the process.
    const char* kind = folder ? "folder" : "parameter";
    // The wait is registered and the event created before the command is sent, otherwise a quick
    // answer could arrive with nothing to receive it. An id of 0 means no wait: no event is made,
    // nothing is sent, and the change ends as offline.
    const DWORD id = ServicePointRegisterWaiting();
    CString eventName;
    if (folder)
        eventName.Format("user.%s.%u", kind, id);
    else
        eventName.Format("user.%s.%s.%u", kind, address.GetString(), id);
    // Manual reset and not signalled at first: once set, the event stays set, so an answer that
    // comes before the first wait is still seen. With id 7 the name is "user.folder.7" or
    // "user.parameter.#parameter_2.7".
    HANDLE event = id ? CreateEventA(nullptr, TRUE, FALSE, eventName.GetString()) : nullptr;
    // A parameter lives in its station's section of its list ("#parameter_2/2/5"), the section the
    // migration fills and the subscriptions read: the service keeps no other copy of it.
    const char* section = folder ? kind : prefix.GetString();
    static constexpr int kCode[] = {SpCmdAddData, SpCmdChangeData, SpCmdDeleteData};
    // A delete sends no image and names the record by `number` alone. Without an event the command
    // is not sent at all, since its answer could not be noticed.
    const bool sent = event && ServicePointDataCommand(action == ProfileDelete ? nullptr : target, number,
                                                       address.GetString(), section, "explorer", 0, -1, kCode[action],
                                                       static_cast<int>(id), 0, nullptr, nullptr) != 0;
    // 0 answered, 1 the router went away (or nothing could be sent), 2 no answer in time.
    int outcome = sent ? 2 : 1;
    if (sent) {
        // The steady clock keeps the limit right when the system time is changed during the wait.
        const auto deadline = std::chrono::steady_clock::now() + kProfileWait;
        while (std::chrono::steady_clock::now() < deadline) {
            // Waiting in slices of 200 ms lets the loop notice a lost router soon and not only
            // after the full time. The event is tested before the links, so an answer that has
            // already come counts even if the link has just gone.
            if (WaitForSingleObject(event, 200) == WAIT_OBJECT_0) {
                outcome = 0;
                break;
            }
            if (!ServicePointLinks(nullptr, nullptr)) {
                outcome = 1;
                break;
            }
        }
    }
    if (event)
        CloseHandle(event);
    CServicePointWorker::WaitingResult result;
    // Asked for after every outcome once an id exists, not only after an answer.
    const bool known = id && ServicePointTakeWaiting(id, result);

    // All three must hold. An event that was set without an answer recorded under the id falls
    // through to the failures below.
    if (outcome == 0 && known && result.answered) {
        if (!result.error.IsEmpty()) {
            trace((std::string(": result ") + word + " fail").c_str(), kColourRefused);
            SetLastError(result.error);
            return 1;
        }
        trace((std::string(": result ") + word + " ok").c_str(), 0);
        // `record` is not null here, because AddNewObject turns a null image away. A new id of -1
        // leaves the image as it was.
        if (action == ProfileAdd && result.newId != -1) {
            // The record the service made is in the list by now: the caller's image takes its identity.
            record->idRecord = static_cast<std::uint32_t>(result.newId);
            // If the list does not hold the new record, the image keeps its old gid and has only
            // the new idRecord.
            if (CDescribe* made = m_proxy->FindByKey(static_cast<DWORD>(result.newId))) {
                if (folder)
                    static_cast<CDescribeOfFolder*>(record)->gid = static_cast<CDescribeOfFolder*>(made)->gid;
                else
                    static_cast<CDescribeOfParameter*>(record)->gid = static_cast<CDescribeOfParameter*>(made)->gid;
            }
        }
        return 0;
    }
    // Covers a link lost during the wait as well as a command that was never sent.
    if (outcome == 1) {
        trace((std::string(": result ") + word + " OFFLINE").c_str(), kColourRefused);
        SetLastError(kOffline.data());
        return 1;
    }
    if (folder && action == ProfileAdd) {
        // The folder add names the wait's outcome: the answer's text (none arrived) and its code.
        CString code;
        // WAIT_TIMEOUT is 258, or 102 in hexadecimal, so the last error ends in ": 102".
        code.Format(" %X", static_cast<unsigned>(WAIT_TIMEOUT));
        trace((std::string(": result add FAIL ") + result.error.GetString() + code.GetString()).c_str(),
              kColourRefused);
        SetLastError(CString(kUnknownFailure.data()) + ":" + code);
        return 1;
    }
    trace((std::string(": result ") + word + " FAIL").c_str(), kColourRefused);
    SetLastError(kUnknownFailure.data());
    return 1;
}

HRESULT CUlvoListOfItems::NewItem(CDescribe** out)
{
    // Without a proxy the result is null, still with answer 0.
    Put(out, m_proxy ? m_proxy->NewItem() : nullptr);
    return 0;
}

// A missing proxy or a null record is not an error: nothing happens and the answer is 0.
HRESULT CUlvoListOfItems::AddNewObject(CDescribe* record)
{
    if (!m_proxy || !record)
        return 0;
    return Change("CUlvoListOfItems::AddNewObject", [&]() -> HRESULT {
        std::string reason;
        // On the direct way a success clears the last error. A refusal without a reason leaves the
        // last error alone and answers 0.
        if (m_proxy->AddNewObject(record, &reason)) {
            SetLastError(CString());
            return 0;
        }
        // A refusal of the store is the caller's to know (the image was of the list's type but
        // broke a rule of the list).
        if (!reason.empty()) {
            SetLastError(CString(reason.c_str()));
            return 1;
        }
        return 0;
    }, ProfileAdd, record);
}

// Passes no image, so a routed change sends the proxy's current record as it stands.
HRESULT CUlvoListOfItems::Uodate()
{
    if (!m_proxy)
        return 0;
    return Change("CUlvoListOfItems::Uodate", [&]() -> HRESULT {
        // A change the store could not save is the caller's to know; a refused one is not (as before).
        std::string reason;
        if (!m_proxy->UpdateCurrent(&reason) && !reason.empty()) {
            SetLastError(CString(reason.c_str()));
            return 1;
        }
        return 0;
    }, ProfileChange, nullptr);
}

// Gives the caller a copy to edit, which UpdateFrom then applies. Unlike the change methods it
// reports a missing proxy as an error, since the caller would otherwise go on with an image that
// was never filled.
HRESULT CUlvoListOfItems::CopyCurrent(CDescribe* image)
{
    if (!m_proxy) {
        SetLastError("no current record");
        return 1;
    }
    std::string reason;
    if (!m_proxy->CopyCurrent(image, &reason)) {
        SetLastError(CString(reason.c_str()));
        return 1;
    }
    SetLastError(CString());
    return 0;
}

// The cast drops const only to fit Change's parameter. Profile writes into the record for an add
// alone, and this call is a change.
HRESULT CUlvoListOfItems::UpdateFrom(const CDescribe* image)
{
    if (!m_proxy) {
        SetLastError("no current record");
        return 1;
    }
    // A routed change sends the copy to the synchronisation service; the record changes when the
    // service's stream comes back.
    return Change("CUlvoListOfItems::UpdateFrom", [&]() -> HRESULT {
        std::string reason;
        if (!m_proxy->UpdateCurrentFrom(image, &reason)) {
            // Any refusal is reported here, with a fixed text when the proxy gives no reason.
            // Uodate and Delete stay silent in that case.
            SetLastError(CString(reason.empty() ? "the change was refused" : reason.c_str()));
            return 1;
        }
        SetLastError(CString());
        return 0;
    }, ProfileChange, const_cast<CDescribe*>(image));
}

HRESULT CUlvoListOfItems::Delete()
{
    if (!m_proxy)
        return 0;
    return Change("CUlvoListOfItems::Delete", [&]() -> HRESULT {
        std::string reason;
        // As in Uodate, only a refusal that carries a reason is answered with 1.
        if (!m_proxy->DeleteCurrent(&reason) && !reason.empty()) {
            SetLastError(CString(reason.c_str()));
            return 1;
        }
        return 0;
    }, ProfileDelete, nullptr);
}

// This method and the two mark methods hand on the proxy's own answer as the result, so the value
// is not the usual 0 for done.
HRESULT CUlvoListOfItems::IsCurrentRemoved() { return m_proxy ? m_proxy->IsCurrentRemoved() : 0; }

HRESULT CUlvoListOfItems::MarkCurrent() { return m_proxy ? m_proxy->SetCurrentMark(true) : 0; }
HRESULT CUlvoListOfItems::UnmarkCurrent() { return m_proxy ? m_proxy->SetCurrentMark(false) : 0; }

// ---- reaction, mode and words

HRESULT CUlvoListOfItems::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    if (m_proxy)
        m_proxy->SetReaction(window, baseMessage, word);
    return 0;
}

HRESULT CUlvoListOfItems::SetMode(UINT flags)
{
    if (m_proxy)
        m_proxy->SetMode(flags);
    return 0;
}

HRESULT CUlvoListOfItems::SetDataOffset(int offset)
{
    if (m_proxy)
        m_proxy->SetItemDataOffset(offset);
    return 0;
}

HRESULT CUlvoListOfItems::SetAuxOffset(int offset)
{
    if (m_proxy)
        m_proxy->SetItemDataAuxOffset(offset);
    return 0;
}

HRESULT CUlvoListOfItems::RemoveEmptyItem(int index)
{
    // Gives up the place of an item whose record has gone. Positions may shift afterwards, so
    // indexes kept by the caller must be read again.
    if (m_proxy)
        m_proxy->ReleaseItem(index);
    return 0;
}

HRESULT CUlvoListOfItems::SetData(DWORD word)
{
    // One word for the whole list, kept in the proxy. It is separate from the words of each item,
    // which SetItemData changes, and is lost when Create replaces the proxy.
    if (m_proxy)
        m_proxy->m_data = word;
    return 0;
}

HRESULT CUlvoListOfItems::GetData(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->m_data : 0;
    return 0;
}

HRESULT CUlvoListOfItems::SetDataAux(DWORD word)
{
    if (m_proxy)
        m_proxy->m_dataAux = word;
    return 0;
}

HRESULT CUlvoListOfItems::GetDataAux(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->m_dataAux : 0;
    return 0;
}

HRESULT CUlvoListOfItems::SetItemData(DWORD word)
{
    // The last argument picks the word: false for data, true for aux. The position is the current
    // one; the At variants below take it from the caller.
    if (m_proxy)
        m_proxy->SetItemData(m_proxy->CurrentIndex(), word, false);
    return 0;
}

HRESULT CUlvoListOfItems::GetItemData(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetItemData(m_proxy->CurrentIndex(), false) : 0;
    return 0;
}

HRESULT CUlvoListOfItems::SetItemDataAux(DWORD word)
{
    if (m_proxy)
        m_proxy->SetItemData(m_proxy->CurrentIndex(), word, true);
    return 0;
}

HRESULT CUlvoListOfItems::GetItemDataAux(DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetItemData(m_proxy->CurrentIndex(), true) : 0;
    return 0;
}

HRESULT CUlvoListOfItems::SetItemDataAt(int index, DWORD word)
{
    if (m_proxy)
        m_proxy->SetItemData(index, word, false);
    return 0;
}

HRESULT CUlvoListOfItems::GetItemDataAt(int index, DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetItemData(index, false) : 0;
    return 0;
}

HRESULT CUlvoListOfItems::SetItemDataAuxAt(int index, DWORD word)
{
    if (m_proxy)
        m_proxy->SetItemData(index, word, true);
    return 0;
}

HRESULT CUlvoListOfItems::GetItemDataAuxAt(int index, DWORD* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetItemData(index, true) : 0;
    return 0;
}

HRESULT CUlvoListOfItems::GetItem(CListItemCursor* cursor)
{
    // A null cursor is accepted and ignored. Without a proxy every field set here says "nothing
    // found", with the key at the same value as CItemIndex::kNoKey, so no old content of the
    // cursor can be taken for an item.
    if (!cursor)
        return 0;
    if (m_proxy) {
        m_proxy->GetEntry(cursor);
    } else {
        cursor->count = 0;
        cursor->found = FALSE;
        cursor->key = 0xFFFFFFFFu;
        cursor->data = cursor->aux = 0;
        cursor->record = nullptr;
    }
    return 0;
}

HRESULT CUlvoListOfItems::SetItem(CListItemCursor* cursor)
{
    if (m_proxy && cursor)
        m_proxy->SetEntryData(cursor);
    return 0;
}

// ---- rows and child lists of the current record

HRESULT CUlvoListOfItems::GetChildListCount(int* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetChildListCount() : 0;
    // Here 1 means that a proxy gave the number and 0 that there was none, unlike most methods of
    // this class, where 0 is the normal answer. GetPropertyRowFlags does the same.
    return m_proxy ? 1 : 0;
}

HRESULT CUlvoListOfItems::GetChildList(ChildListInfo* request)
{
    if (!request)
        return 0;
    // When the proxy has no such child list, the whole request is filled with a neutral answer and
    // the result is still 0. The caller recognises this by the null list and the index of -1.
    if (m_proxy && m_proxy->GetChildList(request))
        return 0;
    request->list = CGID_List::GID_Null_List;
    // Clearing first and copying at most size - 1 bytes keeps the caption terminated. The text is
    // 10 bytes in code page 1251: a caption of 32 bytes would take all 10, one of 8 only the first
    // 7.
    std::memset(request->caption, 0, sizeof request->caption);
    std::memcpy(request->caption, kNoData.data(), std::min(sizeof request->caption - 1, std::strlen(kNoData.data())));
    request->image = 0;
    request->index = -1;
    request->filterValue = 0;
    request->filterMask = 0;
    request->filterOffset = 0;
    return 0;
}

HRESULT CUlvoListOfItems::GetPropertyRowFlags(int row, int* out)
{
    if (out)
        *out = m_proxy ? m_proxy->GetPropertyRowFlags(row) : 0;
    return m_proxy ? 1 : 0;
}

HRESULT CUlvoListOfItems::GetPropertyRow(PropertyRowRequest* request)
{
    if (!request)
        return 0;
    if (m_proxy && m_proxy->GetPropertyRow(request))
        return 0;
    // Without a row the caller gets empty strings and image 0, so a request used again does not
    // show the row before it.
    request->image = 0;
    request->name[0] = 0;
    request->value[0] = 0;
    return 0;
}

// ---- server

HRESULT CUlvoListOfItems::FindObject(DWORD id, int kind, CDescribe** out)
{
    // Looks the object up in the server data by id and kind. It needs neither a proxy nor an open
    // list, and a miss shows only as null in `out`.
    if (out)
        *out = CServerData::Lookup(id, kind);
    return 0;
}

HRESULT CUlvoListOfItems::SetServer(IUlvoObject* server)
{
    m_server.Bind(server);
    return 0;
}

IUlvoServerData* CUlvoListOfItems::GetServerData() { return m_server.Data(); }
IUlvoObject* CUlvoListOfItems::GetServerObject() { return m_server.Object(); }

CString CUlvoListOfItems::GetLastError()
{
    // The text is copied while the lock is held, so the caller's copy is not affected by a later
    // SetLastError.
    std::lock_guard hold(m_mutex);
    return m_lastError;
}
