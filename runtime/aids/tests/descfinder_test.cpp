// The record finder on the real data server: typed lookups through the parameter component's
// lookup.
#include "runtime/aids/tests/aidstesting.h"

#include "runtime/aids/descfinder.h"
#include "runtime/components/dllloaders.h"

#include <cstring>

using namespace aidstest;

namespace {

class Finder : public AidsTest {
protected:
    void SetUp() override
    {
        AidsTest::SetUp();
        addRecord(CGID_List::GID_ListOfParameter, *parameterRecord(5, "P5"));
        addStation(kStation, 2); // (the server has this station's record already)
        addDevice(*deviceRecord(7, "Tool"));
        auto complex = Record<CDescribeOfComplex>(
            static_cast<CDescribeOfComplex*>(CDescribe::CreateDescribe(IDI_EDescribeOfComplex)));
        complex->gid = CGID_Input(3, 0xFF, 0xFFFF);
        addRecord(CGID_List::GID_ListOfComplex, *complex);
        auto folder = Record<CDescribeOfFolder>(
            static_cast<CDescribeOfFolder*>(CDescribe::CreateDescribe(IDI_EDescribeOfFolder)));
        folder->gid = CGID_Folder(12);
        addRecord(CGID_List::GID_ListOfFolder, *folder);
    }
};

} // namespace

TEST_F(Finder, TypedLookups)
{
    CDescFinderBase finder;
    ASSERT_NE(finder.m_pParameter, nullptr);
    CDescribeOfParameter* p = finder.FindParameter(CGID_Par(1, 5));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p->GetName(), "P5");
    CDescribeOfStation* s = finder.FindStation(kStation);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->gid, kStation);
    EXPECT_NE(finder.FindIUDevice(deviceGid(7)), nullptr);
    EXPECT_EQ(finder.FindIUDevice(deviceGid(8)), nullptr);
    EXPECT_NE(finder.FindFolder(CGID_Folder(12)), nullptr);
    EXPECT_NE(finder.FindGroupUser(CGID_GroupUser(1)), nullptr) << "one of the server's own groups";
    EXPECT_EQ(finder.FindGroupUser(CGID_GroupUser(19)), nullptr);
    EXPECT_EQ(finder.m_pDescribe.pDescribe, nullptr);
}

// Modules, complexes and inputs share the input identifier: each lookup keeps only its own type.
TEST_F(Finder, TheInputLookupsKeepTheirOwnType)
{
    CDescFinderBase finder;
    const CGID_Input complex(3, 0xFF, 0xFFFF);
    EXPECT_EQ(finder.FindModule(complex), nullptr);
    EXPECT_EQ(finder.FindInput(complex), nullptr);
    CDescribeOfComplex* found = finder.FindComplex(complex);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->gid, complex);
    EXPECT_EQ(finder.m_pDescribe.pComplex, found);
}

// The kind-0 lookup answers whatever it finds, without a type test.
TEST_F(Finder, ParameterLookupHasNoTypeTest)
{
    CDescFinderBase finder;
    EXPECT_EQ(finder.Find(CGID_Par(1, 5).AsValue(), UlvoGidParameter).pParameter, finder.FindParameter(CGID_Par(1, 5)));
    CDescFinderBase constructed(kStation, UlvoGidStation);
    EXPECT_NE(constructed.m_pDescribe.pStation, nullptr);
}

// Copies share the component with a reference of their own.
TEST_F(Finder, CopiesShareTheComponent)
{
    CDescFinderBase* original = new CDescFinderBase(kStation, UlvoGidStation);
    CDescFinderBase copy(*original);
    EXPECT_EQ(copy.m_pParameter, original->m_pParameter);
    EXPECT_EQ(copy.m_pDescribe.pStation, original->m_pDescribe.pStation);
    delete original;
    EXPECT_NE(copy.FindStation(kStation), nullptr);
    CDescFinderBase other;
    other = copy;
    EXPECT_EQ(other.m_pParameter, copy.m_pParameter);
}

// Without a component every lookup answers null.
TEST_F(Finder, WithoutComponentEveryLookupIsNull)
{
    RegisterCreatorParameter(nullptr);
    CDescFinderBase finder;
    EXPECT_EQ(finder.m_pParameter, nullptr);
    EXPECT_EQ(finder.FindParameter(CGID_Par(1, 5)), nullptr);
    EXPECT_EQ(finder.FindStation(kStation), nullptr);
    EXPECT_EQ(finder.FindComplex(CGID_Input(3, 0xFF, 0xFFFF)), nullptr);
}
