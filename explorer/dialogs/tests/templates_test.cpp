// The device creation dialog's templates: files written by the record clipboard into the assets
// folder's template folders (the file dialog answered by script), a template of the wrong type and
// a file without a record left out of the menu, submenus only where templates are, and a chosen
// template filling the form.
#include "explorer/dialogs/devicedialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/model/describedevice.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QAbstractButton>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMenu>

using namespace dialogstest;

namespace {

class DeviceTemplates : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The template folder is the program folder's, shared with test programs running beside:
        // this process's files and names carry its number.
        m_tag = QString::number(QCoreApplication::applicationPid());
        m_name = QStringLiteral("Шаблон журнала ") + m_tag;
        addDevice(0, 30, m_name.toUtf8().constData(), "TplJournal", ETypeIUDevice(1), "/depth=7");
        addDevice(0, 31, "Служебный", "TplService", ETypeIUDevice(0));
        m_tools = CreateDeviceDialog::templateFolder(DescribeDevice::Type::UserTool);
        ASSERT_TRUE(QDir().mkpath(m_tools));
        store(30, file("journal"));
        store(31, file("wrongtype"));
        QFile garbage(file("garbage"));
        ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
        garbage.write("not a transfer file");
    }
    void TearDown() override
    {
        for (const char* name : {"journal", "wrongtype", "garbage"})
            QFile::remove(file(name));
        DialogsTest::TearDown();
    }
    static void store(std::uint16_t number, const QString& path)
    {
        win::setDialogSink([path](const win::DialogRequest& request) {
            win::DialogAnswer answer;
            if (request.kind == win::DialogKind::SaveFile) {
                answer.result = 1;
                answer.paths = QStringList{path};
            }
            return answer;
        });
        Clipboard::storeToFile(Describe(DescribeDevice::find(GID_Device(0, number))));
        win::setDialogSink({});
        ASSERT_TRUE(QFile::exists(path)) << path.toStdString();
    }
    QString file(const char* what) const
    {
        return m_tools + QStringLiteral("d51_%1_%2.DescribeDevice").arg(QLatin1String(what), m_tag);
    }
    // The entries of this process's templates (other template files of the folder are left aside).
    QStringList entries(QMenu* menu) const
    {
        QStringList out;
        for (QAction* action : menu->actions()) {
            if (action->menu())
                out << action->text() + QStringLiteral(":") + entries(action->menu()).join(QLatin1Char(','));
            else if (action->text() == m_name || action->text() == QStringLiteral("Служебный"))
                out << action->text();
        }
        return out;
    }

    QString m_tools;
    QString m_tag;
    QString m_name;
};

TEST_F(DeviceTemplates, OnlyTemplatesOfTheTypeAreOfferedAndOneFillsTheForm)
{
    CreateDeviceDialog d(DescribeDevice::Type::UserTool, nullptr);
    d.show();
    QMetaObject::invokeMethod(&d, "initMenuTemplates");
    EXPECT_EQ(entries(d.templatesMenu()), QStringList{m_name})
        << "the service and the garbage file are left out";
    QAction* journal = nullptr;
    for (QAction* action : d.templatesMenu()->actions())
        if (action->text() == m_name)
            journal = action;
    ASSERT_NE(journal, nullptr);
    journal->trigger();
    EXPECT_EQ(child<QLineEdit>(&d, "editName")->text(), m_name);
    EXPECT_EQ(child<QComboBox>(&d, "comboBoxLibraryName")->currentText(), QStringLiteral("TplJournal"));
    EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled());
}

TEST_F(DeviceTemplates, WithoutAPresetTypeOnlySubmenusWithTemplatesAreShown)
{
    CreateDeviceDialog d(DescribeDevice::Type::UnknownType, nullptr);
    QMetaObject::invokeMethod(&d, "initMenuTemplates");
    bool tools = false;
    for (QAction* action : d.templatesMenu()->actions()) {
        ASSERT_NE(action->menu(), nullptr) << "only submenus at the top";
        EXPECT_FALSE(action->menu()->isEmpty()) << action->text().toStdString();
        tools = tools || action->text() == QStringLiteral("User tools");
    }
    EXPECT_TRUE(tools);
    CreateDeviceDialog driver(DescribeDevice::Type::IoDriver, nullptr);
    QMetaObject::invokeMethod(&driver, "initMenuTemplates");
    EXPECT_TRUE(driver.templatesMenu()->isEmpty());
}

} // namespace
