// The Qt plug-ins of the explorer and the picker are found only where components are (or, in
// tests, in the tests' own folder), loaded by absolute path, cast by interface id and kept
// loaded; whatever is missing or wrong gives null and one debug line naming file and interface.
#include "core/plugin/managerparameterinterface.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "core/plugin/qtplugins.h"
#include "platform/win/envnames.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QWidget>

#include <cstdlib>
#include <mutex>
#include <unistd.h>

namespace {

// Checks how plug-ins are located, loaded and cast, by copying the test plug-in libraries into
// folders of the running test under chosen names and asking for an interface there. The fixture
// makes the application object first, because the plug-ins report their calls as its dynamic
// properties, and it clears the test folder after each test. DebugLines takes over Qt's message
// handler while it lives, so a test can tie a null result to the line logged with it.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "core_plugin_qtplugin_tests";
    static char* argv[] = {name, nullptr};
    // Held by pointer and never deleted, so no static destructor takes the application down at
    // exit.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The debug lines while it lives.
class DebugLines {
public:
    DebugLines()
    {
        // Set before the handler is installed, so that the first message already finds its
        // collector.
        current() = this;
        m_previous = qInstallMessageHandler(&DebugLines::handle);
    }
    ~DebugLines()
    {
        // The reverse of the constructor: the old handler comes back before the pointer is
        // cleared.
        qInstallMessageHandler(m_previous);
        current() = nullptr;
    }
    QString all() const
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        return m_lines.join(QLatin1Char('\n'));
    }

private:
    static DebugLines*& current()
    {
        // One slot for the whole program, because a Qt message handler is a plain function and
        // carries no object. A second DebugLines alive at the same time would take the slot over.
        static DebugLines* lines = nullptr;
        return lines;
    }
    static void handle(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        // Other message types are dropped here, and nothing is passed on to the previous handler.
        if (DebugLines* self = current(); self && type == QtDebugMsg) {
            std::lock_guard<std::mutex> guard(self->m_mutex);
            self->m_lines.append(text);
        }
    }
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_mutex;
    QStringList m_lines;
};

// An unset variable gives a null pointer, which fromUtf8 turns into a null string; SetUp checks
// for that.
QString testPlugins() { return QString::fromUtf8(std::getenv("ULVO_TEST_QTPLUGINS")); }

// A fresh folder of the running test.
QString folder(const char* name)
{
    const QString path = QString::fromStdString(testenv::root()) + QLatin1Char('/') + QLatin1String(name);
    QDir().mkpath(path);
    return path;
}

bool copyPlugin(const char* from, const QString& to)
{
    // QFile::copy refuses to overwrite, so a copy left from before has to go first.
    QFile::remove(to);
    return QFile::copy(testPlugins() + QLatin1Char('/') + QLatin1String(from), to);
}

class QtPluginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        // A fatal failure in SetUp makes gtest skip the test body.
        ASSERT_FALSE(testPlugins().isEmpty()) << "ULVO_TEST_QTPLUGINS names the tests' plug-in folder";
    }
    void TearDown() override { qtplugins::setTestFolder(QString()); }
};

} // namespace

TEST_F(QtPluginTest, BothInterfacesComeFromTheTestFolderAndStayTheSameObject)
{
    ASSERT_TRUE(qtplugins::setTestFolder(testPlugins()));
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    ASSERT_NE(explorer, nullptr);
    ASSERT_NE(picker, nullptr);
    EXPECT_EQ(PropertyParameterPlugin::load(), explorer) << "the library stays loaded, its object lives on";
    EXPECT_EQ(ManagerParameterPlugin::load(), picker);
    EXPECT_EQ(qtplugins::pluginPath("TreeStudio"), testPlugins() + QStringLiteral("/TreeStudio.so"));

    QWidget parent;
    explorer->showProperty(Describe(), &parent);
    // An unset property reads as 0, so the first call gives 1. This holds only while no earlier
    // test in the same process calls showProperty.
    EXPECT_EQ(qApp->property("ulvo.test.explorer.shown").toInt(), 1);
    explorer->closeAll();
    // closeAll deletes its dialogs at once, so the parent has lost the child without any event
    // loop turn.
    EXPECT_EQ(parent.findChildren<QWidget*>(QStringLiteral("testPropertyDialog")).size(), 0);
    // No answer property has been set, so the picker has nothing to choose and returns an empty
    // list.
    EXPECT_TRUE(picker->selectParameters(0x8001, nullptr, &parent).isEmpty());
    EXPECT_EQ(qApp->property("ulvo.test.picker.flags").toUInt(), 0x8001u);
}

TEST_F(QtPluginTest, WhatIsMissingOrWrongGivesNullAndOneDebugLine)
{
    const QString empty = folder("empty");
    const QString garbage = folder("garbage");
    {
        QFile file(garbage + QStringLiteral("/ParamPicker.so"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("this is no library\n");
    }
    // The two libraries trade names: each file is a loadable Qt plug-in but carries the other
    // one's interface id. That reaches the failing cast rather than the failing load.
    const QString alien = folder("alien");
    ASSERT_TRUE(copyPlugin("TreeStudio.so", alien + QStringLiteral("/ParamPicker.so")));
    ASSERT_TRUE(copyPlugin("ParamPicker.so", alien + QStringLiteral("/TreeStudio.so")));

    struct Case {
        QString folder;
        bool picker;
        const char* line;
    };
    // The expected lines name a .dll although the files on disk end in .so.
    const Case cases[] = {
        {empty, true, "Error: Can't load plugin ParamPicker.dll"},
        {empty, false, "Error: Can't load plugin TreeStudio.dll"},
        {garbage, true, "Error: Can't load plugin ParamPicker.dll"},
        {alien, true, "Error: This ParamPicker.dll is not plugin for interface ManagerParameter"},
        {alien, false, "Error: This TreeStudio.dll is not plugin for interface PropertyParameter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.folder + QLatin1Char(' ') + QLatin1String(c.line)));
        ASSERT_TRUE(qtplugins::setTestFolder(c.folder));
        // Made anew for each case, so a line from an earlier case cannot satisfy this one.
        DebugLines lines;
        // The two loaders return unrelated pointer types; void* gives the conditional one common
        // type, and null stays null.
        const void* found = c.picker ? static_cast<void*>(ManagerParameterPlugin::load())
                                     : static_cast<void*>(PropertyParameterPlugin::load());
        EXPECT_EQ(found, nullptr);
        EXPECT_TRUE(lines.all().contains(QLatin1String(c.line))) << qPrintable(lines.all());
    }
}

TEST_F(QtPluginTest, ARelativeTestFolderIsRefused)
{
    EXPECT_FALSE(qtplugins::setTestFolder(QStringLiteral("plugins")));
    EXPECT_FALSE(qtplugins::setTestFolder(QStringLiteral(".")));
    // The empty string is accepted because it means no test folder, which TearDown relies on.
    EXPECT_TRUE(qtplugins::setTestFolder(QString()));
}

// Without the test folder, the component folders: a plug-in in ULVO_PLUGIN_PATH is found; one
// planted in the working folder, or named with a folder, never is.
TEST_F(QtPluginTest, TheComponentFoldersAreSearchedNeverTheWorkingFolder)
{
    const QString trusted = folder("trusted");
    ASSERT_TRUE(copyPlugin("TreeStudio.so", trusted + QStringLiteral("/UlvoQtPluginProbe.so")));
    ::setenv(win::env::kPluginPath, trusted.toUtf8().constData(), 1);
    // The first argument is the file name to search for, without its ending; the second is only
    // the name expected in the debug line.
    EXPECT_NE(qtplugins::interfaceOf("UlvoQtPluginProbe", "UlvoQtPluginProbe.dll", PropertyParameterInterface_iid,
                                     "PropertyParameter"),
              nullptr);

    const QString work = folder("work");
    ASSERT_TRUE(copyPlugin("TreeStudio.so", work + QStringLiteral("/UlvoQtPluginPlanted.so")));
    // Planted under both endings, so a search of the working folder would show up whichever ending
    // it tried.
    ASSERT_TRUE(copyPlugin("TreeStudio.so", work + QStringLiteral("/UlvoQtPluginPlanted.dll")));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(work));
    DebugLines lines;
    EXPECT_TRUE(qtplugins::pluginPath("UlvoQtPluginPlanted").isEmpty());
    EXPECT_EQ(qtplugins::interfaceOf("UlvoQtPluginPlanted", "UlvoQtPluginPlanted.dll", PropertyParameterInterface_iid,
                                     "PropertyParameter"),
              nullptr);
    EXPECT_TRUE(lines.all().contains(QLatin1String("Error: Can't load plugin UlvoQtPluginPlanted.dll")));
    // This path would reach the planted library both from the working folder and from the folder
    // in ULVO_PLUGIN_PATH, since the two are siblings. Null therefore shows that the name itself
    // is turned down.
    EXPECT_EQ(qtplugins::interfaceOf("../work/UlvoQtPluginPlanted", "x.dll", PropertyParameterInterface_iid, "X"),
              nullptr);
    EXPECT_EQ(qtplugins::interfaceOf("/abs/UlvoQtPluginPlanted", "x.dll", PropertyParameterInterface_iid, "X"), nullptr);
    // The working folder belongs to the whole process, so later tests would inherit the change.
    QDir::setCurrent(before);
}
