// The data commands on this station's copy of a multitude: store, change, move, delete, list
// sections, and the getData answers (one message per record, or record chunks of at most "block"
// bytes: "?type=blockAdd\r\n", then per record a big-endian 16-bit key length, the key
// "<section>/<id>", a 16-bit data length and the data; a 16-bit 0 ends the last chunk).
#include "syncrelay/device/handler.h"
#include "syncrelay/recordchunk.h"

namespace syncrelay {

namespace {
const QByteArray kBlockMarker("?type=blockCat\r\n");
} // namespace

void HandlerCommands::handleDataCommand(int command, std::unique_ptr<CommandRecord>& holder, RequestKeys& keys,
                                        int masterIndex, bool& releaseRecord)
{
    CommandRecord& record = *holder;
    const bool fromMaster = masterIndex >= 0;
    if (masterIndex > 0)
        keys.multitude = localNameOf(masterIndex, keys.multitude);
    Multitude* multitude = nullptr;
    if (!keys.multitude.isEmpty()) {
        const bool create = command == CmdAddData || (fromMaster && command != CmdDeleteData);
        multitude = m_store->findMultitude(keys.multitude, create);
    }

    if (fromMaster && multitude && keys.id >= 0 && record.content.startsWith(kBlockMarker) &&
        (command == CmdAddData || command == CmdChangeData || command == CmdGetData)) {
        // A record kept in a file of its own comes from the master in blocks, pushed or as part of
        // an answer whose end is its last record chunk: each block is written here and its status
        // goes back to the master; the transfer's own aborts end a failed one.
        // The master's status for a block this station relayed for a client comes with the number
        // of that request: the relayed block is written here too and the status goes on to the
        // client (who is then the sender).
        int result = ResultNoAnswer;
        if (command != CmdGetData && hasItem(m_senderContextRest, "toWB")) {
            QByteArray relayed;
            if (matchMasterAnswer(masterIndex, false, true, &relayed) >= 0) {
                const QByteArray masterReply = record.content;
                receiveBlockCat(*multitude, keys, relayed, command, result, true, &masterReply);
            } else if (record.content.startsWith(kBlockMarker + 'S')) {
                // A status of the master's own that names an answered request.
                receiveBlockCat(*multitude, keys, record.content, command, result, true);
            }
        } else {
            receiveBlockCat(*multitude, keys, record.content, command, result, true);
        }
        // Refusals of the record are answered; the transfer's own aborts end everything else.
        m_resultCode = result == 10 || result == 14 || result == 16 ? result : ResultNoAnswer;
        if (m_resultCode == ResultNoAnswer)
            m_answerAddress.clear();
        multitude->lock.unlock();
        return;
    }
    if (fromMaster) {
        // The master answers a forwarded request, or pushes a change.
        const bool keepContent = command == CmdGetData || command == CmdEnumSectAtMult;
        QByteArray requestContent;
        const std::int64_t number =
            matchMasterAnswer(masterIndex, false, command != CmdGetData, keepContent ? nullptr : &requestContent);
        const bool found = number >= 0;
        if (found && !keepContent)
            record.content = requestContent;
        bool lastChunk = false;
        if (command == CmdDeleteData) {
            m_resultCode = deleteLocal(multitude, keys);
        } else if (command == CmdDataToNewId) {
            if (multitude)
                moveData(*multitude, keys);
        } else if (command == CmdEnumSectAtMult) {
            if (found)
                sendCommand(keys.multitude, QString(), -1, CmdEnumSectAtMult, &record.content, 0, nullptr, 1, true, 0);
        } else if (multitude) {
            const bool firstSubscriptionData =
                command == CmdGetData && !found && hasItem(m_senderContextRest, "toOpSb");
            m_resultCode = acceptBlockAdd(*multitude, keys, record.content, lastChunk, !firstSubscriptionData);
            if (lastChunk) {
                multitude->cleared = false;
                if (!multitude->changed)
                    multitude->changed = multitude->answerChanged;
                multitude->answerChanged = false;
                // A whole answer in chunks (a fresh slave's first copy, a forwarded getData) is
                // stored now rather than at the next tick of the store timer: until then the
                // station holds it in memory only. Its bytes are taken here, before the answers
                // below go out under the multitude's lock, so that the store thread writes and
                // syncs the file while they do. Single records pushed one by one are written
                // once the burst they come in is handled (below).
                if (keys.id < 0 && multitude->changed) {
                    m_store->prepareFile(*multitude);
                    emit signal_StoreAllMultToFile();
                }
            }
            if (lastChunk && firstSubscriptionData) {
                const std::int64_t subscription = matchMasterAnswer(masterIndex, true, false, nullptr);
                MasterLink* link = m_peers[static_cast<std::size_t>(masterIndex)]->link.get();
                if (subscription >= 0 && link) {
                    const QByteArray requestData = link->pending[subscription]->record->data;
                    RequestKeys asked;
                    parseRequestKeys(fromCp1251(requestData), asked);
                    QStringList sections = asked.sections;
                    answerGetData(*multitude, sections, asked.block, false, false, keys.multitude);
                    sendToPeer(requestData, rgb(0, 255, 255), 1, nullptr, nullptr, nullptr, nullptr, true, CmdUnknown);
                    dropPending(*link, subscription);
                }
                m_resultCode = ResultNoAnswer;
            } else if (lastChunk && found && command == CmdGetData) {
                // The forwarded getData is complete: its asker gets the data as now held here.
                MasterLink* link = m_peers[static_cast<std::size_t>(masterIndex)]->link.get();
                RequestKeys asked;
                if (link && link->pending.count(number))
                    parseRequestKeys(fromCp1251(link->pending[number]->record->data), asked);
                answerGetData(*multitude, asked.sections, asked.block, true, true, keys.multitude);
                if (link)
                    dropPending(*link, number);
                m_resultCode = ResultNoAnswer;
            }
        }
        if (!found) {
            if (m_resultCode == 0)
                m_resultCode = ResultNoAnswer;
            m_answerAddress.clear();
        } else if (command != CmdDeleteData && command != CmdGetData && command != CmdEnumSectAtMult) {
            if (m_resultCode == ResultNoAnswer)
                m_resultCode = 0;
        }
        if (found && m_resultCode != 0 && m_resultCode != ResultNoAnswer)
            parseContext(record); // an error goes back to the master
        if (multitude) {
            // What the master changed goes to the disk once the queue is drained, in one write
            // for the whole burst, not at the next tick of the store timer; an answer in chunks
            // is written once whole (above), not chunk by chunk.
            const bool answerUnderWay = keys.id < 0 && !lastChunk &&
                                        (command == CmdAddData || command == CmdChangeData || command == CmdGetData);
            if (multitude->changed && !answerUnderWay)
                m_pushedChange = true;
            multitude->lock.unlock();
        }
        return;
    }

    // A status reply to a block transfer this station sends is this station's own business, also
    // for a multitude that belongs to a master.
    if (multitude && record.content.startsWith(kBlockMarker + 'S') &&
        (command == CmdAddData || command == CmdChangeData || command == CmdGetData)) {
        int result = ResultNoAnswer;
        receiveBlockCat(*multitude, keys, record.content, command, result);
        m_resultCode = result;
        multitude->lock.unlock();
        return;
    }
    // From a client or a slave: forwarded when the multitude belongs to a master.
    int target = -1;
    if (multitude && multitude->masterIndex != 0)
        target = multitude->masterIndex;
    else if (isReplicated(keys.multitude, 0) && !keys.multitude.isEmpty())
        target = 0;
    if (target >= 0 && !m_peers[static_cast<std::size_t>(target)]->link)
        target = -1;
    if (target >= 0 && multitude && (command == CmdAddData || command == CmdChangeData) &&
        record.content.startsWith(kBlockMarker) && relayBlockCat(*multitude, keys, record.content, command)) {
        // A block of a sender whose transfer another one took over.
        m_resultCode = ResultNoAnswer;
        multitude->lock.unlock();
        return;
    }
    if (target >= 0) {
        CommandRecord* kept = holder.get();
        const std::int64_t number = parkPending(target, holder);
        if (number >= 0) {
            releaseRecord = false;
            const bool withName = command != CmdGetData && command != CmdEnumSectAtMult;
            const QByteArray data =
                buildForwardData(target, keys, command == CmdGetData ? 51200u : keys.block, 0, withName);
            const QByteArray context = QByteArray("toWB=") + QByteArray::number(static_cast<qlonglong>(number));
            sendToMaster(command, target, data, true, context, false, true, &kept->content, number);
        } else if (command == CmdGetData && multitude) {
            m_resultCode = answerGetData(*multitude, keys.sections, keys.block, true, true, keys.multitude);
        } else if (command == CmdEnumSectAtMult) {
            m_resultCode = answerSectionList(multitude, keys.multitude);
        }
        if (multitude)
            multitude->lock.unlock();
        return;
    }

    if (keys.block != 0 && multitude &&
        (command == CmdAddData || command == CmdChangeData || command == CmdGetData)) {
        int result = ResultNoAnswer;
        if (receiveBlockCat(*multitude, keys, record.content, command, result)) {
            m_resultCode = result;
            multitude->lock.unlock();
            return;
        }
    }
    switch (command) {
    case CmdEnumSectAtMult:
        m_resultCode = answerSectionList(multitude, keys.multitude);
        break;
    case CmdDeleteData:
        m_resultCode = deleteLocal(multitude, keys);
        break;
    case CmdChangeData:
    case CmdDataToNewId:
    case CmdGetData:
        if (!multitude) {
            m_resultCode = 7;
            break;
        }
        if (command == CmdDataToNewId)
            m_resultCode = moveData(*multitude, keys);
        else if (command == CmdGetData)
            m_resultCode = answerGetDataLocal(*multitude, keys);
        else
            m_resultCode = storeRecordLocal(*multitude, record.content, command, keys);
        break;
    case CmdAddData:
        m_resultCode = storeRecordLocal(*multitude, record.content, command, keys);
        break;
    default:
        break;
    }
    if (multitude)
        multitude->lock.unlock();
}

int HandlerCommands::storeRecordLocal(Multitude& multitude, QByteArray& content, int command, RequestKeys& keys)
{
    MultitudeSection* section = multitude.findSection(keys.section, command == CmdAddData, true);
    if (!section)
        return 10;
    if (keys.id < 0) {
        std::size_t free = 0;
        while (free < section->items.size() && section->items[free])
            ++free;
        keys.id = static_cast<int>(free);
    } else {
        const MultitudeItem* item = section->itemAt(keys.id);
        const bool exists = item && item->hasRecord();
        if (command == CmdAddData && exists)
            return 16;
        if (command == CmdChangeData && !exists)
            return 14;
    }
    if (static_cast<std::size_t>(keys.id) >= section->items.size())
        section->items.resize(static_cast<std::size_t>(keys.id) + 1);
    auto& slot = section->items[static_cast<std::size_t>(keys.id)];
    if (!slot)
        slot = std::make_unique<MultitudeItem>();
    else if (!content.isEmpty())
        m_store->clearItem(*section, keys.id, false);
    if (!content.isEmpty()) {
        slot->data = content;
        notifySubscribers(multitude, section->name, keys.id, command, content, 0, keys.name);
        content.clear();
        multitude.cleared = false;
        section->kept = false;
        multitude.changed = true;
    }
    return 0;
}

int HandlerCommands::moveData(Multitude& multitude, const RequestKeys& keys)
{
    MultitudeSection* section = multitude.findSection(keys.section, false, false);
    if (!section)
        return 10;
    if (keys.newId < 0)
        return 1;
    const MultitudeItem* target = section->itemAt(keys.newId);
    if (target && target->hasRecord())
        return 5;
    if (static_cast<std::size_t>(keys.newId) >= section->items.size())
        section->items.resize(static_cast<std::size_t>(keys.newId) + 1);
    std::unique_ptr<MultitudeItem> moved;
    if (static_cast<std::size_t>(keys.id) < section->items.size())
        moved = std::move(section->items[static_cast<std::size_t>(keys.id)]);
    section->items[static_cast<std::size_t>(keys.newId)] = std::move(moved);
    // The saved file must show the move.
    multitude.changed = true;
    return 0;
}

bool HandlerCommands::parseAddressElement(Multitude& multitude, MultitudeSection*& section, QString& text, int& first,
                                          int& last, int command, bool create, int kind, bool markChanged)
{
    const QStringList parts = text.split(QLatin1Char('/'));
    text = parts.at(0).trimmed();
    first = 0;
    last = -1;
    section = text.isEmpty() ? nullptr : multitude.findSection(text, create, markChanged);
    if (!section) {
        if (command != CmdDeleteData)
            sendError(multitude.name, text, -1, command, 10, kind, nullptr, &text);
        return false;
    }
    if (parts.size() > 1 && !parts.at(1).trimmed().isEmpty()) {
        const QStringList range = parts.at(1).trimmed().split(QLatin1Char('-'));
        bool ok1 = false;
        bool ok2 = true;
        int a = range.at(0).trimmed().toInt(&ok1);
        int b = a;
        if (range.size() > 1)
            b = range.at(1).trimmed().toInt(&ok2);
        if (!ok1 || !ok2 || a < 0 || b < 0) {
            const QString address = text + QLatin1Char('/') + parts.at(1).trimmed();
            sendError(multitude.name, text, -1, command, 12, kind, nullptr, &address);
            first = -1;
            return false;
        }
        first = std::min(a, b);
        last = std::max(a, b);
    }
    return true;
}

int HandlerCommands::deleteLocal(Multitude* multitude, RequestKeys& keys)
{
    if (!multitude)
        return 0;
    keys.id = -1;
    const bool byList = !keys.sections.isEmpty();
    bool badElement = false;
    QStringList elements = keys.sections;
    if (!byList)
        for (const auto& [name, section] : multitude->sections)
            elements << name;
    for (int e = 0; e < elements.size(); ++e) {
        QString text = elements.at(e);
        MultitudeSection* section = nullptr;
        int first = 0;
        int last = -1;
        if (!parseAddressElement(*multitude, section, text, first, last, CmdDeleteData, false, 1, true)) {
            if (first == -1) {
                m_answerAddress.clear();
                badElement = true;
                break;
            }
            continue;
        }
        m_answerAddress += text;
        const bool whole = last == -1;
        if (whole) {
            first = 0;
            last = static_cast<int>(section->items.size()) - 1;
        } else {
            m_answerAddress += QStringLiteral("/ ") + QString::number(first);
            if (last > first)
                m_answerAddress += QLatin1Char('-') + QString::number(last);
        }
        if (byList && e + 1 < elements.size())
            m_answerAddress += QLatin1Char(',');
        for (int id = first; id <= last && static_cast<std::size_t>(id) < section->items.size(); ++id) {
            if (!section->items[static_cast<std::size_t>(id)])
                continue;
            notifySubscribers(*multitude, section->name, id, CmdDeleteData, QByteArray(), 0, keys.name);
            m_store->clearItem(*section, id, true);
            multitude->changed = true;
        }
        if (whole)
            multitude->compactSection(text);
    }
    if (!byList)
        multitude->cleared = true;
    // A bad element was answered with its error alone: no success answer follows it.
    if (badElement)
        return ResultNoAnswer;
    return m_answerAddress.isEmpty() ? 0 : ResultNoAnswer;
}

int HandlerCommands::answerSectionList(Multitude* multitude, const QString& name)
{
    QByteArray list;
    if (multitude)
        for (const auto& [sectionName, section] : multitude->sections)
            list += (list.isEmpty() ? QByteArray() : QByteArray(",")) + toCp1251(sectionName);
    sendCommand(name, QString(), -1, CmdEnumSectAtMult, &list, 0, nullptr, 1, true, 0);
    return 0;
}

int HandlerCommands::answerGetDataLocal(Multitude& multitude, const RequestKeys& keys)
{
    return answerGetData(multitude, keys.sections, keys.block, true, true, keys.multitude);
}

int HandlerCommands::answerGetData(Multitude& multitude, const QStringList& sections, unsigned block, bool answerFlag,
                                   bool reportMissing, const QString& requestMultitude)
{
    QByteArray chunk;
    // A chunk is built in place: room for a whole one is taken once and kept from chunk to chunk
    // (a reserved buffer keeps its room when it is emptied).
    auto restart = [&] {
        if (chunk.capacity() < static_cast<int>(block))
            chunk.reserve(static_cast<int>(block));
        chunk.resize(0);
        chunk.append(kRecordChunkHeader);
    };
    auto flush = [&] {
        sendCommand(multitude.name, QString(), -1, CmdGetData, &chunk, 0, nullptr, 1, answerFlag, 0);
        restart();
    };
    if (block)
        restart();
    QStringList entries = sections;
    if (entries.isEmpty())
        for (const auto& [name, section] : multitude.sections)
            entries << name;
    bool foundAny = false;
    for (const QString& entry : entries) {
        QString text = entry;
        MultitudeSection* section = nullptr;
        int first = 0;
        int last = -1;
        if (!parseAddressElement(multitude, section, text, first, last, CmdGetData, false, reportMissing ? 1 : 0,
                                 false)) {
            if (first == -1)
                break;
            continue;
        }
        const bool ranged = last != -1;
        if (!ranged)
            last = static_cast<int>(section->items.size()) - 1;
        bool found = false;
        QByteArray keyPrefix; // "<section>/" in Windows-1251, made with the section's first record
        for (int id = first; id <= last && static_cast<std::size_t>(id) < section->items.size(); ++id) {
            MultitudeItem* item = section->items[static_cast<std::size_t>(id)].get();
            if (!item)
                continue;
            QByteArray data = item->data;
            if (!item->hasData() && !item->blockMarker && item->localOffset > 0) {
                const QByteArray local = m_store->readLocalRecord(multitude, *item);
                if (local.startsWith(kBlockMarker)) {
                    // A record in a file of its own: its name comes back into memory.
                    item->data = local.mid(kBlockMarker.size());
                    item->blockMarker = true;
                    item->localOffset = 0;
                    item->localSize = 0;
                } else {
                    data = local;
                }
            }
            if (item->blockMarker) {
                // A record kept in a file of its own goes by block transfer.
                found = foundAny = true;
                sendBlockCat(*section, id, CmdGetData, nullptr, m_senderHost, m_senderService, m_senderContextRest);
                continue;
            }
            if (data.isEmpty())
                continue;
            found = foundAny = true;
            if (!block || static_cast<unsigned>(data.size()) > block) {
                sendCommand(multitude.name, section->name, id, CmdGetData, &data, 0, nullptr, 1, answerFlag, 0);
                continue;
            }
            if (keyPrefix.isEmpty())
                keyPrefix = toCp1251(section->name) + '/';
            const unsigned recordSize = static_cast<unsigned>(chunkRecordSize(keyPrefix, id, data));
            if (static_cast<unsigned>(chunk.size()) + recordSize > block)
                flush();
            appendChunkRecord(chunk, keyPrefix, id, data);
        }
        if (!found && reportMissing) {
            if (ranged)
                sendError(requestMultitude, entry, -1, CmdGetData, 13, 1, nullptr, nullptr);
            else
                sendError(requestMultitude, section->name, -1, CmdGetData, 11, 1, nullptr, nullptr);
        }
    }
    if (!block)
        return foundAny || !reportMissing ? 0 : 8;
    if (static_cast<unsigned>(chunk.size()) + 2 > block)
        flush();
    chunk.append('\0').append('\0');
    sendCommand(multitude.name, QString(), -1, CmdGetData, &chunk, 0, nullptr, 1, answerFlag, 0);
    return 0;
}

} // namespace syncrelay
