#pragma once
// PageRelease: gives back the pages of a ring file's shared mapping that one side has gone past.
//
// Each side maps the whole ring file, but works only near its own position. Without help every
// page it ever touched stays in its page tables, so a process holding the writer and the reader
// carries up to twice the file as resident memory. Each time the side's position crosses a step
// boundary (1 MiB of the file), the steps it has left are handed back with MADV_DONTNEED.
//
// Why this is safe for the ring: on a MAP_SHARED file mapping MADV_DONTNEED only removes this
// mapping's page table entries. The pages stay in the page cache, dirty ones keep their dirty
// state and are written back as before (nothing here relies on msync ordering; the writer's
// MS_ASYNC calls are hints), and a later access maps the same bytes again. The other side's
// mapping is another mapping with its own entries and is not touched. So what is released can
// only cost a minor fault, never a byte. The first page holds the header, which both sides keep
// reading, and is never released; neither is the step the position is in.
//
// Positions are file offsets (the data area's offset plus kHeaderSize). One object per mapping,
// used by one thread.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace norvane::communication::mmf {

class PageRelease {
public:
    static constexpr std::size_t kStep = std::size_t(1) << 20;

    // A new mapping of `size` bytes at `view` whose side starts at file offset `position`;
    // nullptr forgets the mapping.
    void reset(void* view, std::size_t size, std::size_t position)
    {
        m_view = static_cast<std::uint8_t*>(view);
        m_size = size;
        m_step = position / kStep;
        m_laps = 0;
        m_position = position;
        m_prepared = std::size_t(-1);
    }

    // The side went forward, in ring order, to `position`; `wrapped` when it passed the end of
    // the data area on the way (once per pass). Cheap: call it for every record.
    void moved(std::size_t position, bool wrapped)
    {
        m_position = position;
        if (wrapped)
            ++m_laps;
    }

    // Releases the steps left since the last call (at most a few madvise calls, none while the
    // position stays in its step). Call it outside the ring mutex.
    void release()
    {
        if (!m_view)
            return;
        const std::size_t step = m_position / kStep;
        if (m_laps == 0) {
            if (step > m_step)
                drop(m_step * kStep, step * kStep);
        } else if (m_laps == 1 && step <= m_step) {
            drop(m_step * kStep, m_size);
            drop(0, step * kStep);
        } else { // gone round more than once: everything but the current step
            drop(0, step * kStep);
            drop((step + 1) * kStep, m_size);
        }
        m_step = step;
        m_laps = 0;
    }

    // The writer's side: maps the pages of the step the position is in writable at once, so that
    // the copies under the ring mutex do not stop at a page fault for every 4 KiB of a cold file.
    // One call per step; call it outside the mutex. Only the step the writer is filling is
    // mapped, which release keeps anyway; on a kernel without MADV_POPULATE_WRITE it does nothing.
    void prepareAhead()
    {
        if (!m_view)
            return;
        const std::size_t step = m_position / kStep;
        if (step == m_prepared)
            return;
        m_prepared = step;
        populate(step * kStep, (step + 1) * kStep);
    }

private:
    void populate(std::size_t from, std::size_t to)
    {
#ifdef MADV_POPULATE_WRITE
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        if (from < page)
            from = page;
        if (to > m_size)
            to = m_size;
        if (from < to)
            ::madvise(m_view + from, to - from, MADV_POPULATE_WRITE);
#else
        (void)from;
        (void)to;
#endif
    }

    void drop(std::size_t from, std::size_t to)
    {
        static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        if (from < page)
            from = page; // the header's page
        if (to > m_size)
            to = m_size;
        if (from >= to)
            return;
        // `from` is a page boundary (a step boundary or the first page's end); the kernel rounds
        // the length up to whole pages, which ends within the mapping's last page.
        ::madvise(m_view + from, to - from, MADV_DONTNEED);
    }

    std::uint8_t* m_view = nullptr;
    std::size_t m_size = 0;
    std::size_t m_step = 0;
    std::size_t m_position = 0;
    unsigned m_laps = 0;
    std::size_t m_prepared = std::size_t(-1); // the step prepareAhead last prepared
};

} // namespace norvane::communication::mmf
