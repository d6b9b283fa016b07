// The request parser on bytes given to it directly: request line, headers (any letter case),
// parameters, cookies, limits, multipart forms, URL decoding and the path split.
#include "web/http/httpcookie.h"
#include "web/http/httprequest.h"
#include "platform/win/pathsfolders.h"
#include "web/tests/webtesting.h"

#include <QBuffer>
#include <QStringList>
#include <QTemporaryFile>

#include <vector>

namespace {

// Feeds `bytes` in pieces of `piece` bytes as a connection handler does.
std::unique_ptr<HttpRequest> parse(const QByteArray& bytes, int piece = 1 << 30)
{
    webtesting::application();
    auto request = std::make_unique<HttpRequest>();
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    qint64 fed = 0;
    // The loop ends on Complete or Aborted, or with the status as it stands once the bytes run
    // out. The case of the chunked head without a body relies on that and finds ReadingBody. A
    // reader that took no bytes and kept its status would spin here for ever.
    while (request->getStatus() != HttpRequest::Complete && request->getStatus() != HttpRequest::Aborted) {
        if (buffer.bytesAvailable() == 0) {
            if (fed >= bytes.size())
                break;
            // QBuffer has one position for reading and writing. The new piece is written at the
            // end and the position then goes back to the first unread byte; without the two seeks
            // the parser would start behind the bytes just added. A piece is added when the one
            // before is used up, so a read sees at most `piece` bytes.
            const qint64 pos = buffer.pos();
            buffer.seek(buffer.size());
            buffer.write(bytes.mid(int(fed), piece));
            buffer.seek(pos);
            fed += piece;
        }
        request->readFromDevice(&buffer, QHostAddress(QStringLiteral("198.51.100.7")));
    }
    return request;
}

// Joins ready-made parts into a form's body. A part brings its own header lines and blank line, as
// none are added here: boundary B and the part "H\r\n\r\nx" give "--B\r\nH\r\n\r\nx\r\n--B--\r\n".
// An empty list gives the closing boundary alone.
QByteArray multipart(const QByteArray& boundary, const QList<QByteArray>& parts)
{
    QByteArray body;
    for (const QByteArray& part : parts)
        body += "--" + boundary + "\r\n" + part + "\r\n";
    body += "--" + boundary + "--\r\n";
    return body;
}

// The header names the boundary B, so the body has to come from multipart("B", ...). The length is
// taken from the finished body, whatever its parts hold.
QByteArray multipartRequest(const QByteArray& body)
{
    return "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// One-byte files in the fields f0, f1 and so on. The field names have to differ, as a test counts
// the kept files by getUploadedFiles().size(); the file name is the same for all of them.
QList<QByteArray> fileParts(int count)
{
    QList<QByteArray> parts;
    for (int i = 0; i < count; ++i)
        parts.append("Content-Disposition: form-data; name=\"f" + QByteArray::number(i) + "\"; filename=\"f.txt\"\r\n\r\nx");
    return parts;
}

// Text fields t0, t1 and so on, each with `size` bytes of the letter v. The part's header lines
// come on top of that size.
QList<QByteArray> textParts(int count, int size)
{
    QList<QByteArray> parts;
    for (int i = 0; i < count; ++i)
        parts.append("Content-Disposition: form-data; name=\"t" + QByteArray::number(i) + "\"\r\n\r\n" +
                     QByteArray(size, 'v'));
    return parts;
}

// Collects the messages logged while it lives.
struct LogCapture {
    LogCapture()
    {
        // The list outlives the capture, so it is emptied here; otherwise messages of an earlier
        // capture would count for this one.
        texts().clear();
        // Qt takes a plain function pointer as its message handler, so the lambda can't capture
        // the object and writes to the static list instead. While it is installed the previous
        // handler isn't called, and the messages don't reach the usual output.
        previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
            texts().append(text);
        });
    }
    ~LogCapture() { qInstallMessageHandler(previous); }
    static QStringList& texts()
    {
        static QStringList all;
        return all;
    }
    // The handler to put back when the capture ends.
    QtMessageHandler previous;
};

} // namespace

TEST(HttpRequestTest, RequestLineHeadersAndParametersAreRead)
{
    // Pieces of 7 bytes cut the request line, the names and the line ends at changing places. The
    // line " b" begins with a space and so continues X-Long.
    const auto r = parse("GET /api/list/a/b?a=1&a=2&b&c=%2B+x HTTP/1.1\r\nHost: h\r\ncontent-TYPE: text/plain\r\n"
                         "X-Long: a\r\n b\r\n\r\n",
                         7);
    ASSERT_EQ(r->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(r->getMethod(), "GET");
    EXPECT_EQ(r->getRawPath(), "/api/list/a/b");
    EXPECT_EQ(r->getVersion(), "HTTP/1.1");
    EXPECT_EQ(r->getHostAddress(), QHostAddress(QStringLiteral("198.51.100.7")));
    EXPECT_EQ(r->getHeader("Content-Type"), "text/plain") << "header names ignore letter case";
    EXPECT_EQ(r->getHeader("X-Long"), "a b");
    // Values of a repeated name come newest first. The folded header is kept twice, as first read
    // and as joined, and getHeader gives the joined one.
    EXPECT_EQ(r->getHeaders("X-Long"), (QList<QByteArray>{"a b", "a"}));
    EXPECT_EQ(r->getParameter("a"), "2");
    EXPECT_EQ(r->getParameters("a"), (QList<QByteArray>{"2", "1"}));
    EXPECT_TRUE(r->getParameterMap().contains("b"));
    // Decoding is done in one pass: %2B becomes a plus that stays, while the bare plus becomes a
    // space.
    EXPECT_EQ(r->getParameter("c"), "+ x");
    // The three controller getters are asked after this call, which splits the path: the first
    // segment is the name, the second the method, and the rest keeps its slashes as the argument.
    r->decodePathAsController();
    EXPECT_EQ(r->getControllerName(), "api");
    EXPECT_EQ(r->getControllerMethod(), "list");
    EXPECT_EQ(r->getControllerArg(), "a/b");
}

// Parameters of the query and of a urlencoded body land in one map, and the charset behind the
// content type doesn't hinder that. In the cookie header a semicolon inside quotes doesn't end the
// value, and a word without an equals sign still counts as a cookie.
TEST(HttpRequestTest, BodiesFormsAndCookies)
{
    const auto form = parse("POST /x?q=1 HTTP/1.1\r\ncontent-length: 7\r\nContent-Type: "
                            "application/x-www-form-urlencoded; charset=utf-8\r\nCookie: a=1; b=\"x;y\"; c\r\n\r\nf=2&g=3",
                            3);
    ASSERT_EQ(form->getStatus(), HttpRequest::Complete) << "a lower-case length header is the length";
    EXPECT_EQ(form->getBody(), "f=2&g=3");
    EXPECT_EQ(form->getParameter("q"), "1");
    EXPECT_EQ(form->getParameter("g"), "3");
    EXPECT_EQ(form->getCookie("a"), "1");
    EXPECT_EQ(form->getCookie("b"), "x;y");
    EXPECT_TRUE(form->getCookieMap().contains("c"));
    EXPECT_FALSE(form->hasHeader("Cookie")) << "the cookie headers are taken out";

    const auto json = parse("POST /x HTTP/1.1\r\nContent-Type: application/json\r\nContent-Length: 7\r\n\r\n{\"a\":1}");
    EXPECT_EQ(json->getBody(), "{\"a\":1}");
    EXPECT_TRUE(json->getParameterMap().isEmpty()) << "a body of another type stays in the body";
}

TEST(HttpRequestTest, LimitsAndBrokenFramingAbort)
{
    struct Case {
        QByteArray bytes;
        HttpRequest::RequestStatus status;
    };
    // The second case shows that head and announced body share one limit: the head is 521 bytes
    // and the length 16000, neither too large alone, and the request fails before a body byte
    // comes. A repeated length is refused even when both agree, and 0x3 isn't read as hexadecimal.
    // Blank lines before the request line are skipped. A multipart form has a far higher limit,
    // 100 MiB, which 104857601 exceeds by one byte.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nX: " + QByteArray(16400, 'a') + "\r\n\r\n", HttpRequest::Aborted},
        {"POST / HTTP/1.1\r\n" + QByteArray("X-Pad: ") + QByteArray(470, 'p') + "\r\nContent-Length: 16000\r\n\r\n",
         HttpRequest::Aborted},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", HttpRequest::ReadingBody},
        {"POST / HTTP/1.1\r\ntransfer-encoding: gzip\r\nContent-Length: 3\r\n\r\nabc", HttpRequest::Aborted},
        {"POST / HTTP/1.1\r\nContent-Length: 3\r\ncontent-length: 3\r\n\r\nabc", HttpRequest::Aborted},
        {"POST / HTTP/1.1\r\nContent-Length: 0x3\r\n\r\nabc", HttpRequest::Aborted},
        {"POST / HTTP/1.1\r\nContent-Length: \r\n\r\n", HttpRequest::Aborted},
        {"GET /a b HTTP/1.1\r\n\r\n", HttpRequest::Aborted},
        {"GET /\r\n\r\n", HttpRequest::Aborted},
        {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", HttpRequest::Complete},
        {"POST / HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=z\r\nContent-Length: 104857601\r\n\r\n",
         HttpRequest::Aborted},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.bytes, 100)->getStatus(), c.status) << c.bytes.left(80).toStdString();
    // 16000 bytes of one header line that arrives in pieces of 10 bytes count once.
    EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + QByteArray(16000, 'a') + "\r\n\r\n", 10)->getStatus(), HttpRequest::Complete);
    // Lines longer than the reader's buffer, come whole: read whole, and still held to the limit.
    const auto whole = parse("GET / HTTP/1.1\r\nX: " + QByteArray(16000, 'a') + "\r\nY: " + QByteArray(300, 'b') + "\r\n\r\n");
    ASSERT_EQ(whole->getStatus(), HttpRequest::Complete);
    // Both lines with the rest of the head make 16328 bytes, just under the limit. Comparing the
    // values in full shows that nothing is lost or doubled where a long line is put together from
    // several reads.
    EXPECT_EQ(whole->getHeader("X"), QByteArray(16000, 'a'));
    EXPECT_EQ(whole->getHeader("Y"), QByteArray(300, 'b'));
    EXPECT_EQ(parse("GET / HTTP/1.1\r\nX: " + QByteArray(16400, 'a') + "\r\n\r\n")->getStatus(), HttpRequest::Aborted);
}

TEST(HttpRequestTest, MultipartFormsGoToFilesAndParameters)
{
    // The fourth part ends with its header's line break, and multipart() adds one more. That makes
    // the blank line after the headers, and the next boundary follows at once with no content
    // between. The text part has a line break of its own, which must not be taken for the one
    // before a boundary. The last part is no form-data and is passed over without failing the
    // form.
    const QByteArray body = multipart(
        "XyZ", {"Content-Disposition: form-data; name=\"note\"\r\n\r\nline one\r\nline two",
                "Content-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\nContent-Type: text/plain\r\n\r\nAAA",
                "Content-Disposition: form-data; name=\"doc\"; filename=\"b.bin\"\r\n\r\n" + QByteArray(200000, 'b'),
                "Content-Disposition: form-data; name=\"empty\"; filename=\"e.txt\"\r\n",
                "Content-Disposition: attachment; name=\"skip\"\r\n\r\nnothing"});
    // The boundary stands in quotes here, which don't belong to it. In pieces of 4000 bytes the
    // large file spans some fifty reads.
    const auto r = parse("POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=\"XyZ\"\r\nContent-Length: " +
                             QByteArray::number(body.size()) + "\r\n\r\n" + body,
                         4000);
    ASSERT_EQ(r->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(r->getParameter("note"), "line one\r\nline two");
    QTemporaryFile* a = r->getUploadedFile("a.txt");
    ASSERT_NE(a, nullptr) << "a field named file is kept under its file name";
    // Read without a seek: the file is handed out positioned at its start.
    EXPECT_EQ(a->readAll(), "AAA");
    EXPECT_EQ(r->getUploadedFile("file"), nullptr);
    QTemporaryFile* doc = r->getUploadedFile("doc");
    ASSERT_NE(doc, nullptr);
    EXPECT_EQ(doc->size(), 200000);
    // A file's field also leaves a parameter, holding the file name the client gave.
    EXPECT_EQ(r->getParameter("doc"), "b.bin");
    ASSERT_NE(r->getUploadedFile("empty"), nullptr) << "a part without content is an empty file";
    EXPECT_EQ(r->getUploadedFile("empty")->size(), 0);
    const QString where = QFileInfo(doc->fileName()).absolutePath() + QLatin1Char('/');
    EXPECT_EQ(where, QFileInfo(QString::fromStdString(win::privateTempFolder())).absoluteFilePath() + QLatin1Char('/'))
        << "files go to the private temporary folder";
}

TEST(HttpRequestTest, AFormHoldsOnlyAFewFilesAndPartsAndTheirDescriptorsGoWithIt)
{
    // The count covers the whole process, so the checks compare with its value at the start rather
    // than with zero.
    const int before = HttpRequest::openUploadFiles();
    {
        // The inner block ends the request's life, which is what must close its files. A form with
        // exactly the allowed number of files is still accepted.
        const auto r = parse(multipartRequest(multipart("B", fileParts(HttpRequest::kMaxFileParts))), 5000);
        ASSERT_EQ(r->getStatus(), HttpRequest::Complete);
        EXPECT_EQ(r->getUploadedFiles().size(), HttpRequest::kMaxFileParts);
        EXPECT_EQ(HttpRequest::openUploadFiles(), before + HttpRequest::kMaxFileParts);
    }
    EXPECT_EQ(HttpRequest::openUploadFiles(), before) << "the files are closed with their request";

    // 2000 files would hold 2000 descriptors until the request ends.
    const auto many = parse(multipartRequest(multipart("B", fileParts(2000))), 65536);
    EXPECT_EQ(many->getStatus(), HttpRequest::Aborted) << "too many files in one form";
    EXPECT_EQ(many->abortAnswer(), 413);
    // The aborted request is still alive here, so it may hold the files it took before the limit,
    // but no more than one form's share.
    EXPECT_LE(HttpRequest::openUploadFiles(), before + HttpRequest::kMaxFileParts);
    const auto parts = parse(multipartRequest(multipart("B", textParts(HttpRequest::kMaxParts + 1, 1))), 65536);
    EXPECT_EQ(parts->getStatus(), HttpRequest::Aborted) << "too many parts in one form";
}

TEST(HttpRequestTest, AFileThatCannotBeKeptFailsTheRequest)
{
    // Requests that hold the process's whole budget of open files: the next file cannot be kept,
    // and its request fails (503, the server may take it later) instead of losing the file.
    std::vector<std::unique_ptr<HttpRequest>> holders;
    // Fills the budget with full forms while another full one fits. What remains is less than one
    // form's share: with 10 files a form and a budget of 64, say, six holders would leave room for
    // 4.
    while (HttpRequest::openUploadFiles() + HttpRequest::kMaxFileParts <= HttpRequest::kMaxOpenUploadFiles) {
        holders.push_back(parse(multipartRequest(multipart("B", fileParts(HttpRequest::kMaxFileParts))), 65536));
        ASSERT_EQ(holders.back()->getStatus(), HttpRequest::Complete);
    }
    const int room = HttpRequest::kMaxOpenUploadFiles - HttpRequest::openUploadFiles();
    // One file more than the remaining room is at most kMaxFileParts, so the form's own limit
    // isn't reached. That is why the answer is 503 here and not the 413 of a form with too many
    // files.
    const auto over = parse(multipartRequest(multipart("B", fileParts(room + 1))), 65536);
    EXPECT_EQ(over->getStatus(), HttpRequest::Aborted);
    EXPECT_EQ(over->abortAnswer(), 503);
    // Destroying the holders closes their files. The form that follows has the same number of
    // files as the refused one, so the freed budget alone makes the difference.
    holders.clear();
    const auto later = parse(multipartRequest(multipart("B", fileParts(room + 1))), 65536);
    EXPECT_EQ(later->getStatus(), HttpRequest::Complete) << "the budget comes back with the requests";
}

TEST(HttpRequestTest, TextFieldsGetTheRoomOfAPlainBodyAndAreNeverLogged)
{
    const auto one = parse(multipartRequest(multipart("B", textParts(1, HttpRequest::kMaxSize + 1))), 65536);
    EXPECT_EQ(one->getStatus(), HttpRequest::Aborted) << "one text field larger than a plain body";
    EXPECT_EQ(one->abortAnswer(), 413);
    // Five fields of 4000 bytes are each small enough but make 20000 together; the three below
    // make 12000 and fit. The sum over the form is held to the limit, not just the single field.
    const auto several = parse(multipartRequest(multipart("B", textParts(5, 4000))), 65536);
    EXPECT_EQ(several->getStatus(), HttpRequest::Aborted) << "text fields together larger than a plain body";
    const auto fits = parse(multipartRequest(multipart("B", textParts(3, 4000))), 65536);
    EXPECT_EQ(fits->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(fits->getParameter("t2"), QByteArray(4000, 'v'));

    // Installed before the parse so that its messages are caught. The word looked for stands in a
    // field's value, a file name, a file's content, and the header and content of a part that is
    // passed over, so a message quoting one of them fails the test.
    LogCapture log;
    const auto secret = parse(multipartRequest(multipart(
        "B", {"Content-Disposition: form-data; name=\"pw\"\r\n\r\nsecret-value",
              "Content-Disposition: form-data; name=\"doc\"; filename=\"secret-name.txt\"\r\n\r\nsecret-content",
              "Content-Disposition: attachment; name=\"x\"; secret-header\r\n\r\nsecret-more"})));
    ASSERT_EQ(secret->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(secret->getParameter("pw"), "secret-value");
    for (const QString& text : LogCapture::texts())
        EXPECT_FALSE(text.contains(QLatin1String("secret"))) << "logged: " << text.toStdString();
}

TEST(HttpRequestTest, FoldedHeaderLinesCostTheirOwnSize)
{
    // 8000 folded lines in one request of about 16 KiB: each used to add an entry holding all the
    // lines before it (hundreds of megabytes for a few connections).
    QByteArray head = "GET / HTTP/1.1\r\nX-Fold: a\r\n";
    for (int i = 0; i < 8000; ++i)
        head += "b\n"; // a line without a colon continues the header before it
    head += "\r\n";
    // The head is 16029 bytes. Were it over the limit, the request would be aborted for its size
    // and the folding not tested at all.
    ASSERT_LT(head.size(), HttpRequest::kMaxSize);
    const auto r = parse(head, 1000);
    ASSERT_EQ(r->getStatus(), HttpRequest::Complete);
    QByteArray joined = "a";
    for (int i = 0; i < 8000; ++i)
        joined += " b";
    EXPECT_EQ(r->getHeader("X-Fold"), joined);
    // Two entries remain, the header as first read and the joined value; the 7999 steps between
    // them must leave none.
    EXPECT_EQ(r->getHeaders("X-Fold"), (QList<QByteArray>{joined, "a"}));
    // Adds up names and values over all entries. The joined value is 16001 bytes, so the sum stays
    // near that. An entry for each step would hold 1 + 3 + 5 and so on up to 16001 bytes, about 64
    // million in all.
    qint64 held = 0;
    const auto headers = r->getHeaderMap();
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        held += it.key().size() + it.value().size();
    EXPECT_LT(held, 2 * HttpRequest::kMaxSize) << "the header values hold " << held << " bytes";

    // A folded line after another header continues that one, not the first.
    const auto two = parse("GET / HTTP/1.1\r\nA: 1\r\n x\r\nB: 2\r\n y\r\n z\r\n\r\n", 3);
    EXPECT_EQ(two->getHeader("A"), "1 x");
    EXPECT_EQ(two->getHeaders("B"), (QList<QByteArray>{"2 y z", "2"}));
}

TEST(HttpRequestTest, ALineBreakInsideTheRequestLineOrAHeaderIsRefusedWith400)
{
    // The CR stands inside the target, at the target's end and in place of the first space. Had
    // the first one got through, an answer repeating the target could carry what looks like a
    // Location header of its own.
    for (const QByteArray& line : {QByteArray("GET /a\rLocation: http://x.example/ HTTP/1.1\r\n\r\n"),
                                   QByteArray("GET /a\r HTTP/1.1\r\n\r\n"), QByteArray("GET\r/a HTTP/1.1\r\n\r\n")}) {
        const auto r = parse(line, 4);
        EXPECT_EQ(r->getStatus(), HttpRequest::Aborted) << line.toStdString();
        EXPECT_EQ(r->abortAnswer(), 400) << line.toStdString();
    }
    const auto header = parse("GET /a HTTP/1.1\r\nAccess-Control-Request-Headers: X-A\rSet-Cookie: a=b\r\n\r\n", 5);
    EXPECT_EQ(header->getStatus(), HttpRequest::Aborted) << "a CR inside a header line";
    EXPECT_EQ(header->abortAnswer(), 400);
    EXPECT_EQ(parse("GET /a HTTP/1.1\n\n")->getStatus(), HttpRequest::Complete) << "a bare LF still ends a line";
    // One byte at a time, a CR is the last byte to have arrived until its LF comes. The parser has
    // to wait for the next byte before it calls the CR misplaced.
    EXPECT_EQ(parse("GET /a HTTP/1.1\r\n\r\n", 1)->getStatus(), HttpRequest::Complete);
}

// What a request line or a header may not hold, and what each refusal is answered with.
TEST(HttpRequestTest, MalformedRequestsAbortWithTheirAnswers)
{
    struct Case {
        QByteArray bytes;
        int answer;
    };
    // literalBytes is used where the bytes hold a NUL, at which a QByteArray made from a plain
    // literal would end. Among the chunk cases, a size of 3 followed by "hello" leaves "lo" where
    // the line end belongs. The size 4001 is hexadecimal for 16385, readable but too large, hence
    // 413, while the sixteen-digit size gets 400. The run of zeros is refused for the length of
    // its line, though its value would be zero.
    const Case cases[] = {
        {"GET /a\tb HTTP/1.1\r\n\r\n", 400},
        {"GET /a\x01 HTTP/1.1\r\n\r\n", 400},
        {webtesting::literalBytes("GET /a\0b HTTP/1.1\r\n\r\n"), 400},
        {"GET /a\x7f HTTP/1.1\r\n\r\n", 400},
        {webtesting::literalBytes("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n"), 400},
        {"GET / HTTP/1.1\r\nContent-Length : 5\r\n\r\nhello", 400},
        {"GET / HTTP/1.1\r\nX\tA: 1\r\n\r\n", 400},
        {QByteArray(HttpRequest::kMaxMethodLength + 1, 'M') + " / HTTP/1.1\r\n\r\n", 501},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/0.9\r\n\r\n", 505},
        {"GET / HTTP/11.1\r\n\r\n", 505},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
        {"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip\r\n\r\nabc", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", 501},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nhello\r\n0\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n4001\r\n", 413},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + QByteArray(HttpRequest::kMaxChunkLine + 1, '0'), 400},
        // Where the limit or the request line's words decide, the answer stays 413.
        {"GET / HTTP/1.1\r\nX: " + QByteArray(16400, 'a') + "\r\n\r\n", 413},
        {"GET /" + QByteArray(16400, 'a') + " HTTP/1.1\r\n\r\n", 413},
        {"GET\t/ HTTP/1.1\r\n\r\n", 413},
        {"GET / FTP/1.1\r\n\r\n", 413},
    };
    // The verdict must not depend on how the bytes arrive. Single bytes part each CR from its LF,
    // seven cuts at shifting places, and the last size brings everything in one read.
    for (const Case& c : cases)
        for (const int piece : {1, 7, 1 << 30}) {
            const auto r = parse(c.bytes, piece);
            EXPECT_EQ(r->getStatus(), HttpRequest::Aborted) << c.bytes.left(80).toStdString() << ", pieces of " << piece;
            EXPECT_EQ(r->abortAnswer(), c.answer) << c.bytes.left(80).toStdString() << ", pieces of " << piece;
        }
    // Still read: a method of the longest length, the versions 1.0 and 1.1 and a later minor one,
    // a TAB inside a header value, bytes above 127 in the target.
    for (const QByteArray& bytes :
         {QByteArray(HttpRequest::kMaxMethodLength, 'M') + " / HTTP/1.1\r\n\r\n", QByteArray("GET / HTTP/1.0\r\n\r\n"),
          QByteArray("GET / HTTP/1.2\r\n\r\n"), QByteArray("GET / HTTP/1.1\r\nX-A: a\tb\r\n\r\n"),
          QByteArray("GET /\xc3\xa9 HTTP/1.1\r\n\r\n")})
        EXPECT_EQ(parse(bytes, 3)->getStatus(), HttpRequest::Complete) << bytes.toStdString();
}

TEST(HttpRequestTest, ChunkedBodiesAreDecoded)
{
    // The chunk of 5 bytes, "f=2&g", and that of 3, "=3x", cut a parameter in two, so the form has
    // to be decoded after the chunks are joined. The extension after the semicolon, the space
    // after the size, the capital in "Chunked" and the trailer line are all accepted and leave
    // nothing in the body.
    const QByteArray form = "POST /x?q=1 HTTP/1.1\r\nTransfer-Encoding: Chunked\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\n\r\n"
                            "5;name=value\r\nf=2&g\r\n3 \r\n=3x\r\n0\r\nX-Trailer: t\r\n\r\n";
    for (const int piece : {1, 3, 1 << 30}) {
        const auto r = parse(form, piece);
        ASSERT_EQ(r->getStatus(), HttpRequest::Complete) << "pieces of " << piece;
        EXPECT_EQ(r->getBody(), "f=2&g=3x");
        EXPECT_EQ(r->getParameter("g"), "3x");
        EXPECT_EQ(r->getParameter("q"), "1");
    }
    // Bare line feeds end the lines too; a body of no chunk is empty.
    const auto bare = parse("POST /x HTTP/1.1\nTransfer-Encoding: chunked\n\n2\nab\n0\n\n", 2);
    ASSERT_EQ(bare->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(bare->getBody(), "ab");
    const auto empty = parse("POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n");
    ASSERT_EQ(empty->getStatus(), HttpRequest::Complete);
    EXPECT_TRUE(empty->getBody().isEmpty());

    // A plain body whole at the limit passes; a chunk beyond it is refused before it is read.
    const QByteArray head = "POST /x HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n";
    // The 40 bytes leave space for the framing: four hexadecimal digits and a line end, the line
    // end after the data and the closing chunk, 13 bytes in all.
    const int room = HttpRequest::kMaxSize - head.size() - 40;
    const auto full = parse(head + QByteArray::number(room, 16) + "\r\n" + QByteArray(room, 'b') + "\r\n0\r\n\r\n", 1000);
    ASSERT_EQ(full->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(full->getBody().size(), room);

    // A multipart form in chunks goes to files as one with a length does.
    const QByteArray body = multipart("B", {"Content-Disposition: form-data; name=\"doc\"; filename=\"d.bin\"\r\n\r\n" +
                                                QByteArray(100000, 'd'),
                                            "Content-Disposition: form-data; name=\"note\"\r\n\r\nhello"});
    QByteArray chunked = "POST /up HTTP/1.1\r\nContent-Type: multipart/form-data; boundary=B\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Cuts the body into three chunks of 30000 bytes and a shorter last one, with no regard to the
    // parts. One such chunk is already larger than the 16385 bytes refused for a plain body. Read
    // in pieces of 7000, chunk ends and reads don't coincide.
    for (int at = 0; at < body.size(); at += 30000) {
        const QByteArray chunk = body.mid(at, 30000);
        chunked += QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
    }
    chunked += "0\r\n\r\n";
    const auto upload = parse(chunked, 7000);
    ASSERT_EQ(upload->getStatus(), HttpRequest::Complete);
    EXPECT_EQ(upload->getParameter("note"), "hello");
    ASSERT_NE(upload->getUploadedFile("doc"), nullptr);
    EXPECT_EQ(upload->getUploadedFile("doc")->size(), 100000);
}

TEST(HttpRequestTest, UrlDecodingAndPathSplit)
{
    // An escape with wrong digits or cut off at the end stays as it is, and decoding goes on
    // behind it.
    EXPECT_EQ(HttpRequest::urlDecode("%2B+%zz%4"), "+ %zz%4");
    EXPECT_EQ(HttpRequest::urlDecode("a%20b%C3%A9"), "a b\xC3\xA9");
    EXPECT_EQ(HttpRequest::urlDecode("/api/list/parameter"), "/api/list/parameter") << "nothing to decode";
    // The method is a QByteArray because one expected value ends in a NUL, which a C string
    // couldn't hold.
    struct Split {
        const char* path;
        const char* name;
        QByteArray method;
        const char* arg;
        bool unsafe;
    };
    // The path is marked unsafe for what it holds after decoding: the escapes give two dots, a
    // backslash and a NUL. The decoded parts are still handed out, so a caller has to ask
    // hasUnsafePath() itself.
    const Split cases[] = {
        {"/", "", "", "", false},
        {"/FileManager", "FileManager", "", "", false},
        {"/api/list/a/b", "api", "list", "a/b", false},
        {"/a/%2e%2e/b", "a", "..", "b", true},
        {"/a/b%5Cc", "a", "b\\c", "", true},
        {"/a/b%00", "a", webtesting::literalBytes("b\0"), "", true},
    };
    for (const Split& s : cases) {
        const auto r = parse(QByteArray("GET ") + s.path + " HTTP/1.1\r\n\r\n");
        r->decodePathAsController();
        EXPECT_EQ(r->getControllerName(), QByteArray(s.name)) << s.path;
        EXPECT_EQ(r->getControllerMethod(), s.method) << s.path;
        EXPECT_EQ(r->getControllerArg(), QByteArray(s.arg)) << s.path;
        EXPECT_EQ(r->hasUnsafePath(), s.unsafe) << s.path;
    }
}

TEST(HttpCookieTest, TextFormsReadAndWriteBack)
{
    const HttpCookie plain("n", "v", 0);
    // A maximum age of 0 stands for none given, and no Max-Age is written.
    EXPECT_EQ(plain.toByteArray(), "n=v; Version=1");
    HttpCookie full("sid", "abc", 3600, "/p", "c", "d.example", true);
    full.setHttpOnly(true);
    full.setSameSite("Strict");
    EXPECT_EQ(full.toByteArray(), "sid=abc; Comment=c; Domain=d.example; Max-Age=3600; Path=/p; Secure; HttpOnly; "
                                  "SameSite=Strict; Version=1");
    // Reading the written text back has to restore every field that the comparison looks at.
    EXPECT_EQ(HttpCookie(full.toByteArray()), full);
    // The first pair gives the name and value; the later unknown pair "other" doesn't replace
    // them. A Max-Age that is no number reads as 0.
    const HttpCookie read("x=\"a;b\"; Secure; Max-Age=abc; other=1");
    EXPECT_EQ(read.getValue(), "a;b");
    EXPECT_TRUE(read.getSecure());
    EXPECT_EQ(read.getMaxAge(), 0);
    EXPECT_EQ(read.getName(), "x");
    // Parts are trimmed, empty ones dropped, and quotes taken off after they have kept their
    // semicolon.
    EXPECT_EQ(HttpCookie::splitCSV(" a=1 ; ; \"b;c\" "), (QList<QByteArray>{"a=1", "b;c"}));
}

// The authentication controller's marks: unset they read as invalid (a page tells "no
// authentication controller in front" from "anonymous" so), set they read back as set, and they
// are properties of the class: marking a request makes no dynamic property.
TEST(HttpRequestTest, AccountMarksReadBackAndAreNoDynamicProperties)
{
    const auto request = parse("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_EQ(request->getStatus(), HttpRequest::Complete);
    for (const char* name : {"user", "role", "mayWrite"})
        EXPECT_FALSE(request->property(name).isValid()) << name << " is not set yet";
    // setProperty returns true for a property declared in the class and false when it makes a
    // dynamic one, so the result is part of the test. A null string counts as set: readers have to
    // ask isValid(), not whether the text is empty.
    EXPECT_TRUE(request->setProperty("user", QString()));
    EXPECT_TRUE(request->property("user").isValid()) << "an anonymous mark is a mark";
    EXPECT_TRUE(request->property("user").toString().isEmpty());
    EXPECT_TRUE(request->setProperty("user", QStringLiteral("Admin")));
    EXPECT_TRUE(request->setProperty("role", QStringLiteral("admin")));
    EXPECT_TRUE(request->setProperty("mayWrite", true));
    EXPECT_EQ(request->property("user").toString(), QStringLiteral("Admin"));
    EXPECT_EQ(request->property("role").toString(), QStringLiteral("admin"));
    EXPECT_TRUE(request->property("mayWrite").toBool());
    EXPECT_TRUE(request->dynamicPropertyNames().isEmpty());
}
