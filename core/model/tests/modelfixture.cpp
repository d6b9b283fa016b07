#include "core/model/tests/modelfixture.h"

#include <cstring>

namespace modeltest {

void ModelTest::SetUp()
{
    // Every test starts from a new store, also when several run in one process.
    inmemory::store().reset();
    previous_ = model::setDataServerCreators(
        {inmemory::createServerComponent, inmemory::createListComponent, inmemory::createParameterComponent});
    server_ = inmemory::createServer();
}

void ModelTest::TearDown()
{
    model::releaseWriteBackLists();
    server_->Release();
    model::setDataServerCreators(previous_);
    EXPECT_EQ(inmemory::store().liveComponents(), 0);
}

CDescribeOfParameter* ModelTest::addParameter(std::uint16_t station, std::uint16_t number, const char* name,
                                              std::uint32_t type)
{
    return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                     [&](CDescribeOfParameter& r) {
                                         r.gid = CGID_Par(station, number);
                                         r.type = type;
                                         r.SetName(name);
                                     });
}

CDescribeOfFolder* ModelTest::addFolder(std::int32_t id, std::int32_t parent, const char* name)
{
    return add<CDescribeOfFolder>(CGID_List::GID_ListOfFolder, IDI_EDescribeOfFolder, [&](CDescribeOfFolder& r) {
        r.gid = CGID_Folder(id);
        r.gidParent = CGID_Folder(parent);
        std::strncpy(r.name, name, sizeof r.name - 1);
    });
}

} // namespace modeltest
