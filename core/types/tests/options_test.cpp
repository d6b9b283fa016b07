#include "core/types/options.h"

#include "core/types/tests/msgcapture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

QString u(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::map<QString, QString> asMap(const Options& options)
{
    return options.toStdMap();
}

} // namespace

TEST(OptionsTest, ParsesAndWritesBack)
{
    const struct {
        const char* text;
        std::map<QString, QString> options;
        const char* written;
    } cases[] = {
        {"/period_polling=1000 /trace", {{u("period_polling"), u("1000")}, {u("trace"), u("")}},
         "/period_polling=1000 /trace"},
        {"/b=2 /a=1", {{u("a"), u("1")}, {u("b"), u("2")}}, "/a=1 /b=2"},
        {"/name=\"two  words\"", {{u("name"), u("two words")}}, "/name=\"two words\""},
        {"/x=1 /x=2", {{u("x"), u("2")}}, "/x=2"},
        {"/Имя=1 /a.b=1 /=1", {{u("Имя"), u("1")}}, "/Имя=1"},
        {"/path=c:/data/file", {{u("path"), u("c:/data/file")}}, "/path=c:/data/file"},
        {"junk /a=1", {{u("a"), u("1")}}, "/a=1"},
        {"/a=1\n/b=2", {{u("a"), u("1")}, {u("b"), u("2")}}, "/a=1 /b=2"},
        {"/flag on", {{u("flag"), u(" on")}}, "/flag=\" on\""},
        {"/q=say \"hi\"", {{u("q"), u("say \"hi")}}, "/q=\"say \"hi\""},
        {"", {}, ""},
        {"no options here", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Options options = Options::fromString(u(c.text));
        EXPECT_EQ(asMap(options), c.options);
        EXPECT_EQ(options.toString(), u(c.written));
        // What is written reads back as the same set.
        EXPECT_EQ(Options::fromString(options.toString()), options);
    }
}

TEST(OptionsTest, BlanksOutsideAsciiNeverMakeANameWithABlank)
{
    // Reading folds every blank into a space, the ideographic and the no-break space too, but
    // only ASCII blanks end an option: a "/" after another blank is inside the option's text.
    EXPECT_TRUE(Options::fromString(u("/1S>>>>\u3000/f x")).isEmpty());
    EXPECT_EQ(asMap(Options::fromString(u("/mode=a\u00A0/admin"))), (std::map<QString, QString>{{u("mode"), u("a /admin")}}));
    EXPECT_EQ(asMap(Options::fromString(u("/a=1\u2003/b=2 /c"))),
              (std::map<QString, QString>{{u("a"), u("1 /b=2")}, {u("c"), u("")}}));
    for (const char* text : {"\u00A0/x", "/\u3000/x=1", "/y\u00A0/x=1 /z"})
        for (const QString& name : Options::fromString(u(text)).keys())
            EXPECT_FALSE(name.contains(QLatin1Char(' '))) << text;
}

TEST(OptionsTest, NameOperations)
{
    Options options(QStringLiteral("/trace /period=5"));
    EXPECT_TRUE(options.hasOption(QStringLiteral("trace")));
    EXPECT_TRUE(options.hasOption(QLatin1String("period")));
    EXPECT_FALSE(options.hasOption(QStringLiteral("Trace")));
    EXPECT_EQ(options.option(QLatin1String("period")), QStringLiteral("5"));
    EXPECT_TRUE(options.option(QStringLiteral("missing")).isEmpty());

    const Options before = options;
    options.removeOption(QStringLiteral("missing"));
    EXPECT_EQ(options, before);
    options.removeOption(QLatin1String("trace"));
    EXPECT_NE(options, before);
    EXPECT_TRUE(options.setOption(QLatin1String("host"), QStringLiteral("a b")));
    EXPECT_EQ(options.toString(), QStringLiteral("/host=\"a b\" /period=5"));
    options = QStringLiteral("/z=1");
    EXPECT_EQ(options.toString(), QStringLiteral("/z=1"));
}

// Values read back as themselves (runs of blanks folded into one space), whatever their blanks
// and quotation marks; a value that would come back cut short is refused.
TEST(OptionsTest, ValuesRoundTripOrAreRefused)
{
    const struct {
        const char* value;
        const char* readBack; // null: refused
    } cases[] = {
        {"plain", "plain"},           {" leading", " leading"},     {"trailing ", "trailing "},
        {"in  between", "in between"}, {"tab\there", "tab here"},   {"\"quoted\"", "\"quoted\""},
        {"end\"", "end\""},           {"\"start", "\"start"},       {"a=b", "a=b"},
        {"c:/x/y", "c:/x/y"},         {"Значение", "Значение"},     {"x /", nullptr},
        {"x\ny", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Options options;
        ASSERT_EQ(options.setOption(QStringLiteral("n"), u(c.value)), c.readBack != nullptr);
        if (!c.readBack)
            continue;
        EXPECT_EQ(options.option(QStringLiteral("n")), u(c.value));
        const Options back = Options::fromString(options.toString());
        EXPECT_EQ(back.option(QStringLiteral("n")), u(c.readBack));
        EXPECT_EQ(back.size(), 1);
    }
}

// Outside text never adds options of its own: a value or a name that would read back as more
// options is refused by setOption and left out by toString.
TEST(OptionsTest, TextThatWouldAddOptionsIsRefused)
{
    const struct {
        const char* name;
        const char* value;
    } cases[] = {
        {"user", "x /admin=1"}, {"user", "x\n/admin=1"}, {"user", "x\t/admin"}, {"user", "line\nbreak"},
        {"user", "cr\r/admin"}, {"a b", "1"},          {"a=/admin", "1"},     {"", "1"},
        {"a.b", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        MessageCapture log;
        Options options(QStringLiteral("/keep=1"));
        EXPECT_FALSE(options.setOption(u(c.name), u(c.value)));
        EXPECT_EQ(options.toString(), QStringLiteral("/keep=1"));
        EXPECT_TRUE(log.anyContains(QStringLiteral("Option refused")));

        // The same pair put into the map directly is left out when written.
        options.insert(u(c.name), u(c.value));
        EXPECT_EQ(options.toString(), QStringLiteral("/keep=1"));
        EXPECT_TRUE(log.anyContains(QStringLiteral("Option left out")));
    }
}
