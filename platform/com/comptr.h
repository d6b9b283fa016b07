#pragma once
// CComPtr: an interface pointer that holds one reference (AddRef when it takes a pointer, Release
// when it lets it go), as the suite's ATL code uses it.
#include "platform/com/runtime.h"
#include "platform/com/unknown.h"

#include <cassert>
#include <cstddef>
#include <memory>
#include <utility>

template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    CComPtr(T* pointer) noexcept : p(pointer)
    {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& other) noexcept : CComPtr(other.p) {}
    CComPtr(CComPtr&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* pointer) noexcept
    {
        if (pointer != p) {
            if (pointer)
                pointer->AddRef();
            T* old = std::exchange(p, pointer);
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& other) noexcept { return *this = other.p; }
    CComPtr& operator=(CComPtr&& other) noexcept
    {
        if (this != std::addressof(other)) { // operator& is the held pointer's address
            T* old = std::exchange(p, std::exchange(other.p, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(std::nullptr_t) noexcept
    {
        Release();
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    // The address of the held pointer, for functions that fill it; the pointer must be empty.
    T** operator&() noexcept
    {
        assert(p == nullptr);
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    explicit operator bool() const noexcept { return p != nullptr; }

    // Lets the reference go.
    void Release() noexcept
    {
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    // Takes a pointer together with a reference its caller already holds (no AddRef).
    void Attach(T* pointer) noexcept
    {
        T* old = std::exchange(p, pointer);
        if (old)
            old->Release();
    }
    // Hands the pointer and its reference to the caller.
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    // Another reference for the caller.
    HRESULT CopyTo(T** target) const noexcept
    {
        if (!target)
            return E_POINTER;
        *target = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** target) const noexcept
    {
        if (!target)
            return E_POINTER;
        *target = nullptr;
        if (!p)
            return E_POINTER;
        return p->QueryInterface(com::uuidof<Q>(), reinterpret_cast<void**>(target));
    }
    // Whether both point to the same object (compared through their IUnknown).
    bool IsEqualObject(IUnknown* other) const noexcept
    {
        if (!p && !other)
            return true;
        if (!p || !other)
            return false;
        CComPtr<IUnknown> a, b;
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a.p));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b.p));
        return a.p && a.p == b.p;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL)
    {
        if (p)
            return E_UNEXPECTED;
        return ::CoCreateInstance(clsid, outer, context, com::uuidof<T>(), reinterpret_cast<void**>(&p));
    }

    T* p = nullptr;
};
