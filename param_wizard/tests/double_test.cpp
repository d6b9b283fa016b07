// The wizard's parameter list over the in-memory data server, which refuses changes on request: a
// delete the data server refuses leaves every row on a live record, and deletes it then accepts
// take their rows away before anything reads them (run under AddressSanitizer in CI).
#include "param_wizard/filters.h"
#include "param_wizard/parameterlist.h"

#include "core/lists/describelist.h"
#include "core/model/describeparameter.h"
#include "core/model/tests/inmemorysession.h"
#include "core/types/stringconvert.h"
#include "tests/support/dataserverdouble.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace {

class WizardOnTheDouble : public ::testing::Test {
protected:
    void SetUp() override { m_session.emplace(); }
    void TearDown() override
    {
        m_list.reset();
        inmemory::store().acceptChanges();
        m_session.reset();
    }
    static DWORD addParameter(std::uint16_t number, const QString& name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(0, number);
        p->type = CDescribeOfParameter::TypeAnalog;
        p->SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
        const DWORD id = inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
        return id;
    }
    CParameterList& makeList()
    {
        m_list = std::make_unique<CParameterList>(CString("Software\\Ulvo\\Tests\\ParamFinderDouble\\Custom"), [] {});
        m_list->Create();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return m_list->IsReady(); }));
        auto* all = new FilterParameter();
        all->AddRef();
        m_list->setFilter(all);
        all->Release();
        return *m_list;
    }
    // Every cell of every row read, as a paint, a tip and a copy do.
    static void readAll(const CParameterList& list)
    {
        for (int row = 0; row < list.count(); ++row) {
            ASSERT_FALSE(list.rows().Rows()[static_cast<std::size_t>(row)].parameter.isNull());
            for (int column = 0; column < CParameterList::ColumnCount; ++column)
                list.itemText(row, column);
            list.tooltip(row);
            list.imageOf(row);
        }
    }
    static bool hasName(const CParameterList& list, const QString& name)
    {
        for (const auto& row : list.rows().Rows())
            if (row.name == name)
                return true;
        return false;
    }

private:
    std::optional<inmemory::ModelSession> m_session;
    std::unique_ptr<CParameterList> m_list;
};

TEST_F(WizardOnTheDouble, ARefusedDeleteLeavesNoStaleRow)
{
    std::vector<DWORD> ids;
    for (std::uint16_t i = 1; i <= 5; ++i)
        ids.push_back(addParameter(i, QStringLiteral("Насос %1").arg(i)));
    CParameterList& list = makeList();
    ASSERT_EQ(list.count(), 5);

    inmemory::store().refuseChanges(CGID_List::GID_ListOfParameter, "locked");
    const DescribeParameter victim(inmemory::store().record(CGID_List::GID_ListOfParameter, ids[2]));
    EXPECT_FALSE(DescribeList::removeFromList(victim)) << "the data server refuses";
    inmemory::store().acceptChanges();
    // A change after the refusal: once its row shows it, whatever the refusal sent has been served.
    ASSERT_TRUE(inmemory::store().change(CGID_List::GID_ListOfParameter, ids[0], [](CDescribe& d) {
        static_cast<CDescribeOfParameter&>(d).SetName(
            TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Насос 100")).constData());
    }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return hasName(list, QStringLiteral("Насос 100")); }));
    EXPECT_EQ(list.count(), 5);
    EXPECT_TRUE(hasName(list, QStringLiteral("Насос 3"))) << "the refused delete keeps its row";
    readAll(list);

    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfParameter, ids[2]));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return list.count() == 4; }));
    EXPECT_FALSE(hasName(list, QStringLiteral("Насос 3")));
    readAll(list);
    ASSERT_TRUE(inmemory::store().remove(CGID_List::GID_ListOfParameter, ids[4]));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return list.count() == 3; }));
    EXPECT_FALSE(hasName(list, QStringLiteral("Насос 5")));
    readAll(list);
}

} // namespace
