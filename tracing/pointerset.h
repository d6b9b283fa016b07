#pragma once
// A set of pointers in one flat table (open addressing, linear probing): about 10 to 20 bytes an
// entry where a node-based set spends 40 or more. The registry of live pages holds one entry per
// page, and a large station has tens of thousands of pages. The table grows at
// thirteen sixteenths full (a lookup then still reads a few neighbouring words of one or two
// cache lines) and shrinks when it falls to an eighth; an empty set allocates nothing.
// Iteration order is unspecified, and any insertion or removal invalidates iterators.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>

namespace traceulvo {

template <class T>
class PointerSet {
public:
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T* const&;

        const_iterator() = default;
        reference operator*() const { return m_at[0]; }
        const_iterator& operator++()
        {
            ++m_at;
            skip();
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++*this;
            return old;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_at == b.m_at; }

    private:
        friend class PointerSet;
        const_iterator(T* const* at, T* const* end) : m_at(at), m_end(end) { skip(); }
        void skip()
        {
            while (m_at != m_end && !*m_at)
                ++m_at;
        }

        T* const* m_at = nullptr;
        T* const* m_end = nullptr;
    };

    PointerSet() noexcept = default;
    PointerSet(const PointerSet&) = delete;
    PointerSet& operator=(const PointerSet&) = delete;

    std::size_t size() const noexcept { return m_size; }
    bool empty() const noexcept { return m_size == 0; }
    bool isEmpty() const noexcept { return m_size == 0; }

    const_iterator begin() const noexcept { return const_iterator(m_slots.get(), m_slots.get() + m_capacity); }
    const_iterator end() const noexcept
    {
        return const_iterator(m_slots.get() + m_capacity, m_slots.get() + m_capacity);
    }

    bool contains(const T* p) const noexcept
    {
        if (!p || m_size == 0)
            return false;
        for (std::size_t i = home(p);; i = next(i)) {
            if (m_slots[i] == p)
                return true;
            if (!m_slots[i])
                return false;
        }
    }

    // False when the pointer was there already (or is null).
    bool insert(T* p)
    {
        if (!p || contains(p))
            return false;
        if ((m_size + 1) * 16 > m_capacity * 13)
            rehash(m_capacity ? m_capacity * 2 : kSmallest);
        place(p);
        ++m_size;
        return true;
    }

    // False when the pointer was not there.
    bool remove(const T* p)
    {
        if (!p || m_size == 0)
            return false;
        std::size_t i = home(p);
        while (m_slots[i] != p) {
            if (!m_slots[i])
                return false;
            i = next(i);
        }
        // Backward shift: move later entries of the run into the hole when their home allows it,
        // so that no search stops early at an empty slot.
        std::size_t hole = i;
        for (std::size_t j = next(i); m_slots[j]; j = next(j)) {
            const std::size_t h = home(m_slots[j]);
            // Keep the entry where it is when its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (!stays) {
                m_slots[hole] = m_slots[j];
                hole = j;
            }
        }
        m_slots[hole] = nullptr;
        --m_size;
        if (m_size == 0)
            clear();
        else if (m_capacity > kSmallest && m_size * 8 <= m_capacity)
            rehash(m_capacity / 2);
        return true;
    }

    void clear() noexcept
    {
        m_slots.reset();
        m_capacity = 0;
        m_size = 0;
    }

private:
    static constexpr std::size_t kSmallest = 8;

    std::size_t home(const T* p) const noexcept
    {
        // Fibonacci hashing of the address: heap addresses share their low bits.
        const std::uint64_t h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)) * 0x9E3779B97F4A7C15ull;
        return static_cast<std::size_t>(h >> 32) & (m_capacity - 1);
    }
    std::size_t next(std::size_t i) const noexcept { return (i + 1) & (m_capacity - 1); }

    void place(T* p) noexcept
    {
        std::size_t i = home(p);
        while (m_slots[i])
            i = next(i);
        m_slots[i] = p;
    }

    void rehash(std::size_t capacity)
    {
        std::unique_ptr<T*[]> old = std::move(m_slots);
        const std::size_t oldCapacity = m_capacity;
        m_slots = std::make_unique<T*[]>(capacity); // value-initialised: every slot empty
        m_capacity = capacity;
        for (std::size_t i = 0; i < oldCapacity; ++i)
            if (old[i])
                place(old[i]);
    }

    std::unique_ptr<T*[]> m_slots;
    std::size_t m_capacity = 0; // a power of two, or 0
    std::size_t m_size = 0;
};

} // namespace traceulvo
