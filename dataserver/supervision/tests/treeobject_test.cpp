// The runtime object tree: identifiers that mean "none", the station tables, the on-demand bound,
// source selection, demand levels, handing objects to dependants, texts and descriptions.
#include "dataserver/net/tests/runtimefixture.h"

#include "runtime/cp1251literal.h"

#include <bit>
#include <sstream>

using namespace paramtest;
using runtime::detail::cp1251;

namespace {
class Tree : public Runtime {};
} // namespace

TEST_F(Tree, NoneIdentifiersAreNeverLookedUpNorMade)
{
    EXPECT_EQ(tree->FindOrCreateParameterNode(CGID_Par(0xFFFF, 5).AsValue()), nullptr);
    EXPECT_EQ(tree->FindParameterNode(CGID_Par(0xFFFF, 5).AsValue()), nullptr);
    EXPECT_EQ(tree->FindOrCreateInputNode(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(tree->FindOrCreateFolderNode(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(tree->FindOrCreateStationNode(0), nullptr);
    EXPECT_EQ(tree->GetStationNode(0), nullptr);
    EXPECT_EQ(CTreeObject::LiveNodes(), 0);
}

TEST_F(Tree, StationsBeyond255LiveInTheMapsOnly)
{
    CTreeObjectNode* small = tree->FindOrCreateStationNode(7);
    CTreeObjectNode* large = tree->FindOrCreateStationNode(300);
    ASSERT_NE(small, nullptr);
    ASSERT_NE(large, nullptr);
    EXPECT_EQ(tree->GetStationNode(7), small);
    EXPECT_EQ(tree->GetStationNode(300), nullptr);
    EXPECT_EQ(tree->FindOrCreateStationNode(300), large);

    int object = 0;
    EXPECT_TRUE(tree->SetStationObject(0, &object));
    EXPECT_EQ(tree->GetStationObject(0), &object); // slot 0 is read
    EXPECT_FALSE(tree->SetStationObject(0, &object)); // replaced
    EXPECT_FALSE(tree->SetStationObject(5, nullptr));
    EXPECT_TRUE(tree->SetStationObject(400, &object));
    EXPECT_EQ(tree->GetStationObject(400), nullptr);
    EXPECT_TRUE(tree->RemoveStationObject(0));
    EXPECT_FALSE(tree->RemoveStationObject(0));
    EXPECT_EQ(tree->GetStationObject(0), nullptr);
}

// A far peer naming parameters that do not exist cannot grow the tree without limit; nodes that
// bring a record or an object are not bounded.
TEST_F(Tree, NodesMadeOnDemandAreBounded)
{
    tree->SetOnDemandLimit(100);
    for (unsigned i = 0; i < 100; ++i)
        ASSERT_NE(tree->FindOrCreateParameterNode(CGID_Par(2, std::uint16_t(i)).AsValue()), nullptr);
    EXPECT_EQ(tree->FindOrCreateParameterNode(CGID_Par(2, 100).AsValue()), nullptr);
    EXPECT_NE(tree->FindOrCreateParameterNode(CGID_Par(2, 5).AsValue()), nullptr); // existing ones
    EXPECT_EQ(tree->OnDemandCount(), 100u);
    CDescribeOfParameter* p = records.Add(NewAnalog(1, 1));
    EXPECT_NE(Node(p), nullptr);
    EXPECT_EQ(CTreeObject::LiveNodes(), 101);
}

TEST_F(Tree, SelectingTheSameSourceTwiceKeepsOneDependant)
{
    CTreeObjectNode* node = tree->FindOrCreateParameterNode(CGID_Par(1, 1).AsValue());
    const DWORD source = CGID_Par(1, 2).AsValue();
    CTreeObjectNode* first = node->SelectSourceParameter(source);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(node->SelectSourceParameter(source), first);
    EXPECT_EQ(first->Dependants().size(), 1u);
    EXPECT_FALSE(node->IsOtherSourceParameter(source));
    EXPECT_TRUE(node->IsOtherSourceInput(source));
    // An input with the same numeric identifier is another source.
    CTreeObjectNode* input = node->SelectSourceInput(source);
    ASSERT_NE(input, nullptr);
    EXPECT_NE(input, first);
    EXPECT_TRUE(first->Dependants().empty());
    EXPECT_EQ(input->Dependants().size(), 1u);
    EXPECT_EQ(node->SelectSourceInput(0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(input->Dependants().empty());
}

// Two dependants at level 1 and one at level 2: level 2; the level-2 one drops: level 1, the
// network proxy told (1, 2); the rest drop: only the last drop gives 0.
TEST_F(Tree, DemandLevelsFollowTheirDependants)
{
    CTreeObjectNode* node = tree->FindOrCreateParameterNode(CGID_Par(2, 1).AsValue());
    CaptureProxy* network = CaptureProxy::Make();
    node->SetNetworkProxy(network);
    network->ReleaseObject();
    TreeLockGuard hold;
    node->ChangeDependant(0, 1);
    node->ChangeDependant(0, 1);
    node->ChangeDependant(0, 2);
    EXPECT_EQ(node->DemandLevel(), 2);
    node->ChangeDependant(2, 0);
    EXPECT_EQ(node->DemandLevel(), 1);
    node->ChangeDependant(1, 0);
    EXPECT_EQ(node->DemandLevel(), 1);
    node->ChangeDependant(1, 0);
    EXPECT_EQ(node->DemandLevel(), 0);
    const std::vector<std::pair<int, int>> expected{{1, 0}, {2, 1}, {1, 2}, {0, 1}};
    EXPECT_EQ(network->modes, expected);

    // An own-station node passes its change one step on to its source.
    CTreeObjectNode* own = tree->FindOrCreateParameterNode(CGID_Par(1, 1).AsValue());
    own->SelectSourceParameter(CGID_Par(2, 1).AsValue());
    own->ChangeDependantOfSource(0, 2);
    EXPECT_EQ(node->DemandLevel(), 2);
    own->ChangeDependantOfSource(2, 0);
    EXPECT_EQ(node->DemandLevel(), 0);
}

// An object attached to a node that has dependants is handed to their objects once.
TEST_F(Tree, AFirstObjectIsHandedToTheDependants)
{
    CDescribeOfParameter* reader = NewAnalog(1, 1);
    reader->gidDonor = CGID_Par(1, 2);
    records.Add(reader);
    EXPECT_EQ(static_cast<CParameterAcceptor*>(Object(reader))->Source(), nullptr);
    CDescribeOfParameter* source = records.Add(NewAnalog(1, 2));
    EXPECT_EQ(static_cast<CParameterAcceptor*>(Object(reader))->Source(), Object(source));
    EXPECT_TRUE(Object(source)->HasDependant(Object(reader)));
    // The raw value passes to the reader, which judges it by its own borders.
    CaptureProxy* seen = Watch(Node(reader));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(95.0f), 1);
    Object(source)->FireEvent(e, nullptr);
    ASSERT_EQ(seen->events.size(), 1u);
    EXPECT_EQ(seen->events[0].event.m_State & 0x1F, 5);
    // Switching the source away detaches the chain.
    reader->gidDonor.AsRef() = 0xFFFFFFFFu;
    records.Changed(reader);
    EXPECT_EQ(static_cast<CParameterAcceptor*>(Object(reader))->Source(), nullptr);
    EXPECT_FALSE(Object(source)->HasDependant(Object(reader)));
}

TEST_F(Tree, TextsKeepAtMost499Bytes)
{
    CTreeObjectNode* node = tree->FindOrCreateParameterNode(CGID_Par(1, 1).AsValue());
    const std::string text(600, 'x');
    EXPECT_EQ(std::string(node->SetText(text.c_str())), std::string(499, 'x'));
    EXPECT_STREQ(node->SetText("short"), "short");
}

TEST_F(Tree, DescriptionsNameMissingRecords)
{
    CTreeObjectNode* node = tree->FindOrCreateParameterNode(CGID_Par(3, 1).AsValue());
    std::ostringstream out;
    node->Describe(out);
    EXPECT_NE(out.str().find("<Desc==NULL>"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().rfind(cp1251(u8"параметр:").data(), 0), 0u) << out.str();
}

TEST_F(Tree, StationsAreFoundByProjectOption)
{
    for (std::uint32_t n : {4u, 2u}) {
        auto* s = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
        s->gid = n;
        std::snprintf(s->options, sizeof s->options, "/project=Plant%u", n == 4 ? 1u : 2u);
        s->SetIPAddress(n == 4 ? "10.0.0.4" : "10.0.0.2");
        records.Add(s);
    }
    loader->LoadAll();
    ASSERT_NE(tree->FindStationNodeByProject("plant1"), nullptr);
    EXPECT_EQ(tree->FindStationNodeByProject("plant1")->Id(), 4u);
    EXPECT_EQ(tree->FindStationNodeByProject("10.0.0.2")->Id(), 2u);
    EXPECT_EQ(tree->FindStationNodeByProject(""), nullptr);
    EXPECT_EQ(tree->FindStationNodeByProject("other"), nullptr);
}
