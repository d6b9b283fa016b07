#pragma once
// The messages of a page, oldest first: a ring that allocates nothing while it is empty. Most
// pages of a large station never get a message, so an empty ring is two words and no heap; the
// first message allocates two slots, and the ring doubles as it fills, up to the limit its caller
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
    Ring(Ring&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr)), m_head(std::exchange(other.m_head, 0)),
          m_size(std::exchange(other.m_size, 0))
    {
    }
    Ring& operator=(Ring&& other) noexcept
    {
        if (this != &other) {
            clear();
            m_block = std::exchange(other.m_block, nullptr);
            m_head = std::exchange(other.m_head, 0);
            m_size = std::exchange(other.m_size, 0);
        }
        return *this;
    }
    ~Ring() { clear(); }

    size_type size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // How many messages fit before the slots grow; 0 while nothing was ever added.
    size_type slotCount() const noexcept { return m_block ? m_block->count : 0; }

    const_reference operator[](size_type i) const { return slotArray()[slotOf(i)]; }
    const_reference front() const { return slotArray()[m_head]; }
    const_reference back() const { return slotArray()[slotOf(m_size - 1)]; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, m_size); }

    // Appends as the newest message. When every slot is taken the slots double, never beyond
    // `maxSlots` (at least one); the caller makes room first at that limit (pop_front).
    void push_back(value_type message, size_type maxSlots)
    {
        if (m_size == slotCount())
            grow(maxSlots < 1 ? 1 : maxSlots);
        slotArray()[slotOf(m_size)] = std::move(message);
        ++m_size;
    }

    // Drops the oldest message.
    void pop_front()
    {
        if (m_size == 0)
            return;
        slotArray()[m_head] = value_type();
        m_head = m_head + 1 == slotCount() ? 0 : m_head + 1;
        --m_size;
    }

    // Drops every message and gives the slots back.
    void clear() noexcept
    {
        // The messages go with the slots; nothing refers to the ring while they are deleted.
        Block* dropped = std::exchange(m_block, nullptr);
        m_head = m_size = 0;
        release(dropped);
    }

private:
    // One heap block: the slot count, then the slots. The count lives in the block so that an
    // empty ring is two words.
    struct Block {
        std::size_t count;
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
        Block* block = ::new (raw) Block{count};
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
        const size_type at = m_head + i;
        return at >= count ? at - count : at;
    }

    void grow(size_type maxSlots)
    {
        const size_type count = slotCount();
        size_type wanted = count == 0 ? 2 : count * 2;
        if (wanted > maxSlots)
            wanted = maxSlots;
        if (wanted <= count)
            wanted = count + 1; // the caller went past its own limit: still take the message
        Block* fresh = allocate(wanted);
        for (size_type i = 0; i < m_size; ++i)
            slotsOf(fresh)[i] = std::move(slotArray()[slotOf(i)]);
        release(std::exchange(m_block, fresh));
        m_head = 0;
    }

    Block* m_block = nullptr;
    std::uint32_t m_head = 0;
    std::uint32_t m_size = 0;
};

using MessageRing = Ring<std::unique_ptr<MsgReport>>;

} // namespace traceulvo
