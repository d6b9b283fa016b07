#pragma once
// Reference-count completions and the intrusive pointer of the view framework.
//
// - CRefCountImpl<T>: a plain signed count, 0 after construction; the last Release destroys the
//   object through its virtual destructor. One thread only.
// - SafeRefCountImpl<T>: the same with atomic steps; the object is destroyed exactly when the
//   value produced by a Release's own atomic decrement is 0, so any thread may hold and release.
// - Objects whose owner controls their life answer AddRef and Release with 1 themselves.
//
// An object built on the heap starts at 0 and belongs to whoever adds the first reference. One
// built on the stack or as a member is never released to zero. Copying a counted object gives a
// new object with a count of its own (0); assignment keeps the target's count.
#include "tracing/mvc/queryguid.h"

#include <atomic>
#include <concepts>
#include <cstddef>
#include <utility>

template <class T>
class CRefCountImpl : public T {
public:
    using T::T;
    CRefCountImpl() = default;
    CRefCountImpl(const CRefCountImpl& other) : T(other) {}
    CRefCountImpl& operator=(const CRefCountImpl& other)
    {
        T::operator=(other);
        return *this;
    }
    virtual ~CRefCountImpl() = default;

    ULONG AddRef() override { return static_cast<ULONG>(++m_refCount); }
    ULONG Release() override
    {
        const LONG n = --m_refCount;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

private:
    LONG m_refCount = 0;
};

template <class T>
class SafeRefCountImpl : public T {
public:
    using T::T;
    SafeRefCountImpl() = default;
    SafeRefCountImpl(const SafeRefCountImpl& other) : T(other) {}
    SafeRefCountImpl& operator=(const SafeRefCountImpl& other)
    {
        T::operator=(other);
        return *this;
    }
    virtual ~SafeRefCountImpl() = default;

    ULONG AddRef() override
    {
        return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
    }
    ULONG Release() override
    {
        const LONG n = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }

private:
    std::atomic<LONG> m_refCount{0};
};

// Holds one reference of an object that has AddRef and Release. Assigning adds a reference on
// the new object first and then releases the old one, so assigning an object to the pointer that
// already holds it is safe. A null pointer is allowed.
template <class T>
class SmartPtr {
public:
    SmartPtr() noexcept = default;
    SmartPtr(std::nullptr_t) noexcept {}
    SmartPtr(T* p) : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    SmartPtr(const SmartPtr& other) : SmartPtr(other.m_p) {}
    SmartPtr(SmartPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    template <class U>
        requires std::convertible_to<U*, T*>
    SmartPtr(const SmartPtr<U>& other) : SmartPtr(static_cast<T*>(other.get()))
    {
    }
    ~SmartPtr()
    {
        if (m_p)
            m_p->Release();
    }

    SmartPtr& operator=(T* p)
    {
        if (p)
            p->AddRef();
        if (T* old = std::exchange(m_p, p))
            old->Release();
        return *this;
    }
    SmartPtr& operator=(std::nullptr_t) { return *this = static_cast<T*>(nullptr); }
    SmartPtr& operator=(const SmartPtr& other) { return *this = other.m_p; }
    SmartPtr& operator=(SmartPtr&& other) noexcept
    {
        if (this != &other) {
            if (T* old = std::exchange(m_p, std::exchange(other.m_p, nullptr)))
                old->Release();
        }
        return *this;
    }

    void reset() { *this = nullptr; }
    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }

    friend bool operator==(const SmartPtr& a, const SmartPtr& b) noexcept { return a.m_p == b.m_p; }
    friend bool operator==(const SmartPtr& a, const T* b) noexcept { return a.m_p == b; }
    friend bool operator==(const SmartPtr& a, std::nullptr_t) noexcept { return a.m_p == nullptr; }

private:
    T* m_p = nullptr;
};
