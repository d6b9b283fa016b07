// The input table's view over its driver's configuration: the data types the driver declares
// offered by the data-type editor, the access column shown only for a driver that writes, and a
// configuration whose "types_available" element or "write_available" has the wrong type shown in
// a warning box (never an uncaught exception), the view still opening. The drivers are stand-in
// libraries (probedriver.cpp) copied with their manifests into a component folder of the test.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/controls/comboboxdatatype.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/shellutils.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/inputmodel.h"
#include "explorer/tables/typeditemdelegates.h"

#include "core/model/describemodule.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QCoreApplication>
#include <QFile>
#include <QTableView>
#include <QTemporaryDir>

using tablestest::TablesTest;

namespace {

class InputViewTest : public TablesTest {
protected:
    void SetUp() override
    {
        TablesTest::SetUp();
        ASSERT_TRUE(m_folder.isValid());
        explorer::setApplicationPathForTests(m_folder.path());
    }
    void TearDown() override
    {
        explorer::setApplicationPathForTests(QString());
        TablesTest::TearDown();
    }
    // A driver device of the library with its manifest and one module of one complex.
    DescribeModule moduleOf(const char* library, std::uint8_t number = 1)
    {
        const QString name = QString::fromLatin1(library);
        const QString built = QCoreApplication::applicationDirPath() + QStringLiteral("/tablesdrivers/") + name +
                              QStringLiteral(".so");
        EXPECT_TRUE(QFile::copy(built, m_folder.filePath(name + QStringLiteral(".so")))) << built.toStdString();
        QFile manifest(m_folder.filePath(name + QStringLiteral(".manifest")));
        EXPECT_TRUE(manifest.open(QIODevice::WriteOnly));
        manifest.write("doctype = \"IoDriver.Manifest\";\ngroup = \"Тестовые драйверы\";\ntitle = \"Таблицы\";\nlibrary = \"" +
                       name.toUtf8() + "\";\n");
        manifest.close();
        CDescribeOfIUDevice* driver = addDevice(1, std::uint16_t(30 + number), "Драйвер", library, ETypeIUDevice(4));
        EXPECT_NE(driver, nullptr);
        EXPECT_NE(addComplex(number, "Комплекс", driver->gid), nullptr);
        CDescribeOfModul* module = addModule(number, 1, "Модуль");
        EXPECT_NE(module, nullptr);
        return DescribeModule(module);
    }

private:
    QTemporaryDir m_folder;
};

TEST_F(InputViewTest, TheDriversTypesAndWritingComeFromItsConfiguration)
{
    const DescribeModule module = moduleOf("IoTablesTypes");
    makeWindow();
    boxes.clear();
    InputDescribeView view(module, window);
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(view.availableTypes(),
              (QStringList{QStringLiteral("WORD"), QStringLiteral("S7:REAL"), QStringLiteral("STRING[12]")}));
    EXPECT_TRUE(view.isWriteAvailable());
    EXPECT_FALSE(view.tableView()->isColumnHidden(InputDescribeModel::ColumnAccess));
    auto* types = qobject_cast<DataTypeItemDelegate*>(view.tableView()->itemDelegateForColumn(InputDescribeModel::ColumnDataType));
    ASSERT_NE(types, nullptr);
    EXPECT_EQ(types->typeList(), view.availableTypes());
    EXPECT_NE(qobject_cast<DataAccessItemDelegate*>(view.tableView()->itemDelegateForColumn(InputDescribeModel::ColumnAccess)),
              nullptr);
}

TEST_F(InputViewTest, ASettingOfTheWrongTypeIsShownAndTheViewStillOpens)
{
    struct Case {
        const char* library;
        const char* setting;
        std::uint8_t number;
    };
    makeWindow();
    for (const Case& c : {Case{"IoTablesBadTypes", "input.types_available", 2},
                          Case{"IoTablesBadWrite", "input.write_available", 3}}) {
        SCOPED_TRACE(c.library);
        const DescribeModule module = moduleOf(c.library, c.number);
        boxes.clear();
        std::unique_ptr<InputDescribeView> view;
        EXPECT_NO_THROW(view = std::make_unique<InputDescribeView>(module, window));
        ASSERT_TRUE(view);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_TRUE(boxes.first().contains(QString::fromLatin1(c.setting))) << boxes.first().toStdString();
        EXPECT_TRUE(view->availableTypes().isEmpty());
        EXPECT_FALSE(view->isWriteAvailable());
        EXPECT_TRUE(view->tableView()->isColumnHidden(InputDescribeModel::ColumnAccess));
    }
}

} // namespace
