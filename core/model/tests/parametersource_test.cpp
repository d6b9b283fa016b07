// Where a parameter takes its value from: the three source fields, the list of the addressed
// object, and linking the parameter to its source object, all or nothing.
#include "core/model/describeparameter.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"

using inmemory::store;
using modeltest::ModelTest;

namespace {

// Reaches the protected source fields.
class SourceFields : public DescribeParameter {
public:
    using DescribeParameter::DescribeParameter;
    using DescribeParameter::gidDonor;
    using DescribeParameter::gidInput;
    using DescribeParameter::gidListInput;
};

// Seeds one branch of the tree, complex 2 with module 2.4 and its inputs 17 and 18, and parameter
// 0.100, which starts without a source. Two inputs in one module let a test move the link from one
// to the other. The pointers are live records, so a test sees at once what the model does to them.
class ParameterSource : public ModelTest {
protected:
    void SetUp() override
    {
        // The base goes first because it creates the store; the branch then follows from the
        // outside in, as each add looks up its owner.
        ModelTest::SetUp();
        complex = addComplex(2);
        module = addModule(2, 4);
        input = addInput(2, 4, 17);
        other = addInput(2, 4, 18);
        parameter = addParameter(0, 100, "P");
    }

    CDescribeOfComplex* complex = nullptr;
    CDescribeOfModul* module = nullptr;
    CDescribeOfInput* input = nullptr;
    CDescribeOfInput* other = nullptr;
    CDescribeOfParameter* parameter = nullptr;
};

// The record as the data server last committed it: a refused write puts that image back in
// place of the live record (edits not yet written are dropped).
template <class Record>
Record committed(Record* live)
{
    // The refusal is set on the list that owns the record, so the update fails whatever the record
    // holds. The result is a copy, but the live record is reset as well, so compare live fields
    // before calling this. acceptChanges names no list, so a test should not count on its own
    // earlier refusal after this call.
    store().refuseChanges(live->gidListOwner, "peek");
    Describe(live).update();
    store().acceptChanges();
    return *live;
}

} // namespace

TEST_F(ParameterSource, TheFieldsDecodeToOneSource)
{
    SourceFields p(parameter);
    // Having no source at all counts as valid; just a contradiction between the fields does not,
    // as the end of this test shows.
    EXPECT_TRUE(p.gidSource().isEmpty());
    EXPECT_TRUE(p.isValidGidSource());

    p.setGidSource(GID_Par(0, 7));
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Par(0, 7)));
    EXPECT_TRUE(p.gidInput().isEmpty());

    // An algorithm is held in the address fields, not in the donor field, so setting it must also
    // drop the donor 0.7 left from above.
    p.setGidSource(GID_Algorithm(7u));
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Algorithm(7u)));
    EXPECT_TRUE(p.isValidGidSource());
    EXPECT_EQ(p.gidListInput(), GID_List(GID_List::gidListAlgorithm()));
    EXPECT_TRUE(p.gidDonor().isEmpty());

    // A parameter source afterwards clears the address and its list.
    p.setGidSource(GID_Par(0, 8));
    EXPECT_TRUE(p.gidInput().isEmpty());
    EXPECT_TRUE(p.gidListInput().isEmpty());

    // Each kind of address keeps the list in which its object lives.
    const struct {
        GID_Input address;
        CGID_List list;
    } addresses[] = {
        {GID_Input(2, 0xFF, 0xFFFF), complex->gidListOwner},
        {GID_Input(2, 4, 0xFFFF), module->gidListOwner},
        {GID_Input(2, 4, 17), module->gidListInput},
    };
    for (const auto& a : addresses) {
        SCOPED_TRACE(a.address.toString().toStdString());
        p.setGidSource(a.address);
        EXPECT_EQ(p.gidSource(), GID_Source(a.address));
        EXPECT_EQ(p.gidListInput(), GID_List(a.list));
        EXPECT_TRUE(p.gidDonor().isEmpty());
    }
    // Guards the table above: if the two lists were equal, the rows for a module and an input
    // could not tell a right list from a wrong one.
    EXPECT_NE(GID_List(module->gidListInput), GID_List(module->gidListOwner));

    p.setGidSource(GID_Source());
    EXPECT_TRUE(p.gidSource().isEmpty());
    EXPECT_TRUE(p.gidInput().isEmpty());

    // A record that holds both a donor and an address has no valid source.
    parameter->gidDonor = CGID_Par(0, 1);
    parameter->gidInput = CGID_Input(2, 4, 17);
    EXPECT_FALSE(p.isValidGidSource());
    EXPECT_TRUE(p.gidSource().isEmpty());
}

TEST_F(ParameterSource, AnAddressWithoutItsObjectIsNotKept)
{
    MessageCapture log;
    SourceFields p(parameter);
    // Complex 9 and module 2.9 were not seeded. The third address names an input, but the lookup
    // already fails at its module, so the message speaks of the module. The three texts differ, so
    // a message left from an earlier row cannot satisfy a later one.
    const struct {
        GID_Input address;
        const char* message;
    } cases[] = {
        {GID_Input(9, 0xFF, 0xFFFF), "Can't find describe complex Комплекс 9"},
        {GID_Input(2, 9, 0xFFFF), "Can't find describe module Модуль 2.9"},
        {GID_Input(2, 9, 1), "Can't find describe module for input Вход 2.9.1"},
    };
    for (const auto& c : cases) {
        p.setGidSource(c.address);
        EXPECT_TRUE(p.gidInput().isEmpty());
        EXPECT_TRUE(p.gidListInput().isEmpty());
        EXPECT_TRUE(log.anyContains(QString::fromUtf8(c.message))) << c.message;
    }
}

TEST_F(ParameterSource, LinkingWritesTheSourceObjectsAndTheParameter)
{
    DescribeParameter p(parameter);
    EXPECT_TRUE(p.connectToSource(GID_Input(2, 4, 17)));
    // The live record is read before `committed` replaces it with the stored image, so both the
    // memory and the store are checked.
    EXPECT_EQ(GID_Par(input->gidParameter), GID_Par(0, 100));
    EXPECT_EQ(GID_Par(committed(input).gidParameter), GID_Par(0, 100));
    EXPECT_EQ(GID_Input(committed(parameter).gidInput), GID_Input(2, 4, 17)) << "written back too";

    // The same source again changes nothing.
    QString reason;
    // Linking to the current source is reported as a refusal with a reason, not as a success that
    // did nothing.
    EXPECT_FALSE(p.connectToSource(GID_Input(2, 4, 17), &reason));
    EXPECT_FALSE(reason.isEmpty());

    // Moving to another input takes the link from the first.
    p.setSourceInfo("old info");
    // Both ends are checked after the move: input 17 must lose 0.100 and input 18 must gain it. A
    // successful link also empties the source info, which described the old source.
    EXPECT_TRUE(p.connectToSource(GID_Input(2, 4, 18)));
    EXPECT_TRUE(GID_Par(committed(input).gidParameter).isEmpty());
    EXPECT_EQ(GID_Par(committed(other).gidParameter), GID_Par(0, 100));
    EXPECT_EQ(p.sourceInfo(), "");

    // Complexes and modules carry the parameter as their diagnostic one.
    EXPECT_TRUE(p.connectToSource(GID_Input(2, 0xFF, 0xFFFF)));
    EXPECT_TRUE(GID_Par(committed(other).gidParameter).isEmpty());
    EXPECT_EQ(GID_Par(committed(complex).gidDiagParameter), GID_Par(0, 100));
    EXPECT_TRUE(p.connectToSource(GID_Input(2, 4, 0xFFFF)));
    EXPECT_TRUE(GID_Par(committed(complex).gidDiagParameter).isEmpty());
    EXPECT_EQ(GID_Par(committed(module).gidDiagParameter), GID_Par(0, 100));

    // A parameter or an algorithm has nothing to link.
    EXPECT_TRUE(p.connectToSource(GID_Algorithm(3u)));
    EXPECT_TRUE(GID_Par(committed(module).gidDiagParameter).isEmpty());
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Algorithm(3u)));

    EXPECT_TRUE(p.connectToSource(GID_Input(2, 4, 17)));
    // Disconnecting clears the link in the input and the address in the parameter, and both
    // changes reach the store.
    EXPECT_TRUE(p.disconnectFromSource());
    EXPECT_TRUE(GID_Par(committed(input).gidParameter).isEmpty());
    EXPECT_TRUE(p.gidSource().isEmpty());
    EXPECT_TRUE(GID_Input(committed(parameter).gidInput).isEmpty());
}

TEST_F(ParameterSource, ARefusedSourceObjectLeavesEverythingAsItWas)
{
    DescribeParameter p(parameter);
    ASSERT_TRUE(p.connectToSource(GID_Input(2, 4, 17)));

    // Inputs 17 and 18 live in the same list, so neither the release of the old link nor the
    // writing of the new one can go through.
    store().refuseChanges(module->gidListInput, "inputs locked");
    QString reason;
    EXPECT_FALSE(p.connectToSource(GID_Input(2, 4, 18), &reason));
    EXPECT_EQ(reason, "inputs locked");
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Input(2, 4, 17)));
    EXPECT_EQ(GID_Par(input->gidParameter), GID_Par(0, 100));
    EXPECT_TRUE(GID_Par(other->gidParameter).isEmpty());
    EXPECT_EQ(GID_Input(committed(parameter).gidInput), GID_Input(2, 4, 17));

    // The old link was written and is written back when the new one is refused.
    store().acceptChanges();
    // The module's record lives in its complex's list, so input 17 can still be written and just
    // the new link to module 2.4 fails.
    store().refuseChanges(complex->gidListModule, "modules locked");
    EXPECT_FALSE(p.connectToSource(GID_Input(2, 4, 0xFFFF), &reason));
    EXPECT_EQ(reason, "modules locked");
    EXPECT_EQ(GID_Par(committed(input).gidParameter), GID_Par(0, 100));
    EXPECT_TRUE(GID_Par(committed(module).gidDiagParameter).isEmpty());
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Input(2, 4, 17)));
}

TEST_F(ParameterSource, ARefusedParameterPutsTheSourceObjectsBack)
{
    DescribeParameter p(parameter);
    ASSERT_TRUE(p.connectToSource(GID_Input(2, 4, 17)));
    // This edit is left unwritten on purpose; the last check needs it to survive the failed link.
    p.setShortName("pending");

    // Both inputs accept their changes and the parameter is refused, so two finished writes have
    // to be undone: 17 gets 0.100 back and 18 is emptied again.
    store().refuseChanges(CGID_List::GID_ListOfParameter, "parameters locked");
    QString reason;
    EXPECT_FALSE(p.connectToSource(GID_Input(2, 4, 18), &reason));
    EXPECT_EQ(reason, "parameters locked");
    EXPECT_EQ(GID_Par(committed(input).gidParameter), GID_Par(0, 100));
    EXPECT_TRUE(GID_Par(committed(other).gidParameter).isEmpty());
    EXPECT_EQ(p.gidSource(), GID_Source(GID_Input(2, 4, 17)));
    // Read from `p` and not through `committed(parameter)`, which would itself drop the unwritten
    // name.
    EXPECT_EQ(p.shortName(), "pending") << "the caller's edit in memory stays";
}

TEST_F(ParameterSource, AnInputTakenOverByAnotherParameterKeepsThatLink)
{
    DescribeParameter p(parameter);
    ASSERT_TRUE(p.connectToSource(GID_Input(2, 4, 17)));
    DescribeParameter second(addParameter(0, 101, "Q"));
    // The second parameter may take an input that is already linked. Input 17 now names 0.101,
    // while 0.100 has not been told and still holds 17 as its source.
    ASSERT_TRUE(second.connectToSource(GID_Input(2, 4, 17)));
    EXPECT_EQ(GID_Par(input->gidParameter), GID_Par(0, 101));

    // Disconnecting 0.100 succeeds but must leave the input alone, as the link stored there is no
    // longer its own.
    EXPECT_TRUE(p.disconnectFromSource());
    EXPECT_EQ(GID_Par(committed(input).gidParameter), GID_Par(0, 101));
}

TEST_F(ParameterSource, ANewParameterIsLinkedInMemoryUntilItIsAppended)
{
    DescribeParameterDummy fresh;
    fresh.initDescribeAnalog();
    // The identifier has to be set before linking, since it is what the input's record stores.
    fresh.setGid(GID_Par(0, 200));
    fresh.setSourceInfo("x");
    EXPECT_TRUE(fresh.connectToSource(GID_Input(2, 4, 17)));
    EXPECT_EQ(fresh.gidSource(), GID_Source(GID_Input(2, 4, 17)));
    EXPECT_EQ(fresh.sourceInfo(), "");
    // The input is written to the store at once, although parameter 0.200 is in no list yet.
    EXPECT_EQ(GID_Par(committed(input).gidParameter), GID_Par(0, 200));
}
