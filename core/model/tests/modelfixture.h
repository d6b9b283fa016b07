#pragma once
// The object model's tests run over the real data server (a store in the test's private folder;
// programs built with ULVO_MODEL_TESTS_ON_REAL_SERVER, linking ulvo_dataserver_real) or, where a
// test needs the data server to refuse changes at will, over the shared in-memory one: the fixture
// installs the creators, keeps a server for the process while a test runs and seeds records.
#include "core/model/tests/fixturestore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <QByteArray>

namespace modeltest {

// The Windows-1251 bytes of a UTF-8 text.
QByteArray cp1251(const char* utf8);

class ModelTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A record of the kind with its creation values, edited by `fill`, added to `list`; answers
    // the data server's live record.
    template <class Record, class Fill>
    static Record* add(const CGID_List& list, EInterface kind, Fill fill)
    {
        return FixtureStore::add<Record>(list, kind, fill);
    }
    // Components of the data server living in the process.
    static int liveComponents() { return FixtureStore::liveComponents(); }
    // The list's live records in list order; what another client does to a record (edit and
    // commit, or delete); the heaps of the value events and event queues the lists' notifiers use.
    static std::vector<CDescribe*> records(const CGID_List& list) { return FixtureStore::records(list); }
    static bool change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
    {
        return FixtureStore::change(list, id, edit);
    }
    static bool remove(const CGID_List& list, DWORD id) { return FixtureStore::remove(list, id); }
    static void ensureEventHeaps() { FixtureStore::ensureEventHeaps(); }

    // A parameter of that identifier and type in the parameter list (names are UTF-8 here and
    // Windows-1251 in the record).
    static CDescribeOfParameter* addParameter(std::uint16_t station, std::uint16_t number, const char* name = "",
                                              std::uint32_t type = CDescribeOfParameter::TypeAnalog);
    // A folder in the folder list.
    static CDescribeOfFolder* addFolder(std::int32_t id, std::int32_t parent, const char* name);
    // A complex in the complex list; a module in the list of its complex (made with the first
    // module); an input in the list of its module (likewise). The complex or module must exist.
    static CDescribeOfComplex* addComplex(std::uint8_t complex);
    static CDescribeOfModul* addModule(std::uint8_t complex, std::uint8_t module);
    static CDescribeOfInput* addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t input);

private:
    std::optional<FixtureStore> store_;
};

} // namespace modeltest
