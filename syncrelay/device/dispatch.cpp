// The command dispatcher: who sent a record and in which role, the checks of its keys, the
// command, and the answer.
#include "syncrelay/device/handler.h"

#include "syncrelay/device/spclient.h"

#include "runtime/environment/projectenv.h"
#include "tracing/itracepage.h"

#include <csignal>

#include <unistd.h>

namespace syncrelay {

namespace {
const std::uint32_t kCyan = rgb(0, 255, 255);
const std::uint32_t kErrorColour = rgb(255, 128, 128);
// Row 0 counts toward this bound too: commandGetSession compares it with the size of the whole
// table before it adds a row for an unknown relay.
constexpr std::size_t kMaxPeers = 256;
} // namespace

// Works in stages: parse the context, trace, refuse, reset the sender's silence, settle its role,
// run the command, then send the short answer or the error. The m_sender fields, m_resultCode and
// m_answerAddress are members that the command methods read and write, so one record must be
// finished before the next begins. Returns false once a command has cleared releaseRecord because
// it kept the record; the early exits return true.
bool HandlerCommands::dispatchCommand(std::unique_ptr<CommandRecord>& holder)
{
    // The reference follows the record, not the holder: after a command has moved the pointer into
    // a pending request, record.command can still be read for the answer.
    CommandRecord& record = *holder;
    const QString dataText = fromCp1251(record.data);
    // On failure parseContext leaves the m_sender fields as an earlier record set them, so their
    // uses before the early return depend on contextOk.
    const bool contextOk = parseContext(record);
    // An error answer begins with its "ERROR" item; any other text begins with "cmd=".
    const bool isError = record.data.startsWith("ERROR=");
    const bool noCmd = !hasItem(record.data, "cmd");
    const bool fromMyself = contextOk && m_senderHost == m_instanceName && m_senderService == m_serviceName;
    // -2 stands for a sender that is not a relay with this service name, -1 for such a relay
    // without a row in the peer table, and 0 or more for its row.
    m_senderPeerIndex = contextOk && m_senderService == m_serviceName ? peerIndexOf(m_senderHost) : -2;

    // A parked record was already traced when it first arrived; peerTick puts it back in the
    // queue, and a second "Receive" line would look like a second message.
    if (!m_traceQuiet && !record.parked) {
        QString text = QStringLiteral("Receive ");
        if (contextOk)
            text += QStringLiteral("from ") + fromCp1251(m_senderHost) + QLatin1Char('\\') + fromCp1251(m_senderService);
        text += QStringLiteral("  data: ") + dataText;
        QString text2;
        if (!contextOk)
            text2 = QStringLiteral(" ; context: ") + fromCp1251(record.context);
        else if (!m_senderContextRest.isEmpty())
            text2 = QStringLiteral(" ; context: ") + fromCp1251(m_senderContextRest);
        if (!record.content.isEmpty())
            text2 += QStringLiteral(" ; content: ") +
                     fromCp1251(record.content.mid(record.command == CmdFireStream ? 17 : 0, 200));
        const bool bad = !contextOk || noCmd || fromMyself;
        const bool session = contextOk && record.command == CmdGetSession;
        // Session records come with each peer's timer ticks and would flood the page, so they are
        // shown only with m_traceSessions, or in event mode when the cmd item is absent.
        if (!session || m_traceSessions || (m_eventMode && noCmd)) {
            traceText(text + text2, bad ? kErrorColour : rgb(96, 96, 96), m_senderPeerIndex, !contextOk);
        }
    }
    // None of these is answered: without a context there is no current sender to address, and an
    // answer to this device's own message would come straight back to it.
    if (!contextOk || noCmd || fromMyself)
        return true;
    if (!allowedPeer(m_senderHost)) {
        traceText(QStringLiteral("Refused: station \"") + fromCp1251(m_senderHost) +
                      QStringLiteral("\" is not among the allowed peers"),
                  kErrorColour, -1, true);
        return true;
    }
    if (record.command == CmdUnknown) {
        // An error answer about an unknown command is not answered again.
        if (!isError)
            sendToPeer(QByteArray("ERROR=1& CMD not found&data=\"") + record.data + "\"", kErrorColour,
                       m_senderPeerIndex > -2 ? 3 : 1, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
        return true;
    }
    PeerStation* peer = m_senderPeerIndex >= 0 ? m_peers[static_cast<std::size_t>(m_senderPeerIndex)].get() : nullptr;
    // Any accepted record proves that an online peer is alive. An offline peer is not revived
    // here; that takes a getSession, which also restores its subscriptions.
    if (peer && !peer->offline)
        peer->silentTicks = 0;

    bool releaseRecord = true;
    bool hasMasterLink = peer && peer->link;
    bool fromMaster = hasMasterLink && peer->isMaster;
    // A nonzero role word means the two stations can be master and slave to each other, so the row
    // alone does not settle the role and the marker in the context decides. For example, a record
    // with asSlv from a row marked isMaster is handled as a slave's request.
    if (hasMasterLink && peer->roleWord != 0) {
        if (fromMaster && hasItem(m_senderContextRest, "asSlv"))
            fromMaster = false;
        else if (!fromMaster && hasItem(m_senderContextRest, "asMst"))
            fromMaster = true;
    }

    if (isError) {
        // Errors never run a command; a master's error about a forwarded request goes on to the
        // station that asked.
        if (fromMaster)
            relayMasterError(record, holder);
        return true;
    }

    RequestKeys keys;
    parseRequestKeys(dataText, keys, [this](const QString& report) { traceText(report, rgb(255, 0, 0), -1, false); });
    // Both are cleared for every record, since they are members and would otherwise carry the
    // previous command's outcome into this answer. A command that sends its own answer, or none,
    // leaves ResultNoAnswer in place.
    m_answerAddress.clear();
    m_resultCode = ResultNoAnswer;
    QString firstArgument;
    runCommand(record.command, holder, keys, fromMaster, hasMasterLink, releaseRecord, firstArgument);

    const int command = record.command;
    // Kind 0 makes sendToPeer trace the text without sending it, so closing a subscription yields
    // no message to the asker, not even for an error.
    const int kind = command == CmdCloseSubsData || command == CmdCloseSubsStream ? 0 : 1;
    if (m_resultCode == 0 || m_resultCode == ResultNoAnswer) {
        // This relies on the numeric order of the command values: only those below CmdGetData get
        // the short answer from here. With ResultNoAnswer it still goes out if the command left an
        // answer address, which then takes the place of the section.
        if (command < CmdGetData && (m_resultCode == 0 || !m_answerAddress.isEmpty())) {
            const bool subscription = command >= CmdOpenSubsData && command <= CmdCloseSubsStream;
            sendCommand(keys.multitude, m_resultCode == 0 ? keys.section : m_answerAddress,
                        subscription ? -1 : keys.id, command, nullptr, 0, subscription ? &keys.name : nullptr, kind,
                        true, 0);
        }
    } else {
        sendError(keys.multitude, keys.section, keys.id, command, m_resultCode, kind,
                  firstArgument.isEmpty() ? nullptr : &firstArgument, nullptr);
    }
    return releaseRecord;
}

// Checks the keys a command cannot do without and passes it on. The outcome comes back through
// m_resultCode; firstArgument carries the text that goes into an error answer, and releaseRecord
// turns false when the record has been kept.
void HandlerCommands::runCommand(int command, std::unique_ptr<CommandRecord>& holder, RequestKeys& keys,
                                 bool fromMaster, bool hasMasterLink, bool& releaseRecord, QString& firstArgument)
{
    CommandRecord& record = *holder;
    switch (command) {
    // The cases fall through from strict to lax: the three writing commands need section, id and
    // multitude, delete and get need only the multitude, and CmdEnumSectAtMult is passed on
    // unchecked. The first failed check decides the code, so with both section and multitude empty
    // the answer is 9, not 4.
    case CmdAddData:
    case CmdChangeData:
    case CmdDataToNewId:
        if (keys.section.isEmpty()) {
            m_resultCode = 9;
            return;
        }
        // Adding accepts an id of -1 and rejects -2, while the other two writing commands reject
        // every negative id: -1 passes with CmdAddData but gives 12 with CmdChangeData.
        if (command == CmdAddData ? keys.id == -2 : keys.id < 0) {
            m_resultCode = 12;
            return;
        }
        [[fallthrough]];
    case CmdDeleteData:
    case CmdGetData:
        if (keys.multitude.isEmpty()) {
            m_resultCode = 4;
            return;
        }
        [[fallthrough]];
    case CmdEnumSectAtMult:
        handleDataCommand(command, holder, keys, fromMaster ? m_senderPeerIndex : -1, releaseRecord);
        return;
    case CmdOpenSubsData:
    case CmdCloseSubsData:
    case CmdOpenSubsStream:
    case CmdCloseSubsStream:
        if (!fromMaster) {
            m_resultCode = handleSubscription(keys.multitude, keys.sections, command, m_answerAddress, keys.name,
                                              keys.level, &record, &holder, releaseRecord, -1, keys);
        } else if (command != CmdOpenSubsData) {
            // The master confirms a subscription this station forwarded: the asker gets its answer.
            MasterLink* link = m_peers[static_cast<std::size_t>(m_senderPeerIndex)]->link.get();
            const std::int64_t number = matchMasterAnswer(m_senderPeerIndex, true, false, nullptr);
            if (number >= 0 && link && link->pending.count(number)) {
                // The asker is answered with the text of its own parked request, read before
                // dropPending is called for that number.
                const QByteArray requestData = link->pending[number]->record->data;
                sendToPeer(requestData, kCyan, 1, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
                dropPending(*link, number);
            }
        }
        return;
    case CmdGetSession:
        commandGetSession(record, keys, fromMaster, hasMasterLink);
        return;
    case CmdEnumMult:
        commandEnumMult(fromMaster);
        return;
    case CmdUseMult:
        commandUseMult(record, keys, firstArgument);
        return;
    case CmdGetListEmptyId:
        commandGetListEmptyId(record, keys, fromMaster);
        return;
    case CmdFireStream:
        commandFireStream(holder, keys, fromMaster, releaseRecord);
        return;
    case CmdTerminate:
        commandTerminate(record);
        return;
    default:
        (void)firstArgument;
        return;
    }
}

// Answers a session request and brings the sender's row up to date: role word, session time,
// online state. A slave or an unknown relay is answered first; a master's record is itself the
// reply to requestSession, so answering it would keep the two stations exchanging sessions without
// end.
void HandlerCommands::commandGetSession(CommandRecord& record, const RequestKeys& keys, bool fromMaster,
                                        bool hasMasterLink)
{
    int index = m_senderPeerIndex;
    if (!fromMaster || index < 0) {
        // Only -1, a relay with no row, gets a new one; a sender at -2 is another service and just
        // receives the answer.
        if (index == -1 && m_peers.size() < kMaxPeers) {
            auto peer = std::make_unique<PeerStation>();
            peer->host = m_senderHost;
            if (m_devicePage)
                peer->page = m_devicePage->createPage(15000, peer->title(), nullptr);
            {
                // Rows are added under the lock because the store's key resolver can read the
                // table on the store thread.
                std::lock_guard<std::mutex> guard(m_peersLock);
                m_peers.push_back(std::move(peer));
            }
            index = static_cast<int>(m_peers.size()) - 1;
        }
        // The rest of the context is echoed in the answer below, so hisSlv is taken out once it
        // has been noted; otherwise the other station would read it as a statement about itself.
        if (index >= 0 && hasItem(m_senderContextRest, "hisSlv")) {
            m_peers[static_cast<std::size_t>(index)]->roleWord = 2;
            m_senderContextRest.clear();
        }
        const QByteArray context = m_senderContextRest + "&sprelay=2";
        sendToPeer(m_sessionRequest, kCyan, 2, &context, nullptr, nullptr, nullptr, true, CmdUnknown);
        if (index < 0)
            return;
    }
    PeerStation& peer = *m_peers[static_cast<std::size_t>(index)];
    if (fromMaster && peer.roleWord != 2) {
        if (hasItem(m_senderContextRest, "hisSlv")) {
            peer.roleWord = 2;
            peer.isMaster = false;
            m_senderContextRest.clear();
        } else {
            // The condition covers both tests: a word of 1 stays 1, and 0 becomes 1 only when the
            // context has asSlv.
            peer.roleWord = peer.roleWord != 0 || hasItem(m_senderContextRest, "asSlv") ? 1 : 0;
        }
    }
    bool isNew = false;
    // A peer sends the same time for its whole run, so a different one means it was restarted. The
    // first contact counts as new as well, because the stored time is still empty.
    if (hasMasterLink && peer.link && peer.link->sessionTime != keys.time) {
        isNew = true;
        if (!peer.isMaster)
            requestSession(index, false, false);
    }
    if (isNew || peer.offline) {
        traceText(peer.link ? (isNew ? QStringLiteral("New ") : QString()) + QStringLiteral("Session of Master \"") +
                                  fromCp1251(peer.host) + QStringLiteral("\": ") + keys.time
                            : QStringLiteral("Slave \"") + fromCp1251(peer.host) + QStringLiteral("\" ONLINE"),
                  rgb(255, 255, 0), index, false);
        if (hasMasterLink && peer.link) {
            MasterLink& link = *peer.link;
            if (!peer.offline && isNew) {
                // Numbers put in retryNumbers are worked off by the next peerTick, which hands
                // subscriptions back to the queue and resends other requests.
                for (auto& [number, request] : link.pending) {
                    if (request->data.isEmpty() || !request->record)
                        continue;
                    const int command = request->record->command;
                    if (command == CmdOpenSubsData || command == CmdOpenSubsStream || peer.silentTicks == 0)
                        link.retryNumbers.push_back(number);
                    else
                        sendToMaster(CmdUnknown, index, request->data, true, request->context, false, false,
                                     &request->record->content, -1);
                }
            }
            // Skipped on the first session of a master that was taken as online from the start:
            // its stored time is still empty, so there is no earlier session to restore. The new
            // time is stored only after this test.
            if (peer.offline || !link.sessionTime.isEmpty())
                resubscribeMaster(index, isNew);
            link.sessionTime = keys.time;
        }
        peer.offline = false;
        renamePeerPage(index);
        if (index == 0)
            updateCaption();
    }
    // The dispatcher resets the count only for online peers, so a peer that has just come back
    // needs it here, or the next tick could mark it offline again.
    peer.silentTicks = 0;
    (void)record;
}

// Lists the multitudes with masterIndex 0, so those bound to another master by useMult are left
// out. The names are joined by commas in CP1251; with no match the answer still goes out, with
// empty content.
void HandlerCommands::commandEnumMult(bool fromMaster)
{
    m_resultCode = 0;
    if (fromMaster)
        return;
    QByteArray list;
    {
        // The table lock keeps the map from changing during the walk, and each multitude's own
        // lock is held just long enough to read its masterIndex.
        std::lock_guard<std::recursive_mutex> table(m_store->tableLock());
        for (const auto& [name, multitude] : m_store->multitudes()) {
            std::lock_guard<std::recursive_mutex> own(multitude->lock);
            if (multitude->masterIndex == 0)
                list += toCp1251(name) + ",";
        }
    }
    if (!list.isEmpty())
        list.chop(1);
    sendCommand(QString(), QString(), -1, CmdEnumMult, &list, 0, nullptr, 1, true, 0);
}

// Writes the free ids of each section as runs and closes the section with its item count. With six
// items in A of which 0, 1 and 4 hold records, the result is A/2-3,A/5,A/6; a section without
// items gives just A. The caller must hold the multitude's lock.
QString HandlerCommands::listFreeIds(const Multitude& multitude) const
{
    QStringList entries;
    for (const auto& [name, section] : multitude.sections) {
        const int n = static_cast<int>(section->items.size());
        int runStart = -1;
        // The extra round at id == n counts as not free, which closes a run that reaches the last
        // item.
        for (int id = 0; id <= n; ++id) {
            const MultitudeItem* item = id < n ? section->items[static_cast<std::size_t>(id)].get() : nullptr;
            const bool free = id < n && (!item || !item->hasRecord());
            if (free && runStart < 0)
                runStart = id;
            if (!free && runStart >= 0) {
                entries << name + QLatin1Char('/') + QString::number(runStart) +
                               (id - 1 > runStart ? QLatin1Char('-') + QString::number(id - 1) : QString());
                runStart = -1;
            }
        }
        entries << (n == 0 ? name : name + QLatin1Char('/') + QString::number(n));
    }
    return entries.join(QLatin1Char(','));
}

// Works in both directions: a slave gets the list of free ids, and a list from a master is used to
// delete the same ids here, so that both sides have the same gaps.
void HandlerCommands::commandGetListEmptyId(const CommandRecord& record, RequestKeys& keys, bool fromMaster)
{
    if (keys.multitude.isEmpty()) {
        m_resultCode = 4;
        return;
    }
    if (!fromMaster) {
        // findMultitude hands the multitude back locked, so each path that got one has to unlock
        // it. For an unknown name the answer carries no content, which the receiving side ignores.
        Multitude* multitude = m_store->findMultitude(keys.multitude, false);
        QByteArray list;
        if (multitude) {
            list = toCp1251(listFreeIds(*multitude));
            multitude->lock.unlock();
        }
        sendCommand(keys.multitude, QString(), -1, CmdGetListEmptyId, multitude ? &list : nullptr, 0, nullptr, 1, true, 0);
        return;
    }
    if (record.content.isEmpty())
        return;
    QStringList elements = fromCp1251(record.content).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (elements.isEmpty())
        return;
    Multitude* multitude = m_store->findMultitude(localNameOf(m_senderPeerIndex, keys.multitude), false);
    if (!multitude)
        return;
    if (!multitude->sections.empty()) {
        // The master's last entry of a section means "from here on": the local tail goes too.
        for (int i = 0; i < elements.size(); ++i) {
            const QString sectionName = elements[i].section(QLatin1Char('/'), 0, 0);
            // Looks only at the next element, so a section's entries must stand together, as
            // listFreeIds writes them.
            const bool lastOfRun = i + 1 >= elements.size() || elements[i + 1].section(QLatin1Char('/'), 0, 0) != sectionName;
            if (!lastOfRun)
                continue;
            MultitudeSection* section = multitude->findSection(sectionName, false, false);
            const QString idPart = elements[i].section(QLatin1Char('/'), 1);
            bool ok = false;
            const int lastId = idPart.section(QLatin1Char('-'), -1).toInt(&ok);
            // Example: the master ends a section with A/6 and nine items exist here, so the entry
            // becomes A/6-8. With seven items or fewer nothing lies beyond 6 and it stays as it
            // is; a bare A has no number and is left alone too.
            if (section && ok && lastId < static_cast<int>(section->items.size()) - 1)
                elements[i] += QLatin1Char('-') + QString::number(static_cast<int>(section->items.size()) - 1);
        }
        keys.sections = elements;
        deleteLocal(multitude, keys);
        // With the address empty and ResultNoAnswer set, the dispatcher sends the master nothing
        // back for this deletion.
        m_answerAddress.clear();
    }
    multitude->lock.unlock();
    m_resultCode = ResultNoAnswer;
}

// Passes the stream to the local subscribers first and then, unless it came from a master, on to
// the master of a replicated multitude. Subscribers here are thus served even when the master is
// offline.
void HandlerCommands::commandFireStream(std::unique_ptr<CommandRecord>& holder, RequestKeys& keys, bool fromMaster,
                                        bool& releaseRecord)
{
    if (keys.multitude.isEmpty()) {
        m_resultCode = 4;
        return;
    }
    if (keys.section.isEmpty()) {
        m_resultCode = 9;
        return;
    }
    if (keys.id < 0) {
        m_resultCode = 12;
        return;
    }
    m_resultCode = 0;
    // Masters above row 0 use their own name for a multitude, so it is turned into the local alias
    // before the lookup; row 0's names are used unchanged.
    if (fromMaster && m_senderPeerIndex > 0)
        keys.multitude = localNameOf(m_senderPeerIndex, keys.multitude);
    int masterIndex = 0;
    if (Multitude* multitude = m_store->findMultitude(keys.multitude, false)) {
        notifySubscribers(*multitude, keys.section, keys.id, CmdFireStream, holder->content,
                          static_cast<unsigned>(keys.level), keys.name);
        masterIndex = multitude->masterIndex;
        multitude->lock.unlock();
    }
    if (!fromMaster && isReplicated(keys.multitude, masterIndex) && m_peers[static_cast<std::size_t>(masterIndex)]->link) {
        // parkPending empties the holder on success, so the content is reached through this
        // pointer; the record then lives in the link's pending table. On -1 the holder still owns
        // it and releaseRecord stays true.
        CommandRecord* kept = holder.get();
        const std::int64_t number = parkPending(masterIndex, holder);
        if (number >= 0) {
            releaseRecord = false;
            const QByteArray data = buildForwardData(masterIndex, keys, 0, static_cast<unsigned>(keys.level), true);
            sendToMaster(CmdFireStream, masterIndex, data, true, QByteArray(), false, true, &kept->content, number);
        }
    }
}

// Binds a master's multitude to a local alias, adding the peer row or the link where needed.
// Repeating the same binding is harmless and is answered like the first; an alias in use for
// something else gives 18, and a multitude already bound under another alias gives 22.
void HandlerCommands::commandUseMult(const CommandRecord& record, RequestKeys& keys, QString& firstArgument)
{
    // Binding a master's multitude changes what this station replicates: only a client on this
    // station may ask for it.
    if (m_senderHost != m_instanceName) {
        traceText(QStringLiteral("Refused: useMult from \"") + fromCp1251(m_senderHost) + QLatin1Char('"'), kErrorColour,
                  -1, true);
        m_resultCode = ResultNoAnswer;
        return;
    }
    const QByteArray master = toCp1251(keys.master);
    if (keys.multitude.isEmpty() || keys.alias.isEmpty() || master.isEmpty()) {
        m_resultCode = 4;
        return;
    }
    if (m_isSlave && m_peers[0]->host == master) {
        m_resultCode = 20;
        return;
    }
    if (master == m_instanceName) {
        m_resultCode = 21;
        return;
    }
    const int index = peerIndexOf(master);
    const bool hasLink = index > 0 && m_peers[static_cast<std::size_t>(index)]->link;
    if (hasLink) {
        const QString bound = localNameOf(index, keys.multitude);
        if (!bound.isEmpty() && bound != keys.alias) {
            // The section key is reused to carry the master's full name of the multitude into the
            // error answer.
            keys.section = keys.master + QStringLiteral("::") + keys.multitude;
            firstArgument = bound;
            m_resultCode = 22;
            return;
        }
    }
    m_answerAddress.clear();
    bool isNew = false;
    Multitude* multitude = m_store->findMultitude(keys.alias, true, &isNew);
    if (!isNew) {
        // A masterIndex of 0 never matches: such a multitude is local or belongs to row 0's
        // master, so its name cannot serve as an alias.
        const bool same = multitude->masterIndex != 0 &&
                          m_peers[static_cast<std::size_t>(multitude->masterIndex)]->host == master &&
                          remoteNameOf(multitude->masterIndex, keys.alias) == keys.multitude;
        multitude->lock.unlock();
        if (!same) {
            firstArgument = keys.alias;
            m_resultCode = 18;
            return;
        }
    } else {
        if (hasLink) {
            multitude->masterIndex = index;
            // The resolver reads the aliases on the store thread, so even this single insert needs
            // the lock.
            std::lock_guard<std::mutex> guard(m_peersLock);
            m_peers[static_cast<std::size_t>(index)]->link->aliases.insert(keys.alias, keys.multitude);
        } else {
            auto link = std::make_unique<MasterLink>();
            link->aliases.insert(keys.alias, keys.multitude);
            // Index 0 cannot get this far: a slave's own master was turned away with 20, and
            // without a master row 0 has an empty host, which peerIndexOf skips. What remains is a
            // known slave that now becomes a master too, or a station without a row.
            if (index > 0) {
                PeerStation& peer = *m_peers[static_cast<std::size_t>(index)];
                std::lock_guard<std::mutex> guard(m_peersLock);
                peer.link = std::move(link);
                peer.isMaster = true;
                multitude->masterIndex = index;
                requestSession(index, false, false);
            } else {
                auto peer = std::make_unique<PeerStation>();
                peer->host = master;
                peer->link = std::move(link);
                peer->isMaster = true;
                peer->roleWord = 0;
                // Starting as online lets requests go out before the first reply; if none comes,
                // peerTick marks the row offline.
                peer->offline = false;
                if (m_devicePage)
                    peer->page = m_devicePage->createPage(15000, peer->title(), nullptr);
                {
                    std::lock_guard<std::mutex> guard(m_peersLock);
                    m_peers.push_back(std::move(peer));
                }
                multitude->masterIndex = static_cast<int>(m_peers.size()) - 1;
                requestSession(multitude->masterIndex, false, false);
            }
        }
        const auto files = m_store->files();
        // The key has the same form as the one the resolver in the constructor builds,
        // host::remote name, so a file saved under an earlier binding is found again.
        const auto it = files.find(keys.master + QStringLiteral("::") + keys.multitude);
        if (it != files.end())
            m_store->loadWithLocalCopy(it->second, multitude);
        multitude->lock.unlock();
    }
    sendToPeer(record.data, kCyan, 1, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
    // The echo of the request above is the answer, so the dispatcher must not add another.
    m_resultCode = ResultNoAnswer;
}

void HandlerCommands::commandTerminate(const CommandRecord&)
{
    // Only a client on this station may stop the process; from anywhere else it is ignored.
    if (m_senderHost != m_instanceName) {
        traceText(QStringLiteral("Refused: terminate from \"") + fromCp1251(m_senderHost) + QLatin1Char('"'),
                  kErrorColour, -1, true);
        return;
    }
    // SIGKILL cannot be caught and runs no destructors, so this pass is the last chance to write
    // changes to the files.
    m_store->storePass();
    ::kill(::getpid(), SIGKILL);
}

} // namespace syncrelay
