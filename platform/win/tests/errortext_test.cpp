/*
 * Checks the texts for system error codes, asked through win::errorText and through
 * FormatMessageA. Both give the same sentence, but FormatMessageA adds a line break unless the
 * width mask is set, returns the length without the closing zero, and answers 0 with a last error
 * when it can't deliver. The list of known codes is kept by hand, so a code added to errors.h is
 * tested only once it is listed here too.
 */
#include "platform/win/errors.h"
#include "platform/win/errortext.h"
#include "platform/win/heap.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every code that errors.h names.
constexpr DWORD kKnownCodes[] = {
    ERROR_SUCCESS, ERROR_INVALID_FUNCTION, ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_TOO_MANY_OPEN_FILES,
    ERROR_ACCESS_DENIED, ERROR_INVALID_HANDLE, ERROR_NOT_ENOUGH_MEMORY, ERROR_BAD_FORMAT, ERROR_INVALID_DATA,
    ERROR_OUTOFMEMORY, ERROR_NOT_READY, ERROR_WRITE_FAULT, ERROR_READ_FAULT, ERROR_GEN_FAILURE,
    ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION, ERROR_HANDLE_EOF, ERROR_NOT_SUPPORTED, ERROR_BAD_NETPATH,
    ERROR_NETNAME_DELETED, ERROR_FILE_EXISTS, ERROR_INVALID_PARAMETER, ERROR_BROKEN_PIPE, ERROR_BUFFER_OVERFLOW,
    ERROR_DISK_FULL, ERROR_CALL_NOT_IMPLEMENTED, ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_NAME,
    ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND, ERROR_DIR_NOT_EMPTY, ERROR_BAD_PATHNAME, ERROR_BUSY,
    ERROR_ALREADY_EXISTS, ERROR_BAD_EXE_FORMAT, ERROR_ENVVAR_NOT_FOUND, ERROR_FILENAME_EXCED_RANGE, ERROR_NO_DATA,
    ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_NOT_OWNER, ERROR_TOO_MANY_POSTS, ERROR_MR_MID_NOT_FOUND,
    ERROR_ABANDONED_WAIT_0, ERROR_BADDB, ERROR_BADKEY, ERROR_CANTOPEN, ERROR_CANTREAD, ERROR_CANTWRITE,
    ERROR_REGISTRY_CORRUPT, ERROR_KEY_DELETED, ERROR_SERVICE_ALREADY_RUNNING, ERROR_SERVICE_DOES_NOT_EXIST,
    ERROR_NOT_FOUND, ERROR_CANCELLED, ERROR_INVALID_WINDOW_HANDLE, ERROR_CLASS_ALREADY_EXISTS,
    ERROR_INVALID_THREAD_ID, ERROR_TIMEOUT, WSAEINTR, WSAEBADF, WSAEACCES, WSAEFAULT, WSAEINVAL, WSAEMFILE,
    WSAEWOULDBLOCK, WSAEINPROGRESS, WSAEALREADY, WSAENOTSOCK, WSAEMSGSIZE, WSAEADDRINUSE, WSAEADDRNOTAVAIL,
    WSAENETDOWN, WSAENETUNREACH, WSAENETRESET, WSAECONNABORTED, WSAECONNRESET, WSAENOBUFS, WSAEISCONN,
    WSAENOTCONN, WSAESHUTDOWN, WSAETIMEDOUT, WSAECONNREFUSED, WSAEHOSTDOWN, WSAEHOSTUNREACH, WSAHOST_NOT_FOUND,
    WSATRY_AGAIN, WSANO_DATA,
};

} // namespace

// A non-empty text alone proves little, because errorText also answers a sentence for codes it
// doesn't know; hasErrorText tells the two apart. The texts must hold no line break of their own,
// since FormatMessageA appends one.
TEST(ErrorText, EveryNamedCodeHasAText)
{
    for (DWORD code : kKnownCodes) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(win::hasErrorText(code));
        std::string text = win::errorText(code);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(text.find('\n'), std::string::npos);
    }
}

TEST(ErrorText, KnownTextsAndFallbacks)
{
    // 0x80070005 has 7, the facility for Windows codes, in its upper half and 5 in the low 16
    // bits, so it reads as ERROR_ACCESS_DENIED. 0x80004005 has facility 0 and a text of its own.
    struct Case {
        DWORD code;
        const char* text;
    } cases[] = {
        {ERROR_SUCCESS, "The operation completed successfully."},
        {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
        {ERROR_ACCESS_DENIED, "Access is denied."},
        {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
        {0x80070005u, "Access is denied."}, // an HRESULT wrapping a Windows code
        {0x80004005u, "Unspecified error"},
        {WSAECONNREFUSED, "No connection could be made because the target machine actively refused it."},
        {999999u, "Unknown error 999999."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(win::errorText(c.code), c.text);
    }
    EXPECT_FALSE(win::hasErrorText(999999u));
}

TEST(ErrorText, FormatMessageFillsTheBufferWithALineBreakUnlessWidthIsLimited)
{
    char buffer[256];
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, ERROR_ACCESS_DENIED,
                             MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer), "Access is denied.\r\n");
    // 17 characters of text plus carriage return and line feed; the zero isn't counted.
    EXPECT_EQ(n, 19u);

    // The buffer still holds the longer answer, so the comparison below also proves that a new
    // zero was written right after the full stop.
    n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_MAX_WIDTH_MASK, nullptr, ERROR_ACCESS_DENIED, 0,
                       buffer, sizeof buffer, nullptr);
    EXPECT_EQ(std::string(buffer), "Access is denied.");
    EXPECT_EQ(n, 17u);
}

TEST(ErrorText, FormatMessageAllocatesABlockToFreeWithLocalFree)
{
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the buffer argument is the address of a pointer that
    // receives the block, hence the cast. The size of 0 is then a minimum and not a limit.
    LPSTR text = nullptr;
    DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr,
                             ERROR_FILE_NOT_FOUND, 0, reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), "The system cannot find the file specified.\r\n");
    EXPECT_EQ(n, std::string(text).size());
    // Null means the block was taken back; a refused pointer would be returned.
    EXPECT_EQ(LocalFree(text), nullptr);
}

TEST(ErrorText, FormatMessageFailures)
{
    // Eight characters can't hold the 19 of the access-denied line and its zero.
    char small[8];
    struct Case {
        DWORD flags;
        DWORD code;
        LPSTR buffer;
        DWORD size;
        DWORD error;
    } cases[] = {
        {FORMAT_MESSAGE_FROM_SYSTEM, 999999u, small, sizeof small, ERROR_MR_MID_NOT_FOUND},
        {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, small, sizeof small, ERROR_INSUFFICIENT_BUFFER},
        {FORMAT_MESSAGE_FROM_STRING, ERROR_ACCESS_DENIED, small, sizeof small, ERROR_INVALID_PARAMETER},
        {FORMAT_MESSAGE_FROM_SYSTEM, ERROR_ACCESS_DENIED, nullptr, 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Cleared for each row, since the last two expect the same error and a leftover from the
        // row before would otherwise pass.
        SetLastError(0);
        EXPECT_EQ(FormatMessageA(c.flags, nullptr, c.code, 0, c.buffer, c.size, nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}
