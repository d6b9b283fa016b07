// The dialog size memory: stored, read back (also with sqlite3 over the registry database),
// applied at the next run; a value of another type counts as none.
#include "modelspace_mfc/dialogs/sizememory.h"

#include "platform/storage/tests/olepeer.h"
#include "platform/winreg/regsettings.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QSettings>
#include <QVBoxLayout>
#include <QListWidget>

#include <cstdlib>

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "sizememory_test";
    static char* argv[] = {name, nullptr};
    // One application for the binary, whichever of its tests comes first.
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return *static_cast<QApplication*>(QApplication::instance());
}

const QString kEntry = QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\Test\\CLSID_Viewer\\GID_7");

struct Dialog : QDialog {
    Dialog()
    {
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(new QListWidget(this));
    }
};

} // namespace

TEST(DialogSizeMemory, ClosingStoresTheOuterSizeAndTheNextRunComesBackAtIt)
{
    app();
    QSize minimum;
    {
        Dialog d;
        WTL::CDialogResizePersist memory;
        memory.DlgResize_Init(&d, kEntry, 127);
        EXPECT_EQ(memory.registryPath(), kEntry + "\\Custom");
        EXPECT_EQ(memory.storedWidth(), 0);
        minimum = d.minimumSize();
        d.show();
        d.resize(minimum + QSize(150, 90));
        d.reject(); // hides: the size is stored
    }
    auto s = win::openRegistrySettings(kEntry + "\\Custom");
    const int cx = s->value("dialog_0127_cx").toInt();
    const int cy = s->value("dialog_0127_cy").toInt();
    EXPECT_GE(cx, minimum.width() + 150);
    EXPECT_GE(cy, minimum.height() + 90);

    // The registry database holds the values (read by sqlite3, an independent reader).
    const char* db = std::getenv("ULVO_REGISTRY"); // the test main gives every test its own
    ASSERT_TRUE(db && *db);
    {
        oletest::Run r = oletest::run("sqlite3", {db, ".dump"});
        ASSERT_EQ(r.code, 0) << r.err;
        // Each value row: folded name, name, type 4 (REG_DWORD), the 4 bytes little-endian.
        auto row = [](const char* name, int v) {
            const QByteArray bytes(reinterpret_cast<const char*>(&v), 4);
            return "X'" + QByteArray(name).toHex().toStdString() + "',4,X'" + bytes.toHex().toStdString() + "'";
        };
        EXPECT_NE(r.out.find(row("dialog_0127_cx", cx)), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(row("dialog_0127_cy", cy)), std::string::npos);
    }

    Dialog again;
    WTL::CDialogResizePersist memory;
    memory.DlgResize_Init(&again, kEntry, 127);
    EXPECT_EQ(memory.storedWidth(), cx);
    EXPECT_EQ(memory.storedHeight(), cy);
    again.show();
    EXPECT_EQ(again.frameGeometry().width(), cx);
    EXPECT_EQ(again.frameGeometry().height(), cy);
    EXPECT_EQ(again.minimumSize(), minimum);
    again.hide();
}

TEST(DialogSizeMemory, AValueOfAnotherTypeCountsAsNone)
{
    app();
    {
        auto s = win::openRegistrySettings(kEntry + "\\Custom");
        s->setValue("dialog_8013_cx", QStringLiteral("900"));
        s->setValue("dialog_8013_cy", 700);
        s->sync();
    }
    Dialog d;
    const QSize own = d.sizeHint();
    WTL::CDialogResizePersist memory;
    memory.DlgResize_Init(&d, kEntry, 8013);
    EXPECT_EQ(memory.storedWidth(), 0);
    EXPECT_EQ(memory.storedHeight(), 700);
    EXPECT_LE(d.width(), std::max(own.width(), d.minimumWidth()) + 1);
}
