// The registry of live vectors: refused double releases, unknown vectors, and the leak report.
#include "runtime/events/vector.h"
#include "runtime/events/vectorregistry.h"

#include "runtime/report.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace testing_events;

namespace {

// Stand as the source the registry asks whether leaks are to be reported: nonzero asks for the
// report, 0 keeps it silent.
int detectOn() { return 1; }
int detectOff() { return 0; }

// Formats the address with CString and %p, so it can be compared with the addresses in the
// reported texts. The pointer is not followed, so a released vector may be passed.
std::string pointerText(const void* p)
{
    CString s;
    s.Format("%p", p);
    return s.toStdString();
}

// Sets up heaps and registry for one scope. Destroying the registry is what produces the leak
// report, so a test that wants to read the report must declare its Capture outside this object's
// scope.
struct Installed {
    Installed()
    {
        runtime::createVectorHeaps();
        runtime::createVectorRegistry();
    }
    // Takes down in reverse order: the registry goes while the vectors it lists still have their
    // heaps, and the detect source is reset last because the report depends on it.
    ~Installed()
    {
        runtime::destroyVectorRegistry();
        runtime::destroyVectorHeaps();
        runtime::setDetectLeakVectorSource(nullptr);
    }
};

} // namespace

TEST(VectorRegistry, CountsLiveVectors)
{
    Installed installed;
    CVectorEvent* a = CVectorEvent::Create(4, "a");
    CVectorEvent* b = CVectorEvent::Create(4, "b");
    EXPECT_EQ(runtime::registeredVectorCount(), 2u);
    EXPECT_EQ(a->Check(), 1);
    // This is the vector's own Capture, which records a holder's name; it is unrelated to the
    // Capture class that collects reports.
    EXPECT_EQ(a->Capture("holder"), 1);
    CVectorEvent::Release(&a, "a");
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(runtime::registeredVectorCount(), 1u);
    CVectorEvent::Release(&b, "b");
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
}

TEST(VectorRegistry, SecondReleaseIsRefusedAndReported)
{
    Installed installed;
    Capture capture;
    CVectorEvent* v = CVectorEvent::Create(4, "first");
    // Release nulls just the pointer it is given, so this second one still names the released
    // vector.
    CVectorEvent* copy = v;
    CVectorEvent::Release(&v, "first");
    EXPECT_TRUE(capture.all().empty());
    CVectorEvent::Release(&copy, "again");
    EXPECT_NE(copy, nullptr); // left untouched
    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, Said::TraceCommon);
    EXPECT_EQ(said[0].color, 0x0000FFu);
    EXPECT_EQ(said[0].text, "again Try to delete " + pointerText(copy) + ".This Vector wasn't found");
}

TEST(VectorRegistry, VectorsTheRegistryDoesNotKnow)
{
    runtime::createVectorHeaps();
    // Created after the heaps but before the registry, so the registry made below has no entry for
    // it.
    CVectorEvent* before = CVectorEvent::Create(2, "before"); // no registry yet: always accepted
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(before->Check(), 1);
    EXPECT_EQ(before->Capture("x"), 1);
    {
        Installed installed;
        Capture capture;
        EXPECT_EQ(before->Check(), 0);
        EXPECT_EQ(before->Capture("x"), 0);
        CVectorEvent* holder = before;
        CVectorEvent::Release(&holder, "late");
        EXPECT_EQ(holder, before); // unknown: stays allocated
        auto said = capture.all();
        ASSERT_EQ(said.size(), 3u);
        // Capture on an unknown vector reports the same text as Check, so the first two entries
        // are equal.
        const std::string unknown = "???  " + pointerText(before) + "->Check(Check=Wasn't Found)";
        EXPECT_EQ(said[0].text, unknown);
        EXPECT_EQ(said[1].text, unknown);
        EXPECT_EQ(said[2].text, "late Try to delete " + pointerText(before) + ".This Vector wasn't found");
    }
}

TEST(VectorRegistry, WithoutARegistryEveryOperationSucceeds)
{
    CVectorEvent* v = CVectorEvent::Create(2, "plain");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Check(), 1);
    EXPECT_EQ(v->Capture("x"), 1);
    CVectorEvent* copy = v;
    CVectorEvent::Release(&v, "plain");
    EXPECT_EQ(v, nullptr);
    CVectorEvent::Release(&copy, "plain"); // the heap refuses the freed block: no harm done
    EXPECT_NE(copy, nullptr);
    // No Installed object is used in this test, so it takes the heaps down itself.
    runtime::destroyVectorHeaps();
}

TEST(VectorRegistry, LeakReportListsTheOwnersInAddressOrder)
{
    Capture capture;
    // Lives outside the inner block, because the vectors are gone when the expected text is built;
    // their addresses serve just for sorting.
    std::vector<std::pair<const void*, std::string>> leaked;
    {
        Installed installed;
        runtime::setDetectLeakVectorSource(&detectOn);
        for (const char* owner : {"Alpha", "Beta", "Gamma"}) {
            CVectorEvent* v = CVectorEvent::Create(1, owner);
            leaked.emplace_back(v, owner);
        }
        // The holder's name is 21 characters long, and the report shows its first 15: "Holder of a
        // lon".
        static_cast<CVectorEvent*>(const_cast<void*>(leaked[1].first))->Capture("Holder of a long name");
        // Created and released again, so it must be missing from both the count and the list.
        CVectorEvent* released = CVectorEvent::Create(1, "Released");
        CVectorEvent::Release(&released, "Released");
        // Produces the report. The destructor of Installed then destroys the registry a second
        // time, and the single entry checked below shows that this adds no second report.
        runtime::destroyVectorRegistry();
        EXPECT_EQ(runtime::registeredVectorCount(), 0u);
    }
    // Addresses need not rise with the order of creation, so the owners are sorted by address
    // before the text is put together.
    std::sort(leaked.begin(), leaked.end());
    std::string expected = "Количество=3\n";
    for (const auto& [vector, owner] : leaked)
        expected += "Выделен {" + owner + "} Владелец {" + (owner == "Beta" ? "Holder of a lon" : "") + "}\n";
    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].kind, Said::Report);
    EXPECT_EQ(said[0].target, DirectInfoBox);
    EXPECT_EQ(utf8(said[0].caption), "Обнаружена утечка векторов");
    EXPECT_EQ(utf8(said[0].text), expected);
}

TEST(VectorRegistry, LeakReportShowsTwentyLines)
{
    Capture capture;
    {
        Installed installed;
        runtime::setDetectLeakVectorSource(&detectOn);
        for (int i = 0; i < 25; ++i)
            CVectorEvent::Create(1, "leak");
    }
    auto said = capture.all();
    ASSERT_EQ(said.size(), 1u);
    const std::string text = utf8(said[0].text);
    EXPECT_EQ(text.rfind("Количество=25\n", 0), 0u);
    // One line for the count and twenty for vectors make 21 line ends; the closing "..." has none.
    // The count still states all 25.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 21);
    EXPECT_EQ(text.substr(text.size() - 4), "\n...");
}

// Three ways to stay silent: no source set, a source that returns 0, and a source that asks while
// no vector is left. The first block relies on earlier tests having reset the source, as Installed
// does.
TEST(VectorRegistry, NoReportUnlessAsked)
{
    Capture capture;
    {
        Installed installed;
        CVectorEvent::Create(1, "leak");
    }
    {
        Installed installed;
        runtime::setDetectLeakVectorSource(&detectOff);
        CVectorEvent::Create(1, "leak");
    }
    {
        Installed installed; // asked, but nothing leaked
        runtime::setDetectLeakVectorSource(&detectOn);
        CVectorEvent* v = CVectorEvent::Create(1, "fine");
        CVectorEvent::Release(&v, "fine");
    }
    EXPECT_TRUE(capture.all().empty());
}
