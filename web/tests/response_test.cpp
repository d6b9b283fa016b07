// The response writer on a real loopback connection: head layout and order, Content-Length versus
// chunks, "Connection: close", JSON and JSONP, files and their content types (and small files
// answered from memory only while they are as read), error pages.
#include "web/http/filecontents.h"
#include "web/http/httpresponse.h"
#include "web/tests/webtesting.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>

#include <cstdio>

using Pair = webtesting::SocketPair;

TEST(HttpResponseTest, OneWriteHasALengthSeveralAreChunked)
{
    {
        // The pair is declared before the response that writes to its server end, so it also
        // outlives it.
        Pair p;
        HttpResponse r(p.server);
        r.write("hello", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    }
    {
        Pair p;
        HttpResponse r(p.server);
        // The head goes out with the first write. As this one isn't the last, the total is unknown
        // and chunks are used; their sizes are hexadecimal, so the 17 bytes that follow are
        // announced as 11.
        r.write("ab", false);
        r.write("0123456789abcdefg", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n11\r\n0123456789abcdefg\r\n0\r\n\r\n");
    }
    {
        Pair p;
        HttpResponse r(p.server);
        // With this header set before the first write, several writes go out unframed, without
        // length or chunks: the end of the connection marks the end of the body.
        r.setHeader("Connection", QByteArray("close"));
        r.write("ab", false);
        r.write("cd", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcd");
    }
}

TEST(HttpResponseTest, HeadersSortByNameThenCookies)
{
    // The headers are set out of order on purpose. The second cookie named a replaces the first,
    // and a cookie without a name is dropped. The empty last write still sends the head, with a
    // length of 0.
    Pair p;
    HttpResponse r(p.server);
    r.setHeader("Location", QByteArray("/x"));
    r.setHeader("x-lower", QByteArray("1"));
    r.setHeader("Content-Type", QByteArray("text/plain"));
    r.setHeader("Cache-Control", QByteArray("no"));
    r.setCookie(HttpCookie("b", "2", 0));
    r.setCookie(HttpCookie("a", "1", 0));
    r.setCookie(HttpCookie("a", "3", 0));
    r.setCookie(HttpCookie("", "ignored", 0));
    r.setStatus(201, "Created");
    r.write(QByteArray(), true);
    EXPECT_EQ(p.sent(), "HTTP/1.1 201 Created\r\nCache-Control: no\r\nContent-Length: 0\r\nContent-Type: text/plain\r\n"
                        "Location: /x\r\nx-lower: 1\r\nSet-Cookie: a=3; Version=1\r\nSet-Cookie: b=2; Version=1\r\n\r\n");
}

TEST(HttpResponseTest, JsonAndJsonp)
{
    {
        Pair p;
        HttpResponse r(p.server);
        // QJsonObject keeps its keys sorted, so a comes before b whatever the order given.
        r.write(QJsonObject{{"b", 1}, {"a", "x"}});
        EXPECT_TRUE(p.sent().endsWith("Content-Type: application/json; charset=utf-8\r\n\r\n{\"a\":\"x\",\"b\":1}"));
    }
    {
        Pair p;
        HttpResponse r(p.server);
        r.write(QJsonArray{1, 2}, "app.cb_1");
        const QByteArray sent = p.sent();
        EXPECT_TRUE(sent.contains("Content-Type: application/javascript; charset=utf-8")) << sent.toStdString();
        // The callback's name, the opening bracket and the JSON with its closing bracket are three
        // writes, hence chunks of 8, 1 and 6 bytes.
        EXPECT_TRUE(sent.endsWith("8\r\napp.cb_1\r\n1\r\n(\r\n6\r\n[1,2])\r\n0\r\n\r\n")) << sent.toStdString();
    }
    // The name is put at the front of a script, so it must be a plain dotted name such as
    // app.cb_1. Brackets and semicolons, a space, a leading digit, a dot at the end and markup are
    // each refused with 400.
    for (const QByteArray& bad : {QByteArray("alert(1);cb"), QByteArray("a b"), QByteArray("1cb"), QByteArray("cb."),
                                  QByteArray("<script>")}) {
        Pair p;
        HttpResponse r(p.server);
        r.write(QJsonObject{{"a", 1}}, bad);
        EXPECT_TRUE(p.sent().startsWith("HTTP/1.1 400 Bad Request")) << bad.toStdString();
    }
}

TEST(HttpResponseTest, FilesErrorsAndRedirects)
{
    const QString folder = webtesting::freshFolder(QStringLiteral("files"));
    webtesting::writeFile(folder + "/a.JSON", "{}");
    webtesting::writeFile(folder + "/b.unknownext", "x");
    {
        Pair p;
        HttpResponse r(p.server);
        // A missing file returns false and sends nothing, so the same response can still answer,
        // here with another file.
        EXPECT_FALSE(r.writeFile(folder + "/missing.txt", 3600));
        EXPECT_TRUE(r.writeFile(folder + "/a.JSON", 3600));
        // writeFile leaves the body open; this empty last write ends it.
        r.write(QByteArray(), true);
        const QByteArray sent = p.sent();
        EXPECT_TRUE(sent.contains("Cache-Control: max-age=3600\r\n"));
        EXPECT_TRUE(sent.contains("Content-Type: application/json\r\n")) << "suffixes ignore case";
    }
    EXPECT_STREQ(HttpResponse::getContentType(QStringLiteral("unknownext")), "application/octet-stream");
    EXPECT_STREQ(HttpResponse::getContentType(QStringLiteral("SVG")), "image/svg+xml");
    struct Page {
        void (HttpResponse::*write)(const QByteArray&);
        const char* defaultBytes;
    };
    const Page pages[] = {
        {&HttpResponse::writeForbidden, "HTTP/1.1 403 forbidden\r\nContent-Length: 13\r\n\r\n403 Forbidden"},
        {&HttpResponse::writeNotFound, "HTTP/1.1 404 not found\r\nContent-Length: 13\r\n\r\n404 Not found"},
        {&HttpResponse::writeNotAllowed, "HTTP/1.1 405 not allowed\r\nContent-Length: 22\r\n\r\n405 Method Not Allowed"},
        {&HttpResponse::writeTimeout, "HTTP/1.1 408 Request Timeout\r\nContent-Length: 19\r\n\r\n408 Request Timeout"},
        {&HttpResponse::writeServerError, "HTTP/1.1 500 Internal Error\r\nContent-Length: 18\r\n\r\n500 Internal Error"},
    };
    // An empty argument selects the built-in text, sent without a content type. A text of the
    // caller's own, as further down, goes out as HTML.
    for (const Page& page : pages) {
        Pair p;
        HttpResponse r(p.server);
        (r.*page.write)(QByteArray());
        EXPECT_EQ(p.sent(), QByteArray(page.defaultBytes));
    }
    Pair p;
    HttpResponse r(p.server);
    r.writeNotFound("<b>gone</b>");
    EXPECT_EQ(p.sent(), "HTTP/1.1 404 not found\r\nContent-Length: 11\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<b>gone</b>");
    Pair q;
    HttpResponse redirect(q.server);
    redirect.redirect("/there/");
    EXPECT_EQ(q.sent(), "HTTP/1.1 303 See Other\r\nContent-Length: 8\r\nLocation: /there/\r\n\r\nRedirect");
    // The ampersands that the replacements bring in aren't escaped a second time, and the
    // apostrophe is left alone.
    EXPECT_EQ(HttpResponse::htmlEscape("<a href=\"x\">&'"), "&lt;a href=\"x\"&gt;&amp;'");
}

namespace {

// The whole answer of one small file, as the writer has always sent it: a chunk, then the end.
QByteArray fileAnswer(const QByteArray& type, const QByteArray& body)
{
    // The size is hexadecimal: the 12 bytes of "<p>first</p>" are announced as c. This fits bodies
    // of one chunk; an empty file has no data chunk and a large one has several, so their tests
    // spell out the answer.
    return "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: " + type +
           "\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray::number(body.size(), 16) + "\r\n" + body +
           "\r\n0\r\n\r\n";
}

// Each call uses a connection and a response of its own, so that two calls for one path differ in
// nothing but where the bytes come from. "(missing)" stands for a refused file.
QByteArray servedFile(const QString& path)
{
    Pair p;
    HttpResponse r(p.server);
    if (!r.writeFile(path, 3600))
        return "(missing)";
    r.write(QByteArray(), true);
    return p.sent();
}

// Waits until the file's last change lies far enough back for its copy to be kept.
void letSettle(const QString& path)
{
    // The change time is read once, before the wait, so the file mustn't be written again
    // meanwhile. A failed wait leaves this helper but not the test that called it.
    const QDateTime changed = QFileInfo(path).metadataChangeTime();
    ASSERT_TRUE(testsupport::eventually([&] { return changed.secsTo(QDateTime::currentDateTime()) >= 4; },
                                  std::chrono::seconds(30)));
}

} // namespace

TEST(HttpResponseTest, AKeptPageIsTheFileAsItIsNowByteForByte)
{
    const QString folder = webtesting::freshFolder(QStringLiteral("kept"));
    const QString page = folder + "/page.html";
    webtesting::writeFile(page, "<p>first</p>");
    letSettle(page);
    // The counters aren't reset for a test, so the later check compares with this reading. The
    // first request reads the file, and the second can be answered from the copy.
    const webfiles::Counts before = webfiles::counts();
    EXPECT_EQ(servedFile(page), fileAnswer("text/html", "<p>first</p>"));
    EXPECT_EQ(servedFile(page), fileAnswer("text/html", "<p>first</p>"));
    EXPECT_GE(webfiles::counts().kept, before.kept + 1) << "an unchanged settled file is answered from memory";

    // Rewritten in place with as many bytes, renamed over, truncated, removed: each is seen at once.
    webtesting::writeFile(page, "<p>other</p>");
    // "other" is as long as "first", so the size gives no hint that the kept copy is out of date.
    EXPECT_EQ(servedFile(page), fileAnswer("text/html", "<p>other</p>"));
    webtesting::writeFile(folder + "/next.html", "<p>renamed over</p>");
    // The system's rename replaces the existing page in one step, which QFile::rename would refuse
    // to do. The path then names a different file.
    ASSERT_EQ(::rename(QFile::encodeName(folder + "/next.html").constData(), QFile::encodeName(page).constData()), 0);
    EXPECT_EQ(servedFile(page), fileAnswer("text/html", "<p>renamed over</p>"));
    webtesting::writeFile(page, "<p>");
    EXPECT_EQ(servedFile(page), fileAnswer("text/html", "<p>"));
    ASSERT_TRUE(QFile::remove(page));
    EXPECT_EQ(servedFile(page), "(missing)");
    EXPECT_EQ(servedFile(folder), "(missing)") << "a folder is not a file to answer";
}

TEST(HttpResponseTest, AFileChangedJustNowIsReadAgainUntilItSettles)
{
    const QString folder = webtesting::freshFolder(QStringLiteral("racy"));
    const QString page = folder + "/live.js";
    // Writes closer together than the kernel's clock ticks may leave a file's stamps as they were.
    for (const char* text : {"var a=1;", "var a=2;", "var a=3;"}) {
        webtesting::writeFile(page, text);
        // Asked for right after the write, with no wait to settle. All three texts are 8 bytes
        // long, so a copy kept too early could pass for the current file and give the old text.
        EXPECT_EQ(servedFile(page), fileAnswer("application/javascript", text));
    }
    // Larger than what is kept, and empty: read as ever.
    const QByteArray large(int(webfiles::kMaxKeptSize) + 1, 'x');
    webtesting::writeFile(folder + "/large.txt", large);
    const QByteArray sent = servedFile(folder + "/large.txt");
    EXPECT_TRUE(sent.startsWith("HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: text/plain\r\n"));
    // The file is 65537 bytes: a full piece of 65536, which is 10000 in hexadecimal, then the one
    // byte left over.
    EXPECT_TRUE(sent.endsWith("\r\n\r\n10000\r\n" + large.left(65536) + "\r\n1\r\nx\r\n0\r\n\r\n"))
        << "a file larger than a piece goes out in pieces";
    webtesting::writeFile(folder + "/empty.css", QByteArray());
    // No data chunk is written for an empty file, since a chunk of size 0 would itself end the
    // body; the closing one stands alone.
    EXPECT_EQ(servedFile(folder + "/empty.css"),
              "HTTP/1.1 200 OK\r\nCache-Control: max-age=3600\r\nContent-Type: text/css\r\n"
              "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
}
