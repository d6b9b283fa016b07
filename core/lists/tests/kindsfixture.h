#pragma once
// The tests of the lists of the other record kinds run over the shared in-memory data server:
// the fixture installs its creators, keeps a server while a test runs and seeds records (texts
// UTF-8 here, Windows-1251 in the records).
#include "core/model/tests/inmemorysession.h"
#include "core/types/tests/qtprint.h"
#include "tests/support/dataserverdouble.h"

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
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        const DWORD id = inmemory::store().add(list, *image);
        CDescribe::ReleaseDescribe(image);
        return static_cast<Record*>(inmemory::store().record(list, id));
    }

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
    std::optional<inmemory::ModelSession> session_;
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
