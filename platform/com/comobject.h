#pragma once
// Reference counting for implementations of interfaces, and the counts a component library keeps
// so that DllCanUnloadNow can tell whether it is still in use.
//
//     class Thing final : public com::ComObject<IThing, IOther> {
//     public:
//         Thing() : ComObject(&g_module) {}   // counted by the library's module (optional)
//         STDMETHODIMP Run() override;
//     };
//     CComPtr<Thing> thing = com::makeObject<Thing>();
//
// An object starts with one reference, held by its creator; it deletes itself when the last
// reference is released. QueryInterface answers IID_IUnknown and every listed interface; an
// implementation answers more (base interfaces of the listed ones) by overriding findInterface.
#include "platform/com/comptr.h"
#include "platform/com/unknown.h"

#include <atomic>
#include <new>
#include <utility>

namespace com {

// The live objects and server locks of one component library.
class ModuleCounts {
public:
    void objectCreated() noexcept { objects_.fetch_add(1, std::memory_order_relaxed); }
    void objectDestroyed() noexcept { objects_.fetch_sub(1, std::memory_order_acq_rel); }
    void lock() noexcept { locks_.fetch_add(1, std::memory_order_relaxed); }
    // Never below zero: a surplus unlock is ignored.
    void unlock() noexcept
    {
        LONG n = locks_.load(std::memory_order_relaxed);
        while (n > 0 && !locks_.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel))
        {
        }
    }
    LONG objects() const noexcept { return objects_.load(std::memory_order_acquire); }
    LONG locks() const noexcept { return locks_.load(std::memory_order_acquire); }
    bool inUse() const noexcept { return objects() > 0 || locks() > 0; }

private:
    std::atomic<LONG> objects_{0};
    std::atomic<LONG> locks_{0};
};

template <class First, class... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    // Typed query: object->QueryInterface(&thing) for an IThing* thing.
    template <class Q>
    HRESULT QueryInterface(Q** object)
    {
        return QueryInterface(uuidof<Q>(), reinterpret_cast<void**>(object));
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = findInterface(iid);
        if (!*object)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

    // The present count (for tests and diagnostics).
    ULONG refCount() const noexcept { return refs_.load(std::memory_order_acquire); }

protected:
    explicit ComObject(ModuleCounts* module = nullptr) noexcept : module_(module)
    {
        if (module_)
            module_->objectCreated();
    }
    virtual ~ComObject()
    {
        if (module_)
            module_->objectDestroyed();
    }

    // The interface pointer for an IID, or null; no reference is added here.
    virtual void* findInterface(REFIID iid)
    {
        if (iid == IID_IUnknown)
            return static_cast<IUnknown*>(static_cast<First*>(this));
        if (iid == uuidof<First>())
            return static_cast<First*>(this);
        void* found = nullptr;
        ((found = found ? found : (iid == uuidof<Rest>() ? static_cast<Rest*>(this) : nullptr)), ...);
        return found;
    }

private:
    std::atomic<ULONG> refs_{1};
    ModuleCounts* module_;
};

// A new object whose creation reference the pointer takes over.
template <class T, class... Args>
CComPtr<T> makeObject(Args&&... args)
{
    CComPtr<T> result;
    result.Attach(new T(std::forward<Args>(args)...));
    return result;
}

// Makes an object of a class and answers the interface asked for: the creator of a class factory.
using Creator = HRESULT (*)(IUnknown* outer, REFIID iid, void** object);

// The creator for a default-constructible implementation that cannot be aggregated.
template <class T>
HRESULT createInstance(IUnknown* outer, REFIID iid, void** object)
{
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (outer)
        return CLASS_E_NOAGGREGATION;
    T* created = nullptr;
    try {
        created = new T();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
    const HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

// The class factory of one class: creates its objects through a creator; LockServer counts on the
// library's module.
class ClassFactory final : public ComObject<IClassFactory> {
public:
    explicit ClassFactory(Creator create, ModuleCounts* module = nullptr) noexcept
        : create_(create), module_(module)
    {
    }

    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer && iid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        if (!create_)
            return E_UNEXPECTED;
        return create_(outer, iid, object);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        if (module_)
            lock ? module_->lock() : module_->unlock();
        return S_OK;
    }

private:
    Creator create_;
    ModuleCounts* module_;
};

// A class factory for T (see createInstance), with one reference for the caller.
template <class T>
CComPtr<IClassFactory> makeClassFactory(ModuleCounts* module = nullptr)
{
    CComPtr<IClassFactory> result;
    result.Attach(new ClassFactory(&createInstance<T>, module));
    return result;
}

} // namespace com
