// OutflowEventFeeder on the in-memory data server: state changes of attached parameters become
// events of their outflow parameter, fired in vectors of at most 50; closing and reopening the
// outflow parameter, moving a parameter to another outflow parameter, and the station filter.
#include "history/testing/historytesting.h"
#include "runtime/aids/parameter.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "tests/support/inmemoryrecorder.h"

#include <cstring>
#include <memory>
#include <vector>

using namespace historytest;

namespace {

// A line of any trace page (the common, thread and child pages).
bool anyTrace(const char* part) { return traced(part) || viewerrecorder::anyLineContains(part); }
int countLines(const char* part)
{
    int n = countTraced(part);
    for (const auto& line : viewerrecorder::lines())
        n += line.text.find(part) != std::string::npos || line.text2.find(part) != std::string::npos;
    return n;
}

constexpr LONGLONG kSecond = 10000000;

// A subscriber of an outflow parameter that records the vectors fired into it.
class Watch : public CParameter {
public:
    explicit Watch(inmemory::Recorder& r) : recorder(r) {}
    ~Watch() override { Release(); }
    int AfterCreate(void* user) override
    {
        m_pParameter->SetMode(ParamModeValue | ParamModeVector);
        m_pParameter->SetReaction(recorder.window(), recorder.base(), 1);
        return CParameter::AfterCreate(user);
    }
    inmemory::Recorder& recorder;
};

class OutflowTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        UlvoRegister("OutflowEventFeeder");
        server = inmemory::createServer();
    }
    void TearDown() override
    {
        watch.reset();
        recorder.reset();
        if (owner) {
            owner->CloseInner();
            waitUntil([&] { return owner->GetInner()->DeviceIsOpen() == 0; });
            owner->ReleaseInnerDevice();
            owner.reset();
        }
        server->Release();
        HistoryTest::TearDown();
    }

    DWORD addParameter(std::uint16_t number, std::uint32_t type, std::uint32_t outflow, std::uint16_t station = kStation)
    {
        CDescribeOfParameter p{};
        CDescribeOfParameter::InitDescribe(&p);
        p.gid = CGID_Par(station, number);
        p.type = type;
        p.gidOutflow.AsRef() = outflow;
        char name[16];
        std::snprintf(name, sizeof name, "P%u", number);
        p.SetName(name);
        p.SetStatusBit(CDescribe::StatusEnableWork, true);
        if (type != CDescribeOfParameter::TypeOutflow && station == kStation)
            attached.push_back(number);
        return inmemory::store().add(CGID_List::GetGID_ListOfParameter(), p);
    }
    static std::uint32_t gid(std::uint16_t n) { return CGID_Par(kStation, n).AsValue(); }
    void fire(std::uint16_t n, LONGLONG t, std::uint8_t code)
    {
        inmemory::store().fire(inmemory::ObjectKind::Parameter, gid(n), CValueEvent(t, 0, code | 0x20, 0));
    }
    void start()
    {
        owner = std::make_unique<TestOwner>("Outflow");
        ASSERT_EQ(owner->OpenInner("OutflowEventFeeder"), 1);
        ASSERT_TRUE(waitUntil([&] { return owner->GetInner()->DeviceIsInitialize() == 1; }));
    }
    void watchOutflow(std::uint16_t n)
    {
        recorder = std::make_unique<inmemory::Recorder>(inmemory::Recorder::Role::Parameter, 1124);
        watch = std::make_unique<Watch>(*recorder);
        ASSERT_TRUE(watch->Create(CGID_Par(kStation, n), nullptr));
    }
    // Events fired into the watched outflow parameter so far, and the vectors they came in.
    std::vector<CValueEvent> fired(std::size_t* vectors = nullptr)
    {
        std::vector<CValueEvent> out;
        std::size_t n = 0;
        for (const auto& note : recorder->notes())
            if (note.offset == ParamVector || note.offset == ParamValue) {
                out.insert(out.end(), note.events.begin(), note.events.end());
                ++n;
            }
        if (vectors)
            *vectors = n;
        return out;
    }
    // Waits until `n` components live (the test's server and watch, the device's server and list,
    // and one per outflow object and attached parameter) and every attached parameter's component
    // hears what is fired: the device sets its reaction after the component is made, and a value
    // fired between the two reaches no one.
    bool subscribed(int n)
    {
        return pumpFor([this, n] {
            if (inmemory::store().liveComponents() < n)
                return false;
            for (std::uint16_t number : attached)
                if (inmemory::store().listeners(inmemory::ObjectKind::Parameter, gid(number)) == 0)
                    return false;
            return true;
        });
    }
    bool pumpFor(const std::function<bool()>& done)
    {
        return pumpUntil(done, std::chrono::seconds(30));
    }

    IUlvoServerData* server = nullptr;
    std::vector<std::uint16_t> attached; // parameters of this station given an outflow parameter
    std::unique_ptr<TestOwner> owner;
    std::unique_ptr<inmemory::Recorder> recorder;
    std::unique_ptr<Watch> watch;
};

TEST_F(OutflowTest, OnlyChangesOfTheStateCodeAreForwardedWithTheParametersIdentifier)
{
    addParameter(100, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    addParameter(1, CDescribeOfParameter::TypeAnalog, gid(100));
    addParameter(2, CDescribeOfParameter::TypeDiscrete, gid(100));
    watchOutflow(100);
    start();
    ASSERT_TRUE(subscribed(7));
    const LONGLONG t = LONGLONG(_Now());
    const std::uint8_t codes[] = {1, 1, 3, 0, 3, 1};
    for (int i = 0; i < 6; ++i)
        fire(1, t + i * kSecond, codes[i]);
    fire(2, t + 6 * kSecond, 2); // a first code other than 1 is a change
    ASSERT_TRUE(pumpFor([&] { return fired().size() >= 3; })) << "fired by the 1-s timer: " << fired().size();
    recorder->pumpFor(300);
    const auto got = fired();
    ASSERT_EQ(got.size(), 3u);
    std::vector<std::pair<LONGLONG, std::uint32_t>> seen;
    for (const CValueEvent& e : got)
        seen.push_back({LONGLONG(e.m_Time), std::uint32_t{e.m_Value}});
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen[0], std::make_pair(t + 2 * kSecond, gid(1))) << "the third event";
    EXPECT_EQ(seen[1], std::make_pair(t + 5 * kSecond, gid(1))) << "the sixth event";
    EXPECT_EQ(seen[2], std::make_pair(t + 6 * kSecond, gid(2)));
    for (const CValueEvent& e : got) {
        if (e.m_Value == gid(1) && LONGLONG(e.m_Time) == t + 2 * kSecond) {
            EXPECT_EQ(std::uint8_t(e.m_State), 3 | 0x20) << "time and state bits kept";
        }
    }
}

TEST_F(OutflowTest, FiftyEventsAreFiredAsOneVector)
{
    addParameter(100, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    addParameter(1, CDescribeOfParameter::TypeAnalog, gid(100));
    watchOutflow(100);
    start();
    ASSERT_TRUE(subscribed(6));
    const LONGLONG t = LONGLONG(_Now());
    fire(1, t, 1);
    for (int i = 1; i <= 120; ++i)
        fire(1, t + i * kSecond, i % 2 ? 4 : 1);
    ASSERT_TRUE(pumpFor([&] { return fired().size() >= 120; }));
    std::size_t vectors = 0;
    const auto got = fired(&vectors);
    EXPECT_EQ(got.size(), 120u);
    EXPECT_LE(vectors, 4u) << "in vectors of at most 50, not one by one";
    for (const auto& note : recorder->notes())
        EXPECT_LE(note.events.size(), 50u);
}

TEST_F(OutflowTest, ClosingTheOutflowParameterFiresWhatIsHeldAndReopeningResumes)
{
    const DWORD outflow = addParameter(100, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    addParameter(1, CDescribeOfParameter::TypeAnalog, gid(100));
    watchOutflow(100);
    start();
    ASSERT_TRUE(subscribed(6));
    const LONGLONG t = LONGLONG(_Now());
    fire(1, t, 4);
    inmemory::store().change(CGID_List::GetGID_ListOfParameter(), outflow,
                             [](CDescribe& r) { r.SetStatusBit(CDescribe::StatusEnableWork, false); });
    ASSERT_TRUE(pumpFor([&] { return anyTrace("OnClose"); }));
    ASSERT_TRUE(pumpFor([&] { return fired().size() == 1; })) << "the held event is fired at the close";
    tracerecorder::clear();
    viewerrecorder::clear();
    inmemory::store().change(CGID_List::GetGID_ListOfParameter(), outflow,
                             [](CDescribe& r) { r.SetStatusBit(CDescribe::StatusEnableWork, true); });
    ASSERT_TRUE(subscribed(6));
    fire(1, t + kSecond, 5);
    ASSERT_TRUE(pumpFor([&] { return fired().size() == 2; })) << "the attached parameter is subscribed again";
}

TEST_F(OutflowTest, AParameterMovesToTheOutflowParameterItNowNames)
{
    addParameter(100, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    addParameter(101, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    const DWORD p = addParameter(1, CDescribeOfParameter::TypeAnalog, gid(100));
    watchOutflow(101);
    start();
    ASSERT_TRUE(pumpFor([&] { return countLines("OnOpen") >= 2; }));
    inmemory::store().change(CGID_List::GetGID_ListOfParameter(), p,
                             [](CDescribe& r) { static_cast<CDescribeOfParameter&>(r).gidOutflow.AsRef() = CGID_Par(kStation, 101).AsValue(); });
    ASSERT_TRUE(pumpFor([&] { return anyTrace("VerifyDescribe"); }));
    fire(1, LONGLONG(_Now()), 4);
    ASSERT_TRUE(pumpFor([&] { return fired().size() == 1; }));
    EXPECT_EQ(std::uint32_t{fired()[0].m_Value}, gid(1));
}

TEST_F(OutflowTest, ParametersOfAnotherStationAreNotAttached)
{
    addParameter(100, CDescribeOfParameter::TypeOutflow, 0xFFFFFFFF);
    addParameter(1, CDescribeOfParameter::TypeAnalog, gid(100), 2);
    start();
    ASSERT_TRUE(pumpFor([&] { return anyTrace("OnOpen"); }));
    recorder = std::make_unique<inmemory::Recorder>(inmemory::Recorder::Role::Parameter, 1124);
    recorder->pumpFor(200);
    EXPECT_FALSE(anyTrace("CPar")) << "no subscriber for a parameter of station 2";
}

} // namespace
