#pragma once
// The tests of the lists of the other record kinds run over the real data server (a store in the
// test's private folder; programs built with ULVO_MODEL_TESTS_ON_REAL_SERVER, linking
// ulvo_dataserver_real) or over the shared in-memory one: the fixture installs the creators, keeps
// a server while a test runs and seeds records (texts UTF-8 here, Windows-1251 in the records).
// On the real server the lists start as the test's configuration: the server's own devices and
// user groups are deleted first, and this station's record, which the server has already, takes
// the seeded fields.
#include "core/model/tests/fixturestore.h"
#include "core/types/tests/qtprint.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>

namespace kindstest {

class KindsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    template <class Record>
    static Record* add(const CGID_List& list, EInterface kind, const std::function<void(Record&)>& fill)
    {
        return modeltest::FixtureStore::add<Record>(list, kind, fill);
    }
    // Components of the data server living in the process; what another client does to a record.
    static int liveComponents() { return modeltest::FixtureStore::liveComponents(); }
    static bool change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit)
    {
        return modeltest::FixtureStore::change(list, id, edit);
    }
    static bool remove(const CGID_List& list, DWORD id) { return modeltest::FixtureStore::remove(list, id); }

    static CDescribeOfStation* addStation(std::uint32_t gid, const char* name, bool server = true);
    static CDescribeOfIUDevice* addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                          const char* library = "", ETypeIUDevice type = ETypeIUDevice(0),
                                          const char* localOptions = "");
    // A complex bound to `device` (an empty CGID_IUDevice: unbound).
    static CDescribeOfComplex* addComplex(std::uint8_t number, const char* name, const CGID_IUDevice& device);
    // Modules of a complex and inputs of a module go to the complex's and module's own lists.
    static CDescribeOfModul* addModule(std::uint8_t complex, std::uint8_t number, const char* name);
    static CDescribeOfInput* addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t number, const char* name,
                                      EInterface type);
    static CDescribeOfFolder* addFolder(std::int32_t gid, std::int32_t parent, const char* name);
    static CDescribeOfArchive* addArchive(std::uint32_t gid, const char* name);
    static CDescribeOfAlgorithm* addAlgorithm(const char* name);
    static CDescribeOfGroupUser* addUserGroup(std::uint32_t gid, const char* name);
    static CDescribeOfParameter* addParameter(std::uint16_t station, std::uint16_t number, const char* name,
                                              const char* shortName = "");

private:
    std::optional<modeltest::FixtureStore> store_;
};

// The names of a typed list's items in list order.
template <class List>
QStringList namesOf(const List& list)
{
    QStringList out;
    for (const auto& d : list.toList())
        out << d.name();
    return out;
}

QStringList utf8List(std::initializer_list<const char*> names);

} // namespace kindstest
