/*
 * Exercises a Windows-style clipboard interface that runs on top of Qt, from the memory blocks
 * that carry the data up to exchange with QClipboard. Data goes in through blockOf and
 * SetClipboardData inside an open session, and comes out through GetClipboardData and bytesOf,
 * often on another thread. The clipboard is shared by the whole process, so the tests that store
 * data call EmptyClipboard first. The round-trip test runs both with and without a
 * QGuiApplication, and must behave the same either way.
 */
#include "platform/ui/clipboard.h"
#include "platform/win/errors.h"
#include "qtapp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

// Returns an unlocked moveable block of exactly `size` bytes, so a terminating zero is there only
// if the caller counted it. A block accepted by SetClipboardData is not freed by these tests; one
// that was refused still belongs to the caller.
HGLOBAL blockOf(const void* bytes, std::size_t size)
{
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    std::memcpy(GlobalLock(block), bytes, size);
    GlobalUnlock(block);
    return block;
}

// Takes the length from GlobalSize and not from a terminating zero, so comparisons also cover
// terminators and zero bytes inside the data. A null handle gives an empty array, which turns a
// missing format into a failed comparison. The block stays with its owner.
QByteArray bytesOf(HANDLE block)
{
    if (!block)
        return {};
    const auto* data = static_cast<const char*>(GlobalLock(block));
    // QByteArray copies the bytes here, so the result stays valid after the unlock.
    QByteArray bytes(data, static_cast<int>(GlobalSize(block)));
    GlobalUnlock(block);
    return bytes;
}

// "Ток, А" in Windows-1251 and in UTF-16.
const char kText1251[] = "\xD2\xEE\xEA, \xC0";
// Both arrays include their terminator: six characters and a zero make 7 bytes in Windows-1251 and
// 14 in UTF-16.
const char16_t kTextUtf16[] = u"Ток, А";

} // namespace

TEST(GlobalMemory, MoveableAndFixedBlocks)
{
    HGLOBAL moveable = GlobalAlloc(GHND, 10);
    ASSERT_NE(moveable, nullptr);
    EXPECT_EQ(GlobalSize(moveable), 10u);
    auto* data = static_cast<BYTE*>(GlobalLock(moveable));
    EXPECT_EQ(data[9], 0); // zeroed
    // A second lock gives the same address and raises the lock count to 2, so two unlocks are
    // needed below.
    EXPECT_EQ(GlobalLock(moveable), data);
    EXPECT_EQ(GlobalFlags(moveable), 2u);
    EXPECT_TRUE(GlobalUnlock(moveable));
    // The seeded error shows that the unlock itself writes NO_ERROR. FALSE alone is ambiguous: the
    // second unlock brings the count to 0 and reports NO_ERROR, while the third finds nothing
    // locked and reports ERROR_NOT_LOCKED.
    SetLastError(ERROR_GEN_FAILURE);
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), NO_ERROR);
    EXPECT_FALSE(GlobalUnlock(moveable));
    EXPECT_EQ(GetLastError(), ERROR_NOT_LOCKED);
    EXPECT_EQ(GlobalFree(moveable), nullptr);
    EXPECT_EQ(GlobalSize(moveable), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    // GlobalFree answers null on success and the handle itself on failure, so a second free gets
    // the stale handle back.
    EXPECT_EQ(GlobalFree(moveable), moveable);

    HGLOBAL fixed = GlobalAlloc(GPTR, 4);
    ASSERT_NE(fixed, nullptr);
    EXPECT_EQ(GlobalLock(fixed), fixed); // a fixed block's handle is its address
    EXPECT_EQ(GlobalSize(fixed), 4u);
    EXPECT_EQ(GlobalFree(fixed), nullptr);
    EXPECT_EQ(GlobalAlloc(0x8000, 4), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Clipboard, RegisteredFormatsAndTheirMimeTypes)
{
    const UINT a = RegisterClipboardFormatA("Ulvo Parameters");
    EXPECT_GE(a, 0xC000u);
    EXPECT_EQ(RegisterClipboardFormatA("ULVO PARAMETERS"), a);
    const UINT b = RegisterClipboardFormatA("\xCF\xE0\xF0\xE0\xEC\xE5\xF2\xF0"); // "Параметр"
    EXPECT_NE(b, a);
    // Only the first letter differs, 0xEF against 0xCF, so case folding has to cover Cyrillic
    // letters and not just ASCII.
    EXPECT_EQ(RegisterClipboardFormatA("\xEF\xE0\xF0\xE0\xEC\xE5\xF2\xF0"), b); // lower case
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);

    char name[64];
    EXPECT_EQ(GetClipboardFormatNameA(a, name, sizeof name), 15);
    EXPECT_STREQ(name, "Ulvo Parameters");
    // Five bytes hold four characters and the zero. The name is cut to fit, and the returned
    // length leaves the zero out.
    EXPECT_EQ(GetClipboardFormatNameA(a, name, 5), 4);
    EXPECT_STREQ(name, "Ulvo");
    EXPECT_EQ(GetClipboardFormatNameA(CF_TEXT, name, sizeof name), 0);

    EXPECT_EQ(win::clipboardMimeType(CF_TEXT), "text/plain");
    EXPECT_EQ(win::clipboardMimeType(CF_UNICODETEXT), "text/plain");
    // The name is put in lower case and percent-encoded as UTF-8, so spellings that differ in
    // case, which share one format number, also share one MIME type.
    EXPECT_EQ(win::clipboardMimeType(a), "application/x-ulvo-ulvo%20parameters");
    EXPECT_EQ(win::clipboardMimeType(b), "application/x-ulvo-%D0%BF%D0%B0%D1%80%D0%B0%D0%BC%D0%B5%D1%82%D1%80");
    EXPECT_EQ(win::clipboardMimeType(RegisterClipboardFormatA("PNG")), "image/png");
    EXPECT_EQ(win::clipboardMimeType(RegisterClipboardFormatA("Rich Text Format")), "text/rtf");
    // 0xBEEF lies below 0xC000, where registered formats start, and is no known predefined format
    // either.
    EXPECT_EQ(win::clipboardMimeType(0xBEEF), "");
    EXPECT_EQ(win::clipboardMimeType(2), ""); // CF_BITMAP is not carried
}

TEST(Clipboard, UseNeedsTheClipboardOpenOnTheCallingThread)
{
    // No call in this test accepts the block, so it can be offered again and again and is freed at
    // the end.
    HGLOBAL block = blockOf("x", 2);
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CLIPBOARD_NOT_OPEN);
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_FALSE(CloseClipboard());

    ASSERT_TRUE(OpenClipboard(nullptr));
    BOOL otherOpened = TRUE;
    DWORD otherError = 0;
    // The thread is joined while this thread still holds the clipboard open. GetLastError is read
    // inside the lambda because the last error is kept per thread.
    std::thread([&] {
        otherOpened = OpenClipboard(nullptr);
        otherError = GetLastError();
    }).join();
    EXPECT_FALSE(otherOpened);
    EXPECT_EQ(otherError, ERROR_ACCESS_DENIED);

    EXPECT_EQ(SetClipboardData(2, block), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    EXPECT_EQ(SetClipboardData(CF_TEXT, reinterpret_cast<HANDLE>(0x12345)), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr); // no delayed rendering
    EXPECT_TRUE(CloseClipboard());
    GlobalFree(block);
}

// The parameter says whether a QGuiApplication exists. With false, `app` stays null and the same
// expectations must hold without Qt's clipboard.
class ClipboardRoundTrip : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        if (GetParam())
            app = uitest::makeApp<QGuiApplication>();
    }
    std::unique_ptr<QGuiApplication> app;
};

TEST_P(ClipboardRoundTrip, TextAndRegisteredFormatsComeBackFromAnyThread)
{
    const UINT records = RegisterClipboardFormatA("Ulvo Records");
    const char payload[] = {1, 0, 2, 0, 3}; // binary, with zero bytes
    // A failed ASSERT_ inside the lambda leaves only the lambda; the test body carries on after
    // it.
    uitest::onWorker([&] {
        ASSERT_TRUE(OpenClipboard(nullptr));
        ASSERT_TRUE(EmptyClipboard());
        EXPECT_NE(SetClipboardData(CF_UNICODETEXT, blockOf(kTextUtf16, sizeof kTextUtf16)), nullptr);
        EXPECT_NE(SetClipboardData(records, blockOf(payload, sizeof payload)), nullptr);
        EXPECT_TRUE(IsClipboardFormatAvailable(records)); // visible while still open
        EXPECT_TRUE(CloseClipboard());
    });

    // CF_TEXT was never set: it is offered because it can be converted from the CF_UNICODETEXT
    // that was.
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
    EXPECT_TRUE(IsClipboardFormatAvailable(records));
    EXPECT_FALSE(IsClipboardFormatAvailable(RegisterClipboardFormatA("Ulvo Other")));

    uitest::onWorker([&] {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EXPECT_EQ(bytesOf(GetClipboardData(CF_TEXT)), QByteArray(kText1251, sizeof kText1251));
        EXPECT_EQ(bytesOf(GetClipboardData(CF_UNICODETEXT)),
                  QByteArray(reinterpret_cast<const char*>(kTextUtf16), sizeof kTextUtf16));
        EXPECT_EQ(bytesOf(GetClipboardData(records)), QByteArray(payload, sizeof payload));
        EXPECT_EQ(GetClipboardData(RegisterClipboardFormatA("Ulvo Other")), nullptr);
        EXPECT_TRUE(CloseClipboard());
    });

    // Without EmptyClipboard a session replaces only the formats it sets.
    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_NE(SetClipboardData(CF_TEXT, blockOf(kText1251, 3)), nullptr); // "Ток", no zero: the block's end
    EXPECT_TRUE(CloseClipboard());
    ASSERT_TRUE(OpenClipboard(nullptr));
    // The new CF_TEXT also replaces the Unicode text of the earlier session. Three letters plus a
    // terminator added by the conversion make four UTF-16 units, 8 bytes.
    EXPECT_EQ(bytesOf(GetClipboardData(CF_UNICODETEXT)), QByteArray(reinterpret_cast<const char*>(u"Ток"), 8));
    EXPECT_EQ(bytesOf(GetClipboardData(records)), QByteArray(payload, sizeof payload));
    // EmptyClipboard empties at once for this session.
    EXPECT_TRUE(EmptyClipboard());
    EXPECT_EQ(GetClipboardData(records), nullptr);
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_TRUE(CloseClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(records));
}

INSTANTIATE_TEST_SUITE_P(WithAndWithoutDisplay, ClipboardRoundTrip, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "QGuiApplication" : "NoApplication"; });

TEST(Clipboard, WithADisplayItIsTheSystemClipboard)
{
    auto app = uitest::makeApp<QGuiApplication>();
    const UINT records = RegisterClipboardFormatA("Ulvo Records");
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    SetClipboardData(CF_TEXT, blockOf(kText1251, sizeof kText1251));
    SetClipboardData(records, blockOf("abc", 3));
    ASSERT_TRUE(CloseClipboard());

    // Reads through QClipboard directly, so a mistake made alike in the storing and reading halves
    // of the Windows calls cannot hide.
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->text(), QString::fromUtf8("Ток, А"));
    EXPECT_EQ(data->data(win::clipboardMimeType(records)), "abc");

    // What another program puts there is read back in the Windows formats.
    auto* mine = new QMimeData;
    mine->setText(QString::fromUtf8("Уставка"));
    mine->setData(win::clipboardMimeType(records), "xyz");
    // QClipboard takes ownership of `mine`, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(mine);
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Seven letters and the literal's own zero give 8 bytes: text gains a terminator, while the
    // registered format below comes back as its bare three bytes.
    EXPECT_EQ(bytesOf(GetClipboardData(CF_TEXT)), QByteArray("\xD3\xF1\xF2\xE0\xE2\xEA\xE0", 8));
    EXPECT_EQ(bytesOf(GetClipboardData(records)), "xyz");
    ASSERT_TRUE(CloseClipboard());
}
