#pragma once
// Records to seed the store with, and a consumer thread with a message loop for the tests of the
// in-memory data server.
#include "tests/support/dataserverdouble.h"

#include "platform/win/threads.h"
#include "runtime/cp1251literal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

namespace inmemorytest {

using runtime::detail::cp1251;

// Each test starts with a new store: no records, lists, objects, queries, refusals or settings of
// an earlier test.
class StoreTest : public ::testing::Test {
protected:
    void SetUp() override { inmemory::store().reset(); }
};

struct ReleaseRecord {
    void operator()(CDescribe* r) const { CDescribe::ReleaseDescribe(r); }
};
template <class T>
using Record = std::unique_ptr<T, ReleaseRecord>;

template <class T>
Record<T> newRecord(EInterface kind)
{
    return Record<T>(static_cast<T*>(CDescribe::CreateDescribe(kind)));
}

inline Record<CDescribeOfParameter> parameter(std::uint16_t station, std::uint16_t number, const char* name,
                                              std::uint32_t type = CDescribeOfParameter::TypeAnalog)
{
    auto r = newRecord<CDescribeOfParameter>(IDI_EDescribeOfParameter);
    r->gid = CGID_Par(station, number);
    r->type = type;
    r->SetName(name);
    return r;
}

inline Record<CDescribeOfFolder> folder(std::int32_t id, const char* name)
{
    auto r = newRecord<CDescribeOfFolder>(IDI_EDescribeOfFolder);
    r->gid = CGID_Folder(id);
    std::strncpy(r->name, name, sizeof r->name - 1);
    return r;
}

inline Record<CDescribeOfStation> station(std::uint32_t number, const char* name)
{
    auto r = newRecord<CDescribeOfStation>(IDI_EDescribeOfStation);
    r->gid = number;
    std::strncpy(r->name, name, sizeof r->name - 1);
    return r;
}

inline const CGID_List& parameters() { return CGID_List::GID_ListOfParameter; }

// The name of a parameter record given as a record pointer.
inline std::string nameOf(const CDescribe* r)
{
    return r ? static_cast<const CDescribeOfParameter*>(r)->GetName() : "";
}

// Runs `body` on a thread of its own (which runs a message loop while it waits) and waits for it.
class Consumer {
public:
    explicit Consumer(std::function<void()> body) : thread_([body = std::move(body)] { body(); }) {}
    ~Consumer() { join(); }
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::thread thread_;
};

// A one-shot signal between threads, waited for with a generous limit.
class Signal {
public:
    void set() { promise_.set_value(); }
    bool wait(std::chrono::seconds limit = std::chrono::seconds(30))
    {
        return future_.wait_for(limit) == std::future_status::ready;
    }

private:
    std::promise<void> promise_;
    std::shared_future<void> future_ = promise_.get_future().share();
};

// The offsets of the notes, in order.
inline std::vector<UINT> offsets(const inmemory::Recorder& r)
{
    std::vector<UINT> out;
    for (const auto& n : r.notes())
        out.push_back(n.offset);
    return out;
}

} // namespace inmemorytest
