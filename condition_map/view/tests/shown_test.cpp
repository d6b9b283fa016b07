// The condition map as the operator sees it: IncidentChart.so loaded by name, its device opened
// and initialised by an owner, parameters of the real data server (a store in a private folder)
// handed to it by another device's context jump; its window in the GUI thread shows the map view
// with the day's cells, a cell's tooltip and the value pane with a tile per parameter (its tooltip
// the parameter's full name, escaped), the pane growing by a row when a fifth parameter comes;
// resized, the window's canvas lays out again.
// Under ULVO_TEST_XVFB the pictures are saved for review.
#include "core/model/describeparameter.h"
#include "core/plugin/contextjump.h"
#include "core/types/stringconvert.h"
#include "core/types/timeulvo.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "runtime/events/stateobject.h"
#include "web/tests/realstation.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QImage>
#include <QAction>
#include <QDockWidget>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QTest>
#include <QTime>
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

namespace {

constexpr qint64 kMinute = 600000000LL;
constexpr DWORD kIncidentChartInterface = 0x2000003;

class Owner : public CUlvoComDevice {
public:
    Owner()
    {
        Describe().gid = CGID_IUDevice(1, 43);
        std::strncpy(Describe().name, "IncidentChart", sizeof Describe().name - 1);
    }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        if (result)
            *result = 1;
    }
    void NtfOwner_Executing() override {}
};

void saveShot(QWidget& widget, const char* name)
{
    if (!std::getenv("ULVO_TEST_XVFB"))
        return;
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(widget.grab().save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

QWidget* topLevel(const char* name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(name) && w->isVisible())
            return w;
    return nullptr;
}

int colours(const QImage& image)
{
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            seen.insert(image.pixel(x, y));
    return static_cast<int>(seen.size());
}

// The action of a command in the window's menu bar (at any depth), null when none.
QAction* menuAction(QWidget* window, unsigned id)
{
    auto* bar = window->findChild<QMenuBar*>();
    if (!bar)
        return nullptr;
    std::function<QAction*(const QList<QAction*>&)> find = [&](const QList<QAction*>& actions) -> QAction* {
        for (QAction* a : actions) {
            if (a->menu()) {
                if (QAction* inner = find(a->menu()->actions()))
                    return inner;
            } else if (!a->isSeparator() && a->data().toUInt() == id) {
                return a;
            }
        }
        return nullptr;
    };
    return find(bar->actions());
}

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

// IncidentChart.so loaded by name and its device opened and initialised by an owner, as the
// runtime does; closed again with the window going with its frame.
class MapDevice {
public:
    void open()
    {
        module = LoadLibraryA("IncidentChart");
        ASSERT_NE(module, nullptr) << "IncidentChart.so not found";
        auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
        ASSERT_NE(create, nullptr);
        IUlvoUnknown* out = nullptr;
        ASSERT_NE(create(CString("IncidentChart"), ULVOIID{kIncidentChartInterface},
                         static_cast<IOwnerIUDevice*>(&owner), &out),
                  0);
        jumper = static_cast<ContextJumperInterface*>(out);
        IUlvoUnknown* face = nullptr;
        ASSERT_NE(out->QueryInterface(ULVOIID{IID_IIUDeviceNumber}, &face), 0);
        device = static_cast<IIUDevice*>(face);
        ASSERT_EQ(device->ContinueOpenDevice(), 1);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsOpen() != 0; }));
        device->Initialize();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsInitialize() != 0; }));
    }
    void close()
    {
        if (device) {
            device->CloseDevice();
            EXPECT_TRUE(testsupport::pumpUntil([&] { return device->DeviceIsOpen() == 0; }));
            // The window goes with the frame.
            EXPECT_TRUE(testsupport::pumpUntil([] { return topLevel("conditionMapWindow") == nullptr; }));
            device->Release();
            jumper->Release();
        }
        device = nullptr;
        jumper = nullptr;
        // The library stays loaded, as the runtime keeps a component's library: the GUI thread's
        // caches (fonts of the pictures) may still hold what its code made.
    }
    // Another device's jump (from a thread of its own): the map "Цех 1", today, the parameters.
    void jump(std::initializer_list<std::uint16_t> numbers)
    {
        ContextJump request;
        request.text = CString(TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Цех 1")).constData());
        const qint64 now = TimeUlvo::systemTime().value();
        request.range = CTimeUlvoRange(CTimeUlvo(now - kMinute), CTimeUlvo(now + kMinute));
        for (std::uint16_t n : numbers)
            request.parameters.append(DescribeParameter::find(GID_Par(1, n)));
        std::atomic<int> answer{-1};
        std::thread other([&] { answer = jumper->jump(request); });
        ASSERT_TRUE(testsupport::pumpUntil([&] { return answer.load() != -1; }));
        other.join();
        EXPECT_EQ(answer.load(), 1);
    }

    Owner owner;
    HMODULE module = nullptr;
    ContextJumperInterface* jumper = nullptr;
    IIUDevice* device = nullptr;
};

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

// The colours of the state stripes of codes 1 to 8.
std::set<QRgb> stateColours()
{
    std::set<QRgb> out;
    for (int code = 1; code <= 8; ++code) {
        const COLORREF c = CStateObject(static_cast<std::uint8_t>(code)).Property().m_FrontColor;
        out.insert(QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb());
    }
    return out;
}

int stateColourPixels(const QImage& image, const std::set<QRgb>& states)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += states.count(image.pixel(x, y) | 0xFF000000u) ? 1 : 0;
    return n;
}

// The view once nothing more comes to it (a snapshot of the frame, the history's answer): the same
// picture over half a second of its events.
QImage settledPicture(QWidget* view)
{
    QImage last;
    int same = 0;
    testsupport::pumpUntil([&] {
        const QImage now = view->grab().toImage();
        same = now == last ? same + 1 : 0;
        last = now;
        if (same < 5)
            QTest::qWait(100);
        return same >= 5;
    });
    return last;
}

// A measure of two pictures of the map falls within one minute: the current minute's mark, in a
// state colour too, moves at the minute's end.
void awayFromTheMinutesEnd()
{
    testsupport::pumpUntil([] { return QTime::currentTime().second() < 40; }, std::chrono::seconds(30));
}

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
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        window = topLevel("conditionMapWindow");
        view = window ? window->findChild<QWidget*>(QStringLiteral("conditionMapView")) : nullptr;
        return view && view->height() > 0 && colours(view->grab().toImage()) > 3;
    }));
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
