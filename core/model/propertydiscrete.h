#pragma once
// The discrete view of a parameter's property block: up to 20 states, each a caption of at most
// 9 characters and a state code. A view holds one pointer to the block inside a parameter record
// (DescribeParameter::propertyDiscrete) and never owns it. Copy construction copies the pointer;
// assignment between two views on different blocks copies the states into the target's block (the
// target keeps its block), otherwise it copies the pointer. A null view answers 0, false or empty
// texts and lists and ignores writes. PropertyDiscreteParameterDummy keeps a block of its own.
//
// Index errors are answered with one critical log line: a read gives the item "BadIndex" with
// state 7, a write changes nothing. So a caller sets the count first, then the items.
//
// A Qt gadget (read-only properties) and meta-type; the list of items is known as "StateItems".
#include "core/types/stateobject.h"
#include "core/model/owningview.h"
#include "core/ulvocore_api.h"
#ifndef Q_MOC_RUN
#include "runtime/records/describeproperty.h"
#endif

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QStringList>

class ULVOCORE_API PropertyDiscreteParameter {
    Q_GADGET
public:
    // One state of the table.
    struct StateItem {
        QString caption;
        StateObject state;

        bool operator==(const StateItem& other) const { return caption == other.caption && state == other.state; }
        bool operator!=(const StateItem& other) const { return !(*this == other); }
    };
    using StateItems = QList<StateItem>;

private:
    Q_PROPERTY(uint count READ count)
    Q_PROPERTY(StateItems items READ items)

public:
    using Entry = CPropertyLogicParameter::CDescStatLogicParameter;

    PropertyDiscreteParameter() = default;
    PropertyDiscreteParameter(const PropertyDiscreteParameter&) = default;
    PropertyDiscreteParameter& operator=(const PropertyDiscreteParameter& other);
    ~PropertyDiscreteParameter() = default;

    static constexpr unsigned maxCountState() { return 20; }
    // The caption field's size in bytes, terminator included.
    static constexpr unsigned lenStateCaption() { return 10; }

    bool isValid() const { return block_ != nullptr; }

    // The number of states: the count byte when it is at most 20, otherwise 0.
    uint count() const;
    // Writes the count byte; a count above 20 is logged and stored as 20.
    void setCount(unsigned char count);

    StateItem item(const unsigned& index) const;
    StateItem operator[](const unsigned& index) const { return item(index); }
    StateItems items() const;

    // The entry's state takes the item's state and its caption at most 9 bytes of Windows-1251.
    void setItem(const unsigned& index, const StateItem& item);
    // The caption is copied as it is (8-bit); a null caption leaves the stored one.
    void setItem(const unsigned& index, const StateObject& state, const char* caption);
    // All 11 bytes of the entry.
    void setItem(const unsigned& index, const Entry& entry);
    // The count becomes the list's length (at most 20), then the items are set in order.
    void setItems(const StateItems& items);

    // Each state's caption, or "<empty>" (translated) for an empty one.
    QStringList captions() const;
    bool hasEmptyCaptions() const;
    QList<StateObject> stateObjects() const;
    QStringList stringStateObjects(CStateObjectBase::EStateView view) const;
    // "0: 'Норма'|Норма, 1: ..." with the states in the view.
    QString toString(CStateObjectBase::EStateView view) const;

    // Equal counts and, below them, equal states and captions; two null views are equal, a null
    // and a bound one are not.
    bool operator==(const PropertyDiscreteParameter& other) const;
    bool operator!=(const PropertyDiscreteParameter& other) const { return !(*this == other); }

    // The names of this class's own properties: "count", "items".
    static QStringList fields();

protected:
    PropertyDiscreteParameter(CPropertyLogicParameter& block) : block_(&block) {}
    // Sets the states of this view's block from a block (nothing on a null view).
    PropertyDiscreteParameter& operator=(const CPropertyLogicParameter& block);
    CPropertyLogicParameter* ptr() { return block_; }
    const CPropertyLogicParameter* ptr() const { return block_; }
    void bind(CPropertyLogicParameter* block) { block_ = block; }
    friend class DescribeParameter;
    template <class, class>
    friend class model::OwningView;

private:
    bool checkWrite(unsigned index) const;
    Entry* entry(unsigned index) { return &block_->items[index]; }
    const Entry* entry(unsigned index) const { return &block_->items[index]; }

    CPropertyLogicParameter* block_ = nullptr;
};

Q_DECLARE_METATYPE(PropertyDiscreteParameter)
Q_DECLARE_METATYPE(PropertyDiscreteParameter::StateItem)

// A discrete view over a block of its own: no states by default; building or assigning it from a
// view, another Dummy or a block copies the whole block (a null view gives zeros).
class ULVOCORE_API PropertyDiscreteParameterDummy : public model::OwningView<PropertyDiscreteParameter, CPropertyLogicParameter> {
public:
    using OwningView::OwningView;
    using OwningView::operator=;
};
