#pragma once
// The object model's tests run over the shared in-memory data server: the fixture installs its
// creators, keeps a server for the process while a test runs and seeds records.
#include "core/model/dataserverlink.h"
#include "tests/support/dataserverdouble.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace modeltest {

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record of the kind with its creation values, edited by `fill`, added to `list`; answers
    // the data server's live record.
    template <class Record, class Fill>
    static Record* add(const CGID_List& list, EInterface kind, Fill fill)
    {
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        const DWORD id = inmemory::store().add(list, *image);
        CDescribe::ReleaseDescribe(image);
        return static_cast<Record*>(inmemory::store().record(list, id));
    }

    // A parameter of that identifier and type in the parameter list.
    static CDescribeOfParameter* addParameter(std::uint16_t station, std::uint16_t number, const char* name = "",
                                              std::uint32_t type = CDescribeOfParameter::TypeAnalog);
    // A folder in the folder list.
    static CDescribeOfFolder* addFolder(std::int32_t id, std::int32_t parent, const char* name);

private:
    model::DataServerCreators previous_;
    IUlvoServerData* server_ = nullptr;
};

} // namespace modeltest
