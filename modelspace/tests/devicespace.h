#pragma once
// Spaces of a viewer device of the data server ("Osc", class "OscViewer", 1.7): the object model's
// fixture on the real data server, the device's record, a project folder of the test's own and
// message boxes answered by the test.
#include "testspace.h"

#include "core/model/describedevice.h"
#include "core/model/tests/modelfixture.h"
#include "platform/ui/messagebox.h"

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <memory>

namespace testspace {

class DeviceSpaceTest : public modeltest::ModelTest {
protected:
    void SetUp() override
    {
        app();
        ModelTest::SetUp();
        CDescribeOfIUDevice* record =
            add<CDescribeOfIUDevice>(CGID_List::GID_ListOfIUDevice, IDI_EDescribeOfIUDevice, [](CDescribeOfIUDevice& r) {
                r.gid = CGID_IUDevice(1, 7);
                r.type = static_cast<ETypeIUDevice>(1);
                std::strcpy(r.name, "Osc");
                std::strcpy(r.nameDevice, "OscViewer");
            });
        ASSERT_TRUE(record);
        device = DescribeDevice::find(GID_Device(CGID_IUDevice(1, 7)));
        ASSERT_EQ(device.nameDevice(), QStringLiteral("OscViewer"));
        ASSERT_TRUE(dir.isValid());
        win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes << r.text;
            return answer;
        });
    }
    void TearDown() override
    {
        win::setMessageBoxSink({});
        ModelTest::TearDown();
    }
    std::unique_ptr<TestSpace> space() { return std::make_unique<TestSpace>(dir.path(), device); }
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }

    DescribeDevice device;
    QTemporaryDir dir;
    QStringList boxes;
    int answer = IDCANCEL;
};

} // namespace testspace
