#pragma once
// Helpers of the event vault's tests: a controller that records what the vault asks of it,
// vaults that record their traces, events and vectors, a private folder per test, and the
// independent Python reader of the vault files.
#include "eventvault/vaultcopy.h"
#include "eventvault/vaultorig.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vaulttest {

// Start of a day a few weeks before now (tick days): vault times in the past.
LONGLONG baseDay();
constexpr LONGLONG kSecond = 10000000;

// A folder of its own below the test's root (made fresh).
std::string freshFolder(const std::string& name);

class Controller : public CControllerVaultEvents {
public:
    explicit Controller(std::string folder, std::string second = {}) : m_Folder(std::move(folder)), m_Second(std::move(second)) {}
    void CloseVault(DWORD data) override { m_Closed.push_back(data); }
    void OnVaultCreated(CVaultEvents* vault) override { ++m_Created; }
    void GetFolder(CVaultEvents*, CString& folder) override { folder = m_Folder.c_str(); }
    void GetSecondFolder(CVaultEvents*, CString& folder) override { folder = m_Second.c_str(); }
    int RequestSegment(CVaultEvents*, VaultEventSpace::CContextVaultEvents* context) override
    {
        m_Requests.push_back(context);
        return m_AcceptRequests;
    }
    void OnSegmentDone(CVaultEvents*, VaultEventSpace::CContextVaultEvents* context) override { m_Done.push_back(context); }

    std::string m_Folder;
    std::string m_Second;
    int m_Created = 0;
    int m_AcceptRequests = 1;
    std::vector<DWORD> m_Closed;
    std::vector<VaultEventSpace::CContextVaultEvents*> m_Requests;
    std::vector<VaultEventSpace::CContextVaultEvents*> m_Done;
};

// A vault that records its traces (Windows-1251 texts as given).
template <class Base>
class Recording : public Base {
public:
    using Base::Base;
    void Trace(const char* text, int colour) override { m_Traces.push_back(text ? text : ""); }
    void Trace(const char* text, const char* text2, int colour) override
    {
        m_Traces.push_back(std::string(text ? text : "") + "|" + (text2 ? text2 : ""));
    }
    unsigned GetCountMaxDays() override { return m_MaxDays; }
    bool traced(const std::string& part) const
    {
        for (const std::string& t : m_Traces)
            if (t.find(part) != std::string::npos)
                return true;
        return false;
    }

    std::vector<std::string> m_Traces;
    unsigned m_MaxDays = 10;
};
using Orig = Recording<CVaultEventsOrig>;
using Copy = Recording<CVaultEventsCopy>;

// A Windows-1251 text of a UTF-8 one (for comparing with the library's texts).
std::string cp1251(const char8_t* utf8);

// A vector of events at these times (value = index + `value`, state 1).
CVectorEvent* vectorAt(const std::vector<LONGLONG>& times, std::uint32_t value = 0);
// n events from `start`, `step` ticks apart.
CVectorEvent* vectorOf(LONGLONG start, unsigned n, LONGLONG step = kSecond, std::uint32_t value = 0);
// The events of a train (oldest first).
std::vector<CValueEvent> eventsOf(const CShortTrainVectorEvent& train);
std::vector<CValueEvent> eventsOf(const CVectorEvent* vector);

// Raw files.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
std::string hex(LONGLONG t);
// Events as the 14-byte records of a segment file.
std::string records(const std::vector<CValueEvent>& events);
// A segment file of n events from `key`, a second apart.
void writeSegment(const std::string& folder, LONGLONG key, unsigned n, std::uint32_t value = 0);

// The Python reader: its exit status; its output in `output` when given.
int python(const std::vector<std::string>& args, std::string* output = nullptr);
// Writes the expected events for `vaultfiles.py check --expect`.
std::string expectFile(const std::string& folder, const std::vector<CValueEvent>& events);
// check FOLDER [--expect] [extra...]: success, with the reader's complaints as the message.
::testing::AssertionResult pythonChecks(const std::string& folder, const std::vector<CValueEvent>* events = nullptr,
                                        const std::vector<std::string>& extra = {});

// Every event of the vault, read through GetSegment from the start with the next flag.
std::vector<CValueEvent> readAll(CVaultEvents& vault, unsigned limit = 100000);

// Test fixture: the vector heaps and registry are installed. At the end every vault folder the
// test made (with freshFolder, and the vault folders one level below them) is read by the Python
// reader, unless the test made damaged files on purpose (m_Hostile).
class VaultTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string m_Root;
    bool m_Hostile = false;
};

} // namespace vaulttest
