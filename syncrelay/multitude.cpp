/*
 * Finds, creates, shrinks and drops the sections of a multitude, and keeps id lists absent rather
 * than empty. compactSection relies on lastUsedId, where a slot counts as used if it holds an item
 * or a non-empty per-id list. A pointer from findSection dangles once compactSection has erased
 * that section.
 */
#include "syncrelay/multitude.h"

#include <algorithm>

namespace syncrelay {

int MultitudeItem::findTransfer(const QByteArray& host, const QByteArray& service, const QByteArray& context) const
{
    for (int i = static_cast<int>(transfers.size()) - 1; i >= 0; --i) {
        const OutgoingBlockTransfer* t = transfers[static_cast<std::size_t>(i)].get();
        if (t && t->host == host && t->service == service && t->context == context)
            return i;
    }
    return -1;
}

namespace {

bool hasListAt(const IdListVector& lists, std::size_t id)
{
    return lists && id < lists->size() && (*lists)[id] && !(*lists)[id]->empty();
}

} // namespace

int MultitudeSection::lastUsedId() const
{
    std::size_t top = items.size();
    if (idDataSubscribers)
        top = std::max(top, idDataSubscribers->size());
    if (idStreamSubscribers)
        top = std::max(top, idStreamSubscribers->size());
    // The test sees the value before the decrement, so a top of 3 tries ids 2, 1, 0 and a top of 0
    // tries none.
    for (std::size_t id = top; id-- > 0;) {
        if ((id < items.size() && items[id]) || hasListAt(idDataSubscribers, id) || hasListAt(idStreamSubscribers, id))
            return static_cast<int>(id);
    }
    return -1;
}

MultitudeSection* Multitude::findSection(const QString& sectionName, bool create, bool markChanged)
{
    auto it = sections.find(sectionName);
    if (it != sections.end())
        return it->second.get();
    if (!create)
        return nullptr;
    auto section = std::make_unique<MultitudeSection>();
    section->owner = this;
    section->name = sectionName;
    MultitudeSection* made = section.get();
    sections.emplace(sectionName, std::move(section));
    if (markChanged)
        changed = true;
    // RelayStore removes only multitudes marked cleared, so gaining a section takes the mark away.
    cleared = false;
    return made;
}

bool Multitude::compactSection(const QString& sectionName)
{
    auto it = sections.find(sectionName);
    if (it == sections.end())
        return true;
    MultitudeSection* section = it->second.get();
    const int last = section->lastUsedId();
    if (last >= 0) {
        // With 10 slots and last id 4, 5 slots remain. A last id that comes from a per-id list
        // beyond the slots resizes nothing.
        if (section->items.size() > static_cast<std::size_t>(last) + 1)
            section->items.resize(static_cast<std::size_t>(last) + 1);
        return false;
    }
    if (section->dataSubscribers && !section->dataSubscribers->empty()) {
        section->kept = true;
        return false;
    }
    sections.erase(it);
    changed = true;
    return true;
}

bool removeListValue(IdList& list, std::int32_t value)
{
    if (!list)
        return false;
    auto it = std::find(list->begin(), list->end(), value);
    if (it != list->end())
        list->erase(it);
    // A list that was already empty is dropped here too, so true does not prove that the value was
    // found.
    if (list->empty()) {
        list.reset();
        return true;
    }
    return false;
}

bool isSafeFileNamePart(const QString& name)
{
    // The dots are refused anywhere in the name, so "a..b" fails as well; the length counts UTF-16
    // units.
    if (name.isEmpty() || name.size() > 200 || name == QLatin1String(".") || name.contains(QLatin1String("..")))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    return true;
}

} // namespace syncrelay
