/*
 * Builds event vectors and raw segment files for the vault tests, reads vaults back through their
 * own interface, and hands the files to a separate Python reader. A test takes its folders from
 * freshFolder, which notes each one in the list behind madeFolders; SetUp empties that list and
 * TearDown walks it, so a folder named in some other way gets no check at the end. Events are
 * copied out by value, so a caller can still compare them after the vectors are gone.
 */
#include "eventvault/tests/vaulttesting.h"

#include "platform/mfc/codepage.h"
#include "runtime/events/vectorregistry.h"
#include "tests/support/storage/runprogram.h"
#include "tests/support/testenv.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <unistd.h>

namespace vaulttest {

// The division drops the part of the day already gone, so the result is an exact multiple of a
// day: at 100 days and 5 hours it gives 100 - 40, exactly 60 days.
LONGLONG baseDay()
{
    const LONGLONG now = _Now().m_Ticks;
    return (now / CTimeUlvoBase::Day - 40) * CTimeUlvoBase::Day;
}

// The folders freshFolder made since the test began.
std::vector<std::string>& madeFolders()
{
    static std::vector<std::string> folders;
    return folders;
}

// The process id keeps programs running side by side apart and the counter keeps calls within one
// program apart, so a test may ask for the same name twice.
std::string freshFolder(const std::string& name)
{
    static int counter = 0;
    const std::string path = testenv::root() + "/vaults/" + name + "_" + std::to_string(::getpid()) + "_" +
                             std::to_string(++counter);
    // Process ids come round again, so a folder left by an earlier run may bear this very name.
    std::filesystem::remove_all(path);
    // Only the parent is made: the folder itself does not exist on return, and writeFile creates
    // it when a first file goes in.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    madeFolders().push_back(path);
    return path;
}

std::string cp1251(const char8_t* utf8) { return cp1251::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// Values count up from `value`: three times with value 5 carry 5, 6 and 7. A vector still
// registered when the test ends makes TearDown fail.
CVectorEvent* vectorAt(const std::vector<LONGLONG>& times, std::uint32_t value)
{
    CVectorEvent* v = CVectorEvent::Create(unsigned(times.size()), "test");
    for (std::size_t i = 0; i < times.size(); ++i)
        v->Put(CValueEvent(times[i], std::uint32_t(value + i)));
    return v;
}

CVectorEvent* vectorOf(LONGLONG start, unsigned n, LONGLONG step, std::uint32_t value)
{
    std::vector<LONGLONG> times;
    for (unsigned i = 0; i < n; ++i)
        times.push_back(start + LONGLONG(i) * step);
    return vectorAt(times, value);
}

std::vector<CValueEvent> eventsOf(const CVectorEvent* v)
{
    std::vector<CValueEvent> out;
    if (v)
        for (unsigned i = 0; i < v->Count(); ++i)
            out.push_back((*v)[i]);
    return out;
}

std::vector<CValueEvent> eventsOf(const CShortTrainVectorEvent& train)
{
    std::vector<CValueEvent> out;
    CVectorEvent* newest = train.Newest();
    if (!newest)
        return out;
    CVectorEvent* v = train.Oldest();
    while (v) {
        for (unsigned i = 0; i < v->Count(); ++i)
            out.push_back((*v)[i]);
        // Tested after the copying, so that the newest vector's events are included; without it
        // the walk would follow NextVector past the end of the train.
        if (v == newest)
            break;
        v = v->NextVector();
    }
    return out;
}

// A file that cannot be opened gives an empty string, just as an empty file does; use exists to
// tell them apart.
std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// Lower case without leading zeros, so 255 gives "ff". A negative time shows as its 64-bit two's
// complement, 16 digits, which still fits the buffer.
std::string hex(LONGLONG t)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", static_cast<unsigned long long>(t));
    return buffer;
}

// Copies the events' memory as it lies, so the layout of CValueEvent in memory is the layout of
// the file.
std::string records(const std::vector<CValueEvent>& events)
{
    return std::string(reinterpret_cast<const char*>(events.data()), events.size() * sizeof(CValueEvent));
}

// The key is both the file's name and the time of its first event: n = 3 gives events at key, key
// + 1 s and key + 2 s. Only the .dat file is written, no index.
void writeSegment(const std::string& folder, LONGLONG key, unsigned n, std::uint32_t value)
{
    std::vector<CValueEvent> events;
    for (unsigned i = 0; i < n; ++i)
        events.emplace_back(key + LONGLONG(i) * kSecond, value + i);
    writeFile(folder + "/" + hex(key) + ".dat", records(events));
}

int python(const std::vector<std::string>& args, std::string* output)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(EVENTVAULT_TEST_SOURCE_DIR) + "/vaultfiles.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return teststorage::runProgram(argv, output);
}

// The third column packs two fields into 16 bits, the state low and the extra byte above it: state
// 1 with extra 2 gives 513. The file lies beside the folder, not in it, and is closed on return,
// before pythonChecks starts the reader.
std::string expectFile(const std::string& folder, const std::vector<CValueEvent>& events)
{
    const std::string path = folder + ".expect";
    std::ofstream out(path);
    for (const CValueEvent& e : events)
        out << e.m_Time.m_Ticks << " " << e.m_Value << " " << unsigned(std::uint16_t(e.m_State.m_State | e.m_Extra << 8))
            << "\n";
    return path;
}

::testing::AssertionResult pythonChecks(const std::string& folder, const std::vector<CValueEvent>* events,
                                        const std::vector<std::string>& extra)
{
    std::vector<std::string> args{"check", folder};
    // Null leaves --expect out altogether, while an empty list still passes it, with an empty
    // file.
    if (events) {
        args.push_back("--expect");
        args.push_back(expectFile(folder, *events));
    }
    args.insert(args.end(), extra.begin(), extra.end());
    std::string output;
    const int status = python(args, &output);
    if (status == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "vaultfiles.py check " << folder << " gave " << status << ":\n" << output;
}

// Each round asks for the segment after the one just read, by putting its time in m_Want and
// setting m_Next. `limit` counts segments, not events.
std::vector<CValueEvent> readAll(CVaultEvents& vault, unsigned limit)
{
    std::vector<CValueEvent> all;
    VaultEventSpace::CContextVaultEvents context;
    context.m_Want = VaultEventSpace::CKey(1, 0);
    context.m_IdQuery = 77;
    std::set<LONGLONG> seen;
    for (unsigned i = 0; i < limit; ++i) {
        context.m_End.Empty();
        const int r = vault.GetSegment(&context);
        // A segment time met before ends the loop, so a vault that keeps answering with the same
        // segment cannot hold the test up or double its events.
        if (!r || context.m_Current.IsEmpty() || !seen.insert(context.m_Current.m_Time.m_Ticks).second)
            break;
        for (const CValueEvent& e : eventsOf(context.m_Train))
            all.push_back(e);
        context.m_Train.Release();
        context.m_Want = VaultEventSpace::CKey(context.m_Current.m_Time, 0);
        context.m_Next = 1;
    }
    return all;
}

void VaultTest::SetUp()
{
    runtime::createVectorHeaps();
    runtime::createVectorRegistry();
    m_Root = testenv::root();
    madeFolders().clear();
}

namespace {

// The index is looked for beside the folder, not inside it: for "a/v" that is "a/v.Index". Errors
// go to ec, so a folder that was never created gives false instead of throwing.
bool looksLikeVault(const std::filesystem::path& folder)
{
    std::error_code ec;
    if (std::filesystem::exists(folder / "zip", ec) || std::filesystem::exists(folder.string() + ".Index", ec) ||
        std::filesystem::exists(folder.string() + ".~Index", ec))
        return true;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".dat")
            return true;
    return false;
}

} // namespace

// The vector count is checked even for a hostile test; m_Hostile skips only the reading of files.
void VaultTest::TearDown()
{
    EXPECT_EQ(runtime::registeredVectorCount(), 0u) << "vectors left behind";
    if (!m_Hostile) {
        for (const std::string& made : madeFolders()) {
            std::vector<std::filesystem::path> folders{made};
            std::error_code ec;
            for (std::filesystem::directory_iterator it(made, ec), end; !ec && it != end; it.increment(ec)) {
                // These two belong to the vault above them and are not taken as vaults of their
                // own.
                if (it->is_directory() && it->path().filename() != "zip" && it->path().filename() != "aside")
                    folders.push_back(it->path());
            }
            for (const auto& f : folders) {
                // The formats only: tests change maps on purpose, so an index may name what a
                // test never wrote.
                if (std::filesystem::is_directory(f, ec) && looksLikeVault(f)) {
                    EXPECT_TRUE(pythonChecks(f.string(), nullptr, {"--formats"})) << "the files the test made";
                }
            }
        }
    }
    madeFolders().clear();
}

} // namespace vaulttest
