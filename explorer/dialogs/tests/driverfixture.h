#pragma once
// The fixture of the dialogs of driver-served objects: a component folder of the test's own with
// the test I/O driver (IoTestDriver.so and its getConfig text) and its manifest, a device record of
// that driver, a complex, a module and parameters of this station.
#include "explorer/dialogs/tests/dialogstesting.h"
#include "explorer/shell/tests/shelltesting.h"

#include "core/model/describecomplex.h"
#include "core/model/describemodule.h"

#include <memory>

namespace dialogstest {

class DriverDialogsTest : public DialogsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The manifest of the test driver as installed by SetUp.
    static const QByteArray& testManifest();

    std::unique_ptr<shelltest::ComponentFolder> m_folder;
    // Appended through the data server, which numbers them and makes their lists.
    DescribeComplex m_complex;
    DescribeComplex m_bareComplex;
    DescribeModule m_module;
    DescribeModule m_bareModule;
    // Device 5 serves complex 1 (module 1 in it); device 6 names a library without a manifest and
    // serves complex 2 (module 1 in it).
    static constexpr std::uint16_t kDriverDevice = 5;
    static constexpr std::uint16_t kBareDevice = 6;
};

// The stored records of a list as another client of the data server reads them.
std::vector<CDescribe*> storedRecords(const CGID_List& list);

} // namespace dialogstest
