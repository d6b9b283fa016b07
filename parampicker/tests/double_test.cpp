// The picker's list model over the in-memory data server, which refuses changes on request: a
// delete the data server refuses leaves every row on a live record, and a delete it then accepts
// takes the row away before anything reads it (run under AddressSanitizer in CI).
#include "parampicker/parameterslistmodel.h"

#include "core/lists/describelist.h"
#include "core/model/describeparameter.h"
#include "core/model/tests/inmemorysession.h"
#include "tests/support/dataserverdouble.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace std::chrono_literals;

class DoubleTest : public ::testing::Test {
protected:
    void SetUp() override { m_session.emplace(); }
    void TearDown() override
    {
        inmemory::store().acceptChanges();
        m_session.reset();
    }
    static DWORD addParameter(std::uint16_t number, const char* name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(0, number);
        p->type = CDescribeOfParameter::TypeAnalog;
        p->SetName(name);
        const DWORD id = inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
        return id;
    }
    // Every cell of every row read, as a paint and a search do.
    static void readAll(const ParametersListModel& model)
    {
        for (int r = 0; r < model.rowCount(); ++r) {
            ASSERT_FALSE(model.data(model.index(r, 0), ParametersListModel::DescribeRole).value<DescribeParameter>().isNull());
            for (int c = 0; c < model.columnCount(); ++c) {
                model.data(model.index(r, c));
                model.data(model.index(r, c), Qt::ToolTipRole);
            }
        }
    }

private:
    std::optional<inmemory::ModelSession> m_session;
};

TEST_F(DoubleTest, ARefusedDeleteLeavesNoStaleRow)
{
    std::vector<DWORD> ids;
    for (std::uint16_t i = 1; i <= 5; ++i)
        ids.push_back(addParameter(i, "p"));
    ParametersListModel model;
    model.openList(nullptr);
    ASSERT_EQ(model.rowCount(), 5);

    inmemory::store().refuseChanges(CGID_List::GID_ListOfParameter, "locked");
    const DescribeParameter victim(inmemory::store().record(CGID_List::GID_ListOfParameter, ids[2]));
    EXPECT_FALSE(DescribeList::removeFromList(victim)) << "the data server refuses";
    testsupport::pumpFor(100ms);
    EXPECT_EQ(model.rowCount(), 5);
    readAll(model);

    inmemory::store().acceptChanges();
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfParameter, ids[2]));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 4; }));
    readAll(model);
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfParameter, ids[4]));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model.rowCount() == 3 && model.isOpened(); }));
    readAll(model);
}

} // namespace
