// The library's diagnostic lines: the text, then where it was written.
#include "tracing/diagnostic.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace traceulvo {
namespace {

struct Seen {
    QtMsgType type;
    QString text;
    QString file;
    int line;
};

// The message handler is a plain function pointer and cannot carry a Capture, so the messages go
// to this shared list.
QList<Seen>& seen()
{
    static QList<Seen> lines;
    return lines;
}

// Collects Qt's messages while it lives. The list is emptied first, so a test sees its own lines
// only, and the destructor puts the earlier handler back even when an ASSERT leaves the test
// early.
class Capture {
public:
    Capture()
    {
        seen().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& text) {
            seen().append({type, text, QString::fromUtf8(context.file ? context.file : ""), context.line});
        });
    }
    ~Capture() { qInstallMessageHandler(m_previous); }

private:
    QtMessageHandler m_previous;
};

TEST(Diagnostic, TheTextEndsWithFileLineAndFunction)
{
    EXPECT_EQ(diagnosticText("src/a.cpp", 42, "void f()", "table is invalid: %d of %s", 7, "eight"),
              QByteArray("table is invalid: 7 of eight (file: src/a.cpp line: 42 func: void f())"));
    // A percent sign inside an argument stays as it is.
    EXPECT_EQ(diagnosticText("a.cpp", 1, "g", "Can't open file %s", "100%s.log"),
              QByteArray("Can't open file 100%s.log (file: a.cpp line: 1 func: g)"));
}

TEST(Diagnostic, LinesGoToQtsLogAtTheirLevelWithTheirContext)
{
    Capture capture;
    // Holds the line number of the TRACEULVO_CRITICAL call, which must stay directly below; a line
    // put between them makes the checks of `line` fail.
    const int line = __LINE__ + 1;
    TRACEULVO_CRITICAL("release invalid table %p", static_cast<void*>(nullptr));
    TRACEULVO_WARNING("w %d", 1);
    TRACEULVO_DEBUG("Can't open file %s", "x.log");
    // An ASSERT, because the checks below index the list.
    ASSERT_EQ(seen().size(), 3);
    EXPECT_EQ(seen()[0].type, QtCriticalMsg);
    EXPECT_EQ(seen()[1].type, QtWarningMsg);
    EXPECT_EQ(seen()[2].type, QtDebugMsg);
    const QString tail = QStringLiteral(" (file: %1 line: %2 func: ").arg(QString::fromUtf8(__FILE__)).arg(line);
    // How %p prints a null pointer depends on the platform, so just the words before it are
    // compared.
    EXPECT_TRUE(seen()[0].text.startsWith(QStringLiteral("release invalid table "))) << seen()[0].text.toStdString();
    EXPECT_TRUE(seen()[0].text.contains(tail)) << seen()[0].text.toStdString();
    // Q_FUNC_INFO gives the same text here as inside the macro, since both expand in this
    // function.
    EXPECT_TRUE(seen()[0].text.endsWith(tail + QString::fromUtf8(Q_FUNC_INFO) + QLatin1Char(')')))
        << seen()[0].text.toStdString();
    EXPECT_EQ(seen()[0].file, QString::fromUtf8(__FILE__));
    EXPECT_EQ(seen()[0].line, line);
    EXPECT_TRUE(seen()[2].text.startsWith(QStringLiteral("Can't open file x.log (file: "))) << seen()[2].text.toStdString();
}

} // namespace
} // namespace traceulvo
