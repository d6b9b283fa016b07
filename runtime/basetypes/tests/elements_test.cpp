// Element buffers and bounded copies.
#include "runtime/basetypes/elements.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Asks for the stream anew at each call and dereferences the answer, so it suits only live
// elements whose stream has not been released.
std::ostream& stream(char* data) { return *static_cast<std::ostream*>(elem_bufer_to_stream(data)); }

char* alloc(unsigned int size) { return static_cast<char*>(elem_alloc(size)); }

// Ends the stream before the memory it writes into is freed.
void done(char* data)
{
    elem_release_stream(data);
    elem_free(data);
}

} // namespace

// An element of n bytes takes n - 1 characters, the last byte being kept for the terminator. With
// 128 bytes, 127 characters fit and the stream stays good; 128 characters leave 127 in the buffer
// and set the fail state.
TEST(Elements, OutputBeyondTheRoomIsDropped)
{
    struct Case {
        unsigned int size;
        std::size_t written;
    } cases[] = {{128, 200}, {128, 127}, {128, 128}, {6, 5}, {2, 10}, {1, 3}, {0, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " bytes, " << c.written << " written");
        char* data = alloc(c.size);
        ASSERT_NE(data, nullptr);
        // Size 0 needs its own case, as 0 - 1 would wrap to a huge unsigned number. Such an
        // element still has to read as an empty string.
        const std::size_t room = c.size ? c.size - 1 : 0;
        EXPECT_EQ(std::string(data), ""); // zero-filled
        const std::string text(c.written, 'x');
        std::ostream& out = stream(data);
        out << text;
        const std::size_t kept = std::min(room, c.written);
        EXPECT_EQ(std::string(data), text.substr(0, kept));
        // The fail state is how a writer learns that output was dropped; the text that did fit
        // stays readable.
        EXPECT_EQ(out.fail(), c.written > room);
        done(data);
    }
}

TEST(Elements, TheStreamKeepsItsPosition)
{
    char* data = alloc(256);
    ASSERT_NE(data, nullptr);
    // Kept to show that later calls answer the same stream. "value 42" takes 8 characters, and the
    // next output continues behind them instead of starting over at the front.
    void* first = elem_bufer_to_stream(data);
    stream(data) << "value " << 42;
    EXPECT_EQ(elem_bufer_to_stream(data), first);
    stream(data) << ", " << 2.5 << ' ' << -7L;
    EXPECT_STREQ(data, "value 42, 2.5 -7");

    elem_release_stream(data);
    EXPECT_EQ(elem_bufer_to_stream(data), nullptr); // a released stream is not made again
    EXPECT_STREQ(data, "value 42, 2.5 -7");
    // A second release has to be harmless. The text stays readable after the first one, until the
    // element itself is freed.
    elem_release_stream(data);
    elem_free(data);
}

TEST(Elements, NullAndForeignPointersAreRefused)
{
    EXPECT_EQ(elem_bufer_to_stream(nullptr), nullptr);
    elem_release_stream(nullptr);
    elem_free(nullptr);

    // These pointers lie in the middle of larger buffers, so the bytes on both sides belong to the
    // test, and none of the buffers came from elem_alloc.
    char local[256] = {};
    EXPECT_EQ(elem_bufer_to_stream(local + 128), nullptr);
    elem_release_stream(local + 128);
    elem_free(local + 128);
    char* heap = static_cast<char*>(std::malloc(512));
    EXPECT_EQ(elem_bufer_to_stream(heap + 256), nullptr);
    // Must leave the block alone, since std::free still has to release it as a whole.
    elem_free(heap + 256);
    std::free(heap);

    // A freed element is no element any more; freeing it again does nothing.
    char* data = alloc(16);
    ASSERT_NE(data, nullptr);
    elem_free(data);
    // Checked directly after the free, with no allocation between: a new element could get the
    // same address and would then be recognised again.
    EXPECT_EQ(elem_bufer_to_stream(data), nullptr);
    elem_free(data);
}

// Covers freeing without a prior release, both for an element whose stream was used and for one
// that never had a stream.
TEST(Elements, AnElementMayBeFreedWithItsStream)
{
    char* data = alloc(64);
    ASSERT_NE(data, nullptr);
    stream(data) << "streaming";
    EXPECT_STREQ(data, "streaming");
    elem_free(data); // the stream is ended too
    EXPECT_EQ(elem_bufer_to_stream(data), nullptr); // neither the element nor its stream lives on
    char* plain = alloc(64);
    ASSERT_NE(plain, nullptr);
    elem_free(plain); // never a stream
    EXPECT_EQ(elem_bufer_to_stream(plain), nullptr);
}

TEST(Elements, ThreadsAllocateAndFreeTogether)
{
    std::vector<std::thread> threads;
    // One counter per thread, sized before the threads start, so they write to separate elements
    // and need no lock. The counters are read after all threads have been joined.
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        // `t` is captured by value because the loop changes it while the threads run.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 500; ++i) {
                char* data = alloc(64);
                if (!data) {
                    ++failures[t];
                    continue;
                }
                stream(data) << "thread " << t << " line " << i;
                // A mismatch would mean that two threads got the same buffer or stream, as the
                // text names both the thread and the round.
                if (std::string(data) != "thread " + std::to_string(t) + " line " + std::to_string(i))
                    ++failures[t];
                done(data);
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

// CharXCopy ends the text at its own terminator and also writes a zero at target[count], so the
// target needs count + 1 bytes. With 10 characters and count 20, indexes 0 to 10 hold the text and
// its terminator, 11 to 19 stay untouched and index 20 is zero. With count 10 both zeros fall on
// index 10. A null source or a count below 1 changes nothing.
TEST(BoundedCopy, CharXCopy)
{
    struct Case {
        const char* source;
        int count;
        std::string expected; // the first 24 bytes of the target afterwards ('.' untouched)
    } cases[] = {
        {"0123456789", 5, std::string("01234\0", 6) + std::string(18, '.')},
        {"0123456789", 20, std::string("0123456789\0", 11) + std::string(9, '.') + std::string(1, '\0') + "..."},
        {"0123456789", 10, std::string("0123456789\0", 11) + std::string(13, '.')},
        {"", 3, std::string("\0..\0", 4) + std::string(20, '.')},
        {"0123456789", 0, std::string(24, '.')},
        {"0123456789", -1, std::string(24, '.')},
        {nullptr, 5, std::string(24, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.source ? c.source : "(null)") << " count " << c.count);
        char target[24];
        std::memset(target, '.', sizeof target);
        CharXCopy(target, c.source, c.count);
        // Compares the whole array, not just the text, so a stray write behind the expected end is
        // noticed.
        EXPECT_EQ(std::string(target, sizeof target), c.expected);
    }
    // A null target has nothing to compare; the call merely has to return.
    CharXCopy(nullptr, "abc", 3);
}

// Unlike CharXCopy, this copy does not stop at a zero: count 5 takes 'a', 0, 'b', 'c', 0 and adds
// a terminator at index 5. Here too the target needs count + 1 bytes.
TEST(BoundedCopy, CharXCopyCharX)
{
    const char source[] = {'a', '\0', 'b', 'c', '\0', 'd', 'e', 'f'};
    struct Case {
        int count;
        std::string expected;
    } cases[] = {
        {5, std::string("a\0bc\0\0", 6) + std::string(10, '.')},
        {8, std::string(source, 8) + std::string(1, '\0') + std::string(7, '.')},
        {0, std::string(16, '.')},
        {-3, std::string(16, '.')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        char target[16];
        std::memset(target, '.', sizeof target);
        CharXCopyCharX(target, source, c.count);
        EXPECT_EQ(std::string(target, sizeof target), c.expected);
    }
    char target[4] = {'.', '.', '.', '.'};
    CharXCopyCharX(target, nullptr, 2);
    EXPECT_EQ(std::string(target, 4), "....");
}

TEST(BoundedCopy, AFieldIsReadUpToItsTerminatorOrItsEnd)
{
    struct Record {
        char name[8];
        char after[4];
    };
    Record full{};
    // Copied with memcpy because strcpy would put a ninth byte, the terminator, into `after`.
    std::memcpy(full.name, "ABCDEFGH", 8); // no terminator: the next field must not be read
    std::memcpy(full.after, "xyz", 4);
    EXPECT_EQ(fieldText(full.name), "ABCDEFGH");

    Record shortText{};
    std::memcpy(shortText.name, "AB\0DEFGH", 8); // bytes behind the terminator are not text
    EXPECT_EQ(fieldText(shortText.name), "AB");
    // Nothing is copied, so the record has to outlive the view.
    EXPECT_EQ(fieldText(shortText.name).data(), shortText.name); // a view into the field
    // An explicit size narrows the field: the reading stops after 3 characters although no
    // terminator is there.
    EXPECT_EQ(fieldText(full.name, 3), "ABC");

    const Record empty{};
    EXPECT_TRUE(fieldText(empty.name).empty());
    EXPECT_TRUE(fieldText(nullptr, 8).empty());
    EXPECT_TRUE(fieldText(full.name, 0).empty());
}
