#pragma once
// HttpCookie: one cookie with its attributes, read from and written to the text of a cookie header.
// Its splitCSV is also the splitter of a request's "Cookie" headers (quotes keep semicolons).
//
// toByteArray writes "name=value", then "; Comment=", "; Domain=", "; Max-Age=" (when not 0),
// "; Path=", "; Secure", "; HttpOnly", "; SameSite=" (each only when set) and always
// "; Version=<n>", in exactly this order. HttpOnly and SameSite are written only when set, so a
// cookie of the older form writes what it always wrote; the session cookie of the web server sets
// both, so that scripts never see it and other sites never send it.
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QList>

class HTTPGATE_API HttpCookie {
public:
    HttpCookie() = default;
    HttpCookie(const QByteArray& name, const QByteArray& value, int maxAge, const QByteArray& path = QByteArray(),
               const QByteArray& comment = QByteArray(), const QByteArray& domain = QByteArray(), bool secure = false);
    // Reads a "Set-Cookie" header value; unknown names after the first are dropped with a warning.
    explicit HttpCookie(const QByteArray& source);

    QByteArray toByteArray() const;
    // Splits at semicolons outside double quotes; the quotes are dropped, pieces trimmed, empty
    // pieces left out.
    static QList<QByteArray> splitCSV(const QByteArray& source);

    void setName(const QByteArray& name) { m_name = name; }
    void setValue(const QByteArray& value) { m_value = value; }
    void setComment(const QByteArray& comment) { m_comment = comment; }
    void setDomain(const QByteArray& domain) { m_domain = domain; }
    void setMaxAge(int maxAge) { m_maxAge = maxAge; }
    void setPath(const QByteArray& path) { m_path = path; }
    void setSecure(bool secure) { m_secure = secure; }
    void setHttpOnly(bool httpOnly) { m_httpOnly = httpOnly; }
    // "Strict", "Lax" or "None"; empty writes no attribute.
    void setSameSite(const QByteArray& sameSite) { m_sameSite = sameSite; }

    QByteArray getName() const { return m_name; }
    QByteArray getValue() const { return m_value; }
    QByteArray getComment() const { return m_comment; }
    QByteArray getDomain() const { return m_domain; }
    int getMaxAge() const { return m_maxAge; }
    QByteArray getPath() const { return m_path; }
    bool getSecure() const { return m_secure; }
    bool getHttpOnly() const { return m_httpOnly; }
    QByteArray getSameSite() const { return m_sameSite; }
    int getVersion() const { return m_version; }

    bool operator==(const HttpCookie& other) const;

private:
    QByteArray m_name;
    QByteArray m_value;
    QByteArray m_comment;
    QByteArray m_domain;
    int m_maxAge = 0;
    QByteArray m_path;
    bool m_secure = false;
    int m_version = 1;
    bool m_httpOnly = false;
    QByteArray m_sameSite;
};
