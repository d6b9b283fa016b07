// The condition map while its day's history is loading, over the in-memory data server, which
// holds every history query until the test answers it: IncidentChart.so loaded by name, ten
// outflow parameters handed to it by another device's jump, each asking for its day. The status
// bar's pane 204 counts the answers ("Загружаю 3 из 10" while seven stay silent), the answered
// parameters' cells show their states, and the picture is taken while the load is held.
// "Обновить" (F5) asks every parameter's history again: the cells go, the new answers draw them
// again; a query the server refuses is not counted, the load counts only the queries it took.
// Under ULVO_TEST_XVFB the pictures are saved for review.
#include "condition_map/view/tests/shownwindow.h"

#include "core/lists/tests/kindsfixture.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectfile.h"
#include "tests/support/inmemory.h"
#include "tests/support/testenv.h"

#include <QFile>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>

using namespace shownmap;

namespace {

constexpr std::uint16_t kParameters = 10;

class LoadingMap : public kindstest::KindsTest, public MapDevice {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        m_previousStation = CGID_UserUlvo::CurUserUlvo.get();
        CGID_UserUlvo::CurUserUlvo = 1;
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        inmemory::registerWithRuntime();
        // The map's space lives in the project folder.
        const std::string folder = testenv::root() + "/project";
        std::filesystem::create_directories(folder);
        QFile(QString::fromStdString(folder + "/.ulvoproj")).open(QIODevice::WriteOnly);
        try {
            project::SetPath(folder.c_str());
        } catch (...) {
            // No solution file: the folder is kept all the same.
        }
        for (std::uint16_t n = 1; n <= kParameters; ++n) {
            const QByteArray name =
                TextCodecWindows1251::instance()->fromUnicode(QStringLiteral("Нештатные цеха %1").arg(n));
            ASSERT_NE(add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                                [&](CDescribeOfParameter& r) {
                                                    r.gid = CGID_Par(1, n);
                                                    r.type = CDescribeOfParameter::TypeOutflow;
                                                    r.status |= CDescribe::StatusEnableWork;
                                                    r.gidOutflow = CGID_Par(0xFFFF, 0xFFFF);
                                                    r.SetName(name.constData());
                                                }),
                      nullptr);
        }
        open();
    }
    void TearDown() override
    {
        close();
        inmemory::registerWithRuntime(false);
        KindsTest::TearDown();
        CGID_UserUlvo::CurUserUlvo = m_previousStation;
    }

    // The queries waiting for an answer, by parameter number, newer than `after`.
    std::map<std::uint16_t, inmemory::HistoryRequest> waiting(std::uint64_t after = 0) const
    {
        std::map<std::uint16_t, inmemory::HistoryRequest> out;
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
            if (r.serial >= after)
                out[static_cast<std::uint16_t>(r.parameter >> 16)] = r;
        return out;
    }
    // The answer of a parameter's day: one event an hour and 5 × n minutes after its start, the
    // outflow parameter naming the parameter whose state changed; then the end of the answer.
    static void answer(const inmemory::HistoryRequest& request, std::uint16_t n, std::uint8_t state)
    {
        const CValueEvent event(request.range.m_Begin.m_Ticks + (60 + 5 * n) * kMinute, GID_Par(1, n).toUINT(), state);
        ASSERT_TRUE(inmemory::store().answerHistory(request.serial, &event, 1));
        ASSERT_TRUE(inmemory::store().endHistory(request.serial));
    }

    CGID_UserUlvo m_previousStation;
};

QRgb stateColour(int code)
{
    const COLORREF c = CStateObject(static_cast<std::uint8_t>(code)).Property().m_FrontColor;
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)).rgb();
}

// The text the progress pane shows, empty while it is hidden.
QString progressText(QWidget* window)
{
    auto* pane = window->findChild<QWidget*>(QStringLiteral("conditionMapPane204"));
    return pane ? pane->accessibleName() : QString();
}

} // namespace

TEST_F(LoadingMap, TheBarCountsHeldAnswersAndTheReloadAsksAgainAndRedrawsTheCells)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    jump({1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    QWidget* window = nullptr;
    QWidget* view = nullptr;
    ASSERT_TRUE(waitForPaintedMap(window, view));
    // Every parameter asked for its day, and the server holds the ten queries.
    std::map<std::uint16_t, inmemory::HistoryRequest> first;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (first = waiting()).size() == kParameters; }))
        << first.size();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window) == QStringLiteral("Загружаю 0 из 10"); }))
        << progressText(window).toStdString();

    // Three answers come, seven stay silent: the bar shows three of ten, its filled share 30 %, and
    // the three answered parameters' cells carry their state's stripe.
    const std::set<QRgb> warned{stateColour(4)};
    const int before = stateColourPixels(settledPicture(view), warned);
    for (std::uint16_t n = 1; n <= 3; ++n)
        answer(first[n], n, 4);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window) == QStringLiteral("Загружаю 3 из 10"); }))
        << progressText(window).toStdString();
    auto* pane = window->findChild<QWidget*>(QStringLiteral("conditionMapPane204"));
    EXPECT_EQ(pane->property("filledPercent").toInt(), 30);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stateColourPixels(view->grab().toImage(), warned) > before + 60; }));
    const QImage held = settledPicture(view);
    const int answered = stateColourPixels(held, warned) - before;
    EXPECT_LT(answered, 3 * 400) << "three cells, not rows";
    // Silence keeps the load going: the picture is of a load in progress.
    EXPECT_EQ(progressText(window), QStringLiteral("Загружаю 3 из 10"));
    EXPECT_EQ(waiting().size(), kParameters - 3u);
    saveShot(*window, "condition_map_loading");
    saveShot(*pane, "condition_map_loading_bar");

    // The server refuses the tenth parameter's queries from now on; the user asks for the day
    // again with F5.
    inmemory::store().refuseHistory(first[10].parameter);
    ASSERT_TRUE(activate(window));
    const std::uint64_t reloadFrom = std::max_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
                                         return a.second.serial < b.second.serial;
                                     })->second.serial + 1;
    QTest::keyClick(window, Qt::Key_F5);
    // Nine new queries (the server refuses the tenth's, which is not counted); the seven silent
    // ones are still the server's to end, so the bar counts three of nineteen; the cells of the
    // old answers are gone.
    std::map<std::uint16_t, inmemory::HistoryRequest> again;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return (again = waiting(reloadFrom)).size() == kParameters - 1u; }))
        << again.size();
    EXPECT_EQ(again.count(10), 0u);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window) == QStringLiteral("Загружаю 3 из 19"); }))
        << progressText(window).toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stateColourPixels(view->grab().toImage(), warned) <= before; }));

    // The new answers carry another state: the cells are drawn again from them, in its colour.
    const std::set<QRgb> five{stateColour(5)};
    ASSERT_NE(stateColour(5), stateColour(4));
    const int fiveBefore = stateColourPixels(view->grab().toImage(), five);
    for (auto& [n, request] : again)
        answer(request, n, 5);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window) == QStringLiteral("Загружаю 12 из 19"); }))
        << progressText(window).toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stateColourPixels(view->grab().toImage(), five) > fiveBefore + 9 * 20; }));
    EXPECT_LE(stateColourPixels(settledPicture(view), warned), before);
    saveShot(*window, "condition_map_reloaded");
    // The server ends the seven earlier queries at last (without events): the load is complete.
    for (std::uint16_t n = 4; n <= kParameters; ++n)
        ASSERT_TRUE(inmemory::store().endHistory(first[n].serial)) << n;
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window) == QStringLiteral("Загружено"); }))
        << progressText(window).toStdString();
    // A second after the end the bar goes back to idle.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return progressText(window).isEmpty(); }));
}
