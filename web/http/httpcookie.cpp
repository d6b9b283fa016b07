#include "web/http/httpcookie.h"

#include <QtDebug>

HttpCookie::HttpCookie(const QByteArray& name, const QByteArray& value, int maxAge, const QByteArray& path,
                       const QByteArray& comment, const QByteArray& domain, bool secure)
    : m_name(name), m_value(value), m_comment(comment), m_domain(domain), m_maxAge(maxAge), m_path(path),
      m_secure(secure)
{
}

HttpCookie::HttpCookie(const QByteArray& source)
{
    for (const QByteArray& part : splitCSV(source)) {
        QByteArray name;
        QByteArray value;
        const int eq = part.indexOf('=');
        if (eq >= 0) {
            name = part.left(eq).trimmed();
            value = part.mid(eq + 1).trimmed();
        } else {
            name = part.trimmed();
        }
        if (name == "Comment")
            m_comment = value;
        else if (name == "Domain")
            m_domain = value;
        else if (name == "Max-Age")
            m_maxAge = value.toInt();
        else if (name == "Path")
            m_path = value;
        else if (name == "Secure")
            m_secure = true;
        else if (name == "HttpOnly")
            m_httpOnly = true;
        else if (name == "SameSite")
            m_sameSite = value;
        else if (name == "Version")
            m_version = value.toInt();
        else if (m_name.isEmpty()) {
            m_name = name;
            m_value = value;
        } else
            qWarning("HttpCookie: Ignoring unknown %s=%s", name.constData(), value.constData());
    }
}

QByteArray HttpCookie::toByteArray() const
{
    QByteArray out;
    out.reserve(64 + m_name.size() + m_value.size());
    out.append(m_name).append('=').append(m_value);
    if (!m_comment.isEmpty())
        out.append("; Comment=").append(m_comment);
    if (!m_domain.isEmpty())
        out.append("; Domain=").append(m_domain);
    if (m_maxAge != 0)
        out.append("; Max-Age=").append(QByteArray::number(m_maxAge));
    if (!m_path.isEmpty())
        out.append("; Path=").append(m_path);
    if (m_secure)
        out.append("; Secure");
    if (m_httpOnly)
        out.append("; HttpOnly");
    if (!m_sameSite.isEmpty())
        out.append("; SameSite=").append(m_sameSite);
    out.append("; Version=").append(QByteArray::number(m_version));
    return out;
}

QList<QByteArray> HttpCookie::splitCSV(const QByteArray& source)
{
    QList<QByteArray> list;
    bool inQuotes = false;
    QByteArray piece;
    for (const char c : source) {
        if (c == '"') {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == ';') {
            piece = piece.trimmed();
            if (!piece.isEmpty())
                list.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    piece = piece.trimmed();
    if (!piece.isEmpty())
        list.append(piece);
    return list;
}

bool HttpCookie::operator==(const HttpCookie& o) const
{
    return m_name == o.m_name && m_value == o.m_value && m_comment == o.m_comment && m_domain == o.m_domain &&
           m_maxAge == o.m_maxAge && m_path == o.m_path && m_secure == o.m_secure && m_version == o.m_version &&
           m_httpOnly == o.m_httpOnly && m_sameSite == o.m_sameSite;
}
