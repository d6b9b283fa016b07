// The workbook loader as the runtime makes it: qSheetLoader.so loaded by name, its marker face,
// the device opened by an owner (space built and loaded, the one window shown), closed by the
// user (the owner is asked to close it) and by the host (the space saved to its profile), on a
// project of the real data server.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/comdevice.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/library.h"
#include "runtime/components/components.h"
#include "sheet_loader/ui/deviceui.h"
#include "tests/support/pump.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QWidget>

#include <atomic>
#include <memory>

namespace {

QApplication* app()
{
    static int argc = 1;
    static char name[] = "sheetloader-device-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = [] {
        testsupport::startXvfbWhenAsked();
        return new QApplication(argc, argv);
    }();
    return instance;
}

class Owner : public CoreComDevice {
public:
    Owner() { Describe().gid = CGID_IUDevice(1, 77); }
    void NtfOwner_WantClose() override { ++wantClose; }
    void NtfOwner_Executing() override { ++executing; }
    std::atomic<int> wantClose{0};
    std::atomic<int> executing{0};
};

QMainWindow* loaderWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MainWindow") && w->inherits("sheetloader::MainWindow"))
            return qobject_cast<QMainWindow*>(w);
    return nullptr;
}

// The files below `folder` whose names end with `suffix`, folders too.
QStringList entriesEnding(const QString& folder, const QString& suffix)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(suffix))
            found << path;
    }
    return found;
}

class SheetLoaderDevice : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        m_session = std::make_unique<realserver::Session>();
        ASSERT_TRUE(m_session->ok()) << m_session->reason();
        m_project = QString::fromStdString(m_session->folder());
        UlvoRegister("qSheetLoader");
    }
    void TearDown() override
    {
        m_owner.ReleaseInnerDevice();
        testsupport::pumpUntil([] { return loaderWindow() == nullptr; }, std::chrono::seconds(30));
        m_session.reset();
    }
    std::unique_ptr<realserver::Session> m_session;
    QString m_project;
    Owner m_owner;
};

} // namespace

TEST(SheetLoaderLibrary, CreatesItsPluginByNameInAnyCaseAndRefusesOtherNames)
{
    app();
    HMODULE module = LoadLibraryA("qSheetLoader");
    ASSERT_NE(module, nullptr) << "qSheetLoader.so not found";
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
    struct Case {
        const char* name;
        DWORD iid;
        bool made;
    } cases[] = {
        {"qSheetLoader", IID_IIUDeviceNumber, true},
        {"QSHEETLOADER", IID_IIUDeviceNumber, true},
        {"qsheetloader", sheetloader::IID_ISheetLoaderDeviceNumber, true},
        {"qSheetLoaderX", IID_IIUDeviceNumber, false},
        {"SheetLoader", IID_IIUDeviceNumber, false},
        {"qSheetLoader", 0x3FFFFFF, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
        EXPECT_EQ(create(CString(c.name), ULVOIID{c.iid}, nullptr, &out) != 0, c.made);
        if (!c.made) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        out->Release();
    }
    EXPECT_EQ(create(CString("qSheetLoader"), ULVOIID{IID_IIUDeviceNumber}, nullptr, nullptr), 0);
    FreeLibrary(module);
}

TEST(SheetLoaderLibrary, MarkerFaceSharesThePluginsReferencesAndIsNotTheDeviceFace)
{
    app();
    HMODULE module = LoadLibraryA("qSheetLoader");
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
    IUlvoUnknown* device = nullptr;
    ASSERT_NE(create(CString("qSheetLoader"), ULVOIID{IID_IIUDeviceNumber}, nullptr, &device), 0);
    ASSERT_NE(device, nullptr);

    IUlvoUnknown* marker = nullptr;
    EXPECT_EQ(device->QueryInterface(ULVOIID{sheetloader::IID_ISheetLoaderDeviceNumber}, &marker), 1);
    ASSERT_NE(marker, nullptr);
    EXPECT_NE(static_cast<void*>(marker), static_cast<void*>(device)) << "the marker face is a face of its own";
    // One count for both faces: the caller's reference and the marker's (Release answers 0
    // while the object lives).
    EXPECT_EQ(device->AddRef(), 3);
    EXPECT_EQ(marker->Release(), 0);
    EXPECT_EQ(device->AddRef(), 3) << "the marker's release lowered the plug-in's own count";
    EXPECT_EQ(device->Release(), 0);
    // The marker face answers the device's numbers too.
    IUlvoUnknown* back = nullptr;
    EXPECT_EQ(marker->QueryInterface(ULVOIID{IID_IIUDeviceNumber}, &back), 1);
    EXPECT_EQ(static_cast<void*>(back), static_cast<void*>(device));
    EXPECT_EQ(back->Release(), 0);
    EXPECT_EQ(marker->QueryInterface(ULVOIID{sheetloader::IID_ISheetLoaderDeviceNumber}, nullptr), 0);
    IUlvoUnknown* none = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(marker->QueryInterface(ULVOIID{0x3FFFFFF}, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(marker->Release(), 0);
    EXPECT_EQ(device->Release(), 1) << "the last reference ends the plug-in";
    FreeLibrary(module);
}

TEST_F(SheetLoaderDevice, OpenedByAnOwnerShowsItsWindowAndClosedByTheHostSavesItsSpace)
{
    ASSERT_FALSE(hasApplicationConfig()) << "the test's host publishes no application settings";
    ASSERT_EQ(m_owner.OpenInner("qSheetLoader"), 1);
    ASSERT_TRUE(testsupport::pumpUntil([] { return loaderWindow() && loaderWindow()->isVisible(); }));
    QMainWindow* window = loaderWindow();
    // The title is the space's caption: application, project, space and the level of access (the
    // host has no application settings: the device read its own).
    EXPECT_TRUE(window->windowTitle().startsWith(applicationConfig().applicationName() + QStringLiteral(". ")))
        << qPrintable(window->windowTitle());
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("]"))) << qPrintable(window->windowTitle());
    auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Output"));
    EXPECT_EQ(tabs->tabText(1), QStringLiteral("List errors"));
    // The owner hears every 2000 ms that the device runs while its window is shown.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return m_owner.executing > 0; }));

    EXPECT_TRUE(hasApplicationConfig());

    m_owner.ReleaseInnerDevice();
    ASSERT_TRUE(testsupport::pumpUntil([] { return loaderWindow() == nullptr; }));
    EXPECT_FALSE(hasApplicationConfig()) << "the device's own settings go with it";
    // The space's folder "SheetLoader_<gid>.storage" with its profile, in the project.
    const QStringList storages = entriesEnding(m_project, QStringLiteral(".storage"));
    ASSERT_FALSE(storages.isEmpty()) << qPrintable(m_project);
    bool named = false;
    for (const QString& s : storages)
        named = named || s.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("SheetLoader_"));
    EXPECT_TRUE(named) << qPrintable(storages.join(QLatin1Char(' ')));
}

TEST_F(SheetLoaderDevice, ClosedByItsUserAsksItsOwnerToCloseIt)
{
    ASSERT_EQ(m_owner.OpenInner("qSheetLoader"), 1);
    ASSERT_TRUE(testsupport::pumpUntil([] { return loaderWindow() && loaderWindow()->isVisible(); }));
    EXPECT_TRUE(loaderWindow()->close());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return loaderWindow() == nullptr && m_owner.wantClose > 0; }));
    EXPECT_EQ(m_owner.wantClose, 1);
}

namespace {

// A change-set journal as a download leaves it when it is killed: the head naming the workbook
// and its staged copy, and the commit record when it got that far (no records were written).
QByteArray journalOf(const QString& workbook, bool committed)
{
    auto u32 = [](QByteArray& out, quint32 v) {
        for (int i = 0; i < 4; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (unsigned char b : bytes) {
            c ^= b;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        return c ^ 0xFFFFFFFFu;
    };
    QByteArray journal("ULVOCSJ1");
    auto entry = [&](const QByteArray& body) {
        u32(journal, quint32(body.size()));
        u32(journal, crc(body));
        journal += body;
    };
    QByteArray head(1, char(1));
    const QByteArray path = workbook.toUtf8();
    const QByteArray staged = path + ".new";
    u32(head, quint32(path.size()));
    head += path;
    u32(head, quint32(staged.size()));
    head += staged;
    entry(head);
    if (committed)
        entry(QByteArray(1, char(5)));
    return journal;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST_F(SheetLoaderDevice, OpeningTheProjectSettlesADownloadThatWasCutShort)
{
    struct Case {
        bool committed;
        QByteArray workbookAfter;
        const char* note;
    } cases[] = {
        {false, "old workbook", "Прерванная загрузка отменена"},
        {true, "new workbook", "Прерванная загрузка завершена"},
    };
    const QString journal = m_project + QStringLiteral("/ChangeSet.journal");
    const QString workbook = m_project + QStringLiteral("/tags.xlsx");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.note);
        ASSERT_TRUE(writeFile(workbook, "old workbook"));
        ASSERT_TRUE(writeFile(workbook + QStringLiteral(".new"), "new workbook"));
        ASSERT_TRUE(writeFile(journal, journalOf(workbook, c.committed)));

        ASSERT_EQ(m_owner.OpenInner("qSheetLoader"), 1);
        ASSERT_TRUE(testsupport::pumpUntil([] { return loaderWindow() && loaderWindow()->isVisible(); }));
        EXPECT_FALSE(QFile::exists(journal)) << "the journal is settled and removed";
        EXPECT_FALSE(QFile::exists(workbook + QStringLiteral(".new")));
        EXPECT_EQ(readFile(workbook), c.workbookAfter);
        auto* console = loaderWindow()->findChild<QPlainTextEdit*>(QStringLiteral("widgetConsole"));
        ASSERT_NE(console, nullptr);
        EXPECT_TRUE(console->toPlainText().contains(QString::fromUtf8(c.note))) << console->toPlainText().toStdString();

        m_owner.ReleaseInnerDevice();
        ASSERT_TRUE(testsupport::pumpUntil([] { return loaderWindow() == nullptr; }));
    }
}
