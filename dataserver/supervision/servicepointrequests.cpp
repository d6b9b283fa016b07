// The request-and-answer exchanges of the service point client: history reads from the history
// service of another station, reads from the long-term storage with its session, and the station
// registration answers the configuration server gives.
//
// Everything an answer needs travels in its context; the owner of a read travels as an id of the
// worker's owner table and is handed the answer only while it is still a proxy of the parameter's
// node (checked under the tree lock), so a forged or stale id reaches nobody.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/time.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/vector.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using runtime::detail::cp1251;

constexpr const char* kService = "rt_tyvela";
constexpr std::size_t kEventBytes = 14;
// Reads held at most while the storage has not answered yet; past it they go out as they come.
constexpr std::size_t kMaxHeldLgstReads = 4096;

constexpr auto kNotRegistered = cp1251(u8" не зарегистрирован.\r\n");
constexpr auto kProject = cp1251(u8"Проект ");
constexpr auto kAddressMismatch = cp1251(u8" не совпадает адрес проекта с вашими адресами");
constexpr auto kDisabled = cp1251(u8" нет разрешения на работу(отключен).\r\n");
constexpr auto kTypeMismatch = cp1251(u8" не совпадают типы проектов.\r\n");
constexpr auto kIdMismatch = cp1251(u8" не совпадают идентификаторы проектов.\r\n");
constexpr auto kByAddress = cp1251(u8"Попытка входа в систему по Ip адресам.\r\n");
constexpr auto kAddrNotRegistered = cp1251(u8": не зарегистрирован.\r\n");
constexpr auto kNeedsProject = cp1251(u8": требует имя проекта <");
constexpr auto kAddrTypeMismatch = cp1251(u8": не совпадают типы проектов.\r\n");
constexpr auto kAddrIdMismatch = cp1251(u8": не совпадают идентификаторы проектов.\r\n");
constexpr auto kServerWord = cp1251(u8"сервер");
constexpr auto kClientWord = cp1251(u8"клиент");
constexpr auto kNoEntry = cp1251(u8"error=Вход %sа <%s> в систему на сервере конфигурации не предусмотрен.\r\n");
constexpr auto kLgstRequest = cp1251(u8"запрос lgst ");

CString param(const CString& text, const char* key, const char* fallback = "")
{
    CString out;
    GetQueryParam(out, text.GetString(), key, fallback);
    return out;
}

// A parameter identifier from "station.number".
DWORD parseGuid(const CString& text)
{
    const int dot = text.Find('.');
    if (dot < 0)
        return 0xFFFFFFFFu;
    const unsigned station = static_cast<unsigned>(std::strtoul(text.Left(dot).GetString(), nullptr, 10));
    const unsigned number = static_cast<unsigned>(std::strtoul(text.Mid(dot + 1).GetString(), nullptr, 10));
    return CGID_Par(static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(number)).AsValue();
}

unsigned stationOf(DWORD gid)
{
    return gid & 0x7FFFu;
}
unsigned numberOf(DWORD gid)
{
    return gid >> 16;
}

// Local time of 100-ns ticks in a pattern with the parts yyyy MM dd hh mm ss zzz.
CString localTime(LONGLONG ticks, const char* dateSep, char between)
{
    const LONGLONG unixTicks = ticks - static_cast<LONGLONG>(win::kUnixEpochTicks);
    std::time_t seconds = static_cast<std::time_t>(unixTicks / 10000000);
    int ms = static_cast<int>((unixTicks % 10000000) / 10000);
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    std::tm tm{};
    localtime_r(&seconds, &tm);
    CString out;
    out.Format("%04d%s%02d%s%02d%c%02d:%02d:%02d.%03d", tm.tm_year + 1900, dateSep, tm.tm_mon + 1, dateSep,
               tm.tm_mday, between, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
    return out;
}

CString optionOf(const CDescribeOfStation* station, const char* key)
{
    CString value;
    if (!station)
        return value;
    char options[sizeof station->options + 1] = {};
    std::memcpy(options, station->options, sizeof station->options);
    GetValueString(options, key, value);
    return value;
}

const CDescribeOfStation* stationRecord(CTreeObjectNode* node)
{
    if (!node || !node->Record() || node->Record()->typeDescribe != IDI_EDescribeOfStation)
        return nullptr;
    return static_cast<const CDescribeOfStation*>(node->Record());
}

CString thisStationAddress()
{
    const CRegInfoStation* self = CGID_UserUlvo::sm_pInfoThis;
    if (!self)
        return CString();
    return CString(self->m_Address, static_cast<int>(strnlen(self->m_Address, sizeof self->m_Address)));
}

// The comma-separated items of a list, trimmed, empty ones left out.
std::vector<CString> splitList(const CString& text)
{
    std::vector<CString> items;
    int start = 0;
    while (start <= text.GetLength()) {
        int comma = text.Find(',', start);
        if (comma < 0)
            comma = text.GetLength();
        CString item = text.Mid(start, comma - start);
        item.Trim();
        if (!item.IsEmpty())
            items.push_back(item);
        start = comma + 1;
    }
    return items;
}

CString textOf(const char* field, std::size_t size)
{
    return CString(field, static_cast<int>(strnlen(field, size)));
}

// A vector of the body's 14-byte events, or null when it holds none.
CVectorEvent* vectorOf(const char* body, std::size_t n, const char* owner)
{
    if (n == 0 || n > CVectorEvent::kMaxCapacity)
        return nullptr;
    CVectorEvent* vector = CVectorEvent::Create(static_cast<unsigned>(n), owner);
    if (!vector)
        return nullptr;
    std::memcpy(vector->Vector(), body, n * kEventBytes);
    vector->RefCount() = static_cast<std::uint16_t>(n);
    return vector;
}

} // namespace

// ---- owners

DWORD CServicePointWorker::OwnerId(CProxyParameter* owner)
{
    if (!owner)
        return 0;
    std::lock_guard hold(m_ownerLock);
    if (auto it = m_ownerIds.find(owner); it != m_ownerIds.end())
        return it->second;
    if (m_nextOwner == 0)
        m_nextOwner = static_cast<DWORD>(std::random_device{}());
    // Neither 0 (no owner), nor the worker's own id (its session answers), nor one in use.
    while (m_nextOwner == 0 || m_nextOwner == m_ownId || m_owners.count(m_nextOwner))
        ++m_nextOwner;
    const DWORD id = m_nextOwner++;
    m_ownerIds[owner] = id;
    m_owners[id] = owner;
    return id;
}

void CServicePointWorker::ForgetOwner(CProxyParameter* owner)
{
    std::lock_guard hold(m_ownerLock);
    if (auto it = m_ownerIds.find(owner); it != m_ownerIds.end()) {
        m_owners.erase(it->second);
        m_ownerIds.erase(it);
    }
}

CProxyParameter* CServicePointWorker::OwnerOf(DWORD id) const
{
    std::lock_guard hold(m_ownerLock);
    auto it = m_owners.find(id);
    return it == m_owners.end() ? nullptr : it->second;
}

// Hands a vector and the end of a request to the owner named by `ownerId`, when it is still one of
// the proxies of the parameter's node; otherwise the answer is dropped (a failure of the handler).
bool CServicePointWorker::DeliverHistory(const char* handler, const CString& data, const CString& context, DWORD gid,
                                         DWORD ownerId, CVectorEvent* vector, bool end, UINT rtid)
{
    CTreeObject* tree = TreeObject();
    CTreeObjectNode* node = tree ? tree->FindParameterNode(gid) : nullptr;
    // A parameter bound with station part 0 (this station) asks with this station's number, and
    // the context keeps only the low 15 bits of it; its proxies sit on the node of station part 0,
    // so an answer that names this station may belong to that node as well.
    CTreeObjectNode* local = nullptr;
    if (tree && stationOf(gid) == stationOf(ThisStation()) && stationOf(gid) != 0)
        local = tree->FindParameterNode(gid & 0xFFFF0000u);
    CProxyParameter* owner = OwnerOf(ownerId);
    bool delivered = false;
    if ((node || local) && owner) {
        TreeLockGuard hold;
        if ((node && node->HasProxy(owner)) || (local && local->HasProxy(owner))) {
            delivered = true;
            if (vector) {
                owner->History(vector);
                vector = nullptr;
            }
            if (end)
                owner->HistoryEof(rtid);
        }
    }
    if (vector)
        CVectorEvent::Release(&vector, handler);
    if (!delivered)
        ReportUlvoError((CString(handler) + ": " + data + " ctx:" + context).GetString(), kService, 1);
    return delivered;
}

// ---- history service

bool CServicePointWorker::QueryHistory(const HistoryRequest& request, CProxyParameter* owner)
{
    if (!HasRouter())
        return false;
    const unsigned station = stationOf(request.gid);
    const unsigned number = numberOf(request.gid);
    CString host;
    CTreeObject* tree = TreeObject();
    if (const CDescribeOfStation* record = stationRecord(tree ? tree->GetStationNode(station) : nullptr))
        host = record->GetRealIPAddress();
    else
        host = thisStationAddress();
    CString context;
    context.Format("history&owner=%u&rtid=%u&guid=%u.%u", OwnerId(owner), request.rtid, station, number);
    CString from, to;
    CTimeUlvo(request.from).StringAsExist(from);
    CTimeUlvo(request.to).StringAsExist(to);
    // Digits, ".", ":" and "_" only once the blanks are gone: nothing that could end the value.
    from.Replace(' ', '_');
    to.Replace(' ', '_');
    from.Replace('&', '_');
    to.Replace('&', '_');
    CString data;
    data.Format("prefix=1&rethost=%s&retpoint=%s&object=%u.%u&border_from=%s&border_to=%s&vector=1",
                project::UrlEncode(thisStationAddress()).GetString(), kService, station, number, from.GetString(),
                to.GetString());
    return Send(host.GetString(), "read_history", data, context) != 0;
}

void CServicePointWorker::OnServerHistSvcResult(const CString& data, const CString& context, const CString& body)
{
    try {
        const CString c = "?" + context;
        const bool end = context.Find("HTTPEOF") >= 0;
        const int idx = GetQueryParamInt(c.GetString(), "idx", 0);
        const UINT rtid = static_cast<UINT>(GetQueryParamInt(c.GetString(), "rtid", 0));
        const DWORD owner = static_cast<DWORD>(std::strtoul(param(c, "owner").GetString(), nullptr, 10));
        const DWORD gid = parseGuid(param(c, "guid"));
        CVectorEvent* vector = nullptr;
        std::size_t n = static_cast<std::size_t>(body.GetLength()) / kEventBytes;
        if (n != 0) {
            vector = vectorOf(body.GetString(), n, "read_history");
        } else if (body.IsEmpty()) {
            // The events in the data: exactly "count" times 14 bytes, else no vector.
            const CString d = "?" + data;
            const int count = GetQueryParamInt(d.GetString(), "count", 0);
            const char* cursor = d.GetString();
            const char* value = nullptr;
            int length = 0;
            if (count > 0 && FindQueryParam(&cursor, d.GetLength(), "body", &length, &value) && value &&
                static_cast<std::size_t>(length) == static_cast<std::size_t>(count) * kEventBytes)
                vector = vectorOf(value, static_cast<std::size_t>(count), "read_history");
        }
        if (vector) {
            vector->Data() = static_cast<std::uint32_t>(idx);
            vector->AuxData() = static_cast<std::uint32_t>(idx);
        }
        if (DeliverHistory("CServicePointWorker::OnServerHistSvcResult", data, context, gid, owner, vector, end, rtid) &&
            end) {
            CString line;
            line.Format("OnStorageResult eof idrt=%u", rtid);
            nettrace::Common(line.GetString(), nettrace::kGreen);
        }
    } catch (...) {
        ReportUlvoError(("CServicePointWorker::OnServerHistSvcResult: " + data + " ctx:" + context).GetString(),
                        kService, 1);
    }
}

// ---- long-term storage

int CServicePointWorker::QueryLgst(const HistoryRequest& request, std::uint64_t step, CProxyParameter* owner)
{
    if (!HasRouter())
        return 0;
    const unsigned station = stationOf(request.gid);
    const unsigned number = numberOf(request.gid);
    CString context;
    context.Format("host=%s&service=%s&owner=%u&rtid=%u&guid=%u.%u&from=%s&to=%s", project::GetNameInstance(),
                   kService, OwnerId(owner), request.rtid, station, number,
                   localTime(request.from, ".", '_').GetString(), localTime(request.to, ".", '_').GetString());

    CString host = project::GetNameInstance();
    const CRegInfoStation* self = CGID_UserUlvo::sm_pInfoThis;
    CTreeObject* tree = TreeObject();
    const CDescribeOfStation* own =
        stationRecord(tree && self ? tree->GetStationNode(static_cast<DWORD>(self->Ид)) : nullptr);
    const CString lgst = optionOf(own, "lgst");
    const bool local = !lgst.IsEmpty() && (std::atoi(lgst.GetString()) == 0 ||
                                           static_cast<unsigned>(std::atoi(lgst.GetString())) == station);
    if (!local) {
        if (const CDescribeOfStation* record = stationRecord(tree ? tree->GetStationNode(station) : nullptr)) {
            const CString projectName = optionOf(record, "project");
            if (projectName.IsEmpty())
                host = record->GetRealIPAddress();
            else if (record->isServer())
                host = projectName;
            else
                host.Format("%s_%d_%u", projectName.GetString(), 4, station);
        }
    }
    CString data;
    data.Format("cmd=read&gid=%d&from=%s&to=%s&block=1", static_cast<int>(request.gid),
                localTime(request.from, "-", ' ').GetString(), localTime(request.to, "-", ' ').GetString());
    if (step != 0)
        data.AppendFormat("&freq=%llu", static_cast<unsigned long long>(step));
    nettrace::Common((CString(kLgstRequest.data()) + host + "\\lgst").GetString(), (data + " ctx:" + context).GetString(),
                     nettrace::kCyan);
    // This station's own storage, not yet heard from: the read waits for its first answer.
    if (host == project::GetNameInstance()) {
        const DWORD ownerId = OwnerId(owner);
        bool held = false;
        bool askNow = false;
        {
            std::lock_guard hold(m_stateLock);
            if (m_lgstStatus.IsEmpty() && m_heldLgst.size() < kMaxHeldLgstReads) {
                m_heldLgst.push_back({host, data, context, request.gid, ownerId, request.rtid, NowMs()});
                held = true;
                askNow = ElapsedSeconds(m_lastLgstRequest) >= 1;
                if (askNow)
                    m_lastLgstRequest = NowMs();
            }
        }
        if (held) {
            if (askNow)
                QueryLgstSession();
            return 1;
        }
    }
    return Send(host.GetString(), project::const_lgst(), data, context) ? 1 : 0;
}

void CServicePointWorker::SendHeldLgstReads()
{
    std::vector<HeldLgstRead> reads;
    {
        std::lock_guard hold(m_stateLock);
        if (m_lgstStatus.IsEmpty())
            return;
        reads.swap(m_heldLgst);
    }
    for (const HeldLgstRead& r : reads)
        Send(r.host.GetString(), project::const_lgst(), r.data, r.context);
}

void CServicePointWorker::EndStaleLgstReads()
{
    std::vector<HeldLgstRead> stale;
    {
        std::lock_guard hold(m_stateLock);
        const std::uint64_t now = NowMs();
        auto keep = std::stable_partition(m_heldLgst.begin(), m_heldLgst.end(), [&](const HeldLgstRead& r) {
            return now < r.since || (now - r.since) / 1000 < static_cast<std::uint64_t>(kLgstHoldSeconds);
        });
        stale.assign(std::make_move_iterator(keep), std::make_move_iterator(m_heldLgst.end()));
        m_heldLgst.erase(keep, m_heldLgst.end());
    }
    // Their readers end with nothing rather than wait for ever; the failure goes to the report.
    for (const HeldLgstRead& r : stale) {
        ReportUlvoError(("CServicePointWorker: the long-term storage did not answer: " + r.data + " ctx:" + r.context)
                            .GetString(),
                        kService, 1);
        DeliverHistory("CServicePointWorker::EndStaleLgstReads", r.data, r.context, r.gid, r.owner, nullptr, true,
                       r.rtid);
    }
}

std::size_t CServicePointWorker::HeldLgstReads() const
{
    std::lock_guard hold(m_stateLock);
    return m_heldLgst.size();
}

void CServicePointWorker::OnServerLgstResult(const CString& data, const CString& context, const CString& body)
{
    if (project::get_mode_lgst(1) == 0)
        return;
    try {
        const CString d = "?" + data;
        const CString c = "?" + context;
        const bool end = !param(d, "error").IsEmpty() || GetQueryParamInt(d.GetString(), "eof", 0) != 0;
        const CString ownerText = param(c, "owner");
        if (ownerText.IsEmpty())
            return;
        const DWORD owner = static_cast<DWORD>(std::strtoul(ownerText.GetString(), nullptr, 10));
        // The session's answer names this worker by its id.
        if (owner == m_ownId) {
            const CString time = param(d, "time");
            bool changed;
            {
                std::lock_guard hold(m_stateLock);
                changed = time != m_lgstStatus;
                m_lgstStatus = time;
            }
            if (changed)
                project::SetStatusLgst(time.GetString());
            SendHeldLgstReads();
            return;
        }
        const UINT rtid = static_cast<UINT>(GetQueryParamInt(c.GetString(), "rtid", 0));
        const DWORD gid = parseGuid(param(c, "guid"));
        CVectorEvent* vector = vectorOf(body.GetString(), static_cast<std::size_t>(body.GetLength()) / kEventBytes,
                                        "read_lgst");
        if (vector) {
            vector->Data() = rtid;
            vector->AuxData() = 0;
        }
        DeliverHistory("CServicePointWorker::OnServerLgstResult", data, context, gid, owner, vector, end, rtid);
    } catch (...) {
        ReportUlvoError(("CServicePointWorker::OnServerLgstResult: " + data + " ctx:" + context).GetString(), kService,
                        1);
    }
}

// ---- station registration (as configuration server)

void CServicePointWorker::OnRegistration(const CString& data, const CString& context, const CString&,
                                         const ServicePointSender& sender)
{
    const char* title = "rt_registration";
    nettrace::Common(title, (data + "ctx=" + context).GetString(), nettrace::kError);
    CString our;
    our.Format("?host=%s&service=%s", project::GetNameInstance(), kService);
    const CString d = "?" + data;
    CString answer;
    if (!param(d, "ping").IsEmpty()) {
        answer.Format("echo=%s", project::GetNameInstance());
    } else {
        const CString ip = param(d, "ip");
        const CString name = param(d, "name");
        const int type = GetQueryParamInt(d.GetString(), "type", 4);
        const int id = GetQueryParamInt(d.GetString(), "id", 0);
        const bool server = type == 1 || type == 2;
        const char* kindWord = server ? kServerWord.data() : kClientWord.data();
        const char* kindName = server ? "server" : "client";
        const CString devices = project::UrlEncode(project::GetDevices());
        const CString alias = project::UrlEncode(CString(solution::GetAlias()));
        CString erase = project::GetErase();
        erase.MakeLower();
        if (erase != "<enable>")
            erase = "<disable>";
        erase = project::UrlEncode(erase);
        const CString guids = project::UrlEncode(CString(solution::GetScada()));
        // The asker's addresses, each matched whole.
        const std::vector<CString> addresses = splitList(ip);
        auto hasAddress = [&](const CString& address) {
            for (const CString& item : addresses)
                if (item == address)
                    return true;
            return false;
        };
        auto typeMatches = [&](const CDescribeOfStation* s) { return type == 2 ? s->isServer() : !s->isServer(); };
        CString log;
        CTreeObject* tree = TreeObject();

        if (!name.IsEmpty() && tree) {
            std::map<DWORD, CTreeObjectNode*> nodes;
            tree->CollectStationNodesByProject(nodes, name.GetString());
            for (auto& [number, node] : nodes) {
                const CDescribeOfStation* s = stationRecord(node);
                if (!s) {
                    log += CString(kProject.data()) + name + kNotRegistered.data();
                    continue;
                }
                const CString real = s->GetRealIPAddress();
                const CString p = CString(kProject.data()) + real + "\\" + name;
                if (real != "0.0.0.0" && !hasAddress(real)) {
                    log += p + kAddressMismatch.data() + ip + ".\r\n";
                    continue;
                }
                if (!s->isEnableWork()) {
                    log += p + kDisabled.data();
                    continue;
                }
                if (!typeMatches(s)) {
                    log += p + kTypeMismatch.data();
                    continue;
                }
                if (type == 2 && static_cast<int>(s->gid) != id) {
                    log += p + kIdMismatch.data();
                    continue;
                }
                const CString own = project::UrlEncode(textOf(s->name, sizeof s->name));
                if (type == 2)
                    answer.Format("ip=%s&port=%d&id=%u&instance=%s&name=%s&erase=%s&guids=%s&devices=%s&alias=%s",
                                  project::UrlEncode(real).GetString(), s->ipPort & 0xFFFF, s->gid,
                                  project::UrlEncode(name).GetString(), own.GetString(), erase.GetString(),
                                  guids.GetString(), devices.GetString(), alias.GetString());
                else
                    answer.Format("ip=%s&id=%u&instance=%s_%d_%u&name=%s&erase=%s&guids=%s&devices=%s&alias=%s",
                                  project::UrlEncode(real).GetString(), s->gid, project::UrlEncode(name).GetString(),
                                  type, s->gid, own.GetString(), erase.GetString(), guids.GetString(),
                                  devices.GetString(), alias.GetString());
                nettrace::Common(title, ("rt_registration: compatible " + real).GetString(), nettrace::kCyan);
                break;
            }
        }
        if (answer.IsEmpty() && tree) {
            log += kByAddress.data();
            for (std::size_t i = 0; i < addresses.size() && answer.IsEmpty(); ++i) {
                const CString& item = addresses[i];
                CString rest;
                for (std::size_t j = i + 1; j < addresses.size(); ++j)
                    rest += (j > i + 1 ? "," : "") + addresses[j];
                nettrace::Common(title, ("rt_registration: verify {" + ip + "} item=" + item + " rest=" + rest).GetString(),
                                 ulvo::TraceColor(0x80FF80));
                std::map<DWORD, CTreeObjectNode*> nodes;
                tree->CollectStationNodesByProject(nodes, item.GetString());
                for (auto& [number, node] : nodes) {
                    const CDescribeOfStation* s = stationRecord(node);
                    if (!s) {
                        log += item + kAddrNotRegistered.data();
                        continue;
                    }
                    const CString projectName = optionOf(s, "project");
                    if (!projectName.IsEmpty()) {
                        log += item + kNeedsProject.data() + projectName + ">.\r\n";
                        continue;
                    }
                    if (!typeMatches(s)) {
                        log += item + kAddrTypeMismatch.data();
                        continue;
                    }
                    if (type == 2 && static_cast<int>(s->gid) != id) {
                        log += item + kAddrIdMismatch.data();
                        continue;
                    }
                    answer.Format("ip=%s&id=%u&instance=%s_%d_%u&name=%s&erase=%s&guids=%s&devices=%s&alias=%s",
                                  project::UrlEncode(s->GetRealIPAddress()).GetString(), s->gid, kindName, type,
                                  s->gid, project::UrlEncode(textOf(s->name, sizeof s->name)).GetString(),
                                  erase.GetString(), guids.GetString(), devices.GetString(), alias.GetString());
                    nettrace::Common(title, ("rt_registration: compatible " + item).GetString(), nettrace::kCyan);
                    break;
                }
            }
        }
        if (!log.IsEmpty())
            nettrace::Common(title, ("rt_registration log:" + log).GetString(), nettrace::kError);
        if (answer.IsEmpty()) {
            answer.Format(kNoEntry.data(), kindWord, project::UrlEncode(ip).GetString());
        } else {
            answer.AppendFormat("&tm=%llx", static_cast<unsigned long long>(static_cast<LONGLONG>(_Now())));
        }
        answer += "&log=" + project::UrlEncode(log);
    }
    // The answer goes to the sender the router named, never to a host or service of the texts.
    Send(sender.host.GetString(), sender.service.GetString(), answer, our);
    // The trace shows the device options with their secret values masked.
    CString shown = answer;
    const CString devicesText = param("?" + answer, "devices");
    if (!devicesText.IsEmpty()) {
        const CString masked = project::UrlEncode(MaskSecretValues(project::UrlDecode(devicesText).GetString()));
        shown.Replace(("devices=" + devicesText).GetString(), ("devices=" + masked).GetString());
    }
    nettrace::Common(title, (sender.host + "\\" + sender.service + " query=" + shown + " ctx=" + our).GetString(),
                     nettrace::kGreen);
}
