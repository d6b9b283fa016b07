#pragma once
// ophysicalstream: the storage segment files through which the history controller hands vault
// descriptions and trains to a storage server when the long-term-storage mode is off.
//
// Segment file (little-endian 32-bit words), shared with the reader under the segment mutex:
//
//   OFFSET SIZE  FIELD       DESCRIPTION
//   0      4     read        where the reader takes the next record (24 at start)
//   4      4     write       where the writer puts the next record (24 at start)
//   8      4     data end    end of the records of the current lap; the reader wraps to 24 there
//   12     4     size        size of the whole file
//   16     4     round       1 after the writer wrapped to 24 and before the reader did
//   20     4     closed      1 once the writer gave the segment up (or found it damaged)
//   24     ...   records     each: u32 size (this header included), u32 type, data
//                            type 1 vault description: the 64-byte description
//                            type 2 train: u32 parameter identifier, the train's binary stream
//
// Names: folder "<storage>\<project>\ArchiveToStorage" (made private to this user), files
// "<hex of the creation time in ticks>.Memory"; the mutex is the file's path followed by
// "\_Mutex_", the new-data event "<folder>\\.Memory\_EventNewDataInStream_", each with ':', '\',
// ' ' and '.' replaced by '_'.
//
// Device thread only; the words above are read and changed only under the mutex.
#include "platform/win/wintypes.h"

#include <cstddef>
#include <cstdint>
#include <string>

class CShortTrainVectorEvent;

namespace historyfeeder {

struct CVaultDescription;

#pragma pack(push, 1)
struct SegmentHeader {
    std::uint32_t read;
    std::uint32_t write;
    std::uint32_t dataEnd;
    std::uint32_t size;
    std::uint32_t round;
    std::uint32_t closed;
};
#pragma pack(pop)
static_assert(sizeof(SegmentHeader) == 24);

// Whether a found header can be written (sizes and offsets within the file).
inline bool segmentSane(const SegmentHeader& h, std::uint64_t fileSize)
{
    return h.size > sizeof(SegmentHeader) && h.size == fileSize && h.read <= h.size && h.write <= h.size &&
           h.dataEnd <= h.size && h.read >= sizeof(SegmentHeader) && h.write >= sizeof(SegmentHeader) && h.round <= 1;
}

class ophysicalstream {
public:
    ophysicalstream() = default;
    ~ophysicalstream();
    ophysicalstream(const ophysicalstream&) = delete;
    ophysicalstream& operator=(const ophysicalstream&) = delete;

    // The folder (Windows-1251, either path form), the extension and the segment size.
    void Setup(const std::string& folder, const std::string& extension, std::uint32_t size);
    bool IsSetUp() const { return !m_Folder.empty(); }
    // Room for n bytes: the offset, or 0 when there is none.
    std::uint32_t Reserve(std::uint32_t n);
    void Commit(std::uint32_t at, std::uint32_t n);
    // Gives the current segment up and opens the oldest usable one (first time) or a new one.
    bool Reopen();
    void Close();

    // The two records; false (reported "Поток не готов.") when no room could be made.
    bool DescVault(const CVaultDescription& vault);
    bool InsertTrain(std::uint32_t gid, CShortTrainVectorEvent& train);

    // The current segment's path (UTF-8), empty when none is open.
    const std::string& Path() const { return m_Path; }

private:
    bool Open(const std::string& path, bool create);
    bool Write(const char* what, std::uint32_t size, std::uint32_t type, const void* a, std::uint32_t la, const void* b,
               std::uint32_t lb);

    std::string m_Folder; // UTF-8, Linux
    std::string m_Extension;
    std::uint32_t m_Size = 131072;
    bool m_FirstOpen = true;
    std::string m_Path;
    int m_Fd = -1;
    std::uint8_t* m_View = nullptr;
    HANDLE m_Mutex = nullptr;
    HANDLE m_Event = nullptr;
    std::string m_Text; // the diagnostic text of the current operation
};

} // namespace historyfeeder
