/*
 * Builds the world that driver-served dialogs need: a component folder with the test driver and
 * its manifest, then devices, complexes and modules that lean on one another in that order. Two
 * parallel chains are made, one whose driver has a manifest and one whose library has none, so
 * tests can compare a described driver with an unknown one. TearDown drops the handles and the
 * folder before the base class ends.
 */
#include "explorer/dialogs/tests/driverfixture.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describemodulelist.h"
#include "core/model/describedummy.h"
#include "core/model/tests/fixturestore.h"

namespace dialogstest {

const QByteArray& DriverDialogsTest::testManifest()
{
    // The angle brackets in the title let tests see whether a widget escapes it. The single global
    // option accounts for the one row expected in the driver's form.
    static const QByteArray text = R"(doctype = "IoDriver.Manifest";
group = "Тестовые драйверы";
title = "Тестовый <протокол>";
library = "IoTestDriver";
global_options = { period = { type = "int"; }; };
)";
    return text;
}

void DriverDialogsTest::SetUp()
{
    DialogsTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so it has to be checked
    // here. TearDown still runs after an early return; empty handles and a null folder do it no
    // harm.
    if (HasFatalFailure())
        return;
    m_folder = std::make_unique<shelltest::ComponentFolder>();
    ASSERT_TRUE(m_folder->copyLibrary(QStringLiteral("IoTestDriver.so"), QStringLiteral("IoTestDriver.so")))
        << "the test driver is built into tests/plugins";
    m_folder->write(QStringLiteral("IoTestDriver.manifest"), testManifest());
    addDevice(0, kDriverDevice, "Драйвер", "IoTestDriver", ETypeIUDevice(4));
    addDevice(0, kBareDevice, "Без манифеста", "IoMissing", ETypeIUDevice(4));
    auto complex = [](const char* name, std::uint16_t device) {
        DescribeComplexDummy record;
        record.setName(QString::fromUtf8(name));
        record.setGidDevice(GID_Device(0, device));
        return DescribeComplexList().append(record);
    };
    auto module = [](const DescribeComplex& owner, const char* name) {
        DescribeModuleDummy record;
        record.setName(QString::fromUtf8(name));
        // The module joins the list owned by its complex, so the complex must be appended first
        // and the returned handle, not the local record, passed in.
        record.setGidListOwner(owner.gidListModule());
        record.setType(DescribeModule::Type::Universal);
        return DescribeModuleList(owner).append(record);
    };
    m_complex = complex("Комплекс 1", kDriverDevice);
    m_bareComplex = complex("Комплекс 2", kBareDevice);
    ASSERT_TRUE(m_complex.isValid() && m_bareComplex.isValid());
    m_module = module(m_complex, "Модуль 1");
    m_bareModule = module(m_bareComplex, "Модуль 2");
    ASSERT_TRUE(m_module.isValid() && m_bareModule.isValid());
}

void DriverDialogsTest::TearDown()
{
    m_module = DescribeModule();
    m_bareModule = DescribeModule();
    m_complex = DescribeComplex();
    m_bareComplex = DescribeComplex();
    m_folder.reset();
    DialogsTest::TearDown();
}

std::vector<CDescribe*> storedRecords(const CGID_List& list) { return modeltest::FixtureStore::records(list); }

} // namespace dialogstest
