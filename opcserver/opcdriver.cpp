#include "opcserver/opcdriver.h"

#include "opcserver/opcnames.h"

#include "core/types/fileutils.h"
#include "platform/com/runtime.h"
#include "platform/opc/lightopc.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/time.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QtDebug>

#include <clocale>

namespace {

const int kRegisterMetaTypes = [] {
    qRegisterMetaType<RtOpcTagList>();
    qRegisterMetaType<RtOpcTagList>("RtOpcTagList");
    return 0;
}();

void reportRegistration(bool failed, bool showMessage, const char* failedText, const char* doneText)
{
    QString text;
    if (failed) {
        text = QString::fromLatin1(failedText).arg(QLatin1String(opcserver::kProgId), systemErrorToString(GetLastError()));
        qCritical().noquote() << text;
    } else {
        text = QString::fromLatin1(doneText).arg(QLatin1String(opcserver::kProgId));
        qInfo().noquote() << text;
    }
    if (failed || showMessage)
        win::messageBox(nullptr, text, QLatin1String(opcserver::kAppName), MB_OK);
}

} // namespace

// ---- the class factory ----

HRESULT ServerOpcClassFactory::QueryInterface(REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
        *object = static_cast<IClassFactory*>(this);
        AddRef();
        qInfo("ServerOpcClassFactory::QueryInterface() Ok");
        return S_OK;
    }
    qCritical("ServerOpcClassFactory::QueryInterface() Failed");
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT ServerOpcClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    serverAdd();
    const loVendorInfo vendor{0, 0, 1, 0, opcserver::kVendor};
    IUnknown* client = nullptr;
    if (loClientCreate(m_driver->service(), &client, 0, &vendor, &ServerOpcClassFactory::clientReleased, this) != 0 ||
        !client) {
        qCritical("ServerOpcClassFactory::loClientCreate() failed");
        serverRemove();
        return E_OUTOFMEMORY;
    }
    const HRESULT hr = client->QueryInterface(iid, object);
    if (FAILED(hr))
        qCritical("ServerOpcClassFactory::loClient->QueryInterface() failed");
    else
        loSetState(m_driver->service(), client, loOP_OPERATE, 1, nullptr);
    // When the query failed this ends the client, and its release callback takes the count back.
    client->Release();
    return hr;
}

HRESULT ServerOpcClassFactory::LockServer(BOOL lock)
{
    qInfo("ServerOpcClassFactory::LockServer(%d)", int(lock));
    lock ? serverAdd() : serverRemove();
    return S_OK;
}

long ServerOpcClassFactory::serverAdd()
{
    long count = 0;
    {
        std::lock_guard guard(m_lock);
        count = ++m_count;
    }
    qInfo("ServerOpcClassFactory::serverAdd(), clientCount = %ld", count);
    emit m_driver->clientAppended();
    return count;
}

long ServerOpcClassFactory::serverRemove()
{
    long count = 0;
    {
        std::lock_guard guard(m_lock);
        count = --m_count;
    }
    qInfo("ServerOpcClassFactory::serverRemove(), clientCount = %ld", count);
    emit m_driver->clientRemoved();
    return count;
}

int ServerOpcClassFactory::count() const
{
    std::lock_guard guard(m_lock);
    return int(m_count);
}

void ServerOpcClassFactory::clientReleased(void* factory, loService*, IUnknown*)
{
    static_cast<ServerOpcClassFactory*>(factory)->serverRemove();
}

// ---- the driver ----

OpcDriver::OpcDriver(QObject* parent) : QObject(parent) {}

OpcDriver::~OpcDriver() { destroy(); }

int OpcDriver::create(unsigned tagCapacity)
{
    std::setlocale(LC_CTYPE, "");
    if (m_service) {
        qWarning("Driver already created!");
        return 0;
    }
    loDriver record;
    record.ldDriverArg = this;
    record.ldRefreshRate = 100;
    record.ldRefreshRate_min = 20;
    record.ldQueueMax = 0;
    record.ldFlags = 0x1288;
    record.ldBranchSep = '/';
    record.ldReadTags = &OpcDriver::readTags;
    record.ldWriteTags = &OpcDriver::writeTags;
    record.ldSubscribe = &OpcDriver::subscribe;
    loService* service = nullptr;
    const int result = loServiceCreate(&service, &record, tagCapacity);
    if (result != 0) {
        qCritical("loServiceCreate()=%d failed", result);
        return -1;
    }
    m_service = service;
    if (FAILED(CoRegisterClassObject(opcserver::kClsid, &m_factory, CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER,
                                     REGCLS_MULTIPLEUSE, &m_cookie))) {
        qCritical("CoRegisterClassObject() failed. Exiting...");
        m_cookie = 0;
        return -1;
    }
    emit opcDriverCreated();
    return 0;
}

int OpcDriver::phaseWaitMs()
{
    const double scale = win::timeScale();
    return int(5000.0 / (scale > 0 ? scale : 1.0));
}

bool OpcDriver::waitForClients(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (countClients() > 0 && timer.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return countClients() == 0;
}

void OpcDriver::destroy()
{
    loService* service = m_service.load();
    if (!service)
        return;
    if (const int n = countClients(); n > 0) {
        qInfo() << "shutdown client:" << n;
        loSetState(service, nullptr, loOP_SHUTDOWN, 1, nullptr);
        waitForClients(phaseWaitMs());
    }
    if (const int n = countClients(); n > 0) {
        qInfo() << "stop client:" << n;
        loSetState(service, nullptr, loOP_STOP, 1, nullptr);
        waitForClients(phaseWaitMs());
    }
    if (const int n = countClients(); n > 0) {
        qInfo() << "disconnect client:" << n;
        loSetState(service, nullptr, loOP_DISCONNECT, 1, nullptr);
    }
    if (m_cookie) {
        if (FAILED(CoRevokeClassObject(m_cookie)))
            qCritical("CoRevokeClassObject() failed...");
        m_cookie = 0;
    }
    m_service = nullptr;
    const int result = loServiceDestroy(service);
    qInfo("loServiceDestroy() = %d", result);
}

void OpcDriver::registerServer(bool showMessage)
{
    const QString path = QLatin1Char('"') + QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath() + QLatin1Char('"');
    const int result = loServerRegister(&opcserver::kClsid, opcserver::kProgId, opcserver::kClassDescription,
                                        path.toUtf8().constData(), 0);
    reportRegistration(result != 0, showMessage, "Class \"%1\". Registering failed: %2",
                       "Class \"%1\". Registering successfully");
}

void OpcDriver::unregisterServer(bool showMessage)
{
    const int result = loServerUnregister(&opcserver::kClsid, opcserver::kProgId);
    reportRegistration(result != 0, showMessage, "Class \"%1\". Unregistering failed: %2",
                       "Class \"%1\". Unregistering successfully");
}

bool OpcDriver::isRegistered()
{
    CLSID clsid{};
    return CLSIDFromProgID(opcserver::kProgIdW, &clsid) == S_OK;
}

int OpcDriver::readTags(const loCaller*, unsigned, loTagPair*, VARIANT*, WORD*, FILETIME*, HRESULT*)
{
    return 0; // reads are answered from the cache
}

int OpcDriver::writeTags(const loCaller*, unsigned, loTagPair*, VARIANT*, HRESULT*)
{
    qInfo("WriteTags invoked");
    return 1; // tags are read-only: nothing is written
}

void OpcDriver::subscribe(const loCaller* caller, int count, loTagPair* tags)
{
    if (!caller || count == 0 || !tags)
        return;
    auto* driver = static_cast<OpcDriver*>(caller->ca_drv_arg);
    RtOpcTagList list;
    const int n = count < 0 ? -count : count;
    list.reserve(n);
    for (int i = 0; i < n; ++i)
        list << reinterpret_cast<quintptr>(tags[i].tpRt);
    if (count > 0)
        emit driver->tagsActivated(list);
    else
        emit driver->tagsDeactivated(list);
}

// ---- the thread ----

OpcDriverThread::OpcDriverThread(QObject* parent) : QThread(parent), m_driver(new OpcDriver)
{
    m_driver->moveToThread(this);
}

OpcDriverThread::~OpcDriverThread()
{
    stop();
    delete m_driver;
}

void OpcDriverThread::stop()
{
    quit();
    wait();
}

void OpcDriverThread::run()
{
    qInfo("opc driver thread started.");
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
        qCritical("CoInitializeEx() failed. Exiting...");
        return;
    }
    if (m_driver->create(opcserver::kTagCapacity) != 0) {
        qCritical("driver_init() failed. Exiting...");
        return;
    }
    exec();
    m_driver->destroy();
    CoUninitialize();
    qInfo("opc driver thread stopped.");
}
