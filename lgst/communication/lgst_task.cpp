#include "lgst/communication/lgst_task.h"

#include "core/types/stringconvert.h"

#include <QStringList>

#include <cstring>

namespace norvane::lgst::communication {

namespace {
QByteArray utf8_to_first_zero(const QString& text)
{
    const int zero = text.indexOf(QChar(0));
    return (zero < 0 ? text : text.left(zero)).toUtf8();
}

const values_map& empty_map()
{
    static const values_map empty;
    return empty;
}
} // namespace

bool parse_pairs(const QString& text, values_map& map)
{
    // One pass over the text, making only the key and value strings: every task is parsed at
    // least once on its way through the storage, and a queue holds up to a hundred thousand of
    // them, so a piece list and a pair list per piece are worth saving. The rule is the one of
    // splitting at "&" and then at "=": a piece without "=" is skipped, the key ends at the
    // piece's first "=", the value at its second (or at the piece's end), a later key wins.
    try {
        map.clear();
        const QChar* const chars = text.constData();
        const int size = text.size();
        int start = 0;
        for (;;) {
            int end = start, first = -1, second = -1;
            for (; end < size && chars[end] != QLatin1Char('&'); ++end) {
                if (chars[end] == QLatin1Char('=')) {
                    if (first < 0)
                        first = end;
                    else if (second < 0)
                        second = end;
                }
            }
            if (first >= 0) {
                const int value_end = second >= 0 ? second : end;
                map.insert(QString(chars + start, first - start), QString(chars + first + 1, value_end - first - 1));
            }
            if (end >= size)
                break;
            start = end + 1;
        }
        return true;
    } catch (...) {
        return false;
    }
}

bool parse_pairs(const QByteArray& text, values_map& map) { return parse_pairs(QString::fromUtf8(text), map); }

void build_pairs(const values_map& map, QByteArray& out)
{
    out.clear();
    for (auto it = map.cbegin(); it != map.cend(); ++it) {
        if (!out.isEmpty())
            out.append('&');
        out.append(it.key().toUtf8());
        out.append('=');
        out.append(it.value().toUtf8());
    }
}

lgst_task::lgst_task(const char* content, std::size_t size)
    : m_content(content, static_cast<int>(size))
{
}

lgst_task::lgst_task(const char* data_1251, const char* content, std::size_t content_size, const char* context_1251)
{
    TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    m_data = codec->toUnicode(data_1251, -1).toUtf8();
    if (content && content_size)
        m_content = QByteArray(content, static_cast<int>(content_size));
    m_context = codec->toUnicode(context_1251, -1).toUtf8();
    parse_pairs(m_data, m_data_values);
    parse_pairs(m_context, m_context_values);
}

lgst_task::lgst_task(std::size_t data_size, const char* data, std::size_t content_size, const char* content,
                     std::size_t context_size, const char* context)
{
    if (data && data_size)
        m_data = QByteArray(data, static_cast<int>(data_size));
    if (content && content_size)
        m_content = QByteArray(content, static_cast<int>(content_size));
    if (context && context_size)
        m_context = QByteArray(context, static_cast<int>(context_size));
    parse_pairs(m_data, m_data_values);
}

lgst_task::lgst_task(const QString& host, const QString& service, const QString& data, const QString& content,
                     const QString& context)
    : m_data(utf8_to_first_zero(data))
    , m_content(utf8_to_first_zero(content))
    , m_context(utf8_to_first_zero(context))
    , m_host(utf8_to_first_zero(host))
    , m_service(utf8_to_first_zero(service))
{
    parse_pairs(m_data, m_data_values);
    parse_pairs(m_content, m_content_values);
    parse_pairs(m_context, m_context_values);
}

lgst_task::lgst_task(const QString& host, const QString& service)
    : m_host(utf8_to_first_zero(host))
    , m_service(utf8_to_first_zero(service))
{
}

lgst_task::lgst_task(const lgst_task& other, bool copy_data, bool copy_content, bool copy_context)
{
    if (copy_data)
        m_data = other.m_data;
    if (copy_content)
        m_content = other.m_content;
    if (copy_context)
        m_context = other.m_context;
    parse_pairs(m_data, m_data_values);
    parse_pairs(m_content, m_content_values);
    parse_pairs(m_context, m_context_values);
}

QByteArray* lgst_task::text_of(int part)
{
    switch (part) {
    case part_data: return &m_data;
    case part_content: return &m_content;
    case part_context: return &m_context;
    default: return nullptr;
    }
}

values_map* lgst_task::map_of(int part)
{
    switch (part) {
    case part_data: return &m_data_values;
    case part_content: return &m_content_values;
    case part_context: return &m_context_values;
    default: return nullptr;
    }
}

const values_map& lgst_task::values(int part)
{
    QByteArray* text = text_of(part);
    values_map* map = map_of(part);
    if (!text)
        return empty_map();
    if (!text->isEmpty() && map->isEmpty())
        parse_pairs(*text, *map);
    return *map;
}

const values_map& lgst_task::data_values()
{
    parse_pairs(m_data, m_data_values);
    return m_data_values;
}

const values_map& lgst_task::content_values()
{
    parse_pairs(m_content, m_content_values);
    return m_content_values;
}

const values_map& lgst_task::context_values()
{
    parse_pairs(m_context, m_context_values);
    return m_context_values;
}

QString lgst_task::numbers_text() const
{
    return QStringLiteral("%1.%2.%3.%4").arg(m_numbers[0]).arg(m_numbers[1]).arg(m_numbers[2]).arg(m_numbers[3]);
}

void lgst_task::set_value(int part, const QString& key, const QString& value)
{
    QByteArray* text = text_of(part);
    values_map* map = map_of(part);
    if (!text)
        return;
    if (map->contains(key))
        remove_value(part, key);
    if (key.isEmpty()) {
        // The value joins the text's last piece: only a whole parse tells what that piece is now.
        text->append(value.toUtf8());
        parse_pairs(*text, *map);
        return;
    }
    // A map that holds pairs, or an empty text, is the parse of the text: the pieces after a new
    // "&" add to it in order, so only they are parsed (an answer is built by a few of these
    // calls, each of which would parse the whole text again). A map not yet parsed from its
    // text is parsed whole.
    const bool parsed = text->isEmpty() || !map->isEmpty();
    if (!text->isEmpty())
        text->append('&');
    const int from = text->size();
    text->append(key.toUtf8());
    text->append('=');
    text->append(value.toUtf8());
    if (!parsed) {
        parse_pairs(*text, *map);
        return;
    }
    values_map added;
    parse_pairs(QString::fromUtf8(text->constData() + from, text->size() - from), added);
    for (auto it = added.cbegin(); it != added.cend(); ++it)
        map->insert(it.key(), it.value());
}

void lgst_task::set_value(int part, const QString& key, std::int32_t value)
{
    set_value(part, key, QString::number(value));
}

void lgst_task::set_value(int part, const QString& key, std::uint32_t value)
{
    set_value(part, key, QString::number(value));
}

void lgst_task::remove_value(int part, const QString& key)
{
    QByteArray* text = text_of(part);
    if (!text)
        return;
    values(part);
    values_map* map = map_of(part);
    if (map->remove(key) > 0)
        build_pairs(*map, *text);
}

void lgst_task::rename_key(int part, const QString& old_key, const QString& new_key)
{
    QByteArray* text = text_of(part);
    if (!text)
        return;
    values(part);
    values_map* map = map_of(part);
    const QString value = map->value(old_key);
    map->remove(old_key);
    map->insert(new_key, value);
    build_pairs(*map, *text);
}

void lgst_task::replace_values(int part, values_map values)
{
    QByteArray* text = text_of(part);
    if (!text)
        return;
    *map_of(part) = std::move(values);
    build_pairs(*map_of(part), *text);
}

void lgst_task::merge_values(int part, const QString& text)
{
    QByteArray* own = text_of(part);
    if (!own || text.isEmpty())
        return;
    if (own->isEmpty()) {
        own->append(text.toUtf8());
        parse_pairs(*own, *map_of(part));
        return;
    }
    values(part);
    values_map given;
    parse_pairs(text, given);
    for (auto it = given.cbegin(); it != given.cend(); ++it) {
        if (!map_of(part)->contains(it.key()))
            set_value(part, it.key(), it.value());
    }
}

} // namespace norvane::lgst::communication
