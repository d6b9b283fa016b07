/*
 * Exercises mappings of files and of plain memory, within one process and between two. The tests
 * write through one view and look for the change through another view, a child process or the file
 * itself. A child's exit code is collected before its writes are looked for. The files live in the
 * directory named by ULVO_TEMP, which has to be set before these tests run.
 */
#include "platform/win/filemap.h"
#include "platform/win/named.h"
#include "platform/win/pathsfile.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

using namespace testing_ipc;

namespace {

std::string tempPath(const char* name) { return std::string(std::getenv("ULVO_TEMP")) + "/" + name; }

// Makes the directory on the way; mkdir's result is ignored because an earlier test may have made
// it already. CREATE_ALWAYS empties a file left by an earlier run. The caller owns the handle, and
// gets INVALID_HANDLE_VALUE with nothing written when the file can't be created.
HANDLE createFile(const std::string& path, const std::string& content)
{
    ::mkdir(std::getenv("ULVO_TEMP"), 0700);
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    if (f != INVALID_HANDLE_VALUE)
        WriteFile(f, content.data(), static_cast<DWORD>(content.size()), &written, nullptr);
    return f;
}

} // namespace

TEST(FileMapping, ANamedMappingWrittenByOneProcessIsReadByAnother)
{
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 8192, "Local\\ulvo.shared");
    ASSERT_NE(map, nullptr);
    // The handle is non-null for a new and for an existing name alike; only the last error tells
    // them apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view[0], 0); // new memory is zero

    auto child = win::startProcess(helper(), {"write-mapping", "Local\\ulvo.shared", "5000", "written by the child"});
    ASSERT_TRUE(child);
    EXPECT_EQ(exitCodeOf(child), 0u);
    EXPECT_STREQ(view + 5000, "written by the child");

    // A second create of the name answers the same memory, and says so.
    HANDLE again = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 100, "Local\\ulvo.shared");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // The mapping keeps its 8192 bytes despite the 100 just asked for, or offset 4096 would be out
    // of range. Byte 5000 of the mapping is byte 904 of this view.
    auto* second = static_cast<char*>(MapViewOfFile(again, FILE_MAP_READ, 0, 4096, 0));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second + 5000 - 4096, "written by the child");
    view[4096] = 'x';
    EXPECT_EQ(second[0], 'x');
    EXPECT_EQ(MapViewOfFile(again, FILE_MAP_READ, 0, 0, 8193), nullptr); // beyond the mapping
    EXPECT_TRUE(UnmapViewOfFile(second));
    // The address is no longer a view after the first call, so the second is refused.
    EXPECT_FALSE(UnmapViewOfFile(second));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    CloseHandle(again);

    // The view keeps the mapping after its last handle is closed.
    CloseHandle(map);
    // Both handles are closed by now, so the name is kept alive by view alone.
    HANDLE opened = OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\ulvo.shared");
    ASSERT_NE(opened, nullptr);
    CloseHandle(opened);
    EXPECT_TRUE(UnmapViewOfFile(view));
    // With the last view gone, the name goes too.
    EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Local\\ulvo.shared"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(FileMapping, AFileMappingShowsAndChangesTheFile)
{
    std::string path = tempPath("mapped.bin");
    HANDLE f = createFile(path, "0123456789");
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    // A size of 0 takes the file's own length, here 10 bytes.
    HANDLE map = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, nullptr);
    ASSERT_NE(map, nullptr);
    CloseHandle(f); // the mapping keeps the file
    auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(std::string(view, 10), "0123456789");
    std::memcpy(view + 2, "AB", 2);
    EXPECT_TRUE(FlushViewOfFile(view + 2, 2));
    // Any offset will do.
    auto* tail = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 7, 3));
    ASSERT_NE(tail, nullptr);
    // Offset 7 and length 3 end exactly at the file's last byte.
    EXPECT_EQ(std::string(tail, 3), "789");
    EXPECT_TRUE(UnmapViewOfFile(tail));
    EXPECT_TRUE(UnmapViewOfFile(view));
    CloseHandle(map);
    EXPECT_EQ(readFile(path), "01AB456789");
}

TEST(FileMapping, ALargerWritableMappingExtendsTheFileAndReadOnlyOnesRefuseWriting)
{
    std::string path = tempPath("grown.bin");
    HANDLE f = createFile(path, "abc");
    HANDLE map = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 10000, nullptr);
    ASSERT_NE(map, nullptr);
    // The file grows from 3 bytes when the mapping is created, before any view exists.
    EXPECT_EQ(GetFileSize(f, nullptr), 10000u);
    CloseHandle(map);

    HANDLE readOnly = CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 0, nullptr);
    ASSERT_NE(readOnly, nullptr);
    // The mapping's protection limits its views, even though f itself was opened for writing.
    EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // A copy-on-write view may change its pages; the file does not see it.
    auto* copy = static_cast<char*>(MapViewOfFile(readOnly, FILE_MAP_COPY, 0, 0, 0));
    ASSERT_NE(copy, nullptr);
    copy[0] = 'Z';
    UnmapViewOfFile(copy);
    CloseHandle(readOnly);
    // 20000 is more than the file's 10000 bytes, and a read-only mapping can't extend it.
    EXPECT_EQ(CreateFileMappingA(f, nullptr, PAGE_READONLY, 0, 20000, nullptr), nullptr);
    CloseHandle(f);
    EXPECT_EQ(readFile(path).substr(0, 3), "abc");

    // A size of 0 needs a file with something in it. An empty file and no file at all both fail,
    // but with different errors.
    HANDLE empty = createFile(tempPath("empty.bin"), "");
    EXPECT_EQ(CreateFileMappingA(empty, nullptr, PAGE_READWRITE, 0, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_INVALID);
    CloseHandle(empty);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 0, "ulvo.zero"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(FileMapping, ANamedFileMappingIsOpenedOnTheSameFileByAnotherProcess)
{
    std::string path = tempPath("named-file.bin");
    HANDLE f = createFile(path, std::string(100, '.'));
    HANDLE map = CreateFileMappingA(f, nullptr, PAGE_READWRITE, 0, 0, "ulvo.file.map");
    ASSERT_NE(map, nullptr);
    CloseHandle(f);
    auto child = win::startProcess(helper(), {"write-mapping", "ulvo.file.map", "10", "hello"});
    EXPECT_EQ(exitCodeOf(child), 0u);
    CloseHandle(map);
    std::string content = readFile(path);
    ASSERT_EQ(content.size(), 100u);
    // Six characters take in the closing zero the child wrote at byte 15; without it a dot would
    // stand there.
    EXPECT_EQ(content.substr(10, 6), std::string("hello\0", 6));
}

TEST(FileMapping, AnUnnamedAnonymousMappingIsSharedByItsViews)
{
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 64, nullptr);
    ASSERT_NE(map, nullptr);
    auto* a = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
    auto* b = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
    ASSERT_TRUE(a && b);
    std::strcpy(a, "same");
    // The two views have separate addresses but share memory, without a name or a file.
    EXPECT_STREQ(b, "same");
    UnmapViewOfFile(a);
    UnmapViewOfFile(b);
    CloseHandle(map);
}
