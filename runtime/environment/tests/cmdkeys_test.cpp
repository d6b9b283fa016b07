// Keys of the command line and of option strings.
#include "runtime/environment/cmdkeys.h"

#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"

#include <gtest/gtest.h>

#include <QString>

#include <string>

namespace {

// Reports go to an error box (target 4) so that their texts can be read back.
constexpr int kBox = DirectErrorBox;

std::string cp(const char* utf8) { return cp1251::fromUtf8(utf8); }

QString reportText(std::size_t index)
{
    const auto boxes = win::messageBoxRecord();
    return index < boxes.size() ? boxes[index].request.text : QString();
}

struct KeysTest : ::testing::Test {
    void SetUp() override
    {
        win::clearMessageBoxRecord();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    }
    void TearDown() override { win::setMessageBoxSink({}); }
};

struct Case {
    const char* text; // the command line (after the program) or the option string
    const char* key;
    int result;        // the raw form's answer, a 64-byte buffer
    const char* value; // the buffer afterwards (nullptr: flag test)
};

} // namespace

TEST_F(KeysTest, CommandLineTable)
{
    const Case cases[] = {
        {"/Station=07", "station", 2, "07"},
        {"--serverhost=host1", "serverhost", 5, "host1"},
        {"/serverhost=a --serverhost=b", "serverhost", 1, "a"},          // first argument wins
        {"/name=a##20b", "name", 6, "a b"},                             // "##" is "%", then decoded
        {"/name=%41%4a", "name", 6, "AJ"},
        {"x/station=5", "station", 1, "5"},                             // anywhere in the argument
        {"/NAME=MiXed", "name", 5, "MiXed"},                            // key without case, value kept
        {"\"/name=a b\" /other=1", "name", 3, "a b"},                   // quotes group one argument
        {"/name= /name=x", "name", 1, "x"},                             // the empty one is skipped
        {"/name=x /name=y", "name", 1, "x"},                            // duplicates: the first
        {"/mode=null", "mode", 4, "null"},                              // no "null" rule here
        {"/other=1", "name", 0, ""},
        {"", "name", 0, ""},
        {"/hide", "hide", 1, nullptr},
        {"--HIDE", "hide", 1, nullptr},
        {"/hide=1", "hide", 1, nullptr},
        {"/project=a/hide", "hide", 1, nullptr},
        {"/x /hide/y", "hide", 1, nullptr},
        {"/hidden", "hide", 0, nullptr},                                // a flag ends at a key boundary
        {"/hidden /hide", "hide", 1, nullptr},
        {"-hide", "hide", 0, nullptr},
        {"hide", "hide", 0, nullptr},
        {"/station=5", "station", 1, nullptr},
    };
    for (const Case& c : cases) {
        win::setCommandLine((std::string("program ") + c.text).c_str());
        char buffer[64] = "untouched";
        const int result = c.value ? GetValueEnvironment(c.key, buffer, sizeof buffer, 0)
                                   : GetValueEnvironment(c.key, nullptr, 0, 0);
        EXPECT_EQ(result, c.result) << c.text << " key " << c.key;
        if (c.value) {
            EXPECT_STREQ(buffer, c.value) << c.text << " key " << c.key;
        }
    }
    EXPECT_TRUE(win::messageBoxRecord().empty()); // target 0 reports nothing
}

TEST_F(KeysTest, CommandLineKeysMatchRussianLettersWithoutCase)
{
    win::setCommandLine(("program /" + cp("КЛЮЧ") + "=" + cp("Значение")).c_str());
    EXPECT_EQ(GetStringEnvironment(cp("ключ").c_str()), CString(cp("Значение")));
}

TEST_F(KeysTest, CommandLineNumberAndStringForms)
{
    win::setCommandLine("program /Station=07 /count=-1 /word=abc /empty=");
    unsigned value = 99;
    EXPECT_NE(GetValueEnvironment("station", value), 0);
    EXPECT_EQ(value, 7u);
    EXPECT_NE(GetValueEnvironment("count", value), 0);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    value = 99;
    EXPECT_NE(GetValueEnvironment("word", value), 0); // found, not a number: unchanged
    EXPECT_EQ(value, 99u);
    EXPECT_EQ(GetValueEnvironment("empty", value), 0);
    EXPECT_EQ(GetValueEnvironment("absent", value), 0);
    EXPECT_EQ(value, 99u);
    CString text("kept");
    EXPECT_EQ(GetValueEnvironment("absent", text), 0);
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(GetStringEnvironment("absent"), "");
}

TEST_F(KeysTest, CommandLineLongValueIsCutSilentlyInTheStringForm)
{
    const std::string value(300, 'v');
    win::setCommandLine(("program /long=" + value).c_str());
    CString text;
    EXPECT_EQ(GetValueEnvironment("long", text), 300);
    EXPECT_EQ(text.GetLength(), 255);
    EXPECT_TRUE(win::messageBoxRecord().empty());

    char small[8];
    EXPECT_EQ(GetValueEnvironment("long", small, sizeof small, kBox), 300);
    EXPECT_STREQ(small, "vvvvvvv");
    EXPECT_TRUE(reportText(0).contains(QStringLiteral("(301")));
    EXPECT_TRUE(reportText(0).contains(QStringLiteral("(8")));
}

TEST_F(KeysTest, CommandLineReportsQuoteTheArgumentsWithSecretsMasked)
{
    win::setCommandLine("program /user=u /Password=hunter2 --api-key=k3y /name= /name=x");
    char buffer[16];
    EXPECT_EQ(GetValueEnvironment("name", buffer, sizeof buffer, kBox), 1);
    EXPECT_EQ(GetValueEnvironment("absent", buffer, sizeof buffer, kBox), 0);
    ASSERT_EQ(win::messageBoxRecord().size(), 2u);
    const QString empty = reportText(0);
    EXPECT_EQ(empty, QString::fromUtf8("Значение ключа name не найдено в окружении< /user=u /Password=*** "
                                       "--api-key=*** /name=>!"));
    const QString absent = reportText(1);
    EXPECT_EQ(absent, QString::fromUtf8("Ключ absent не найден в окружении< /user=u /Password=*** --api-key=*** "
                                        "/name= /name=x>!"));
    for (const QString& t : {empty, absent}) {
        EXPECT_FALSE(t.contains(QStringLiteral("hunter2")));
        EXPECT_FALSE(t.contains(QStringLiteral("k3y")));
    }
}

TEST_F(KeysTest, OptionStringTable)
{
    const Case cases[] = {
        {"/a=1 /b=\"x y\" /c", "b", 3, "x y"},
        {"/a=1 /b=\"x y\" /c", "a", 1, "1"},
        {"/a=1 /b=\"x y\" /c", "c", 0, nullptr},     // the slash form of a flag needs a blank
        {"/a=1 /b=\"x y\" --c", "c", 1, nullptr},
        {"/c /a=1", "c", 1, nullptr},
        {"/a=\"open", "a", 4, "open"},               // no closing quote: to the end
        {"/a=\"\" /b=1", "a", 0, ""},                // an empty quoted value
        {"/mode=null", "mode", 4, ""},               // "null" reads as empty, the length stays
        {"/mode=NULL", "mode", 4, "NULL"},
        {"/A=MiXed", "a", 5, "MiXed"},
        {"/a=1 /a=2", "a", 1, "1"},                  // only the first occurrence counts
        {"/a= /a=2", "a", 0, ""},
        {"--a=7", "a", 1, "7"},
        {"/a=7 --a=8", "a", 1, "7"},                 // the slash form first
        {"x/a=5", "a", 1, "5"},
        {"/ba=1 /a=2", "a", 1, "2"},
        {"/a=x/b=1", "b", 1, "1"},
        {"/hide ", "hide", 1, nullptr},
        {"/hidden ", "hide", 0, nullptr},
        {"--hidden", "hide", 0, nullptr},
        {"--hide", "hide", 1, nullptr},
        {"--hide=1", "hide", 1, nullptr},
        {"--hidden --hide", "hide", 1, nullptr},
        {"", "a", 0, ""},
    };
    for (const Case& c : cases) {
        char buffer[64] = "untouched";
        const int result = c.value ? GetValueString(c.text, c.key, buffer, sizeof buffer, 0)
                                   : GetValueString(c.text, c.key, nullptr, 0, 0);
        EXPECT_EQ(result, c.result) << c.text << " key " << c.key;
        if (c.value) {
            EXPECT_STREQ(buffer, c.value) << c.text << " key " << c.key;
        }
    }
    EXPECT_EQ(GetValueString(nullptr, "a", nullptr, 0, 0), 0);
}

TEST_F(KeysTest, OptionStringNumberForms)
{
    int period = 0;
    EXPECT_NE(GetValueString("/period=15", "period", period), 0);
    EXPECT_EQ(period, 15);
    period = 3;
    EXPECT_NE(GetValueString("/period=abc", "period", period), 0);
    EXPECT_EQ(period, 3);
    EXPECT_NE(GetValueString("/period=-1", "period", period), 0);
    EXPECT_EQ(period, -1);
    EXPECT_EQ(GetValueString("/period= 42x", "period", period), 0); // the blank ends the value
    EXPECT_EQ(period, -1);
    EXPECT_NE(GetValueString("/period=\" 42x\"", "period", period), 0);
    EXPECT_EQ(period, 42);
    unsigned big = 0;
    EXPECT_NE(GetValueString("/n=99999999999", "n", big), 0);
    EXPECT_EQ(big, 0xFFFFFFFFu);
    EXPECT_EQ(GetValueString("/mode=null", "mode", big), 4);
    EXPECT_EQ(big, 0xFFFFFFFFu);
    EXPECT_EQ(GetStringString("/a=1", "b"), "");
    EXPECT_EQ(GetStringString("/a=\"1 2\"", "a"), "1 2");
}

TEST_F(KeysTest, OptionStringReportsAndCuts)
{
    const char* source = "/a=12345 /b= /password=pw1";
    char buffer[4];
    EXPECT_EQ(GetValueString(source, "a", buffer, sizeof buffer, kBox), 5);
    EXPECT_STREQ(buffer, "123");
    EXPECT_EQ(GetValueString(source, "b", buffer, sizeof buffer, kBox), 0);
    EXPECT_EQ(GetValueString(source, "c", buffer, sizeof buffer, kBox), 0);
    ASSERT_EQ(win::messageBoxRecord().size(), 3u);
    EXPECT_EQ(reportText(0), QString::fromUtf8("Значение ключа a (6байт) не вмещается в приемнике(4байт) в строке"
                                               "</a=12345 /b= /password=***>!"));
    EXPECT_EQ(reportText(1), QString::fromUtf8("Значение ключа b не найдено в строке</a=12345 /b= /password=***>!"));
    EXPECT_EQ(reportText(2), QString::fromUtf8("Ключ c не найден в строке</a=12345 /b= /password=***>!"));
}

TEST_F(KeysTest, SecretKeysAndMasking)
{
    for (const char* key : {"password", "Passwd", "pwd", "client_secret", "token", "apikey", "KEY"})
        EXPECT_TRUE(IsSecretKey(key)) << key;
    for (const char* key : std::initializer_list<const char*>{"station", "serverhost", "name", "", nullptr})
        EXPECT_FALSE(IsSecretKey(key)) << (key ? key : "null");
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"/user=u /password=p /a=1", "/user=u /password=*** /a=1"},
        {"--token=\"a b\" /a=1", "--token=*** /a=1"},
        {"/pwd= /a=1", "/pwd= /a=1"},
        {"/a=1", "/a=1"},
        {"/key=x", "/key=***"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskSecretValues(c.in), c.out) << c.in;
}
