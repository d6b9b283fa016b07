#pragma once
// lgst_task: the one message and work item of the long-term storage. A request from another
// station, a record train from the ring buffer, a command to a channel and every answer packet
// travel as one task, always moved as std::unique_ptr<lgst_task>; one thread owns it at a time,
// so it has no lock.
//
// Three parts, each a byte text with a key/value view parsed from it: data (the command text,
// "cmd" and its arguments), content (raw bytes: the records of a "write", an answer packet's
// records) and context (routing: "s_id", "cb_id", "host", "service"); a target host and service
// for answers whose session knows none; four trace numbers (0: the source's message or record
// number, 1: the channel manager's, 2: the channel's, 3: unused).
//
// Key/value texts are "key=value" pairs joined by "&", nothing escaped: a key or value holding
// "&" or "=" does not read back as written. parse_pairs skips pieces without "=", keeps the
// first two "=" pieces of the others and lets a later key win; a rebuild (remove_value,
// rename_key, replacing a key) writes the map in its own order. Every writer keeps a part's map
// equal to the parse of its text. Texts inside a task are UTF-8.
#include <QByteArray>
#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

namespace norvane::lgst::communication {

using values_map = QHash<QString, QString>;

// Fills `map` from `text` (cleared first); true.
bool parse_pairs(const QByteArray& text, values_map& map);
bool parse_pairs(const QString& text, values_map& map);
// Writes `map` into `out` (cleared first) in the map's iteration order.
void build_pairs(const values_map& map, QByteArray& out);

// Where the value of `key` (ASCII) lies in the UTF-8 text `text` of `size` bytes, by the rule of
// parse_pairs, read from the bytes without making a map: `from` and `length` of the winning
// piece's value. False when no piece has the key.
bool find_pair(const char* text, int size, QLatin1String key, int& from, int& length);
// The bytes of a UTF-8 text of `size` bytes that parse_pairs reads, as its decoding does: those
// before the first zero byte, after a leading byte-order mark.
void parsed_bytes(const char* text, int size, const char*& begin, int& length);
// The value of `key` (ASCII) in the UTF-8 text `text` of `size` bytes, as the map of its parse
// gives it (empty when absent), and that value read as QString::toUInt reads it (`ok` set as
// toUInt sets it); read from the bytes, without the map: the bytes that parsed_bytes gives.
QString value_of(const char* text, int size, QLatin1String key);
std::uint32_t uint_of(const char* text, int size, QLatin1String key, bool* ok = nullptr);

class lgst_task {
public:
    enum part : int { part_data = 1, part_content = 2, part_context = 3 };

    lgst_task() = default;
    // Content bytes only; no map parsed.
    lgst_task(const char* content, std::size_t size);
    // The router's Windows-1251 texts: data and context are decoded (held as UTF-8), content
    // keeps its bytes as they are (`content_size` of them, zeros included); data and context
    // maps parsed.
    lgst_task(const char* data_1251, const char* content, std::size_t content_size, const char* context_1251);
    // Byte strings taken as they are; only the data map is parsed (the ring reader). The parse
    // waits until the map is asked for or a writer changes the data: a record's task is routed
    // by two values, which value() reads from the text meanwhile.
    lgst_task(std::size_t data_size, const char* data, std::size_t content_size, const char* content,
              std::size_t context_size, const char* context);
    // Each text in UTF-8, cut at its first zero character; all three maps parsed.
    lgst_task(const QString& host, const QString& service, const QString& data, const QString& content,
              const QString& context);
    lgst_task(const QString& host, const QString& service);
    // Copies of the chosen parts of `other`; host, service and numbers are not copied; all maps
    // parsed.
    lgst_task(const lgst_task& other, bool copy_data, bool copy_content, bool copy_context);

    lgst_task(const lgst_task&) = delete;
    lgst_task& operator=(const lgst_task&) = delete;

    const QByteArray& data() const { return m_data; }
    const QByteArray& content() const { return m_content; }
    const QByteArray& context() const { return m_context; }
    const QByteArray& host() const { return m_host; }
    const QByteArray& service() const { return m_service; }
    int data_size() const { return m_data.size(); }
    int content_size() const { return m_content.size(); }
    int context_size() const { return m_context.size(); }
    int host_size() const { return m_host.size(); }
    int service_size() const { return m_service.size(); }
    void set_host(const QByteArray& host) { m_host = host; }
    void set_service(const QByteArray& service) { m_service = service; }

    // The part's map, parsed from its text first when the text is not empty and the map is.
    // A selector outside 1..3 answers an empty map.
    const values_map& values(int part);
    // Parse again, always.
    const values_map& data_values();
    const values_map& content_values();
    const values_map& context_values();
    // A key's value in the part's map (parsed when needed); empty when absent. A data map whose
    // parse waits is not made for it: an ASCII key is looked up in the text.
    QString value(int part, const QString& key);
    // A key's value read as QString::toUInt does (0 when absent or not a number).
    std::uint32_t uint_value(int part, const QString& key);

    std::uint32_t number(int index) const { return index >= 0 && index < 4 ? m_numbers[index] : 0; }
    void set_number(int index, std::uint32_t value)
    {
        if (index >= 0 && index < 4)
            m_numbers[index] = value;
    }
    QString numbers_text() const;

    void set_value(int part, const QString& key, const QString& value);
    void set_value(int part, const QString& key, std::int32_t value);
    void set_value(int part, const QString& key, std::uint32_t value);
    void remove_value(int part, const QString& key);
    void rename_key(int part, const QString& old_key, const QString& new_key);
    void merge_values(int part, const QString& text);
    // The part becomes the pairs of `values`, written in the map's order (one rebuild, where
    // setting them one by one would rebuild the text for every key replaced).
    void replace_values(int part, values_map values);

private:
    QByteArray* text_of(int part);
    values_map* map_of(int part);
    // The data map's parse that the ring reader's constructor left waiting.
    void parse_data_now();

    QByteArray m_data;
    QByteArray m_content;
    QByteArray m_context;
    QByteArray m_host;
    QByteArray m_service;
    values_map m_data_values;
    values_map m_content_values;
    values_map m_context_values;
    std::array<std::uint32_t, 4> m_numbers{};
    bool m_data_unparsed = false; // the data map is not yet the parse of the data text
};

using task_ptr = std::unique_ptr<lgst_task>;

} // namespace norvane::lgst::communication
