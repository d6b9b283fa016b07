// The proxies of OpcDa.so: each COM object here forwards its calls over a Link (link_p.h).
#include "platform/opc/link_p.h"

#include <QJsonArray>
#include <QStringList>

#include <cstring>
#include <new>
#include <vector>

using opcda::Link;

namespace {

// A null pointer becomes a null QString, so optional text arguments can be passed on without a
// check at the call.
QString toQString(LPCWSTR text) { return text ? QString::fromUtf16(text) : QString(); }

// Copies the text into memory from CoTaskMemAlloc, because the client that receives the string
// frees it with CoTaskMemFree. An empty or null QString still gives a one-character block holding
// just the terminator, so a null return means only that memory ran out.
LPWSTR taskString(const QString& text)
{
    // The size counts UTF-16 units plus the terminator: "AB" takes (2 + 1) * 2 = 6 bytes, and a
    // character outside the basic plane takes two units.
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc(size_t(text.size() + 1) * sizeof(WCHAR)));
    if (!out)
        return nullptr;
    std::memcpy(out, text.utf16(), size_t(text.size()) * sizeof(WCHAR));
    out[text.size()] = 0;
    return out;
}

// Allocates a zero-filled COM array that the client will own. The zeroing matters to the cleanup
// paths: a slot not yet filled reads as a null pointer or a VT_EMPTY variant, so a half-built
// array can be walked and freed.
template <class T>
T* taskArray(size_t count)
{
    // A count of 0 still allocates one element, so that null stands for an allocation failure and
    // not for an empty result.
    auto* out = static_cast<T*>(CoTaskMemAlloc(std::max<size_t>(count, 1) * sizeof(T)));
    if (out)
        std::memset(static_cast<void*>(out), 0, std::max<size_t>(count, 1) * sizeof(T));
    return out;
}

// Packs 32-bit numbers for a request; GetItemProperties also uses it for property ids. JSON
// numbers are doubles, which hold each value up to 4294967295 exactly, so no handle is rounded on
// the way.
QJsonArray handleArray(DWORD count, const OPCHANDLE* handles)
{
    QJsonArray a;
    for (DWORD i = 0; i < count; ++i)
        a.append(double(handles[i]));
    return a;
}

// The one way out for an answer that succeeded but doesn't have the expected shape: it is counted
// on Link and turned into a fixed code. Callers that have allocated output must free it before
// they return this.
HRESULT bad()
{
    Link::countBadAnswer();
    return RPC_E_INVALID_DATA;
}

// An array of the answer exactly `count` long, else false.
bool arrayOf(const QJsonObject& answer, const char* key, DWORD count, QJsonArray* out)
{
    // A missing key yields an undefined value, which fails the array test just as a wrong type
    // does. `out` is written only on a match, and after that indexes 0 to count - 1 are valid.
    const QJsonValue v = answer.value(QLatin1String(key));
    if (!v.isArray() || DWORD(v.toArray().size()) != count)
        return false;
    *out = v.toArray();
    return true;
}

// A per-item error array from the answer's "errors".
HRESULT errorArray(const QJsonObject& answer, DWORD count, HRESULT** errors)
{
    // The list is checked and decoded in full before `*errors` is set, so on failure the client's
    // pointer is left as the caller prepared it.
    QJsonArray list;
    if (!arrayOf(answer, "errors", count, &list))
        return bad();
    HRESULT* out = taskArray<HRESULT>(count);
    if (!out)
        return E_OUTOFMEMORY;
    for (DWORD i = 0; i < count; ++i) {
        qint64 n = 0;
        // readInt looks a value up by key in an object, so each bare array element is wrapped in a
        // small object first.
        QJsonObject holder{{QStringLiteral("e"), list[int(i)]}};
        if (!opcda::readInt(holder, "e", &n)) {
            CoTaskMemFree(out);
            return bad();
        }
        // Going through quint32 keeps the low 32 bits, so the signed and unsigned spellings of a
        // code agree: 2147500037 and -2147467259 both become 0x80004005.
        out[i] = HRESULT(quint32(n));
    }
    *errors = out;
    return S_OK;
}

// The per-item errors of `answer` when they decode, with the call's own result `hr`.
HRESULT withErrors(const QJsonObject& answer, DWORD count, HRESULT** errors, HRESULT hr)
{
    // A decoding failure replaces the call's result; otherwise `hr` is kept, so a success code
    // other than S_OK, such as S_FALSE, still reaches the client.
    const HRESULT e = errorArray(answer, count, errors);
    return FAILED(e) ? e : hr;
}

// Per-item results and their errors, both allocated or neither.
template <class T>
bool taskPair(DWORD count, T** items, HRESULT** errors)
{
    *items = taskArray<T>(count);
    *errors = taskArray<HRESULT>(count);
    // One cleanup path serves all three failure cases, since CoTaskMemFree ignores a null pointer.
    if (*items && *errors)
        return true;
    CoTaskMemFree(*items);
    CoTaskMemFree(*errors);
    *items = nullptr;
    *errors = nullptr;
    return false;
}

// Encodes the variants in order and stops at the first one that has no JSON form. `out` may then
// hold the earlier values, so the caller must drop it on failure, as writeRequest does with its
// local array.
HRESULT valueArray(DWORD count, const VARIANT* values, QJsonArray* out)
{
    for (DWORD i = 0; i < count; ++i) {
        QJsonObject v;
        if (!opcda::variantToJson(values[i], &v))
            return DISP_E_BADVARTYPE;
        out->append(v);
    }
    return S_OK;
}

QString guidText(const GUID& id) { return QString::fromStdString(com::guidToString(id)); }

// The starting point of each request in these proxies: "op" names the operation, and the caller
// adds the arguments under keys of their own.
QJsonObject request(const char* op) { return QJsonObject{{QStringLiteral("op"), QLatin1String(op)}}; }

// ---- enumerators ----

class EnumGuid final : public com::ComObject<IEnumGUID> {
public:
    explicit EnumGuid(std::vector<GUID> items) : m_items(std::move(items)) {}
    // Hands out up to `count` ids and moves the position. With three ids, Next(2) gives two and
    // S_OK, and the following Next(2) gives one and S_FALSE.
    STDMETHODIMP Next(ULONG count, GUID* items, ULONG* fetched) override
    {
        // COM lets `fetched` be null only when a single item is asked for, because the return code
        // alone then tells whether it was delivered.
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_at < m_items.size())
            items[n++] = m_items[m_at++];
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // The position is capped at the end of the list, so a later Next finds nothing instead of
        // indexing past it.
        m_at = std::min(m_items.size(), m_at + count);
        return m_at < m_items.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_at = 0;
        return S_OK;
    }

private:
    std::vector<GUID> m_items;
    size_t m_at = 0;
};

class EnumStrings final : public com::ComObject<IEnumString> {
public:
    // The list is taken over whole when the enumerator is made, so walking it needs no further
    // request to the host.
    explicit EnumStrings(QStringList items) : m_items(std::move(items)) {}
    STDMETHODIMP Next(ULONG count, LPOLESTR* items, ULONG* fetched) override
    {
        if (!items || (count > 1 && !fetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < count && m_at < m_items.size()) {
            // Each string is a separate task allocation that passes to the client, which frees
            // them one by one.
            items[n] = taskString(m_items[m_at++]);
            if (!items[n])
                return E_OUTOFMEMORY;
            ++n;
        }
        if (fetched)
            *fetched = n;
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        m_at = std::min<int>(m_items.size(), m_at + int(count));
        return m_at < m_items.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        // Only the position changes; strings handed out earlier belong to the client and aren't
        // affected.
        m_at = 0;
        return S_OK;
    }

private:
    QStringList m_items;
    int m_at = 0;
};

// Shared by the category manager and the server list: asks the host for the classes of one
// category and wraps the answer in an enumerator. `*result` stays null on each failure after the
// pointer check.
HRESULT classesOf(const std::shared_ptr<Link>& link, ULONG implementedCount, const CATID* implemented,
                  IEnumGUID** result)
{
    if (!result)
        return E_POINTER;
    *result = nullptr;
    // The request has room for a single category id, so just one implemented category is accepted.
    // The callers take the required categories as unnamed parameters and don't forward them.
    if (implementedCount != 1 || !implemented)
        return E_INVALIDARG;
    QJsonObject ask = request("classes");
    ask[QStringLiteral("catid")] = guidText(*implemented);
    QJsonObject answer;
    const HRESULT hr = link->call(ask, &answer);
    if (FAILED(hr))
        return hr;
    const QJsonValue list = answer.value(QLatin1String("clsids"));
    // The cap bounds how much a single answer can make this process parse and store; exactly
    // 100000 entries still pass.
    if (!list.isArray() || list.toArray().size() > 100000)
        return bad();
    std::vector<GUID> ids;
    for (const QJsonValue& v : list.toArray()) {
        // The view points into a temporary string that lives until the end of this statement, so
        // the id has to be parsed within it.
        const auto g = com::parseGuid(std::string_view(v.toString().toStdString()));
        // One unreadable entry rejects the whole list, so the client never gets an enumerator that
        // silently lacks a class.
        if (!v.isString() || !g)
            return bad();
        ids.push_back(*g);
    }
    *result = new EnumGuid(std::move(ids));
    return S_OK;
}

// Fetches the names of a class. `progId` must be a valid pointer; `userType` may be null, which is
// how ProgIDFromCLSID asks for the program id alone.
HRESULT classDetails(const std::shared_ptr<Link>& link, REFCLSID clsid, LPOLESTR* progId, LPOLESTR* userType)
{
    QJsonObject ask = request("details");
    ask[QStringLiteral("clsid")] = guidText(clsid);
    QJsonObject answer;
    const HRESULT hr = link->call(ask, &answer);
    if (FAILED(hr))
        return hr;
    const QJsonValue p = answer.value(QLatin1String("progid"));
    // The program id is required, while "name" is optional: when it is absent, `userType` receives
    // an empty string and the call still succeeds.
    if (!p.isString())
        return bad();
    *progId = taskString(p.toString());
    if (userType)
        *userType = taskString(answer.value(QLatin1String("name")).toString());
    return *progId ? S_OK : E_OUTOFMEMORY;
}

// ---- category manager (this machine) and the server list (any host) ----

class CategoryManager final : public com::ComObject<ICatInformation> {
public:
    // Opens a link to this machine for the length of one call; the enumerator holds its own copy
    // of the ids and doesn't need the link afterwards.
    STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG, const CATID*,
                                         IEnumCLSID** result) override
    {
        HRESULT hr = S_OK;
        // Failure is reported through `hr` while the returned pointer is null, so the pointer is
        // tested and `hr` is what goes back to the client.
        auto link = Link::open("localhost", &hr);
        if (!link)
            return hr;
        return classesOf(link, implementedCount, implemented, result);
    }
};

class ServerList final : public com::ComObject<IOPCServerList> {
public:
    // The link was opened by CoCreateInstanceEx for the host the client named, and each method of
    // this object uses that same link.
    explicit ServerList(std::shared_ptr<Link> link) : m_link(std::move(link)) {}
    STDMETHODIMP EnumClassesOfCategories(ULONG implementedCount, const CATID* implemented, ULONG, const CATID*,
                                         IEnumGUID** result) override
    {
        return classesOf(m_link, implementedCount, implemented, result);
    }
    STDMETHODIMP GetClassDetails(REFCLSID clsid, LPOLESTR* progId, LPOLESTR* userType) override
    {
        // Both outputs are demanded here although the helper accepts a null `userType`, because
        // both are cleared right after this check.
        if (!progId || !userType)
            return E_POINTER;
        *progId = *userType = nullptr;
        return classDetails(m_link, clsid, progId, userType);
    }
    STDMETHODIMP CLSIDFromProgID(LPCOLESTR progId, LPCLSID clsid) override
    {
        if (!progId || !clsid)
            return E_POINTER;
        *clsid = CLSID_NULL;
        QJsonObject ask = request("clsid");
        ask[QStringLiteral("progid")] = toQString(progId);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        // The output already holds CLSID_NULL and is overwritten only once the text has parsed, so
        // a failed lookup doesn't leave an old id in place.
        const auto g = com::parseGuid(std::string_view(answer.value(QLatin1String("clsid")).toString().toStdString()));
        if (!g)
            return bad();
        *clsid = *g;
        return S_OK;
    }

private:
    std::shared_ptr<Link> m_link;
};

// ---- groups ----

struct Interfaces {
    // The tokens of the "ifaces" list in the answer to "hello", such as "browse" or "async2".
    // Server passes a copy to each group, and both use them to decide which optional interfaces to
    // expose.
    QStringList names;
    // The comparison is case-sensitive and exact, so "Async2" would not enable "async2".
    bool has(const char* name) const { return names.contains(QLatin1String(name)); }
};

class ConnectionPoint final : public com::ComObject<IConnectionPoint> {
public:
    // Holds the link and the group's handle rather than the Group object, so a client may release
    // the group and keep using its connection point.
    ConnectionPoint(std::shared_ptr<Link> link, OPCHANDLE group) : m_link(std::move(link)), m_group(group) {}
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        *cookie = 0;
        // The sink arrives as IUnknown, and the data callback interface is requested from it
        // before anything is sent, so an unsuitable sink costs no round trip and leaves no
        // registration.
        CComPtr<IOPCDataCallback> callback;
        if (FAILED(sink->QueryInterface(&callback)))
            return makeHresult(0x80040202); // CONNECT_E_CANNOTCONNECT
        QJsonObject ask = request("advise");
        ask[QStringLiteral("group")] = double(m_group);
        QJsonObject answer;
        // The sink is in place before the request: a server sends the group's first values right
        // after its answer, and they may be read in the same wait.
        m_link->setSink(m_group, callback);
        const HRESULT hr = m_link->call(ask, &answer);
        // The call can fail on the link or by lacking a readable cookie. Both cases undo the early
        // registration and reset the cookie, so a failed Advise leaves no sink behind.
        if (FAILED(hr) || !opcda::readDword(answer, "cookie", cookie)) {
            m_link->removeSink(m_group);
            *cookie = 0;
            return FAILED(hr) ? hr : bad();
        }
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // The reverse of the order in Advise: the sink goes first, and it is gone even if the
        // request then fails. The sink is found by group; the cookie matters only to the server.
        m_link->removeSink(m_group);
        QJsonObject ask = request("unadvise");
        ask[QStringLiteral("group")] = double(m_group);
        ask[QStringLiteral("cookie")] = double(cookie);
        QJsonObject answer;
        return m_link->call(ask, &answer);
    }

private:
    std::shared_ptr<Link> m_link;
    OPCHANDLE m_group;
};

// A group as the client sees it. It keeps no item list or state of its own: apart from the handle,
// the link and the interface names, everything is asked of the server on each call.
class Group final : public com::ComObject<IOPCGroupStateMgt, IOPCSyncIO, IOPCAsyncIO2, IOPCItemMgt,
                                          IConnectionPointContainer> {
public:
    Group(std::shared_ptr<Link> link, OPCHANDLE handle, Interfaces interfaces)
        : m_link(std::move(link)), m_handle(handle), m_interfaces(std::move(interfaces))
    {
    }

    // IOPCGroupStateMgt
    STDMETHODIMP SetState(DWORD* requestedRate, DWORD* revisedRate, BOOL* active, LONG*, FLOAT* deadband, DWORD*,
                          OPCHANDLE*) override
    {
        // Only the settings whose pointers are given are put in the request, so null means "leave
        // as it is" and not zero or false.
        QJsonObject ask = groupRequest("set_state");
        if (requestedRate)
            ask[QStringLiteral("rate")] = double(*requestedRate);
        if (active)
            ask[QStringLiteral("active")] = bool(*active);
        if (deadband)
            ask[QStringLiteral("deadband")] = double(*deadband);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        // The rate is read into a local because the answer must carry it even when the client
        // passes no `revisedRate`.
        DWORD rate = 0;
        if (!opcda::readDword(answer, "rate", &rate))
            return bad();
        if (revisedRate)
            *revisedRate = rate;
        return hr;
    }

    // IOPCSyncIO
    STDMETHODIMP Read(OPCDATASOURCE source, DWORD count, OPCHANDLE* handles, OPCITEMSTATE** states,
                      HRESULT** errors) override
    {
        // Null pointers are refused before the outputs are cleared, and a count of 0 is refused
        // after it. With a count of 0, a null `handles` therefore gives E_INVALIDARG, not
        // E_POINTER.
        if (!states || !errors || (count && !handles))
            return E_POINTER;
        *states = nullptr;
        *errors = nullptr;
        if (count == 0)
            return E_INVALIDARG;
        QJsonObject ask = groupRequest("read");
        ask[QStringLiteral("source")] = double(source);
        ask[QStringLiteral("handles")] = handleArray(count, handles);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        QJsonArray items;
        // With the length equal to `count`, items[i] answers handles[i]; results are matched by
        // position alone.
        if (!arrayOf(answer, "items", count, &items))
            return bad();
        OPCITEMSTATE* s = nullptr;
        HRESULT* e = nullptr;
        if (!taskPair(count, &s, &e))
            return E_OUTOFMEMORY;
        for (DWORD i = 0; i < count; ++i) {
            // This must come before any check of the item, because the failure path clears the
            // variants up to and including this one.
            VariantInit(&s[i].vDataValue);
            const QJsonObject item = items[int(i)].toObject();
            DWORD q = 0;
            // An item that failed needs only "hr". One that succeeded must also carry its client
            // handle, quality and time, and the quality must fit 16 bits: 65536 would otherwise be
            // cut to 0 in the WORD.
            if (!items[int(i)].isObject() || !opcda::readHr(item, "hr", &e[i]) ||
                (e[i] >= 0 && (!opcda::readDword(item, "client", &s[i].hClient) || !opcda::readDword(item, "q", &q) ||
                               q > 0xFFFF || !opcda::readFiletime(item, "t", &s[i].ftTimeStamp)))) {
                // i + 1 takes in the current item, whose variant is initialised by now: a fault at
                // item 2 clears items 0, 1 and 2.
                freeStates(s, i + 1);
                CoTaskMemFree(e);
                return bad();
            }
            s[i].wQuality = WORD(q);
            // A failed item keeps an empty variant, a zero client handle and quality 0, while the
            // rest of the batch is still read.
            if (e[i] < 0)
                continue;
            const HRESULT v = opcda::variantFromJson(item, &s[i].vDataValue);
            // RPC_E_INVALID_DATA means the value itself is malformed, so the whole answer is
            // dropped. Any other decoding failure concerns one item and is stored as that item's
            // error below.
            if (v == RPC_E_INVALID_DATA) {
                freeStates(s, i + 1);
                CoTaskMemFree(e);
                return bad();
            }
            if (FAILED(v))
                e[i] = v;
        }
        *states = s;
        *errors = e;
        return hr;
    }
    STDMETHODIMP Write(DWORD count, OPCHANDLE* handles, VARIANT* values, HRESULT** errors) override
    {
        if (!errors || (count && (!handles || !values)))
            return E_POINTER;
        *errors = nullptr;
        if (count == 0)
            return E_INVALIDARG;
        QJsonObject ask;
        // The values are encoded before anything goes over the link, so one unsupported variant
        // fails the call with no item written.
        if (const HRESULT hr = writeRequest("write", count, handles, values, &ask); FAILED(hr))
            return hr;
        return errorsCall(ask, count, errors);
    }

    // IOPCAsyncIO2
    STDMETHODIMP Read(DWORD count, OPCHANDLE* handles, DWORD tid, DWORD* cancelId, HRESULT** errors) override
    {
        if (!cancelId || !errors || (count && !handles))
            return E_POINTER;
        *errors = nullptr;
        if (count == 0)
            return E_INVALIDARG;
        // The answer to this request holds the cancel number and the per-item errors, not the
        // values. `tid` goes along so that the server can label the later result with it.
        QJsonObject ask = groupRequest("async_read");
        ask[QStringLiteral("handles")] = handleArray(count, handles);
        ask[QStringLiteral("tid")] = double(tid);
        return asyncCall(ask, count, cancelId, errors);
    }
    STDMETHODIMP Write(DWORD count, OPCHANDLE* handles, VARIANT* values, DWORD tid, DWORD* cancelId,
                       HRESULT** errors) override
    {
        if (!cancelId || !errors || (count && (!handles || !values)))
            return E_POINTER;
        *errors = nullptr;
        if (count == 0)
            return E_INVALIDARG;
        QJsonObject ask;
        if (const HRESULT hr = writeRequest("async_write", count, handles, values, &ask); FAILED(hr))
            return hr;
        // Added after writeRequest has succeeded, because that call replaces the whole content of
        // `ask`.
        ask[QStringLiteral("tid")] = double(tid);
        return asyncCall(ask, count, cancelId, errors);
    }
    STDMETHODIMP Refresh2(OPCDATASOURCE source, DWORD tid, DWORD* cancelId) override
    {
        if (!cancelId)
            return E_POINTER;
        // A refresh concerns the whole group, so there are no handles and no per-item errors, and
        // asyncCall isn't used.
        QJsonObject ask = groupRequest("refresh");
        ask[QStringLiteral("source")] = double(source);
        ask[QStringLiteral("tid")] = double(tid);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        return opcda::readDword(answer, "cancel", cancelId) ? hr : bad();
    }

    // IOPCItemMgt
    STDMETHODIMP AddItems(DWORD count, OPCITEMDEF* defs, OPCITEMRESULT** results, HRESULT** errors) override
    {
        if (!results || !errors || (count && !defs))
            return E_POINTER;
        *results = nullptr;
        *errors = nullptr;
        if (count == 0)
            return E_INVALIDARG;
        QJsonObject ask = groupRequest("add_items");
        QJsonArray items;
        // Only the item id, the active flag and the client handle are sent. A null item id travels
        // as empty text, and the order of `defs` is the order in which results come back.
        for (DWORD i = 0; i < count; ++i)
            items.append(QJsonObject{{QStringLiteral("id"), toQString(defs[i].szItemID)},
                                     {QStringLiteral("active"), bool(defs[i].bActive)},
                                     {QStringLiteral("client"), double(defs[i].hClient)}});
        ask[QStringLiteral("items")] = items;
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        QJsonArray list;
        if (!arrayOf(answer, "items", count, &list))
            return bad();
        OPCITEMRESULT* r = nullptr;
        HRESULT* e = nullptr;
        if (!taskPair(count, &r, &e))
            return E_OUTOFMEMORY;
        for (DWORD i = 0; i < count; ++i) {
            const QJsonObject item = list[int(i)].toObject();
            DWORD vt = 0;
            // An accepted item must bring its server handle, type and access rights, and the type
            // must fit the 16 bits of VARTYPE. A refused item needs only its error code.
            if (!opcda::readHr(item, "hr", &e[i]) ||
                (e[i] >= 0 && (!opcda::readDword(item, "server", &r[i].hServer) || !opcda::readDword(item, "vt", &vt) ||
                               vt > 0xFFFF || !opcda::readDword(item, "rights", &r[i].dwAccessRights)))) {
                // A plain free is enough here: the entries hold numbers only, since the loop puts
                // no allocation into them.
                CoTaskMemFree(r);
                CoTaskMemFree(e);
                return bad();
            }
            // For a refused item `vt` is still 0, so its type reads as VT_EMPTY.
            r[i].vtCanonicalDataType = VARTYPE(vt);
        }
        *results = r;
        *errors = e;
        return hr;
    }
    STDMETHODIMP RemoveItems(DWORD count, OPCHANDLE* handles, HRESULT** errors) override
    {
        if (!errors || (count && !handles))
            return E_POINTER;
        *errors = nullptr;
        // Unlike AddItems, a count of 0 isn't refused: an empty list is sent, and the answer must
        // then bring an empty "errors" array.
        QJsonObject ask = groupRequest("remove_items");
        ask[QStringLiteral("handles")] = handleArray(count, handles);
        return errorsCall(ask, count, errors);
    }

    // IConnectionPointContainer
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point)
            return E_POINTER;
        *point = nullptr;
        // The interface id alone isn't enough: the server must also have announced "callback", so
        // a client learns at this point that it has to poll instead.
        if (iid != com::uuidof<IOPCDataCallback>() || !m_interfaces.has("callback"))
            return CONNECT_E_NOCONNECTION;
        *point = new ConnectionPoint(m_link, m_handle);
        return S_OK;
    }

protected:
    // Hides the two interfaces that depend on the server before the normal lookup runs. Clients
    // decide by QueryInterface whether to use callbacks, so exposing one that the server lacks
    // would lead them to calls that fail later.
    void* findInterface(REFIID iid) override
    {
        if ((iid == com::uuidof<IOPCAsyncIO2>() && !m_interfaces.has("async2")) ||
            (iid == com::uuidof<IConnectionPointContainer>() && !m_interfaces.has("cpc")))
            return nullptr;
        return ComObject::findInterface(iid);
    }

private:
    // Adds the handle that the server gave in AddGroup; without it the server couldn't tell the
    // groups that share this link apart.
    QJsonObject groupRequest(const char* op) const
    {
        QJsonObject ask = request(op);
        ask[QStringLiteral("group")] = double(m_handle);
        return ask;
    }
    // A write request of the handles and their values, or why the values can't be sent.
    HRESULT writeRequest(const char* op, DWORD count, const OPCHANDLE* handles, const VARIANT* values,
                         QJsonObject* ask) const
    {
        // The values go into a local array first, so `*ask` is assigned only when all of them
        // could be encoded.
        QJsonArray v;
        if (const HRESULT hr = valueArray(count, values, &v); FAILED(hr))
            return hr;
        *ask = groupRequest(op);
        (*ask)[QStringLiteral("handles")] = handleArray(count, handles);
        (*ask)[QStringLiteral("values")] = v;
        return S_OK;
    }
    // Frees an item array whose first `n` variants are initialised. Each is cleared first because
    // it may own a string or an array that CoTaskMemFree on the block wouldn't release.
    static void freeStates(OPCITEMSTATE* s, DWORD n)
    {
        for (DWORD i = 0; i < n; ++i)
            VariantClear(&s[i].vDataValue);
        CoTaskMemFree(s);
    }
    // Sends `ask` and takes the per-item errors of its answer.
    HRESULT errorsCall(const QJsonObject& ask, DWORD count, HRESULT** errors)
    {
        QJsonObject answer;
        // When the link or the server reports failure, the answer isn't looked at and `*errors`
        // keeps the null that the public method stored.
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        return withErrors(answer, count, errors, hr);
    }
    // The common end of the asynchronous Read and Write. It differs from errorsCall in that the
    // answer must also hold a cancel number.
    HRESULT asyncCall(const QJsonObject& ask, DWORD count, DWORD* cancelId, HRESULT** errors)
    {
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        // Read before the errors are allocated, so a missing number leaves nothing to free.
        if (!opcda::readDword(answer, "cancel", cancelId))
            return bad();
        return withErrors(answer, count, errors, hr);
    }

    // Shared ownership: a group and its connection points keep the link alive after the client has
    // released the server object.
    std::shared_ptr<Link> m_link;
    OPCHANDLE m_handle;
    Interfaces m_interfaces;
};

// ---- the server ----

class Server final : public com::ComObject<IOPCServer, IOPCBrowseServerAddressSpace, IOPCItemProperties> {
public:
    Server(std::shared_ptr<Link> link, Interfaces interfaces) : m_link(std::move(link)), m_interfaces(std::move(interfaces)) {}

    STDMETHODIMP AddGroup(LPCWSTR name, BOOL active, DWORD requestedRate, OPCHANDLE, LONG*, FLOAT* deadband, DWORD,
                          OPCHANDLE* serverGroup, DWORD* revisedRate, REFIID iid, IUnknown** group) override
    {
        if (!serverGroup || !revisedRate || !group)
            return E_POINTER;
        *group = nullptr;
        QJsonObject ask = request("add_group");
        ask[QStringLiteral("name")] = toQString(name);
        ask[QStringLiteral("active")] = bool(active);
        ask[QStringLiteral("rate")] = double(requestedRate);
        // A new group has no earlier setting to keep, so a null deadband is sent as 0 here,
        // whereas SetState leaves the key out.
        ask[QStringLiteral("deadband")] = deadband ? double(*deadband) : 0.0;
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        // The server chooses the handle and may revise the rate, so both outputs come from the
        // answer and not from the arguments.
        if (!opcda::readDword(answer, "group", serverGroup) || !opcda::readDword(answer, "rate", revisedRate))
            return bad();
        // Attach takes over the reference the new object starts with. QueryInterface adds the
        // client's own, and `made` drops the first on return, so an unsupported `iid` destroys the
        // proxy instead of leaking it.
        CComPtr<Group> made;
        made.Attach(new Group(m_link, *serverGroup, m_interfaces));
        return made->QueryInterface(iid, reinterpret_cast<void**>(group));
    }
    STDMETHODIMP GetErrorString(HRESULT, LCID, LPWSTR* text) override
    {
        // The output is cleared even though the call isn't implemented, so a client that frees the
        // text regardless of the result frees null.
        if (text)
            *text = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP GetStatus(OPCSERVERSTATUS** status) override
    {
        if (!status)
            return E_POINTER;
        *status = nullptr;
        QJsonObject answer;
        const HRESULT hr = m_link->call(request("status"), &answer);
        if (FAILED(hr))
            return hr;
        // The block is zeroed, which leaves the vendor text null unless the answer supplies one.
        auto* s = taskArray<OPCSERVERSTATUS>(1);
        if (!s)
            return E_OUTOFMEMORY;
        DWORD major = 0, minor = 0, build = 0;
        // All times and numbers are required. The version parts are read as 32-bit values and
        // checked before narrowing, since 65537 would otherwise show up as version 1.
        if (!opcda::readFiletime(answer, "start", &s->ftStartTime) || !opcda::readFiletime(answer, "now", &s->ftCurrentTime) ||
            !opcda::readFiletime(answer, "last", &s->ftLastUpdateTime) || !opcda::readDword(answer, "state", &s->dwServerState) ||
            !opcda::readDword(answer, "groups", &s->dwGroupCount) || !opcda::readDword(answer, "bw", &s->dwBandWidth) ||
            !opcda::readDword(answer, "major", &major) || !opcda::readDword(answer, "minor", &minor) ||
            !opcda::readDword(answer, "build", &build) || major > 0xFFFF || minor > 0xFFFF || build > 0xFFFF) {
            // The vendor text is allocated only after this check, so the structure owns nothing
            // else yet.
            CoTaskMemFree(s);
            return bad();
        }
        s->wMajorVersion = WORD(major);
        s->wMinorVersion = WORD(minor);
        s->wBuildNumber = WORD(build);
        const QJsonValue vendor = answer.value(QLatin1String("vendor"));
        if (vendor.isString())
            s->szVendorInfo = taskString(vendor.toString());
        *status = s;
        return hr;
    }
    STDMETHODIMP RemoveGroup(OPCHANDLE serverGroup, BOOL force) override
    {
        // The sink is dropped before the request goes out and isn't restored if the server refuses
        // to remove the group.
        m_link->removeSink(serverGroup);
        QJsonObject ask = request("remove_group");
        ask[QStringLiteral("group")] = double(serverGroup);
        ask[QStringLiteral("force")] = bool(force);
        QJsonObject answer;
        return m_link->call(ask, &answer);
    }

    // IOPCBrowseServerAddressSpace
    STDMETHODIMP QueryOrganization(OPCNAMESPACETYPE* type) override
    {
        // The organisation is fixed and needs no request. It agrees with BrowseOPCItemIDs, which
        // accepts only the flat browse type.
        if (!type)
            return E_POINTER;
        *type = OPC_NS_FLAT;
        return S_OK;
    }
    STDMETHODIMP BrowseOPCItemIDs(OPCBROWSETYPE type, LPCWSTR, VARTYPE, DWORD, IEnumString** result) override
    {
        if (!result)
            return E_POINTER;
        *result = nullptr;
        if (type != OPC_FLAT)
            return E_INVALIDARG;
        QJsonObject answer;
        const HRESULT hr = m_link->call(request("browse"), &answer);
        // S_FALSE counts as success but brings no list, so it is returned here with a null
        // enumerator, and the missing "ids" isn't taken for a bad answer.
        if (FAILED(hr) || hr == S_FALSE)
            return hr;
        const QJsonValue ids = answer.value(QLatin1String("ids"));
        if (!ids.isArray())
            return bad();
        // The names are collected before the enumerator is made, so an entry that isn't text ends
        // the call with `*result` still null.
        QStringList names;
        for (const QJsonValue& v : ids.toArray()) {
            if (!v.isString())
                return bad();
            names << v.toString();
        }
        *result = new EnumStrings(std::move(names));
        return hr;
    }
    // In a flat address space the browse name is already the item id, so the result is a fresh
    // copy that the client owns.
    STDMETHODIMP GetItemID(LPWSTR browseName, LPWSTR* itemId) override
    {
        if (!browseName || !itemId)
            return E_POINTER;
        *itemId = taskString(toQString(browseName));
        return *itemId ? S_OK : E_OUTOFMEMORY;
    }

    // IOPCItemProperties
    STDMETHODIMP QueryAvailableProperties(LPWSTR itemId, DWORD* count, DWORD** ids, LPWSTR** descriptions,
                                          VARTYPE** types) override
    {
        if (!itemId || !count || !ids || !descriptions || !types)
            return E_POINTER;
        *count = 0;
        *ids = nullptr;
        *descriptions = nullptr;
        *types = nullptr;
        QJsonObject ask = request("props");
        ask[QStringLiteral("item")] = toQString(itemId);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        const QJsonValue list = answer.value(QLatin1String("props"));
        // The upper limit keeps the three allocations below bounded whatever the answer claims;
        // exactly 10000 properties are still accepted.
        if (!list.isArray() || list.toArray().size() > 10000)
            return bad();
        const QJsonArray props = list.toArray();
        const DWORD n = DWORD(props.size());
        // Three parallel arrays in which entry k of each describes the same property. An item
        // without properties still gets three non-null arrays and a count of 0.
        auto* i = taskArray<DWORD>(n);
        auto* d = taskArray<LPWSTR>(n);
        auto* t = taskArray<VARTYPE>(n);
        bool ok = i && d && t;
        // `ok` is part of the loop condition, so nothing is indexed when an allocation failed, and
        // the loop ends at the first bad entry.
        for (DWORD k = 0; ok && k < n; ++k) {
            const QJsonObject p = props[int(k)].toObject();
            DWORD vt = 0;
            ok = opcda::readDword(p, "id", &i[k]) && opcda::readDword(p, "vt", &vt) && vt <= 0xFFFF &&
                 p.value(QLatin1String("desc")).isString();
            if (ok) {
                t[k] = VARTYPE(vt);
                d[k] = taskString(p.value(QLatin1String("desc")).toString());
            }
        }
        if (!ok) {
            // All n slots can be visited although the loop may have stopped early: the unreached
            // ones are null from the zeroing. The test of `d` covers the case where that array
            // itself wasn't allocated.
            for (DWORD k = 0; d && k < n; ++k)
                CoTaskMemFree(d[k]);
            CoTaskMemFree(i);
            CoTaskMemFree(d);
            CoTaskMemFree(t);
            return bad();
        }
        *count = n;
        *ids = i;
        *descriptions = d;
        *types = t;
        return hr;
    }
    STDMETHODIMP GetItemProperties(LPWSTR itemId, DWORD count, DWORD* propertyIds, VARIANT** values,
                                   HRESULT** errors) override
    {
        if (!itemId || !values || !errors || (count && !propertyIds))
            return E_POINTER;
        *values = nullptr;
        *errors = nullptr;
        QJsonObject ask = request("prop_values");
        ask[QStringLiteral("item")] = toQString(itemId);
        // Property ids are 32-bit numbers like handles, so the same packing serves. A count of 0
        // isn't refused, and the answer must then hold an empty "values" array.
        ask[QStringLiteral("props")] = handleArray(count, propertyIds);
        QJsonObject answer;
        const HRESULT hr = m_link->call(ask, &answer);
        if (FAILED(hr))
            return hr;
        QJsonArray list;
        if (!arrayOf(answer, "values", count, &list))
            return bad();
        auto* v = taskArray<VARIANT>(count);
        auto* e = taskArray<HRESULT>(count);
        bool ok = v && e;
        for (DWORD k = 0; ok && k < count; ++k) {
            const QJsonObject item = list[int(k)].toObject();
            ok = opcda::readHr(item, "hr", &e[k]);
            // A property that failed has only its error code, and its variant stays VT_EMPTY.
            if (ok && e[k] >= 0) {
                // No VariantInit is needed before this, because zeroed memory is already a valid
                // empty variant.
                const HRESULT decoded = opcda::variantFromJson(item, &v[k]);
                // The same split as in the group's Read: malformed data ends the call, while a
                // value that can't be represented becomes that property's own error.
                ok = decoded != RPC_E_INVALID_DATA;
                if (ok && FAILED(decoded))
                    e[k] = decoded;
            }
        }
        if (!ok) {
            // Clearing all `count` variants is valid even after an early stop, since those not
            // reached are empty.
            for (DWORD k = 0; v && k < count; ++k)
                VariantClear(&v[k]);
            CoTaskMemFree(v);
            CoTaskMemFree(e);
            return bad();
        }
        *values = v;
        *errors = e;
        return hr;
    }

protected:
    // Browsing and item properties are optional for a server, so they are found only when it named
    // them. IOPCServer isn't filtered and goes straight to the normal lookup.
    void* findInterface(REFIID iid) override
    {
        if ((iid == com::uuidof<IOPCBrowseServerAddressSpace>() && !m_interfaces.has("browse")) ||
            (iid == com::uuidof<IOPCItemProperties>() && !m_interfaces.has("props")))
            return nullptr;
        return ComObject::findInterface(iid);
    }

private:
    std::shared_ptr<Link> m_link;
    Interfaces m_interfaces;
};

// A connected server object of `clsid` on `host`, or the failure.
HRESULT connectServer(const std::string& host, REFCLSID clsid, CComPtr<Server>& out)
{
    HRESULT hr = S_OK;
    // Each connected server object gets its link from its own call here; its groups then share
    // that link.
    auto link = Link::open(host, &hr);
    if (!link)
        return hr;
    QJsonObject ask = request("hello");
    ask[QStringLiteral("clsid")] = guidText(clsid);
    QJsonObject answer;
    hr = link->call(ask, &answer);
    if (FAILED(hr))
        return hr;
    Interfaces interfaces;
    // A missing or wrongly typed "ifaces" reads as an empty array, so the server is still usable
    // but shows none of the optional interfaces.
    for (const QJsonValue& v : answer.value(QLatin1String("ifaces")).toArray())
        interfaces.names << v.toString();
    // `out` is filled only after the host has accepted the class, and Attach takes the first
    // reference without adding another.
    out.Attach(new Server(link, interfaces));
    return S_OK;
}

class ServerFactory final : public com::ComObject<IClassFactory> {
public:
    // Stores the host and class by value, because the factory can outlive the activation call that
    // supplied them.
    ServerFactory(std::string host, CLSID clsid) : m_host(std::move(host)), m_clsid(clsid) {}
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // Each instance makes its own connection. The local pointer gives up its reference on
        // return, so the client holds the only one, and an unsupported `iid` destroys the object
        // again.
        CComPtr<Server> server;
        const HRESULT hr = connectServer(m_host, m_clsid, server);
        if (FAILED(hr))
            return hr;
        return server->QueryInterface(iid, object);
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    std::string m_host;
    CLSID m_clsid;
};

// A thin IMalloc over the CoTaskMem functions, so blocks obtained through it and blocks allocated
// by the proxies can be freed either way.
class TaskMalloc final : public IMalloc {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = (iid == IID_IUnknown || iid == com::uuidof<IMalloc>()) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    // The counts are constants because the single instance is a static in CoGetMalloc: a client's
    // Release must never delete it.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP_(void*) Alloc(SIZE_T size) override { return CoTaskMemAlloc(size); }
    STDMETHODIMP_(void*) Realloc(void* block, SIZE_T size) override { return CoTaskMemRealloc(block, size); }
    STDMETHODIMP_(void) Free(void* block) override { CoTaskMemFree(block); }
};

// Both a missing structure and a missing name mean this machine, so callers can pass their
// COSERVERINFO through unchecked.
std::string hostOf(const COSERVERINFO* server)
{
    if (!server || !server->pwszName)
        return "localhost";
    return QString::fromUtf16(server->pwszName).toStdString();
}

// Local activation through CoGetClassObject: the category manager in process, servers of this
// machine's OPC host as local servers.
HRESULT activate(REFCLSID clsid, DWORD context, COSERVERINFO* server, REFIID iid, void** object)
{
    if (clsid == CLSID_StdComponentCategoriesMgr) {
        // The category manager lives in this library, so a client that rules out in-process
        // servers can't have it.
        if (!(context & CLSCTX_INPROC_SERVER))
            return REGDB_E_CLASSNOTREG;
        return com::makeClassFactory<CategoryManager>()->QueryInterface(iid, object);
    }
    // All other classes are reached over a link, so the client must allow a local or a remote
    // server; an in-process-only request ends here without a connection.
    if (!(context & (CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)))
        return REGDB_E_CLASSNOTREG;
    // The class must be known to the host before a factory is handed out.
    CComPtr<Server> probe;
    const std::string host = hostOf(server);
    // The probe serves only as a test and is released on return. The factory connects anew in
    // CreateInstance, which can therefore still fail later.
    const HRESULT hr = connectServer(host, clsid, probe);
    if (FAILED(hr))
        return hr;
    CComPtr<IClassFactory> factory;
    factory.Attach(new ServerFactory(host, clsid));
    return factory->QueryInterface(iid, object);
}

// The constructor of this global runs when the library is loaded and registers `activate`, so
// clients need no set-up call of their own.
struct Installer {
    Installer() { com::setOutOfProcessActivator(&activate); }
} g_installer;

} // namespace

HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server, DWORD count,
                           MULTI_QI* results)
{
    if (!results || count == 0)
        return E_INVALIDARG;
    // Filled in before any other check, so each later early return leaves null pointers and a
    // failure code in all entries, and a client that looks only at the entries isn't misled.
    for (DWORD i = 0; i < count; ++i) {
        results[i].pItf = nullptr;
        results[i].hr = E_NOINTERFACE;
    }
    if (outer)
        return CLASS_E_NOAGGREGATION;
    if (com::threadInitCount() == 0)
        return CO_E_NOTINITIALIZED;
    // This function creates only objects that work over a link; unlike `activate`, it has no
    // in-process class to offer.
    if (!(context & (CLSCTX_REMOTE_SERVER | CLSCTX_LOCAL_SERVER)))
        return REGDB_E_CLASSNOTREG;
    const std::string host = hostOf(server);
    CComPtr<IUnknown> object;
    // The server list answers for the host as a whole, so it needs just an open link and no
    // "hello" for a particular class.
    if (clsid == CLSID_OpcServerList) {
        HRESULT hr = S_OK;
        auto link = Link::open(host, &hr);
        if (!link)
            return hr;
        object.Attach(static_cast<IOPCServerList*>(new ServerList(link)));
    } else {
        CComPtr<Server> made;
        const HRESULT hr = connectServer(host, clsid, made);
        if (FAILED(hr))
            return hr;
        // Server has several interfaces, each with its own IUnknown base, so the cast picks one to
        // avoid an ambiguous conversion. The assignment adds a reference, which keeps the object
        // alive when `made` goes out of scope.
        object = static_cast<IOPCServer*>(made.p);
    }
    DWORD got = 0;
    for (DWORD i = 0; i < count; ++i) {
        // An entry without an interface id gets its own error and doesn't stop the others.
        results[i].hr = results[i].pIID ? object->QueryInterface(*results[i].pIID, reinterpret_cast<void**>(&results[i].pItf))
                                        : E_POINTER;
        got += SUCCEEDED(results[i].hr) ? 1 : 0;
    }
    if (got == count)
        return S_OK;
    // Some interfaces found is a success with a warning: 2 of 3 gives CO_S_NOTALLINTERFACES, and
    // the client must check each entry. With none found, the first entry's error stands for the
    // call, and the object is destroyed as `object` is released.
    return got ? CO_S_NOTALLINTERFACES : results[0].hr;
}

HRESULT CoGetMalloc(DWORD context, IMalloc** malloc)
{
    // One allocator serves the whole process and is never deleted, so the pointer handed out needs
    // no real reference counting.
    static TaskMalloc task;
    if (!malloc)
        return E_POINTER;
    *malloc = nullptr;
    if (context != MEMCTX_TASK)
        return E_INVALIDARG;
    *malloc = &task;
    return S_OK;
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId)
{
    if (!progId)
        return E_POINTER;
    *progId = nullptr;
    HRESULT hr = S_OK;
    auto link = Link::open("localhost", &hr);
    if (!link)
        return hr;
    // A null user type is passed because only the program id is wanted.
    hr = classDetails(link, clsid, progId, nullptr);
    // An unreachable server keeps its own code so that the client can tell it from an unknown
    // class; other failures of the lookup are reported as a class that isn't registered.
    return FAILED(hr) && hr != RPC_S_SERVER_UNAVAILABLE ? REGDB_E_CLASSNOTREG : hr;
}

// Returns Win32 error numbers with 0 for success, not HRESULTs, so SUCCEEDED and FAILED must not
// be used on the result. On input `*size` is the buffer's capacity in bytes.
LONG opcRemoteRegistryClassId(const char* host, const char* progId, char* buffer, DWORD* size)
{
    if (!host || !progId || !buffer || !size)
        return 87; // ERROR_INVALID_PARAMETER
    HRESULT hr = S_OK;
    auto link = Link::open(host, &hr);
    if (!link)
        return 53; // ERROR_BAD_NETPATH
    QJsonObject ask = request("clsid");
    ask[QStringLiteral("progid")] = QString::fromLatin1(progId);
    QJsonObject answer;
    if (FAILED(link->call(ask, &answer)))
        return 2; // ERROR_FILE_NOT_FOUND
    const QByteArray text = answer.value(QLatin1String("clsid")).toString().toLatin1();
    // The size includes the terminator. A 38-character class id needs 39 bytes: with `*size` at 38
    // the buffer stays untouched, `*size` becomes 39 and the caller can retry with that much room.
    if (DWORD(text.size()) + 1 > *size) {
        *size = DWORD(text.size()) + 1;
        return 234; // ERROR_MORE_DATA
    }
    // QByteArray keeps a zero byte after its data, so copying one byte more than its size brings
    // the terminator along.
    std::memcpy(buffer, text.constData(), size_t(text.size()) + 1);
    *size = DWORD(text.size()) + 1;
    return 0;
}
