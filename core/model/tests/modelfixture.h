#pragma once
// The object model's tests run over the shared in-memory data server: the fixture installs its
// creators, keeps a server for the process while a test runs and seeds records.
#include "core/model/tests/inmemorysession.h"
#include "tests/support/dataserverdouble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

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
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        const DWORD id = inmemory::store().add(list, *image);
        CDescribe::ReleaseDescribe(image);
        return static_cast<Record*>(inmemory::store().record(list, id));
    }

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
    std::optional<inmemory::ModelSession> session_;
};

} // namespace modeltest
