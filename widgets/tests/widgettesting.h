#pragma once
// The shared controls' tests: one QApplication for the process (offscreen, or the X server of the
// screenshot tests), the object model's fixture over the shared in-memory data server
// (core/model/tests/modelfixture.h), settings in the test's own folder, message boxes answered by
// the test, and seeds of the record kinds the dialogs list.
#include "core/model/tests/modelfixture.h"
#include "core/types/tests/msgcapture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

namespace widgettest {

// The process's application (organisation "Ulvo", name "widgets_tests"), made on first use on the
// main thread and kept to the end.
QApplication& application();

// Serves events until `done` holds or the limit passes.
bool waitFor(const std::function<bool()>& done, int limitMs = 30000);
// Serves events for a while.
void serveFor(int ms);

class WidgetTest : public modeltest::ModelTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The settings file the dialogs write (QSettings of the application, native format).
    QString settingsFile() const;
    // A Python configparser reading of the settings file: "section/key=value" lines.
    QStringList settingsByPython() const;

    // Message boxes seen since SetUp (texts).
    QStringList boxes() const;

    // Seeds (names UTF-8 here, Windows-1251 in the records).
    static CDescribeOfArchive* addArchive(std::uint32_t gid, const char* name);
    static CDescribeOfStation* addStation(std::uint32_t gid, const char* name, bool server = false);
    static CDescribeOfGroupUser* addUserGroup(std::uint32_t gid, const char* name);
    static CDescribeOfIUDevice* addDevice(std::uint16_t station, std::uint16_t number, const char* name,
                                          std::int32_t type = 1, const char* library = "");
    static CDescribeOfComplex* addNamedComplex(std::uint8_t complex, const char* name);
    static CDescribeOfModul* addNamedModule(std::uint8_t complex, std::uint8_t module, const char* name);
    static CDescribeOfInput* addTypedInput(std::uint8_t complex, std::uint8_t module, std::uint16_t input,
                                           EInterface type, const char* name);
    // Changes a live record through the store (its views hear of it).
    static bool change(CDescribe* record, const std::function<void(CDescribe&)>& edit);
    static bool remove(CDescribe* record);

    MessageCapture m_log;

private:
    std::vector<QString> m_boxes;
};

// Sets this station's number for a scope.
class ThisStation {
public:
    explicit ThisStation(std::uint16_t number);
    ~ThisStation();

private:
    CGID_UserUlvo m_previous;
};

} // namespace widgettest
