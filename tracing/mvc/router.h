#pragma once
// Routers deliver events to listeners.
//
// IEventRouterImpl keeps its listeners in insertion order (duplicates allowed, each entry holding
// one reference) and delivers an event to every one of them, whatever earlier listeners answered;
// Route answers true when at least one answered true.
//
// A listener may add or remove listeners of the router that is delivering to it: a listener
// removed during a delivery is not called any more in it, one added is called from the next
// delivery on. Each listener holds a reference of its own while it is called, so one that removes
// itself finishes its call. The router itself is not counted (its owner controls its life) and
// is used on one thread.
#include "tracing/mvc/events.h"
#include "tracing/mvc/listeners.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace mvc {

inline constexpr GUID IID_IEventRouter = com::guid("{0122C05E-122A-46A0-939C-E67047CF00CA}");

class IEventRouter : public IRefCount, public IQueryGuid {
public:
    static constexpr const GUID& Iid = IID_IEventRouter;
    virtual bool Route(IEvent* event) = 0;
    virtual bool AddListener(IEventListener* listener) = 0;
    virtual bool RemoveListener(IEventListener* listener) = 0;
    virtual ~IEventRouter() = default;
};

class IEventRouterImpl : public IEventRouter {
public:
    IEventRouterImpl() = default;
    IEventRouterImpl(const IEventRouterImpl&) = delete;
    IEventRouterImpl& operator=(const IEventRouterImpl&) = delete;

    // Releases the listeners from the last to the first. A listener that is a part of this same
    // object (a controller's command part) is not counted: by the time this base is destroyed,
    // that part is destroyed already.
    ~IEventRouterImpl() override
    {
        for (auto it = m_listeners.rbegin(); it != m_listeners.rend(); ++it) {
            if (*it && !isOwnPart(*it))
                (*it)->Release();
        }
    }

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_IEventRouter)
            *out = static_cast<IEventRouter*>(this);
        return *out != nullptr;
    }

    bool Route(IEvent* event) override
    {
        if (!event)
            return false;
        struct Round {
            IEventRouterImpl& r;
            explicit Round(IEventRouterImpl& router) : r(router) { ++r.m_delivering; }
            ~Round()
            {
                if (--r.m_delivering == 0 && r.m_holes) {
                    std::erase(r.m_listeners, nullptr);
                    r.m_holes = false;
                }
            }
        } round(*this);
        bool handled = false;
        const std::size_t count = m_listeners.size();
        for (std::size_t i = 0; i < count; ++i) {
            IEventListener* listener = m_listeners[i];
            if (!listener)
                continue;
            listener->AddRef();
            struct Hold {
                IEventListener* l;
                ~Hold() { l->Release(); }
            } hold{listener};
            if (listener->HandleEvent(event))
                handled = true;
        }
        return handled;
    }

    bool AddListener(IEventListener* listener) override
    {
        if (!listener)
            return false;
        if (dynamic_cast<const void*>(listener) == dynamic_cast<const void*>(this))
            m_ownParts.push_back(listener);
        else
            listener->AddRef();
        m_listeners.push_back(listener);
        return true;
    }

    // Removes the first entry of `listener`.
    bool RemoveListener(IEventListener* listener) override
    {
        if (!listener)
            return false;
        const auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
        if (it == m_listeners.end())
            return false;
        if (m_delivering > 0) {
            // A delivery walks the array by index: leave a hole, closed when it ends.
            *it = nullptr;
            m_holes = true;
        } else {
            m_listeners.erase(it);
        }
        if (isOwnPart(listener)) {
            if (std::find(m_listeners.begin(), m_listeners.end(), listener) == m_listeners.end())
                std::erase(m_ownParts, listener);
        } else {
            listener->Release();
        }
        return true;
    }

    // The listeners in delivery order.
    std::vector<IEventListener*> Listeners() const
    {
        std::vector<IEventListener*> out;
        for (IEventListener* l : m_listeners) {
            if (l)
                out.push_back(l);
        }
        return out;
    }

private:
    bool isOwnPart(IEventListener* listener) const
    {
        return std::find(m_ownParts.begin(), m_ownParts.end(), listener) != m_ownParts.end();
    }

    std::vector<IEventListener*> m_listeners;
    // Listeners that are parts of this object, neither counted nor released.
    std::vector<IEventListener*> m_ownParts;
    int m_delivering = 0;
    bool m_holes = false;
};

} // namespace mvc
