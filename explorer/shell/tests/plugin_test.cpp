// TreeStudio.so loaded as its users load it: the device runtime by component name through
// CreateObject (an owner that counts what its device tells it), and a second program through the
// Qt plug-in loader (PropertyParameterPlugin::load) to open property dialogs from the GUI thread
// and from a worker thread. Records come from the in-memory data server.
#include "core/lists/tests/kindsfixture.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "core/plugin/qtplugins.h"
#include "core/plugin/tests/devicetesting.h"
#include "core/model/describefolder.h"
#include "platform/win/library.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>

#include <thread>

namespace {

using CreateObjectFunction = int (*)(const CString&, const ULVOIID&, IUlvoUnknown*, IUlvoUnknown**);

class PluginTest : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        inmemory::registerWithRuntime();
        UlvoRegister("TreeStudio");
        module = win::loadComponent("TreeStudio");
        ASSERT_NE(module, nullptr) << "TreeStudio.so is built beside Platform.so";
        create = reinterpret_cast<CreateObjectFunction>(GetProcAddress(module, "CreateObject"));
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog*>(w) || qobject_cast<QMainWindow*>(w))
                delete w;
        testsupport::pumpFor(std::chrono::milliseconds(50));
        if (module)
            FreeLibrary(module);
        KindsTest::TearDown();
    }

    static QList<QDialog*> dialogsOfClass(const char* name)
    {
        QList<QDialog*> out;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && qstrcmp(d->metaObject()->className(), name) == 0)
                out << d;
        for (QWidget* w : QApplication::allWidgets())
            if (auto* d = qobject_cast<QDialog*>(w); d && !d->isWindow() && qstrcmp(d->metaObject()->className(), name) == 0)
                out << d;
        return out;
    }
    static QMainWindow* explorerWindow()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qstrcmp(w->metaObject()->className(), "MainWindow") == 0)
                return static_cast<QMainWindow*>(w);
        return nullptr;
    }

    HMODULE module = nullptr;
    CreateObjectFunction create = nullptr;
};

TEST_F(PluginTest, CreateObjectAcceptsOnlyItsNameAndServesTheExplorerInterface)
{
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(create(CString("Other"), ULVOIID{0}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(create(CString("TreeStudio"), ULVOIID{0}, nullptr, nullptr), 0) << "a null out pointer";

    out = nullptr;
    EXPECT_EQ(create(CString("TreeStudio"), ULVOIID{2}, nullptr, &out), 0) << "the owner interface is not served";
    EXPECT_EQ(out, nullptr);

    for (const char* name : {"TreeStudio", "treestudio", "TREESTUDIO"}) {
        SCOPED_TRACE(name);
        IUlvoUnknown* explorer = nullptr;
        ASSERT_EQ(create(CString(name), ULVOIID{0x200000C}, nullptr, &explorer), 1);
        ASSERT_NE(explorer, nullptr);
        IUlvoUnknown* device = nullptr;
        ASSERT_EQ(explorer->QueryInterface(ULVOIID{0}, &device), 1);
        IUlvoUnknown* again = nullptr;
        ASSERT_EQ(device->QueryInterface(ULVOIID{0x200000C}, &again), 1);
        EXPECT_EQ(again, explorer) << "one object behind both interfaces";
        again->Release();
        device->Release();
        explorer->Release(); // the last reference ends the object
    }
}

TEST_F(PluginTest, OpenedByNameItShowsTheWindowAndClosingTheWindowEndsTheDevice)
{
    devicetesting::CountingOwner owner;
    owner.Describe().gid = CGID_IUDevice(1, 9);
    ASSERT_EQ(owner.OpenInner("TreeStudio"), 1);
    IUlvoUnknown* marker = nullptr;
    ASSERT_EQ(owner.GetInner()->QueryInterface(ULVOIID{0x200000C}, &marker), 1);
    marker->Release();
    ASSERT_TRUE(testsupport::pumpUntil([] { return explorerWindow() && explorerWindow()->isVisible(); }));
    QMainWindow* window = explorerWindow();
    EXPECT_EQ(window->findChild<QObject*>(QStringLiteral("viewExplorer"))->metaObject()->className(),
              QByteArray("QTreeView"));
    QPointer<QMainWindow> guard(window);
    window->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return guard.isNull(); })) << "the window deletes itself";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return owner.wantClose > 0; })) << "the device asks to be closed";
    // The layout the window wrote on closing, read back by the sqlite3 shell from the registry.
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"),
                 {qEnvironmentVariable("ULVO_REGISTRY"), QStringLiteral("SELECT CAST(name AS TEXT) FROM vals;")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QString names = QString::fromUtf8(sqlite.readAllStandardOutput());
    EXPECT_TRUE(names.contains(QStringLiteral("MainWindowState"))) << names.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("MainWindowGeometry"))) << names.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Geometry"))) << names.toStdString();
    owner.CloseInner();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
    owner.ReleaseInnerDevice();
}

TEST_F(PluginTest, PropertyDialogsFromTheGuiThreadAndFromAWorkerThreadAndCloseAll)
{
    CDescribeOfFolder* folder = addFolder(3, 3, "Папка");
    ASSERT_NE(folder, nullptr);
    const DescribeFolder record(folder);
    ASSERT_TRUE(qtplugins::setTestFolder(qEnvironmentVariable("ULVO_BIN_DIR").isEmpty()
                                             ? QString::fromStdString(win::platformFolder())
                                             : qEnvironmentVariable("ULVO_BIN_DIR")));
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    qtplugins::setTestFolder(QString());
    ASSERT_NE(explorer, nullptr);
    EXPECT_EQ(PropertyParameterPlugin::load(), explorer) << "one plug-in object per process";

    QWidget parent;
    explorer->showProperty(record, &parent);
    ASSERT_EQ(dialogsOfClass("PropertyFolderDialog").size(), 1) << "open when the call returns";
    EXPECT_TRUE(dialogsOfClass("PropertyFolderDialog").first()->isVisible());

    std::thread worker([&] { explorer->showProperty(record, nullptr); });
    worker.join();
    ASSERT_TRUE(testsupport::pumpUntil([] { return dialogsOfClass("PropertyFolderDialog").size() == 2; }));

    explorer->closeAll();
    EXPECT_TRUE(dialogsOfClass("PropertyFolderDialog").isEmpty()) << "gone when the call returns";
    explorer->closeAll();

    // A worker's request whose parent is deleted before the GUI thread serves it gives a dialog
    // of its own, never one over the deleted widget.
    auto* doomed = new QWidget;
    std::thread late([&] { explorer->showProperty(record, doomed); });
    late.join();
    delete doomed;
    ASSERT_TRUE(testsupport::pumpUntil([] { return dialogsOfClass("PropertyFolderDialog").size() == 1; }));
    EXPECT_EQ(dialogsOfClass("PropertyFolderDialog").first()->parentWidget(), nullptr);
    explorer->closeAll();
}

} // namespace
