// The condition map as the operator sees it: IncidentChart.so loaded by name, its device opened
// and initialised by an owner, parameters of the real data server (a store in a private folder)
// handed to it by another device's context jump; its window in the GUI thread shows the map view
// with the day's cells, a cell's tooltip and the value pane with a tile per parameter (its tooltip
// the parameter's full name, escaped), the pane growing by a row when a fifth parameter comes;
// resized, the window's canvas lays out again. On station 1's runtime the frame follows the
// station's level of access, and an administrator's second map set shows the tab strip.
// Under ULVO_TEST_XVFB the pictures are saved for review.
#include "core/model/describeparameter.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/contextjump.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "platform/ui/messagebox.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/aids/descfinder.h"
#include "runtime/aids/parameter.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "runtime/events/stateobject.h"
#include "web/tests/realstation.h"
#include "tests/support/pump.h"
#include "condition_map/view/tests/shownwindow.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QAction>
#include <QDockWidget>
#include <QMessageBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <QToolBar>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <thread>

using namespace shownmap;

namespace {

QAction* byText(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

QStringList textsOf(QMenu* menu)
{
    QStringList out;
    for (QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

QMenu* shownContextMenu()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMenu*>(w); m && m->isVisible() && m->objectName() == QLatin1String("conditionMapContextMenu"))
            return m;
    return nullptr;
}

void saveMenuShot(QMenu* menu, const char* name)
{
    saveShot(*menu, name);
}

class ShownMap : public ::testing::Test, public MapDevice {
protected:
    void SetUp() override
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        for (std::uint16_t n = 10; n <= 14; ++n)
            add(n, CDescribeOfParameter::TypeOutflow, QStringLiteral("Нештатные <цеха> & \"%1\"").arg(n - 9), 0);
        add(1, CDescribeOfParameter::TypeAnalog, QStringLiteral("Давление <на входе> & выходе"), 10);
        open();
    }
    void TearDown() override
    {
        close();
        session.reset();
    }
    void add(std::uint16_t number, std::uint32_t type, const QString& name, std::uint16_t outflow)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, number);
        r->type = type;
        r->status |= CDescribe::StatusEnableWork;
        r->gidOutflow = outflow ? CGID_Par(1, outflow) : CGID_Par(0xFFFF, 0xFFFF);
        r->SetName(TextCodecWindows1251::instance()->fromUnicode(name).constData());
        EXPECT_NE(session->add(CGID_List::GID_ListOfParameter, image), nullptr);
        CDescribe::ReleaseDescribe(image);
    }

    std::optional<realserver::Session> session;
};

TEST_F(ShownMap, AJumpShowsTheDayTheTooltipAndAPaneThatGrowsByARowWithTheFifthParameter)
{
    // Two outflow parameters and an analog one whose outflow parameter is already there: two tiles.
    jump({10, 11, 1});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    QWidget* pane = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        pane = window ? window->findChild<QWidget*>(QStringLiteral("conditionValuePane")) : nullptr;
        return view && pane && pane->isVisible() && pane->height() > 0 && view->height() > 0;
    }));
    const int row = pane->height();
    EXPECT_GE(row, 24);
    // The canvas fills the window's centre, between the bars and the map-set pane.
    QWidget* area = window->findChild<QWidget*>(QStringLiteral("conditionMapCanvas"));
    ASSERT_NE(area, nullptr);
    // The pane below the view, the width of the canvas; the view takes the rest.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pane->width() == area->width() && view->height() == area->height() - row; }))
        << pane->width() << " " << area->width() << " " << view->height() << " " << area->height();
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);
    // The day is painted: the grid and its rulers, not a blank widget.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(view->grab().toImage()) > 3; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(pane->grab().toImage()) > 2; }));

    // Three more outflow parameters: five tiles in three columns, two rows; the canvas lays out
    // again for the height the pane now wants.
    jump({12, 13, 14});
    // The pane's new height and the view's relayout come in two messages of the canvas.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pane->height() == 2 * row && view->height() == area->height() - 2 * row; }))
        << pane->height() << " " << view->height() << " " << area->height();
    // The second row's tiles are painted (column after column: the second tile heads it).
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(pane->grab().toImage().copy(0, row, pane->width(), row)) > 2; }));
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);

    // The tooltip of a cell in the middle of the day's grid.
    const QPoint at(view->width() / 2, view->height() / 2);
    QHelpEvent help(QEvent::ToolTip, at, view->mapToGlobal(at));
    QCoreApplication::sendEvent(view, &help);
    QWidget* tip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip && w != window)
            tip = w;
    ASSERT_NE(tip, nullptr);
    EXPECT_GT(tip->width(), 6);
    EXPECT_GE(tip->geometry().top(), view->mapToGlobal(at).y());
    saveShot(*window, "condition_map_shown_window");
    saveShot(*tip, "condition_map_shown_tooltip");
    saveShot(*pane, "condition_map_shown_pane");
    tip->hide();

    // The tooltip of the first tile: its parameter's full name.
    QHelpEvent onTile(QEvent::ToolTip, QPoint(5, 5), pane->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(pane, &onTile);
    QWidget* tileTip = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->windowFlags() & Qt::ToolTip) == Qt::ToolTip && w != window)
            tileTip = w;
    ASSERT_NE(tileTip, nullptr);
    EXPECT_GT(tileTip->width(), tip->width()); // a name, longer than the cell's time
    saveShot(*tileTip, "condition_map_shown_tile_tooltip");
    tileTip->hide();

    // A resized window: the canvas lays out for its new size.
    const QSize before = area->size();
    window->resize(window->width() - 240, window->height() - 180);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return area->size() != before && pane->width() == area->width() && view->height() == area->height() - pane->height();
    }));
    EXPECT_EQ(pane->geometry().bottom(), area->height() - 1);
    saveShot(*window, "condition_map_shown_resized");
}

} // namespace

namespace {

TEST_F(ShownMap, TheFrameShowsItsMenusBarsPaneAndStatusAndServesTheirCommandsAndTheContextMenus)
{
    jump({10, 11});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    QWidget* pane = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        pane = window ? window->findChild<QWidget*>(QStringLiteral("conditionValuePane")) : nullptr;
        return view && pane && pane->height() > 0 && menuAction(window, 1414) != nullptr;
    }));
    // The menu bar of the main menu.
    QStringList titles;
    for (QAction* a : window->findChild<QMenuBar*>()->actions())
        titles << a->text();
    EXPECT_EQ(titles, (QStringList{QStringLiteral("&Файл"), QStringLiteral("&Правка"), QStringLiteral("&Вид"),
                                   QStringLiteral("&Инструменты"), QStringLiteral("&Помощь")}));
    EXPECT_FALSE(menuAction(window, 508)->isEnabled()); // "Проверить обновления…"
    // The status bar: the idle text, the server's date and time.
    auto* date = window->findChild<QLabel*>(QStringLiteral("conditionMapPane202"));
    auto* time = window->findChild<QLabel*>(QStringLiteral("conditionMapPane201"));
    auto* idle = window->findChild<QLabel*>(QStringLiteral("conditionMapIdle"));
    ASSERT_TRUE(date && time && idle);
    EXPECT_EQ(idle->text(), QStringLiteral("Ожидание"));
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")).match(date->text()).hasMatch() &&
               QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(time->text()).hasMatch();
    })) << date->text().toStdString() << " " << time->text().toStdString();
    // The map's tool bar with the mode checked; one map set: no tab strip; the pane with the tree.
    auto* tools = window->findChild<QToolBar*>(QStringLiteral("conditionMapToolBar"));
    ASSERT_NE(tools, nullptr);
    EXPECT_TRUE(tools->isVisible());
    QAction* select = nullptr;
    for (QAction* a : tools->actions())
        if (a->data().toUInt() == 1326)
            select = a;
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return select->isChecked(); }));
    // Every button shows its image (the caption is its tool tip); menu items of the bars too.
    int buttons = 0;
    for (QAction* a : tools->actions()) {
        if (a->isSeparator())
            continue;
        ++buttons;
        EXPECT_FALSE(a->icon().pixmap(16, 16).toImage().isNull()) << a->data().toUInt();
        EXPECT_FALSE(a->toolTip().isEmpty()) << a->data().toUInt();
    }
    EXPECT_EQ(buttons, 18);
    EXPECT_EQ(tools->toolButtonStyle(), Qt::ToolButtonIconOnly);
    for (unsigned id : {500u, 1405u, 57664u, 32799u})
        EXPECT_FALSE(menuAction(window, id)->icon().isNull()) << id;
    EXPECT_TRUE(menuAction(window, 1413)->icon().isNull()) << "no bar holds 100 %";
    EXPECT_FALSE(window->findChild<QToolBar*>(QStringLiteral("conditionMapSets"))->isVisible());
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("conditionMapSetPane"));
    ASSERT_NE(dock, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dock->isVisible() && dock->widget() != nullptr; }));
    EXPECT_EQ(dock->windowTitle(), QStringLiteral("Наборы карт"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return colours(view->grab().toImage()) > 3; }));
    saveShot(*window, "condition_map_frame");

    // "200 %" from the menu: the day no longer fits and the view's scroll bars are drawn.
    menuAction(window, 1414)->trigger();
    // (A checkable action checks itself when triggered: the frame's state is the other one going.)
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return menuAction(window, 1414)->isChecked() && !menuAction(window, 1413)->isChecked() &&
               view->property("hScrollVisible").toBool() && !view->property("hScrollSlider").toRect().isEmpty();
    }));
    saveShot(*window, "condition_map_frame_zoom200");
    // A click beside the thumb pages on; dragging the thumb back scrolls back.
    const int start = view->property("hScrollPos").toInt();
    const QRect add = view->property("hScrollAddPage").toRect();
    const QRect sub = view->property("hScrollSubPage").toRect();
    ASSERT_FALSE(add.isEmpty() && sub.isEmpty());
    if (!add.isEmpty()) {
        QTest::mouseClick(view, Qt::LeftButton, {}, add.center());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return view->property("hScrollPos").toInt() > start; }));
    } else {
        QTest::mouseClick(view, Qt::LeftButton, {}, sub.center());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return view->property("hScrollPos").toInt() < start; }));
    }
    const int paged = view->property("hScrollPos").toInt();
    const QRect thumb = view->property("hScrollSlider").toRect();
    const int shift = paged > start ? -40 : 40;
    QMouseEvent press(QEvent::MouseButtonPress, thumb.center(), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, thumb.center() + QPoint(shift, 0), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, thumb.center() + QPoint(shift, 0), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(view, &release);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        const int now = view->property("hScrollPos").toInt();
        return shift < 0 ? now < paged : now > paged;
    }));

    // The map's context menu: a real menu with the frame's states; no other device takes a jump.
    QTest::mouseClick(view, Qt::RightButton, {}, QPoint(view->width() / 2, view->height() / 2));
    QMenu* menu = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (menu = shownContextMenu()) != nullptr; }));
    EXPECT_EQ(textsOf(menu), (QStringList{QStringLiteral("Контекстный переход..."), QStringLiteral("Отправить в..."),
                                          QStringLiteral("-"), QStringLiteral("Панель значений"), QStringLiteral("Масштаб")}));
    QMenu* sendTo = byText(menu, QStringLiteral("Отправить в..."))->menu();
    ASSERT_NE(sendTo, nullptr);
    ASSERT_EQ(sendTo->actions().size(), 1);
    EXPECT_EQ(sendTo->actions()[0]->text(), QStringLiteral("Нет доступных инструментов"));
    EXPECT_FALSE(sendTo->actions()[0]->isEnabled());
    QMenu* zoom = byText(menu, QStringLiteral("Масштаб"))->menu();
    ASSERT_NE(zoom, nullptr);
    EXPECT_TRUE(byText(zoom, QStringLiteral("200 %"))->isChecked());
    saveMenuShot(menu, "condition_map_context_menu");
    byText(zoom, QStringLiteral("75 %"))->trigger();
    menu->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 1412)->isChecked(); }));

    // A tile's menu: the tile is selected, "Удалить" removes its parameter; "Отменить" brings it
    // back and "Вернуть" is offered.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return shownContextMenu() == nullptr; }));
    QTest::mouseClick(pane, Qt::RightButton, {}, QPoint(8, 8));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (menu = shownContextMenu()) != nullptr; }));
    EXPECT_EQ(textsOf(menu), (QStringList{QStringLiteral("Панель значений"), QStringLiteral("-"), QStringLiteral("Удалить"),
                                          QStringLiteral("Свойства источника")}));
    QAction* remove = byText(menu, QStringLiteral("Удалить"));
    ASSERT_TRUE(remove && remove->isEnabled());
    remove->trigger();
    menu->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 57643)->isEnabled(); }));
    EXPECT_FALSE(menuAction(window, 57644)->isEnabled());
    menuAction(window, 57643)->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 57644)->isEnabled(); }));

    // The map-set pane's switch hides the pane and shows it again.
    menuAction(window, 1403)->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dock->isHidden() && !menuAction(window, 1403)->isChecked(); }));
    menuAction(window, 1403)->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dock->isHidden() && menuAction(window, 1403)->isChecked(); }));
}

} // namespace

namespace {

// Station 1 with the parameter runtime over the real data server: values written into an
// outflow parameter reach the map's components as they reach every subscriber.
class LiveMap : public ::testing::Test, public MapDevice {
protected:
    void SetUp() override
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        station.emplace();
        ASSERT_TRUE(station->ok()) << station->reason();
        station->addParameter(10, DescribeParameter::Type::Outflow, QStringLiteral("Нештатные цеха 1"));
        station->addParameter(11, DescribeParameter::Type::Outflow, QStringLiteral("Нештатные цеха 2"));
        station->addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Давление"));
        open();
    }
    void TearDown() override
    {
        close();
        station.reset();
    }
    std::optional<rttesting::RealStation> station;
};

} // namespace

TEST_F(LiveMap, LiveOutflowEventsPaintTheirCellsInTheStateColours)
{
    jump({10, 11});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    ASSERT_TRUE(waitForPaintedMap(window, view));
    // The current minute's cell must be in view whatever the hour: a window wide enough for the
    // hour's sixty columns (at its own width the last ten were behind the scroll bar).
    const int narrow = view->width();
    window->resize(std::max(window->width() * 2, 2000), window->height());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->width() > narrow + 500; }));
    const std::set<QRgb> states = stateColours();
    // (Some state colours are those of the grid or the current minute's mark as well.)
    awayFromTheMinutesEnd();
    const QImage first = settledPicture(view);
    const int before = stateColourPixels(first, states);
    // The outflow parameter names the parameter whose state changed.
    ASSERT_TRUE(station->fire(10, double(GID_Par(1, 1).toUINT())));
    CValueEvent last;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return station->lastEvent(10, &last); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stateColourPixels(view->grab().toImage(), states) > before; }))
        << "state " << int(last.m_State);
    // The new pixels are the stripe of the event's own state code: one cell, its stripe's size.
    const int code = last.m_State & 0x1F;
    ASSERT_GE(code, 1);
    ASSERT_LE(code, 8);
    const COLORREF c = CStateObject(static_cast<std::uint8_t>(code)).Property().m_FrontColor;
    const std::set<QRgb> stripe{QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb()};
    const QImage now = settledPicture(view);
    const int added = stateColourPixels(now, states) - before;
    const int stripePixels = stateColourPixels(now, stripe) - stateColourPixels(first, stripe);
    // Most of what came is the stripe (the rest the cell's raised edge); one cell, not a row.
    EXPECT_GT(stripePixels, 20);
    EXPECT_GE(stripePixels * 10, added * 7);
    EXPECT_LT(added, 2000);
    saveShot(*window, "condition_map_live_cells");
}

namespace {

QMessageBox* shownMessageBox(const QString& caption)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowTitle() == caption)
            return b;
    return nullptr;
}

} // namespace

TEST_F(ShownMap, TheAcceleratorsSendTheirCommandsAndTheAboutBoxNamesTheMap)
{
    jump({10, 11});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        return view && view->height() > 0 && menuAction(window, 1412) != nullptr;
    }));
    ASSERT_TRUE(activate(window));
    // The menu shows the key beside the caption; the key itself is the window's.
    EXPECT_EQ(menuAction(window, 1403)->text(), QStringLiteral("Панель \"Наборы карт\"\tF4"));
    auto* dock = window->findChild<QDockWidget*>(QStringLiteral("conditionMapSetPane"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dock->isVisible(); }));
    QTest::keyClick(window, Qt::Key_F4);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return dock->isHidden() && !menuAction(window, 1403)->isChecked(); }));
    QTest::keyClick(window, Qt::Key_F4);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dock->isHidden(); }));
    // The numeric pad's plus and minus step the zoom away from 100 %.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 1413)->isChecked(); }));
    QTest::keyClick(window, Qt::Key_Plus, Qt::KeypadModifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !menuAction(window, 1413)->isChecked(); }));
    menuAction(window, 1413)->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 1413)->isChecked(); }));
    QTest::keyClick(window, Qt::Key_Minus, Qt::KeypadModifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !menuAction(window, 1413)->isChecked(); }));

    // Ctrl+F1: the about box through the message-box service, over the map. A box shown modally
    // runs its own loop: a timer of the test's reads, pictures and closes it there.
    const QString caption = QStringLiteral("о Системе \"Карта нештатных ситуаций\"....");
    win::clearMessageBoxRecord();
    QString shownText;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownMessageBox(caption)) {
            watch.stop();
            shownText = box->text();
            saveShot(*box, "condition_map_about");
            box->close();
        }
    });
    if (!win::unattended())
        watch.start();
    QTest::keyClick(window, Qt::Key_F1, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        for (const win::MessageBoxRecord& r : win::messageBoxRecord())
            if (r.request.caption == caption)
                return win::unattended() || !shownText.isEmpty();
        return false;
    }));
    const std::vector<win::MessageBoxRecord> boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].request.text.startsWith(QStringLiteral("Карта нештатных ситуаций v3.51")));
    EXPECT_TRUE(boxes[0].request.text.endsWith(QStringLiteral("Мы будем благодарны любым Вашим замечаниям!")));
    EXPECT_EQ(boxes[0].request.type, MB_OK);
    if (!win::unattended()) {
        EXPECT_EQ(shownText, boxes[0].request.text);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return shownMessageBox(caption) == nullptr; }));
    }
}

// In a service that answers its own threads' boxes by default (the station's service shown on a
// display), what the map asks from its device thread is still shown to the user at its window.
TEST_F(ShownMap, AServiceThatAnswersItsOwnBoxesStillShowsTheMapsBoxes)
{
    if (win::unattended())
        GTEST_SKIP() << "this display shows nothing";
    jump({10});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    ASSERT_TRUE(waitForPaintedMap(window, view));
    ASSERT_TRUE(activate(window));
    struct Service {
        Service() { win::setUnattended(true); }
        ~Service() { win::setUnattended(false); }
    } service;
    // A thread of the station's own (neither the GUI thread nor a tool's window thread): its
    // boxes are answered at once.
    bool stationThreadUnattended = false;
    std::thread([&] { stationThreadUnattended = win::unattended(); }).join();
    EXPECT_TRUE(stationThreadUnattended);
    const QString caption = QStringLiteral("о Системе \"Карта нештатных ситуаций\"....");
    win::clearMessageBoxRecord();
    bool shown = false;
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QMessageBox* box = shownMessageBox(caption)) {
            watch.stop();
            shown = true;
            box->close();
        }
    });
    watch.start();
    QTest::keyClick(window, Qt::Key_F1, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return shown && !win::messageBoxRecord().empty(); }));
    const std::vector<win::MessageBoxRecord> boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_FALSE(boxes[0].byDefault);
}

namespace {

// Station 1's own process: the station is this process's (as a station's entry sets it) before
// the device starts, so that the frame follows the station's record and its level of access.
// The station's runtime object tree (RealStation) is what binds the record to a subscriber: over
// the record store alone the frame's station subscriber finds no record and the level stays
// unknown (-1), so no command that needs a level is ever enabled.
class MapSets : public ::testing::Test, public MapDevice {
protected:
    void SetUp() override
    {
        m_previousStation = CGID_UserUlvo::CurUserUlvo.get();
        CGID_UserUlvo::CurUserUlvo = 1;
        // The host's settings, which the map sets' commands read (a station's host has them).
        setApplicationConfig(&m_settings);
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        station.emplace();
        ASSERT_TRUE(station->ok()) << station->reason();
        station->addParameter(10, DescribeParameter::Type::Outflow, QStringLiteral("Нештатные цеха 1"));
        station->addParameter(11, DescribeParameter::Type::Outflow, QStringLiteral("Нештатные цеха 2"));
        open();
    }
    void TearDown() override
    {
        close();
        station.reset();
        setApplicationConfig(nullptr);
        CGID_UserUlvo::CurUserUlvo = m_previousStation;
    }
    // The station's level changed as the station's "change the level of access" writes it: the
    // record in place under the record lock, then written back through a subscriber, whose
    // change reaches every subscriber of the station.
    static bool setStationLevel(int level)
    {
        CDescFinderBase finder;
        CDescribeOfStation* record = finder.FindStation(1);
        if (!record)
            return false;
        CParameter subscriber;
        bool written = false;
        if (subscriber.Create(record, nullptr) && subscriber.m_pParameter) {
            CRecordLockGuard hold;
            record->levelAccess = static_cast<ERTLevelAccess>(level);
            subscriber.m_pParameter->Refresh();
            written = true;
        }
        subscriber.Release();
        return written;
    }

    std::optional<rttesting::RealStation> station;
    ApplicationConfig m_settings;
    CGID_UserUlvo m_previousStation;
};

QWidget* shownDialog(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

QTabBar* mapSetTabs(QWidget* window)
{
    auto* band = window->findChild<QToolBar*>(QStringLiteral("conditionMapSets"));
    return band && band->isVisible() ? band->findChild<QTabBar*>() : nullptr;
}

// "Создать корневую карту…" of the File menu: the dialog asks for the name; the user types `name`
// over the proposed one and confirms (the picture of the dialog saved as `shot`, when given). The
// dialog runs modal on this thread, so it is answered from a timer inside its own loop. True when
// the name was typed and OK pressed.
bool newMapSetFromTheFileMenu(QWidget* window, const QString& name, const char* shot = nullptr)
{
    bool typed = false;
    bool confirmed = false;
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        QWidget* dialog = shownDialog("CDlgCreatePhModel");
        if (!dialog || confirmed)
            return;
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("1011"));
        if (!edit)
            return;
        // Typed over the proposed name (Qt's test keys take only ASCII characters).
        edit->selectAll();
        edit->insert(name);
        typed = edit->text() == name;
        for (QPushButton* b : dialog->findChildren<QPushButton*>())
            if (b->text() == QLatin1String("OK") && b->isEnabled()) {
                if (shot)
                    saveShot(*dialog, shot);
                QTest::mouseClick(b, Qt::LeftButton);
                confirmed = true;
            }
    });
    answer.start();
    menuAction(window, 500)->trigger();
    const bool done = testsupport::pumpUntil([&] { return confirmed; });
    answer.stop();
    return done && typed;
}

} // namespace

TEST_F(MapSets, TheStationsLevelReachesTheFrameAndASecondMapSetMadeFromTheFileMenuShowsTheTabStrip)
{
    jump({10, 11});
    QWidget* window = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        return window && menuAction(window, 500) != nullptr &&
               window->findChild<QWidget*>(QStringLiteral("conditionMapView")) != nullptr;
    }));
    // The station's record says a plain user: the frame knows the level, and a user makes no map set.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !window->windowTitle().contains(QStringLiteral("-?-")); }))
        << window->windowTitle().toStdString();
    EXPECT_FALSE(menuAction(window, 500)->isEnabled());
    // The grey items say why where the user looks: the status text and the tool tip name the
    // level needed and the level held; the status bar says it as the window opens.
    const auto needs = [](const char* level) {
        return QString::fromUtf8("Нужен уровень доступа «%1», у вас «Пользователь»").arg(QString::fromUtf8(level));
    };
    const struct {
        unsigned id;
        const char* needed;
    } greyed[] = {{500, "Опытный пользователь"}, {506, "Опытный пользователь"}, {521, "Опытный пользователь"},
                  {520, "Администратор"}, {32799, "Администратор"}};
    for (const auto& g : greyed) {
        QAction* action = menuAction(window, g.id);
        ASSERT_NE(action, nullptr) << g.id;
        EXPECT_FALSE(action->isEnabled()) << g.id;
        EXPECT_EQ(action->statusTip(), needs(g.needed)) << g.id;
        EXPECT_EQ(action->toolTip(), needs(g.needed)) << g.id;
    }
    // Grey for another reason than the level: nothing said about levels.
    EXPECT_FALSE(menuAction(window, 508)->isEnabled());
    EXPECT_FALSE(menuAction(window, 508)->statusTip().contains(QString::fromUtf8("уровень"))) << "508";
    auto* status = window->findChild<QStatusBar*>();
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->currentMessage(), needs("Опытный пользователь"));
    saveShot(*window, "condition_map_level_note");
    // The station's level raised to the administrator's: the frame follows it without a restart.
    ASSERT_TRUE(setStationLevel(4));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 500)->isEnabled(); }))
        << window->windowTitle().toStdString();
    EXPECT_TRUE(status->currentMessage().isEmpty()) << status->currentMessage().toStdString();
    EXPECT_FALSE(menuAction(window, 500)->statusTip().contains(QString::fromUtf8("уровень")));
    EXPECT_TRUE(menuAction(window, 500)->toolTip() == menuAction(window, 500)->text());
    // One map set (the jump's "*"): no tab strip.
    EXPECT_EQ(mapSetTabs(window), nullptr);

    // "Создать корневую карту…": the dialog asks for the name; the user types it and confirms.
    EXPECT_TRUE(newMapSetFromTheFileMenu(window, QStringLiteral("Цех 2"), "condition_map_new_map_set_dialog"));

    // Two map sets: the tab strip shows both, the new one by the name the user gave.
    QTabBar* tabs = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (tabs = mapSetTabs(window)) != nullptr && tabs->count() == 2; }));
    QStringList names;
    for (int i = 0; i < tabs->count(); ++i)
        names << tabs->tabText(i);
    EXPECT_TRUE(names.contains(QStringLiteral("*"))) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Цех 2"))) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_GT(tabs->width(), 0);
    saveShot(*window, "condition_map_two_map_sets");
}

TEST_F(MapSets, TheFirstMapSetMadeFromTheFileMenuIsShownAtOnce)
{
    QWidget* window = nullptr;
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        return window && menuAction(window, 500) != nullptr;
    }));
    ASSERT_TRUE(setStationLevel(4));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return menuAction(window, 500)->isEnabled(); }))
        << window->windowTitle().toStdString();
    // No map set yet: no map view.
    EXPECT_EQ(window->findChild<QWidget*>(QStringLiteral("conditionMapView")), nullptr);

    EXPECT_TRUE(newMapSetFromTheFileMenu(window, QStringLiteral("Цех 3")));

    // The only map set is the active one: its map is shown and the title names it, with no tab
    // strip to choose it from.
    QWidget* view = nullptr;
    ASSERT_TRUE(waitForPaintedMap(window, view)) << window->windowTitle().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return window->windowTitle().contains(QStringLiteral(" - Цех 3")); }))
        << window->windowTitle().toStdString();
    EXPECT_EQ(mapSetTabs(window), nullptr);
    saveShot(*window, "condition_map_first_map_set");
}
