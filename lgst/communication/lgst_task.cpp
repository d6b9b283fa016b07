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

bool find_pair(const char* text, int size, QLatin1String key, int& from, int& length)
{
    // "&" and "=" are single bytes in UTF-8 and never inside a character of more: the pieces
    // and keys parse_pairs finds in the decoded text start and end at these same bytes.
    bool found = false;
    int start = 0;
    for (;;) {
        int end = start, first = -1, second = -1;
        for (; end < size && text[end] != '&'; ++end) {
            if (text[end] == '=') {
                if (first < 0)
                    first = end;
                else if (second < 0)
                    second = end;
            }
        }
        if (first >= 0 && first - start == key.size() && std::memcmp(text + start, key.data(), static_cast<std::size_t>(key.size())) == 0) {
            from = first + 1;
            length = (second >= 0 ? second : end) - from;
            found = true; // a later piece with the key wins
        }
        if (end >= size)
            break;
        start = end + 1;
    }
    return found;
}

QString value_of(const char* text, int size, QLatin1String key)
{
    int from = 0, length = 0;
    if (!find_pair(text, size, key, from, length))
        return QString();
    return QString::fromUtf8(text + from, length);
}

std::uint32_t uint_of(const char* text, int size, QLatin1String key, bool* ok)
{
    // The common form, 1 to 10 decimal digits within 32 bits, without making the value's text;
    // anything else (signs, spaces, too long) as toUInt reads it.
    int from = 0, length = 0;
    if (!find_pair(text, size, key, from, length)) {
        if (ok)
            *ok = false;
        return 0;
    }
    std::uint64_t n = 0;
    bool plain = length >= 1 && length <= 10;
    for (int i = 0; plain && i < length; ++i) {
        const char c = text[from + i];
        plain = c >= '0' && c <= '9';
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (plain && n <= 0xFFFFFFFFu) {
        if (ok)
            *ok = true;
        return static_cast<std::uint32_t>(n);
    }
    return QString::fromUtf8(text + from, length).toUInt(ok);
}

namespace {
// A key's bytes for find_pair, in a buffer of the caller: keys are short ASCII names. False for a
// longer key or one with other characters (its caller parses the map instead).
struct ascii_key {
    explicit ascii_key(const QString& key)
    {
        if (key.size() > static_cast<int>(sizeof bytes))
            return;
        for (int i = 0; i < key.size(); ++i) {
            const char16_t c = key.at(i).unicode();
            if (c >= 0x80)
                return;
            bytes[i] = static_cast<char>(c);
        }
        size = key.size();
    }
    bool usable() const { return size >= 0; }
    QLatin1String text() const { return QLatin1String(bytes, size); }
    char bytes[32];
    int size = -1;
};
} // namespace

void parsed_bytes(const char* text, int size, const char*& begin, int& length)
{
    length = size > 0 ? static_cast<int>(qstrnlen(text, static_cast<uint>(size))) : 0;
    begin = text;
    if (length >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0) {
        begin += 3;
        length -= 3;
    }
}

QString lgst_task::value(int part, const QString& key)
{
    const ascii_key bytes(key);
    if (part != part_data || !m_data_unparsed || !bytes.usable())
        return values(part).value(key);
    const char* text = nullptr;
    int size = 0;
    parsed_bytes(m_data.constData(), m_data.size(), text, size);
    return value_of(text, size, bytes.text());
}

std::uint32_t lgst_task::uint_value(int part, const QString& key)
{
    const ascii_key bytes(key);
    if (part != part_data || !m_data_unparsed || !bytes.usable())
        return values(part).value(key).toUInt();
    const char* text = nullptr;
    int size = 0;
    parsed_bytes(m_data.constData(), m_data.size(), text, size);
    return uint_of(text, size, bytes.text());
}

void lgst_task::parse_data_now()
{
    if (!m_data_unparsed)
        return;
    m_data_unparsed = false;
    parse_pairs(m_data, m_data_values);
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
    m_data_unparsed = true;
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
    if (part == part_data)
        parse_data_now();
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
    m_data_unparsed = false;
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
    if (part == part_data)
        parse_data_now();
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
    if (part == part_data)
        parse_data_now();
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
    if (part == part_data)
        parse_data_now();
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
    if (part == part_data)
        m_data_unparsed = false; // the map given is the text's from now on
    *map_of(part) = std::move(values);
    build_pairs(*map_of(part), *text);
}

void lgst_task::merge_values(int part, const QString& text)
{
    if (part == part_data)
        parse_data_now();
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
