// History answers: one answer per segment, the last one final, in the vector, serial and plain
// forms, and the differences between the primary and the copy vault.
#include "eventvault/tests/vaulttesting.h"

#include <cstring>
#include <filesystem>

using namespace vaulttest;
using VaultEventSpace::CKey;

namespace {

// Puts history requests to a vault through GetHistory and compares the answers in the order they
// came. The helper ask() builds a task, hooks a Collector into it and returns the text, body and
// final flag of each answer. The fixture's primary vault holds eight events one second apart, with
// values from 100, cut into segments of at most three and flushed to files. A Copy that is given
// the same map and controller can therefore read the same segments.
struct Answer {
    std::string text;
    std::string body;
    int final;
};

class Collector : public CAnswerReadHistory {
public:
    void Answer(CString text, CString body, CTaskReadHistory*, int final) override
    {
        m_Answers.push_back({text.toStdString(), body.toStdString(), final});
    }
    // The struct needs the leading :: because inside this class the plain name means the method.
    std::vector<::Answer> m_Answers;
};

class VaultHistoryTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        m_Folder = freshFolder("history");
        m_Controller = std::make_unique<Controller>(m_Folder);
        m_T = baseDay();
        // Three segments of 3, 3 and 2 events: starts t, t+3 s, t+6 s.
        m_Orig = std::make_unique<Orig>(3);
        // Create has to come before Insert, since a vault not yet created refuses events. The
        // flush also writes the last segment, which holds only 2 events.
        m_Orig->Create(m_Controller.get());
        m_Orig->Insert(vectorOf(m_T, 8, kSecond, 100));
        m_Orig->FlushData();
    }
    void TearDown() override
    {
        m_Orig->Release();
        m_Orig.reset();
        VaultTest::TearDown();
    }
    // With to left at 0 the span has no end, and the answers run up to the newest segment.
    std::vector<Answer> ask(CVaultEvents& vault, const char* request, LONGLONG from, LONGLONG to = 0)
    {
        Collector answers;
        CTaskReadHistory task;
        task.m_Request = request;
        task.m_From = from;
        task.m_To = to;
        task.m_pAnswer = &answers;
        // Collector and task are locals, so this relies on GetHistory delivering all its answers
        // before it returns.
        EXPECT_EQ(vault.GetHistory(&task), 1);
        return answers.m_Answers;
    }

    std::string m_Folder;
    std::unique_ptr<Controller> m_Controller;
    std::unique_ptr<Orig> m_Orig;
    LONGLONG m_T = 0;
};

TEST_F(VaultHistoryTest, TheVectorFormCarriesEachSegmentsRecordsAndMarksTheLastFinal)
{
    const auto answers = ask(*m_Orig, "cmd=history&vector", m_T);
    ASSERT_EQ(answers.size(), 3u);
    const unsigned counts[] = {3, 3, 2};
    for (std::size_t i = 0; i < 3; ++i) {
        // The keys close the text, after the readable part. The last answer, for example, ends in
        // vector=1&count=2&idx=2.
        const std::string keys = "vector=1&count=" + std::to_string(counts[i]) + "&idx=" + std::to_string(i);
        EXPECT_NE(answers[i].text.find(" time found "), std::string::npos);
        EXPECT_EQ(answers[i].text.compare(answers[i].text.size() - keys.size(), keys.size(), keys), 0) << answers[i].text;
        ASSERT_EQ(answers[i].body.size(), counts[i] * 14u);
        CValueEvent first;
        // The body is the raw 14-byte records one after another. For i = 1 the first record has
        // the time t + 3 s and the value 103.
        std::memcpy(&first, answers[i].body.data(), 14);
        EXPECT_EQ(first.m_Time, m_T + LONGLONG(3 * i) * kSecond);
        EXPECT_EQ(std::uint32_t{first.m_Value}, 100u + 3 * i);
        EXPECT_EQ(answers[i].final, i == 2 ? 1 : 0);
    }
}

TEST_F(VaultHistoryTest, ASpanEndingBeforeTheSecondSegmentGetsOneFinalAnswer)
{
    // The span ends one tick before the second segment starts, so only the segment at t falls into
    // it.
    const auto answers = ask(*m_Orig, "vector", m_T, m_T + 3 * kSecond - 1);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].final, 1);
    // The time t + 7 s lies inside the segment that starts at t + 6 s. That segment is sent whole,
    // with both its events, and not cut at the asked time.
    const auto after = ask(*m_Orig, "vector", m_T + 7 * kSecond);
    ASSERT_EQ(after.size(), 1u) << "a span after the last start answers only the last segment";
    EXPECT_EQ(after[0].body.size(), 2u * 14);
}

TEST_F(VaultHistoryTest, WithoutVectorOrSerialOnlyTheReadableLinesGo)
{
    const auto answers = ask(*m_Orig, "cmd=history", m_T);
    ASSERT_EQ(answers.size(), 3u);
    for (const Answer& a : answers) {
        EXPECT_TRUE(a.body.empty());
        EXPECT_EQ(a.text.find("vector="), std::string::npos);
    }
}

TEST_F(VaultHistoryTest, TheSerialFormWritesALinePerEventAndASeparator)
{
    const auto answers = ask(*m_Orig, "serial", m_T, m_T);
    ASSERT_EQ(answers.size(), 1u);
    const std::string& text = answers[0].text;
    std::size_t lines = 0;
    for (std::size_t at = text.find("<br>"); at != std::string::npos; at = text.find("<br>", at + 1))
        ++lines;
    EXPECT_EQ(lines, 3u);
    // The separator is 68 equals signs at the very end and has no line break of its own, which is
    // why the count above is 3 and not 4.
    EXPECT_EQ(text.substr(text.size() - 68), std::string(68, '='));
    EXPECT_TRUE(answers[0].body.empty());
}

TEST_F(VaultHistoryTest, ASpanBeforeTheFirstSegmentIsNotFoundInThePrimaryButAnsweredByACopy)
{
    const auto primary = ask(*m_Orig, "vector", m_T - kSecond);
    ASSERT_EQ(primary.size(), 1u);
    EXPECT_EQ(primary[0].text, "vector=1&final=1&find=fail");
    EXPECT_EQ(primary[0].final, 1);

    // This copy is never created: it borrows the controller and takes over the map entries, so it
    // reads the files the primary wrote.
    Copy copy;
    copy.m_pController = m_Controller.get();
    copy.Map() = m_Orig->Map();
    const auto fromCopy = ask(copy, "vector", m_T - kSecond);
    EXPECT_EQ(fromCopy.size(), 3u) << "the copy starts at its first segment";
    // The pointer is cleared so that the copy's destructor finds no controller to work with.
    copy.m_pController = nullptr;
}

TEST_F(VaultHistoryTest, AnEmptyVaultAnswersOnceNotFound)
{
    Copy empty;
    const auto answers = ask(empty, "vector", m_T);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].text, "vector=1&final=1&find=fail");
    const auto plain = ask(empty, "", m_T);
    ASSERT_EQ(plain.size(), 1u);
    // Searching backwards from position 0 tests for a prefix: without the vector key the reader
    // gets a readable line instead of the key string.
    EXPECT_EQ(plain[0].text.rfind(" time not found ", 0), 0u);
}

TEST_F(VaultHistoryTest, ASegmentThatCannotBeLoadedGetsItsOwnFailAnswerAndTheWalkGoesOn)
{
    Copy copy;
    copy.m_pController = m_Controller.get();
    copy.Map() = m_Orig->Map();
    // The map still names the middle segment while its file is gone, which makes just that one
    // load fail.
    std::filesystem::rename(m_Folder + "/" + hex(m_T + 3 * kSecond) + ".dat", m_Folder + "/moved");
    const auto answers = ask(copy, "vector", m_T);
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[1].text, "vector=1&read=fail&count=0&idx=1");
    EXPECT_TRUE(answers[1].body.empty());
    EXPECT_EQ(answers[2].body.size(), 2u * 14);
    // The file goes back under its name before TearDown releases the primary vault that owns it.
    std::filesystem::rename(m_Folder + "/moved", m_Folder + "/" + hex(m_T + 3 * kSecond) + ".dat");
    copy.m_pController = nullptr;
}

TEST_F(VaultHistoryTest, ThePrimaryAnswersItsOpenSegmentFromMemory)
{
    m_Orig->Insert(vectorOf(m_T + 8 * kSecond, 1, kSecond, 500)); // a new open segment, not written
    // Without a file, the one-event answer below can only come from memory.
    ASSERT_FALSE(exists(m_Folder + "/" + hex(m_T + 8 * kSecond) + ".dat"));
    const auto answers = ask(*m_Orig, "vector", m_T + 6 * kSecond);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].body.size(), 2u * 14);
    EXPECT_EQ(answers[1].body.size(), 1u * 14) << "the event not yet written is answered too";
    EXPECT_EQ(answers[1].final, 1);
}

} // namespace
