#pragma once
// The handle tests run over the real data server (a store in the test's private folder): the
// fixture seeds records of every kind as a client adds them and gives the program's pictures
// (handleicons.qrc) a GUI application to be read with.
#include "dataserver/store/tests/realserver.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace handlestest {

class HandlesTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new record of the kind with its creation values, edited by `fill`, added to `list`;
    // answers the data server's live record.
    template <class Record>
    static Record* add(const CGID_List& list, EInterface kind, const std::function<void(Record&)>& fill)
    {
        CDescribe* image = CDescribe::CreateDescribe(kind);
        fill(*static_cast<Record*>(image));
        CDescribe* rec = current_->session_->add(list, image);
        CDescribe::ReleaseDescribe(image);
        EXPECT_NE(rec, nullptr) << "the data server took the record";
        return static_cast<Record*>(rec);
    }
    // Components of the data server living in the process.
    static long liveComponents() { return realserver::Session::liveComponents(); }

    // Records of each kind in the data server's lists (texts are Windows-1251).
    static CDescribeOfStation* addStation(std::uint32_t gid, const char* name, std::uint32_t userGroup = 0,
                                          const char* options = "");
    static CDescribeOfGroupUser* addUserGroup(std::uint32_t gid, const char* name);
    static CDescribeOfIUDevice* addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                          const char* library);
    static CDescribeOfComplex* addComplex(std::uint8_t number, const char* name, const CGID_IUDevice& device);
    // A module goes to the module list of its complex, an input to the input list of its module
    // (the data server makes them with the complex and the module).
    static CDescribeOfModul* addModule(std::uint8_t complex, std::uint8_t number, const char* name);
    static CDescribeOfInput* addInput(std::uint8_t complex, std::uint8_t module, std::uint16_t number,
                                      const char* name);
    static CDescribeOfFolder* addFolder(std::int32_t gid, std::int32_t parent, const char* name);
    static CDescribeOfArchive* addArchive(std::uint32_t gid, const char* name);

private:
    std::optional<realserver::Session> session_;
    static HandlesTest* current_;
};

// Text written as UTF-8 in the test source.
inline QString u(const char8_t* utf8) { return QString::fromUtf8(reinterpret_cast<const char*>(utf8)); }

// A fresh record of the kind with its creation values, released at the end of the scope.
template <class Record>
struct Fresh {
    explicit Fresh(EInterface kind) : record(static_cast<Record*>(CDescribe::CreateDescribe(kind))) {}
    ~Fresh()
    {
        CDescribe* r = record;
        CDescribe::ReleaseDescribe(r);
    }
    Fresh(const Fresh&) = delete;
    Fresh& operator=(const Fresh&) = delete;
    Record* record;
};

// The red level of the picture (each picture of the test device library is one colour; its red
// level numbers it), -1 for a null picture.
int pictureNumber(const QIcon& icon);
int pictureNumber(const QPixmap& pixmap);
// Whether the picture is the program's resource ":/Resources/<name>", pixel for pixel (the
// resource must exist); a null name stands for an empty picture.
bool shows(const QIcon& icon, const char* name);
bool shows(const QPixmap& pixmap, const char* name);
// The program's application object that pictures need (made once).
void needPictures();

} // namespace handlestest
