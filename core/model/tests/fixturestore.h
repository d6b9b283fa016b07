#pragma once
// The store that the object model's and the lists' test fixtures seed, behind one set of calls:
// the real data server (a store in the test's private folder; programs built with
// ULVO_MODEL_TESTS_ON_REAL_SERVER, linking ulvo_dataserver_real) or the shared in-memory one.
// One lives while a test runs (the fixture's SetUp to its TearDown); the static calls act on it.
// The in-memory store starts empty for each; the real one holds the server's own records.
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/tests/realserver.h"
#else
#include "core/model/tests/inmemorysession.h"
#include "tests/support/dataserverdouble.h"
#include "tests/support/inmemoryinternal.h"
#endif

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace modeltest {

class FixtureStore {
public:
    FixtureStore() { s_current = this; }
    ~FixtureStore() { s_current = nullptr; }
    FixtureStore(const FixtureStore&) = delete;
    FixtureStore& operator=(const FixtureStore&) = delete;

    // Whether the store opened (why not, in reason()); the in-memory one always does.
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    bool ok() const { return m_session.ok(); }
    std::string reason() const { return m_session.reason(); }
#else
    bool ok() const { return true; }
    std::string reason() const { return {}; }
#endif

    // A copy of `image` added to `list`: the data server's live record, or null when refused.
    static CDescribe* add(const CGID_List& list, CDescribe* image)
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        CDescribe* rec = s_current->m_session.add(list, image);
        EXPECT_NE(rec, nullptr) << "the data server took the record";
        return rec;
#else
        return inmemory::store().record(list, inmemory::store().add(list, *image));
#endif
    }
    // A record of the kind with its creation values, edited by `fill`, added to `list`.
    template <class Record, class Fill>
    static Record* add(const CGID_List& list, EInterface kind, Fill&& fill)
    {
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        CDescribe* rec = add(list, image);
        CDescribe::ReleaseDescribe(image);
        return static_cast<Record*>(rec);
    }

    // The list's live records in list order; what another client does to a record (edits and
    // commits it, or deletes it).
    static std::vector<CDescribe*> records(const CGID_List& list)
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        return s_current->m_session.records(list);
#else
        return inmemory::store().records(list);
#endif
    }
    static bool change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        return s_current->m_session.change(list, id, edit);
#else
        return inmemory::store().change(list, id, edit);
#endif
    }
    static bool remove(const CGID_List& list, DWORD id)
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        return s_current->m_session.remove(list, id);
#else
        return inmemory::store().remove(list, id);
#endif
    }

    // The live record of a runtime object by identifier and kind (UlvoGidInput, UlvoGidStation, ...).
    static CDescribe* find(std::uint32_t id, int kind)
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        return realserver::Session::find(id, kind);
#else
        return inmemory::store().find(static_cast<inmemory::ObjectKind>(kind), id);
#endif
    }

    // The child list that `field` of the owner names: the real server makes it with the record;
    // here it is made (and stored in the owner) when empty.
    template <class Record>
    static CGID_List childList(Record* owner, CGID_List Record::*field, [[maybe_unused]] EInterface itemType)
    {
#ifndef ULVO_MODEL_TESTS_ON_REAL_SERVER
        if ((owner->*field).IsNull()) {
            const CGID_List list = inmemory::store().createList(itemType);
            inmemory::store().change(owner->gidListOwner, owner->idRecord,
                                     [&](CDescribe& r) { static_cast<Record&>(r).*field = list; });
            return list;
        }
#endif
        return owner->*field;
    }

    // Components of the data server living in the process.
    static int liveComponents()
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        return static_cast<int>(realserver::Session::liveComponents());
#else
        return inmemory::store().liveComponents();
#endif
    }
    // The heaps of the value events and event queues that the lists' notifiers use.
    static void ensureEventHeaps()
    {
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
        EnsureNotificationHeaps();
#else
        inmemory::detail::ensureHeaps();
#endif
    }

private:
    inline static FixtureStore* s_current = nullptr;
#ifdef ULVO_MODEL_TESTS_ON_REAL_SERVER
    realserver::Session m_session;
#else
    inmemory::ModelSession m_session;
#endif
};

} // namespace modeltest
