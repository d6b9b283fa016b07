#pragma once
// The in-memory form of the replicated record lists: a multitude is a named list of records cut
// into named sections; a section holds item slots indexed by record id from 0.
//
// Locks: every field of a multitude, of its sections and of their items is read and changed only
// while the multitude's own `lock` is held (re-entrant). The table of multitudes (RelayStore) has
// a lock of its own that is always taken before a multitude's lock, never after.
#include "syncrelay/moduleheap.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace syncrelay {

// An integer list of subscription indexes; absent (null) when empty.
using IdList = std::unique_ptr<std::vector<std::int32_t>>;
// Per-id lists of a section, indexed by record id; absent until first needed.
using IdListVector = std::unique_ptr<std::vector<IdList>>;

// An outgoing block transfer from one id to one receiver.
struct OutgoingBlockTransfer : ModuleObject {
    QByteArray host;
    QByteArray service;
    QByteArray context;
    std::uint8_t state = 0; // 0 sending, 1 held
    std::int32_t blockCount = 0;
    std::int32_t nextBlock = 0;
};

// A block transfer being received into one id.
struct BlockAssembly : ModuleObject {
    QByteArray name; // name part of the temporary and the final block file
    std::int32_t blockCount = 0;
    std::int32_t blockLength = 0; // length of the first block received: the stride of the file
    std::int32_t highest = 0;     // highest block index written so far
    bool lastSeen = false;
    std::vector<std::int32_t> missing;
    QByteArray host, service, context;
    int command = 0;
    int silentTicks = 0; // peer ticks without a block; four end the transfer
    bool relayed = false;   // written through to the master: the master's status decides
    bool held = false;      // relayed: the master asked to hold
    bool takenOver = false; // relayed: another sender took the transfer over; the first is ignored
    // The master sends its copy of the record: those who asked for the record meanwhile get it once
    // it is whole here (command, host, service, context).
    bool fromMaster = false;
    // The record's slot was made for this transfer: it holds no record until the transfer ends
    // well, and goes again when the transfer fails.
    bool reservedSlot = false;
    struct Waiting {
        int command;
        QByteArray host, service, context;
    };
    std::vector<Waiting> waiting;
};

struct MultitudeItem : ModuleObject {
    QByteArray data;          // the record held in memory; empty means none
    bool blockMarker = false; // the record lives in a block file; `data` holds that file's name part
    bool slotKept = false;
    std::vector<std::unique_ptr<OutgoingBlockTransfer>> transfers;
    std::unique_ptr<BlockAssembly> assembly;
    std::int64_t localOffset = 0; // position of the record in the local copy (after "Data=")
    std::uint32_t localSize = 0;  // its length there, marker bytes included

    bool hasData() const { return !data.isEmpty(); }
    // A record exists at this item's id.
    bool hasRecord() const { return hasData() || blockMarker || localOffset != 0; }
    // The index in `transfers` of the last transfer to this receiver, or -1.
    int findTransfer(const QByteArray& host, const QByteArray& service, const QByteArray& context) const;
};

struct Multitude;

struct MultitudeSection : ModuleObject {
    IdList dataSubscribers;
    IdList streamSubscribers;
    std::vector<std::unique_ptr<MultitudeItem>> items;
    IdListVector idDataSubscribers;
    IdListVector idStreamSubscribers;
    Multitude* owner = nullptr;
    QString name;
    bool kept = false;

    MultitudeItem* itemAt(int id) const
    {
        return id >= 0 && static_cast<std::size_t>(id) < items.size() ? items[static_cast<std::size_t>(id)].get() : nullptr;
    }
    // The highest id that holds an item or a per-id subscription, or -1.
    int lastUsedId() const;
};

struct Multitude : ModuleObject {
    IdList dataSubscribers;
    IdList streamSubscribers;
    // Sections by name. Ordered, so that a file lists them in a stable order.
    std::map<QString, std::unique_ptr<MultitudeSection>> sections;
    QString name;
    bool cleared = false;
    bool changed = false;
    bool answerChanged = false;
    bool emptyIdsRequested = false;
    QString fileName;
    std::recursive_mutex lock;
    int masterIndex = 0;

    // The section `name`; created when absent and `create` is set (clearing `cleared`, and setting
    // `changed` when `markChanged`). Multitude locked.
    MultitudeSection* findSection(const QString& name, bool create, bool markChanged);
    // Shrinks the section's slots to its last used id; drops the section when nothing is left and
    // nobody subscribes to it (then `changed` is set), keeps it with `kept` when somebody does.
    // Answers true when the section is gone. Multitude locked.
    bool compactSection(const QString& name);
};

// Makes the vector exist and cover `index` (new entries empty).
template <typename T>
void ensureListSlot(std::unique_ptr<std::vector<T>>& list, std::size_t index)
{
    if (!list)
        list = std::make_unique<std::vector<T>>();
    if (index >= list->size())
        list->resize(index + 1);
}

// Removes the first element equal to `value`; destroys the list when it is empty afterwards.
// True exactly when the list existed and is now gone.
bool removeListValue(IdList& list, std::int32_t value);

// Names that peers send and that become parts of file names: not empty, at most 200 characters,
// no path separator, no "..", no control character.
bool isSafeFileNamePart(const QString& name);

} // namespace syncrelay
