// Hostile driver texts as the dialogs of driver-served objects consume them: a getConfig that
// answers null, garbage, a scheme of a megabyte, settings of the wrong type and 100,000 data types
// (the stand-in driver IoHostile in the component folder answers the test's text). The dialogs stay
// usable, show at most one warning box, and never end the explorer.
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/tests/driverfixture.h"

#include "core/model/describedevice.h"
#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"

#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QFile>
#include <QTemporaryFile>

#include <memory>

using namespace dialogstest;

namespace {

class HostileDriver : public DriverDialogsTest {
protected:
    void SetUp() override
    {
        DriverDialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The library and its manifest go into the component folder before the device is renamed,
        // so the driver can be found under the new name. The manifest gives the library without
        // its suffix.
        ASSERT_TRUE(m_folder->copyLibrary(QStringLiteral("IoHostile.so"), QStringLiteral("IoHostile.so")))
            << "the stand-in driver is built beside the test programs";
        m_folder->write(QStringLiteral("IoHostile.manifest"),
                        "doctype = \"IoDriver.Manifest\"; group = \"g\"; title = \"Враждебный\"; library = \"IoHostile\";\n");
        DescribeDevice device = DescribeDevice::find(GID_Device(0, kBareDevice));
        device.setNameDevice(QStringLiteral("IoHostile"));
        ASSERT_TRUE(device.update());
        settle();
    }
    void TearDown() override
    {
        // The environment belongs to the whole process and would otherwise carry this test's text
        // into the next one.
        qunsetenv("ULVO_TEST_DRIVER_TEXT");
        DriverDialogsTest::TearDown();
    }
    // The driver opens the file anew at each getConfig call, so the file is kept in a member: a
    // QTemporaryFile deletes its file when destroyed. The flush is needed because the driver reads
    // through a handle of its own and would miss buffered bytes.
    void answer(const QByteArray& text)
    {
        m_text = std::make_unique<QTemporaryFile>();
        ASSERT_TRUE(m_text->open());
        m_text->write(text);
        m_text->flush();
        qputenv("ULVO_TEST_DRIVER_TEXT", m_text->fileName().toUtf8());
    }
    // Every dialog that reads the driver's configuration, built and shown once.
    void openAll()
    {
        {
            // Each dialog has its own scope and is gone before the next one is built, so no two of
            // them are open together.
            CreateComplexDialog d(DescribeDevice::find(GID_Device(0, kBareDevice)), nullptr);
            d.show();
            EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
        }
        {
            CreateModuleDialog d(m_bareComplex, nullptr);
            d.show();
        }
        {
            CreateInputDialog d(m_bareModule, nullptr);
            d.show();
        }
        {
            PropertyComplexDialog d(m_bareComplex, nullptr);
            d.show();
            settle();
        }
        {
            PropertyModuleDialog d(m_bareModule, nullptr);
            d.show();
            settle();
        }
        {
            PropertyIoDriverDialog d(DescribeDevice::find(GID_Device(0, kBareDevice)), nullptr);
            d.show();
            settle();
        }
    }

    std::unique_ptr<QTemporaryFile> m_text;
};

TEST_F(HostileDriver, ANullOrGarbageTextLeavesTheFormsUnconfigured)
{
    // Set directly and not through answer(): the driver compares the variable's value itself with
    // "null" and returns a null pointer without opening a file.
    qputenv("ULVO_TEST_DRIVER_TEXT", "null");
    openAll();
    CreateComplexDialog nullText(DescribeDevice::find(GID_Device(0, kBareDevice)), nullptr);
    EXPECT_EQ(nullText.windowTitle(), QStringLiteral("Create 'Complex'")) << "the manifest is valid, the text is not";
    // The explicit length of 30 ends the text right after the fifth parenthesis; the closing " }"
    // of the literal is not passed, so neither the list nor the group is ever closed.
    answer(QByteArray("\x01\x02 complex : { options : ((((( }", 30));
    openAll();
    // The byte 0xFF never occurs in valid UTF-8, so this is 200,000 bytes without a single
    // readable character.
    answer(QByteArray(200000, '\xff'));
    openAll();
    EXPECT_TRUE(boxTexts().isEmpty()) << "the reader throws nothing, the dialogs show nothing";
}

TEST_F(HostileDriver, SettingsOfTheWrongTypeGiveOneWarningAndTheDefaults)
{
    answer("complex = 5; module = \"x\"; input : { alias = 7; options = 3; types_available = 9; write_available = \"yes\"; };");
    {
        CreateComplexDialog d(DescribeDevice::find(GID_Device(0, kBareDevice)), nullptr);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Create 'Complex'"));
    }
    CreateInputDialog input(m_bareModule, nullptr);
    input.show();
    // The creation dialog of the complex has run by now as well, so the single box also shows that
    // "complex = 5" raises no warning of its own.
    const QStringList texts = boxTexts();
    ASSERT_EQ(texts.size(), 1) << texts.join('\n').toStdString();
    EXPECT_TRUE(texts[0].contains(QStringLiteral("types_available"))) << texts[0].toStdString();
    EXPECT_TRUE(child<ComboBoxDataAccess>(&input, "comboBoxDataAccess")->isHidden()) << "no writing by default";
    // An unusable list must fall back to the built-in one, whose length is taken from a freshly
    // made combo box, so the test need not know the number.
    EXPECT_EQ(child<ComboBoxDataType>(&input, "editDataType")->count(), ComboBoxDataType().count());
    EXPECT_EQ(input.windowTitle(), QStringLiteral("Create 'Input'"));

    answer("input : { types_available = [ \"bool\" ]; write_available = 1; };");
    boxTexts();
    CreateInputDialog second(m_bareModule, nullptr);
    EXPECT_EQ(boxTexts().size(), 2) << "write_available must be a boolean";
}

TEST_F(HostileDriver, AHundredThousandDataTypesAndAMegabyteSchemeAreTaken)
{
    QByteArray types = "input : { write_available = true; types_available = [ ";
    // Builds "t0", "t1" and so on up to "t99999"; only the first entry goes without the leading
    // comma.
    for (int i = 0; i < 100000; ++i)
        types += (i ? ", \"t" : "\"t") + QByteArray::number(i) + '"';
    types += " ]; options : { ";
    // About a megabyte of scheme: long descriptions of a few hundred options.
    const QByteArray description(3000, 'a');
    // 350 options of 3,000 bytes give 1,050,000 bytes for the descriptions alone, which already
    // exceeds the million asserted below.
    for (int i = 0; i < 350; ++i)
        types += "o" + QByteArray::number(i) + " : { type = \"string\"; description = \"" + description + "\"; }; ";
    types += "}; };";
    ASSERT_GT(types.size(), 1000000);
    answer(types);
    CreateInputDialog d(m_bareModule, nullptr);
    d.show();
    EXPECT_EQ(child<ComboBoxDataType>(&d, "editDataType")->count(), 100000);
    // The model has one row more than there are options, so 351 rows stand for the 350 options
    // sent.
    EXPECT_EQ(child<OptionsWidget>(&d, "editOptions")->model()->rowCount() - 1, 350);
    EXPECT_TRUE(boxTexts().isEmpty());
}

} // namespace
