// A module's "delete" option on a store of the test's own: it empties the module's inputs (and
// with "parameters" deletes the parameters they fed) once, and leaves the option bare.
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/storefixture.h"
#include "dataserver/supervision/recorditems.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace storetest;

namespace {

// Runs RunModuleDeleteCommand on records built in an opened store and checks what is left of the
// module's option, its inputs and the parameters bound to them. SetUp opens the store and adds one
// unbound parameter; each case then adds a complex with a module, binds two parameters to its
// first two inputs and runs the command twice. One store serves the whole table, so what earlier
// cases leave behind is still there in later ones and parameter numbers must not repeat.
constexpr std::uint16_t kStation = 2;

class ModuleDelete : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        setStation(kStation);
        Open();
        ASSERT_NE(AddParameter(100, CGID_Input()), nullptr); // fed by no input: always stays
    }
    // The input is bound in a second step, as a committed change to the record that Add returned,
    // not to the local image. Returns null when Add fails, which the callers assert on.
    CDescribeOfParameter* AddParameter(std::uint16_t number, CGID_Input input)
    {
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(kStation, number);
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->status |= CDescribe::StatusEnableWork;
        auto* rec = static_cast<CDescribeOfParameter*>(Add(CGID_List::GetGID_ListOfParameter(), p.record));
        if (rec)
            Change(CGID_List::GetGID_ListOfParameter(), rec, [&] { rec->gidInput = input; });
        return rec;
    }
    // The callback edits the record in place, so it runs between Lock and Unlock, and CommitRecord
    // has to come after it to cover the new contents.
    void Change(const CGID_List& list, CDescribe* rec, const std::function<void()>& change)
    {
        CInterListItem* l = List(list);
        l->Lock();
        change();
        l->CommitRecord(rec, 1);
        l->Unlock();
    }
    // A complex with one module of three inputs; the module's options are `options`.
    CDescribeOfModul* AddModule(const char* options)
    {
        Image c(IDI_EDescribeOfComplex);
        auto* complex = static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
        if (!complex)
            return nullptr;
        Image m(IDI_EDescribeOfModul);
        m.as<CDescribeOfModul>()->type = EInterface(751);
        // No input is added by hand: with this count set, the test finds three records in the
        // module's gidListInput once the module has been added.
        m.as<CDescribeOfModul>()->countInput = 3;
        auto* module = static_cast<CDescribeOfModul*>(Add(complex->gidListModule, m.record));
        if (module)
            Change(complex->gidListModule, module,
                   [&] { std::snprintf(module->options, sizeof module->options, "%s", options); });
        return module;
    }
    CDescribeOfParameter* Parameter(std::uint16_t number)
    {
        CStoreLockGuard hold;
        return static_cast<CDescribeOfParameter*>(CRecordStore::FindObject(CGID_Par(kStation, number).AsValue(), 0));
    }
};

TEST_F(ModuleDelete, TheOptionEmptiesTheModuleOnceAndLeavesItBare)
{
    // runs is the expected return value and after the whole option text. Only the value of the
    // option goes: "/a=1 /delete=parameters /b=2" becomes "/a=1 /delete /b=2". Case does not
    // matter on reading, and "/DELETE=Inputs" is written back as "/delete"; an unknown value such
    // as "other" leaves text and records alone.
    struct Case {
        const char* options;
        bool runs;
        bool parametersGo;
        const char* after;
    } cases[] = {
        {"/delete=inputs", true, false, "/delete"},
        {"/a=1 /delete=parameters /b=2", true, true, "/a=1 /delete /b=2"},
        {"/DELETE=Inputs", true, false, "/delete"},
        {"/delete=inputs,parameters", true, true, "/delete"},
        {"/delete=other", false, false, "/delete=other"},
        {"/delete", false, false, "/delete"},
        {"/x=1", false, false, "/x=1"},
    };
    // Each case takes two numbers, 1 and 2, then 3 and 4, up to 13 and 14 for the seventh, so none
    // meets a surviving parameter or number 100.
    std::uint16_t base = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CDescribeOfModul* module = AddModule(c.options);
        ASSERT_NE(module, nullptr);
        const std::vector<CDescribe*> inputs = Records(module->gidListInput);
        ASSERT_EQ(inputs.size(), 3u);
        // The identifiers are copied before the command runs, because the input records are gone
        // afterwards. The third input feeds no parameter.
        const CGID_Input first = static_cast<CDescribeOfInput*>(inputs[0])->gid;
        const CGID_Input second = static_cast<CDescribeOfInput*>(inputs[1])->gid;
        ASSERT_NE(AddParameter(base, first), nullptr);
        ASSERT_NE(AddParameter(base + 1, second), nullptr);

        std::vector<DWORD> released;
        EXPECT_EQ(RunModuleDeleteCommand(module, [&](DWORD a) { released.push_back(a); }), c.runs);
        EXPECT_STREQ(module->options, c.after);
        EXPECT_EQ(Records(module->gidListInput).size(), c.runs ? 0u : 3u);
        if (c.runs) {
            // Comparing with a list of one element also proves that the callback came exactly
            // once, with the module's own identifier.
            EXPECT_EQ(released, std::vector<DWORD>{module->gid.AsValue()});
            // The inputs are numbered from 0 again.
            EXPECT_EQ(List(module->gidListInput)->NextId(), module->gid.AsValue() & 0xFFFFu);
        } else {
            EXPECT_TRUE(released.empty());
        }
        for (std::uint16_t n : {base, static_cast<std::uint16_t>(base + 1)}) {
            CDescribeOfParameter* p = Parameter(n);
            if (c.parametersGo) {
                EXPECT_EQ(p, nullptr) << n;
                continue;
            }
            ASSERT_NE(p, nullptr) << n;
            // An emptied module leaves a surviving parameter without an input; a command that did
            // not run leaves the binding as it was. The parameter stays enabled for work either
            // way.
            EXPECT_EQ(p->gidInput.IsEmpty(), c.runs) << n;
            EXPECT_TRUE(p->isEnableWork()) << n;
        }
        // Number 100 is the highest one present, so 101 is next. The gap left by the deleted pair,
        // 3 and 4 in the second case, is not filled.
        if (c.parametersGo)
            EXPECT_EQ(List(CGID_List::GetGID_ListOfParameter())->NextId(), CGID_Par(kStation, 101).AsValue());
        ASSERT_NE(Parameter(100), nullptr);
        // Once run, never again.
        EXPECT_FALSE(RunModuleDeleteCommand(module, nullptr));
        base = static_cast<std::uint16_t>(base + 2);
    }
}

} // namespace
