#pragma once
// The messages of a page, oldest first: a ring of owning pointers that allocates nothing while it
// is empty. Most pages of a large station never get a message, so an empty ring is three words
// and no heap; the first message allocates two slots, and the ring doubles as it fills, up to the
// limit its caller gives. Clearing gives the slots back.
#include "tracing/msg.h"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>

namespace traceulvo {

class MessageRing {
public:
    using value_type = std::unique_ptr<MsgReport>;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using const_reference = const value_type&;

    // A random-access iterator over the messages, oldest first.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MessageRing::value_type;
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
        friend class MessageRing;
        const_iterator(const MessageRing* ring, size_type index) : m_ring(ring), m_index(index) {}

        const MessageRing* m_ring = nullptr;
        size_type m_index = 0;
    };

    MessageRing() noexcept = default;
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;
    ~MessageRing() = default;

    size_type size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    // How many messages fit before the slots grow; 0 while nothing was ever added.
    size_type slotCount() const noexcept { return m_slotCount; }

    const_reference operator[](size_type i) const { return m_slots[slotOf(i)]; }
    const_reference front() const { return m_slots[m_head]; }
    const_reference back() const { return m_slots[slotOf(m_size - 1)]; }
    const_iterator begin() const noexcept { return const_iterator(this, 0); }
    const_iterator end() const noexcept { return const_iterator(this, m_size); }

    // Appends as the newest message. When every slot is taken the slots double, never beyond
    // `maxSlots` (at least one); the caller makes room first at that limit (pop_front).
    void push_back(value_type message, size_type maxSlots)
    {
        if (m_size == m_slotCount)
            grow(maxSlots < 1 ? 1 : maxSlots);
        m_slots[slotOf(m_size)] = std::move(message);
        ++m_size;
    }

    // Deletes the oldest message.
    void pop_front()
    {
        if (m_size == 0)
            return;
        m_slots[m_head].reset();
        m_head = m_head + 1 == m_slotCount ? 0 : m_head + 1;
        --m_size;
    }

    // Deletes every message and gives the slots back.
    void clear() noexcept
    {
        // The messages go with the slots; nothing refers to the ring while they are deleted.
        std::unique_ptr<value_type[]> dropped = std::move(m_slots);
        m_slotCount = m_head = m_size = 0;
    }

private:
    size_type slotOf(size_type i) const noexcept
    {
        const size_type at = m_head + i;
        return at >= m_slotCount ? at - m_slotCount : at;
    }

    void grow(size_type maxSlots)
    {
        size_type wanted = m_slotCount == 0 ? 2 : m_slotCount * 2;
        if (wanted > maxSlots)
            wanted = maxSlots;
        if (wanted <= m_slotCount)
            wanted = m_slotCount + 1; // the caller went past its own limit: still take the message
        auto fresh = std::make_unique<value_type[]>(wanted);
        for (size_type i = 0; i < m_size; ++i)
            fresh[i] = std::move(m_slots[slotOf(i)]);
        m_slots = std::move(fresh);
        m_slotCount = static_cast<std::uint32_t>(wanted);
        m_head = 0;
    }

    std::unique_ptr<value_type[]> m_slots;
    std::uint32_t m_slotCount = 0;
    std::uint32_t m_head = 0;
    std::uint32_t m_size = 0;
};

} // namespace traceulvo
