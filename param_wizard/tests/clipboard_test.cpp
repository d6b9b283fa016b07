// The template text of parameters: keys in their order and exact case, legacy keys, the stored
// template's type and NUL, and the frame's copy read back from the clipboard in both formats.
#include "param_wizard/clipboardformats.h"
#include "param_wizard/tests/wizardtesting.h"

#include "core/types/stringconvert.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

using namespace wizardtest;

namespace {


// Checks the template text that parameters are copied with: expanding its keys, reading and
// storing it in the registry, and the frame's copy to the clipboard. The template tests call the
// clipboardformats functions directly, while the Wizard tests open the device, select records in
// the frame and read the clipboard back. setRaw stores bytes exactly as given, so that a test sets
// the type and the length itself, terminator included.
void setRaw(const char* key, DWORD type, const QByteArray& data)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(handle, "FormatClipboard", 0, type, reinterpret_cast<const BYTE*>(data.constData()),
                   static_cast<DWORD>(data.size()));
    RegCloseKey(handle);
}

} // namespace

TEST(ClipboardTemplate, KeysAreReplacedInOrderAndOnlyInExactCase)
{
    Parameters records;
    DescribeParameter a = records.make(5);
    a.setName(QStringLiteral("Насос {SName}"));
    a.setShortName(QStringLiteral("Н5"));
    // The same parameter is listed twice on purpose: expand writes a line for each entry and does
    // not merge them.
    DescribeParameterContainer list({a, a}, 0);
    // {Name} is replaced first and brings in "Насос {SName}", whose key is then replaced by "Н5".
    // {gid} stays because its case differs from {Gid}.
    EXPECT_EQ(clipboardformats::expand(QStringLiteral("{Name}|{gid}|{Gid}"), list),
              QStringLiteral("Насос Н5|{gid}|1.5\r\nНасос Н5|{gid}|1.5\r\n"))
        << "a value holding a later key gets it replaced too";
    // A template without keys still gives one line, ended by CR LF, for each parameter.
    EXPECT_EQ(clipboardformats::expand(QStringLiteral("без ключей"), DescribeParameterContainer({a}, 0)),
              QStringLiteral("без ключей\r\n"));
    EXPECT_TRUE(clipboardformats::expand(QStringLiteral("{Name}"), DescribeParameterContainer()).isEmpty());
}

TEST(ClipboardTemplate, LegacyKeysReadAsTheNewOnes)
{
    EXPECT_EQ(clipboardformats::upgradeTemplate(QStringLiteral("%Name;%SName;%Gid")),
              QStringLiteral("{Name};{SName};{Gid}"));
}

TEST(ClipboardTemplate, OnlyAStringWithItsNulCounts)
{
    const char* key = "Software\\UlvoTest\\Clipboard\\Custom";
    // 12 characters and the NUL make 13 bytes; the accepted value is also upgraded from the legacy
    // keys.
    setRaw(key, REG_SZ, QByteArray("%Name;%SName", 13));
    EXPECT_EQ(clipboardformats::readTemplate(key, QStringLiteral("builtin")), QStringLiteral("{Name};{SName}"));
    setRaw(key, REG_SZ, QByteArray("{Name}", 6)); // no NUL
    EXPECT_EQ(clipboardformats::readTemplate(key, QStringLiteral("builtin")), QStringLiteral("builtin"));
    // 7 bytes include the NUL, so the type alone is the reason for falling back to the builtin
    // text.
    setRaw(key, REG_BINARY, QByteArray("{Name}", 7));
    EXPECT_EQ(clipboardformats::readTemplate(key, QStringLiteral("builtin")), QStringLiteral("builtin"));
    // What writeTemplate stores must pass the same type and NUL checks, and Cyrillic text must
    // survive the round trip.
    ASSERT_TRUE(clipboardformats::writeTemplate(key, QStringLiteral("Имя {Name}")));
    EXPECT_EQ(clipboardformats::readTemplate(key, QStringLiteral("builtin")), QStringLiteral("Имя {Name}"));
}

TEST_F(Wizard, CopyPutsTheTemplateLinesOnTheClipboardInBothFormats)
{
    open();
    Parameters records;
    DescribeParameter a = records.make(7);
    a.setName(QStringLiteral("Давление"));
    a.setShortName(QStringLiteral("P1"));
    const QString type = a.typeString();
    onFrame([&](CMainFrame& frame) {
        // The record is selected twice but one line is expected, so the repeat is dropped on the
        // frame's way to expand.
        frame.SetSelection({a, a});
        EXPECT_TRUE(frame.CopyFormatted());
    });
    const QString expected = QStringLiteral("GID:1.7 Type:%1 Name:Давление ShortName:P1\r\n").arg(type);
    EXPECT_EQ(clipboardText(CF_UNICODETEXT), expected);
    EXPECT_EQ(clipboardText(CF_TEXT), expected);
}

TEST_F(Wizard, CopyAlsoPutsTheListInTheClipboardLibrarysFormat)
{
    open();
    Parameters records;
    DescribeParameter a = records.make(8), b = records.make(9);
    onFrame([&](CMainFrame& frame) { frame.SetSelection({a, b, a}); });
    // Posted, not sent: the command runs later in the window's thread, so settle has to come
    // before the clipboard is read.
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdCopy, 0);
    settle();
    // The test's records are not the project's: the reader counts the identifiers it holds.
    DescribeParameterContainer back;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(back), 2) << "each identifier once";
    EXPECT_TRUE(clipboardText(CF_UNICODETEXT).startsWith(QStringLiteral("GID:1.8"))) << "the text is there too";
}
