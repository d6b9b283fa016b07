// The synchronisation service's side of the service point client: the session answer that starts
// the subscriptions, the results and streams of the record lists, and the migration of a station's
// parameters into the service ("copy mode").
//
// Only the data host's service is heard (the sender the router names). Words of the context that
// came back with an answer ("list", "dest") are ids: the list word is compared with the ids of
// the worker's views, a waiting command is reached through its named event only.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/interparameter.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/recordxml.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/inputaddress.h"
#include "dataserver/supervision/textevent.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/sync.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/events/valueevent.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using runtime::detail::cp1251;

// The low byte is red, so 0x0000FF is red and not blue.
constexpr ulvo::TraceColor kMagenta = ulvo::TraceColor(0xFF00FF); // 255, 0, 255
constexpr ulvo::TraceColor kRed = ulvo::TraceColor(0x0000FF);     // 255, 0, 0
constexpr auto kDeleteMissing = cp1251(u8"При удалении записи не удалось ее найти");
constexpr auto kDeletePosition = cp1251(u8"в списке для удаления не удалось выполнить позиционирование");
constexpr auto kEmptyIdBad = cp1251(u8"eop_getListEmptyId: не распознан идентификатор: ");
constexpr auto kEmptyIdPosition =
    cp1251(u8"eop_getListEmptyId: в списке для удаления не удалось выполнить позиционирование");
// ApplyExternal compares and copies a parameter record from this offset on, and the bytes before
// it stay those of the local record. The static_assert ties the layout down: 52 + 736 = 788 bytes,
// so a change to the record's size stops the build here.
constexpr std::size_t kParameterBodyOffset = 52;
constexpr std::size_t kParameterBodyBytes = sizeof(CDescribeOfParameter) - kParameterBodyOffset;
static_assert(kParameterBodyBytes == 736);

// The text must begin with "?"; callers put one in front of bare "key=value" lists. The fallback
// comes back when the key is absent.
CString param(const CString& text, const char* key, const char* fallback = "")
{
    CString out;
    GetQueryParam(out, text.GetString(), key, fallback);
    return out;
}

void trace(const CString& text, ulvo::TraceColor color = nettrace::kGreen)
{
    nettrace::Common(text.GetString(), color);
}

// The options field may be filled to its last byte without a terminator, hence the zeroed buffer
// that is one byte longer. The present flag tells an absent key from one with an empty value, a
// difference the copy rules depend on.
CString optionOf(const CDescribeOfStation* station, const char* key, bool* present = nullptr)
{
    CString value;
    char options[sizeof station->options + 1] = {};
    std::memcpy(options, station->options, sizeof station->options);
    const int found = GetValueString(options, key, value);
    if (present)
        *present = found != 0;
    return value;
}

unsigned ownStation()
{
    // Narrowing to 16 bits first keeps the low word of the user id and prevents sign extension
    // when it widens to unsigned.
    return static_cast<unsigned>(static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo.get()));
}

// High byte first: 0x01 0x2C gives 300. The caller must have made sure that two bytes are there.
unsigned beUnsigned16(const unsigned char* p)
{
    return (static_cast<unsigned>(p[0]) << 8) | p[1];
}

} // namespace

// ---- the bodies of the service's answers

bool ParseBlockAdd(const char* body, std::size_t length, std::vector<SpBlockAddItem>& items)
{
    // False means there was no body or no header. A body that is cut short still gives true, with
    // the items read before the cut.
    items.clear();
    static const char kHeader[] = "?type=blockAdd\r\n";
    constexpr std::size_t kHeaderBytes = sizeof kHeader - 1; // 16
    if (!body)
        return false;
    // A window of 17 bytes for a header of 16 lets the header begin at offset 0 or 1, so one stray
    // byte in front of it is tolerated.
    const std::string_view head(body, std::min<std::size_t>(length, 17));
    const std::size_t at = head.find(kHeader);
    if (at == std::string_view::npos || at + kHeaderBytes > length)
        return false;
    const auto* p = reinterpret_cast<const unsigned char*>(body) + at + kHeaderBytes;
    const auto* end = reinterpret_cast<const unsigned char*>(body) + length;
    // Lengths are unsigned 16-bit; none is trusted beyond the end of the body.
    while (end - p >= 2) {
        // An item is a two-byte address length, the address, a two-byte record length and the
        // record. The bytes 00 04 "5/12" 00 02 "{}" give sub name "5", number 12 and record "{}".
        const unsigned addressBytes = beUnsigned16(p);
        p += 2;
        // Without a usable length the start of the next item is unknown, so parsing ends here
        // instead of skipping ahead.
        if (addressBytes == 0 || static_cast<std::size_t>(end - p) < addressBytes)
            break;
        const std::string address(reinterpret_cast<const char*>(p), addressBytes);
        p += addressBytes;
        // The last slash splits the address, so the part before it may contain slashes of its own.
        const std::size_t slash = address.rfind('/');
        if (slash == std::string::npos)
            break;
        if (end - p < 2)
            break;
        const unsigned recordBytes = beUnsigned16(p);
        p += 2;
        if (static_cast<std::size_t>(end - p) < recordBytes)
            break;
        const std::string record(reinterpret_cast<const char*>(p), recordBytes);
        p += recordBytes;
        const std::string numberText = address.substr(slash + 1);
        const long number = std::strtol(numberText.c_str(), nullptr, 10);
        // Here the item is skipped and the loop goes on, because p already stands behind the
        // record and the next item is still aligned.
        if (recordBytes == 0 || number < 0 || numberText.empty())
            continue;
        items.push_back(SpBlockAddItem{CString(address.substr(0, slash).c_str()), static_cast<int>(number), record});
    }
    return true;
}

// Reads "station/id" and "station/from-to" entries separated by commas. A single id that is its
// station's last entry opens a range without an end. "5/3-7,5/10,6/2" gives, in reverse order,
// station 6 from 2 up, station 5 from 10 up, and station 5 from 3 to 7. Entries that do not parse
// go to unreadable and do not stop the others.
void ParseEmptyIds(const CString& body, std::vector<SpEmptyIdRange>& ranges, std::vector<CString>& unreadable)
{
    ranges.clear();
    unreadable.clear();
    std::vector<CString> items;
    int start = 0;
    // The "<=" lets the text after a final comma, or an empty body, pass through as an empty item,
    // which is then dropped. The loop ends because start moves past the comma that was found, or
    // past the end.
    while (start <= body.GetLength()) {
        int comma = body.Find(',', start);
        if (comma < 0)
            comma = body.GetLength();
        CString item = body.Mid(start, comma - start);
        item.Trim();
        if (!item.IsEmpty())
            items.push_back(item);
        start = comma + 1;
    }
    std::set<unsigned> seen; // stations whose last entry has been read (the list is read backwards)
    for (auto it = items.rbegin(); it != items.rend(); ++it) {
        const CString& item = *it;
        const int slash = item.Find('/');
        char* stop = nullptr;
        const std::string text(item.GetString());
        // Catches both an entry without a slash and one with nothing before it.
        if (slash <= 0) {
            unreadable.push_back(item);
            continue;
        }
        const unsigned long station = std::strtoul(text.c_str(), &stop, 10);
        // The number must end exactly at the slash, so "5x/3" is refused, and a station has to fit
        // in 16 bits.
        if (stop != text.c_str() + slash || station > 0xFFFF) {
            unreadable.push_back(item);
            continue;
        }
        const std::string rest = text.substr(static_cast<std::size_t>(slash) + 1);
        const std::size_t dash = rest.find('-');
        const std::string first = dash == std::string::npos ? rest : rest.substr(0, dash);
        const unsigned long from = std::strtoul(first.c_str(), &stop, 10);
        if (first.empty() || *stop || from > 0xFFFF) {
            unreadable.push_back(item);
            continue;
        }
        unsigned long to = from;
        if (dash != std::string::npos) {
            const std::string second = rest.substr(dash + 1);
            to = std::strtoul(second.c_str(), &stop, 10);
            // A reversed range such as "7-3" counts as unreadable, so each range that is handed on
            // has from <= to.
            if (second.empty() || *stop || to > 0xFFFF || to < from) {
                unreadable.push_back(item);
                continue;
            }
        } else if (!seen.count(static_cast<unsigned>(station))) {
            // Since the ids read are at most 0xFFFF, this marker cannot be mistaken for a real
            // upper end. In "5/4,5/10" the 10 is read first and becomes open, and the 4 then stays
            // the single id 4.
            to = ULONG_MAX; // the section's last entry: every id from here on is free
        }
        seen.insert(static_cast<unsigned>(station));
        ranges.push_back(SpEmptyIdRange{static_cast<unsigned>(station), static_cast<unsigned>(from),
                                        to == ULONG_MAX ? UINT_MAX : static_cast<unsigned>(to)});
    }
}

// ---- session answer and subscriptions

bool CServicePointWorker::SenderIsDataHost(const ServicePointSender& sender) const
{
    // Host names are compared without regard to case.
    if (sender.host.CompareNoCase(m_dataHost) == 0)
        return true;
    // The configuration server's own service sends as "serverconfig" whatever its instance name.
    return m_dataHost.CompareNoCase(project::GetNameInstance()) == 0 &&
           sender.host.CompareNoCase(project::const_serverconfig()) == 0 && project::GetType() == 1;
}

// Entry point for an answer of the service. A session answer may start SubscribeAll; any other is
// sorted by its address into one of three list kinds and goes on to OnServerListResult. With relay
// mode 0, or from a sender other than the data host, nothing is touched, not even the time of the
// last answer.
void CServicePointWorker::OnServerSyncResult(const CString& data, const CString& context, const CString& body,
                                             const ServicePointSender& sender)
{
    if (components::SyncRelayMode() == 0 || !SenderIsDataHost(sender))
        return;
    // The parameter reader wants a leading "?"; OnServerListResult takes it off again with Mid(1)
    // for its trace line.
    const CString q = "?" + data;
    const int code = SpCommandCode(param(q, "cmd").GetString());
    // The session id is deliberately left unstored here. Were it stored, the later answer with the
    // same time would not look new and the subscriptions would not be sent.
    if (code == SpCmdGetSession && m_listsPending) {
        trace("server profile:session before the lists are open: taken at a later answer");
        return;
    }
    if (code == SpCmdGetSession) {
        const CString time = param(q, "time");
        // Comparing and storing the id under one hold of the lock means that two answers with the
        // same time cannot both count as new. SubscribeAll then runs without the lock.
        bool fresh;
        {
            std::lock_guard hold(m_stateLock);
            fresh = time != m_sessionId;
            if (fresh)
                m_sessionId = time;
        }
        if (fresh) {
            ResetEvent(m_noSession);
            trace("server profile:new session " + time, nettrace::kCyan);
            SubscribeAll();
        }
        std::lock_guard hold(m_stateLock);
        // A repeated answer for a known session also refreshes the time and clears the pending
        // mark; it just does not subscribe again.
        m_lastSyncAnswer = NowMs();
        m_sessionPending = 0;
        return;
    }
    {
        std::lock_guard hold(m_stateLock);
        m_lastSyncAnswer = NowMs();
    }
    m_sessionPending = 0;
    CString p0, p1, p2;
    const int number = ParseAdr(q.GetString(), p0, p1, p2);
    const CString c = "?" + context;
    try {
        // The parameter test comes first and looks for a substring, so it matches "parameter_5" as
        // well as "#parameter_5", whose second part is a station number. For "global", "station"
        // is tested before the folder branch, which would otherwise take it. An address that fits
        // none of them is ignored.
        if (p0.Find("parameter") >= 0)
            OnServerListResult(ListIdParameter, code, number, p0, p1, body, c, q);
        else if (p1 == "station")
            OnServerListResult(ListIdStation, code, number, p0, p1, body, c, q);
        else if (p1 == "folder" || p0 == "global")
            OnServerListResult(ListIdFolder, code, number, p0, p1, body, c, q);
    } catch (...) {
        // An exception from applying an answer ends here as a report. The tests repeat the order
        // of the dispatch above, so the reported name fits the branch that was running.
        const char* name = p0.Find("parameter") >= 0 ? "CServicePointWorker::OnServerParameterResult"
                           : p1 == "station"         ? "CServicePointWorker::OnServerStationResult"
                                                     : "CServicePointWorker::OnServerFolderResult";
        ReportUlvoError((CString(name) + ": " + data + " ctx:" + context).GetString(), "rt_tyvela", 1);
    }
}

// Sends the subscriptions of a new session: data and stream for folders and stations, then the
// parameter lists of selected stations, and last a pending migration. A kind without an open view
// is passed over, and without a station view there are no parameter lists either.
void CServicePointWorker::SubscribeAll()
{
    if (ViewOf(ListIdFolder)) {
        DataCommand(nullptr, -1, "global", "folder", "subsfolder", ListIdFolder, -1, SpCmdOpenSubsData, 0, 0, nullptr,
                    nullptr);
        DataCommand(nullptr, -1, "global", "folder", "subsfolder", ListIdFolder, -1, SpCmdOpenSubsStream, 0, 0,
                    nullptr, nullptr);
    }
    if (const InterPtr<CInterListItem> stations = ViewOf(ListIdStation)) {
        DataCommand(nullptr, -1, "global", "station", "subsstation", ListIdStation, -1, SpCmdOpenSubsData, 0, 0,
                    nullptr, nullptr);
        DataCommand(nullptr, -1, "global", "station", "subsstation", ListIdStation, -1, SpCmdOpenSubsStream, 0, 0,
                    nullptr, nullptr);

        // The parameter lists of the stations this one takes part with.
        const unsigned own = ownStation();
        // Filled from this station's own record. Without that record it stays empty, and the
        // choice below rests on the project type alone.
        CString link;
        bool ownFound = false;
        ForEachListRecord(stations.get(), [&](CDescribe* r) {
            auto* s = static_cast<CDescribeOfStation*>(r);
            if (s->typeDescribe == IDI_EDescribeOfStation && s->gid == own) {
                link = optionOf(s, "link");
                ownFound = true;
            }
        });
        if (!ownFound)
            trace("linkThis: findstation return NULL", nettrace::kError);
        const unsigned type = project::GetType();
        // The lists are collected first and the commands sent after the traversal of the station
        // view has ended.
        std::vector<std::pair<unsigned, CString>> lists; // station number, host
        ForEachListRecord(stations.get(), [&](CDescribe* r) {
            auto* s = static_cast<CDescribeOfStation*>(r);
            // Candidates are the server stations and this station itself, whatever its kind.
            if (s->typeDescribe != IDI_EDescribeOfStation || !(s->isServer() || s->gid == own))
                return;
            // The option link=all takes every candidate, and so does a project type other than 1
            // and 2. Type 1 takes station 1. Type 2 takes station 1 and this one: on station 7
            // with servers 1 and 4 the lists are 1 and 7.
            const bool take = link == "all" || (type == 1 && s->gid == 1) ||
                              (type == 2 && (s->gid == 1 || s->gid == own)) || (type != 1 && type != 2);
            if (!take)
                return;
            const CString host = StationDataHost(s);
            // "?" stands for a host that could not be given; such a station gets no subscription.
            if (host == "?")
                return;
            lists.emplace_back(s->gid, host);
        });
        for (const auto& [number, host] : lists) {
            CString name;
            name.Format("parameter_%u", number);
            // Station 1's list keeps its plain name. Another station's list is "#parameter_7": if
            // it lies on another host, that name is mapped under the alias "parameter_7" and the
            // alias is subscribed; if it lies on the data host, no mapping is needed and
            // "#parameter_7" is subscribed directly.
            if (number != 1) {
                const CString hashed = "#" + name;
                const bool mapped = host != m_dataHost;
                if (mapped)
                    UseMultInternal(hashed, name, host);
                trace(m_dataHost + "\\" + name + " " + host + "\\" + hashed + (mapped ? " maping " : " not maping "));
                if (!mapped)
                    name = hashed;
            }
            // The stored records are asked for when a migration is pending or the migration
            // counter is above 2. Otherwise this list gets its stream alone.
            if (MigrationPending.load() || project::GetMigrationTospRelay() > 2)
                DataCommand(nullptr, -1, name.GetString(), "", ("subs_" + name).GetString(), ListIdParameter, -1,
                            SpCmdOpenSubsData, 0, 0, nullptr, "&block=51200");
            DataCommand(nullptr, -1, name.GetString(), "", ("subs_" + name).GetString(), ListIdParameter, -1,
                        SpCmdOpenSubsStream, 0, 0, nullptr, nullptr);
        }
    }
    // The flag is taken down before the run, not after it, because a copy that falls short sets it
    // to 1 again for the next session. It is also cleared after the loop above, which still reads
    // it.
    if (MigrationPending.exchange(0))
        RunMigrationTospRelay("1", "", "", nullptr);
}

// Asks for the list adr on the host master to be reachable under alias. The same command goes to
// the synchronisation service of the data host and to the scheme client of this instance.
void CServicePointWorker::UseMultInternal(const CString& adr, const CString& alias, const CString& master)
{
    CString data;
    // The three names are encoded because they become values of a query, where a raw separator
    // would split them.
    data.Format("cmd=useMult&master=%s&adr=%s&alias=%s", EncodeAdrName(master.GetString()).GetString(),
                EncodeAdrName(adr.GetString()).GetString(), EncodeAdrName(alias.GetString()).GetString());
    CString context;
    context.Format("host=%s&service=%s&ntf=%d", project::GetNameInstance(), "rt_tyvela", SpCmdUseMult);
    Send(m_dataHost.GetString(), project::const_SyncRelay(), data, context);
    Send(project::GetNameInstance(), "RemoteSchemeClient", data, context);
}

// ---- list results

InterPtr<CInterListItem> CServicePointWorker::ViewOf(int listId) const
{
    // The pointer is read and its reference taken under one hold of the lock, so a change of the
    // member made under that lock cannot come in between. An unknown list id, or a list that is
    // not open, gives a null pointer that callers have to test.
    std::lock_guard hold(m_viewLock);
    CInterListItem* view = listId == ListIdFolder      ? m_folders
                           : listId == ListIdStation   ? m_stations
                           : listId == ListIdParameter ? m_parameters
                                                       : nullptr;
    if (view)
        view->AddRef();
    return InterPtr<CInterListItem>(view);
}

namespace {

// The record of the list view that the answer names, or null.
CDescribe* findRecord(CInterListItem* view, int listId, int number, const CString& subName)
{
    // The traversal is not stopped at a match, so this variable also serves as the mark that makes
    // the remaining calls return at once; the first match wins.
    CDescribe* found = nullptr;
    if (!view || number < 0)
        return nullptr;
    // The sub name is the station number for parameters. An empty one gives 0, which switches the
    // station test off, so the parameter number alone decides.
    const unsigned station = subName.IsEmpty() ? 0u : static_cast<unsigned>(std::atoi(subName.GetString()));
    ForEachListRecord(view, [&](CDescribe* r) {
        if (found)
            return;
        switch (listId) {
        case CServicePointWorker::ListIdFolder:
            if (r->typeDescribe == IDI_EDescribeOfFolder &&
                static_cast<CDescribeOfFolder*>(r)->gid.AsValue() == number)
                found = r;
            break;
        case CServicePointWorker::ListIdStation:
            if (r->typeDescribe == IDI_EDescribeOfStation &&
                static_cast<int>(static_cast<CDescribeOfStation*>(r)->gid) == number)
                found = r;
            break;
        default: {
            auto* p = static_cast<CDescribeOfParameter*>(r);
            if (r->typeDescribe == IDI_EDescribeOfParameter && p->gid.GetIdParameter() == number &&
                (station == 0 || p->gid.GetIdRegistrator() == station))
                found = r;
            break;
        }
        }
    });
    return found;
}

// Reads a record of the kind from a body "?type=json&\r\n..." or "?type=xml&\r\n..."; false for any
// other body.
bool readRecord(int listId, const CString& body, CDescribe* rec)
{
    // The body is one header line, then the record. With "?type=json&\r\n{...}" the line end is at
    // 11 and the record text begins at 13.
    const int lineEnd = body.Find("\r\n");
    if (lineEnd < 0)
        return false;
    // A header line without "?" is accepted too; one is put in front so that the parameter reader
    // finds the type.
    const CString type = param(body.Left(lineEnd).Find('?') >= 0 ? body.Left(lineEnd) : "?" + body.Left(lineEnd),
                               "type");
    // This is a view into the body and not a copy, so it may be used just as long as the body is
    // alive.
    const std::string_view text(body.GetString() + lineEnd + 2, static_cast<std::size_t>(body.GetLength() - lineEnd - 2));
    if (type == "json") {
        if (listId == CServicePointWorker::ListIdFolder)
            recordjson::FolderRecordFromJson(text, static_cast<CDescribeOfFolder*>(rec));
        else if (listId == CServicePointWorker::ListIdStation)
            recordjson::StationRecordFromJson(text, static_cast<CDescribeOfStation*>(rec));
        else
            recordjson::ParameterRecordFromJson(text, static_cast<CDescribeOfParameter*>(rec), true);
        // True says that the type was known and the reader ran; it tells nothing about which
        // fields the text contained.
        return true;
    }
    if (type == "xml") {
        if (listId == CServicePointWorker::ListIdFolder)
            recordxml::FolderRecordFromXml(text, static_cast<CDescribeOfFolder*>(rec));
        else if (listId == CServicePointWorker::ListIdStation)
            recordxml::StationRecordFromXml(text, static_cast<CDescribeOfStation*>(rec));
        else
            recordxml::ParameterRecordFromXml(text, static_cast<CDescribeOfParameter*>(rec), true);
        return true;
    }
    return false;
}

// A list id other than folder or station counts as parameter, the same default that readRecord
// uses.
EInterface kindOf(int listId)
{
    return listId == CServicePointWorker::ListIdFolder    ? IDI_EDescribeOfFolder
           : listId == CServicePointWorker::ListIdStation ? IDI_EDescribeOfStation
                                                          : IDI_EDescribeOfParameter;
}

// Why the service refused a command, empty when it did not. The service writes its refusal at the
// head of the answer's data ("ERROR=<code>&cmd=...&adr=...&msg=<text>") and returns the asker's
// context unchanged; an "ERROR" (else "error") in the context is read as well.
CString refusalOf(const CString& data, const CString& context)
{
    // Both arguments must begin with "?". The result is empty for "not refused", so a refusal
    // without any text has to yield something non-empty as well.
    CString reason = param(context, "ERROR");
    if (reason.IsEmpty())
        reason = param(context, "error");
    if (!reason.IsEmpty())
        return reason;
    // A fallback that is not expected as a real value, so that "ERROR=" with an empty code can be
    // told from no ERROR at all.
    static constexpr char kAbsent[] = "\x01";
    const CString code = param(data, "ERROR", kAbsent);
    if (code == kAbsent)
        return reason;
    reason = param(data, "msg");
    // "?ERROR=5&msg=denied" gives "denied"; "?ERROR=5" alone gives "ERROR=5".
    return reason.IsEmpty() ? "ERROR=" + code : reason;
}

} // namespace

// Takes an answer through a row of filters: signals that are settled on the spot, then commands
// that somebody waits for, then refusals, echoes of the copy and bulk answers. What is left
// reaches ApplyExternal and changes the local view.
void CServicePointWorker::OnServerListResult(int listId, int code, int number, const CString& listName,
                                             const CString& subName, const CString& body, const CString& context,
                                             const CString& data)
{
    const CString line = data.Mid(1) + " ctx=" + context.Mid(1);
    // "copy" is the name under which RunMigrationTospRelay sends its commands.
    const bool copyMode = param(data, "name") == "copy";
    const InterPtr<CInterListItem> held = ViewOf(listId);
    CInterListItem* view = held.get();
    switch (code) {
    case SpCmdOpenSubsData: trace("SubsData result eof " + line); return;
    case SpCmdOpenSubsStream: trace("result subs stream " + line); return;
    case SpCmdUseMult:
        if (listId == ListIdParameter)
            trace("result usemult " + line);
        else
            trace("result unknown signal " + line);
        return;
    case SpCmdGetListEmptyId:
        if (listId == ListIdParameter)
            ApplyEmptyIds(body);
        else
            trace("result unknown signal " + line);
        return;
    // These four codes alone go on past the switch; the other cases return inside it.
    case SpCmdGetData:
    case SpCmdAddData:
    case SpCmdChangeData:
    case SpCmdDeleteData:
        break;
    case SpCmdFireStream:
        // While the server closes, streams into folders and parameters are dropped.
        if (listId == ListIdStation || !IsDataServerClosing())
            FireStream(listId, number, subName, body);
        trace("result fire stream " + line);
        return;
    default: trace("result unknown signal " + line); return;
    }

    // The answer to a waiting command of this process: its result is filled in and it is told
    // through its named event. The dest is an id of the table of waiting commands.
    if (GetQueryParamInt(context.GetString(), "list", 0) != listId) {
        // A list word that differs from this list's id means that the command did not come from
        // the view, so the view is not changed on this path. Without a dest nobody waits and the
        // answer ends with the trace.
        trace("internal result operation " + line);
        const DWORD dest = static_cast<DWORD>(std::strtoul(param(context, "dest").GetString(), nullptr, 10));
        if (dest != 0) {
            CString eventName;
            // The name has to match the one the waiting side created. For dest 17 it is
            // "user.parameter.parameter_5.17" for the list parameter_5 and "user.station.17" for a
            // station.
            if (listId == ListIdParameter)
                eventName.Format("user.%s.%s.%u", "parameter", listName.GetString(), dest);
            else
                eventName.Format("user.%s.%u", subName.GetString(), dest);
            // If the event cannot be opened there is nobody to wake, and the table is not looked
            // at.
            HANDLE waiting = OpenEventA(EVENT_ALL_ACCESS, FALSE, eventName.GetString());
            bool known = false;
            if (waiting) {
                std::lock_guard hold(m_waitingLock);
                auto it = m_waiting.find(dest);
                // The id must also be in the table. An event that exists under the name but has no
                // entry is closed again without being set.
                if (it != m_waiting.end()) {
                    known = true;
                    WaitingResult& r = it->second;
                    r.answered = true;
                    r.error = refusalOf(data, context);
                    // The error text of a folder command is cut to 511 characters.
                    if (listId == ListIdFolder)
                        r.error = r.error.Left(511);
                    // The context is handed back just when the asker requested it with extlist,
                    // and without its leading "?".
                    if (GetQueryParamInt(context.GetString(), "extlist", 0) != 0)
                        r.context = context.Mid(1);
                    // The answer names the record by its number, while the asker gets the local
                    // record id. If the record is not in the view yet, newId keeps its initial
                    // value.
                    if (code == SpCmdAddData && view) {
                        // The view's lock is taken here while m_waitingLock is held. Code that
                        // takes both must keep this order, or two threads can block each other.
                        view->Lock();
                        if (CDescribe* rec = findRecord(view, listId, number, subName))
                            r.newId = static_cast<int>(rec->idRecord);
                        view->Unlock();
                    }
                }
            }
            if (waiting) {
                // Set after the result is complete and m_waitingLock is released, so the woken
                // thread finds the whole result and does not run into the lock.
                if (known)
                    SetEvent(waiting);
                CloseHandle(waiting);
            }
        }
        return;
    }
    // A refused command changed nothing in the service, so nothing may change in the view either.
    if (!refusalOf(data, context).IsEmpty())
        return;
    // Answers to the migration's own commands speak of records that this side has just sent, so
    // they are not applied again. The copy sends no folders, hence the exception.
    if (copyMode && listId != ListIdFolder) {
        trace("mode copy parameters: ignore stream " + line);
        return;
    }
    // A negative number means the answer is about a list and not one record; its body is a block
    // of many records.
    if (code == SpCmdGetData && number < 0 && listId == ListIdParameter) {
        std::vector<SpBlockAddItem> items;
        if (!ParseBlockAdd(body.GetString(), static_cast<std::size_t>(body.GetLength()), items)) {
            trace("In Answer for getData for ID < 0 not finded blockAdd", nettrace::kError);
            return;
        }
        for (const SpBlockAddItem& item : items) {
            // The block holds bare records, so each gets the header line that readRecord expects.
            // SpCmdChangeData fits both new and known records, because ApplyExternal adds what it
            // does not find.
            CString one = "?type=json&\r\n";
            one.Append(item.record.data(), static_cast<int>(item.record.size()));
            ApplyExternal(listId, SpCmdChangeData, item.number, subName, one, line);
        }
        return;
    }
    if (listId == ListIdFolder && IsDataServerClosing())
        return;
    ApplyExternal(listId, code, number, subName, body, line);
}

// Brings one record of the service into the local view. Add and change are treated alike: a record
// that is missing is added, one that exists is overwritten. A deletion needs no body. The line
// argument serves the trace.
void CServicePointWorker::ApplyExternal(int listId, int code, int number, const CString& subName, const CString& body,
                                        const CString& line)
{
    const InterPtr<CInterListItem> held = ViewOf(listId);
    CInterListItem* view = held.get();
    if (!view)
        return;
    CDescribe* incoming = CDescribe::CreateDescribe(kindOf(listId));
    if (!incoming)
        return;
    // Frees the incoming record on each return below. It holds a reference to the pointer, so the
    // release acts on the variable itself. ParameterApplied still uses the record, which is why it
    // runs before the end of the function.
    struct Free {
        CDescribe*& r;
        ~Free() { CDescribe::ReleaseDescribe(r); }
    } free{incoming};
    // A deletion is decided first, so its body is not read.
    const bool read = code == SpCmdDeleteData || readRecord(listId, body, incoming);
    if (!read) {
        trace("external operation unknown type " + line, kRed);
        return;
    }
    // Held from the search to the commit, so that rec stays the record that was found. The lock is
    // not tied to a scope: each return below has to unlock first.
    view->Lock();
    CDescribe* rec = findRecord(view, listId, number, subName);
    if (!rec && code == SpCmdDeleteData) {
        view->Unlock();
        trace(CString(kDeleteMissing.data()) + " " + line);
        return;
    }
    // Asked before the missing record is added, so the rules may be called with a null rec. When
    // they return false they may have changed the options of incoming, and the code below then
    // stores that changed text.
    if (listId == ListIdStation && code == SpCmdChangeData && ownStation() == 1 &&
        ApplyStationCopyRules(view, rec, incoming, line)) {
        view->Unlock();
        return;
    }
    if (!rec) {
        // The reference that AddNewObject returns is not needed and is given back at once.
        if (CDescribe* added = view->AddNewObject(incoming))
            view->ReleaseRecord(added, 0);
        view->Unlock();
        trace("external add " + line);
        // Runs after the unlock, because it goes on to the object tree and may send commands.
        if (listId == ListIdParameter)
            ParameterApplied(static_cast<const CDescribeOfParameter*>(incoming));
        return;
    }
    if (code == SpCmdDeleteData) {
        int next = -1;
        const int done = view->DeleteRecord(static_cast<int>(rec->idRecord), &next);
        view->Unlock();
        trace(done ? "external delete " + line : CString(kDeletePosition.data()) + " " + line);
        return;
    }
    if (listId == ListIdFolder) {
        auto* to = static_cast<CDescribeOfFolder*>(rec);
        auto* from = static_cast<CDescribeOfFolder*>(incoming);
        // Of a folder just the name and the parent are taken over; other fields keep their local
        // values.
        std::memcpy(to->name, from->name, sizeof to->name);
        to->gidParent = from->gidParent;
    } else if (listId == ListIdParameter) {
        auto* to = reinterpret_cast<char*>(rec);
        const auto* from = reinterpret_cast<const char*>(incoming);
        // The head of the local record, 52 bytes, stays as it is. The enable bit is carried over
        // separately, and the commit below happens even when the bodies are equal.
        if (std::memcmp(to + kParameterBodyOffset, from + kParameterBodyOffset, kParameterBodyBytes) != 0)
            std::memcpy(to + kParameterBodyOffset, from + kParameterBodyOffset, kParameterBodyBytes);
        rec->SetStatusBit(CDescribe::StatusEnableWork, incoming->isEnableWork());
    } else {
        auto* to = static_cast<CDescribeOfStation*>(rec);
        auto* from = static_cast<CDescribeOfStation*>(incoming);
        // Everything behind the common base is replaced, options included. The base stays local
        // because it holds idRecord, by which the view knows the record.
        std::memcpy(reinterpret_cast<char*>(to) + sizeof(CDescribe), reinterpret_cast<char*>(from) + sizeof(CDescribe),
                    sizeof(CDescribeOfStation) - sizeof(CDescribe));
    }
    view->CommitRecord(rec, 1);
    view->Unlock();
    trace("external update " + line);
    if (listId == ListIdParameter)
        ParameterApplied(static_cast<const CDescribeOfParameter*>(incoming));
}

void CServicePointWorker::ParameterApplied(const CDescribeOfParameter* parameter)
{
    // A parameter of this station fed by an input of a complex shows where its value comes from:
    // the input's parameter gets the address text of that input.
    const CGID_Input& input = parameter->gidInput;
    // The address text is updated for this station's own parameters alone, and when none of the
    // three parts of the input has the excluded value. The alert subscription below is tried for
    // any parameter.
    if (parameter->gid.GetIdRegistrator() == ownStation() &&
        parameter->gidListInput == CGID_List::GetGID_ListOfComplex() && input.GetIdComplex() != 0xFF &&
        input.GetIdModule() != 0xFF && input.GetIdInput() != 0xFFFF)
        UpdateInputParameterAddress(input.AsValue());
    SubscriptionEnableAlert(parameter);
}

namespace {
// Removes "/key=value" (the value up to the next blank) from an option text; true when it was there.
bool removeOption(char* options, std::size_t size, const char* key)
{
    // The field may lack a terminator, so the length is bounded by its size.
    std::string text(options, strnlen(options, size));
    const std::string token = std::string("/") + key + "=";
    std::size_t at = text.find(token);
    // A match counts at the start or after a blank, so a token inside another option's value is
    // passed over. The "=" in the token keeps "/copy=" from matching "/copyclient=".
    while (at != std::string::npos && at > 0 && text[at - 1] != ' ')
        at = text.find(token, at + 1);
    if (at == std::string::npos)
        return false;
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos)
        end = text.size();
    // The blank that separated it goes with it.
    if (at > 0)
        --at;
    else if (end < text.size())
        ++end;
    // "/a=1 /copy=0 /b=2" becomes "/a=1 /b=2": the erased part runs from the blank before the
    // option up to the blank after it.
    text.erase(at, end - at);
    // The whole field is zeroed first, so no rest of the longer old text stays behind and the last
    // byte remains a terminator.
    std::memset(options, 0, size);
    std::memcpy(options, text.data(), std::min(text.size(), size - 1));
    return true;
}

// Gives "/key=" the value: the value already there is replaced, otherwise " /key=value" is appended;
// the text is cut to its field. True when the text changed.
bool setOption(char* options, std::size_t size, const char* key, const char* value)
{
    // Kept for the comparison at the end. Setting copy to 1 turns "/a=1" into "/a=1 /copy=1", and
    // "/copy=!0 /b=2" into "/copy=1 /b=2".
    const std::string before(options, strnlen(options, size));
    std::string text = before;
    const std::string token = std::string("/") + key + "=";
    std::size_t at = text.find(token);
    while (at != std::string::npos && at > 0 && text[at - 1] != ' ')
        at = text.find(token, at + 1);
    if (at == std::string::npos) {
        text += (text.empty() ? "" : " ") + token + value;
    } else {
        const std::size_t from = at + token.size();
        const std::size_t end = std::min(text.find(' ', from), text.size());
        text.replace(from, end - from, value);
    }
    // The cut comes before the comparison, so a value that does not fit and leaves the old text as
    // it was is reported as no change.
    text.resize(std::min(text.size(), size - 1));
    if (text == before)
        return false;
    std::memset(options, 0, size);
    std::memcpy(options, text.data(), text.size());
    return true;
}
} // namespace

// The configuration server's rules for station records changed in the service while stations
// migrate; true when the change is settled here (nothing else is applied).
bool CServicePointWorker::ApplyStationCopyRules(CInterListItem* view, CDescribe* local, CDescribe* incoming,
                                                const CString& line)
{
    // The caller holds the view's lock. The local record may be null, and incoming may be altered
    // here for the caller to store.
    auto* in = static_cast<CDescribeOfStation*>(incoming);
    const CString name(in->name, static_cast<int>(strnlen(in->name, sizeof in->name)));
    bool present = false;
    const CString flag = optionOf(in, "copy", &present);
    // A value that begins with "!" is a result reported by the station. "!0" is success and "!2"
    // means copied before; anything else is an error, so "!-3" is traced as "ERROR= -3", three
    // parameters short.
    if (present && flag.GetLength() > 0 && flag[0] == '!') {
        const bool success = flag == "!0" || flag == "!2";
        const CString result = success ? CString(flag == "!2" ? "already SUCCESS" : "SUCCESS") : "ERROR= " + flag.Mid(1);
        trace(CString(in->isServer() ? "Registrator " : "Client ") + name + ": migration to spRelay " + result,
              success ? kMagenta : nettrace::kError);
        // A reported failure gets its mark as well as a success. The mark is "r" or "c" followed
        // by the station name.
        AddMigrationMark(CString(in->isServer() ? "r" : "c") + name);
    }
    // This server ignores station updates while its own clients copy.
    bool copyClient = false;
    // The presence of copyclient on the local record of station 1 is what counts, not its value.
    // The result has already been traced and marked by then, so an ignored update still leaves its
    // mark.
    if (const InterPtr<CInterListItem> stations = ViewOf(ListIdStation))
        ForEachListRecord(stations.get(), [&](CDescribe* r) {
            if (r->typeDescribe == IDI_EDescribeOfStation && static_cast<CDescribeOfStation*>(r)->gid == 1)
                optionOf(static_cast<CDescribeOfStation*>(r), "copyclient", &copyClient);
        });
    if (copyClient) {
        trace("ignore external update for serverconfig " + line);
        return true;
    }
    // A station that takes part in the copy (its clients' copy, or the registrators' copy of
    // station 1 in a project of type 2) and has neither copied nor been asked to is asked now: the
    // record kept here gets "/copy=1", which the station reads as its request to migrate.
    const bool copied = present && (flag == "0" || flag == "!0" || flag == "!2");
    const bool takesPart = optionOf(in, "copyclient") == "1" ||
                           (in->gid == 1 && project::GetType() == 2 && optionOf(in, "copyreg") == "1");
    // A request already standing as "1" is not written again, and a station that copied
    // successfully is not asked twice. A station that reported an error is asked once more.
    if (takesPart && !copied && !(present && flag == "1")) {
        // This edits the incoming record, not the local one. It takes effect when the function
        // returns false and ApplyExternal stores that record.
        setOption(in->options, sizeof in->options, "copy", "1");
        CString text;
        text.Format("station %u: /copy=1", static_cast<unsigned>(in->gid));
        trace(text, kMagenta);
    }
    if (!local)
        return false;
    // From here on the local record itself is edited. A finished copy removes its "/copy" option,
    // so the request does not stay on.
    auto* mine = static_cast<CDescribeOfStation*>(local);
    bool changed = false;
    bool localCopy = false;
    optionOf(mine, "copy", &localCopy);
    if (present && localCopy && (flag == "0" || flag == "!0" || flag == "!2"))
        changed |= removeOption(mine->options, sizeof mine->options, "copy");
    bool reg = false;
    // optionOf sets reg on the left of "&&", so the order of the operands matters. The value 0 is
    // what RunMigrationTospRelay sends once it has copied the station list.
    if (mine->gid == 1 && optionOf(in, "copyreg", &reg) == "0" && reg)
        changed |= removeOption(mine->options, sizeof mine->options, "copyreg");
    if (changed) {
        // The local edit is committed and the incoming record dropped; returning true keeps the
        // caller from overwriting the edit.
        view->CommitRecord(local, 1);
        trace("external update " + line);
        return true;
    }
    return false;
}

void CServicePointWorker::SubscriptionEnableAlert(const CDescribeOfParameter* parameter)
{
    // Needed in a project of type 2 with the migration counter above 2; in other cases nothing is
    // subscribed here.
    if (!parameter || project::GetMigrationTospRelay() <= 2 || project::GetType() != 2)
        return;
    if (parameter->streamEnableAlert.words[0] == 0)
        return; // no alert condition
    // The low word is the station and the high word the parameter number: 0x000C0005 is parameter
    // 12 of station 5.
    const DWORD watched = parameter->streamEnableAlert.words[1];
    const unsigned station = watched & 0xFFFFu;
    const unsigned number = watched >> 16;
    // In a project of type 2 the lists of station 1 and of this station are already subscribed by
    // SubscribeAll.
    if (station == 0xFFFFu || station == 0 || station == 1 || station == ownStation())
        return;
    std::vector<unsigned> numbers;
    bool first = false;
    {
        // The numbers are copied out under the lock, so the commands below are sent without
        // holding it.
        std::lock_guard hold(m_alertLock);
        if (!m_alertNumbers.insert(number).second)
            return;
        first = m_alertNumbers.size() == 1;
        numbers.assign(m_alertNumbers.begin(), m_alertNumbers.end());
    }
    CString name;
    name.Format("parameter_%u", station);
    if (first) {
        CTreeObject* tree = TreeObject();
        CTreeObjectNode* node = tree ? tree->GetStationNode(station) : nullptr;
        if (!node || !node->Record()) {
            trace("SubscriptionEnableAlert: findstation return NULL", nettrace::kError);
        } else {
            const CString host = StationDataHost(static_cast<const CDescribeOfStation*>(node->Record()));
            // Without a host no mapping can be made, and the subscription is given up as well.
            if (host == "?")
                return;
            UseMultInternal("#" + name, name, host);
            trace(name + " " + host + "\\#" + name + " maping ");
        }
    }
    // The ids go out as one text separated by commas: numbers 12 and 30 of station 5 give
    // "5/12,5/30".
    CString sub;
    for (unsigned n : numbers) {
        if (!sub.IsEmpty())
            sub += ",";
        sub.AppendFormat("%u/%u", station, n);
    }
    DataCommand(nullptr, -1, name.GetString(), sub.GetString(), ("subs_" + name).GetString(), ListIdParameter, -1,
                SpCmdOpenSubsData, 0, 0, nullptr, nullptr);
}

// Deletes the local parameters whose ids the service reports as free. Unreadable entries are
// traced and the readable ones are still carried out.
void CServicePointWorker::ApplyEmptyIds(const CString& body)
{
    std::vector<SpEmptyIdRange> ranges;
    std::vector<CString> unreadable;
    ParseEmptyIds(body, ranges, unreadable);
    for (const CString& item : unreadable)
        trace(CString(kEmptyIdBad.data()) + item, nettrace::kError);
    trace("eop_getListEmptyId: delete GIDs: " + body, nettrace::kError);
    CTreeObject* tree = TreeObject();
    const InterPtr<CInterListItem> parameters = ViewOf(ListIdParameter);
    if (!tree || !parameters)
        return;
    for (const SpEmptyIdRange& range : ranges) {
        // The records are collected first and deleted afterwards, so that no deletion happens
        // while the tree's nodes are being walked.
        std::vector<CDescribe*> doomed;
        tree->ForEachParameterNode(static_cast<std::uint16_t>(range.station), [&](CTreeObjectNode* node) {
            // The high word of the node id is the parameter number. For an open range, to is
            // UINT_MAX and the upper test does not exclude anything.
            const unsigned number = node->Id() >> 16;
            if (number >= range.from && number <= range.to && node->Record())
                doomed.push_back(node->Record());
        });
        for (CDescribe* rec : doomed) {
            // Locked for one record at a time, so other users of the view get their turn during a
            // long list.
            parameters->Lock();
            int next = -1;
            if (!parameters->DeleteRecord(static_cast<int>(rec->idRecord), &next))
                trace(kEmptyIdPosition.data(), nettrace::kError);
            parameters->Unlock();
        }
    }
}

// Passes a stream from the service to the object of the node it names. An empty body, a missing
// tree or an unknown node ends it silently.
void CServicePointWorker::FireStream(int listId, int number, const CString& subName, const CString& body)
{
    CTreeObject* tree = TreeObject();
    if (!tree || body.IsEmpty())
        return;
    CTreeObjectNode* node = nullptr;
    if (listId == ListIdFolder)
        node = tree->FindFolderNode(static_cast<DWORD>(number));
    else if (listId == ListIdStation)
        node = tree->GetStationNode(static_cast<DWORD>(number));
    else
        node = tree->FindParameterNode(
            CGID_Par(static_cast<std::uint16_t>(std::atoi(subName.GetString())), static_cast<std::uint16_t>(number))
                .AsValue());
    if (!node)
        return;
    try {
        // The kind "0" is followed by the raw bytes of a CValueEvent. The size test keeps the copy
        // inside the body; further bytes are ignored.
        if (body[0] == '0' && static_cast<std::size_t>(body.GetLength()) >= 1 + sizeof(CValueEvent)) {
            CValueEvent event;
            // Copied instead of cast, because the event starts at the second byte of the body and
            // need not be aligned.
            std::memcpy(&event, body.GetString() + 1, sizeof event);
            // The node's object is fetched and used under the tree lock.
            TreeLockGuard hold;
            if (CInterParameter* object = node->Object())
                object->FireEvent(event, nullptr);
        } else if (listId == ListIdParameter && body[0] == textevent::kKind) {
            if (IsDataServerClosing())
                return;
            textevent::TextEvent text;
            if (!textevent::Decode(body.GetString(), static_cast<std::size_t>(body.GetLength()), text))
                return;
            TreeLockGuard hold;
            // The event carries a number and not the text itself, so the text is kept in the node
            // and registered for an id. A node is registered with its first text, and later texts
            // reuse that id. The tree lock is held throughout and covers m_textIds too.
            const char* stored = node->SetText(text.text.c_str());
            DWORD& id = m_textIds[node];
            if (!id)
                id = CValueEvent::RegisterText(stored);
            CValueEvent event;
            event.m_Time = CTimeUlvo(static_cast<LONGLONG>(text.time));
            event.m_Value = id;
            event.m_State = CStateObject(textevent::kStateCode);
            // The list word is the correspondent only for this station's own commands; it is an id
            // of the sender, never an address, so it is passed on to nobody here.
            if (CInterParameter* object = node->Object())
                object->FireEvent(event, nullptr);
            trace("result fire stream(3)");
        }
    } catch (...) {
        // A failure while firing is traced and goes no further, so the caller continues with the
        // next answer.
        trace("catch report fire", nettrace::kError);
    }
}

// ---- waiting commands

DWORD CServicePointWorker::RegisterWaitingCommand()
{
    // Call this before the command is sent. An answer that arrives without an entry in the table
    // does not set the event.
    std::lock_guard hold(m_waitingLock);
    const DWORD id = m_nextWaiting++;
    m_waiting[id] = WaitingResult{};
    return id;
}

bool CServicePointWorker::TakeWaitingResult(DWORD id, WaitingResult& out)
{
    // Hands the result out once: the entry is erased even if no answer has come, which the
    // answered field of the result tells. An answer that comes later finds no entry and is
    // dropped.
    std::lock_guard hold(m_waitingLock);
    auto it = m_waiting.find(id);
    if (it == m_waiting.end())
        return false;
    out = it->second;
    m_waiting.erase(it);
    return true;
}

// ---- migration

void CServicePointWorker::SetMigrationFile(std::string path)
{
    // Set the path before the first AddMigrationMark: the marks are read from the file once, and a
    // later change of path does not read the new file.
    m_migrationFile = std::move(path);
}

void CServicePointWorker::AddMigrationMark(const CString& entry)
{
    std::lock_guard hold(m_migrationLock);
    const std::string path =
        m_migrationFile.empty() ? std::string(project::GetPath()) + "/migrationTospRelay.param" : m_migrationFile;
    // The file is read at the first call alone; after that the list in memory counts. A file that
    // cannot be opened reads as empty text and gives no marks.
    if (!m_marksRead) {
        m_marksRead = true;
        std::ifstream in(path, std::ios::binary);
        std::stringstream all;
        all << in.rdbuf();
        std::string text = all.str();
        // Line breaks of this form can stand inside the list and are removed before it is split at
        // the commas.
        for (std::size_t at; (at = text.find("\r\n\n")) != std::string::npos;)
            text.erase(at, 3);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t comma = text.find(',', start);
            if (comma == std::string::npos)
                comma = text.size();
            // Empty entries, as from two commas in a row or an empty file, are left out.
            if (comma > start)
                m_marks.push_back(text.substr(start, comma - start));
            start = comma + 1;
        }
    }
    const std::string wanted(entry.GetString(), static_cast<std::size_t>(entry.GetLength()));
    // A known mark changes nothing, and the file is not written again.
    if (std::find(m_marks.begin(), m_marks.end(), wanted) != m_marks.end())
        return;
    m_marks.push_back(wanted);
    // Sorted, so the text does not depend on the order in which stations reported: marks "rB" and
    // "cA" give "cA,rB".
    std::sort(m_marks.begin(), m_marks.end());
    std::string joined;
    for (const std::string& m : m_marks)
        joined += (joined.empty() ? "" : ",") + m;
    // Written whole to a temporary file and renamed, so a reader never sees half a list.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            trace(("Open error " + path).c_str(), nettrace::kError);
            return;
        }
        out << joined;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        trace(("Open error " + path).c_str(), nettrace::kError);
}

// Copies this station's parameters into the service and, on station 1 with registrators set, the
// station list too. Returns 1 when the parameters are in the service, now or from an earlier run,
// and 0 if nothing was to be copied, the request was already met or the copy fell short. Without a
// station the own record is looked up. SubscribeAll repeats a copy that fell short.
int CServicePointWorker::RunMigrationTospRelay(const char* copy, const char* registrators, const char* clients,
                                               CDescribeOfStation* station)
{
    // A flag is on for exactly "1"; null, an empty text and other values are off.
    auto set = [](const char* flag) { return flag && std::strcmp(flag, "1") == 0; };
    const unsigned n = ownStation();
    const InterPtr<CInterListItem> stations = ViewOf(ListIdStation);
    const InterPtr<CInterListItem> parameters = ViewOf(ListIdParameter);
    CDescribeOfStation* self = station;
    if (!self && stations)
        ForEachListRecord(stations.get(), [&](CDescribe* r) {
            if (!self && r->typeDescribe == IDI_EDescribeOfStation && static_cast<CDescribeOfStation*>(r)->gid == n)
                self = static_cast<CDescribeOfStation*>(r);
        });
    if (!self) {
        trace("RunMigrationTospRelay: thisStation not found", nettrace::kError);
        return 0;
    }
    trace("RunMigrationTospRelay: initialization", kMagenta);
    // This part stands alone: it sends the station's own record and neither needs nor affects the
    // parameter copy below.
    if (set(clients)) {
        trace("copy mode parameters of clients begin", kMagenta);
        DataCommand(self, static_cast<int>(n), "global", "station", "copy", ListIdStation, -1, SpCmdChangeData, 0, 0,
                    nullptr, nullptr);
    }
    if (!set(copy) && !set(registrators))
        return 0;
    trace("copy mode detecting", kMagenta);
    // The counter is raised to 3 at the end of a complete copy, so above 2 means the parameters
    // are already there.
    const bool done = project::GetMigrationTospRelay() > 2;
    if (done && !set(registrators)) {
        trace("copy mode not begin: migration to spRelay has already been made", nettrace::kError);
        // The request is answered: the station reads "made before" instead of asking again.
        CStoreLockGuard hold;
        // The length is bounded because the field may be full. ApplyStationCopyRules reads the
        // "!2" written here as "already SUCCESS".
        CString options(self->options, static_cast<int>(strnlen(self->options, sizeof self->options)));
        options.Replace("/copy=1", "/copy=!2");
        std::snprintf(self->options, sizeof self->options, "%.255s", options.GetString());
        return 0;
    }
    CString listName;
    // Station 1 gives "parameter_1" and station 7 "#parameter_7", the names that SubscribeAll
    // uses.
    listName.Format("%s%s_%u", n == 1 ? "" : "#", "parameter", n);
    CString subName;
    subName.Format("%u", n);
    // Above zero means the copy is incomplete. It is at least 1 on failure even with no records,
    // so a failed run over an empty list does not pass for a success.
    int shortfall = 0;
    int tried = 0;
    if (!done) {
        // The copy is made whole before anything is deleted: every record of this station is
        // prepared first, and the remote list is cleared only when all of them are at hand and the
        // router takes messages. The counter says "done" only after every record was accepted; a
        // partial copy asks for the migration again at the next session.
        trace("copy mode parameters begin", kMagenta);
        std::vector<CDescribe*> records;
        bool missing = false;
        if (parameters)
            ForEachListRecord(parameters.get(), [&](CDescribe* r) {
                // One null record spoils the whole copy, because the remote list would be cleared
                // without everything at hand to refill it.
                if (!r) {
                    missing = true;
                    return;
                }
                auto* p = static_cast<CDescribeOfParameter*>(r);
                if (r->typeDescribe == IDI_EDescribeOfParameter && p->gid.GetIdRegistrator() == n) {
                    // The reference keeps the record alive after the traversal ends; it is given
                    // back after the copy, on each of the paths below.
                    AddRefDescribeRecord(r);
                    records.push_back(r);
                }
            });
        tried = static_cast<int>(records.size());
        if (!parameters || missing || !HasRouter()) {
            if (missing)
                trace("copy: ERROR " + listName + "\\" + subName + "\\NULLPTR", nettrace::kError);
            shortfall = tried > 0 ? tried : 1;
        } else if (bool accepted = false;
                   DataCommandImpl(nullptr, -1, listName.GetString(), subName.GetString(), "copy", ListIdParameter,
                                   -1, SpCmdDeleteData, 0, 0, nullptr, nullptr, &accepted) &&
                   accepted) {
            // The remote list has been cleared by now, so a record that is not accepted does not
            // end the loop: it is counted, and the rest are still sent.
            for (CDescribe* r : records) {
                auto* p = static_cast<CDescribeOfParameter*>(r);
                bool added = false;
                if (DataCommandImpl(r, p->gid.GetIdParameter(), listName.GetString(), subName.GetString(), "copy",
                                    ListIdParameter, -1, SpCmdAddData, 0, 0, nullptr, nullptr, &added) &&
                    added)
                    trace("copy:" + listName + "\\" + subName + "\\" + p->GetName(), nettrace::kCyan);
                else
                    ++shortfall;
            }
            if (shortfall == 0)
                trace("copy mode parameters eof", kMagenta);
        } else {
            shortfall = tried > 0 ? tried : 1;
        }
        for (CDescribe* r : records)
            ReleaseDescribeRecordRef(r);
    }
    // Also runs when the parameters were copied earlier; shortfall is then 0.
    if (n == 1 && set(registrators)) {
        CString options(self->options, static_cast<int>(strnlen(self->options, sizeof self->options)));
        CString mark;
        // Zero missing gives "/copy=!0", the mark of success, and three missing give "/copy=!-3".
        // It is written into the own record before the stations are sent, so the record goes out
        // with its result.
        mark.Format("/copy=!%d", -shortfall);
        options.Replace("/copy=1", mark.GetString());
        std::snprintf(self->options, sizeof self->options, "%.255s", options.GetString());
        trace("copy mode parameters of registrators begin", kMagenta);
        // The remote station list is emptied before the adds that refill it; in the other order
        // the new records would be lost.
        DataCommand(nullptr, -1, "global", "station", "copy", ListIdStation, -1, SpCmdDeleteData, 0, 0, nullptr,
                    nullptr);
        if (stations)
            ForEachListRecord(stations.get(), [&](CDescribe* r) {
                if (r->typeDescribe == IDI_EDescribeOfStation)
                    DataCommand(r, static_cast<int>(static_cast<CDescribeOfStation*>(r)->gid), "global", "station",
                                "copy", ListIdStation, -1, SpCmdAddData, 0, 0, nullptr, nullptr);
            });
        // The change is made on a copy: the service gets "/copyreg=0", while the local record
        // keeps its option at this point.
        CDescribeOfStation sent = *self;
        CString sentOptions(options);
        sentOptions.Replace("/copyreg=1", "/copyreg=0");
        std::snprintf(sent.options, sizeof sent.options, "%.255s", sentOptions.GetString());
        DataCommand(&sent, static_cast<int>(n), "global", "station", "copy", ListIdStation, -1, SpCmdChangeData, 0, 0,
                    nullptr, nullptr);
    }
    // The counter is left as it was. The pending flag makes SubscribeAll start the copy again at
    // the next new session, with copy set and the other two flags empty.
    if (shortfall) {
        CString text;
        text.Format("migration to spRelay: NOT copy %d parameters from %d", shortfall, tried);
        trace(text, nettrace::kError);
        MigrationPending = 1; // tried again at the next session
        return 0;
    }
    // With the parameters copied earlier there is nothing new to subscribe to.
    if (done)
        return 1;
    // Raised and not lowered, and not before every record was accepted. From 3 on SubscribeAll
    // asks for stored records in each session and a plain copy request is answered with "!2".
    if (project::GetMigrationTospRelay() < 3)
        project::SetMigrationTospRelay(3);
    // The station's own list now lives in the service, so its data is subscribed here without
    // waiting for the next session.
    DataCommand(nullptr, -1, listName.GetString(), "", ("subs_" + listName).GetString(), ListIdParameter, -1,
                SpCmdOpenSubsData, 0, 0, nullptr, nullptr);
    trace("migration to spRelay SUCCESS", kMagenta);
    // A client other than station 1 also needs the records of the server stations, which
    // SubscribeAll does not ask for while the counter is low and no migration is pending.
    if (n != 1 && !self->isServer() && stations) {
        std::vector<unsigned> mandatory;
        ForEachListRecord(stations.get(), [&](CDescribe* r) {
            auto* s = static_cast<CDescribeOfStation*>(r);
            if (r->typeDescribe == IDI_EDescribeOfStation && s->isServer())
                mandatory.push_back(s->gid);
        });
        for (unsigned m : mandatory) {
            CString name;
            name.Format("parameter_%u", m);
            DataCommand(nullptr, -1, name.GetString(), "", ("subs_" + name).GetString(), ListIdParameter, -1,
                        SpCmdOpenSubsData, 0, 0, nullptr, "&block=51200");
        }
    }
    return 1;
}
