// What the supervision does with a record beyond its runtime object: the one-shot commands of a
// parameter's command text, run once its object exists and never twice.
#include "dataserver/net/nettrace.h"
#include "dataserver/net/parameteracceptor.h"
#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/supervision/inputaddress.h"
#include "dataserver/supervision/recorditems.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"

#include <mutex>
#include <string>
#include <vector>

using namespace paramtest;
using runtime::detail::cp1251;

namespace {

// Checks how option and command texts in parameter and station records are applied, mostly by
// comparing a record before and after the call. Some tests call ApplyParameterCommands on a record
// that was never added, which isolates the command itself; others go through records.Add, where
// the loader runs the commands and the runtime object, tree node and write counts can be checked
// too. The later fixtures cover the diagnostic address text and the settings a station takes from
// its own record. Those settings reach process-wide values, which have to be put back after each
// test.
class RecordItems : public Runtime {
protected:
    // The trace hook is set before any record is added, so lines traced while the neighbours load
    // are collected as well. The lock guards the list between the hook and Traced.
    void SetUp() override
    {
        Runtime::SetUp();
        nettrace::SetNetTraceHook([this](const std::string&, const std::string& text) {
            std::lock_guard hold(m_linesLock);
            m_lines.push_back(text);
        });
        // The neighbours the commands look at: a source parameter, a parameter whose identifier
        // is taken, and inputs of module 1.1 that name parameters (or none).
        CDescribeOfParameter* source = NewAnalog(1, 9);
        std::snprintf(source->name, sizeof source->name, "Source");
        std::snprintf(source->shortName, sizeof source->shortName, "Src");
        records.Add(source);
        records.Add(NewAnalog(1, 8));
        // Parameters 1.20 and 1.21 have no records, so those identifiers are free to take, while
        // 1.8 is already in use. In the service cases an input of type 851 turns the parameter
        // into type 56, and one of type 852 into type 57.
        AddInput(CGID_Input(1, 1, 3), 851, CGID_Par(1, 20));
        AddInput(CGID_Input(1, 1, 4), 852, CGID_Par(1, 21));
        AddInput(CGID_Input(1, 1, 6), 851, CGID_Par());
        AddInput(CGID_Input(1, 1, 7), 851, CGID_Par(1, 8));
    }
    // The hook captures this fixture, so it is removed before the base tears the runtime down;
    // otherwise a late trace line could reach a fixture that is going away.
    void TearDown() override
    {
        nettrace::SetNetTraceHook(nullptr);
        Runtime::TearDown();
    }
    void AddInput(CGID_Input at, int type, CGID_Par parameter)
    {
        auto* in = static_cast<CDescribeOfInput*>(CDescribe::CreateDescribe(IDI_EDescribeOfInput));
        in->gid = at;
        in->type = static_cast<EInterface>(type);
        in->gidParameter = parameter;
        records.Add(in);
    }
    // Looks for a part of a line among everything traced since SetUp, so a test should search for
    // text that its own step alone produces.
    bool Traced(const std::string& part)
    {
        std::lock_guard hold(m_linesLock);
        for (const std::string& line : m_lines)
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    std::mutex m_linesLock;
    std::vector<std::string> m_lines;
};

// The offset counts bytes from the start of the record. A reference is returned so that the tests
// can both set the flag and read it back.
std::uint8_t& FormatFlag(CDescribeOfParameter* p)
{
    return reinterpret_cast<std::uint8_t*>(p)[kDiscreteFormatFlagOffset];
}

TEST_F(RecordItems, CommandsTakeEffectOnceAndRewriteTheirText)
{
    // changed is the expected return value; the last fields are the record afterwards. For
    // "/ss=1.9" the donor becomes 1.9, the name is taken from that record and the text turns into
    // "/s=1.9"; for "/ss=3.4", which has no record, the donor is still set but the name stays. A
    // refused command keeps its text. "/type=outflow /x" would need 16 characters and is cut to
    // 15, which drops the x.
    struct Case {
        const char* what;
        std::uint32_t type;
        const char* command;
        CGID_Input input;
        bool changed;
        CGID_Par gid;
        CGID_Par donor;
        std::uint32_t typeAfter;
        const char* textAfter;
        const char* nameAfter;
    } cases[] = {
        {"new identifier", 56, "/sd=1.7", {}, true, {1, 7}, {}, 56, "/id=1.7", "P1.5"},
        {"identifier of another station", 56, "/sd=2.7", {}, false, {1, 5}, {}, 56, "/sd=2.7", "P1.5"},
        {"identifier another record has", 56, "/sd=1.8", {}, false, {1, 5}, {}, 56, "/sd=1.8", "P1.5"},
        {"unreadable identifier", 56, "/sd=abc", {}, false, {1, 5}, {}, 56, "/sd=abc", "P1.5"},
        {"command in capitals", 56, "/SD=1.7", {}, true, {1, 7}, {}, 56, "/id=1.7", "P1.5"},
        {"source with its names", 56, "/ss=1.9", {}, true, {1, 5}, {1, 9}, 56, "/s=1.9", "Source"},
        {"source without a record", 56, "/ss=3.4", {}, true, {1, 5}, {3, 4}, 56, "/s=3.4", "P1.5"},
        {"its own identifier as source", 56, "/ss=1.5", {}, false, {1, 5}, {}, 56, "/ss=1.5", "P1.5"},
        {"type discrete", 56, "/se=discret", {}, true, {1, 5}, {}, 57, "/type=discret", "P1.5"},
        {"type it has", 56, "/se=analog", {}, false, {1, 5}, {}, 56, "/se=analog", "P1.5"},
        {"type outflow, cut to the field", 56, "/se=outflow /x", {}, true, {1, 5}, {}, 54, "/type=outflow /", "P1.5"},
        {"unknown type", 56, "/se=bool", {}, false, {1, 5}, {}, 56, "/se=bool", "P1.5"},
        {"from an analog input", 57, "/service=set", {1, 1, 3}, true, {1, 20}, {}, 56, "/service=ok", "P1.5"},
        {"from a discrete input", 56, "/service=set", {1, 1, 4}, true, {1, 21}, {}, 57, "/service=ok", "P1.5"},
        {"input naming no parameter", 57, "/service=set", {1, 1, 6}, false, {1, 5}, {}, 57, "/service=set", "P1.5"},
        {"input naming a taken one", 57, "/service=set", {1, 1, 7}, false, {1, 5}, {}, 57, "/service=set", "P1.5"},
        {"not bound to an input", 57, "/service=set", {}, false, {1, 5}, {}, 57, "/service=set", "P1.5"},
        {"service done", 57, "/service=ok", {1, 1, 3}, false, {1, 5}, {}, 57, "/service=ok", "P1.5"},
        {"no command", 56, "", {}, false, {1, 5}, {}, 56, "", "P1.5"},
    };
    for (const Case& c : cases) {
        // Every case starts from a fresh parameter 1.5 that is not added to records, so the loader
        // cannot run the command before the call under test does.
        CDescribeOfParameter* p = NewParameter(1, 5, c.type);
        std::snprintf(p->reservedText132, sizeof p->reservedText132, "%s", c.command);
        p->gidInput = c.input;
        EXPECT_EQ(ApplyParameterCommands(p, *tree, records), c.changed) << c.what;
        EXPECT_EQ(p->gid.AsValue(), c.gid.AsValue()) << c.what;
        EXPECT_EQ(p->gidDonor.AsValue(), c.donor.AsValue()) << c.what;
        EXPECT_EQ(p->type, c.typeAfter) << c.what;
        EXPECT_STREQ(p->reservedText132, c.textAfter) << c.what;
        EXPECT_STREQ(p->name, c.nameAfter) << c.what;
        // What took effect is gone from the text: a second run changes nothing.
        EXPECT_FALSE(ApplyParameterCommands(p, *tree, records)) << c.what;
        // The record was never handed to records, so the case has to release it itself.
        CDescribe* made = p;
        CDescribe::ReleaseDescribe(made);
    }
}

TEST_F(RecordItems, HexOrBinaryDiscreteValuesLoseTheirFormatFlag)
{
    // Three things must hold together: type 57, units such as "hex16", "HEX" or "Bin8", and a flag
    // that is set. With "hex" and flag 0 there is nothing to clear, so no change is reported; type
    // 56 keeps its flag even with hex units.
    struct Case {
        std::uint32_t type;
        const char* units;
        std::uint8_t flag;
        bool changed;
    } cases[] = {
        {57, "hex16", 1, true}, {57, "HEX", 1, true}, {57, "Bin8", 1, true}, {57, "dec", 1, false},
        {57, "", 1, false},     {57, "hex", 0, false}, {56, "hex", 1, false},
    };
    for (const Case& c : cases) {
        CDescribeOfParameter* p = NewParameter(1, 5, c.type);
        std::snprintf(p->units, sizeof p->units, "%s", c.units);
        FormatFlag(p) = c.flag;
        EXPECT_EQ(ApplyParameterCommands(p, *tree, records), c.changed) << c.units << " " << c.type;
        EXPECT_EQ(FormatFlag(p), c.changed ? 0 : c.flag) << c.units;
        CDescribe* made = p;
        CDescribe::ReleaseDescribe(made);
    }
}

TEST_F(RecordItems, OptionTextsLoseTheirOptionsWhole)
{
    // The key must match whole, so "copy" leaves "/copyreg=1" alone, and an option must not follow
    // directly on other text, so "a/copy=1" stays. Case is ignored and repeated options all go.
    // One separating space goes with the option: "/link=2 /copy=1 /x=3" becomes "/link=2 /x=3".
    struct Case {
        const char* text;
        const char* key;
        bool removed;
        const char* after;
    } cases[] = {
        {"/copy=1 /link=2", "copy", true, "/link=2"},
        {"/link=2 /copy=1", "copy", true, "/link=2"},
        {"/link=2 /copy=1 /x=3", "copy", true, "/link=2 /x=3"},
        {"/copyreg=1 /copy=1", "copy", true, "/copyreg=1"},
        {"/COPY=1", "copy", true, ""},
        {"/copy=1 /copy=2", "copy", true, ""},
        {"a/copy=1", "copy", false, "a/copy=1"},
        {"/link=2", "copy", false, "/link=2"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        EXPECT_EQ(RemoveOption(text, c.key), c.removed) << c.text;
        EXPECT_EQ(text, c.after) << c.text;
    }
}

// The loader runs the commands once the object exists; a new identifier moves the object and the
// node, and the change is told to the record's list.
TEST_F(RecordItems, ANewIdentifierMovesTheRuntimeObject)
{
    // Serves as the yardstick: a parameter without commands shows how many writes loading and
    // changing cause by themselves.
    CDescribeOfParameter* plain = records.Add(NewAnalog(1, 6));
    CDescribeOfParameter* p = NewAnalog(1, 5);
    // The command has to be in the record before Add, since the loader runs it during that call.
    std::snprintf(p->reservedText132, sizeof p->reservedText132, "/sd=1.7");
    records.Add(p);
    EXPECT_EQ(p->gid.AsValue(), CGID_Par(1, 7).AsValue());
    EXPECT_STREQ(p->reservedText132, "/id=1.7");
    // Written more often than a parameter without commands (its object's marks): the change is told.
    const int written = records.writes[p];
    EXPECT_GT(written, records.writes[plain]);
    // The object must be found under the new identifier alone; an entry left under 1.5 would let
    // two identifiers lead to one parameter.
    EXPECT_NE(loader->ObjectOf(RecordParameter, CGID_Par(1, 7).AsValue()), nullptr);
    EXPECT_EQ(loader->ObjectOf(RecordParameter, CGID_Par(1, 5).AsValue()), nullptr);
    // The old node may remain in the tree, but then it must no longer hold a record.
    CTreeObjectNode* old = tree->FindParameterNode(CGID_Par(1, 5).AsValue());
    EXPECT_TRUE(old == nullptr || old->Record() == nullptr);
    ASSERT_NE(Node(p), nullptr);
    EXPECT_EQ(Node(p)->Record(), p);
    EXPECT_TRUE(Traced("sd 1.7"));

    // A later change runs nothing again.
    const int plainWritten = records.writes[plain];
    records.Changed(plain);
    records.Changed(p);
    // Only the growth since the first load is compared. If the command ran again, p would be
    // written more often than the plain parameter for the same change.
    EXPECT_EQ(records.writes[p] - written, records.writes[plain] - plainWritten);
    EXPECT_EQ(p->gid.AsValue(), CGID_Par(1, 7).AsValue());
}

TEST_F(RecordItems, AParameterWithoutIdentifierIsTracedAndNeverServed)
{
    // An identifier with 0xFFFF in both halves counts as none, which is the condition the trace
    // line reports.
    CDescribeOfParameter* p = NewAnalog(0xFFFF, 0xFFFF);
    std::snprintf(p->name, sizeof p->name, "Lost");
    records.Add(p);
    // The expected text is converted to code page 1251 because the trace line carries those bytes;
    // a plain UTF-8 literal would not match.
    EXPECT_TRUE(Traced(std::string(cp1251(u8"Обнаружен параметр с GID==NULL  name=<Lost>").data())));
    EXPECT_EQ(loader->ObjectOf(RecordParameter, p->gid.AsValue()), nullptr);
    // The record is not written at all, and a later change does not give it an object either.
    EXPECT_EQ(records.writes[p], 0);
    records.Changed(p);
    EXPECT_EQ(loader->ObjectOf(RecordParameter, p->gid.AsValue()), nullptr);
}

// While the station's alarm switch is off, a parameter without commands takes its own options.
TEST_F(RecordItems, OwnAlarmAndBlinkOptionsApplyWhileTheStationSwitchIsOff)
{
    // alert and blink are the permissions expected on the object. With the station switch at 0 the
    // text decides, and an option that is missing counts as 0.
    struct Case {
        int stationAlarm;
        const char* text;
        int alert, blink;
    } cases[] = {
        {0, "/alarm=1", 1, 0},
        {0, "/blink=1", 0, 1},
        {0, "/alarm=0", 0, 0},
        {0, "", 0, 0},
        {1, "/alarm=1", 7, 7}, // the station decides: the object keeps what it had
    };
    // The records stay loaded from case to case, so each takes its own number, 30 to 34.
    std::uint16_t number = 30;
    for (const Case& c : cases) {
        // The switch must be set before Add, because the parameter's options are applied while it
        // loads.
        tree->SetAlarm(c.stationAlarm);
        CDescribeOfParameter* p = NewAnalog(1, number++);
        std::snprintf(p->reservedText132, sizeof p->reservedText132, "%s", c.text);
        records.Add(p);
        auto* object = Object(p);
        ASSERT_NE(object, nullptr);
        auto* parameter = static_cast<CParameter*>(QueryAs<CInterParameter>(object, kIdParameter));
        ASSERT_NE(parameter, nullptr);
        // 7 is a value the options in the table never produce. If the change applied "/alarm=1" in
        // spite of the station switch, the alert permission would drop from 7 to 1.
        if (c.stationAlarm) {
            parameter->SetAlertPermission(7);
            parameter->SetBlinkPermission(7);
            records.Changed(p);
        }
        EXPECT_EQ(parameter->AlertPermission(), c.alert) << c.text;
        EXPECT_EQ(parameter->BlinkPermission(), c.blink) << c.text;
        // Gives back the reference obtained by the query above.
        parameter->ReleaseObject();
    }
}

} // namespace

namespace {

TEST(DiagnosticAddressText, NamesTheComplexOrTheComplexAndModule)
{
    // Both names are longer than the 29 characters each part may have, so the longest text
    // expected is 29 + 1 + 29 = 59 characters.
    const std::string longC(40, 'c');
    const std::string longM(40, 'm');
    struct Case {
        const char* complex;
        const char* module;
        std::string text;
    } cases[] = {
        {"plcA", nullptr, "plcA"},
        {"plcA  \t", nullptr, "plcA"},
        {"plcA", "mod1 ", "plcA.mod1"},
        {nullptr, "mod1", "plc??.mod1"},
        {"", "mod1", "mod1"},
        {longC.c_str(), nullptr, std::string(29, 'c')},
        {longC.c_str(), longM.c_str(), std::string(29, 'c') + "." + std::string(29, 'm')},
    };
    // A null complex is replaced in the message, since a null character pointer must not be
    // streamed.
    for (const Case& c : cases)
        EXPECT_EQ(DiagnosticAddressText(c.complex, c.module), c.text) << (c.complex ? c.complex : "null");
}

} // namespace

namespace {

class StationSettings : public Runtime {
protected:
    // The station number and the refusal setting are static and outlive the fixture, so both are
    // set back to 1 before later tests rely on them.
    void TearDown() override
    {
        CGID_UserUlvo::CurUserUlvo = 1;
        CDescribeOfParameter::SetTranslateRefusal(1);
        Runtime::TearDown();
    }
};

TEST_F(StationSettings, TheOwnStationsRecordSetsTheSwitchesAndConsumesItsCopyOptions)
{
    const std::string guid = std::string("/guid=") + solution::GetScada();
    // self is the running station and open tells whether the parameters are already open. Without
    // "/alarm" or "/blink" the switch becomes 1. "/guid=?" is filled in with the value from
    // solution::GetScada(), while "/guid=x" stays as it is. The copy values are reported even
    // where the options remain in the text.
    struct Case {
        std::uint16_t self;
        bool open;
        const char* options;
        int alarm, blink;
        std::string after;
        std::uint32_t activeAfter;
        const char *copy, *copyreg, *copyclient;
    } cases[] = {
        {1, false, "/alarm=0 /blink=0", 0, 0, "/alarm=0 /blink=0", 0, "", "", ""},
        {1, false, "/link=3", 1, 1, "/link=3", 0, "", "", ""},
        {1, false, "/guid=? /link=3", 1, 1, guid + " /link=3", 0, "", "", ""},
        {1, false, "/guid=x", 1, 1, "/guid=x", 0, "", "", ""},
        // Before the parameters are open every copy option goes; on station 1 afterwards none.
        {1, false, "/copy=1 /copyreg=1 /copyclient=0 /link=3", 1, 1, "/link=3", 0, "1", "1", "0"},
        {1, true, "/copy=1 /copyreg=1 /copyclient=0 /link=3", 1, 1, "/copy=1 /copyreg=1 /copyclient=0 /link=3", 0, "1",
         "1", "0"},
        // Another station keeps its copy flag once the parameters are open, and its state word.
        {2, true, "/copy=1 /copyreg=1 /copyclient=1", 1, 1, "/copy=1", 2, "1", "1", "1"},
        {2, false, "/copy=1 /copyclient=1 /alarm=0", 0, 1, "/alarm=0", 2, "1", "", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        CGID_UserUlvo::CurUserUlvo = c.self;
        auto* s = static_cast<CDescribeOfStation*>(CDescribe::CreateDescribe(IDI_EDescribeOfStation));
        // The record carries the same number as CurUserUlvo above, which makes it the running
        // station's own record.
        s->gid = c.self;
        s->isActive = 2;
        // This 0 and the group 7 below are expected back from GetTranslateRefusal and OwnGroupUser
        // after the call.
        s->isShowRefusal = 0;
        s->gidUserGroup = 7;
        std::snprintf(s->options, sizeof s->options, "%s", c.options);
        // Starts both switches at 5, which no case expects, so a switch that was not written would
        // show.
        tree->SetAlarm(5);
        tree->SetBlink(5);
        StationCopyOptions copy;
        const bool changed = ApplyStationSettings(s, *tree, c.open, &copy);
        // A changed state word counts as well as a changed text. On station 1 the word goes from 2
        // to 0, so "/link=3" is reported as changed although its text is the same.
        EXPECT_EQ(changed, c.after != c.options || c.activeAfter != 2);
        EXPECT_EQ(tree->Alarm(), c.alarm);
        EXPECT_EQ(tree->Blink(), c.blink);
        EXPECT_EQ(std::string(s->options), c.after);
        EXPECT_EQ(s->isActive, c.activeAfter);
        EXPECT_EQ(copy.copy, c.copy);
        EXPECT_EQ(copy.registrators, c.copyreg);
        EXPECT_EQ(copy.clients, c.copyclient);
        EXPECT_EQ(CDescribeOfParameter::GetTranslateRefusal(), 0);
        // The second application below passes no place for the copy values, so null must be
        // accepted there. It runs with the parameters open in every case, and the "/copy=1" that
        // station 2 keeps must not count as a change.
        EXPECT_EQ(OwnGroupUser(), 7);
        // Applied again, nothing more changes.
        EXPECT_FALSE(ApplyStationSettings(s, *tree, true, nullptr));
        CDescribe* made = s;
        CDescribe::ReleaseDescribe(made);
    }
}

} // namespace
