// Hosts, discovery, connection and the connected server of the OPC client layer.
#include "iodrivers/opcclient/opclayer.h"

#include "core/types/stringconvert.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errortext.h"

#include <QtDebug>

namespace {

QByteArray to8Bit(LPCWSTR text)
{
    bool lost = false;
    return text ? cp1251::bytesFromQString(QString::fromUtf16(text), lost) : QByteArray();
}

std::u16string toWide(const QByteArray& text)
{
    const QString s = TextCodecWindows1251::instance()->toUnicode(text);
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}

using opclayer::fail;

} // namespace

namespace opclayer {

QString resultText(HRESULT hr) { return QStringLiteral("%1").arg(quint32(hr), 8, 16, QLatin1Char('0')); }

void fail(const QString& message) { throw OPCException(message); }
void fail(const char* message, HRESULT hr) { fail(QStringLiteral("%1 result: %2").arg(QLatin1String(message), resultText(hr))); }

QString errorMessage(HRESULT hr)
{
    const DWORD code = DWORD(hr);
    std::string text;
    if (win::hasErrorText(code)) {
        text = win::errorText(code);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
    } else if (code >= 0x80040200u && code <= 0x8004FFFFu) {
        text = "IDispatch error #" + std::to_string(code - 0x80040200u);
    } else {
        text = "Unknown error 0x" + QString::number(code, 16).toUpper().toStdString();
    }
    return TextCodecWindows1251::instance()->toUnicode(text.c_str(), int(text.size()));
}

} // namespace opclayer

void initializeCom()
{
    if (FAILED(CoInitialize(nullptr)))
        fail("CoInitialize failed");
}

COPCHost* createOpcHost(const QByteArray& hostName)
{
    if (hostName.isEmpty() || hostName.toLower() == "localhost")
        return new CLocalHost;
    return new CRemoteHost(hostName);
}

void freeTaskMemory(void* block)
{
    IMalloc* malloc = nullptr;
    if (FAILED(CoGetMalloc(MEMCTX_TASK, &malloc)) || !malloc)
        fail("CoGetMalloc failed");
    malloc->Free(block);
    malloc->Release();
}

void freeVariantArray(VARIANT* values, DWORD count)
{
    for (DWORD i = 0; values && i < count; ++i)
        VariantClear(&values[i]);
    freeTaskMemory(values);
}

// ---- this machine ----

void CLocalHost::listServers(const CATID& category, QList<QByteArray>& progIds, QList<CLSID>& classIds)
{
    CComPtr<ICatInformation> categories;
    HRESULT hr = CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_INPROC_SERVER,
                                  com::uuidof<ICatInformation>(), reinterpret_cast<void**>(&categories));
    if (FAILED(hr))
        fail("Failed to get IID_ICatInformation.", hr);
    CComPtr<IEnumCLSID> classes;
    hr = categories->EnumClassesOfCategories(1, &category, 0, nullptr, &classes);
    if (FAILED(hr) || !classes)
        fail("Failed to get enum for categories.", FAILED(hr) ? hr : E_POINTER);
    CLSID clsid;
    ULONG fetched = 0;
    while (classes->Next(1, &clsid, &fetched) == S_OK) {
        LPOLESTR progId = nullptr;
        if (FAILED(ProgIDFromCLSID(clsid, &progId)))
            fail("Failed to get ProgId from ClassId");
        progIds.append(to8Bit(progId));
        classIds.append(clsid);
        freeTaskMemory(progId);
    }
}

COPCServer* CLocalHost::connectByProgId(const QByteArray& progId)
{
    const std::u16string wide = toWide(progId);
    CLSID clsid = CLSID_NULL;
    const HRESULT hr = CLSIDFromProgID(wide.c_str(), &clsid);
    if (FAILED(hr))
        fail("Failed to convert progID to class ID.", hr);
    return connectByClassId(clsid);
}

COPCServer* CLocalHost::connectByClassId(const CLSID& classId)
{
    CComPtr<IClassFactory> factory;
    HRESULT hr = CoGetClassObject(classId, CLSCTX_LOCAL_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        fail("Failed get Class factory.", hr);
    CComPtr<IUnknown> unknown;
    hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&unknown));
    if (FAILED(hr))
        fail("Failed get create OPC server ref.", hr);
    CComPtr<IOPCServer> server;
    hr = unknown->QueryInterface(&server.p);
    if (FAILED(hr))
        fail("Failed obtain IID_IOPCServer interface from server.", hr);
    return new COPCServer(server);
}

// ---- a remote host ----

IUnknown* CRemoteHost::createRemoteInstance(const CLSID& classId, const IID& iid)
{
    std::u16string name = toWide(m_hostName);
    COSERVERINFO info{0, name.data(), nullptr, 0};
    MULTI_QI entry{&iid, nullptr, 0};
    const HRESULT hr = CoCreateInstanceEx(classId, nullptr, CLSCTX_REMOTE_SERVER, &info, 1, &entry);
    if (FAILED(hr)) {
        qInfo("Error %x", unsigned(hr));
        fail("Failed to get remote interface.", hr);
    }
    return entry.pItf;
}

void CRemoteHost::listServers(const CATID& category, QList<QByteArray>& progIds, QList<CLSID>& classIds)
{
    CComPtr<IOPCServerList> list;
    list.Attach(static_cast<IOPCServerList*>(createRemoteInstance(CLSID_OpcServerList, com::uuidof<IOPCServerList>())));
    CComPtr<IEnumGUID> classes;
    HRESULT hr = list->EnumClassesOfCategories(1, &category, 0, nullptr, &classes);
    if (FAILED(hr) || !classes)
        fail("Failed to get enum for categories.", FAILED(hr) ? hr : E_POINTER);
    CLSID clsid;
    ULONG fetched = 0;
    while (classes->Next(1, &clsid, &fetched) == S_OK) {
        LPOLESTR progId = nullptr;
        LPOLESTR userType = nullptr;
        hr = list->GetClassDetails(clsid, &progId, &userType);
        if (FAILED(hr))
            fail("Failed to get ProgId from ClassId.", hr);
        progIds.append(to8Bit(progId));
        classIds.append(clsid);
        freeTaskMemory(progId);
        freeTaskMemory(userType);
    }
}

COPCServer* CRemoteHost::connectByProgId(const QByteArray& progId)
{
    // The class id comes from the remote machine's registry; a failure leaves the null class id,
    // on which the connection then fails.
    CLSID clsid = CLSID_NULL;
    char buffer[100] = {};
    DWORD size = sizeof buffer;
    if (opcRemoteRegistryClassId(m_hostName.constData(), progId.constData(), buffer, &size) != 0) {
        qInfo("here");
    } else {
        const std::u16string wide = toWide(QByteArray(buffer, int(qstrnlen(buffer, sizeof buffer))));
        if (FAILED(CLSIDFromString(wide.c_str(), &clsid)))
            qInfo("Failed");
    }
    return connectByClassId(clsid);
}

COPCServer* CRemoteHost::connectByClassId(const CLSID& classId)
{
    CComPtr<IUnknown> unknown;
    unknown.Attach(createRemoteInstance(classId, IID_IUnknown));
    CComPtr<IOPCServer> server;
    const HRESULT hr = unknown->QueryInterface(&server.p);
    if (FAILED(hr))
        fail("Failed obtain IID_IOPCServer interface from server.", hr);
    return new COPCServer(server);
}

// ---- the connected server ----

COPCServer::COPCServer(IOPCServer* server) : m_server(server)
{
    if (FAILED(m_server->QueryInterface(&m_browse.p)))
        fail("Failed to obtain IID_IOPCBrowseServerAddressSpace interface");
    if (FAILED(m_server->QueryInterface(&m_properties.p)))
        fail("Failed to obtain IID_IOPCItemProperties interface");
}

COPCServer::~COPCServer()
{
    m_properties.Release();
    m_browse.Release();
    m_server.Release();
}

void COPCServer::getStatus(OpcServerStatus& status)
{
    OPCSERVERSTATUS* block = nullptr;
    if (FAILED(m_server->GetStatus(&block)) || !block)
        fail("Failed to get status");
    status.startTime = block->ftStartTime;
    status.currentTime = block->ftCurrentTime;
    status.lastUpdateTime = block->ftLastUpdateTime;
    status.serverState = block->dwServerState;
    status.groupCount = block->dwGroupCount;
    status.bandWidth = block->dwBandWidth;
    status.majorVersion = block->wMajorVersion;
    status.minorVersion = block->wMinorVersion;
    status.buildNumber = block->wBuildNumber;
    status.vendorInfo.clear();
    if (block->szVendorInfo) {
        status.vendorInfo = to8Bit(block->szVendorInfo);
        freeTaskMemory(block->szVendorInfo);
    }
    freeTaskMemory(block);
}

QStringList COPCServer::browseItemIds()
{
    QStringList ids;
    if (!m_browse)
        return ids;
    CComPtr<IEnumString> names;
    const HRESULT hr = m_browse->BrowseOPCItemIDs(OPC_FLAT, u"", VT_EMPTY, 0, &names);
    if (FAILED(hr) || !names)
        return ids;
    LPOLESTR name = nullptr;
    ULONG fetched = 0;
    while (names->Next(1, &name, &fetched) == S_OK) {
        LPWSTR id = nullptr;
        if (SUCCEEDED(m_browse->GetItemID(name, &id)) && id) {
            ids << QString::fromUtf16(id);
            freeTaskMemory(id);
        }
        freeTaskMemory(name);
        name = nullptr;
    }
    return ids;
}

COPCGroup* COPCServer::addGroup(const QString& name, bool active, DWORD requestedRate, DWORD* revisedRate, float deadband)
{
    return new COPCGroup(name, active, requestedRate, revisedRate, deadband, this);
}
