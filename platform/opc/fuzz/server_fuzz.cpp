// What the server side of the OPC DA wire decodes from a client: any byte stream, in any chunks,
// through the frame reader and every request handler of one connection, on a service with two
// tags and a class object that makes toolkit clients (so that "hello" opens the rest). Nothing a
// peer sends may crash the service or leak.
#include "platform/opc/lightopc.h"

#include "platform/com/runtime.h"

#include <cstdint>
#include <cstdlib>

namespace {

class Factory final : public IClassFactory {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        *object = (iid == IID_IUnknown || iid == IID_IClassFactory) ? this : nullptr;
        return *object ? S_OK : E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 1; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        loClient* client = nullptr;
        const loVendorInfo vendor{0, 0, 1, 0, "fuzz"};
        if (loClientCreate(service, &client, 0, &vendor, nullptr, nullptr) != 0)
            return E_OUTOFMEMORY;
        const HRESULT hr = client->QueryInterface(iid, object);
        client->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
    loService* service = nullptr;
};

loService* serviceOnce()
{
    static Factory factory;
    static loService* service = [] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        opcda::setPort(0);
        loDriver driver;
        driver.ldRefreshRate_min = 20;
        loService* s = nullptr;
        if (loServiceCreate(&s, &driver, 100) != 0)
            std::abort();
        factory.service = s;
        DWORD cookie = 0;
        CoRegisterClassObject(com::guid("43A83C49-8711-46DD-9965-7DE21C57B0F3"), &factory,
                              CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, REGCLS_MULTIPLEUSE, &cookie);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_R4;
        loTagId id = 0;
        loAddRealTagW(s, &id, reinterpret_cast<loRealTag>(1), u"a", 0, OPC_READABLE, &v, 0, nullptr);
        v.vt = VT_I4;
        loAddRealTagW(s, &id, reinterpret_cast<loRealTag>(2), u"b", 0, OPC_READABLE | OPC_WRITEABLE, &v, 0, nullptr);
        return s;
    }();
    return service;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    lightopc::feedRequests(serviceOnce(), data, size);
    return 0;
}
