// Sessions: handles share and free their data, the store ties requests to sessions through the
// cookie, expires idle ones and holds a bounded number.
#include "web/http/httprequest.h"
#include "web/http/httpresponse.h"
#include "web/http/httpsession.h"
#include "web/tests/webtesting.h"

#include <QBuffer>
#include <QDateTime>

namespace {

// Sends text through the parser, so the store sees a cookie as read from the wire and not one set
// by hand. An empty cookie leaves the whole Cookie line out: such a request names no session.
std::unique_ptr<HttpRequest> requestWithCookie(const QByteArray& cookie)
{
    auto request = std::make_unique<HttpRequest>();
    QBuffer buffer;
    buffer.setData("GET / HTTP/1.1\r\n" + (cookie.isEmpty() ? QByteArray() : "Cookie: sessionid=" + cookie + "\r\n") + "\r\n");
    buffer.open(QIODevice::ReadOnly);
    // Complete alone ends the loop, so the text must be a whole request that the parser accepts;
    // the blank line closing the header completes it.
    while (request->getStatus() != HttpRequest::Complete)
        request->readFromDevice(&buffer);
    return request;
}

} // namespace

TEST(HttpSessionTest, HandlesShareDataAndNullHandlesAreEmpty)
{
    HttpSession none;
    EXPECT_TRUE(none.isVoid());
    EXPECT_TRUE(none.readId().isEmpty());
    EXPECT_FALSE(none.readValue("a").isValid());
    EXPECT_EQ(none.lastUse(), 0);
    // Writing through a handle without data is dropped: it neither fails nor creates data.
    none.storeValue("a", 1);
    EXPECT_FALSE(none.holdsValue("a"));

    HttpSession a(true);
    EXPECT_TRUE(a.readId().startsWith('{') && a.readId().endsWith('}'));
    HttpSession copy = a;
    copy.storeValue("k", QStringLiteral("v"));
    EXPECT_EQ(a.readValue("k").toString(), QStringLiteral("v"));
    HttpSession b(true);
    // This takes copy away from the first data, which leaves a as its only handle; the assignment
    // to a below then drops the last one.
    copy = b;
    EXPECT_EQ(copy.readId(), b.readId());
    a = b; // a's data has no handle left and is freed
    EXPECT_EQ(a.readId(), b.readId());
}

TEST(HttpSessionTest, TheStoreFollowsTheCookieAndKeepsItsBound)
{
    webtesting::application();
    QObject parent;
    HttpSessionStore store(&parent);
    auto request = requestWithCookie(QByteArray());
    HttpResponse response(nullptr);
    HttpSession first = store.sessionFor(*request, response, true);
    ASSERT_FALSE(first.isVoid());
    const HttpCookie cookie = response.getCookies().value("sessionid");
    EXPECT_EQ(cookie.getValue(), first.readId());
    EXPECT_EQ(cookie.getMaxAge(), 3600);
    EXPECT_TRUE(cookie.getHttpOnly());
    EXPECT_EQ(cookie.getSameSite(), "Strict");
    // The request still carries no cookie. The session can only be found through the one just set
    // on the response, so a second call while answering the same request gets the same session.
    EXPECT_EQ(store.sessionFor(*request, response, false).readId(), first.readId()) << "the cookie on the response";
    auto again = requestWithCookie(first.readId());
    HttpResponse second(nullptr);
    EXPECT_EQ(store.sessionFor(*again, second, false).readId(), first.readId());
    auto unknown = requestWithCookie("{nobody}");
    HttpResponse third(nullptr);
    // For an id the store does not know, the last argument decides: false gives a void handle,
    // true a new session.
    EXPECT_TRUE(store.sessionFor(*unknown, third, false).isVoid());
    EXPECT_FALSE(store.sessionFor(*unknown, third, true).isVoid());

    // Two sessions are stored by now: first and the one made for the unknown id. With 20 more, 22
    // have been made in all, yet 5 remain.
    store.setProperty("maxSessions", 5);
    for (int i = 0; i < 20; ++i) {
        HttpResponse r(nullptr);
        // Each round needs its own response: on a shared one the cookie of the first round would
        // lead back to its session, and no more would be made.
        store.sessionFor(*requestWithCookie(QByteArray()), r, true);
    }
    EXPECT_EQ(store.count(), 5);
}

TEST(HttpSessionTest, IdleSessionsExpire)
{
    webtesting::application();
    QObject parent;
    HttpSessionStore store(&parent);
    // An hour first, so that no slowness of the machine expires it early; then a millisecond, so
    // that it goes as soon as the clock has moved on.
    store.setProperty("expirationTime", 3600000);
    HttpResponse response(nullptr);
    const QByteArray id = store.sessionFor(*requestWithCookie(QByteArray()), response, true).readId();
    store.sessionTimerEvent();
    EXPECT_FALSE(store.sessionById(id).isVoid()) << "used just now";
    store.setProperty("expirationTime", 1);
    EXPECT_TRUE(testsupport::eventually([&] {
        store.sessionTimerEvent();
        return store.count() == 0; // count(), not sessionById(): a look-up counts as a use
    }));
    EXPECT_TRUE(store.sessionById(id).isVoid());
}

TEST(HttpSessionTest, AnEndedSessionIsNotFoundBeforeTheCheckRemovesItAndNothingRevivesIt)
{
    webtesting::application();
    QObject parent;
    HttpSessionStore store(&parent);
    HttpResponse response(nullptr);
    const QByteArray id = store.sessionFor(*requestWithCookie(QByteArray()), response, true).readId();
    // Past its idle time, but the periodic check has not run: still stored, yet ended.
    store.setProperty("expirationTime", 1);
    // Taken after the session was made, so a clock beyond made + 5 means more than 5 ms of idle
    // time against the limit of 1 ms.
    const qint64 made = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(testsupport::eventually([&] { return QDateTime::currentMSecsSinceEpoch() > made + 5; }));
    EXPECT_EQ(store.count(), 1);
    EXPECT_TRUE(store.liveSession(id).isVoid()) << "an ended session has no rights";
    EXPECT_TRUE(store.sessionById(id).isVoid()) << "a look-up does not revive an ended session";
    HttpResponse again(nullptr);
    EXPECT_TRUE(store.sessionFor(*requestWithCookie(id), again, false).isVoid());
    // The count was 1 before the look-ups and the test calls no sessionTimerEvent(), so the
    // look-ups themselves removed the ended session.
    EXPECT_EQ(store.count(), 0);
}

TEST(HttpSessionTest, TheChannelsLookUpDoesNotRenewASession)
{
    webtesting::application();
    QObject parent;
    HttpSessionStore store(&parent);
    HttpResponse response(nullptr);
    HttpSession session = store.sessionFor(*requestWithCookie(QByteArray()), response, true);
    // Handles share their data, so this one shows a new time of use written by the store. The wait
    // of over 2 ms makes such a renewal visible as a larger number.
    const qint64 used = session.lastUse();
    ASSERT_TRUE(testsupport::eventually([&] { return QDateTime::currentMSecsSinceEpoch() > used + 2; }));
    // liveSession() has to be tried before sessionById(), which renews the time of use and would
    // spoil the comparison with used.
    EXPECT_FALSE(store.liveSession(session.readId()).isVoid());
    EXPECT_EQ(session.lastUse(), used) << "the websocket channel must not keep a session alive";
    EXPECT_FALSE(store.sessionById(session.readId()).isVoid());
    EXPECT_GT(session.lastUse(), used) << "a request of the HTTP side does";
}

TEST(HttpSessionTest, EndingASessionRemovesItAndExpiresTheCookie)
{
    webtesting::application();
    QObject parent;
    HttpSessionStore store(&parent);
    HttpResponse response(nullptr);
    const QByteArray id = store.sessionFor(*requestWithCookie(QByteArray()), response, true).readId();
    HttpResponse another(nullptr);
    HttpSession other = store.sessionFor(*requestWithCookie(QByteArray()), another, true);
    HttpResponse logout(nullptr);
    store.endSession(*requestWithCookie(id), logout);
    EXPECT_TRUE(store.sessionById(id).isVoid());
    EXPECT_FALSE(store.sessionById(other.readId()).isVoid()) << "only the request's own session ends";
    const HttpCookie cookie = logout.getCookies().value("sessionid");
    EXPECT_TRUE(cookie.getValue().isEmpty());
    // A negative Max-Age makes a browser drop the cookie at once. The text is checked as well,
    // since that is the form in which the cookie reaches the browser.
    EXPECT_LT(cookie.getMaxAge(), 0);
    EXPECT_TRUE(cookie.toByteArray().contains("Max-Age=-1")) << cookie.toByteArray().constData();
}
