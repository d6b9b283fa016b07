#pragma once
// The messages of a page, oldest first: a ring that allocates nothing while it is empty. Most
// pages of a large station never get a message, so an empty ring is one word and no heap; the
// first message allocates one slot (most pages that get one get only one), and the ring doubles
// as it fills, up to the limit its caller
// gives. Clearing gives the slots back. A page keeps owning pointers in it (MessageRing); any
// movable type fits.
#include "tracing/msg.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace traceulvo {

template <class T>
class Ring {
public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const value_type&;

    // A random-access iterator over the messages, oldest first.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = Ring::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;

        reference operator*() const { return (*m_ring)[m_index]; }
        pointer operator->() const { return &(*m_ring)[m_index]; }
        reference operator[](difference_type n) const { return (*m_ring)[static_cast<size_type>(static_cast<difference_type>(m_index) + n)]; }

        const_iterator& operator++() { ++m_index; return *this; }
        const_iterator operator++(int) { const_iterator old = *this; ++m_index; return old; }
        const_iterator& operator--() { --m_index; return *this; }
        const_iterator operator--(int) { const_iterator old = *this; --m_index; return old; }
        const_iterator& operator+=(difference_type n) { m_index = static_cast<size_type>(static_cast<difference_type>(m_index) + n); return *this; }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b)
        {
            return a.m_index <=> b.m_index;
        }

    private:
        friend class Ring;
        const_iterator(const Ring* ring, size_type index) : m_ring(ring), m_index(index) {}

        const Ring* m_ring = nullptr;
        size_type m_index = 0;
    };

    Ring() noexcept = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;
    Ring(Ring&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    Ring& operator=(Ring&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_block = std::exchange(other.m_block, nullptr);
        }
        return *this;
    }
    ~Ring() { clear(); }

    size_type size() const noexcept { return m_block ? m_block->size : 0; }
    bool empty() const noexcept { return size() == 0; }
    // How many messages fit before the slots grow; 0 while nothing was ever added.
    size_type slotCount() const noexcept { return m_block ? m_block->count : 0; }

    const_reference operator[](size_type i) const { return slotArray()[slotOf(i)]; }
    const_reference front() const { return slotArray()[m_block->head]; }
    const_reference back() const { return slotArray()[slotOf(m_block->size - 1)]; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, size()); }

    // Appends as the newest message. When every slot is taken the slots double, never beyond
    // `maxSlots` (at least one); the caller makes room first at that limit (pop_front).
    void push_back(value_type message, size_type maxSlots)
    {
        if (size() == slotCount())
            grow(maxSlots < 1 ? 1 : maxSlots);
        slotArray()[slotOf(m_block->size)] = std::move(message);
        ++m_block->size;
    }

    // Drops the oldest message.
    void pop_front()
    {
        if (size() == 0)
            return;
        Block& b = *m_block;
        slotArray()[b.head] = value_type();
        b.head = b.head + 1 == b.count ? 0 : b.head + 1;
        --b.size;
    }

    // Drops every message and gives the slots back.
    void clear() noexcept
    {
        // The messages go with the slots; nothing refers to the ring while they are deleted.
        release(std::exchange(m_block, nullptr));
    }

private:
    // One heap block: the slot count, where the oldest message is and how many there are, then
    // the slots. They live in the block so that an empty ring is one word.
    struct Block {
        std::size_t count;
        std::uint32_t head;
        std::uint32_t size;
    };
    static_assert(alignof(value_type) <= alignof(Block) && sizeof(Block) % alignof(value_type) == 0);

    static value_type* slotsOf(Block* block) noexcept
    {
        return std::launder(reinterpret_cast<value_type*>(reinterpret_cast<unsigned char*>(block) + sizeof(Block)));
    }
    value_type* slotArray() const noexcept { return slotsOf(m_block); }

    static Block* allocate(size_type count)
    {
        void* raw = ::operator new(sizeof(Block) + count * sizeof(value_type));
        Block* block = ::new (raw) Block{count, 0, 0};
        std::uninitialized_value_construct_n(slotsOf(block), count);
        return block;
    }
    static void release(Block* block) noexcept
    {
        if (!block)
            return;
        std::destroy_n(slotsOf(block), block->count);
        block->~Block();
        ::operator delete(block);
    }

    size_type slotOf(size_type i) const noexcept
    {
        const size_type count = m_block->count;
        const size_type at = m_block->head + i;
        return at >= count ? at - count : at;
    }

    void grow(size_type maxSlots)
    {
        const size_type count = slotCount();
        size_type wanted = count == 0 ? 1 : count * 2;
        if (wanted > maxSlots)
            wanted = maxSlots;
        if (wanted <= count)
            wanted = count + 1; // the caller went past its own limit: still take the message
        Block* fresh = allocate(wanted);
        const size_type held = size();
        for (size_type i = 0; i < held; ++i)
            slotsOf(fresh)[i] = std::move(slotArray()[slotOf(i)]);
        fresh->size = static_cast<std::uint32_t>(held);
        release(std::exchange(m_block, fresh));
    }

    Block* m_block = nullptr;
};

using MessageRing = Ring<std::unique_ptr<MsgReport>>;

} // namespace traceulvo
