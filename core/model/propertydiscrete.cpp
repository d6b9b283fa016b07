// The discrete property view and its owning twin.
#include "core/model/propertydiscrete.h"
#include "core/model/modeltext_p.h"

#include "core/types/corelog.h"

#include <algorithm>
#include <cstring>

namespace {

// Translated at each call, so the text follows a translator installed later.
QString emptyCaption() { return QObject::tr("<empty>"); }

} // namespace

// ---- reading

uint PropertyDiscreteParameter::count() const
{
    if (!block_)
        return 0;
    // A stored count above the maximum is taken as no states at all, not cut to the maximum. The
    // loops below rely on this to stay inside the entry array.
    return block_->count <= maxCountState() ? block_->count : 0;
}

PropertyDiscreteParameter::StateItem PropertyDiscreteParameter::item(const unsigned& index) const
{
    // A null view counts zero states, so this test also keeps entry() from being used without a
    // block.
    if (index >= count()) {
        ulvoCritical("PropertyDiscreteParameter::item") << "i >= count(), i:" << index << "count:" << count();
        return StateItem{QStringLiteral("BadIndex"), StateObject(StateObject::Refusal)};
    }
    const Entry* e = entry(index);
    return StateItem{model::detail::fieldText(e->caption), StateObject(static_cast<CStateObjectBase::EStateObject>(e->state))};
}

PropertyDiscreteParameter::StateItems PropertyDiscreteParameter::items() const
{
    StateItems out;
    for (unsigned i = 0; i < count(); ++i)
        out << item(i);
    return out;
}

QStringList PropertyDiscreteParameter::captions() const
{
    QStringList out;
    for (unsigned i = 0; i < count(); ++i) {
        const QString caption = model::detail::fieldText(entry(i)->caption);
        // Empty captions are replaced for display, so this list is not suited for writing back;
        // items() keeps them empty.
        out << (caption.isEmpty() ? emptyCaption() : caption);
    }
    return out;
}

bool PropertyDiscreteParameter::hasEmptyCaptions() const
{
    // Looks at the first byte only, which is enough: a caption starting with the terminator
    // decodes to an empty text.
    for (unsigned i = 0; i < count(); ++i)
        if (entry(i)->caption[0] == '\0')
            return true;
    return false;
}

QList<StateObject> PropertyDiscreteParameter::stateObjects() const
{
    QList<StateObject> out;
    for (unsigned i = 0; i < count(); ++i)
        out << item(i).state;
    return out;
}

QStringList PropertyDiscreteParameter::stringStateObjects(CStateObjectBase::EStateView view) const
{
    QStringList out;
    for (unsigned i = 0; i < count(); ++i)
        out << item(i).state.toString(view);
    return out;
}

// Joins the states as index, caption and state text, for example "0: 'Off'|..., 1: <empty>|...".
// The quotes tell a real caption from the mark for an empty one.
QString PropertyDiscreteParameter::toString(CStateObjectBase::EStateView view) const
{
    QStringList parts;
    for (unsigned i = 0; i < count(); ++i) {
        const StateItem it = item(i);
        const QString caption = it.caption.isEmpty() ? emptyCaption() : QStringLiteral("'%1'").arg(it.caption);
        // Caption and state text are put in by one call, so a caption that itself contains "%3" is
        // not filled in.
        parts << QStringLiteral("%1: %2|%3").arg(i).arg(caption, it.state.toString(view));
    }
    return parts.join(QStringLiteral(", "));
}

// Compares contents, not pointers. Two null views are equal, and a null one differs from a bound
// one. Entries beyond the count and bytes after a caption's terminator play no part.
bool PropertyDiscreteParameter::operator==(const PropertyDiscreteParameter& other) const
{
    if (!block_ || !other.block_)
        return !block_ && !other.block_;
    if (count() != other.count())
        return false;
    for (unsigned i = 0; i < count(); ++i) {
        if (entry(i)->state != other.entry(i)->state)
            return false;
        if (model::detail::fieldText(entry(i)->caption) != model::detail::fieldText(other.entry(i)->caption))
            return false;
    }
    return true;
}

QStringList PropertyDiscreteParameter::fields()
{
    return model::detail::ownPropertyNames(staticMetaObject);
}

// ---- writing

void PropertyDiscreteParameter::setCount(unsigned char count)
{
    if (!block_)
        return;
    // A larger count must not be stored, because count() would then read it as zero and all states
    // would vanish.
    if (count > maxCountState()) {
        ulvoCritical("PropertyDiscreteParameter::setCount")
            << "count > maxCountState(), count:" << unsigned(count) << "kept:" << maxCountState();
        count = static_cast<unsigned char>(maxCountState());
    }
    // Only the number changes. Raising it brings entries into use with whatever bytes they already
    // hold, so they need filling afterwards.
    block_->count = count;
}

// Writing cannot extend the list: the index must lie below the current count as well as the
// array's capacity, so setCount has to come first. A null view is refused by the count test.
bool PropertyDiscreteParameter::checkWrite(unsigned index) const
{
    if (index >= maxCountState()) {
        ulvoCritical("PropertyDiscreteParameter::setItem")
            << "index >= maxCountState(), index:" << index << "count:" << count();
        return false;
    }
    if (index >= count()) {
        ulvoCritical("PropertyDiscreteParameter::setItem") << "index >= count(), index:" << index << "count:" << count();
        return false;
    }
    return block_ != nullptr;
}

void PropertyDiscreteParameter::setItem(const unsigned& index, const StateItem& item)
{
    if (!checkWrite(index))
        return;
    Entry* e = entry(index);
    e->state = item.state.code();
    model::detail::storeText(e->caption, item.caption);
}

void PropertyDiscreteParameter::setItem(const unsigned& index, const StateObject& state, const char* caption)
{
    if (!checkWrite(index))
        return;
    Entry* e = entry(index);
    e->state = state.code();
    // A null caption changes the state and keeps the old caption. The bytes are copied without
    // conversion, so they must already be in Windows-1251.
    if (caption)
        CharXCopy(e->caption, caption, static_cast<int>(lenStateCaption()) - 1);
}

void PropertyDiscreteParameter::setItem(const unsigned& index, const Entry& source)
{
    if (!checkWrite(index))
        return;
    // Copies the whole entry byte for byte, including anything after the caption's terminator.
    std::memcpy(entry(index), &source, sizeof source);
}

void PropertyDiscreteParameter::setItems(const StateItems& items)
{
    if (!block_)
        return;
    // The size is limited before it is narrowed to a byte; otherwise 256 items would turn into 0.
    // Items beyond the maximum are dropped.
    const unsigned n = std::min<unsigned>(static_cast<unsigned>(items.size()), maxCountState());
    // The count is set before the items, since setItem refuses an index beyond it. Storing 2 items
    // over 5 states leaves the last three entries in the block but out of use.
    setCount(static_cast<unsigned char>(n));
    for (unsigned i = 0; i < n; ++i)
        setItem(i, items[int(i)]);
}

PropertyDiscreteParameter& PropertyDiscreteParameter::operator=(const PropertyDiscreteParameter& other)
{
    // Between two views bound to different blocks, assignment copies the states and leaves both
    // pointers as they are. In the other cases the pointer itself is taken over, so a bound view
    // assigned from a null one becomes null.
    if (block_ && other.block_ && block_ != other.block_) {
        const unsigned n = other.count();
        setCount(static_cast<unsigned char>(n));
        for (unsigned i = 0; i < n; ++i)
            setItem(i, other.item(i));
    } else {
        block_ = other.block_;
    }
    return *this;
}

PropertyDiscreteParameter& PropertyDiscreteParameter::operator=(const CPropertyLogicParameter& block)
{
    // The view is not bound to the given block, only filled from it, so a null view stays null.
    if (!block_ || &block == block_)
        return *this;
    // The same rule as in count(), applied by hand because the source is a bare block: an
    // excessive count means no states.
    const unsigned n = block.count <= maxCountState() ? block.count : 0;
    setCount(static_cast<unsigned char>(n));
    for (unsigned i = 0; i < n; ++i) {
        const Entry& e = block.items[i];
        // Each entry goes through setItem, which encodes the caption again and cuts it to the
        // field.
        setItem(i, StateItem{model::detail::fieldText(e.caption), StateObject(static_cast<CStateObjectBase::EStateObject>(e.state))});
    }
    return *this;
}

