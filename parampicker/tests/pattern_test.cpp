// The picker's text pattern as a table of cases: letters anywhere, "x*" at the start, "*x*" as
// letters, brackets and dots literal, case ignored; hostile patterns and names (markup, entities,
// fifty stars, 10,000 characters) stay fast and are marked on the plain text, escaped.
#include "parampicker/parameterpattern.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTextDocument>

namespace {

struct Case {
    const char* pattern;
    const char* text;
    bool matches;
};

TEST(ParameterPattern, MatchesAsTheExpressionOfTheTextWould)
{
    const Case cases[] = {
        {"ab", "xaby", true},          {"AB", "xaby", true},         {"ab", "xa b", false},
        {"x*", "xylophone", true},     {"x*", "axe", false},         {"*x*", "axe", true},
        {"*x*", "abc", false},         {"*e", "axe", true},          {"*e", "axes", false},
        {"a*e", "axe", true},          {"a*e", "ae", true},          {"a*a", "a", false},
        {"a**e", "axe", true},         {"(1)", "Насос (1)", true},   {"(1)", "Насос 1", false},
        {"[2]", "вход[2]", true},      {"[2]", "вход2", false},      {"a.b", "a.b", true},
        {"a.b", "axb", false},         {"a|b", "a|b", true},         {"a|b", "a", false},
        {"^a", "b^a", true},           {"$", "1$", true},            {"\\", "C:\\x", true},
        {"+", "a+b", true},            {"?", "why?", true},          {"{1}", "x{1}", true},
        {"давл", "ДАВЛЕНИЕ", true},    {"*", "anything", true},      {"*", "", true},
        {"", "anything", true},        {"ц*н*", "Цех. Линия", true},  {"ц*я", "Цех. Линия", true},  {"ц*н", "Цех. Линия", false},
    };
    for (const Case& c : cases) {
        const ParameterPattern p(QString::fromUtf8(c.pattern));
        EXPECT_EQ(p.matches(QString::fromUtf8(c.text)), c.matches) << c.pattern << " on " << c.text;
        // The same answer as the regular expression the text stands for.
        const QRegularExpression re(p.expression(), QRegularExpression::CaseInsensitiveOption);
        ASSERT_TRUE(re.isValid()) << p.expression().toStdString();
        EXPECT_EQ(re.match(QString::fromUtf8(c.text)).hasMatch(), c.matches) << c.pattern;
    }
}

TEST(ParameterPattern, TheExpressionEscapesTheFourteenCharactersAndAnchorsStars)
{
    EXPECT_EQ(ParameterPattern::expressionOf(QStringLiteral("a(b)")), QStringLiteral("a\\(b\\)"));
    EXPECT_EQ(ParameterPattern::expressionOf(QStringLiteral("x*")), QStringLiteral("^x.*$"));
    EXPECT_EQ(ParameterPattern::expressionOf(QStringLiteral("[]{}\\/^$.|?+")),
              QStringLiteral("\\[\\]\\{\\}\\\\\\/\\^\\$\\.\\|\\?\\+"));
    EXPECT_EQ(ParameterPattern::expressionOf(QString()), QString());
}

TEST(ParameterPattern, HostilePatternsStayFast)
{
    // Fifty stars between letters, and a pattern of 10,000 characters, over a long cell that
    // nearly matches: linear work, never a backtracking search.
    QString stars;
    for (int i = 0; i < 50; ++i)
        stars += QLatin1Char('a') + QStringLiteral("*");
    stars += QLatin1Char('b');
    const QString cell = QString(5000, QLatin1Char('a'));
    const QString longPattern = QString(10000, QLatin1Char('a')) + QLatin1Char('x');
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < 100; ++i) {
        EXPECT_FALSE(ParameterPattern(stars).matches(cell));
        EXPECT_FALSE(ParameterPattern(longPattern).matches(cell));
        EXPECT_TRUE(ParameterPattern(stars).matches(cell + QLatin1Char('b')));
    }
    // A generous bound: the backtracking form takes minutes here.
    EXPECT_LT(timer.elapsed(), 20000);
}

TEST(ParameterPattern, MarksAreFoundOnThePlainTextAndTheHtmlIsEscaped)
{
    const QString mark = QStringLiteral("<span style='background-color:#ffff80'>%1</span>");
    struct Marked {
        const char* pattern;
        const char* text;
        const char* html;
    };
    const Marked cases[] = {
        {"amp", "&amp; amp", "&amp;<M>amp</M>; <M>amp</M>"},
        {"&", "a&b", "a<M>&amp;</M>b"},
        {"span", "<span>", "&lt;<M>span</M>&gt;"},
        {"a href", "<a href='x'>", "&lt;<M>a href</M>='x'&gt;"},
        {"img", "<img src=x onerror=alert(1)>", "&lt;<M>img</M> src=x onerror=alert(1)&gt;"},
        {"l*t", "lot", "<M>l</M>o<M>t</M>"},
        {"aa", "aaaa", "<M>aaaa</M>"},
        {"x", "abc", "abc"},
    };
    for (const Marked& c : cases) {
        const ParameterPattern p(QString::fromUtf8(c.pattern));
        QString expected = QString::fromUtf8(c.html);
        expected.replace(QStringLiteral("<M>"), QStringLiteral("<span style='background-color:#ffff80'>"))
            .replace(QStringLiteral("</M>"), QStringLiteral("</span>"));
        EXPECT_EQ(p.markedHtml(QString::fromUtf8(c.text), mark), expected) << c.pattern;
        // What is painted reads back as the cell's text.
        QTextDocument document;
        document.setHtml(p.markedHtml(QString::fromUtf8(c.text), mark));
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(c.text)) << c.pattern;
    }
}

} // namespace
