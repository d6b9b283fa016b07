/*
 * Decides which stations this one links to and turns that into connection records in the
 * registrator list. KeepConnectionRecords drives the rest: it copies the station list, fills one
 * StationLinkView from its own settings and the option texts, then asks NeedsConnectionRecord
 * whether a station gets a record and StationLinked whether that record is enabled. Those two
 * functions read only their arguments, so the view must be complete before the first question.
 * CGID_UserUlvo must already hold this station's data, or nothing is done.
 */
#include "dataserver/supervision/stationlinks.h"

#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/stationoneport.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/storelock.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

std::string lower(std::string text)
{
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char can hold for non-ASCII text.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Whether a list of numbers "a,b,c" (or "all" for every server) names the station.
bool listNames(const std::string& list, unsigned station, bool isServer)
{
    // The added commas make whole numbers match: station 2 is looked up as ",2,", which is in
    // ",2,13," but not in ",12,13,".
    const std::string wrapped = "," + lower(trimmed(list)) + ",";
    if (wrapped == ",all,")
        return isServer;
    return wrapped.find("," + std::to_string(station) + ",") != std::string::npos;
}

// Differs from listNames in that "all" drops every station, server or not. An empty list becomes
// ",," and drops none.
bool listDrops(const std::string& list, unsigned station)
{
    const std::string wrapped = "," + lower(trimmed(list)) + ",";
    return wrapped == ",all," || wrapped.find("," + std::to_string(station) + ",") != std::string::npos;
}

// The field is zeroed first and at most N - 1 characters are copied, so the text always ends in a
// zero. A null source gives an empty text.
template <std::size_t N>
void copyText(char (&to)[N], const char* from, std::size_t limit)
{
    std::memset(to, 0, N);
    std::strncpy(to, from ? from : "", std::min(limit, N - 1));
}

} // namespace

std::string StationOption(const char* text, const char* key)
{
    if (!text || !key)
        return {};
    const std::string t(text);
    const std::string k = lower(key);
    std::size_t at = 0;
    while ((at = t.find('/', at)) != std::string::npos) {
        const std::size_t nameBegin = at + 1;
        std::size_t nameEnd = nameBegin;
        while (nameEnd < t.size() && t[nameEnd] != '=' && t[nameEnd] != ' ' && t[nameEnd] != '/')
            ++nameEnd;
        if (lower(t.substr(nameBegin, nameEnd - nameBegin)) == k) {
            // The first option with the name settles the result: without "=" it counts as empty,
            // and later ones are not looked at.
            if (nameEnd >= t.size() || t[nameEnd] != '=')
                return {};
            const std::size_t valueBegin = nameEnd + 1;
            // The value runs to the next blank followed by a slash, so it may itself hold blanks
            // or slashes. In "/link=2,3 /nolink=4" the value of "link" is "2,3".
            std::size_t valueEnd = t.find(" /", valueBegin);
            if (valueEnd == std::string::npos)
                valueEnd = t.size();
            return trimmed(t.substr(valueBegin, valueEnd - valueBegin));
        }
        // Going on from the end of the name, not past it, lets a slash that ended this name start
        // the next one.
        at = nameEnd;
    }
    return {};
}

bool StationLinked(const StationLinkView& view, unsigned station, bool stationIsServer)
{
    // Station 1 skips both lists here, so "nolink" cannot drop it. Only when own is 1 and config
    // is another number does it go through the lists like the rest.
    if (station == 1 && !(view.own == 1 && view.config != 1))
        return true;
    if (trimmed(view.ownLink).empty() || !listNames(view.ownLink, station, stationIsServer))
        return false;
    return !listDrops(view.ownNoLink, station) && !listDrops(view.station1NoLink, station);
}

std::vector<std::string> ParseAddressPrefixes(const std::string& setting)
{
    std::vector<std::string> prefixes;
    std::string item;
    // Separators in a row leave the item empty, and it is skipped. "10.1.; 10.2.,10.3." gives
    // "10.1." and "10.2."; the third is discarded.
    auto flush = [&] {
        if (!item.empty() && prefixes.size() < 2)
            prefixes.push_back(item);
        item.clear();
    };
    for (char c : setting) {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c)))
            flush();
        else
            item += c;
    }
    // The last item has no separator behind it and would be lost without this call.
    flush();
    return prefixes;
}

bool NeedsConnectionRecord(const StationLinkView& view, unsigned station, bool stationIsServer,
                           const std::string& realAddress)
{
    if (view.own != view.config) {
        if (station == view.config || station == view.own || stationIsServer)
            return true;
        // An empty prefix would be found in every address: the list never holds one.
        for (const std::string& prefix : view.addressPrefixes)
            if (!prefix.empty() && !realAddress.empty() && realAddress.find(prefix) != std::string::npos)
                return true;
        return false;
    }
    return station == 1;
}

// Returns the number of records added; records that were only changed are not counted. It is 0
// when a list or this station's data is missing.
int KeepConnectionRecords(CInterListItem* stations, CInterListItem* registrators, std::vector<CDescribe*>& added)
{
    if (!stations || !registrators || !CGID_UserUlvo::sm_pInfoThis)
        return 0;
    const CRegInfoStation& self = *CGID_UserUlvo::sm_pInfoThis;
    const CRegInfoStation* config = CGID_UserUlvo::sm_pInfoConfig;
    StationLinkView view;
    view.own = static_cast<unsigned>(self.Ид);
    view.config = static_cast<std::uint32_t>(CGID_UserUlvo::sm_ConfigServerId);
    view.addressPrefixes = ParseAddressPrefixes(project::DeploymentSetting(kLinkAddressPrefixesSetting).GetString());
    // The real address takes part only in the project's compatibility modes.
    const bool readRealAddress =
        !view.addressPrefixes.empty() && (project::Getwks9compatible() || project::Getwks10compatible());

    std::vector<CDescribeOfStation> known;
    ForEachListRecord(stations, [&](CDescribe* r) { known.push_back(*static_cast<CDescribeOfStation*>(r)); });
    // A full pass of its own, because the first station handled below may already need the options
    // of this station and of station 1, wherever they stand in the list.
    for (const CDescribeOfStation& s : known) {
        if (s.gid == view.own) {
            view.ownLink = StationOption(s.options, "link");
            view.ownNoLink = StationOption(s.options, "nolink");
        }
        if (s.gid == 1)
            view.station1NoLink = StationOption(s.options, "nolink");
    }
    // The type filter is what makes the later casts to CDescribeOfComputer valid.
    std::vector<CDescribe*> connections;
    ForEachListRecord(registrators, [&](CDescribe* r) {
        if (r->typeDescribe == IDI_EDescribeOfComputer)
            connections.push_back(r);
    });
    // A number missing from the station list is no server, so "all" does not link it.
    auto isServer = [&](unsigned station) {
        for (const CDescribeOfStation& s : known)
            if (s.gid == station)
                return s.isServer();
        return false;
    };

    int count = 0;
    for (const CDescribeOfStation& s : known) {
        const std::string real = readRealAddress ? std::string(static_cast<const char*>(s.GetRealIPAddress())) : "";
        if (!NeedsConnectionRecord(view, s.gid, s.isServer(), real))
            continue;
        CDescribeOfComputer* match = nullptr;
        {
            // A record whose enable flag, port or address changes is told to its list.
            CStoreLockGuard hold;
            std::vector<CDescribe*> changed;
            for (CDescribe* r : connections) {
                auto* c = static_cast<CDescribeOfComputer*>(r);
                // Enable flags of all connection records are refreshed in the pass for this
                // station; other passes only look for their match.
                if (s.gid == view.own) {
                    const bool linked = StationLinked(view, c->gid, isServer(c->gid));
                    if (c->isEnableWork() != linked) {
                        c->SetStatusBit(CDescribe::StatusEnableWork, linked);
                        changed.push_back(c);
                    }
                }
                if (c->gid == s.gid)
                    match = c;
            }
            // Called only with a match. The new address is cut to 29 characters before the
            // comparison, otherwise a longer one would differ from the stored text on every run
            // and be committed each time.
            auto place = [&](std::int32_t port, const char* address) {
                char text[sizeof match->ipAddress];
                copyText(text, address, 29);
                if (match->ipPort == port && std::strcmp(match->ipAddress, text) == 0)
                    return;
                match->ipPort = port;
                std::memcpy(match->ipAddress, text, sizeof text);
                // A record whose flag has already changed is in the list, and must not be
                // committed twice.
                if (std::find(changed.begin(), changed.end(), match) == changed.end())
                    changed.push_back(match);
            };
            // Station 1's address comes from the configuration data, even when this station is
            // station 1. Existing records of other far stations keep their port and address.
            if (match && s.gid == 1 && config)
                place(StationOnePort(), config->m_Address);
            else if (match && s.gid == view.own)
                place(self.m_Port, self.m_Address);
            for (CDescribe* r : changed)
                registrators->CommitRecord(r, 1);
        }
        if (match)
            continue;
        auto* image = static_cast<CDescribeOfComputer*>(CDescribe::CreateDescribe(IDI_EDescribeOfComputer));
        image->gid = s.gid;
        image->type = s.gid == view.own ? CDescribeOfComputer::KindListener : CDescribeOfComputer::KindOutgoing;
        const std::string address = static_cast<const char*>(s.GetRealIPAddress());
        copyText(image->ipAddress, address.c_str(), 29);
        copyText(image->name, s.name, 79);
        image->ipPort = s.ipPort;
        // This station's own port and address replace those from the station list.
        if (s.gid == view.own) {
            image->ipPort = self.m_Port;
            copyText(image->ipAddress, self.m_Address, 29);
        }
        image->SetStatusBit(CDescribe::StatusEnableWork, StationLinked(view, s.gid, s.isServer()));
        CDescribe* image0 = image;
        if (CDescribe* rec = registrators->AddNewObject(image)) {
            added.push_back(rec);
            // Also remembered here, so a second entry with the same number finds this record and
            // adds no duplicate.
            connections.push_back(rec);
            ++count;
        }
        // The creating reference is given up whether or not the list accepted the record; from
        // here on only the pointer returned by the list is used.
        CDescribe::ReleaseDescribe(image0);
    }
    return count;
}
