// Records kept in files of their own travel in blocks of 10240 bytes, one block per message (the
// packets: syncrelay/blockpacket.h).
//
// A slave relays a client's blocks for a multitude of its master: each block goes on to the master,
// and the master's status for it comes back with the request's number; the slave then writes the
// block into a file of its own as well and passes the master's status on. The record is complete
// when the master has it whole. Blocks the master pushes (a record finished there) are written the
// same way with the slave's own status going back to the master.
//
// Nothing from the peer is trusted: the name must be a plain file name part, a block is at most
// 10240 bytes, the block count is bounded by the largest record this station accepts, the block
// index must lie inside the count, and a transfer whose sender stays silent for four peer ticks is
// abandoned with its temporary file.
#include "syncrelay/device/handler.h"

#include "syncrelay/blockpacket.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>

namespace syncrelay {

namespace {
const QByteArray& kHeader = kBlockHeader;

QByteArray statusPacket(qint16 status, qint32 value, const std::vector<std::int32_t>& missing = {})
{
    return blockStatusPacket(status, value, missing);
}
} // namespace

void HandlerCommands::sendBlockCat(MultitudeSection& section, int id, int command, const QByteArray* reply,
                                   const QByteArray& host, const QByteArray& service, const QByteArray& context)
{
    MultitudeItem* item = section.itemAt(id);
    if (!item)
        return;
    int index = item->findTransfer(host, service, context);
    OutgoingBlockTransfer* transfer = index >= 0 ? item->transfers[static_cast<std::size_t>(index)].get() : nullptr;
    auto drop = [&] {
        if (index >= 0)
            item->transfers[static_cast<std::size_t>(index)].reset();
    };
    const Multitude& multitude = *section.owner;
    auto send = [&](const QByteArray& packet) {
        const QByteArray text = buildCommandText(command, multitude.name, section.name, id, 1, nullptr, 0);
        sendToPeer(text, rgb(0, 255, 255), 1, &context, &host, &service, &packet, true, command);
    };
    if (reply) {
        if (!transfer)
            return;
        if (item->assembly) {
            send(blockSenderAbort());
            drop();
            return;
        }
        BlockStatus answer;
        if (!readBlockStatus(*reply, answer) || answer.status < 0 || (answer.status == 0 && answer.value == 0)) {
            drop();
            return;
        }
        const qint16 status = answer.status;
        const qint32 value = answer.value;
        if (status == 0) {
            // The highest missing block goes first.
            const qint32 next = answer.missing.empty() ? -1 : answer.missing.front();
            if (next < 0 || next >= transfer->blockCount) {
                drop();
                return;
            }
            transfer->nextBlock = next;
        } else if (status == 1) {
            transfer->state = 1;
            return;
        } else {
            transfer->nextBlock = value + 1;
            transfer->state = 0;
            if (transfer->nextBlock >= transfer->blockCount)
                return; // the receiver reports completion with status 0
        }
    }
    if (!reply && item->assembly && item->assembly->fromMaster) {
        // The master's copy is on its way here: it goes out once whole.
        auto& waiting = item->assembly->waiting;
        const bool known = std::any_of(waiting.begin(), waiting.end(), [&](const BlockAssembly::Waiting& w) {
            return w.host == host && w.service == service && w.context == context;
        });
        if (!known && waiting.size() < 64)
            waiting.push_back({command, host, service, context});
        return;
    }
    const QString path = m_store->blockFilePath(section, id, item->data, false);
    QFile file(path);
    if (item->assembly || path.isEmpty() || !item->blockMarker || !m_store->openWithTrace(file, QIODevice::ReadOnly, true)) {
        if (reply)
            send(blockSenderAbort());
        drop();
        return;
    }
    const qint64 size = file.size();
    if (!reply) {
        if (!transfer) {
            auto made = std::make_unique<OutgoingBlockTransfer>();
            made->host = host;
            made->service = service;
            made->context = context;
            transfer = made.get();
            std::size_t slot = 0;
            while (slot < item->transfers.size() && item->transfers[slot])
                ++slot;
            if (slot == item->transfers.size())
                item->transfers.push_back(std::move(made));
            else
                item->transfers[slot] = std::move(made);
        }
        transfer->blockCount = static_cast<qint32>((size + kBlockSize - 1) / kBlockSize);
        transfer->nextBlock = 0;
    }
    const qint32 blockIndex = transfer->nextBlock;
    const qint64 offset = static_cast<qint64>(blockIndex) * kBlockSize;
    const qint32 length = transfer->blockCount == 0 ? 0
                          : blockIndex == transfer->blockCount - 1 ? static_cast<qint32>(size - offset)
                                                                   : kBlockSize;
    QByteArray block;
    if (length > 0 && file.seek(offset))
        block = file.read(length);
    send(blockDataPacket('D', item->data, transfer->blockCount, blockIndex, block));
}

bool HandlerCommands::receiveBlockCat(Multitude& multitude, RequestKeys& keys, const QByteArray& content, int command,
                                      int& result, bool fromMaster, const QByteArray* masterReply)
{
    if (!content.startsWith(kHeader)) {
        if (command == CmdGetData)
            return false;
        result = 24;
        return true;
    }
    if (keys.id < 0) {
        result = 23;
        return true;
    }
    BlockData packet;
    readBlockKind(content, packet);
    const quint8 kind = packet.kind;
    const qint16 nameLength = packet.nameLength;
    if (!isSafeFileNamePart(keys.section) || !isSafeFileNamePart(multitude.name)) {
        result = 24;
        return true;
    }
    MultitudeSection* section = multitude.findSection(keys.section, kind == 'D' || kind == 'W', true);
    if (!section) {
        result = 10;
        return true;
    }
    if (kind == 'S' && fromMaster) {
        // This station sends no transfer of its own to its master: a status of the master's own is
        // about a transfer relayed here.
        masterStatusOfRelay(multitude, *section, keys.id, content);
        result = ResultNoAnswer;
        return true;
    }
    if (kind == 'S') {
        sendBlockCat(*section, keys.id, command, &content, m_senderHost, m_senderService, m_senderContextRest);
        result = ResultNoAnswer;
        return true;
    }
    const bool isPeer = m_senderService == m_serviceName;
    MultitudeItem* item = section->itemAt(keys.id);
    BlockAssembly* assembly = item ? item->assembly.get() : nullptr;
    qint16 masterStatus = 2;
    qint32 masterValue = 0;
    auto cleanUp = [&](bool answerAbort) {
        if (masterReply && masterStatus >= 0 && result != ResultNoAnswer && result != 0 && !m_peers.empty()) {
            // A relayed transfer failed here: the master drops its part of it too (told before the
            // sender hears of it).
            const int masterIndex = multitude.masterIndex;
            const QByteArray abort = blockSenderAbort();
            sendToMaster(command, masterIndex, buildForwardData(masterIndex, keys, 1, 0, true), false, QByteArray(),
                         false, true, &abort, -1);
        }
        if (item && item->assembly) {
            const QString temp = m_store->blockFilePath(*section, keys.id, item->assembly->name, true);
            if (!temp.isEmpty())
                QFile::remove(temp);
            endFailedAssembly(multitude, *section, keys.id);
        }
        if (answerAbort || isPeer) {
            const QByteArray abort = statusPacket(-1, 0);
            const QByteArray text = buildCommandText(command, multitude.name, section->name, keys.id, 1, nullptr, 0);
            sendToPeer(text, rgb(255, 128, 128), 1, nullptr, nullptr, nullptr, &abort, true, command);
        }
        if (result == 0)
            result = ResultNoAnswer;
        return true;
    };
    const bool ownSender = assembly && assembly->host == m_senderHost && assembly->service == m_senderService;
    if (masterReply && assembly && !ownSender && kind == 'D') {
        // A late answer for a sender whose transfer another one took over.
        result = ResultNoAnswer;
        return true;
    }
    if (assembly && !ownSender && kind != 'W') {
        // Another sender's packet leaves the transfer under way alone (a take-over comes as 'W'): its
        // abort is ignored, anything else is refused to it alone.
        if (kind == 'D' && nameLength < 0) {
            result = ResultNoAnswer;
            return true;
        }
        result = 24;
        const QByteArray abort = statusPacket(-1, 0);
        const QByteArray text = buildCommandText(command, multitude.name, section->name, keys.id, 1, nullptr, 0);
        sendToPeer(text, rgb(255, 128, 128), 1, nullptr, nullptr, nullptr, &abort, true, command);
        traceText(QStringLiteral("Block transfer of ") + multitude.name + QLatin1Char('/') + section->name +
                      QLatin1Char('/') + QString::number(keys.id) + QStringLiteral(" is under way from ") +
                      fromCp1251(assembly->host) + QStringLiteral(": a block of ") + fromCp1251(m_senderHost) +
                      QLatin1Char('\\') + fromCp1251(m_senderService) + QStringLiteral(" is refused"),
                  rgb(255, 128, 128), -1, true);
        return true;
    }
    if (nameLength < 0 || (kind != 'D' && kind != 'W')) {
        // The sender aborts its transfer.
        if (kind != 'D' && kind != 'W')
            result = 24;
        return cleanUp(kind != 'D' && kind != 'W');
    }
    // The master's status for a relayed packet: it must be one; an abort ends the transfer here too.
    if (masterReply) {
        BlockStatus status;
        const bool read = readBlockStatus(*masterReply, status);
        masterStatus = status.status;
        masterValue = status.value;
        if (!read) {
            const QString text = QStringLiteral("Не распознан блок разбивки от мастера ") +
                                 fromCp1251(m_peers.empty() ? QByteArray() : m_peers[0]->host);
            traceText(text, rgb(255, 128, 128), -1, true);
            result = 24;
            return cleanUp(true);
        }
        if (masterStatus < 0)
            return cleanUp(true);
    }
    const qint32 maxBlocks = static_cast<qint32>((m_maxRecordBytes + kBlockSize - 1) / kBlockSize);
    const bool valid = readBlockData(content, maxBlocks, packet);
    const QByteArray& name = packet.name;
    const qint32 count = packet.count;
    const qint32 length = packet.length;
    const qint32 index = packet.index;
    const QByteArray& block = packet.block;
    const QString finalPath = valid ? m_store->blockFilePath(*section, keys.id, name, false) : QString();
    if (!valid || finalPath.isEmpty()) {
        result = 24;
        return cleanUp(true);
    }
    if (assembly && kind == 'W') {
        // Taken over: the transfer starts again for the new sender, in a new temporary file (the
        // old one may be longer than the new record).
        const QString oldTemp = m_store->blockFilePath(*section, keys.id, assembly->name, true);
        if (!oldTemp.isEmpty())
            QFile::remove(oldTemp);
        assembly->name = name;
        assembly->blockCount = count;
        assembly->blockLength = length;
        assembly->highest = -1;
        assembly->lastSeen = false;
        assembly->missing.clear();
        assembly->held = false;
        assembly->takenOver = false;
        assembly->host = m_senderHost;
        assembly->service = m_senderService;
        assembly->context = isPeer ? QByteArray() : m_senderContextRest;
        if (!fromMaster)
            assembly->command = command;
    } else if (!assembly) {
        QByteArray none;
        // A master's record is new or changed by what this station's copy holds.
        const MultitudeItem* existing = section->itemAt(keys.id);
        const int reserving = fromMaster ? (existing && existing->hasRecord() ? CmdChangeData : CmdAddData)
                                         : (command == CmdChangeData ? CmdChangeData : CmdAddData);
        const int reserved = storeRecordLocal(multitude, none, reserving, keys);
        if (reserved != 0) {
            result = reserved;
            return true;
        }
        const bool slotMade = !existing;
        item = section->itemAt(keys.id);
        // A temporary file of the same name left by an earlier transfer would lend the record its
        // bytes beyond the new end.
        QFile::remove(m_store->blockFilePath(*section, keys.id, name, true));
        item->assembly = std::make_unique<BlockAssembly>();
        assembly = item->assembly.get();
        assembly->name = name;
        assembly->blockCount = count;
        assembly->blockLength = length;
        assembly->host = m_senderHost;
        assembly->service = m_senderService;
        assembly->context = isPeer ? QByteArray() : m_senderContextRest;
        assembly->command = fromMaster ? reserving : command;
        assembly->fromMaster = fromMaster && !masterReply;
        assembly->relayed = masterReply != nullptr;
        assembly->highest = -1;
        assembly->reservedSlot = slotMade;
        const bool listed = std::any_of(m_assemblies.begin(), m_assemblies.end(), [&](const AssemblyPlace& p) {
            return p.id == keys.id && p.multitude == multitude.name && p.section == section->name;
        });
        if (!listed) // one entry per record, so that every tick counts once
            m_assemblies.push_back({multitude.name, section->name, keys.id});
    } else if (assembly->name != name || assembly->blockCount != count ||
               (index != count - 1 && assembly->blockLength != length)) {
        result = 24;
        return cleanUp(true);
    }
    assembly->silentTicks = 0;

    const QString tempPath = m_store->blockFilePath(*section, keys.id, name, true);
    QFile temp(tempPath);
    if (!m_store->openWithTrace(temp, QIODevice::ReadWrite, true) ||
        !temp.seek(static_cast<qint64>(index) * assembly->blockLength) || temp.write(block) != block.size()) {
        result = 24;
        return cleanUp(true);
    }
    temp.close();
    if (index <= assembly->highest) {
        assembly->missing.erase(std::remove(assembly->missing.begin(), assembly->missing.end(), index),
                                assembly->missing.end());
    } else {
        for (qint32 i = assembly->highest + 1; i < index; ++i)
            assembly->missing.push_back(i);
        assembly->highest = index;
    }
    const bool wasLastSeen = assembly->lastSeen;
    if (index == count - 1)
        assembly->lastSeen = true;
    multitude.cleared = false;
    section->kept = false;

    QByteArray reply;
    bool complete = false;
    const int recordCommand = assembly->command;
    std::vector<BlockAssembly::Waiting> waiting = assembly->waiting;
    if (masterReply) {
        // Relayed: the master's status goes to the sender; the record is complete here when the
        // master has it whole, and then it must be whole here as well.
        reply = *masterReply;
        if (masterStatus == 1)
            assembly->held = true;
        else if (masterStatus >= 2)
            assembly->held = false;
        if (masterStatus == 0 && masterValue == 0) {
            if (!assembly->lastSeen || !assembly->missing.empty()) {
                result = 24;
                return cleanUp(true);
            }
            complete = true;
        }
    } else if (wasLastSeen && assembly->missing.empty()) {
        reply = statusPacket(0, 0);
        complete = true;
    } else if (index != count - 1) {
        reply = statusPacket(2, index);
    } else {
        std::vector<std::int32_t> missing(assembly->missing);
        std::sort(missing.rbegin(), missing.rend());
        reply = statusPacket(0, static_cast<qint32>(missing.size()), missing);
        complete = missing.empty();
    }
    if (complete) {
        m_store->clearItem(*section, keys.id, false);
        QFile::remove(finalPath);
        if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(finalPath).constData()) != 0) {
            result = 24;
            return cleanUp(true);
        }
        item->data = name;
        item->blockMarker = true;
        item->assembly.reset();
        multitude.changed = true;
        result = isPeer ? ResultNoAnswer : 0;
    } else {
        result = ResultNoAnswer;
    }
    const QByteArray text = buildCommandText(command, multitude.name, section->name, keys.id, 1, nullptr, 0);
    sendToPeer(text, rgb(0, 255, 255), 1, nullptr, nullptr, nullptr, &reply, true, command);
    if (complete) {
        // The subscribers get the finished record by block transfer, its sender excepted.
        notifySubscribers(multitude, section->name, keys.id, recordCommand, QByteArray(), 0, keys.name, section);
        for (const BlockAssembly::Waiting& w : waiting)
            sendBlockCat(*section, keys.id, w.command, nullptr, w.host, w.service, w.context);
        if (result == 0)
            result = ResultNoAnswer; // the completion status is the answer
    }
    return true;
}

void HandlerCommands::endFailedAssembly(Multitude& multitude, MultitudeSection& section, int id)
{
    MultitudeItem* item = section.itemAt(id);
    if (!item || !item->assembly)
        return;
    const bool reserved = item->assembly->reservedSlot;
    item->assembly.reset();
    // The slot made for the record holds nothing: it goes, so that no station keeps an empty record
    // that the others never had (a store pass may already have seen the slot).
    const bool sending = std::any_of(item->transfers.begin(), item->transfers.end(), [](const auto& t) { return t != nullptr; });
    if (reserved && !item->hasRecord() && !sending) {
        section.items[static_cast<std::size_t>(id)].reset();
        multitude.changed = true;
    }
}

void HandlerCommands::masterStatusOfRelay(Multitude& multitude, MultitudeSection& section, int id,
                                          const QByteArray& content)
{
    MultitudeItem* item = section.itemAt(id);
    BlockAssembly* assembly = item ? item->assembly.get() : nullptr;
    if (!assembly || !assembly->relayed)
        return;
    BlockStatus answer;
    if (!readBlockStatus(content, answer))
        return;
    const qint16 status = answer.status;
    assembly->silentTicks = 0;
    auto toSender = [&](const QByteArray& packet, std::uint32_t colour) {
        const QByteArray text = buildCommandText(assembly->command, multitude.name, section.name, id, 1, nullptr, 0);
        sendToPeer(text, colour, 1, &assembly->context, &assembly->host, &assembly->service, &packet, true,
                   assembly->command);
    };
    if (status < 0) {
        // The master dropped the transfer: so does this station, and the sender hears of it.
        const QString temp = m_store->blockFilePath(section, id, assembly->name, true);
        if (!temp.isEmpty())
            QFile::remove(temp);
        toSender(statusPacket(-1, 0), rgb(255, 128, 128));
        endFailedAssembly(multitude, section, id);
    } else if (status == 1) {
        assembly->held = true;
    } else if (status >= 2 && assembly->held) {
        // The hold is over: the sender goes on from the block the master names.
        assembly->held = false;
        toSender(content, rgb(0, 255, 255));
    }
}

void HandlerCommands::blockTick()
{
    std::vector<AssemblyPlace> alive;
    for (const AssemblyPlace& place : m_assemblies) {
        Multitude* multitude = m_store->findMultitude(place.multitude, false);
        if (!multitude)
            continue;
        MultitudeSection* section = multitude->findSection(place.section, false, false);
        MultitudeItem* item = section ? section->itemAt(place.id) : nullptr;
        if (item && item->assembly) {
            BlockAssembly& assembly = *item->assembly;
            if (++assembly.silentTicks >= 4) {
                const QString temp = m_store->blockFilePath(*section, place.id, assembly.name, true);
                if (!temp.isEmpty())
                    QFile::remove(temp);
                // It ends as an abort ends it: the sender stops waiting, and a master that holds the
                // relayed part of it drops that.
                const QByteArray abort = statusPacket(-1, 0);
                const QByteArray text =
                    buildCommandText(assembly.command, multitude->name, section->name, place.id, 1, nullptr, 0);
                sendToPeer(text, rgb(255, 128, 128), 1, &assembly.context, &assembly.host, &assembly.service, &abort,
                           true, assembly.command);
                if (assembly.relayed && !m_peers.empty()) {
                    RequestKeys keys;
                    keys.multitude = multitude->name;
                    keys.section = section->name;
                    keys.id = place.id;
                    const int masterIndex = multitude->masterIndex;
                    const QByteArray senderAbort = blockSenderAbort();
                    sendToMaster(assembly.command, masterIndex, buildForwardData(masterIndex, keys, 1, 0, true), false,
                                 QByteArray(), false, true, &senderAbort, -1);
                }
                traceText(QStringLiteral("Block transfer of ") + place.multitude + QLatin1Char('/') + place.section +
                              QLatin1Char('/') + QString::number(place.id) + QStringLiteral(" abandoned: its sender is silent"),
                          rgb(255, 128, 128), -1, true);
                endFailedAssembly(*multitude, *section, place.id);
            } else {
                alive.push_back(place);
            }
        }
        multitude->lock.unlock();
    }
    m_assemblies = std::move(alive);
}

} // namespace syncrelay

namespace syncrelay {

bool HandlerCommands::relayBlockCat(Multitude& multitude, const RequestKeys& keys, QByteArray& content, int command)
{
    if (keys.id < 0 || content.size() < kHeader.size() + 3 || content.at(kHeader.size()) != 'D')
        return false;
    MultitudeSection* section = multitude.findSection(keys.section, false, false);
    MultitudeItem* item = section ? section->itemAt(keys.id) : nullptr;
    BlockAssembly* assembly = item ? item->assembly.get() : nullptr;
    if (!assembly)
        return false;
    if (assembly->host == m_senderHost && assembly->service == m_senderService &&
        (assembly->context.isEmpty() || assembly->context == m_senderContextRest))
        return assembly->takenOver;
    const bool abort = static_cast<quint8>(content.at(kHeader.size() + 1)) == 0xFF &&
                       static_cast<quint8>(content.at(kHeader.size() + 2)) == 0xFF;
    if (abort)
        return true; // only the transfer's own sender may abort it
    content[kHeader.size()] = 'W';
    assembly->takenOver = true;
    const QByteArray packet = statusPacket(-1, 0);
    const QByteArray text = buildCommandText(assembly->command, multitude.name, section->name, keys.id, 1, nullptr, 0);
    sendToPeer(text, rgb(255, 128, 128), 1, &assembly->context, &assembly->host, &assembly->service, &packet, true,
               assembly->command);
    (void)command;
    return false;
}

} // namespace syncrelay
