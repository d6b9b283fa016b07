// The picker's parameter lists between programs on an X server of the test's own (Xvfb, the xcb
// platform): a list copied by the picker's table is listed by "xclip -t TARGETS" under its format
// and read by xclip; a list copied by another program reads back here with the same identifiers;
// "Copy as text" is read by xclip; and pictures of the dialog (both tabs, marks, the station card,
// the notices, the context menu) are written to the screenshot folder.
#include "parampicker/mainwindow.h"
#include "parampicker/parameterslistmodel.h"
#include "parampicker/parametersview.h"
#include "parampicker/tests/pickertesting.h"
#include "parampicker/translation.h"
#include "parampicker/trees.h"

#include "core/model/describeconnection.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "platform/clipboard/clipboard.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QTabWidget>
#include <QTranslator>
#include <QToolButton>
#include <QTreeView>

#include <memory>

namespace {

using namespace std::chrono_literals;
using pickertest::PickerTest;

class PickerX11Test : public PickerTest {
protected:
    void SetUp() override
    {
        PickerTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "runs on its own Xvfb";
    }
    // xclip's output for the clipboard selection in `target`.
    static QByteArray xclip(const QString& target)
    {
        QByteArray out;
        QProcess p;
        p.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), target, QStringLiteral("-o")});
        // The clipboard is served by this very process: its event loop must run meanwhile.
        testsupport::pumpUntil([&] { return p.state() == QProcess::NotRunning; }, 30s);
        out = p.readAllStandardOutput();
        return out;
    }
    static void shoot(QWidget* widget, const QString& name)
    {
        const QByteArray dir = qgetenv("ULVO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        QCoreApplication::processEvents();
        EXPECT_TRUE(widget->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/parampicker-") + name +
                                        QStringLiteral(".png")));
    }
};

TEST_F(PickerX11Test, ACopiedListIsListedUnderItsFormatAndReadByAnotherProgram)
{
    seedProject(12);
    ParametersView view;
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.resize(800, 500);
    view.show();
    view.applyDescribeFilter(nullptr);
    ASSERT_GE(view.visibleCount(), 12);
    view.selectRow(2);
    view.selectionModel()->select(view.model()->index(5, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const QList<DescribeParameter> selected = view.selectedParameters();
    ASSERT_EQ(selected.size(), 2);
    view.copyToClipboard();
    const QString mime = QStringLiteral("application/x-ulvo-ulvo.describeparameter");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return xclip(QStringLiteral("TARGETS")).contains(mime.toLatin1()); }, 30s))
        << xclip(QStringLiteral("TARGETS")).toStdString();
    // The bytes another program reads: the transfer form, identifiers at byte 64 of each record.
    const QByteArray bytes = xclip(mime);
    ASSERT_GT(bytes.size(), 24);
    const QString reader = QStringLiteral(R"(
import struct, sys
data = sys.stdin.buffer.read()
magic, version, reserved, kind, count, size = struct.unpack('<8sHHiII', data[:24])
assert magic == b'ULVOREC\x00' and kind == 117 and len(data) == 24 + count * size
print(' '.join(str(struct.unpack_from('<I', data, 24 + i * size + 64)[0]) for i in range(count)))
)");
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader});
    python.write(bytes);
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(),
              QStringLiteral("%1 %2").arg(selected.at(0).gid().toUINT()).arg(selected.at(1).gid().toUINT()));

    // "Copy as text": the current cell, read by xclip.
    view.setCurrentIndex(view.model()->index(2, ParametersListModel::ColumnName));
    view.copyAsText();
    const QString expected = view.model()->index(2, ParametersListModel::ColumnName).data().toString();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return QString::fromUtf8(xclip(QStringLiteral("UTF8_STRING"))) == expected; }, 30s));
}

TEST_F(PickerX11Test, AListCopiedByAnotherProgramReadsBackWithTheSameIdentifiers)
{
    seedProject(12);
    QProcess peer;
    peer.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/parampicker_clipboard_peer"));
    peer.setArguments({QStringLiteral("0.1"), QStringLiteral("3.3"), QStringLiteral("9.999"), QStringLiteral("2.2")});
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start();
    ASSERT_TRUE(peer.waitForStarted(30000));
    QByteArray said;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        peer.waitForReadyRead(10);
        said += peer.readAllStandardOutput();
        return said.contains("copied") || peer.state() != QProcess::Running;
    }));
    ASSERT_TRUE(said.contains("copied"));
    DescribeParameterContainer read;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return Clipboard::putListParameterFromClipboard(read) == 4; }, 30s));
    ASSERT_EQ(read.count(), 3) << "9.999 is no parameter of this project";
    EXPECT_EQ(read.at(0).gid(), GID_Par(0, 1));
    EXPECT_EQ(read.at(1).gid(), GID_Par(3, 3));
    EXPECT_EQ(read.at(2).gid(), GID_Par(2, 2));
    peer.closeWriteChannel();
    ASSERT_TRUE(peer.waitForFinished(30000));
}

TEST_F(PickerX11Test, PicturesOfTheDialog)
{
    seedProject(60);
    addTyped(0, 700, QStringLiteral("Давление <b>не жирное</b> &amp; «кавычки»"), CDescribeOfParameter::TypeAnalog, 1,
             QStringLiteral("давл"), QStringLiteral("COM1:5"));
    addTyped(0, 701, QStringLiteral("Reactor temperature"), CDescribeOfParameter::TypeAnalog);
    // In Russian, as the plug-in opens it.
    QTranslator* russian = parampicker::installTranslation();
    ASSERT_NE(russian, nullptr);
    const std::unique_ptr<QTranslator, void (*)(QTranslator*)> uninstall(russian, [](QTranslator* t) {
        QCoreApplication::removeTranslator(t);
    });
    MainWindow dialog;
    dialog.setFilterParameterList(15, nullptr);
    dialog.resize(1000, 600);
    dialog.show();
    ParametersView* view = dialog.parametersView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->visibleCount() == 62; }));
    auto* trees = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    trees->setCurrentIndex(0);
    dialog.findChild<QTreeView*>(QStringLiteral("viewFolders"))->expandAll();
    shoot(&dialog, QStringLiteral("folders"));
    trees->setCurrentIndex(1);
    auto* registrators = dialog.findChild<QTreeView*>(QStringLiteral("viewRegistrators"));
    registrators->expandAll();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->visibleCount() == 62; }));
    shoot(&dialog, QStringLiteral("registrators"));
    // The station card of "Север" as its tool tip shows it.
    QLabel card;
    card.setText(RegistratorListModel::stationCard(DescribeConnection(
        registrators->model()->match(registrators->model()->index(0, 0), Qt::DisplayRole, QStringLiteral("Север"), 1,
                                     Qt::MatchRecursive)
            .value(0)
            .data(Qt::UserRole + 2)
            .value<Describe>())));
    card.adjustSize();
    card.show();
    shoot(&card, QStringLiteral("station-card"));
    // Marks of a pattern, the hostile name among them.
    auto* pattern = dialog.findChild<QLineEdit*>(QStringLiteral("editFilterPattern"));
    pattern->setText(QStringLiteral("давл"));
    dialog.findChild<QToolButton*>(QStringLiteral("buttonFilterApply"))->click();
    ASSERT_EQ(view->visibleCount(), 1);
    shoot(&dialog, QStringLiteral("marks"));
    // A matching name too long for its column ends in an ellipsis, never cut at a word.
    pattern->setText(QStringLiteral("Reactor"));
    dialog.findChild<QToolButton*>(QStringLiteral("buttonFilterApply"))->click();
    ASSERT_EQ(view->visibleCount(), 1);
    const int nameWidth = view->columnWidth(ParametersListModel::ColumnName);
    view->setColumnWidth(ParametersListModel::ColumnName, 90);
    view->viewport()->repaint();
    shoot(&dialog, QStringLiteral("marks-elided"));
    view->setColumnWidth(ParametersListModel::ColumnName, nameWidth);
    pattern->setText(QStringLiteral("<нет такого>"));
    dialog.findChild<QToolButton*>(QStringLiteral("buttonFilterApply"))->click();
    view->viewport()->repaint();
    shoot(&dialog, QStringLiteral("notice"));
    std::unique_ptr<QMenu> menu(view->createContextMenu());
    menu->popup(view->viewport()->mapToGlobal(QPoint(40, 40)));
    testsupport::pumpUntil([&] { return menu->isVisible(); }, 10s);
    shoot(menu.get(), QStringLiteral("context-menu"));
    menu->close();
    dialog.reject();
}

} // namespace
