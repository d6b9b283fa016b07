// Traffic with masters: name translation, forwarded request texts and their numbers, the master's
// answers, records taken from a master, change notification and subscriptions.
#include "syncrelay/device/handler.h"
#include "syncrelay/recordchunk.h"

#include "tracing/itracepage.h"

#include <QDataStream>

namespace syncrelay {

namespace {
const std::uint32_t kCyan = rgb(0, 255, 255);
const std::uint32_t kErrorColour = rgb(255, 128, 128);

IdList& wholeList(Multitude& m, bool stream)
{
    return stream ? m.streamSubscribers : m.dataSubscribers;
}
IdList& sectionList(MultitudeSection& s, bool stream)
{
    return stream ? s.streamSubscribers : s.dataSubscribers;
}
IdListVector& idLists(MultitudeSection& s, bool stream)
{
    return stream ? s.idStreamSubscribers : s.idDataSubscribers;
}

bool addSubscriber(IdList& list, int index)
{
    const bool created = !list;
    if (!list)
        list = std::make_unique<std::vector<std::int32_t>>();
    if (std::find(list->begin(), list->end(), index) == list->end())
        list->push_back(index);
    return created;
}
} // namespace

// ---- Names and request texts --------------------------------------------------------------------

QString HandlerCommands::remoteNameOf(int masterIndex, const QString& local) const
{
    if (masterIndex <= 0)
        return local;
    const PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
    return peer.link ? peer.link->aliases.value(local) : QString();
}

QString HandlerCommands::localNameOf(int masterIndex, const QString& remote) const
{
    if (masterIndex <= 0)
        return remote;
    const PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
    if (peer.link)
        for (auto it = peer.link->aliases.constBegin(); it != peer.link->aliases.constEnd(); ++it)
            if (it.value() == remote)
                return it.key();
    return QString();
}

QByteArray HandlerCommands::buildForwardData(int masterIndex, const RequestKeys& keys, unsigned block, unsigned level,
                                             bool withName) const
{
    QString text;
    if (withName)
        text += QStringLiteral("&name=") + keys.multitude;
    if (block)
        text += QStringLiteral("&block=") + QString::number(block);
    if (level)
        text += QStringLiteral("&lvl=") + QString::number(level);
    text += QStringLiteral("&adr=") + remoteNameOf(masterIndex, keys.multitude);
    if (!keys.section.isEmpty()) {
        text += QLatin1Char('/') + keys.section;
        if (keys.id >= 0)
            text += QLatin1Char('/') + QString::number(keys.id);
    }
    return toCp1251(text);
}

std::int64_t HandlerCommands::contextSequence(bool subscriptionKey) const
{
    bool found = false;
    const QByteArray value = itemValue(m_senderContextRest, subscriptionKey ? "toOpSb" : "toWB", &found);
    if (!found)
        return -1;
    // Request numbers are 64-bit: they are read back whole.
    bool ok = false;
    const qlonglong number = value.trimmed().toLongLong(&ok);
    return ok && number >= 0 ? number : -2;
}

void HandlerCommands::dropPending(MasterLink& link, std::int64_t number)
{
    link.pending.erase(number);
    link.retryNumbers.erase(std::remove(link.retryNumbers.begin(), link.retryNumbers.end(), number),
                            link.retryNumbers.end());
}

std::int64_t HandlerCommands::matchMasterAnswer(int masterIndex, bool subscriptionKey, bool drop, QByteArray* content,
                                                QString* name)
{
    const std::int64_t number = contextSequence(subscriptionKey);
    if (number == -1)
        return -1;
    PeerStation& peer = *m_peers[static_cast<std::size_t>(masterIndex)];
    if (number >= 0 && peer.link) {
        auto it = peer.link->pending.find(number);
        if (it != peer.link->pending.end() && it->second->record) {
            CommandRecord& request = *it->second->record;
            parseContext(request);
            if (content)
                *content = request.content;
            if (name)
                *name = fromCp1251(itemValue(request.data, "name"));
            peer.link->retryNumbers.erase(
                std::remove(peer.link->retryNumbers.begin(), peer.link->retryNumbers.end(), number),
                peer.link->retryNumbers.end());
            if (drop)
                dropPending(*peer.link, number);
            return number;
        }
    }
    const QString text = QStringLiteral("Internal Error: Ignored message #%1 of Master \"%2\"")
                             .arg(number)
                             .arg(fromCp1251(peer.host));
    traceText(text, rgb(255, 0, 0), masterIndex, true);
    if (peer.page)
        traceText(text, rgb(255, 0, 0), -1, true);
    return -2;
}

bool HandlerCommands::isReplicated(const QString& name, int masterIndex) const
{
    return masterIndex != 0 || (m_isSlave && !name.startsWith(QLatin1Char('#')));
}

void HandlerCommands::relayMasterError(const CommandRecord& record, std::unique_ptr<CommandRecord>&)
{
    const bool subscription = record.command >= CmdOpenSubsData && record.command <= CmdCloseSubsStream;
    // The pending request of a data command ends with its error; that of getData too.
    if (matchMasterAnswer(m_senderPeerIndex, subscription, true, nullptr) >= 0)
        sendToPeer(record.data, kErrorColour, 1, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
}

// ---- Records from a master -------------------------------------------------------------------------

int HandlerCommands::storeRecord(Multitude& multitude, const QString& sectionName, int id, const QByteArray& data)
{
    MultitudeSection* section = multitude.findSection(sectionName, true, true);
    int code = 0;
    MultitudeItem* item = section->itemAt(id);
    if (item && item->hasRecord()) {
        if (item->localOffset != 0 || !item->hasData() || item->data.size() != data.size())
            code = 1;
        else
            code = item->data == data ? 16 : 1;
    }
    if (code == 16)
        return 16;
    if (static_cast<std::size_t>(id) >= section->items.size())
        section->items.resize(static_cast<std::size_t>(id) + 1);
    auto& slot = section->items[static_cast<std::size_t>(id)];
    if (!slot)
        slot = std::make_unique<MultitudeItem>();
    else if (!data.isEmpty())
        m_store->clearItem(*section, id, false);
    if (!data.isEmpty())
        slot->data = data;
    section->kept = false;
    return code;
}

int HandlerCommands::acceptBlockAdd(Multitude& multitude, RequestKeys& keys, QByteArray& content, bool& lastChunk,
                                    bool notify)
{
    lastChunk = false;
    if (keys.id >= 0) {
        if (keys.section.isEmpty())
            return 9;
        const int code = storeRecord(multitude, keys.section, keys.id, content);
        if (code != 16) {
            notifySubscribers(multitude, keys.section, keys.id, code, content, 0, keys.name);
            multitude.cleared = false;
            multitude.changed = true;
        }
        lastChunk = true;
        return ResultNoAnswer;
    }
    if (!content.startsWith(kRecordChunkHeader)) {
        traceText(QStringLiteral("Error from Master for getData ID or \"?type=blockAdd\r\n\" not recognized in content: ") +
                      fromCp1251(content.left(100)),
                  kErrorColour, m_senderPeerIndex, false);
        return ResultNoAnswer;
    }
    QString badKey;
    const int code = readRecordChunk(
        content,
        [&](const QString& section, int id, const QByteArray& data) {
            const int stored = storeRecord(multitude, section, id, data);
            if (stored == 16)
                return;
            multitude.answerChanged = true;
            if (notify)
                notifySubscribers(multitude, section, id, stored, data, 0, QString());
        },
        lastChunk, badKey);
    if (code == 13)
        keys.section = badKey;
    return code == 0 ? ResultNoAnswer : code;
}

void HandlerCommands::notifySubscribers(Multitude& multitude, const QString& sectionName, int id, int command,
                                        const QByteArray& content, unsigned level, const QString& originatorName,
                                        MultitudeSection* fileSection)
{
    const bool stream = command == CmdFireStream;
    auto& subscriptions = stream ? m_streamSubscriptions : m_dataSubscriptions;
    std::vector<const std::vector<std::int32_t>*> lists;
    if (const IdList& whole = wholeList(multitude, stream))
        lists.push_back(whole.get());
    if (MultitudeSection* section = multitude.findSection(sectionName, false, false)) {
        if (const IdList& list = sectionList(*section, stream))
            lists.push_back(list.get());
        const IdListVector& perId = idLists(*section, stream);
        if (id >= 0 && perId && static_cast<std::size_t>(id) < perId->size() && (*perId)[static_cast<std::size_t>(id)])
            lists.push_back((*perId)[static_cast<std::size_t>(id)].get());
    }
    for (const auto* list : lists) {
        for (const std::int32_t index : *list) {
            if (index < 0 || static_cast<std::size_t>(index) >= subscriptions.size() ||
                !subscriptions[static_cast<std::size_t>(index)])
                continue;
            const Subscription& s = *subscriptions[static_cast<std::size_t>(index)];
            if (s.peer >= 0 && static_cast<std::size_t>(s.peer) < m_peers.size() &&
                m_peers[static_cast<std::size_t>(s.peer)]->offline)
                continue;
            if (s.host == m_senderHost && s.service == m_senderService && s.name == originatorName)
                continue;
            if (static_cast<unsigned>(s.level) > level)
                continue;
            if (fileSection) {
                // Copies: a transfer may end the subscription's entry before the loop goes on.
                const QByteArray host = s.host, service = s.service, context = s.context;
                sendBlockCat(*fileSection, id, command, nullptr, host, service, context);
                continue;
            }
            const QByteArray text = buildCommandText(command, multitude.name, sectionName, id, 0, &s.name, level);
            sendToPeer(text, kCyan, 1, &s.context, &s.host, &s.service, &content, false, command);
        }
    }
}

// ---- Subscriptions -------------------------------------------------------------------------------

QString HandlerCommands::subscribedSectionsText(const Multitude& multitude, bool stream) const
{
    QString text;
    for (const auto& [name, section] : multitude.sections) {
        if (sectionList(*section, stream)) {
            text += name + QLatin1Char(',');
            continue;
        }
        const IdListVector& perId = idLists(*section, stream);
        if (!perId)
            continue;
        int runStart = -1;
        const int n = static_cast<int>(perId->size());
        for (int id = 0; id <= n; ++id) {
            const bool on = id < n && (*perId)[static_cast<std::size_t>(id)] &&
                            !(*perId)[static_cast<std::size_t>(id)]->empty();
            if (on && runStart < 0)
                runStart = id;
            if (!on && runStart >= 0) {
                text += name + QLatin1Char('/') + QString::number(runStart);
                if (id - 1 > runStart)
                    text += QLatin1Char('-') + QString::number(id - 1);
                text += QLatin1Char(',');
                runStart = -1;
            }
        }
    }
    if (text.isEmpty())
        return text;
    text.chop(1);
    return QLatin1Char('/') + text;
}

void HandlerCommands::requestEmptyIds(Multitude& multitude, int masterIndex, const QString& nameAtMaster)
{
    sendToMaster(CmdGetListEmptyId, masterIndex, toCp1251(QStringLiteral("&adr=") + nameAtMaster), true, QByteArray(),
                 false, true, nullptr, -1);
    multitude.emptyIdsRequested = true;
}

bool HandlerCommands::subscribeAtMaster(Multitude& multitude, int masterIndex, bool stream, bool force)
{
    const bool whole = static_cast<bool>(wholeList(multitude, stream));
    const QString sectionsPart = whole ? QString() : subscribedSectionsText(multitude, stream);
    const bool subscribed = whole || !sectionsPart.isEmpty();
    if (!subscribed && !force)
        return false;
    QString data = QStringLiteral("&name=") + multitude.name;
    if (subscribed)
        data += (stream ? QString() : QStringLiteral("&block=51200")) + QStringLiteral("&adr=") +
                remoteNameOf(masterIndex, multitude.name) + sectionsPart;
    const int command = subscribed ? (stream ? CmdOpenSubsStream : CmdOpenSubsData)
                                   : (stream ? CmdCloseSubsStream : CmdCloseSubsData);
    sendToMaster(command, masterIndex, toCp1251(data), true, QByteArray(), false, true, nullptr, -1);
    return subscribed;
}

void HandlerCommands::resubscribeMaster(int masterIndex, bool force)
{
    QStringList names;
    if (masterIndex == 0) {
        std::lock_guard<std::recursive_mutex> table(m_store->tableLock());
        for (const auto& [name, multitude] : m_store->multitudes())
            if (!name.startsWith(QLatin1Char('#')))
                names << name;
    } else if (m_peers[static_cast<std::size_t>(masterIndex)]->link) {
        names = m_peers[static_cast<std::size_t>(masterIndex)]->link->aliases.keys();
    }
    for (const QString& name : names) {
        Multitude* multitude = m_store->findMultitude(name, false);
        if (!multitude)
            continue;
        if (multitude->masterIndex == masterIndex) {
            multitude->emptyIdsRequested = false;
            if (subscribeAtMaster(*multitude, masterIndex, false, force))
                requestEmptyIds(*multitude, masterIndex, remoteNameOf(masterIndex, name));
            subscribeAtMaster(*multitude, masterIndex, true, force);
        }
        multitude->lock.unlock();
    }
}

int HandlerCommands::handleSubscription(const QString& multitudeNameIn, QStringList sections, int command,
                                        QString& answerAddress, const QString& name, int level, CommandRecord* record,
                                        std::unique_ptr<CommandRecord>* holder, bool& releaseRecord,
                                        int subscriptionIndex, const RequestKeys& keys)
{
    const bool open = command == CmdOpenSubsData || command == CmdOpenSubsStream;
    const bool stream = command == CmdOpenSubsStream || command == CmdCloseSubsStream;
    auto& list = stream ? m_streamSubscriptions : m_dataSubscriptions;
    QString multitudeName = multitudeNameIn;
    const QString sectionToKeep = keys.id >= 0 && !sections.isEmpty() ? sections.first() : keys.section;
    int index = subscriptionIndex;
    bool foundForClose = false;
    if (index < 0) {
        for (int i = static_cast<int>(list.size()) - 1; i >= 0; --i) {
            const Subscription* s = list[static_cast<std::size_t>(i)].get();
            if (s && s->host == m_senderHost && s->service == m_senderService && s->name == name) {
                index = i;
                break;
            }
        }
        if (index < 0 && !open) {
            const bool peer = m_senderPeerIndex >= 0 && m_peers[static_cast<std::size_t>(m_senderPeerIndex)]->roleWord != 0;
            return peer ? ResultNoAnswer : 3;
        }
        if (index < 0) {
            auto s = std::make_unique<Subscription>();
            s->host = m_senderHost;
            s->service = m_senderService;
            s->context = m_senderContextRest;
            s->name = name;
            s->multitude = multitudeName;
            s->section = sectionToKeep;
            s->level = level;
            s->peer = m_senderPeerIndex >= 0 && m_peers[static_cast<std::size_t>(m_senderPeerIndex)]->roleWord != 0
                          ? m_senderPeerIndex
                          : -1;
            std::size_t slot = 0;
            while (slot < list.size() && list[slot])
                ++slot;
            if (slot == list.size())
                list.push_back(std::move(s));
            else
                list[slot] = std::move(s);
            index = static_cast<int>(slot);
        } else if (!open) {
            Subscription& s = *list[static_cast<std::size_t>(index)];
            multitudeName = s.multitude;
            sections = s.section.isEmpty() ? QStringList() : s.section.split(QLatin1Char(','));
            level = s.level;
            foundForClose = true;
        } else {
            Subscription& s = *list[static_cast<std::size_t>(index)];
            if (s.multitude != multitudeName || s.section != sectionToKeep) {
                bool release = true;
                RequestKeys none;
                handleSubscription(s.multitude, s.section.isEmpty() ? QStringList() : s.section.split(QLatin1Char(',')),
                                   open ? command + 1 : command, answerAddress, QString(), 0, nullptr, nullptr, release,
                                   index, none);
                s.multitude = multitudeName;
                s.level = level;
                answerAddress.clear();
                s.section = sectionToKeep;
            }
            s.context = m_senderContextRest;
        }
    }

    int result = 0;
    if (multitudeName.isEmpty()) {
        result = 4;
    } else if (Multitude* multitude = m_store->findMultitude(multitudeName, open)) {
        bool changed = false;
        QStringList answerSections;
        bool stop = false;
        if (sections.isEmpty()) {
            IdList& whole = wholeList(*multitude, stream);
            changed = open ? addSubscriber(whole, index) : removeListValue(whole, index);
            answerAddress = QStringLiteral(".");
        } else {
            for (const QString& entry : sections) {
                QString text = entry;
                MultitudeSection* section = nullptr;
                int first = 0;
                int last = -1;
                if (!parseAddressElement(*multitude, section, text, first, last, command, open, 1, false)) {
                    if (first == -1) {
                        answerAddress.clear();
                        result = ResultNoAnswer;
                        stop = true;
                        break;
                    }
                    continue;
                }
                QString entryText = text;
                if (last == -1) {
                    IdList& sl = sectionList(*section, stream);
                    if (open ? addSubscriber(sl, index) : removeListValue(sl, index))
                        changed = true;
                } else {
                    IdListVector& perId = idLists(*section, stream);
                    if (!open && !perId)
                        continue;
                    if (open) {
                        if (section->items.size() <= static_cast<std::size_t>(last))
                            section->items.resize(static_cast<std::size_t>(last) + 1);
                        ensureListSlot(perId, static_cast<std::size_t>(last));
                    }
                    bool rangeChanged = false;
                    for (int id = first; id <= last && static_cast<std::size_t>(id) < perId->size(); ++id) {
                        IdList& l = (*perId)[static_cast<std::size_t>(id)];
                        if (open ? addSubscriber(l, index) : removeListValue(l, index))
                            rangeChanged = true;
                    }
                    entryText += QLatin1Char('/') + QString::number(first);
                    if (last != first)
                        entryText += QLatin1Char('-') + QString::number(last);
                    if (rangeChanged && !sectionList(*section, stream))
                        changed = true;
                }
                if (!open && section->kept)
                    multitude->compactSection(text);
                answerAddress += entryText + QLatin1Char(',');
                answerSections << text;
            }
        }
        if (wholeList(*multitude, stream) && !sections.isEmpty())
            changed = false;
        std::int64_t number = -1;
        if (!stop && (changed || (subscriptionIndex < 0 && record && record->parked == 2)) &&
            isReplicated(multitude->name, multitude->masterIndex) &&
            !(subscriptionIndex >= 0 && keys.multitude == multitude->name)) {
            const int masterIndex = multitude->masterIndex;
            if (open && holder) {
                CommandRecord* kept = holder->get();
                number = parkPending(masterIndex, *holder);
                if (number >= 0) {
                    releaseRecord = false;
                    record = kept;
                }
            }
            const bool offline = m_peers[static_cast<std::size_t>(masterIndex)]->offline;
            if (!(number < 0 && open) && !offline) {
                const QString sectionsPart = sections.isEmpty() ? QString() : subscribedSectionsText(*multitude, stream);
                const bool closeAtMaster = !sections.isEmpty() && sectionsPart.isEmpty();
                const QByteArray context = number >= 0 ? QByteArray("toOpSb=") + QByteArray::number(static_cast<qlonglong>(number)) : QByteArray();
                QString data = QStringLiteral("&name=") + multitude->name;
                int forward = stream ? CmdCloseSubsStream : CmdCloseSubsData;
                if (!closeAtMaster && (open || !sections.isEmpty() || wholeList(*multitude, stream))) {
                    if (masterIndex != 0 && level != 0)
                        data += QStringLiteral("&lvl=") + QString::number(level);
                    data += (stream ? QString() : QStringLiteral("&block=51200")) + QStringLiteral("&adr=") +
                            remoteNameOf(masterIndex, multitude->name) + sectionsPart;
                    forward = stream ? CmdOpenSubsStream : CmdOpenSubsData;
                }
                sendToMaster(forward, masterIndex, toCp1251(data), true, context, false, true, nullptr, number);
                if (forward == CmdOpenSubsData && (!multitude->emptyIdsRequested || (record && record->parked)))
                    requestEmptyIds(*multitude, masterIndex, remoteNameOf(masterIndex, multitude->name));
            }
        }
        if (!answerAddress.isEmpty()) {
            if (number >= 0) {
                answerAddress.clear();
                result = ResultNoAnswer;
            } else {
                answerAddress.chop(1);
                if (command == CmdOpenSubsData && subscriptionIndex < 0)
                    answerGetData(*multitude, answerSections, keys.block, false, false, multitudeName);
                result = answerAddress.isEmpty() ? 0 : ResultNoAnswer;
            }
        }
        multitude->lock.unlock();
    } else {
        traceText(QStringLiteral("ERROR close Subs") + (subscriptionIndex >= 0 ? QStringLiteral("at openSubs") : QString()) +
                      QStringLiteral(": not finded MULTITUDE;; context: ") + fromCp1251(m_senderContextRest),
                  kErrorColour, -1, false);
        result = ResultNoAnswer;
    }
    if (foundForClose) {
        list[static_cast<std::size_t>(index)].reset();
        while (!list.empty() && !list.back())
            list.pop_back();
    }
    return result;
}

} // namespace syncrelay
