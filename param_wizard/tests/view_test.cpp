// The wizard's Qt window driven with QTest while the wizard runs on its own thread over the real
// data server: the trees' items and keys choose the rows, the menus switch the view, an empty
// result says so in red. Pictures of the list, the table, the empty list and a menu are written
// for a person to look at (ULVO_SCREENSHOT_DIR; under an X server of the test's own with
// ULVO_TEST_XVFB).
#include "param_wizard/explorertree.h"
#include "param_wizard/parameterlist.h"
#include "param_wizard/tests/wizardtesting.h"
#include "param_wizard/wizardview.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/types/stringconvert.h"
#include "param_wizard/clipboardformats.h"
#include "param_wizard/htmlstatic.h"
#include "core/model/describeparametercontainer.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/winreg/winreg.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QSplitter>
#include <QStringListModel>
#include <QDialog>
#include <QProcess>
#include <QApplication>
#include <QDrag>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using testsupport::pumpUntil;

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
QByteArray cp(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(u(utf8)); }

QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

void save(QWidget& widget, const char* name)
{
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(outputFolder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

class WizardWindow : public wizardtest::WizardT<kindstest::KindsTest> {
protected:
    void TearDown() override
    {
        WizardT::TearDown();
        // The view goes with the frame's window.
        EXPECT_TRUE(pumpUntil([] { return WizardView::openCount() == 0; }));
    }
    static std::uint32_t folder(const char* name)
    {
        CDescribeOfFolder* r = addFolder(-1, -1, name);
        return r ? static_cast<std::uint32_t>(r->gid.AsValue()) : 0;
    }
    static void parameter(std::uint16_t number, const char* name, std::uint32_t folderId, std::uint16_t station = 1)
    {
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
            r.gid = CGID_Par(station, number);
            r.type = number % 2 ? CDescribeOfParameter::TypeAnalog : CDescribeOfParameter::TypeDiscrete;
            r.SetName(cp(name).constData());
            r.SetIdFolder(CGID_Folder(static_cast<std::int32_t>(folderId)));
        });
    }
    // The wizard's view once it shows `rows` rows.
    WizardView* viewWithRows(int rows)
    {
        WizardView* view = nullptr;
        const HWND frame = m_device->Link().GetWindow();
        pumpUntil([&] {
            view = WizardView::of(frame);
            return view && view->list()->topLevelItemCount() == rows && view->shown().rows.size() == std::size_t(rows);
        });
        return view && view->list()->topLevelItemCount() == rows ? view : nullptr;
    }
    // Waits for the wizard thread to handle what was posted before, serving this (the GUI)
    // thread meanwhile: the wizard may be waiting for a dialog of this thread.
    void frameIdle()
    {
        wizardtest::Job job{[](CMainFrame&) {}, {}};
        std::future<void> done = job.done.get_future();
        ASSERT_TRUE(PostMessageA(m_device->Link().GetWindow(), wizardtest::TestMainFrame::kRun, 0,
                                 reinterpret_cast<LPARAM>(&job)));
        ASSERT_TRUE(pumpUntil([&] { return done.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    }
    static QTreeWidgetItem* topChild(QTreeWidget* tree, const QString& text)
    {
        QTreeWidgetItem* root = tree->topLevelItem(0);
        for (int i = 0; root && i < root->childCount(); ++i)
            if (root->child(i)->text(0) == text)
                return root->child(i);
        return nullptr;
    }
};

TEST_F(WizardWindow, TreesChooseTheRowsMenusSwitchTheViewAndAnEmptyResultIsRed)
{
    const std::uint32_t pumps = folder("Насосы");
    folder("Задвижки");
    for (int i = 0; i < 8; ++i)
        folder(QStringLiteral("Папка %1").arg(i).toUtf8().constData());
    parameter(1, "Насос 10", pumps);
    parameter(2, "Насос 2", pumps);
    parameter(3, "Температура <b>воды</b>", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(3);
    ASSERT_NE(view, nullptr);
    view->show();
    EXPECT_EQ(view->tabs()->tabText(0), u("Параметры"));
    EXPECT_EQ(view->tabs()->tabText(1), u("Регистраторы"));
    save(*view, "paramfinder-list");

    // Ten arrow keys from the root: the list follows the last folder only.
    QTreeWidget* tree = view->tree(0);
    tree->setFocus();
    for (int i = 0; i < 10; ++i)
        QTest::keyClick(tree, Qt::Key_Down);
    ASSERT_TRUE(pumpUntil([&] {
        QTreeWidgetItem* current = tree->currentItem();
        return current && current->text(0) == u("Папка 7") && view->shown().emptyRed;
    }));

    // A click on a folder's item.
    QTreeWidgetItem* pumpItem = topChild(tree, u("Насосы"));
    ASSERT_NE(pumpItem, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(pumpItem).center());
    ASSERT_NE(viewWithRows(2), nullptr);
    EXPECT_EQ(view->list()->topLevelItem(0)->text(0), u("Насос 2"));
    EXPECT_EQ(view->list()->topLevelItem(1)->text(0), u("Насос 10"));

    // "Вид" → "Таблица": six columns, the sorted one marked.
    QAction* table = nullptr;
    for (QAction* menu : view->menuBar()->actions())
        if (menu->menu() && menu->text() == u("Вид"))
            for (QAction* action : menu->menu()->actions())
                if (action->text() == u("Таблица"))
                    table = action;
    ASSERT_NE(table, nullptr);
    table->trigger();
    ASSERT_TRUE(pumpUntil([&] { return view->list()->columnCount() == 6 && view->shown().view == 1; }));
    EXPECT_EQ(view->list()->headerItem()->text(0), u("• Имя"));
    EXPECT_EQ(view->list()->topLevelItem(0)->text(3), QStringLiteral("1.2"));
    save(*view, "paramfinder-table");

    // The registrator tab, then back; the whole project again from the folder root.
    QTreeWidgetItem* root = tree->topLevelItem(0);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(root).center());
    ASSERT_NE(viewWithRows(3), nullptr);
    bool markupShownAsText = false;
    for (int i = 0; i < 3; ++i)
        markupShownAsText |= view->list()->topLevelItem(i)->text(0) == u("Температура <b>воды</b>");
    EXPECT_TRUE(markupShownAsText);

    QTreeWidgetItem* valves = topChild(tree, u("Задвижки"));
    ASSERT_NE(valves, nullptr);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(valves).center());
    ASSERT_TRUE(pumpUntil([&] { return view->shown().emptyRed && view->emptyLabel()->isVisible(); }));
    EXPECT_EQ(view->emptyLabel()->text(), u("В списке нет элементов..."));
    EXPECT_EQ(view->emptyLabel()->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    save(*view, "paramfinder-empty");

    for (QAction* menu : view->menuBar()->actions())
        if (menu->menu() && menu->text() == u("Вид")) {
            menu->menu()->popup(view->mapToGlobal(QPoint(40, 20)));
            save(*menu->menu(), "paramfinder-menu-view");
            menu->menu()->hide();
        }
}

// A menu's entries as "text" lines ("-" for a separator; "(off)" disabled, "(on)" checked; a
// sub-menu's entries indented under it).
QStringList entries(QMenu* menu, const QString& indent = QString())
{
    QStringList lines;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("-");
            continue;
        }
        QString line = indent + action->text();
        if (!action->isEnabled())
            line += QStringLiteral(" (off)");
        if (action->isChecked())
            line += QStringLiteral(" (on)");
        lines << line;
        if (action->menu())
            lines << entries(action->menu(), indent + QStringLiteral("  "));
    }
    return lines;
}

QAction* actionOf(QMenu* menu, const QString& text)
{
    for (QAction* action : menu->actions()) {
        if (action->text() == text)
            return action;
        if (action->menu())
            if (QAction* inner = actionOf(action->menu(), text))
                return inner;
    }
    return nullptr;
}

TEST_F(WizardWindow, TheContextMenuShowsTheStatesAndCopiesTheClickedCellAsText)
{
    parameter(1, "Насос 10", 0xFFFFFFFFu);
    parameter(2, "Насос 2", 0xFFFFFFFFu);
    add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
        r.gid = CGID_Par(1, 3);
        r.type = CDescribeOfParameter::TypeAnalog;
        r.SetName(cp("Давление").constData());
        r.SetShortName("P1");
    });
    open();
    onFrame([&](CMainFrame& frame) { frame.OnModifyLevelAccess(ERTLevelAccess{1}); });
    WizardView* view = viewWithRows(3);
    ASSERT_NE(view, nullptr);
    view->show();
    QStringList shown;
    QString choose;
    int menus = 0;
    WizardView::setMenuRunner([&](QMenu* menu) -> QAction* {
        ++menus;
        shown = entries(menu);
        if (menus == 1) {
            menu->popup(view->mapToGlobal(QPoint(200, 120)));
            save(*menu, "paramfinder-menu-context");
            menu->hide();
        }
        return choose.isEmpty() ? nullptr : actionOf(menu, choose);
    });
    struct Restore {
        ~Restore() { WizardView::setMenuRunner({}); }
    } restore;
    const auto rightClick = [&](int row, int column) {
        QTreeWidget* list = view->list();
        // The rows' layout follows a new snapshot later: click once the cell lies where it shows.
        QRect cell;
        ASSERT_TRUE(pumpUntil([&] {
            cell = list->visualRect(list->model()->index(row, column));
            return cell.isValid() && list->itemAt(cell.center()) == list->topLevelItem(row) &&
                   list->columnAt(cell.center().x()) == column;
        }));
        QTest::mouseClick(list->viewport(), Qt::RightButton, {}, cell.center());
        QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), list->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(list->viewport(), &event);
    };

    // A copy's result is read once the frame has written it: the clipboard is emptied first and
    // its text read only after a text shows (asking that does not open it). Opening the clipboard
    // from here while the frame's copy tries to open it would make the copy fail, as the clipboard
    // opens to one thread at a time.
    const auto emptyClipboard = [] {
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            CloseClipboard();
        }
    };
    const auto copied = [](const QString& expected) {
        return pumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE; }) &&
               pumpUntil([&] { return wizardtest::clipboardText(CF_UNICODETEXT) == expected; });
    };

    // The list view: a right click on "Давление" (sorted by name: row 0) chooses nothing.
    const int before = menus;
    rightClick(0, 0);
    ASSERT_TRUE(pumpUntil([&] { return menus > before; }));
    frameIdle();
    EXPECT_EQ(shown, QStringList({u("Добавить (off)"), u("Отправить в..."), u("  Нет доступных инструментов (off)"),
                                  u("-"), u("Копировать"), u("Копировать как текст"),
                                  u("Копировать форматированный текст"), u("-"), u("Сохранить в файл..."), u("-"),
                                  u("Сортировать"), u("  по GID"), u("  по типу"), u("  по HW адресу"),
                                  u("  по имени (on)"), u("  по короткому имени"), u("  по папке"),
                                  u("  по регистратору"), u("Вид"), u("  Список (on)"), u("  Таблица"), u("-"),
                                  u("Информация о параметре"), u("Свойства")}))
        << qPrintable(shown.join(QLatin1Char('\n')));

    // "Копировать как текст" in the list view copies the name, whatever column was clicked.
    choose = u("Копировать как текст");
    emptyClipboard();
    rightClick(0, 0);
    ASSERT_TRUE(copied(u("Давление")));
    EXPECT_EQ(wizardtest::clipboardText(CF_TEXT), u("Давление"));

    // The table: the clicked column's text.
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdViewReport, 0);
    ASSERT_TRUE(pumpUntil([&] { return view->list()->columnCount() == 6 && view->shown().view == 1; }));
    emptyClipboard();
    rightClick(0, 2);
    ASSERT_TRUE(copied(QStringLiteral("P1")))
        << qPrintable(wizardtest::clipboardText(CF_UNICODETEXT)) << " " << qPrintable(shown.join(QLatin1Char(',')));
    emptyClipboard();
    rightClick(2, 3);
    ASSERT_TRUE(copied(QStringLiteral("1.1")))
        << qPrintable(wizardtest::clipboardText(CF_UNICODETEXT));
    EXPECT_TRUE(shown.contains(u("  Таблица (on)")));

    // A cell with no text writes nothing (the menu's command runs after the menu's modal wait,
    // in which the frame serves the test's jobs too: asked of the frame directly).
    onFrame([&](CMainFrame& frame) {
        int empty = -1;
        for (int column = 0; column < CParameterList::ColumnCount && empty < 0; ++column)
            if (frame.List()->itemText(1, column).isEmpty())
                empty = column;
        ASSERT_GE(empty, 0) << "a parameter without a registrator has an empty cell";
        frame.SetContextCell(1, empty);
        EXPECT_FALSE(frame.CopyCellText());
        frame.SetContextCell(7, 0);
        EXPECT_FALSE(frame.CopyCellText()) << "a row the list no longer has";
    });
    EXPECT_EQ(wizardtest::clipboardText(CF_UNICODETEXT), QStringLiteral("1.1"));

    // Below the first row: no row, nothing chosen can copy, a lone selection's commands are off.
    choose = QString();
    const int count = menus;
    QTreeWidget* list = view->list();
    const QPoint below(20, list->viewport()->height() - 5);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, below);
    QContextMenuEvent event(QContextMenuEvent::Mouse, below, list->viewport()->mapToGlobal(below));
    QApplication::sendEvent(list->viewport(), &event);
    ASSERT_TRUE(pumpUntil([&] { return menus > count; }));
    frameIdle();
    EXPECT_TRUE(shown.contains(u("Копировать как текст (off)"))) << qPrintable(shown.join(QLatin1Char('\n')));
    EXPECT_TRUE(shown.contains(u("Свойства (off)")));
    onFrame([&](CMainFrame& frame) { EXPECT_FALSE(frame.CopyCellText()); });
}

TEST_F(WizardWindow, TheFindBarRewritesNumbersStemsWordsAndAnchorsStars)
{
    parameter(5, "Котёл", 0xFFFFFFFFu, 12);
    parameter(1, "Насос 1", 0xFFFFFFFFu);
    parameter(2, "Насосная станция", 0xFFFFFFFFu);
    parameter(3, "Вентиль 11", 0xFFFFFFFFu);
    parameter(4, "Задвижка <i>2</i>", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(5);
    ASSERT_NE(view, nullptr);
    view->show();
    QLineEdit* edit = view->findEdit();
    auto search = [&](const char* typed) {
        edit->clear();
        // Key by key, as typed: QTest's ASCII key table knows no Cyrillic letters.
        for (const QChar ch : u(typed))
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        // Enter once the frame has seen the last key ("Искать" comes up for a changed text).
        EXPECT_TRUE(pumpUntil([&] { return view->shown().searchEnabled || view->shown().findText == edit->text(); }));
        QTest::keyClick(edit, Qt::Key_Return);
    };
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < view->list()->topLevelItemCount(); ++i)
            out << view->list()->topLevelItem(i)->text(0);
        out.sort();
        return out;
    };
    search("12,5");
    ASSERT_TRUE(pumpUntil([&] { return edit->text() == QStringLiteral("12.5") && names() == QStringList{u("Котёл")}; }))
        << edit->text().toStdString() << " / " << names().join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(view->searchButton()->isEnabled()) << "disabled until the text changes";

    search("насосы");
    ASSERT_TRUE(pumpUntil([&] { return names() == QStringList({u("Насос 1"), u("Насосная станция")}); }))
        << "the word is stemmed and searched anywhere: " << names().join(QLatin1Char(',')).toStdString();

    search("*1");
    ASSERT_TRUE(pumpUntil([&] { return names() == QStringList({u("Вентиль 11"), u("Насос 1")}); }))
        << "a star pattern matches whole names: " << names().join(QLatin1Char(',')).toStdString();
    save(*view, "paramfinder-find");

    search("<i>");
    ASSERT_TRUE(pumpUntil([&] { return names() == QStringList{u("Задвижка <i>2</i>")}; }));
    EXPECT_TRUE(view->caption()->Html().contains(QStringLiteral("&lt;i&gt;"))) << view->caption()->Html().toStdString();

    // The second click once the view shows the frame's answer to the first: a picture the frame
    // made before it saw the first click still carries the clear box, and on a slow machine it
    // reached the view after the click and cleared the box, so the second click ticked it again.
    QTest::mouseClick(view->fullNamesBox(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] {
        return CParameterList::fullNames() && view->shown().fullNamesBox && view->fullNamesBox()->isChecked();
    }));
    QTest::mouseClick(view->fullNamesBox(), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return !CParameterList::fullNames(); }));
}

// Presses on a row and moves far enough for a drag, as a mouse does.
void dragFrom(QTreeWidget* list, QTreeWidgetItem* item)
{
    QWidget* viewport = list->viewport();
    const QPoint start = list->visualItemRect(item).center();
    QTest::mousePress(viewport, Qt::LeftButton, {}, start);
    for (int step = 1; step <= 4; ++step) {
        QMouseEvent move(QEvent::MouseMove, start + QPoint(0, step * QApplication::startDragDistance()), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &move);
    }
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, start);
}

TEST_F(WizardWindow, ADragCarriesTheChosenListAndFillsTheClipboardToo)
{
    parameter(1, "Насос 1", 0xFFFFFFFFu);
    parameter(2, "Насос 2", 0xFFFFFFFFu);
    parameter(3, "Насос 3", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(3);
    ASSERT_NE(view, nullptr);
    view->show();
    std::vector<std::uint32_t> dropped;
    QString droppedText;
    int drags = 0;
    // The test's drop target: it reads the drag's own data first, as every receiver does.
    WizardView::setDragRunner([&](QDrag* drag) {
        ++drags;
        DescribeParameterContainer parameters;
        Clipboard::putListParameterFromMimeData(drag->mimeData(), parameters);
        for (const DescribeParameter& p : parameters)
            dropped.push_back(p.gid().toNormUINT());
        droppedText = drag->mimeData()->text();
        return Qt::LinkAction;
    });
    struct Restore {
        ~Restore() { WizardView::setDragRunner({}); }
    } restore;
    EXPECT_FALSE(view->acceptDrops() || view->list()->acceptDrops() || view->list()->viewport()->acceptDrops())
        << "nothing is dropped on the wizard";
    QTreeWidget* list = view->list();
    list->clearSelection();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->topLevelItem(0)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->topLevelItem(2)).center());
    ASSERT_TRUE(pumpUntil([&] { return view->shown().selectedRows == std::vector<int>({0, 2}); }));
    dragFrom(list, list->topLevelItem(2));
    ASSERT_TRUE(pumpUntil([&] { return drags == 1; }));
    EXPECT_EQ(dropped, (std::vector<std::uint32_t>{GID_Par(1, 1).toNormUINT(), GID_Par(1, 3).toNormUINT()}));
    EXPECT_TRUE(droppedText.contains(u("Насос 3"))) << droppedText.toStdString();
    DescribeParameterContainer onClipboard;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(onClipboard), 2);
    ASSERT_EQ(onClipboard.count(), 2);
    EXPECT_EQ(onClipboard.at(0).name(), u("Насос 1"));

    // "Save to file…" writes the chosen parameters where the file dialog says.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("chosen.par"));
    win::setDialogSink([&](const win::DialogRequest&) {
        win::DialogAnswer answer;
        answer.result = 1;
        answer.paths = QStringList{file};
        return answer;
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdSaveToFile, 0);
    // The library gives the file its kind's suffix.
    const bool saved = pumpUntil([&] {
        const QFileInfoList files = QDir(dir.path()).entryInfoList(QDir::Files);
        return !files.isEmpty() && files.first().fileName().startsWith(QStringLiteral("chosen")) && files.first().size() > 0;
    });
    win::setDialogSink({});
    EXPECT_TRUE(saved);
}

TEST_F(WizardWindow, WithoutAChoiceADragStartsNothing)
{
    parameter(1, "Насос 1", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(1);
    ASSERT_NE(view, nullptr);
    int drags = 0;
    WizardView::setDragRunner([&](QDrag*) {
        ++drags;
        return Qt::IgnoreAction;
    });
    struct Restore {
        ~Restore() { WizardView::setDragRunner({}); }
    } restore;
    // The frame hears a drag with no row chosen.
    PostMessageA(m_device->Link().GetWindow(), WizardView::MessageBeginDrag, 0, 0);
    frameIdle();
    EXPECT_EQ(drags, 0);
}

// The registry stand-in's database read with Debian's sqlite3 shell: the stored value's bytes.
// The shell waits for the database's lock, which a closing connection holds for a moment.
QByteArray storedValue(const char* name)
{
    QProcess shell;
    shell.start(QStringLiteral("/usr/bin/sqlite3"),
                {QStringLiteral("-readonly"), QStringLiteral("-cmd"), QStringLiteral(".timeout 60000"),
                 qEnvironmentVariable("ULVO_REGISTRY"),
                 QStringLiteral("SELECT hex(data) FROM vals WHERE CAST(name AS TEXT) = '%1';").arg(QLatin1String(name))});
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
        ADD_FAILURE() << shell.readAllStandardError().toStdString();
        return {};
    }
    return QByteArray::fromHex(shell.readAllStandardOutput().trimmed());
}

TEST_F(WizardWindow, TheTemplateDialogStoresItsTextEvenOnCancelAndCopyingUsesIt)
{
    add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
        r.gid = CGID_Par(1, 7);
        r.type = CDescribeOfParameter::TypeAnalog;
        r.SetName(cp("Давление").constData());
        r.SetShortName("P1");
    });
    open();
    WizardView* view = viewWithRows(1);
    ASSERT_NE(view, nullptr);
    QString opened;
    bool closed = false;
    win::setDialogSink([&](const win::DialogRequest& request) {
        win::DialogAnswer answer;
        QDialog* dialog = request.dialog;
        if (!dialog || request.objectName != QStringLiteral("FormatClipboardDlg"))
            return answer;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("template"));
        opened = edit->text();
        edit->setText(QStringLiteral("<"));
        edit->end(false);
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("keySName")), Qt::LeftButton);
        edit->insert(QStringLiteral("> "));
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("keyName")), Qt::LeftButton);
        dialog->resize(420, 120);
        save(*dialog, "paramfinder-template-dialog");
        QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("cancel")), Qt::LeftButton);
        answer.result = dialog->result();
        closed = true;
        return answer;
    });
    struct Restore {
        ~Restore() { win::setDialogSink({}); }
    } restore;
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdClipboardFormat, 0);
    // The wizard serves its other messages while the dialog is up: wait for the dialog itself.
    ASSERT_TRUE(pumpUntil([&] { return closed; }));
    frameIdle();
    EXPECT_EQ(opened, QStringLiteral("Gid'{Gid}' Name'{Name}' ShortName'{SName}'")) << "the dialog's built-in template";
    const QByteArray stored = storedValue("FormatClipboard");
    EXPECT_EQ(stored, QByteArray("<{SName}> {Name}", 17)) << "Windows-1251 with its NUL, stored on Cancel";

    // What copying reads from now on (the copy itself is read back from the clipboard elsewhere).
    QString used;
    onFrame([&](CMainFrame& frame) {
        const CString key = frame.CustomKey();
        used = clipboardformats::readTemplate(key.GetString(), clipboardformats::copyTemplate());
    });
    EXPECT_EQ(used, QStringLiteral("<{SName}> {Name}"));
}

TEST_F(WizardWindow, TheFindTextCompletesProjectWordsAndTheLayoutComesBack)
{
    parameter(1, "Насос 2", 0xFFFFFFFFu);
    parameter(2, "Задвижка_входная", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(2);
    ASSERT_NE(view, nullptr);
    auto* words = static_cast<QStringListModel*>(view->completer()->model());
    ASSERT_TRUE(pumpUntil([&] { return !words->stringList().isEmpty(); }));
    EXPECT_EQ(words->stringList(), QStringList({QStringLiteral("2"), u("Задвижка"), u("Насос"), u("входная")}));
    view->completer()->setCompletionPrefix(u("нас"));
    EXPECT_EQ(view->completer()->currentCompletion(), u("Насос"));

    view->resize(777, 555);
    view->splitter()->setSizes({150, 600});
    const QList<int> sizes = view->splitter()->sizes();
    closeDevice();
    ASSERT_TRUE(pumpUntil([] { return WizardView::openCount() == 0; }));
    open();
    view = viewWithRows(2);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return view->isVisible(); }));
    EXPECT_EQ(view->size(), QSize(777, 555));
    EXPECT_EQ(view->splitter()->sizes(), sizes);
}

} // namespace

namespace {

// The status bar's clock pane: its last pane ("hh:mm:ss").
QString clockText(WizardView* view)
{
    const QList<QLabel*> panes = view->statusBar()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    return panes.isEmpty() ? QString() : panes.back()->text();
}

} // namespace

// Nothing else changes while the user looks: the clock of the status bar still ticks, and only its
// panes go to the window (its menus stay as they are, an open one among them).
TEST_F(WizardWindow, TheClockOfTheStatusBarTicksWhileNothingElseChanges)
{
    parameter(1, "Насос 1", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(1);
    ASSERT_NE(view, nullptr);
    view->show();
    frameIdle();
    const QList<QMenu*> menus = view->menuBar()->findChildren<QMenu*>();
    const QString first = clockText(view);
    ASSERT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(first).hasMatch()) << first.toStdString();
    EXPECT_TRUE(pumpUntil([&] { return clockText(view) != first; }, std::chrono::seconds(30)))
        << "the clock stood at " << first.toStdString();
    EXPECT_EQ(view->menuBar()->findChildren<QMenu*>(), menus) << "the menus were made again";
}

// What the user does makes the frame show its window again and again: the menus are made again
// only when their states change, and the old ones go.
TEST_F(WizardWindow, TheMenusAreMadeAgainOnlyWhenTheyChangeAndTheOldOnesGo)
{
    parameter(1, "Насос 1", 0xFFFFFFFFu);
    parameter(2, "Насос 2", 0xFFFFFFFFu);
    open();
    WizardView* view = viewWithRows(2);
    ASSERT_NE(view, nullptr);
    view->show();
    frameIdle();
    ASSERT_GT(view->menuBar()->actions().size(), 0);
    // (The bar keeps a menu of its own for the items it has no room for.)
    const int popups = view->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size();
    // A row chosen enables the copy commands: the menus change; the second choice changes nothing.
    for (int row : {0, 1, 0, 1}) {
        view->list()->setCurrentItem(view->list()->topLevelItem(row));
        frameIdle();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(view->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size(), popups);
    }
    const QList<QMenu*> menus = view->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    view->list()->setCurrentItem(view->list()->topLevelItem(0));
    frameIdle();
    EXPECT_EQ(view->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly), menus)
        << "the same states made the menus again";
}
