#pragma once
// Not API: one TCP connection of OpcDa.so (the wire of opcda.h), and the decoding of what the
// server sends, apart from the sockets so that the fuzz target reaches it. The frame reader, the
// frame encoder and the field and value codec are exported for the server side of the wire
// (OpcDaServer.so, lightopc.h): one codec for both ends.
#include "platform/opc/opcda.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>

class QSocketNotifier;

namespace opcda {

// Cuts a byte stream, fed in any chunks, into JSON objects. False when the stream is broken (a
// length of 0 or above kMaxFrame, or a frame that is no JSON object): it is then given up.
class OPCDA_API FrameReader {
public:
    bool feed(const char* data, size_t size, const std::function<void(QJsonObject&&)>& onFrame);
    size_t pending() const { return size_t(m_buffer.size()); }

private:
    QByteArray m_buffer;
};

OPCDA_API QByteArray encodeFrame(const QJsonObject& object);

// Fields of an answer, each false when absent or of the wrong kind.
OPCDA_API bool readInt(const QJsonObject& o, const char* key, qint64* out);
OPCDA_API bool readDword(const QJsonObject& o, const char* key, DWORD* out);
OPCDA_API bool readHr(const QJsonObject& o, const char* key, HRESULT* out);
OPCDA_API bool readFiletime(const QJsonObject& o, const char* key, FILETIME* out);
// A value {"vt","v"} into a cleared VARIANT; DISP_E_BADVARTYPE / RPC_E_INVALID_DATA otherwise.
OPCDA_API HRESULT variantFromJson(const QJsonObject& o, VARIANT* v);
// False for a type the wire does not carry.
OPCDA_API bool variantToJson(const VARIANT& v, QJsonObject* o);

// A callback frame decoded into the arrays of IOPCDataCallback; false when anything does not fit.
struct CallbackItems {
    std::vector<OPCHANDLE> clients;
    std::vector<VARIANT> values;
    std::vector<WORD> qualities;
    std::vector<FILETIME> times;
    std::vector<HRESULT> errors;
    ~CallbackItems();
};
bool decodeCallbackItems(const QJsonArray& items, bool withValues, CallbackItems* out);

class Link : public std::enable_shared_from_this<Link> {
public:
    // A connection to the OPC host `host` (see opcda.h), or null with *hr set.
    static std::shared_ptr<Link> open(const std::string& host, HRESULT* hr);
    ~Link();

    // Sends the request and waits for its answer; the answer's hr (its other fields in *answer).
    // Callbacks that arrive meanwhile run inside the wait.
    HRESULT call(QJsonObject request, QJsonObject* answer);
    bool alive() const { return m_fd >= 0; }

    void setSink(OPCHANDLE group, IOPCDataCallback* sink);
    void removeSink(OPCHANDLE group);

    static void countBadAnswer();

private:
    explicit Link(int fd);
    bool readSome(int timeoutMs);
    void onFrame(QJsonObject&& frame);
    void drain();
    void dispatch(const QJsonObject& frame);
    void die();
    void readable();

    int m_fd = -1;
    FrameReader m_reader;
    std::unique_ptr<QSocketNotifier> m_notifier;
    quint32 m_nextId = 1;
    std::set<quint32> m_waiting;
    std::map<quint32, QJsonObject> m_answers;
    std::deque<QJsonObject> m_callbacks;
    bool m_draining = false;
    int m_calls = 0;
    std::map<OPCHANDLE, CComPtr<IOPCDataCallback>> m_sinks;
};

} // namespace opcda
