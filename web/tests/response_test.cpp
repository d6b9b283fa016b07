// The response writer on a real loopback connection: head layout and order, Content-Length versus
// chunks, "Connection: close", JSON and JSONP, files and their content types, error pages.
#include "web/http/httpresponse.h"
#include "web/tests/webtesting.h"

#include <QJsonArray>
#include <QJsonObject>

using Pair = webtesting::SocketPair;

TEST(HttpResponseTest, OneWriteHasALengthSeveralAreChunked)
{
    {
        Pair p;
        HttpResponse r(p.server);
        r.write("hello", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello");
    }
    {
        Pair p;
        HttpResponse r(p.server);
        r.write("ab", false);
        r.write("0123456789abcdefg", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n11\r\n0123456789abcdefg\r\n0\r\n\r\n");
    }
    {
        Pair p;
        HttpResponse r(p.server);
        r.setHeader("Connection", QByteArray("close"));
        r.write("ab", false);
        r.write("cd", true);
        EXPECT_EQ(p.sent(), "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nabcd");
    }
}

TEST(HttpResponseTest, HeadersSortByNameThenCookies)
{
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
        r.write(QJsonObject{{"b", 1}, {"a", "x"}});
        EXPECT_TRUE(p.sent().endsWith("Content-Type: application/json; charset=utf-8\r\n\r\n{\"a\":\"x\",\"b\":1}"));
    }
    {
        Pair p;
        HttpResponse r(p.server);
        r.write(QJsonArray{1, 2}, "app.cb_1");
        const QByteArray sent = p.sent();
        EXPECT_TRUE(sent.contains("Content-Type: application/javascript; charset=utf-8")) << sent.toStdString();
        EXPECT_TRUE(sent.endsWith("8\r\napp.cb_1\r\n1\r\n(\r\n6\r\n[1,2])\r\n0\r\n\r\n")) << sent.toStdString();
    }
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
        EXPECT_FALSE(r.writeFile(folder + "/missing.txt", 3600));
        EXPECT_TRUE(r.writeFile(folder + "/a.JSON", 3600));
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
    EXPECT_EQ(HttpResponse::htmlEscape("<a href=\"x\">&'"), "&lt;a href=\"x\"&gt;&amp;'");
}
